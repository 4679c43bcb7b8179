// Program entry: the command-line switches, the environment, the start-up and shutdown
// orders with their exit codes, the fatal exit, and random_below.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datakit/fonts.h"
#include "datakit/resources.h"
#include "host/headless/headless.h"
#include "platform/config.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/entry.h"
#include "platform/fatalexit.h"
#include "platform/fonttable.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/random.h"
#include "platform/readbin.h"
#include "platform/scramble.h"
#include "support/test_support.h"

namespace {

// Hooks append names here through rec, and tests compare the whole vector, so order, repeats and
// absences are all checked. Tests that make several runs clear it between cases, or one case's
// entries would show up in the next. The hook lambdas capture nothing, so what they write to must
// be at namespace scope or static.
std::vector<std::string> calls;
// Arguments given to raster_select_fillers, in call order. One run can add two: the choice made
// from the processor, then the one made by a switch.
std::vector<int> filler_choices;

void rec(const std::string& s) { calls.push_back(s); }

// Unset before and after each test, so neither the surrounding shell nor an earlier test can pick
// a language or turn on development mode.
const char* const env_vars[] = {"zul_nodie", "zul_development", "zul_language"};

// Empties the global dispatch tables, including the filler recorder that SetUp installs. A run
// still has to succeed with empty entries: the shutdown test below depends on modes without a
// step.
void clear_tables() {
    startup_hooks = {};
    loop_hooks = {};
    for (GameModeOps& m : game_modes) m = {};
    for (ScreenStep& s : pause_screen_steps) s = nullptr;
}

class EntryTest : public GameTest {
protected:
    // The base fixture is set up first and torn down last, so everything done here and in TearDown
    // falls within its lifetime.
    void SetUp() override {
        GameTest::SetUp();
        // config is global and outlives the test, so the value is kept here and put back in
        // TearDown.
        saved_hduse = config.hduse;
        config.hduse = 1;
        // A run reads everything from the data folder, unless a test says otherwise.
        put_file(dir / "ZUL.CFG", "hduse = 1\n");
        for (const char* v : env_vars) unsetenv(v);
        clean_run_state();
        startup_hooks.raster_select_fillers = [](int f) { filler_choices.push_back(f); };
        calls.clear();
        filler_choices.clear();
    }
    void TearDown() override {
        for (const char* v : env_vars) unsetenv(v);
        clear_tables();
        clean_run_state();
        config.hduse = saved_hduse;
        GameTest::TearDown();
    }

    // What a previous program_main in this process may have left behind.
    static void clean_run_state() {
        // Many runs share one process, and a fatal exit returns to the test with the pool still
        // allocated. Each run therefore starts by dropping the pool, the font table and the key
        // state of the one before.
        MemResetForTests();
        memory_pool = MemoryPool{};
        // Must follow the assignment above, which overwrites the whole record, the size included.
        // It also undoes a -pool switch from an earlier run.
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        font_table_forget();
        keys_release();
    }

    // A text and font table holding the system colours, the fonts and one text.
    static datakit::Bytes table_bytes() {
        // 64 colours of three bytes each. Byte i holds i + 1, so every byte is different and
        // non-zero, and a shifted or unloaded palette shows at once: byte 3 must arrive as 4 and
        // byte 191 as 192.
        datakit::Bytes colours(192);
        for (size_t i = 0; i < colours.size(); ++i) colours[i] = uint8_t(i + 1);
        return datakit::text_table({{"SYS_PAL", colours},
                                    {"F8", datakit::font_f8()},
                                    {"FONTSML", datakit::font_small()},
                                    {"FONTBIG", datakit::font_big()},
                                    {"TABLE", datakit::text_item("T")}});
    }
    static std::string table_contents() {
        const datakit::Bytes t = table_bytes();
        return std::string(t.begin(), t.end());
    }
    // The default name is the table opened when no language is chosen; a language letter such as G
    // needs FONTG.FTI instead. A failed ASSERT_TRUE leaves only this helper, not the test that
    // called it.
    void write_font_table(const std::string& name = "ZULFONT.FTI") {
        ASSERT_TRUE(datakit::write_blob((dir / "MISC" / name).string(), table_bytes()));
    }

    // One whole run that ends after its first loop pass (the window is closed).
    int run(const char* command_line) {
        // Cleaning comes first, then the closing message is queued before program_main starts,
        // because the call does not come back until the run is over. A run that reaches the loop
        // still makes one step of the current mode before it shuts down.
        clean_run_state();
        headless_post({HostMsg::Destroy, 0, 0});
        return exit_code_of_run(command_line);
    }
    static int exit_code_of_run(const char* command_line) {
        // A run ends either by program_main returning or by a process exit that exit_code_of
        // intercepts. A normal end leaves exited negative and returns code, for example 0; a fatal
        // end gives exited 999 while code is still -1, and 999 is returned.
        int code = -1;
        const int exited = exit_code_of([&] { code = program_main(1, 0, command_line, 1); });
        return exited >= 0 ? exited : code;
    }

