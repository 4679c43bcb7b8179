// The main loop's ways from one game mode to the next while the skydive and the tube ride
// are not built in (entering either counts as having finished it), and a new game in every
// install mode reaching the demo's level.
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/stats.h"
#include "platform/config.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/mainloop.h"
#include "platform/zulfopen.h"
#include "run_fixture.h"
#include "support/test_support.h"

namespace {

// The mode and hook functions set up below capture nothing, so they reach the log through this
// file-level vector. The tests compare the whole list in order, so an extra call fails them just
// as a missing one does.
std::vector<std::string> calls;
void rec(const std::string& s) { calls.push_back(s); }
// What the health hook answers. A test sets it before the pass it wants to steer; 0 makes the hero
// dead.
int32_t hero_health_now;

class ModePathTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        config.hduse = 1;
        calls.clear();
        hero_health_now = 100;
        // The argument goes into the log because it is part of what is checked: a dead hero has to
        // come back to the title with 1.
        game_modes[MODE_FRONT_END] = {[](int a) {
                                          rec("back_to_title(" + std::to_string(a) + ")");
                                          game_state.game_mode = MODE_FRONT_END;
                                      },
                                      [] {
                                          end_frame();
                                          return 0;
                                      },
                                      nullptr};
        // The timer is logged at the moment of entry, so the line shows whether the loop had put
        // level_timer back to 1000 before it started the level, not just at some point in the same
        // pass.
        game_modes[MODE_LEVEL] = {[](int) {
                                      rec("start_level timers " + std::to_string(int(game_state.level_timer)));
                                      game_state.game_mode = MODE_LEVEL;
                                  },
                                  [] {
                                      rec("level_frame");
                                      return 0;
                                  },
                                  [] { rec("end_level"); }};
        // The step answers 1, finished, so a single pass takes the loop out of this mode: the
        // shutdown first, then the entry of whatever follows.
        game_modes[MODE_STATS] = {[](int a) {
                                      rec("stats_begin(" + std::to_string(a) + ")");
                                      game_state.game_mode = MODE_STATS;
                                  },
                                  [] { return 1; },
                                  [] { rec("stats_shutdown"); }};
        loop_hooks.save_screen_open = [](int a) { rec("save_screen_open(" + std::to_string(a) + ")"); };
        loop_hooks.hero_health = [] { return hero_health_now; };
    }
    static void with_skydive() {
        // Put in only on request, because an empty table entry is what makes the loop treat the
        // skydive as not built in.
        game_modes[MODE_SKYDIVE] = {[](int) {
                                        rec("fall3d_init");
                                        game_state.game_mode = MODE_SKYDIVE;
                                    },
                                    [] { return 1; },
                                    [] { rec("fall3d_shutdown"); }};
    }
};

