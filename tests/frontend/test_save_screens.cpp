// The load-game screen (F3) and the save-game screen (F2, and the offer between levels) run
// through the main loop over a fake level: the list sorted without case and the typed jump,
// the page keys, the thumbnail or level picture of the save chosen, the bad saves, and the
// name entry with its keys and its refusals.
#include <gmock/gmock.h>

#include "datakit/savekit.h"
#include "datakit/titlekit.h"
#include "frontend/optload.h"
#include "frontend/savegame.h"
#include "frontend/textfmt.h"
#include "menu_fixture.h"
#include "platform/paths.h"
#include "platform/zulfopen.h"
#include "world/levelrec.h"

using datakit::Bytes;
using menu_fixture::calls;
using menu_fixture::Key;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// The flag is true for the grey keys, whose scan codes the numeric keypad shares: 73 without it
// would be the keypad's 9.
constexpr Key F2{60, false}, F3{61, false}, PAGE_UP{73, true}, PAGE_DOWN{81, true}, HOME{71, true}, END{79, true};
constexpr Key BACKSPACE{14, false}, DEL{83, true};
// Scan codes of the letters and digits typed.
int scan_of(char c) {
    // In each letter row the scan codes run on without a gap, so a code is the row's first code
    // plus the place in the row: 'E' stands at index 2 of the first row and gives 16 + 2 = 18.
    const char* row1 = "QWERTYUIOP";
    const char* row2 = "ASDFGHJKL";
    const char* row3 = "ZXCVBNM";
    for (int i = 0; row1[i]; ++i)
        if (row1[i] == c) return 16 + i;
    for (int i = 0; row2[i]; ++i)
        if (row2[i] == c) return 30 + i;
    for (int i = 0; row3[i]; ++i)
        if (row3[i] == c) return 44 + i;
    // The digit row starts at 1, not 0: '1' gives 2 and '9' gives 10, and 0 follows the 9 with 11.
    if (c >= '1' && c <= '9') return 2 + (c - '1');
    if (c == '0') return 11;
    // A small letter, a blank or a sign is in none of the rows and gives 0, so the tests type
    // capitals and digits.
    return 0;
}

// Puts the kit's front-end files and a folder of saves under the fixture's directory, then drives
// both screens by key passes and reads their state from load_screen and save_screen.
class SaveScreenTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        // The base's SetUp has to run first, as the data is written into its directory. A failure
        // here ends the test before its body runs.
        ASSERT_TRUE(datakit::write_front_end_data(dir.string()));
    }
    void put_save(const std::string& name, const Bytes& bytes) {
        put_file(dir / "SAVES" / (name + ".SAV"), std::string(bytes.begin(), bytes.end()));
    }
    // The same valid between-levels save goes under each name, so the tests that use this differ
    // in the names alone.
    void put_saves(const std::vector<std::string>& names) {
        for (const std::string& n : names) put_save(n, datakit::kit_between_levels_save(datakit::KitProgress{}, 1, 2));
    }
    // Copies the texts out of load_screen.names, so it has to be called while the screen is open.
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (int i = 0; i < load_screen.count; ++i) out.push_back(load_screen.names[i].text);
        return out;
    }
    void type(const std::string& text) {
        for (char c : text) key_pass({scan_of(c), false});
    }
};

// ---- the load screen ----

TEST_F(SaveScreenTest, TheListIsSortedWithoutCase) {
    // Ordered by their bytes these would be B, C, a, as capitals come before small letters in
    // ASCII.
    put_saves({"B", "a", "C"});
    key_pass(F3);
    ASSERT_EQ(game_state.pause_screen, SCREEN_LOAD_GAME);
    EXPECT_THAT(listed(), ElementsAre("a", "B", "C"));
    EXPECT_EQ(load_screen.selection, 0);
}

// The sorted list is a, B, C, d4, Echo at 0 to 4, and the jump lands on the first entry that is
// not below the typed character.
TEST_F(SaveScreenTest, ATypedCharacterJumpsToTheFirstNameAtOrAboveItWithoutCase) {
    put_saves({"B", "a", "C", "d4", "Echo"});
    key_pass(F3);
    struct Case {
        char typed;
        int selected;
    };
    // Nothing is at or above Z, so the last entry is taken, and 1 sorts before the letters and
    // gives the first. The cases run one after another on the same open screen, so the jumps go
    // both up and down the list from wherever the last one ended.
    for (const Case c : {Case{'C', 2}, Case{'Z', 4}, Case{'A', 0}, Case{'B', 1}, Case{'E', 4}, Case{'D', 3}, Case{'1', 0}}) {
        SCOPED_TRACE(c.typed);
        type(std::string(1, c.typed));
        EXPECT_EQ(load_screen.selection, c.selected);
    }
}