    int32_t saved_hduse = 0;
};

// ---- switches ----

// GameState and the switch flags outside it, compared byte for byte.
struct Snapshot {
    GameState gs;
    int32_t skip;
    uint32_t pool_kb;
    uint32_t display_bits;
    std::vector<int> fillers;

    static Snapshot take() {
        Snapshot s;
        // Copied as raw bytes because operator== uses memcmp, which also sees padding; plain
        // assignment need not carry padding over. Pointers inside are thus compared by address,
        // not by the text they point to.
        std::memcpy(&s.gs, &game_state, sizeof s.gs);
        s.skip = skip_speed_test;
        s.pool_kb = memory_pool.pool_size_kb;
        s.display_bits = dev_display_bits;
        s.fillers = filler_choices;
        return s;
    }
    bool operator==(const Snapshot& o) const {
        return std::memcmp(&gs, &o.gs, sizeof gs) == 0 && skip == o.skip && pool_kb == o.pool_kb &&
               display_bits == o.display_bits && fillers == o.fillers;
    }
};

class SwitchTest : public EntryTest {
protected:
    void SetUp() override {
        EntryTest::SetUp();
        defaults();
    }
    // The start-up defaults the switches act on.
    static void defaults() {
        // memset gives the padding bytes a known value as well, which the byte comparison in
        // Snapshot needs. Fields that a switch clears are then set to 1, and processor_id to
        // something other than the 4 that -slowcpu stores, so each effect is visible.
        std::memset(&game_state, 0, sizeof game_state);
        game_state.frame_limiter = 1;
        game_state.sound_on = 1;
        game_state.blow_off = 1;
        game_state.hot_keys = 1;
        game_state.processor_id = 0x20706;
        game_state.data_folder = "RUDERUZA";
        skip_speed_test = 0;
        dev_display_bits = 0;
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        filler_choices.clear();
    }
};

TEST_F(SwitchTest, EachSwitchHasItsOwnEffectAndNoOther) {
    // expect edits a snapshot of the defaults into the wanted result. Comparing the whole snapshot
    // afterwards checks the intended change and the absence of side effects in one step.
    struct Case {
        const char* line;
        void (*expect)(Snapshot&);
    } cases[] = {
        {"-skipspeed", [](Snapshot& s) { s.skip = 1; }},
        {"-fastspan", [](Snapshot& s) { s.fillers = {1}; }},
        {"-plainspan", [](Snapshot& s) { s.fillers = {0}; }},
        {"-nosound", [](Snapshot& s) { s.gs.sound_on = 0; }},
        {"-nolimit", [](Snapshot& s) { s.gs.frame_limiter = 0; }},
        {"-lettersvmdtgl",
         [](Snapshot& s) {
             // Each letter after -letters sets its own flag, in either case, and unknown letters
             // such as xyz are ignored. The display bits come from the d alone: -lettersL leaves
             // them at zero.
             s.gs.dev_letter_v = s.gs.dev_letter_m = s.gs.dev_letter_d = 1;
             s.gs.dev_letter_t = s.gs.dev_letter_g = s.gs.dev_letter_l = 1;
             s.display_bits = ~0u;
         }},
        {"-lettersL", [](Snapshot& s) { s.gs.dev_letter_l = 1; }},
        {"-lettersxyz", [](Snapshot&) {}},
        {"-noblow", [](Snapshot& s) { s.gs.blow_off = 0; }},
        {"-noblow -blow", [](Snapshot&) {}},
        {"-langf", [](Snapshot& s) { s.gs.language = 'F'; }},
        {"-altdata", [](Snapshot& s) { s.gs.data_folder = "VAZAVERE"; }},
        {"-develop", [](Snapshot& s) { s.gs.development_mode = 1; }},
        {"-pool20000", [](Snapshot& s) { s.pool_kb = 20000; }},
        {"-slowcpu", [](Snapshot& s) { s.gs.processor_id = 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Needed for each case, since switches change globals and the previous line's effects
        // would otherwise become part of the expected state.
        defaults();
        Snapshot want = Snapshot::take();
        c.expect(want);
        parse_command_line(c.line);
        if (std::strcmp(c.line, "-altdata") == 0) {
            // A pointer: compare the text, then make the bytes agree.
            EXPECT_STREQ(game_state.data_folder, "VAZAVERE");
            // Equal string literals in different translation units need not share an address, so
            // the byte comparison below could fail although the text is right.
            want.gs.data_folder = game_state.data_folder;
        }
        EXPECT_TRUE(Snapshot::take() == want);
    }
}

// A token matches when it begins with the full switch name, dash included: -nosoundplease counts,
// the shorter -nosoun does not. The dash must be the very first character and single.
TEST_F(SwitchTest, TokenMatchesByItsFirstCharactersInAnyCase) {
    struct Case {
        const char* token;
        bool sound_off;
    } cases[] = {
        {"-nosound", true},  {"-NOSOUND", true}, {"-NoSound", true}, {"-nosoundplease", true},
        {"-nosoun", false},  {"-n", false},      {"-", false},       {"nosound", false},
        {"--nosound", false}, {"-xnosound", false}, {"/nosound", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        game_state.sound_on = 1;
        parse_switch(c.token);
        EXPECT_EQ(game_state.sound_on, c.sound_off ? 0 : 1);
    }
}

// Words without a leading dash are passed over, even when they spell a switch name or hold a dash
// further in, as x-nosound does.
TEST_F(SwitchTest, BlankOrSwitchlessCommandLinesChangeNothing) {
    const Snapshot before = Snapshot::take();
    for (const char* line : {"", "   ", " \t\r\n ", "hello world", "debug", "nosound nolimit",
                             "x-nosound"}) {
        SCOPED_TRACE(line);
        parse_command_line(line);
        EXPECT_TRUE(Snapshot::take() == before);
    }
    // A null command line is accepted and treated like an empty one.
    parse_command_line(nullptr);
    EXPECT_TRUE(Snapshot::take() == before);
}

// Spaces and tabs both separate tokens, and an unknown word does not stop the ones after it from
// being read. dev_letter_l stays 0 although -nolimit contains an l, because letters count only
// after -letters.
TEST_F(SwitchTest, EveryTokenOfTheLineIsTestedOnItsOwn) {
    parse_command_line("  -nolimit\t-lettersD  junk -nosound");
    EXPECT_EQ(game_state.frame_limiter, 0);
    EXPECT_EQ(game_state.dev_letter_d, 1);
    EXPECT_EQ(dev_display_bits, ~0u);
    EXPECT_EQ(game_state.sound_on, 0);
    EXPECT_EQ(game_state.dev_letter_l, 0);
}

// -lang takes the first character after the name, folded to upper case, and ignores the rest, so
// -langZabc gives Z. -pool accepts 1024 to 1048576 inclusive and allows text after the number. A
// refused value leaves the current setting alone: -pool2048 -pool0 ends at 2048.
TEST_F(SwitchTest, LanguageTakesOnlyALetterAndPoolSizeOnlyASaneNumber) {
    struct Case {
        const char* line;
        int32_t language;
        uint32_t pool_kb;
    } cases[] = {
        {"-langg", 'G', MEMBLOCK_DEFAULT_KB},
        {"-langZabc", 'Z', MEMBLOCK_DEFAULT_KB},
        {"-lang", 'E', MEMBLOCK_DEFAULT_KB},
        {"-lang1", 'E', MEMBLOCK_DEFAULT_KB},
        {"-lang/", 'E', MEMBLOCK_DEFAULT_KB},
        {"-lang.", 'E', MEMBLOCK_DEFAULT_KB},
        {"-lang\xC4", 'E', MEMBLOCK_DEFAULT_KB},
        {"-pool1024", 'E', 1024},
        {"-pool1048576", 'E', 1048576},
        {"-pool4096kb", 'E', 4096},
        {"-pool+2048", 'E', 2048},
        {"-pool1023", 'E', MEMBLOCK_DEFAULT_KB},
        {"-pool1048577", 'E', MEMBLOCK_DEFAULT_KB},
        {"-pool-5000", 'E', MEMBLOCK_DEFAULT_KB},
        {"-pool", 'E', MEMBLOCK_DEFAULT_KB},
        {"-poolabc", 'E', MEMBLOCK_DEFAULT_KB},
        {"-pool4294967297", 'E', MEMBLOCK_DEFAULT_KB},
        {"-pool99999999999999999999999", 'E', MEMBLOCK_DEFAULT_KB},
        {"-pool2048 -pool0", 'E', 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // E is not the result of any accepted switch in the table, so finding it afterwards means
        // the language was left untouched.
        game_state.language = 'E';
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        parse_command_line(c.line);
        EXPECT_EQ(game_state.language, c.language);
        EXPECT_EQ(memory_pool.pool_size_kb, c.pool_kb);
    }
}

// ---- scrambling ----

std::string scrambled(const std::string& text) {
    // One byte longer than the text and filled with X, so the check on the last byte proves that
    // scramble_text writes the terminator itself.
    std::vector<char> out(text.size() + 1, 'X');
    scramble_text(int(text.size()), text.c_str(), out.data());
    EXPECT_EQ(out.back(), '\0');
    return out.data();
}

// The shift depends on the distance from the end: 7 for the last character, 10 for the one before.
// For z9, digit 9 + 7 = 16 wraps within ten to 6, and z, letter 25, + 10 = 35 wraps within
// twenty-six to 9, which is j.
TEST(ScrambleTest, RotatesLettersAndDigitsFromTheLastCharacterOn) {
    struct Case {
        const char* text;
        const char* out;
    } cases[] = {
        {"", ""},
        {"a", "h"},        // shift 7
        {"A", "h"},        // letters fold to lower case
        {"ab", "ki"},      // b by 7, a by 10
        {"9", "6"},        // digits within 0-9
        {"z9", "j6"},      // z by 10 wraps round
        {"-_ .", "-_ ."},  // everything else unchanged
        {"\xE9", "\xE9"},
    };
    for (const Case& c : cases) EXPECT_EQ(scrambled(c.text), c.out) << c.text;
}

// Since shifts are counted from the end, the tail of a long scrambled text can be compared
// directly with a code scrambled alone. The long prefix checks that this holds regardless of
// length.
TEST(ScrambleTest, ACodeScramblesAlikeWhateverComesBeforeIt) {
    const std::string code = "Code42";
    const std::string alone = scrambled(code);
    for (const std::string& before : {std::string("x"), std::string("hello world "),
                                      std::string(200, 'q')}) {
        const std::string both = scrambled(before + code);
        EXPECT_EQ(both.substr(both.size() - code.size()), alone) << before.size();
    }
}

// The shift is counted from the end of the first n characters, not of the whole string: abcdef
// with n = 3 gives the same as abc. With n = 0 just a terminator is written, replacing what the
// buffer held.
TEST(ScrambleTest, OnlyTheFirstNCharactersAreRead) {
    char out[8];
    std::memset(out, 'X', sizeof out);
    scramble_text(3, "abcdef", out);
    EXPECT_STREQ(out, scrambled("abc").c_str());
    scramble_text(0, "abc", out);
    EXPECT_STREQ(out, "");
}

// ---- environment ----

TEST_F(EntryTest, EnvironmentVariables) {
    // zul_nodie and zul_development count by presence, so an empty value turns them on.
    // zul_language takes its first character, folded to upper case, and a value that does not
    // start with a letter gives 0, unlike the -lang switch, which keeps the old value.
    struct Case {
        const char* var;
        const char* value;
        int32_t no_death, development, language;
    } cases[] = {
        {"zul_nodie", "", 1, 0, 0},
        {"zul_nodie", "0", 1, 0, 0},  // present is enough
        {"zul_development", "", 0, 1, 0},
        {"zul_language", "F", 0, 0, 'F'},
        {"zul_language", "german", 0, 0, 'G'},
        {"zul_language", "", 0, 0, 0},
        {"zul_language", "1", 0, 0, 0},
        {"zul_language", "/", 0, 0, 0},
        {"zul_language", "..", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.var << "=" << c.value);
        for (const char* v : env_vars) unsetenv(v);
        game_state = GameState{};
        // Tells two outcomes apart: Q remains when zul_language is unset, while a variable that is
        // set but unusable must replace it with 0.
        game_state.language = 'Q';
        setenv(c.var, c.value, 1);
        read_environment();
        EXPECT_EQ(game_state.no_death, c.no_death);
        EXPECT_EQ(game_state.development_mode, c.development);
        EXPECT_EQ(game_state.language, std::strcmp(c.var, "zul_language") ? 'Q' : c.language);
    }
}

// ---- whole runs ----

TEST_F(EntryTest, NormalRunStartsAndShutsDownInOrderAndEndsWithZero) {
    write_font_table();
    { std::ofstream(dir / "debug.err") << "old\n"; }
    std::filesystem::create_directories(dir / "SCRATCH");
    { std::ofstream(dir / "SCRATCH" / "COPY.MTO") << "x"; }
    put_file(dir / "ZUL.CFG", "hduse = 5\n");

    struct Seen {
        bool table_loaded;
        std::string table;
        bool old_log_gone;
        size_t pool_bytes;
        GameState gs;
        int first_rand;
    };
    // Static because the lambdas below capture nothing, and cleared on the next line so that a
    // repeated run of the test starts empty.
    static Seen seen;
    seen = {};
    startup_hooks.view_buffer_alloc = [] {
        rec("view_buffer_alloc");
        // This is the first hook a run calls, so it sees the state after the font table is read
        // and the old log removed, but before the later start-up steps.
        seen.table_loaded = font_table_loaded;
        // The length is passed explicitly because the table is binary and may hold zero bytes.
        if (font_table) seen.table.assign(reinterpret_cast<char*>(font_table), font_table_size);
        seen.old_log_gone = !std::filesystem::exists("debug.err");
    };
    startup_hooks.view_buffer_clear = [] { rec("view_buffer_clear"); };
    startup_hooks.view_buffer_free = [] { rec("view_buffer_free"); };
    startup_hooks.colour_pool_init = [] { rec("colour_pool_init"); };
    startup_hooks.colour_pool_release = [] { rec("colour_pool_release"); };
    startup_hooks.menu_click_load = [] { rec("menu_click_load"); };
    startup_hooks.options_bundle_open = [] { rec("options_bundle_open"); };
    loop_hooks.palette_apply = [] { rec("palette_apply"); };
    game_modes[MODE_FRONT_END].enter = [](int a) {
        rec("back_to_title(" + std::to_string(a) + ")");
        // Read while the run is still going; shutdown frees the pool and clears these pointers.
        seen.pool_bytes = size_t(memory_pool.pool_end - memory_pool.pool_start);
        seen.gs = game_state;
        seen.first_rand = game_rand();
    };
    // The comma expression records the call and then yields 0 as the step's result.
    game_modes[MODE_FRONT_END].step = [] { return rec("title_menu_step"), 0; };

    EXPECT_EQ(run(""), 0);
    // The exact list also proves that the loop made one pass, and that the view buffer is cleared
    // before the colour pool is released and freed after it.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "view_buffer_alloc", "colour_pool_init", "palette_apply", "menu_click_load",
                         "options_bundle_open", "back_to_title(1)", "title_menu_step",
                         "view_buffer_clear", "colour_pool_release", "view_buffer_free"}));
    EXPECT_EQ(filler_choices, std::vector<int>{1});  // the headless processor: Intel family 6
    EXPECT_TRUE(seen.table_loaded);
    EXPECT_EQ(seen.table, table_contents());  // read before the system colours go in
    // The system colours went into the scene palette, colour 0 made black.
    EXPECT_EQ(scene_palette[0] | scene_palette[1] | scene_palette[2], 0);
    EXPECT_EQ(scene_palette[3], 4);
    EXPECT_EQ(scene_palette[191], 192);
    EXPECT_TRUE(seen.old_log_gone);
    EXPECT_EQ(seen.pool_bytes, size_t(MEMBLOCK_DEFAULT_KB) * 1024);
    EXPECT_EQ(seen.gs.frame_limiter, 1);
    EXPECT_EQ(seen.gs.sound_on, 1);
    EXPECT_EQ(seen.gs.blow_off, 1);
    EXPECT_EQ(seen.gs.hot_keys, 1);
    EXPECT_EQ(seen.gs.no_death, 0);
    EXPECT_EQ(seen.gs.slow_machine, 0);
    EXPECT_STREQ(seen.gs.data_folder, "RUDERUZA");
    // Seeding again with the same time and drawing once must repeat the number seen on entering
    // the front end. That holds if the run used this seed and drew nothing between seeding and
    // that moment.
    game_srand(uint32_t(HEADLESS_WALL_CLOCK));
    EXPECT_EQ(seen.first_rand, game_rand());  // seeded from the time of day

    // Shutdown: pool back, display released, cursor shown, SCRATCH emptied.
    EXPECT_EQ(memory_pool.pool_start, nullptr);
    EXPECT_FALSE(headless_state().display_created);
    EXPECT_GE(headless_state().cursor_count, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "SCRATCH" / "COPY.MTO"));
}

// A null leave means that no call at all is expected. MODE_FINISH has a leave operation installed,
// yet shutdown must not call it.
TEST_F(EntryTest, ShutdownLeavesOnlyTheModesThatHaveALeaveOperation) {
    write_font_table();
    static uint8_t start_mode;
    struct Case {
        uint8_t mode;
        const char* leave;
    } cases[] = {
        {MODE_FRONT_END, nullptr}, {MODE_SKYDIVE, "leave2"}, {MODE_LEVEL, "leave3"},
        {MODE_TUBE_RIDE, "leave5"}, {MODE_STATS, "leave6"}, {MODE_LOAD_LEVEL, nullptr},
        {MODE_FINISH, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        start_mode = c.mode;
        clear_tables();
        // The front end is entered first in every run, so changing game_mode here makes the loop
        // and the shutdown find the mode under test.
        game_modes[MODE_FRONT_END].enter = [](int) { game_state.game_mode = start_mode; };
        game_modes[MODE_SKYDIVE].leave = [] { rec("leave2"); };
        game_modes[MODE_LEVEL].leave = [] { rec("leave3"); };
        game_modes[MODE_TUBE_RIDE].leave = [] { rec("leave5"); };
        game_modes[MODE_STATS].leave = [] { rec("leave6"); };
        game_modes[MODE_FINISH].leave = [] { rec("leave8"); };  // only an abort frees the end
        calls.clear();
        EXPECT_EQ(run(""), 0);
        EXPECT_EQ(calls, c.leave ? std::vector<std::string>{c.leave} : std::vector<std::string>{});
    }
}

TEST_F(EntryTest, ModeIsLeftAfterTheViewBufferGoesAndBeforeThePoolAndDisplay) {
    write_font_table();
    startup_hooks.view_buffer_clear = [] { rec("view_buffer_clear"); };
    startup_hooks.colour_pool_release = [] { rec("colour_pool_release"); };
    startup_hooks.view_buffer_free = [] { rec("view_buffer_free"); };
    game_modes[MODE_FRONT_END].enter = [](int) { game_state.game_mode = MODE_LEVEL; };
    game_modes[MODE_LEVEL].leave = [] {
        // Records the state at the moment of the call, which the checks after the run could not
        // show, since by then both the pool and the display are gone.
        rec(std::string("end_level pool ") + (memory_pool.pool_start ? "kept" : "freed") +
            " display " + (headless_state().display_created ? "kept" : "released"));
    };
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"view_buffer_clear", "colour_pool_release",
                                               "view_buffer_free",
                                               "end_level pool kept display kept"}));
    EXPECT_EQ(memory_pool.pool_start, nullptr);
    EXPECT_FALSE(headless_state().display_created);
}