TEST_F(ModePathTest, TheStatisticsEndInTheSkydiveOrWithoutItInTheLevel) {
    // With the skydive built in, position 0 leads to fall3d_init but position 5 goes straight to
    // the level; without it both go to the level.
    struct Case {
        bool skydive;
        int32_t position;
        int32_t health;
        std::vector<std::string> expected;
    } cases[] = {
        {false, 0, 100, {"stats_shutdown", "start_level timers 1000"}},
        {false, 4, 100, {"stats_shutdown", "start_level timers 1000"}},
        // Without the skydive the hero lands alive, whatever the health says.
        {false, 0, 0, {"stats_shutdown", "start_level timers 1000"}},
        {false, 5, 100, {"stats_shutdown", "start_level timers 1000"}},
        {true, 0, 100, {"stats_shutdown", "fall3d_init"}},
        {true, 5, 100, {"stats_shutdown", "start_level timers 1000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skydive " << c.skydive << " position " << c.position);
        // The mode table outlives a case, so the entry is emptied first; otherwise a skydive put
        // in by one case would still be there for the next.
        game_modes[MODE_SKYDIVE] = GameModeOps{};
        if (c.skydive) with_skydive();
        calls.clear();
        hero_health_now = c.health;
        game_state.game_mode = MODE_STATS;
        game_state.play_position = c.position;
        // Deliberately not 1000, so that "timers 1000" in the log can only come from the loop
        // setting it.
        game_state.level_timer = 5.0f;
        game_loop_pass();
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(game_state.play_position, c.position);
    }
}

TEST_F(ModePathTest, AFinishedSkydiveStartsTheLevelOrWithTheHeroDeadTheTitle) {
    with_skydive();
    for (int32_t health : {100, 0}) {
        calls.clear();
        hero_health_now = health;
        game_state.game_mode = MODE_SKYDIVE;
        game_loop_pass();
        EXPECT_EQ(calls, (std::vector<std::string>{"fall3d_shutdown",
                                                   health > 0 ? "start_level timers 1000" : "back_to_title(1)"}));
    }
}

TEST_F(ModePathTest, AFinishedLevelWithoutTheTubeRideGoesToTheDebriefingOrTheNextLevel) {
    // Position 4 is the odd one: it skips the statistics, moves on to 5 and opens the save screen
    // in the load mode. A dead hero goes to the title whatever was completed, and his position
    // stays.
    struct Case {
        int32_t position;
        int32_t health;
        std::vector<std::string> expected;
        int mode;
        int32_t position_after;
    } cases[] = {
        {0, 100, {"end_level", "stats_begin(0)"}, MODE_STATS, 0},
        {3, 100, {"end_level", "stats_begin(0)"}, MODE_STATS, 3},
        {4, 100, {"end_level", "save_screen_open(1)"}, MODE_LOAD_LEVEL, 5},
        {0, 0, {"end_level", "back_to_title(1)"}, MODE_FRONT_END, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " health " << c.health);
        calls.clear();
        hero_health_now = c.health;
        game_state.game_mode = MODE_LEVEL;
        game_state.play_position = c.position;
        // The level's step returns 0, so this flag is what ends the level. The expected logs hold
        // no level_frame: the loop leaves a completed level without stepping it once more.
        level_complete = 1;
        game_loop_pass();
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(game_state.game_mode, c.mode);
        EXPECT_EQ(game_state.play_position, c.position_after);
        EXPECT_EQ(level_complete, 0);
        EXPECT_EQ(game_state.level_timer, 1000.0f);
    }
    // The load mode then starts the level of position 5.
    calls.clear();
    game_state.game_mode = MODE_LOAD_LEVEL;
    game_state.play_position = 5;
    game_loop_pass();
    EXPECT_EQ(calls, (std::vector<std::string>{"start_level timers 1000"}));
}

// Every install mode brings what it copies over and starts the demo's level from a new game.
class InstallModeRun : public RunTest {};

TEST_F(InstallModeRun, ANewGameReachesTheLevelInEveryInstallMode) {
    // Read once, before the loop, so that each mode's file is the original text plus a single
    // hduse line and the lines do not pile up.
    const std::string config_text = read_text_file(dir / "ZUL.CFG");
    for (int mode = 1; mode <= 6; ++mode) {
        SCOPED_TRACE(testing::Message() << "hduse " << mode);
        // Copies left by the mode before would otherwise be taken for this mode's own.
        std::filesystem::remove_all(dir / "SCRATCH");
        put_file(dir / "ZUL.CFG", config_text + "hduse = " + std::to_string(mode) + "\n");
        // Static so that the captureless script can set it. The initialiser would run only once,
        // hence the separate reset for each mode.
        static bool reached;
        reached = false;
        script() = [](int i) {
            new_game_keys(i);
            if (game_state.game_mode == MODE_LEVEL) {
                reached = true;
                headless_post({HostMsg::Destroy, 0, 0});
            }
        };
        EXPECT_EQ(run("", 3000), 0);
        EXPECT_TRUE(reached);
        // Mode 4 must leave all six files and modes 1, 2, 3 and 6 none of them. Mode 5 copies too,
        // but its SCRATCH is already emptied by the time of the check, so neither is asked of it.
        const bool copies_all = mode == 4 || mode == 5;
        for (const char* copy : {"FALL3D_1.MTI", "FALL3D.SNI", "FALL3D.BNI", "STREAM.BNI", "STREAM.MTI", "TLEVEL.DTI"}) {
            // Modes 3 and 5 empty SCRATCH when the program ends.
            const bool there = std::filesystem::exists(dir / "SCRATCH" / copy);
            if (mode == 4) {
                EXPECT_TRUE(there) << copy;
            } else if (!copies_all) {
                EXPECT_FALSE(there) << copy;
            }
        }
        if (mode == 2) {
            EXPECT_TRUE(std::filesystem::exists(dir / "SCRATCH" / "TLEVEL.MTO"));
        }
        // The six runs share one process, so the state of the run just ended is reset before the
        // next begins.
        clean();
        frontend_reset();
        headless_reset();
    }
}

}  // namespace