TEST_F(SaveScreenTest, PageDownFromTheFirstOfTwentyShowsLinesTwoToFourteen) {
    std::vector<std::string> names;
    // S10 to S29 have two digits throughout, so the order of the text is the order of the numbers
    // and an index is easy to tell.
    for (int i = 0; i < 20; ++i) names.push_back("S" + std::to_string(10 + i));
    put_saves(names);
    key_pass(F3);
    key_pass(PAGE_DOWN);
    EXPECT_EQ(load_screen.selection, 13);
    EXPECT_EQ(load_screen.first_line, 1);
    key_pass(PAGE_DOWN);
    // 13 + 13 = 26 is past the end and stops at the last index, 19.
    EXPECT_EQ(load_screen.selection, 19);
    key_pass(PAGE_UP);
    // 19 - 13 = 6 lies above the lines then shown, so the window moves up until the selection is
    // its first line.
    EXPECT_EQ(load_screen.selection, 6);
    EXPECT_EQ(load_screen.first_line, 6);
    key_pass(END);
    EXPECT_EQ(load_screen.selection, 19);
    key_pass(HOME);
    EXPECT_EQ(load_screen.selection, 0);
}

TEST_F(SaveScreenTest, AHeldPageKeyRepeatsAndTheOtherKeyFiresAtOnce) {
    std::vector<std::string> names;
    // Ninety names leave room for the pages turned here: at the end of the list the selection
    // would stand still, and a repeat would go unseen by the loop below.
    for (int i = 0; i < 90; ++i) names.push_back("S" + std::to_string(10 + i));
    put_saves(names);
    key_pass(F3);
    press(PAGE_DOWN);
    std::vector<int> fired_at;
    int32_t last = load_screen.selection;
    // A repeat is noticed by the change of the selection, and the frame it happened in is noted.
    // The key stays down through all twenty passes.
    for (int frame = 0; frame < 20; ++frame) {
        pass();
        if (load_screen.selection != last) fired_at.push_back(frame);
        last = load_screen.selection;
    }
    release(PAGE_DOWN);
    // A pass with the key up ends the hold, so that the press that follows counts as a new one.
    pass();
    // At once, then on the first tick past each further 7.
    ASSERT_GE(fired_at.size(), 3u);
    EXPECT_EQ(fired_at[0], 0);
    EXPECT_EQ(fired_at[1] - fired_at[0], fired_at[2] - fired_at[1]);
    EXPECT_GE(fired_at[1] - fired_at[0], 7);
    press(PAGE_DOWN);
    pass();
    // Page Down has just fired one pass ago, well inside its repeat delay. Page Up goes down with
    // no pass between, and must turn its page at once and not wait for the other key's delay to
    // run out.
    const int32_t down = load_screen.selection;
    release(PAGE_DOWN);
    press(PAGE_UP);
    pass();
    EXPECT_EQ(load_screen.selection, down - SAVE_LIST_LINES);
    release(PAGE_UP);
}

