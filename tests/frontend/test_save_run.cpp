// Saved games as a player meets them, the whole program on the demo data: in the level F2
// saves under a typed name, F3 lists the save and loads it back to the same place and to
// the saved moment's next frame, which a fresh program loads too; the menu offers to
// continue a LASTGAME the kit wrote and continues it.
#include <cmath>
#include <cstring>

#include "aliens/alienrec.h"
#include "aliens/allocenm.h"
#include "aliens/models.h"
#include "aliens/update.h"
#include "datakit/savekit.h"
#include "frontend/optload.h"
#include "frontend/savegame.h"
#include "platform/paths.h"
#include "platform/zulfopen.h"
#include "run_fixture.h"
#include "world/arena.h"
#include "world/chunks.h"
#include "world/levelrec.h"

namespace {

constexpr int SCAN_F2 = 60, SCAN_F3 = 61, SCAN_UP = 72, SCAN_DOWN = 80;
constexpr int SCAN_T = 20, SCAN_E = 18, SCAN_S = 31;

// A player's road through a save and a load, stage by stage: New Game into the level; a
// short run and F2; the name TEST and Enter; the level going on after the save; a walk on
// and F3; Enter on the listed save; the level loaded.
enum Stage { START, RUN_ON, SAVING, GOING_ON, WALK_AWAY, LISTING, LOADED, DONE };
Stage stage;
int in_stage;
bool escaped;
void go(Stage s) {
    stage = s;
    in_stage = 0;
}
// A step of the level's own, not of a screen over it.
bool level_frame(const RunFrame& f) { return f.screen == 0 && f.mode == MODE_LEVEL; }

class SaveRun : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        go(START);
        escaped = false;
    }
    // The keys of the road, before every step.
    static void road_keys(int step) {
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
            // Up: the hero runs a little, so the save is not of the level's start; the
            // grunts see him, walk and shoot, and their bolts strike sparks.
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
    }
    // The road's next stage, after every step: the level reached; the save screen open;
    // closed; the first level frame after the save; the load screen open; the load made (the
    // load screen's last step).
    static void road_next(const RunFrame& f) {
        const int screen = game_state.pause_screen;
        const bool level = game_state.game_mode == MODE_LEVEL;
        if ((stage == START && level) || (stage == RUN_ON && screen == SCREEN_SAVE_NAME) ||
            (stage == SAVING && screen == SCREEN_NONE) || (stage == GOING_ON && level_frame(f)) ||
            (stage == WALK_AWAY && screen == SCREEN_LOAD_GAME) || (stage == LISTING && screen == SCREEN_NONE && level))
            go(Stage(stage + 1));
    }
    // The program ended, everything is reset as for a new test, and the save is put back
    // into the new demo folder.
    void start_afresh_with(const std::string& save) {
        const std::string bytes = read_text_file(dir / "SAVES" / save);
        ASSERT_FALSE(bytes.empty());
        TearDown();
        SetUp();
        put_file(dir / "SAVES" / save, bytes);
    }
};

struct Place {
    float x, y, heading;
    bool operator==(const Place&) const = default;
};
Place hero_place() { return {damp.position[0], damp.position[1], damp.heading}; }

TEST_F(SaveRun, F2SavesUnderATypedNameAndF3LoadsItBackToTheSamePlace) {
    static Place saved, walked;
    static int listed;
    listed = 0;
    script() = road_keys;
    observe() = [](const RunFrame& f) {
        if (stage == RUN_ON && game_state.pause_screen == SCREEN_SAVE_NAME) saved = hero_place();
        if (stage == WALK_AWAY && game_state.pause_screen == SCREEN_LOAD_GAME) {
            walked = hero_place();
            listed = load_screen.count;
        }
        if (stage == LOADED && in_stage == 10) {
            game_state.quit_requested = 1;
            go(DONE);
        }
        const Stage before = stage;
        road_next(f);
        if (before == LISTING && stage == LOADED) {
            EXPECT_EQ(hero_place(), saved) << "the first frame after the load";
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

// A level frame as it was drawn: the view and the colours it was shown in.
struct Shown {
    uint64_t view = 0;
    HostColour palette[256] = {};
    bool operator==(const Shown& o) const {
        return view == o.view && std::memcmp(palette, o.palette, sizeof palette) == 0;
    }
};
Shown shown(const RunFrame& f) {
    Shown s;
    s.view = f.view;
    std::memcpy(s.palette, f.palette, sizeof s.palette);
    return s;
}

// What a load does not bring back, taken from the running level as a load leaves it: no
// debris chunks, and every alien's model instance taken again, as an arena made resident
// takes them (each alien in the pose of the whole animation frame it stood at).
void drop_what_a_save_does_not_keep() {
    for (int32_t a = 0; a < arena_count; ++a) {
        chunk_ring_free(&arena_table[a]);
        alien_chain_each(&arena_table[a], [](AlienRecord* alien) {
            if (alien->model != enemy_model_handle(0) && alien->model != enemy_model_handle(1)) model_free(alien->model);
            alien->model = 0;
            std::memset(alien->chunks, 0, sizeof alien->chunks);
            alien_load_model(alien);
            return true;
        });
    }
}

// The first frame after a load is never the frame on screen when the save was made: a
// level frame moves the world on by one step before it draws.  It is the saved moment's
// next frame, the one the game draws going on from the save with the same step of time
// (a load starts the frame clock at one tick) once what a save does not keep is dropped.
// And it depends on the save alone: a fresh program loads it to the same frame.
TEST_F(SaveRun, TheFirstFrameAfterALoadIsTheSavedMomentsNextOneInThisProgramAndAFreshOne) {
    static Shown going_on, loaded;
    going_on = loaded = Shown{};
    script() = [](int step) {
        road_keys(step);
        if (stage == GOING_ON && in_stage == 1) {
            reset_frame_timing(frame_timing);
            drop_what_a_save_does_not_keep();
        }
    };
    observe() = [](const RunFrame& f) {
        if (stage == GOING_ON && level_frame(f)) going_on = shown(f);
        if (stage == LOADED && level_frame(f)) {
            loaded = shown(f);
            game_state.quit_requested = 1;
            go(DONE);
        }
        road_next(f);
    };
    EXPECT_EQ(run("", 3000), 0);
    ASSERT_EQ(stage, DONE);
    EXPECT_TRUE(loaded == going_on) << "the first frame after the load is not the saved moment's next one";

    // A fresh program: from the menu, Load, and Enter on the save.
    start_afresh_with("TEST.SAV");
    static int menu_frames;
    static bool listed;
    static Shown fresh;
    menu_frames = 0;
    listed = false;
    fresh = Shown{};
    script() = [](int) {
        if (game_state.frame_counter == 3) tap(KEY_SPACE);
        if (game_state.game_mode == MODE_FRONT_END && title.intro_state == 0 && game_state.pause_screen == SCREEN_NONE &&
            ++menu_frames == 5) {
            tap(SCAN_DOWN, true);
            tap(KEY_ENTER);
        }
        if (game_state.pause_screen == SCREEN_LOAD_GAME && !listed) {
            listed = true;
            tap(KEY_ENTER);
        }
    };
    observe() = [](const RunFrame& f) {
        if (listed && level_frame(f) && fresh.view == 0) {
            fresh = shown(f);
            game_state.quit_requested = 1;
        }
    };
    EXPECT_EQ(run("", 2000), 0);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(fresh == loaded) << "a fresh program loads the save to another frame";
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
