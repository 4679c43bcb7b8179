// Saved games as a player meets them, the whole program on the demo data: in the level F2
// saves under a typed name, F3 lists the save and loads it back to the same place; the
// menu offers to continue a LASTGAME the kit wrote and continues it.
#include <cmath>

#include "datakit/savekit.h"
#include "frontend/optload.h"
#include "frontend/savegame.h"
#include "platform/paths.h"
#include "platform/zulfopen.h"
#include "run_fixture.h"
#include "world/levelrec.h"

namespace {

constexpr int SCAN_F2 = 60, SCAN_F3 = 61, SCAN_UP = 72;
constexpr int SCAN_T = 20, SCAN_E = 18, SCAN_S = 31;

class SaveRun : public RunTest {};

struct Place {
    float x, y, heading;
    bool operator==(const Place&) const = default;
};
Place hero_place() { return {damp.position[0], damp.position[1], damp.heading}; }

TEST_F(SaveRun, F2SavesUnderATypedNameAndF3LoadsItBackToTheSamePlace) {
    enum Stage { START, RUN_ON, SAVING, WALK_AWAY, LISTING, LOADED, DONE };
    static Stage stage;
    static int in_stage;
    static Place saved, walked;
    static int listed;
    stage = START;
    in_stage = listed = 0;
    static void (*go)(Stage);
    go = [](Stage s) {
        stage = s;
        in_stage = 0;
    };
    static bool escaped;
    escaped = false;
    script() = [](int step) {
        ++in_stage;
        switch (stage) {
        case START:
            // New Game, and the briefing let go with one Esc once it is typed out.
            new_game_keys(step, false);
            if (game_state.game_mode == MODE_STATS && stats.text_done && !escaped) {
                tap(KEY_ESC);
                escaped = true;
            }
            break;
        case RUN_ON:
            // Up: the hero runs a little, so the save is not of the level's start.
            if (in_stage == 1) headless_key(SCAN_UP, true, true);
            if (in_stage == 40) headless_key(SCAN_UP, true, false);
            if (in_stage == 60) tap(SCAN_F2);
            break;
        case SAVING: {
            static const int keys[] = {SCAN_T, SCAN_E, SCAN_S, SCAN_T, KEY_ENTER};
            if (in_stage % 3 == 0 && in_stage / 3 <= 5) tap(keys[in_stage / 3 - 1]);
            break;
        }
        case WALK_AWAY:
            if (in_stage == 1) headless_key(SCAN_UP, true, true);
            if (in_stage == 30) headless_key(SCAN_UP, true, false);
            if (in_stage == 40) tap(SCAN_F3);
            break;
        case LISTING:
            if (in_stage == 5) tap(KEY_ENTER);
            break;
        default: break;
        }
    };
    observe() = [](const RunFrame&) {
        switch (stage) {
        case START:
            if (game_state.game_mode == MODE_LEVEL) go(RUN_ON);
            break;
        case RUN_ON:
            if (game_state.pause_screen == SCREEN_SAVE_NAME) {
                saved = hero_place();
                go(SAVING);
            }
            break;
        case SAVING:
            if (game_state.pause_screen == SCREEN_NONE) go(WALK_AWAY);
            break;
        case WALK_AWAY:
            if (game_state.pause_screen == SCREEN_LOAD_GAME) {
                walked = hero_place();
                listed = load_screen.count;
                go(LISTING);
            }
            break;
        case LISTING:
            if (game_state.pause_screen == SCREEN_NONE && game_state.game_mode == MODE_LEVEL) {
                EXPECT_EQ(hero_place(), saved) << "the first frame after the load";
                go(LOADED);
            }
            break;
        case LOADED:
            if (in_stage == 10) {
                game_state.quit_requested = 1;
                go(DONE);
            }
            break;
        default: break;
        }
    };
    EXPECT_EQ(run("", 3000), 0);
    EXPECT_EQ(stage, DONE);
    EXPECT_EQ(listed, 1);
    EXPECT_NE(walked, saved) << "the hero had walked on before the load";
    EXPECT_GT(std::hypot(saved.x - 12.5f, saved.y + 30.0f), 1.0f) << "the save is of a place he ran to";
    const std::string host = resolve_path((save_path("TEST") + ".SAV").c_str(), false);
    EXPECT_TRUE(std::filesystem::exists(host)) << host;
}

TEST_F(SaveRun, TheMenuOffersToContinueTheKitsLastgameAndContinuesIt) {
    // hddata of the demo's configuration is its folder.
    ASSERT_TRUE(datakit::write_lastgame(dir.string()));
    static int selection_offered;
    static bool reached_level;
    selection_offered = -1;
    reached_level = false;
    script() = [](int) {
        if (game_state.frame_counter == 3) tap(KEY_SPACE);
        if (game_state.game_mode == MODE_FRONT_END && title.intro_state == 0 && selection_offered < 0) {
            selection_offered = title.continue_offered ? title.menu_selection : -2;
            tap(KEY_ENTER);
        }
    };
    observe() = [](const RunFrame&) {
        if (game_state.game_mode == MODE_LEVEL && !reached_level) {
            reached_level = true;
            game_state.quit_requested = 1;
        }
    };
    EXPECT_EQ(run("", 2000), 0);
    EXPECT_EQ(selection_offered, MENU_CONTINUE);
    EXPECT_TRUE(reached_level);
    EXPECT_EQ(game_state.play_position, 0);
    // The program's end deletes LASTGAME.
    EXPECT_FALSE(std::filesystem::exists(dir / "SAVES" / "LASTGAME.SAV"));
}

}  // namespace