// -develop is what makes debug_log write anything; without it the same call leaves no notice. On
// the fatal way out the error message comes first and the notice after it.
TEST_F(EntryTest, BothWaysOutPrintTheLogNoticeOnlyWhenSomethingWasLogged) {
    write_font_table();
    struct Case {
        const char* line;
        bool fatal;
        int code;
        const char* out;
    } cases[] = {
        {"", false, 0, ""},
        {"-develop", false, 0, "Debug error messages in debug.err file\n"},
        {"", true, 999, "boom\n"},
        {"-develop", true, 999, "boom\nDebug error messages in debug.err file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << (c.fatal ? " fatal" : " normal"));
        headless_reset();
        // The notice depends on whether something was logged, so the record of an earlier case
        // must not carry over into this one.
        debug_log_reset();
        // The two lambdas have different types; the conditional works because both capture nothing
        // and convert to the same function pointer type.
        game_modes[MODE_FRONT_END].step = c.fatal ? [] { return fatal_error("boom"), 0; }
                                                  : [] { return debug_log("logged"), 0; };
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(c.line), c.code);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    }
}

TEST_F(EntryTest, PlatformThatCannotBeSetUpEndsWithOneBeforeAnythingElse) {
    write_font_table();
    startup_hooks.view_buffer_alloc = [] { rec("view_buffer_alloc"); };
    game_modes[MODE_FRONT_END].enter = [](int) { rec("back_to_title"); };
    for (HostFault f : {HostFault::RegisterClass, HostFault::CreateWindow, HostFault::DisplayCreate}) {
        SCOPED_TRACE(int(f));
        // Reset first and inject the fault second, so that exactly one set-up stage fails in each
        // case.
        headless_reset();
        headless_fault(f, true);
        calls.clear();
        EXPECT_EQ(run(""), 1);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(memory_pool.pool_start, nullptr);
        EXPECT_FALSE(font_table_loaded);
    }
}

