// The title menu through the main loop on the headless host: the selection and the
// pointer rows, the slide show's timing, the title sequence's skip key, the title song, and
// what the front end refuses of its bundle.
#include <filesystem>
#include <string>

#include "datakit/frontkit.h"
#include "datakit/titlekit.h"
#include "frontend/title.h"
#include "menu_fixture.h"
#include "platform/debuglog.h"
#include "platform/fatalexit.h"
#include "platform/readbin.h"
#include "render/speedtest.h"
#include "run_fixture.h"

namespace {

using namespace menu_fixture;

class TitleTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        ASSERT_TRUE(datakit::write_front_end_data(dir.string()));
        ASSERT_TRUE(datakit::write_front_pictures(dir.string()));
        game_modes[MODE_FRONT_END] = {back_to_title, [] {
                                          title_menu_step();
                                          return 0;
                                      },
                                      nullptr};
        menu_hooks.front_end_leave = front_end_leave;
        menu_hooks.title_song_start = title_song_start;
        menu_hooks.title_song_stop = title_song_stop;
    }
    void TearDown() override {
        title_hooks = TitleHooks{};
        MenuTest::TearDown();
    }
    // The menu, without the title sequence, its animation played to its end.
    void enter_menu(bool continue_offered = false) {
        title_hooks.save_check = nullptr;
        if (continue_offered) title_hooks.save_check = [](const char*) { return 1; };
        level_area_reset();
        back_to_title(0);
        passes(14);
        ASSERT_TRUE(title.movie_open);
        ASSERT_TRUE(flic_finished(&title.title_movie));
    }
    static void replace_bundle_item(const std::filesystem::path& d, const std::string& name, const datakit::Bytes& data) {
        std::vector<datakit::BundleItem> items = datakit::options_bundle_items();
        for (datakit::BundleItem& item : items)
            if (item.name == name) item.data = data;
        ASSERT_TRUE(datakit::write_bundle((d / "MISC" / "OPTIONS.BNI").string(), items));
    }
};

TEST_F(TitleTest, UpAndDownWrapOverTheItemsOnOffer) {
    struct Case {
        bool continue_offered;
        int start;
        Key key;
        int expected;
    } cases[] = {
        {false, 1, UP, 4},   {false, 4, DOWN, 1}, {false, 2, UP, 1},  {false, 3, DOWN, 4},
        {true, 0, UP, 4},    {true, 4, DOWN, 0},  {true, 1, UP, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "continue " << c.continue_offered << " from " << c.start);
        enter_menu(c.continue_offered);
        EXPECT_EQ(title.menu_selection, c.continue_offered ? MENU_CONTINUE : MENU_NEW_GAME);
        title.menu_selection = c.start;
        key_pass(c.key);
        EXPECT_EQ(title.menu_selection, c.expected);
    }
}

TEST_F(TitleTest, ThePointerRowSelectsItsItem) {
    struct Case {
        bool continue_offered;
        int y;
        int expected;  // -1: the selection stays
    } cases[] = {
        {false, 0, MENU_NEW_GAME},  {false, 40, MENU_NEW_GAME}, {false, 41, MENU_LOAD},
        {false, 148, MENU_QUIT},    {false, 149, -1},           {false, 350, -1},
        {true, 20, MENU_CONTINUE},  {true, 180, MENU_QUIT},     {true, 185, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "continue " << c.continue_offered << " y " << c.y);
        enter_menu(c.continue_offered);
        title.menu_selection = MENU_OPTIONS;
        pointer_to(300, c.y);
        pass();
        EXPECT_EQ(title.menu_selection, c.expected < 0 ? MENU_OPTIONS : c.expected);
    }
}

// Slides 1 and 2, no 3: the backdrop 5 s, picture 1 alone 4 s, picture 2 under the menu
// 2 s, the backdrop again 5 s, then picture 1 again.  Each pass is a 25 ms frame on the
// virtual clock (the fades between pictures take frames of their own, not counted).
TEST_F(TitleTest, SlideShowKeepsItsTimes) {
    enter_menu();
    std::vector<std::pair<int, int>> changes;
    int frame = 0, shown = title.slide_index;
    while (frame < 800 && changes.size() < 4) {
        pass();
        ++frame;
        if (title.slide_index != shown) {
            shown = title.slide_index;
            changes.push_back({frame, shown});
        }
    }
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].second, 1);
    EXPECT_EQ(changes[1].second, 2);
    EXPECT_EQ(changes[2].second, 0);
    EXPECT_EQ(changes[3].second, 1);
    EXPECT_NEAR(changes[0].first, 200, 1);
    EXPECT_NEAR(changes[1].first - changes[0].first, 160, 1);
    EXPECT_NEAR(changes[2].first - changes[1].first, 80, 1);
    EXPECT_NEAR(changes[3].first - changes[2].first, 200, 1);
}

