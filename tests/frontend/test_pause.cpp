// The paused state and the abort confirmation, through the main loop.
#include <string>
#include <vector>

#include "frontend/abortcon.h"
#include "frontend/pause.h"
#include "menu_fixture.h"

namespace {

using namespace menu_fixture;

class PauseTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        // A voice has to be sounding beforehand, or the checks that pausing silences it and
        // resuming brings it back would show nothing.
        play_hum();
        // The level's own colours on show.
        for (int i = 0; i < 768; ++i) level_palette[i] = uint8_t((i * 5) & 255);
        pal_set_range(0, 256, level_palette);
    }
    // The caption's box, 37 rows from 120, as the width of "PAUSED" makes it.
    static int half() { return text_width_big("Paused") / 2; }
    // Three bytes an entry, red first. A member, so that the tests can compare the colours shown
    // later with the ones the level had.
    uint8_t level_palette[768];
};

TEST_F(PauseTest, TheCaptionShowsForThirtyOfEveryFortyFiveTicksOverTheStillFrame) {
    tap(P);
    std::string shown;
    std::vector<int> presents;
    // 47 frames hold one whole cycle of 30 shown and 15 hidden plus the first two of the next, so
    // the caption's return is seen as well.
    for (int frame = 0; frame < 47; ++frame) {
        const int before = headless_state().presents;
        pass();
        ASSERT_EQ(game_paused, 1);
        // The counts below are in frames while the caption runs on ticks; they agree only as long
        // as each pass takes one tick.
        ASSERT_EQ(frame_timing.frame_ticks, 1);
        shown += pause_caption.shown ? 'S' : '.';
        if (headless_state().presents != before) presents.push_back(frame);
    }
    EXPECT_EQ(shown, std::string(30, 'S') + std::string(15, '.') + "SS");
    EXPECT_EQ(presents, (std::vector<int>{0, 30, 45}));  // only a change is presented
    EXPECT_FALSE(buffer_playing_of("HUM"));
    // The frame stands still around the box; the box is black inside a frame of colour 1.
    EXPECT_EQ(at(200, 100), LEVEL_COLOUR);
    // The box goes from column 296 - half to 304 + half, four more than the text's half width on
    // each side of 300. The line of colour 1 lies two columns inside it.
    EXPECT_EQ(at(296 - half() - 1, 130), LEVEL_COLOUR);
    EXPECT_EQ(at(296 - half(), 121), 0);
    EXPECT_EQ(at(298 - half(), 130), 1);
    EXPECT_EQ(at(302 + half(), 122), 1);
    EXPECT_EQ(at(304 + half(), 157), 0);
    EXPECT_EQ(at(305 + half(), 157), LEVEL_COLOUR);
    EXPECT_EQ(at(300, 158), LEVEL_COLOUR);
    // P again ends it: the caption goes, the voices play on.
    key_pass(P);
    EXPECT_EQ(game_paused, 0);
    EXPECT_EQ(pause_caption.shown, 0);
    EXPECT_TRUE(buffer_playing_of("HUM"));
}

TEST_F(PauseTest, EscEndsThePauseWithoutOpeningTheAbortScreen) {
    key_pass(P);
    ASSERT_EQ(game_paused, 1);
    tap(ESC);
    pass();
    EXPECT_EQ(game_paused, 0);
    // The pause uses the key up; were it passed on, the same Esc would open the abort screen.
    EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
    EXPECT_EQ(pause_caption.shown, 0);
    // The box was drawn empty when the caption went.
    EXPECT_EQ(at(300, 140), LEVEL_COLOUR);  // the level frame that followed
}

class AbortTest : public PauseTest {};

TEST_F(AbortTest, AYesKeyDuringALevelLeavesItForTheTitleMenu) {
    for (Key yes : {Key{20, false}, Key{21, false}, O, Key{31, false}, Key{36, false}, ENTER}) {
        SCOPED_TRACE(yes.scan);
        // Each round ends in the front end with the sound's voice gone, so the mode and the sound
        // are set up again for the next key.
        game_state.game_mode = MODE_LEVEL;
        play_hum();
        calls().clear();
        key_pass(ESC);
        ASSERT_EQ(game_state.pause_screen, SCREEN_ABORT);
        // The selection opens on yes, which is why Enter alone counts among the yes keys.
        EXPECT_EQ(abort_selection, 0);
        EXPECT_FALSE(buffer_playing_of("HUM"));
        // The text's system colours are shown over the level's.
        EXPECT_EQ(shown_colour(20).red, scene_palette[60]);
        EXPECT_EQ(shown_colour(100).red, level_palette[300]);
        tap(yes);
        pass();
        EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
        EXPECT_EQ(game_state.game_mode, MODE_FRONT_END);
        EXPECT_EQ(calls(), (std::vector<std::string>{"end_level", "back_to_title(0)"}));
        // Stricter than silence: the voice itself must be gone, where answering no has to find it
        // again and play on.
        EXPECT_EQ(SndFindVoice(SndFindSample("HUM")), nullptr);
        EXPECT_EQ(abort_palette_keep, nullptr);
        EXPECT_EQ(game_state.quit_requested, 0u);
        pass();
    }
}