// No table is written here, so every run fails at opening and the message reveals which name was
// chosen. The switch wins over the variable: -langs with zul_language set to d asks for FONTS.FTI.
// An empty variable gives the default name, just like an unset one.
TEST_F(EntryTest, MissingFontTableIsReportedOnTheConsoleAndEndsWithOne) {
    struct Case {
        const char* line;
        const char* env_language;
        const char* message;
    } cases[] = {
        {"", nullptr, "Error opening MISC\\ZULFONT.FTI - check manual\n"},
        {"-langf", nullptr, "Error opening MISC\\FONTF.FTI - check manual\n"},
        {"", "", "Error opening MISC\\ZULFONT.FTI - check manual\n"},
        {"", "d", "Error opening MISC\\FONTD.FTI - check manual\n"},
        {"-langs", "d", "Error opening MISC\\FONTS.FTI - check manual\n"},
    };
    startup_hooks.view_buffer_alloc = [] { rec("view_buffer_alloc"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << " env " << (c.env_language ? c.env_language : "-"));
        if (c.env_language)
            setenv("zul_language", c.env_language, 1);
        else
            unsetenv("zul_language");
        headless_reset();
        calls.clear();
        testing::internal::CaptureStdout();
        const int code = run(c.line);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 1);
        EXPECT_EQ(out, c.message);
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(EntryTest, FontTableOfTheLanguageIsReadAndThePoolSizeSwitchApplies) {
    write_font_table("FONTG.FTI");
    write_font_table("ZULFONT.FTI");
    static size_t pool_bytes;
    game_modes[MODE_FRONT_END].enter = [](int) {
        pool_bytes = size_t(memory_pool.pool_end - memory_pool.pool_start);
    };
    setenv("zul_language", "g", 1);
    EXPECT_EQ(run("-pool2048"), 0);
    EXPECT_EQ(pool_bytes, size_t(2048) * 1024);

    // With the default table gone, the second run can end with 0 only by opening FONTG.FTI.
    std::filesystem::remove(dir / "MISC" / "ZULFONT.FTI");
    setenv("zul_language", "", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run("-langg"), 0);  // the switch overrides the empty variable
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The family is the third hex digit from the right of the signature, so 0x0633 gives 6. Family 4
// is slow unless -skipspeed is given. Fillers are chosen from the processor before the switches
// are read: -slowcpu on an Intel family 6 still records 1 although the family then reads 4, and
// -plainspan adds a 0 after that 1.
TEST_F(EntryTest, SlowMachineAndSpanFillersFollowTheProcessorAndSwitches) {
    struct Case {
        const char* cpu;
        uint32_t signature;
        const char* line;
        int32_t slow;
        std::vector<int> fillers;
        uint32_t family;
    } cases[] = {
        {"GenuineIntel", 0x0633, "", 0, {1}, 6},
        {"GenuineIntel", 0x0543, "", 0, {0}, 5},
        {"AuthenticAMD", 0x0633, "", 0, {0}, 6},
        {"GenuineIntel", 0x0433, "", 1, {0}, 4},
        {"GenuineIntel", 0x0433, "-skipspeed", 0, {0}, 4},
        {"GenuineIntel", 0x0633, "-slowcpu", 1, {1}, 4},
        {"GenuineIntel", 0x0633, "-slowcpu -skipspeed", 0, {1}, 4},
        {"GenuineIntel", 0x0633, "-plainspan", 0, {1, 0}, 6},
        {"AuthenticAMD", 0x0543, "-fastspan", 0, {0, 1}, 5},
        {nullptr, 0, "", 1, {0}, 4},  // no identification instruction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.cpu ? c.cpu : "no cpuid") << " " << c.line);
        headless_reset();
        if (c.cpu)
            headless_set_cpu(c.cpu, c.signature, 0x800011);
        else
            headless_fault(HostFault::NoCpuid, true);
        headless_fault(HostFault::CreateWindow, true);  // stop right after the switches
        filler_choices.clear();
        EXPECT_EQ(run(c.line), 1);
        EXPECT_EQ(game_state.slow_machine, c.slow);
        EXPECT_EQ(filler_choices, c.fillers);
        // The low byte of processor_id holds the family; the mask drops whatever the higher bits
        // carry.
        EXPECT_EQ(game_state.processor_id & 0xFF, c.family);
    }
}

// ---- fatal exit ----

TEST_F(EntryTest, FatalErrorDuringTheRunEndsWith999AfterItsOwnReleasesOnly) {
    write_font_table();
    std::filesystem::create_directories(dir / "SCRATCH");
    { std::ofstream(dir / "SCRATCH" / "COPY.MTO") << "x"; }
    put_file(dir / "ZUL.CFG", "hduse = 3\n");
    // The view buffer registers its own release when it is allocated.
    startup_hooks.view_buffer_alloc = [] {
        // The fatal way out runs registered steps, not the shutdown hooks. The single
        // view_buffer_free expected below therefore comes from this registration, while the clear,
        // the colour pool release and the mode's leave stay uncalled.
        exit_step_register(ExitStep::ViewBuffer, [] { rec("view_buffer_free"); });
    };
    startup_hooks.view_buffer_clear = [] { rec("view_buffer_clear"); };
    startup_hooks.view_buffer_free = [] { rec("view_buffer_free"); };
    startup_hooks.colour_pool_release = [] { rec("colour_pool_release"); };
    game_modes[MODE_FRONT_END].enter = [](int) { game_state.game_mode = MODE_LEVEL; };
    game_modes[MODE_LEVEL].step = [] {
        // Puts a key event into the input state just before the failure, so the zero check on
        // key_block at the end follows real input.
        key_event(1, 16, 0);
        fatal_error("boom");
        return 0;
    };
    game_modes[MODE_LEVEL].leave = [] { rec("end_level"); };

    testing::internal::CaptureStdout();
    EXPECT_EQ(run(""), 999);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "boom\n");
    EXPECT_EQ(calls, std::vector<std::string>{"view_buffer_free"});
    EXPECT_FALSE(headless_state().display_created);
    EXPECT_GE(headless_state().cursor_count, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "SCRATCH" / "COPY.MTO"));
    EXPECT_NE(memory_pool.pool_start, nullptr);  // the pool is not freed on this way out
    keys_init();  // released: clears again
    for (uint32_t w : key_block) EXPECT_EQ(w, 0u);
}