TEST_F(TitleTest, AKeyOnTheFirstSlideBringsTheSecondAndTheMenuAtOnce) {
    enter_menu();
    while (title.slide_index != 1) pass();
    passes(3);
    const uint64_t alone = view_hash();
    key_pass(DOWN);
    EXPECT_EQ(title.slide_index, 2);
    EXPECT_EQ(title.menu_selection, MENU_LOAD);
    EXPECT_NE(view_hash(), alone);
}

TEST_F(TitleTest, WithoutSlidesTheShowStops) {
    std::filesystem::remove(dir / "MISC" / "ZULS_001.GIF");
    enter_menu();
    passes(210);
    EXPECT_EQ(title.slide_index, -1);
    const uint64_t menu = view_hash();
    passes(300);
    EXPECT_EQ(view_hash(), menu);
}

TEST_F(TitleTest, AKeyHeldFromBeforeDoesNotSkipTheTitleButANewPressDoes) {
    press(ENTER);
    pass();
    level_area_reset();
    back_to_title(1);
    passes(60);
    EXPECT_EQ(title.intro_state, 3) << "held since before, the key skips nothing";
    EXPECT_TRUE(game_state.title_running);
    release(ENTER);
    passes(2);
    EXPECT_NE(title.intro_state, 0);
    tap(ENTER);
    pass();
    EXPECT_EQ(title.intro_state, 0);
    EXPECT_FALSE(game_state.title_running);
    EXPECT_TRUE(title.movie_open);
}

TEST_F(TitleTest, TheTitleSongLoopsAsMusicAndGoesWithTheFrontEnd) {
    enter_menu();
    SoundSample* song = SndFindSample("MAINSONG");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->flags, SAMPLE_LOOP | SAMPLE_MUSIC);
    EXPECT_EQ(song->base_volume, 0x7FFF);
    EXPECT_TRUE(buffer_playing_of("MAINSONG"));
    front_end_leave();
    EXPECT_EQ(SndFindSample("MAINSONG"), nullptr);
    EXPECT_FALSE(title.bundle_open);
    EXPECT_FALSE(title.movie_open);
}

// The title animation plays from its file; leaving the front end closes it, however often
// the menu comes back.
TEST_F(TitleTest, LeavingTheFrontEndClosesTheTitleAnimationsFile) {
    const auto open_files = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
    };
    const auto before = open_files();
    for (int i = 0; i < 3; ++i) {
        enter_menu();
        front_end_leave();
        EXPECT_EQ(title.title_movie.file, nullptr) << i;
    }
    EXPECT_EQ(open_files(), before);
}

// The run-length stream never writes past the view or reads past its item.
TEST_F(TitleTest, RunLengthPictureStopsAtTheViewAndAtTheItemsEnd) {
    struct Case {
        const char* what;
        datakit::Bytes stream;
        uint32_t size;  // bytes given
        uint32_t written;
    };
    datakit::Bytes long_runs;
    for (int i = 0; i < 1800; ++i) long_runs.insert(long_runs.end(), {127, 9});  // 228600 pixels
    datakit::Bytes long_copy;
    for (int i = 0; i < 1800; ++i) {
        long_copy.push_back(uint8_t(-127));
        long_copy.insert(long_copy.end(), 127, 7);
    }
    const Case cases[] = {
        {"runs past the view", long_runs, uint32_t(long_runs.size()), uint32_t(VIEW_BYTES)},
        {"copies past the view", long_copy, uint32_t(long_copy.size()), uint32_t(VIEW_BYTES)},
        {"a copy cut by the item's end", {uint8_t(-10), 1, 2, 3}, 4, 3},
        {"a run whose byte is missing", {5}, 1, 0},
        {"no end mark", {3, 4}, 2, 3},
        {"the end mark", {3, 4, 0, 3, 5}, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view_buffer_clear();
        EXPECT_EQ(rle_picture_draw(c.stream.data(), c.size), c.written);
        for (int x = 0; x < VIEW_PITCH; ++x) ASSERT_EQ(view_buffer[VIEW_BYTES + x], VIEW_GUARD_BOTTOM) << x;
    }
}

// The menu picture becomes the title animation's 600x360 picture: one of another size, or
// one its bundle cannot hold, ends the game.
TEST_F(TitleTest, AMenuPictureNotOfTheViewsSizeEndsTheGame) {
    std::filesystem::remove(dir / "MISC" / "FLIC" / "ZUL12.FLC");
    const datakit::Bytes pal = datakit::menu_backdrop_palette();
    datakit::Bytes short_item = datakit::view_picture_item(pal, 600, 360, datakit::Bytes(1000, 70));
    struct Case {
        const char* what;
        datakit::Bytes item;
        bool fatal;
    } cases[] = {
        {"the demo's", datakit::view_picture_item(pal, 600, 360, datakit::menu_backdrop_pixels()), false},
        {"640 x 480", datakit::view_picture_item(pal, 640, 480, datakit::Bytes(640 * 480, 70)), true},
        {"600 x 359", datakit::view_picture_item(pal, 600, 359, datakit::Bytes(600 * 360, 70)), true},
        {"pixels cut short", short_item, true},
    };
    exit_steps_clear();
    static std::string fatal_text;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        replace_bundle_item(dir, "ZULOPT", c.item);
        fatal_text.clear();
        error_screen = [](const char* text) { fatal_text = text; };
        const int code = exit_code_of([] {
            level_area_reset();
            back_to_title(0);
            pass();
        });
        EXPECT_EQ(code, c.fatal ? 999 : -1);
        EXPECT_EQ(fatal_text, c.fatal ? "Error in data in ZULOPT" : "");
        error_screen = nullptr;
    }
}