TEST_F(SaveScreenTest, ALevelSaveShowsItsThumbnailAndABetweenLevelsSaveItsLevelPicture) {
    datakit::KitProgress between;
    between.position = 2;
    // The names fix the order: A comes first and is selected when the screen opens, and B is one
    // step down.
    put_save("A", datakit::kit_between_levels_save(between, 9, 9, 70));
    put_save("B", datakit::kit_level_save(datakit::kit_demo_level_save(), 4, 5));
    key_pass(F3);
    // A: the picture of level 3 (position 2), centred on column 450, its colours shown.
    ASSERT_EQ(load_screen.peeked, 0);
    const LoadPicture& p = load_screen.pictures[2];
    ASSERT_NE(p.pixels, nullptr);
    // Two points are compared, the picture's corner and one at column 5 of row 7, so that a wrong
    // row length shows up too.
    EXPECT_EQ(at(450 - p.width / 2, SAVE_LIST_TOP), p.pixels[0]);
    EXPECT_EQ(at(450 - p.width / 2 + 5, SAVE_LIST_TOP + 7), p.pixels[7 * p.width + 5]);
    // A palette is 256 colours of three bytes, 768 in all, and the palette of the picture at index
    // 2 stands at index 3. Colour 100 has its red at byte 300, and colour 200 its blue at 200 * 3
    // + 2 = 602.
    const uint8_t* pal = load_screen.palettes + 768 * 3;
    EXPECT_EQ(shown_colour(100).red, pal[300]);
    EXPECT_EQ(shown_colour(200).blue, pal[602]);
    // B: its thumbnail at (418, 103), in the thumbnail's own colours.
    key_pass(menu_fixture::DOWN);
    ASSERT_EQ(load_screen.peeked, 1);
    const Bytes thumb = datakit::kit_thumbnail(datakit::test_palette(), 90);
    // The thumbnail's bytes begin with its palette, so its pixels start at 768, in rows of 64.
    // Column 418 is 450 - 64 / 2, which centres it where the level picture was centred.
    EXPECT_EQ(at(418, SAVE_LIST_TOP), thumb[768]);
    EXPECT_EQ(at(418 + 63, SAVE_LIST_TOP + 44), thumb[768 + 44 * 64 + 63]);
    // Green of colour 150 is byte 150 * 3 + 1 = 451. The same display colours now come from the
    // thumbnail, so moving the selection has to change the palette as well.
    EXPECT_EQ(shown_colour(150).green, thumb[451]);
    EXPECT_EQ(load_screen.peek_health, 90);
}

TEST_F(SaveScreenTest, ASaveThatCannotBeLoadedIsBadAndConfirmOnlyCloses) {
    datakit::KitProgress far;
    far.position = 6;  // one of the six pictures there is none of
    Bytes cut = datakit::kit_level_save(datakit::kit_demo_level_save(), 4, 5);
    cut.resize(cut.size() - 300);
    // The length word at the front gets the new size, low byte first, so that the length agrees
    // with the shortened file. Its top byte stays as it was, since the file is far below 16 MB.
    cut[0] = uint8_t(cut.size()), cut[1] = uint8_t(cut.size() >> 8), cut[2] = uint8_t(cut.size() >> 16);
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"a damaged header", Bytes(40, 7)},
        {"a play position past the last", datakit::kit_between_levels_save(far, 1, 1)},
        {"a level save cut short", cut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round writes over the same file, and the screen is opened afresh, so the list has
        // one entry, already selected.
        put_save("X", c.file);
        key_pass(F3);
        ASSERT_EQ(game_state.pause_screen, SCREEN_LOAD_GAME);
        EXPECT_EQ(load_screen.bad, 1);
        // Cleared after the screen has opened, so that what is recorded comes from the confirm
        // key.
        calls().clear();
        key_pass(menu_fixture::ENTER);
        EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
        EXPECT_EQ(game_state.game_mode, MODE_LEVEL);
        // Had the load been tried, the level in play would have been ended first.
        EXPECT_THAT(calls(), testing::Not(testing::Contains("end_level")));
    }
}

TEST_F(SaveScreenTest, ConfirmLeavesTheModeAndLoadsTheSave) {
    datakit::KitProgress next;
    next.mode_code = MODE_LOAD_LEVEL;
    next.position = 3;
    // Above 100, so that the value loaded cannot be mistaken for the 100 a between-levels save has
    // by default.
    next.health = 120;
    put_save("NEXT", datakit::kit_between_levels_save(next, 1, 1));
    key_pass(F3);
    calls().clear();
    tap(menu_fixture::ENTER);
    pass();
    EXPECT_THAT(calls(), ElementsAre("end_level"));
    EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
    EXPECT_EQ(game_state.game_mode, MODE_LOAD_LEVEL);
    EXPECT_EQ(game_state.play_position, 3);
    EXPECT_EQ(play.health, 120);
    // The load also closes the screen, and closing leaves no pointer to the list behind.
    EXPECT_EQ(load_screen.names, nullptr);
}

TEST_F(SaveScreenTest, WithoutSavesTheScreenSaysSoAndConfirmCloses) {
    key_pass(F3);
    ASSERT_EQ(game_state.pause_screen, SCREEN_LOAD_GAME);
    EXPECT_EQ(load_screen.count, 0);
    // With no save to show, the level pictures and their palettes are not loaded, and the drawing
    // has to do without them.
    EXPECT_EQ(load_screen.palettes, nullptr);
    calls().clear();
    key_pass(menu_fixture::ENTER);
    EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
    // The one call recorded is the one that closing the screen over a level makes, so play goes on
    // and nothing is loaded.
    EXPECT_THAT(calls(), ElementsAre("sniper_restore_frame"));
}