TEST_F(EntryTest, FatalExitRunsTheRegisteredReleasesInTheirFixedOrder) {
    // Registered in the reverse order, as services may start in any order.
    exit_step_register(ExitStep::Scratch, [] { rec("scratch"); });
    exit_step_register(ExitStep::LogNotice, [] { rec("notice"); });
    exit_step_register(ExitStep::Platform, [] { rec("platform"); });
    exit_step_register(ExitStep::Keys, [] { rec("keys"); });
    exit_step_register(ExitStep::Sound, [] { rec("sound"); });
    exit_step_register(ExitStep::ViewBuffer, [] { rec("view buffer"); });
    // exit_code_of intercepts the exit, so the test continues in the same process. Registrations
    // survive it, which lets the later fatal_exit run the same list again without the keys step.
    EXPECT_EQ(exit_code_of([] { fatal_exit(999); }), 999);
    EXPECT_EQ(calls, (std::vector<std::string>{"view buffer", "sound", "keys", "platform", "notice",
                                               "scratch"}));
    // A step set to null does nothing; the start-up failures skip the list altogether.
    calls.clear();
    exit_step_register(ExitStep::Keys, nullptr);
    EXPECT_EQ(exit_code_of([] { process_exit(1); }), 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(exit_code_of([] { fatal_exit(1); }), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"view buffer", "sound", "platform", "notice",
                                               "scratch"}));
}