// The front end's pictures keep the system colours the menus' texts are drawn in.
TEST_F(TitleTest, EveryFrontEndPaletteKeepsTheSystemColours) {
    const datakit::Bytes system = datakit::system_palette();
    const auto keeps = [&](const datakit::Bytes& palette) { return std::equal(system.begin(), system.end(), palette.begin()); };
    for (const datakit::FlicPicture& p : datakit::title_movie_pictures()) EXPECT_TRUE(keeps(p.palette));
    for (int n = 1; n <= 2; ++n) {
        const datakit::TitlePicture p = datakit::intro_picture(n);
        EXPECT_TRUE(keeps(p.palette_a)) << n;
        EXPECT_TRUE(keeps(p.palette_b)) << n;
        EXPECT_TRUE(keeps(datakit::slide_picture(n).palette)) << n;
        for (uint8_t v : p.pixels) ASSERT_GE(v, 64) << "picture " << n << " draws in a system colour";
    }
}

}  // namespace

namespace {

// With "VORNABEX" in the bundle the title sequence plays the two logo animations, each
// read whole behind a progress bar first.
class LogoRun : public RunTest {};

TEST_F(LogoRun, TheLogoAnimationsLoadBehindTheirBarAndPlayBeforeTheMenu) {
    std::vector<datakit::BundleItem> items = datakit::options_bundle_items();
    items.push_back({"VORNABEX", {0, 0, 0, 0}});  // only its presence counts
    ASSERT_TRUE(datakit::write_bundle((dir / "MISC" / "OPTIONS.BNI").string(), items));
    datakit::FlicOptions options;
    options.ring = false;
    datakit::Bytes vembo = datakit::flic_encode(600, 360, datakit::flic_test_pictures(600, 360, 3), options);
    // Past 5.3 MB, where 400 x the bytes read no longer fits 31 bits.
    vembo.resize(6 * 1024 * 1024, 0);
    ASSERT_TRUE(datakit::write_file((dir / "MISC" / "FLIC" / "VEMBO.FLC").string(), vembo));
    ASSERT_TRUE(datakit::write_file((dir / "MISC" / "FLIC" / "QOT.FLC").string(),
                                    datakit::flic_encode(600, 360, datakit::flic_test_pictures(600, 360, 2), options)));
    static std::vector<int> states;
    static int bar_end;
    states.clear();
    bar_end = -2;
    observe() = [](const RunFrame& f) {
        if (f.mode != MODE_FRONT_END) return;
        if (states.empty() || states.back() != title.intro_state) states.push_back(title.intro_state);
        if (f.index == 1) {
            // What the first load left in the view: its bar, full.
            bar_end = -1;
            for (int x = 0; x < VIEW_WIDTH; ++x)
                if (view_buffer[345 * VIEW_WIDTH + x] == 3) bar_end = x;
        }
        if (title.intro_state == 0) headless_post({HostMsg::Destroy, 0, 0});
    };
    EXPECT_EQ(run("", 200), 0);
    EXPECT_EQ(bar_end, 499);
    EXPECT_EQ(states, (std::vector<int>{2, 3, 4, 0}));
    EXPECT_TRUE(title.movie_open || !title.bundle_open);
}

}  // namespace

namespace {

// A machine of processor family 4 is measured on the menu's first frame: too slow, the
// message "FAIL486" shows until a key and the program ends; else the menu goes on.
TEST_F(TitleTest, ASlowMachineIsToldSoAndTheProgramEnds) {
    struct Case {
        uint32_t ms_per_frame;
        bool fails;
    } cases[] = {{1000, true}, {8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms_per_frame);
        enter_menu();
        static uint32_t step_ms;
        static bool key_waits;
        step_ms = c.ms_per_frame;
        key_waits = false;
        // The test's frames take this long; the key that ends the message waits in the
        // queue from the test's first frame on (nothing reads it before the message).
        speed_test_frame_hook = [] {
            headless_advance_time(step_ms);
            if (!key_waits) headless_post({HostMsg::KeyDown, 0, host_key_lparam(ENTER.scan, false)});
            key_waits = true;
        };
        game_state.slow_machine = 1;
        game_state.quit_requested = 0;
        pass();
        speed_test_frame_hook = nullptr;
        EXPECT_EQ(game_state.quit_requested != 0, c.fails);
        EXPECT_EQ(game_state.slow_machine, c.fails ? 1 : 0);
        EXPECT_EQ(SndFindSample("MAINSONG") != nullptr, !c.fails) << "the song plays again after a pass";
        game_state.slow_machine = 0;
    }
}

}  // namespace