TEST_F(AbortTest, NoResumesWithTheSoundsAndThePaletteThatWereThere) {
    for (Key no : {N, ESC}) {
        SCOPED_TRACE(no.scan);
        calls().clear();
        key_pass(F10);
        ASSERT_EQ(game_state.pause_screen, SCREEN_ABORT);
        EXPECT_FALSE(buffer_playing_of("HUM"));
        tap(no);
        pass();
        EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
        EXPECT_EQ(game_state.game_mode, MODE_LEVEL);
        EXPECT_TRUE(buffer_playing_of("HUM"));
        // Entries on both sides of the border at 64, because the system colours were replaced
        // while the screen was up and the others were not.
        for (int i : {0, 20, 63, 64, 255}) EXPECT_EQ(shown_colour(i).green, level_palette[3 * i + 1]) << i;
        // No end_level and no new start: the level goes on as it was, with just its frame
        // restored.
        EXPECT_EQ(calls(), (std::vector<std::string>{"sniper_restore_frame"}));
        pass();
    }
    // Down and confirm pick "no" too.
    key_pass(F10);
    key_pass(DOWN);
    EXPECT_EQ(abort_selection, 1);
    key_pass(ENTER);
    EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
    EXPECT_EQ(game_state.game_mode, MODE_LEVEL);
}

TEST_F(AbortTest, InTheFrontEndYesEndsTheProgramAndNoShowsTheMenuAgain) {
    game_state.game_mode = MODE_FRONT_END;
    key_pass(ESC);
    ASSERT_EQ(game_state.pause_screen, SCREEN_ABORT);
    // Cleared once the screen is open, so that the log holds only what the answer causes.
    calls().clear();
    key_pass(N);
    EXPECT_EQ(calls(), (std::vector<std::string>{"front_end_leave", "back_to_title(0)", "title_menu_step"}));
    EXPECT_EQ(game_state.game_mode, MODE_FRONT_END);
    key_pass(ESC);
    calls().clear();
    tap(Y);
    pass();
    // In the front end there is no level to leave, so yes asks for the program's end and the title
    // is not entered again.
    EXPECT_EQ(game_state.quit_requested, 1u);
    EXPECT_EQ(calls(), (std::vector<std::string>{"front_end_leave"}));
}

TEST_F(AbortTest, WithoutTheFrontEndBuiltInYesStillLeavesTheLevel) {
    // With no entry function to set the mode, the loop has to set it itself, and the log ends with
    // end_level.
    game_modes[MODE_FRONT_END] = GameModeOps{};
    key_pass(ESC);
    tap(O);
    pass();
    EXPECT_EQ(game_state.game_mode, MODE_FRONT_END);
    EXPECT_EQ(calls(), (std::vector<std::string>{"end_level"}));
}

TEST_F(AbortTest, ThePointerPicksYesOrNo) {
    key_pass(ESC);
    // The two answers meet between rows 184 and 185; no reaches down to 220, and rows 100, 221 and
    // 350 pick nothing.
    struct Case {
        int y;
        int selection;  // -1: unchanged
    } cases[] = {{149, 0}, {184, 0}, {185, 1}, {220, 1}, {221, -1}, {130, 0}, {100, -1}, {350, -1}};
    for (const Case& c : cases) {
        // Starts on the opposite of the expected answer, so a pick must really change it. Where
        // nothing is to be picked it starts at 1 and has to stay there.
        abort_selection = 1 - (c.selection < 0 ? 0 : c.selection);
        const int was = abort_selection;
        pointer_to(300, c.y);
        pass();
        EXPECT_EQ(abort_selection, c.selection < 0 ? was : c.selection) << c.y;
    }
}

}  // namespace