// The release calls fatal_exit while one is already under way. The inner call must end the process
// without starting the list again, so frees stops at 1 instead of recursing.
TEST_F(EntryTest, FatalExitReachedAgainFromItsOwnReleasesEndsAtOnce) {
    static int frees;
    frees = 0;
    exit_step_register(ExitStep::ViewBuffer, [] {
        ++frees;
        fatal_exit(999);
    });
    EXPECT_EQ(exit_code_of([] { fatal_exit(999); }), 999);
    EXPECT_EQ(frees, 1);
    // A later fatal exit runs its releases again (and ends with the inner call's code).
    EXPECT_EQ(exit_code_of([] { fatal_exit(1); }), 999);
    EXPECT_EQ(frees, 2);
}

// ---- random numbers ----

TEST(EntryRandomTest, BelowZeroOrOneIsAlwaysZero) {
    game_srand(12345);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(random_below(0), 0);
        ASSERT_EQ(random_below(1), 0);
        ASSERT_EQ(random_below(-7), 0);
    }
}

TEST(EntryRandomTest, ResultsStayBelowN) {
    // The bounds include both sides of 32768 and reach INT_MAX, where a result built from too few
    // random bits or an overflow would show. Seeding with n makes a failure repeatable.
    for (int n : {2, 3, 10, 255, 32767, 32768, 32769, 65536, 1 << 20, 1 << 30, INT_MAX}) {
        SCOPED_TRACE(n);
        game_srand(uint32_t(n));
        // Each starts beyond the opposite end of the range, so the first draw sets both.
        int lowest = INT_MAX, highest = -1;
        for (int i = 0; i < 5000; ++i) {
            const int r = random_below(n);
            ASSERT_GE(r, 0);
            ASSERT_LT(r, n);
            lowest = std::min(lowest, r);
            highest = std::max(highest, r);
        }
        EXPECT_LT(lowest, n / 2 + 1);  // not stuck at one end
        // Shows that large bounds are really used: for INT_MAX some draw must reach 1073741823,
        // which values capped near 32767 never could.
        EXPECT_GE(highest, n / 2);
    }
}

}  // namespace