TEST_F(SaveScreenTest, EscResumesPlayOrGoesBackToTheMenu) {
    put_saves({"ONE"});
    key_pass(F3);
    calls().clear();
    key_pass(menu_fixture::ESC);
    EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
    EXPECT_THAT(calls(), ElementsAre("sniper_restore_frame"));
    // What Esc does depends on the mode the screen was opened over. Here the front end stands in
    // for the level, and the screen is opened directly, not by F3.
    game_state.game_mode = MODE_FRONT_END;
    load_screen_open();
    calls().clear();
    key_pass(menu_fixture::ESC);
    ASSERT_FALSE(calls().empty());
    EXPECT_EQ(calls()[0], "back_to_title(0)");
}

// The folder is listed once: what it holds past the list's room is not listed.
TEST_F(SaveScreenTest, AFolderOfMoreSavesThanTheListHoldsFillsItAndNoMore) {
    // Five more than fit. Starting from 10000 keeps the numbers at five digits, so they sort as
    // text in their own order, and the five highest are the ones left out.
    for (int i = 0; i < SAVE_LIST_MAX + 5; ++i)
        put_file(dir / "SAVES" / ("N" + std::to_string(10000 + i) + ".SAV"), "x");
    load_screen_open();
    EXPECT_EQ(load_screen.count, SAVE_LIST_MAX);
    EXPECT_STREQ(load_screen.names[0].text, "N10000");
    EXPECT_STREQ(load_screen.names[SAVE_LIST_MAX - 1].text, ("N" + std::to_string(10000 + SAVE_LIST_MAX - 1)).c_str());
    load_screen_close(0);
}

// The one-byte files are no valid saves and are still listed, as the list goes by the names alone.
// LONGNAME9 loses its ninth character, A.B.SAV ends at its first point, and the .txt file is
// passed over.
TEST_F(SaveScreenTest, NamesAreCutAtTheirFirstBlankOrPointAndEightCharacters) {
    for (const char* f : {"LONGNAME9.SAV", "TWO PARTS.SAV", "A.B.SAV", "SHORT.SAV", "notasave.txt"})
        put_file(dir / "SAVES" / f, "x");
    load_screen_open();
    EXPECT_THAT(listed(), ElementsAre("A", "LONGNAME", "SHORT", "TWO"));
    load_screen_close(0);
}

// ---- the save screen ----

TEST_F(SaveScreenTest, F2TypesANameAndEnterSavesIt) {
    key_pass(F2);
    ASSERT_EQ(game_state.pause_screen, SCREEN_SAVE_NAME);
    EXPECT_EQ(save_screen.name_entry, 1);
    // The hot keys are off while a name is typed, or its letters would act as commands of the
    // game. Closing the screen turns them on again.
    EXPECT_EQ(game_state.hot_keys, 0);
    type("AB1");
    EXPECT_STREQ(save_screen.name, "AB1");
    key_pass(menu_fixture::ENTER);
    EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
    EXPECT_EQ(game_state.hot_keys, 1);
    // The ring holds no letter of the name, so it cannot count as a typed code.
    const char* end = typed_chars_take();
    if (end) {
        // The 32 characters that end at the returned pointer have to be blanks. A null pointer
        // means there is nothing to take, which is just as good.
        EXPECT_EQ(std::string(end - 32, end), std::string(32, ' '));
    }
    // A between-levels form: the fake level has no level records to save.
    EXPECT_EQ(save_check((save_path("AB1") + ".SAV").c_str()), 1);
}

struct EntryCase {
    const char* what;
    int position;              // play position once the last level counts as done
    std::vector<Key> keys;
    const char* name;
    int cursor;
};

class NameEntryTest : public SaveScreenTest, public testing::WithParamInterface<EntryCase> {};

// The offer is opened as it is between levels and answered with yes, so the name starts as the
// play position plus one with the cursor behind it. The screen is closed without saving, so no
// case leaves a file.
TEST_P(NameEntryTest, TheKeysEditTheName) {
    const EntryCase& c = GetParam();
    game_state.play_position = c.position;
    save_screen_open(1);
    pass();
    key_pass(menu_fixture::ENTER);  // yes, save
    ASSERT_EQ(save_screen.name_entry, 1);
    for (const Key& k : c.keys) key_pass(k);
    EXPECT_STREQ(save_screen.name, c.name);
    EXPECT_EQ(save_screen.cursor, c.cursor);
    save_screen_close();
}

const Key X{45, false}, Q{16, false}, LEFT = menu_fixture::LEFT, RIGHT = menu_fixture::RIGHT;
// At the end of the name a character is appended, and anywhere else it replaces the one under the
// cursor: 4X with the cursor home becomes QX, not Q4X. Eight characters is the limit, so after 1
// and seven X the Q is dropped and the cursor stays at 8.
const EntryCase ENTRY_CASES[] = {
    // After position 2 the next level's number, 4.
    {"the next level's number", 3, {}, "4", 1},
    {"appended at the end", 3, {X}, "4X", 2},
    {"over the first", 3, {LEFT, X}, "X", 1},
    {"home then over", 3, {X, HOME, Q}, "QX", 1},
    {"backspace", 3, {X, BACKSPACE}, "4", 1},
    {"backspace at the start", 3, {HOME, BACKSPACE}, "4", 0},
    {"delete under the cursor", 3, {X, HOME, DEL}, "X", 0},
    {"delete at the end", 3, {DEL}, "4", 1},
    {"end", 3, {X, HOME, END, Q}, "4XQ", 3},
    {"right stops at the end", 3, {RIGHT, RIGHT, X}, "4X", 2},
    {"a ninth character", 0, {X, X, X, X, X, X, X, Q}, "1XXXXXXX", 8},
    {"two digits", 9, {}, "10", 2},
};
// The tests are named by index, because a test name may not hold the blanks of the descriptions.
INSTANTIATE_TEST_SUITE_P(Keys, NameEntryTest, testing::ValuesIn(ENTRY_CASES),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

TEST_F(SaveScreenTest, TheOfferBetweenLevelsAsksFirstAndNoClosesWithoutSaving) {
    game_state.play_position = 3;
    save_screen_open(1);
    EXPECT_EQ(save_screen.name_entry, 0);
    pass();
    key_pass(menu_fixture::DOWN);
    // Question 0 is yes and 1 is no. The answer starts at yes, so one step down is needed to
    // decline.
    EXPECT_EQ(save_screen.question, 1);
    key_pass(menu_fixture::ENTER);
    EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
    // 4 is the name the entry would have offered at position 3.
    EXPECT_FALSE(std::filesystem::exists(dir / "SAVES" / "4.SAV"));
}

TEST_F(SaveScreenTest, LastgameIsRefusedAsAName) {
    for (const char* name : {"LASTGAME", "lastgame", "LastGame"}) {
        SCOPED_TRACE(name);
        char text[256];
        // The expected picture is made first by showing the failure text for the same path. The
        // view is cleared before the save is tried, so an equal hash means that the save drew the
        // message itself.
        format_text_item(text, sizeof text, menu_text("SV_FAIL"), {(save_path(name) + ".SAV").c_str()});
        show_message_screen(text);
        const uint64_t refused = view_hash();
        view_buffer_clear();
        EXPECT_EQ(save_screen_save(name), 0);
        EXPECT_EQ(view_hash(), refused);
        EXPECT_FALSE(std::filesystem::exists(dir / "SAVES"));
    }
    // Through the entry: the screen stays open.
    key_pass(F2);
    type("LASTGAME");
    key_pass(menu_fixture::ENTER);
    EXPECT_EQ(game_state.pause_screen, SCREEN_SAVE_NAME);
    EXPECT_FALSE(std::filesystem::exists(dir / "SAVES"));
    // One letter less is an ordinary name: the whole name is compared, not its beginning.
    EXPECT_EQ(save_screen_save("LASTGAM"), 1);
}

TEST_F(SaveScreenTest, F2IsRefusedDuringACutSceneAndOutsideALevel) {
    damp.cutscene_code = 4;
    key_pass(F2);
    EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
    // A cut scene refuses the offer between levels as well as F2.
    save_screen_open(1);
    EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
    damp.cutscene_code = 0;
    game_state.game_mode = MODE_STATS;
    // In the statistics the argument decides: 0, the save from within a level, is refused, and 1,
    // the offer between levels, opens.
    save_screen_open(0);
    EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
    save_screen_open(1);
    EXPECT_EQ(game_state.pause_screen, SCREEN_SAVE_NAME);
    save_screen_close();
}

}  // namespace
