// The main loop: mode transitions, the pause, the fixed keys and the screen dispatch,
// driven with recording fakes in the mode, screen and hook tables.
#include <algorithm>
#include <cfenv>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "platform/config.h"
#include "platform/entry.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "support/test_support.h"

namespace {

// The fakes append to this log in the order the loop calls them, and tests compare the log as a
// whole, so a hook called too often, too early or not at all shows up as a mismatch.
std::vector<std::string> calls;
// What the skydive, tube ride and statistics steps return; non-zero tells the loop that the mode
// is done. It lives outside the fakes because they capture nothing, and so does health.
int step_result = 0;
int32_t health = 100;

void rec(const std::string& s) { calls.push_back(s); }

// Fakes that do what their real counterparts do to the loop's state.
void install_fakes() {
    // The comma expression in a step logs first and then yields the step's return value. The front
    // end has no shutdown function, so its third entry stays null.
    game_modes[MODE_FRONT_END] = {[](int a) {
                                      rec("back_to_title(" + std::to_string(a) + ")");
                                      // The enter functions, not the loop, write the new mode. The
                                      // loop's transitions therefore only show in game_mode if the
                                      // fakes do the same.
                                      game_state.game_mode = MODE_FRONT_END;
                                  },
                                  [] { return rec("title_menu_step"), 0; }, nullptr};
    game_modes[MODE_SKYDIVE] = {[](int) {
                                    rec("fall3d_init");
                                    game_state.game_mode = MODE_SKYDIVE;
                                },
                                [] { return rec("fall3d_step"), step_result; },
                                [] { rec("fall3d_shutdown"); }};
    game_modes[MODE_LEVEL] = {[](int a) {
                                  rec("start_level(" + std::to_string(a) + ")");
                                  game_state.game_mode = MODE_LEVEL;
                              },
                              [] { return rec("level_frame"), 0; }, [] { rec("end_level"); }};
    game_modes[MODE_TUBE_RIDE] = {[](int) {
                                      rec("stream_init");
                                      game_state.game_mode = MODE_TUBE_RIDE;
                                  },
                                  [] { return rec("stream_step"), step_result; },
                                  [] { rec("stream_shutdown"); }};
    game_modes[MODE_STATS] = {[](int a) {
                                  rec("stats_begin(" + std::to_string(a) + ")");
                                  game_state.game_mode = MODE_STATS;
                              },
                              [] { return rec("stats_step"), step_result; },
                              [] { rec("stats_shutdown"); }};
    // This mode has a step but neither an enter nor a shutdown function.
    game_modes[MODE_FINISH] = {nullptr, [] { return rec("finish_step"), 0; }, nullptr};

    loop_hooks.pause_step = [] { rec("pause_step"); };
    loop_hooks.pause_caption_erase = [] { rec("pause_caption_erase"); };
    loop_hooks.take_screenshot = [] { rec("take_screenshot"); };
    loop_hooks.abort_screen_open = [] {
        rec("abort_screen_open");
        // Setting the open screen here lets the same pass go on to run that screen's step. The
        // save, load and options fakes only log, so after them no screen counts as open.
        game_state.pause_screen = SCREEN_ABORT;
    };
    loop_hooks.help_screen_open = [] {
        rec("help_screen_open");
        game_state.pause_screen = SCREEN_HELP;
    };
    loop_hooks.save_screen_open = [](int a) { rec("save_screen_open(" + std::to_string(a) + ")"); };
    loop_hooks.load_screen_open = [] { rec("load_screen_open"); };
    loop_hooks.options_menu_open = [] { rec("options_menu_open"); };
    loop_hooks.brightness_cycle = [] { rec("brightness_cycle"); };
    loop_hooks.SndPauseAll = [] { rec("SndPauseAll"); };
    loop_hooks.SndResumeAll = [] { rec("SndResumeAll"); };
    loop_hooks.SndUpdate = [] { rec("SndUpdate"); };
    loop_hooks.hero_health = [] { return health; };
    loop_hooks.palette_apply = [] { rec("palette_apply"); };
    // Screen numbers start at 1 because 0 stands for no open screen, so slot 0 is left alone and
    // the last slot is PAUSE_SCREEN_COUNT itself.
    for (int i = 1; i <= PAUSE_SCREEN_COUNT; ++i) pause_screen_steps[i] = [] { rec("screen_step"); };
    // The help screen logs a name of its own, which lets a test see that the step of the opened
    // screen ran and not that of another.
    pause_screen_steps[SCREEN_HELP] = [] { rec("help_screen_step"); };
}

// The fixture starts each test in a running level with hot keys on, no key held and the fakes in
// place. Tests then change only the state they are about.
class MainLoopTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        saved_hduse = config.hduse;
        config.hduse = 1;  // level files are read in place: no copies to make
        keys_init();
        game_state.hot_keys = 1;
        game_state.game_mode = MODE_LEVEL;
        calls.clear();
        step_result = 0;
        health = 100;
        // Tests overwrite single table entries later, so the full set is installed afresh for each
        // one.
        install_fakes();
    }
    void TearDown() override {
        config.hduse = saved_hduse;
        GameTest::TearDown();
    }

    // A key that goes down and up before the pass: the pass pumps the messages.
    static void tap(int scan, bool ext = false) {
        // Both messages are queued before the pass pumps them, so the key is already up again when
        // the pass looks at it. The press must be remembered from the key-down message, or these
        // taps would go unnoticed.
        headless_post({HostMsg::KeyDown, 0, host_key_lparam(scan, ext)});
        headless_post({HostMsg::KeyUp, 0, host_key_lparam(scan, ext)});
    }
    // One pass, then a frame without keys, so that a key tapped for the next pass is
    // new again (a key latched in one frame is not pressed in the frame after).
    static std::vector<std::string> pass() {
        // Only entries of this one pass are returned, so whatever earlier passes or the test's own
        // preparation logged does not leak into the comparison.
        calls.clear();
        game_loop_pass();
        keyboard_update();
        return calls;
    }

    int32_t saved_hduse = 0;
};

using Calls = std::vector<std::string>;

// Each case sets the whole state, runs one pass and compares the calls, the mode, the position and
// the timers. Modes are given as numbers while the fakes are installed by name, so the table also
// pins the values: 2 skydive, 3 level, 5 tube ride, 6 statistics, 7 load level, 8 finish.
TEST_F(MainLoopTest, ModeStepsAndTheirTransitions) {
    struct Case {
        const char* what;
        uint8_t mode;
        // The position decides where a finished mode leads. A tube ride done at 3 goes to the
        // statistics with the position unchanged, but at 4 it moves on to 5, opens the save screen
        // and sets mode 7. Statistics done at 4 lead to the skydive, at 5 straight to a level.
        int32_t position;
        int done;
        // A finished skydive or tube ride goes back to the title when this is zero or less: 1
        // still counts as alive, 0 and -3 do not.
        int32_t hp;
        int32_t complete;
        Calls calls;
        uint8_t mode_after;
        int32_t position_after;
        // The timers start again when the loop moves on to a level, tube ride or skydive from a
        // finished mode. Loading a level through mode 7 leaves them as they are.
        bool timers_reset;
    } cases[] = {
        {"skydive running", 2, 0, 0, 100, 0, {"fall3d_step"}, 2, 0, false},
        {"skydive done", 2, 1, 1, 100, 0, {"fall3d_step", "fall3d_shutdown", "start_level(0)"}, 3, 1, true},
        {"skydive done, hero dead", 2, 1, 1, 0, 0, {"fall3d_step", "fall3d_shutdown", "back_to_title(1)"}, 0, 1, false},
        {"level frame", 3, 2, 0, 100, 0, {"level_frame"}, 3, 2, false},
        {"level complete", 3, 2, 0, 100, 1, {"end_level", "stream_init"}, 5, 2, true},
        {"tube ride running", 5, 2, 0, 100, 0, {"stream_step"}, 5, 2, false},
        {"tube ride done at 3", 5, 3, 1, 1, 0, {"stream_step", "stream_shutdown", "stats_begin(0)"}, 6, 3, false},
        {"tube ride done at 4", 5, 4, 1, 100, 0, {"stream_step", "stream_shutdown", "save_screen_open(1)"}, 7, 5, false},
        {"tube ride done, hero dead", 5, 4, 1, -3, 0, {"stream_step", "stream_shutdown", "back_to_title(1)"}, 0, 4, false},
        {"statistics running", 6, 1, 0, 100, 0, {"stats_step"}, 6, 1, false},
        {"statistics done at 4", 6, 4, 1, 100, 0, {"stats_step", "stats_shutdown", "palette_apply", "fall3d_init"}, 2, 4, true},
        {"statistics done at 5", 6, 5, 1, 100, 0, {"stats_step", "stats_shutdown", "palette_apply", "start_level(0)"}, 3, 5, true},
        {"load level", 7, 5, 0, 100, 0, {"palette_apply", "start_level(0)"}, 3, 5, false},
        {"finish", 8, 7, 0, 100, 0, {"finish_step"}, 8, 7, false},
        {"front end", 0, 0, 0, 100, 0, {"title_menu_step"}, 0, 0, false},
        {"no such mode 4", 4, 0, 0, 100, 0, {"title_menu_step"}, 4, 0, false},
        {"no such mode 200", 200, 0, 0, 100, 0, {"title_menu_step"}, 200, 0, false},
    };
    // The cases share one fixture, so each assigns all the state it depends on and none inherits
    // the mode or position left by the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game_state.game_mode = c.mode;
        game_state.play_position = c.position;
        // 77 differs from the reset value 1000, so an untouched timer can be told from a restarted
        // one.
        game_state.level_timer = game_state.level_timer_total = game_state.level_timer_shown = 77.0f;
        step_result = c.done;
        health = c.hp;
        level_complete = c.complete;
        EXPECT_EQ(pass(), c.calls);
        EXPECT_EQ(game_state.game_mode, c.mode_after);
        EXPECT_EQ(game_state.play_position, c.position_after);
        // The flag is used up by the pass that acts on it. If it stayed set after the level
        // complete case, the next level would end on its first pass.
        EXPECT_EQ(level_complete, 0);
        const float timer = c.timers_reset ? 1000.0f : 77.0f;
        EXPECT_EQ(game_state.level_timer, timer);
        EXPECT_EQ(game_state.level_timer_total, timer);
        EXPECT_EQ(game_state.level_timer_shown, timer);
    }
}

TEST_F(MainLoopTest, AbsentModesAndScreensDoNothingAndNeverCrash) {
    for (GameModeOps& m : game_modes) m = {};
    for (ScreenStep& s : pause_screen_steps) s = nullptr;
    loop_hooks = {};
    // A mode change is written by the enter function of the new mode, so with empty tables the
    // mode must stay put. That includes mode 3 with level_complete set and mode 7, which would
    // otherwise go on to the tube ride and the level.
    for (uint8_t mode : {0, 2, 3, 5, 6, 7, 8}) {
        SCOPED_TRACE(int(mode));
        game_state.game_mode = mode;
        level_complete = 1;
        game_loop_pass();
        EXPECT_EQ(game_state.game_mode, mode);
    }
    // A screen without its module stays open; the mode step does not run meanwhile.
    install_fakes();
    pause_screen_steps[SCREEN_LOAD_GAME] = nullptr;
    game_state.game_mode = MODE_LEVEL;
    game_state.pause_screen = SCREEN_LOAD_GAME;
    // The sound update belongs to an open screen and not to its step, so it still runs when the
    // step is null.
    EXPECT_EQ(pass(), Calls{"SndUpdate"});
    EXPECT_EQ(game_state.pause_screen, SCREEN_LOAD_GAME);
}

TEST_F(MainLoopTest, PauseIsRefusedInFrontEndFinishAndWhileAScreenIsOpen) {
    struct Case {
        uint8_t mode;
        uint8_t screen;
        bool pauses;
    } cases[] = {
        {MODE_LEVEL, 0, true}, {MODE_SKYDIVE, 0, true}, {MODE_STATS, 0, true},
        {MODE_FRONT_END, 0, false}, {MODE_FINISH, 0, false}, {MODE_LEVEL, SCREEN_OPTIONS, false},
    };
    for (const Case& c : cases) {
        for (bool ctrl_pause : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " screen " << int(c.screen)
                                            << (ctrl_pause ? " Pause key" : " P"));
            // A pause from the previous combination would still be in force here, and the next key
            // press would then lift it instead of starting one.
            game_paused = 0;
            game_state.game_mode = c.mode;
            game_state.pause_screen = c.screen;
            if (ctrl_pause) {
                // The Pause key arrives as two codes, left Ctrl (29) followed by 69, so both taps
                // are needed to imitate it.
                tap(29);
                tap(69);
            } else {
                tap(25);
            }
            const Calls got = pass();
            EXPECT_EQ(game_paused, c.pauses ? 1 : 0);
            if (c.pauses) {
                // The pass that starts the pause already runs the pause step in place of the mode
                // step: level_frame must not appear in the log.
                EXPECT_EQ(got, (Calls{"SndPauseAll", "pause_step"}));
            }
        }
    }
}

TEST_F(MainLoopTest, RightCtrlWithCode69DoesNotPause) {
    // Both Ctrl keys send code 29 and only the extended flag tells them apart. With it set, the 69
    // that follows must not be taken for the Pause key.
    tap(29, true);
    tap(69);
    pass();
    EXPECT_EQ(game_paused, 0);
}

TEST_F(MainLoopTest, WhilePausedOnlyThePauseStepRunsAndEscResumesWithoutAbort) {
    tap(25);
    pass();
    ASSERT_EQ(game_paused, 1);
    EXPECT_EQ(pass(), Calls{"pause_step"});  // no key: stays paused, no mode step
    // Read after the paused passes, so that the comparison below measures the resuming pass alone.
    const int32_t frames = game_state.frame_counter;

    tap(1);  // Esc
    // One press of Esc does one thing. It lifts the pause, the level runs again in the same pass,
    // and the press is not also taken as a request for the abort screen.
    EXPECT_EQ(pass(), (Calls{"pause_caption_erase", "SndResumeAll", "level_frame"}));
    EXPECT_EQ(game_paused, 0);
    EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
    EXPECT_EQ(game_state.frame_counter, frames + 1);

    tap(1);  // Esc when not paused opens the abort screen, which runs at once
    EXPECT_EQ(pass(), (Calls{"abort_screen_open", "screen_step", "SndUpdate"}));
}

TEST_F(MainLoopTest, PerformanceTestScreenKeepsThePause) {
    // The pause is set directly because the P key cannot start one while a screen is open. With
    // both set, the pause comes first: neither the screen step nor its sound update runs, and P
    // does not resume.
    game_paused = 1;
    game_state.pause_screen = SCREEN_PERF_TEST;
    tap(25);
    EXPECT_EQ(pass(), Calls{"pause_step"});
    EXPECT_EQ(game_paused, 1);
}

TEST_F(MainLoopTest, HotKeysOffBlocksPauseAndScreenshotButNotEscOrFunctionKeys) {
    // With letter L given, the screenshot key is held back by hot_keys alone.
    game_state.dev_letter_l = 1;
    int toggles = 0;
    // The hook captures nothing but can reach a static, so it counts through this pointer into the
    // local counter.
    static int* toggle_count;
    toggle_count = &toggles;
    loop_hooks.joystick_toggle = [] { ++*toggle_count; };

    game_state.hot_keys = 0;
    tap(25);  // P
    tap(33);  // F: the screenshot key
    EXPECT_EQ(pass(), Calls{"level_frame"});
    EXPECT_EQ(game_paused, 0);
    tap(59);  // F1
    EXPECT_EQ(pass(), (Calls{"help_screen_open", "help_screen_step", "SndUpdate"}));
    // The help fake left its screen open, and Esc is ignored while a screen is open.
    game_state.pause_screen = SCREEN_NONE;
    tap(1);
    EXPECT_EQ(pass(), (Calls{"abort_screen_open", "screen_step", "SndUpdate"}));
    // The J rule is joystick_toggle's own: the loop calls it every pass.
    EXPECT_EQ(toggles, 3);

    game_state.pause_screen = SCREEN_NONE;
    game_state.hot_keys = 1;
    tap(33);
    EXPECT_EQ(pass(), (Calls{"take_screenshot", "level_frame"}));
}

TEST_F(MainLoopTest, ScreenshotNeedsLetterLOutsideTheFrontEndAndWorksWhilePaused) {
    tap(33);
    EXPECT_EQ(pass(), Calls{"level_frame"});  // no letter L
    game_state.dev_letter_l = 1;
    game_state.game_mode = MODE_FRONT_END;
    tap(33);
    EXPECT_EQ(pass(), Calls{"title_menu_step"});
    game_state.game_mode = MODE_LEVEL;
    game_paused = 1;
    tap(33);
    // The screenshot is taken before the pause step and the key does not lift the pause.
    EXPECT_EQ(pass(), (Calls{"take_screenshot", "pause_step"}));
}

TEST_F(MainLoopTest, EscIsIgnoredOnStatisticsDuringTitleAndWithAScreenOpen) {
    struct Case {
        const char* what;
        uint8_t mode;
        int32_t title;
        // Zero means no open screen; with one open, Esc is not handled by the loop.
        uint8_t screen;
        bool opens;
    } cases[] = {
        {"level", MODE_LEVEL, 0, 0, true},
        {"front end menu", MODE_FRONT_END, 0, 0, true},
        {"statistics", MODE_STATS, 0, 0, false},
        {"title sequence", MODE_FRONT_END, 1, 0, false},
        {"screen open", MODE_LEVEL, 0, SCREEN_SOUND, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game_state.game_mode = c.mode;
        game_state.title_running = c.title;
        game_state.pause_screen = c.screen;
        tap(1);
        const Calls got = pass();
        // Only the abort hook is counted, since the rest of the log differs with the mode and the
        // open screen. The front end menu row shows that Esc works there, unlike the function
        // keys.
        EXPECT_EQ(std::count(got.begin(), got.end(), "abort_screen_open"), c.opens ? 1 : 0);
    }
}

TEST_F(MainLoopTest, FunctionKeysOpenTheirScreensOutsideTheFrontEndFirstKeyOnly) {
    struct Case {
        const char* what;
        std::vector<int> scans;
        uint8_t mode;
        const char* opens;  // null: none
    } cases[] = {
        {"F1", {59}, MODE_LEVEL, "help_screen_open"},
        {"F2", {60}, MODE_LEVEL, "save_screen_open(0)"},
        {"F3", {61}, MODE_LEVEL, "load_screen_open"},
        {"F10", {68}, MODE_LEVEL, "abort_screen_open"},
        {"F11", {87}, MODE_SKYDIVE, "brightness_cycle"},
        {"F12", {88}, MODE_STATS, "options_menu_open"},
        {"F4", {62}, MODE_LEVEL, nullptr},
        {"F1 and F3", {61, 59}, MODE_LEVEL, "help_screen_open"},
        {"F12 and F2", {88, 60}, MODE_LEVEL, "save_screen_open(0)"},
        {"F1 in the front end", {59}, MODE_FRONT_END, nullptr},
    };
    // The log also holds mode steps, screen steps and sound updates, so only these names are
    // counted as a key's effect.
    const std::vector<std::string> openers = {"help_screen_open", "save_screen_open(0)",
                                              "load_screen_open", "abort_screen_open",
                                              "brightness_cycle", "options_menu_open"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game_state.game_mode = c.mode;
        game_state.pause_screen = SCREEN_NONE;
        // The taps follow the listed order, which in the two-key cases is the reverse of the
        // priority. F3 (61) is posted before F1 (59), yet only the help screen opens, so the lower
        // key wins and not the first one pressed.
        for (int s : c.scans) tap(s);
        const Calls got = pass();
        int opened = 0;
        for (const std::string& s : got)
            if (std::find(openers.begin(), openers.end(), s) != openers.end()) {
                ++opened;
                EXPECT_EQ(s, c.opens ? c.opens : "");
            }
        // Two keys in one pass must open one thing, not two. For F4, and for F1 in the front end,
        // the count has to be zero.
        EXPECT_EQ(opened, c.opens ? 1 : 0);
    }
    // With a screen open the function keys do nothing but the screen runs.
    game_state.game_mode = MODE_LEVEL;
    game_state.pause_screen = SCREEN_DISPLAY;
    tap(59);
    EXPECT_EQ(pass(), (Calls{"screen_step", "SndUpdate"}));
}

TEST_F(MainLoopTest, F8FlipsTheDevelopmentTextsOnlyWithLetterD) {
    tap(66);
    pass();
    EXPECT_EQ(dev_texts_on, 0);
    game_state.dev_letter_d = 1;
    tap(66);
    pass();
    EXPECT_EQ(dev_texts_on, 1);
    // A second press switches the texts off again. It counts as new only because pass() ends with
    // a frame without keys.
    tap(66);
    pass();
    EXPECT_EQ(dev_texts_on, 0);
}

TEST_F(MainLoopTest, EveryPassCountsAFrameAndItsTicks) {
    // The three passes are a running one, a paused one and one with a screen open, and all of them
    // count: 10 + 3 x 3 = 19 ticks and 4 + 3 = 7 frames.
    frame_timing.frame_ticks = 3;
    game_state.total_ticks = 10;
    game_state.frame_counter = 4;
    pass();
    game_paused = 1;
    pass();
    game_paused = 0;
    game_state.pause_screen = SCREEN_SOUND;
    pass();
    EXPECT_EQ(game_state.total_ticks, 19u);
    EXPECT_EQ(game_state.frame_counter, 7);
    // Whatever a saved game held, the count wraps.
    game_state.frame_counter = INT32_MAX;
    pass();
    // Signed overflow is undefined in C++, so the loop has to step the counter in a way that wraps
    // from the largest to the smallest value.
    EXPECT_EQ(game_state.frame_counter, INT32_MIN);
}

TEST_F(MainLoopTest, WantedDemosStartBeforeThePassAndAnAbsentDemoModuleIsNotAwaited) {
    static int demos;
    demos = 0;
    loop_hooks.demo_next = [] {
        rec("demo_next");
        // The flag stays set after the first demo, so the loop has to call the hook again within
        // the same pass before the mode step may run.
        if (++demos == 2) game_state.demo_next_wanted = 0;
    };
    game_state.demo_next_wanted = 1;
    EXPECT_EQ(pass(), (Calls{"demo_next", "demo_next", "level_frame"}));

    // Nothing can clear the flag now. Waiting for it would never end, so the pass has to carry on
    // without the hook.
    loop_hooks.demo_next = nullptr;
    game_state.demo_next_wanted = 1;
    EXPECT_EQ(pass(), Calls{"level_frame"});
}

TEST_F(MainLoopTest, LoopRunsUntilQuitThenDeletesTheLastGame) {
    ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    // The streams below sit in braces of their own so that both files are closed and on disk
    // before the loop runs.
    std::filesystem::create_directories(dir / "SAVES");
    { std::ofstream(dir / "SAVES" / "LASTGAME.SAV") << "x"; }
    { std::ofstream(dir / "SAVES" / "OTHER.SAV") << "x"; }
    static int passes;
    passes = 0;
    game_modes[MODE_LEVEL].step = [] {
        // The request comes in the middle of the third pass. That pass is finished and no fourth
        // one starts, hence exactly 3.
        if (++passes == 3) game_state.quit_requested = 1;
        return 0;
    };
    game_loop();
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(game_state.sort_polygons, 1);
    EXPECT_EQ(game_state.split_models, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "SAVES" / "LASTGAME.SAV"));
    // Only the last game is removed; other saves in the same directory stay.
    EXPECT_TRUE(std::filesystem::exists(dir / "SAVES" / "OTHER.SAV"));
}

TEST_F(MainLoopTest, AWindowClosedDuringStartUpEndsTheGameBeforeItsFirstPass) {
    ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    // Start-up pumps messages of its own (the title sequence's loops do).
    headless_post({HostMsg::Destroy, 0, 0});
    // The message is consumed here, before the loop exists to see it. The wish to quit must
    // therefore be kept as state, and the loop must test it before a pass and not only after one.
    pump_messages();
    std::filesystem::create_directories(dir / "SAVES");
    { std::ofstream(dir / "SAVES" / "LASTGAME.SAV") << "x"; }
    calls.clear();
    game_loop();
    EXPECT_EQ(calls, Calls{});
    // The clean-up at the end still happens although no pass ran.
    EXPECT_FALSE(std::filesystem::exists(dir / "SAVES" / "LASTGAME.SAV"));
}

TEST_F(MainLoopTest, PassesOfPartsNotBuiltInArePacedAndPacedStepsAreNotPacedTwice) {
    ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    game_state.frame_limiter = 1;
    static int passes;
    // A mode whose step paces itself: the loop adds nothing.
    passes = 0;
    game_modes[MODE_LEVEL].step = [] {
        // Ending a frame reads the frame clock once, so four passes give four reads. If the loop
        // ended a frame as well, there would be eight.
        end_frame();
        if (++passes == 4) game_state.quit_requested = 1;
        return 0;
    };
    uint32_t reads = frame_clock_reads;
    game_loop();
    EXPECT_EQ(frame_clock_reads - reads, 4u);
    // No step at all (the front end is not built in): each pass still ends a frame, so
    // the loop waits out the frame time instead of spinning.
    game_modes[MODE_FRONT_END] = {};
    game_state.game_mode = MODE_FRONT_END;
    passes = 0;
    // No mode step is left to count passes or ask to quit, so this does it in the one hook that
    // the loop calls in each pass.
    loop_hooks.joystick_toggle = [] {
        if (++passes == 4) game_state.quit_requested = 1;
    };
    // Left over from the first loop, this would end the second one before its first pass.
    game_state.quit_requested = 0;
    reads = frame_clock_reads;
    const uint32_t start = headless_time();
    game_loop();
    EXPECT_EQ(frame_clock_reads - reads, 4u);
    // Four passes have three frame times of 25 between their ends, so at least 75 must go by on
    // the headless clock. The first pass is not counted, as it may have nothing to wait for.
    EXPECT_GE(headless_time() - start, 3u * 25u);
}

TEST_F(MainLoopTest, PassesThatMoveBetweenBuiltModesAreNotPaced) {
    ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    game_state.frame_limiter = 1;
    // A long set-up that stores the start values of the frame clock, as a level start does.
    static const auto long_set_up = [](uint8_t mode) {
        headless_advance_time(3000);
        reset_frame_timing(frame_timing);
        game_state.game_mode = mode;
    };
    static float first_step;
    // Notes the step length that the new mode's first frame sees and ends the loop. Each case thus
    // takes two passes: one that changes the mode and one that runs this.
    static const auto first_frame = [] {
        first_step = frame_timing.frame_step;
        game_state.quit_requested = 1;
        return 0;
    };
    struct Case {
        const char* name;
        uint8_t mode;
        int32_t complete;
        int result;
    } cases[] = {
        {"load level", MODE_LOAD_LEVEL, 0, 0},
        {"level complete", MODE_LEVEL, 1, 0},
        {"skydive done", MODE_SKYDIVE, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game_modes[MODE_LEVEL].enter = [](int) { long_set_up(MODE_LEVEL); };
        game_modes[MODE_LEVEL].step = first_frame;
        game_modes[MODE_TUBE_RIDE].enter = [](int) { long_set_up(MODE_TUBE_RIDE); };
        game_modes[MODE_TUBE_RIDE].step = first_frame;
        game_modes[MODE_SKYDIVE].step = [] { return step_result; };
        // 2.5 is neither the reset value nor the cleared first_step, so the 1.0 expected below can
        // only come from the reset during set-up.
        frame_timing.frame_step = 2.5f;
        // Without this, a case that never reached its first frame would pass on the 1.0 of the
        // case before.
        first_step = 0;
        game_state.quit_requested = 0;
        game_state.game_mode = c.mode;
        level_complete = c.complete;
        step_result = c.result;
        game_loop();
        EXPECT_EQ(first_step, 1.0f);
    }
}

TEST_F(MainLoopTest, PassesWhoseStepIsNotBuiltInArePaced) {
    ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    game_state.frame_limiter = 1;
    struct Case {
        const char* name;
        void (*set_up)();
    } cases[] = {
        {"pause step", [] {
             game_paused = 1;
             loop_hooks.pause_step = nullptr;
         }},
        {"screen step", [] {
             game_state.pause_screen = SCREEN_HELP;
             pause_screen_steps[SCREEN_HELP] = nullptr;
         }},
        {"level start", [] {
             game_state.game_mode = MODE_LOAD_LEVEL;
             game_modes[MODE_LEVEL].enter = nullptr;
         }},
        {"mode step", [] { game_modes[MODE_LEVEL].step = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the table entry that the previous case emptied. The case's own set-up runs
        // last, since it changes the defaults assigned here.
        install_fakes();
        game_paused = 0;
        game_state.pause_screen = SCREEN_NONE;
        game_state.game_mode = MODE_LEVEL;
        c.set_up();
        const uint32_t reads = frame_clock_reads;
        // The result tells the caller whether the pass did something that keeps its own time. 0
        // means that it did not and that game_loop must end the frame; 1, as in the last check,
        // means that nothing is to be added.
        EXPECT_EQ(game_loop_pass(), 0);
        EXPECT_EQ(frame_clock_reads, reads);  // the loop itself paces such a pass
    }
    install_fakes();
    game_state.pause_screen = SCREEN_NONE;
    game_state.game_mode = MODE_LEVEL;
    EXPECT_EQ(game_loop_pass(), 1);
}

TEST_F(MainLoopTest, ClosingTheWindowEndsTheLoopAfterThatPass) {
    ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    headless_post({HostMsg::Destroy, 0, 0});
    calls.clear();
    game_loop();
    // The close message is still queued when the loop starts and is pumped by the first pass,
    // which then completes. This is the difference from a window closed during start-up, where no
    // pass runs.
    EXPECT_EQ(calls, Calls{"level_frame"});
}

TEST_F(MainLoopTest, MathsErrorsAreLoggedOnlyWithLetterD) {
    game_state.development_mode = 1;
    // Volatile operands keep the compiler from working out the division in advance, so it really
    // happens at run time and raises the floating-point flag.
    volatile double zero = 0.0;
    volatile double r = 1.0 / zero;  // raises divide-by-zero
    (void)r;
    pass();
    EXPECT_EQ(read_text_file(dir / "debug.err"), "");  // no letter D: cleared unreported

    // The earlier division must not be reported late: the pass without letter D has already
    // cleared its flag.
    game_state.dev_letter_d = 1;
    pass();
    EXPECT_EQ(read_text_file(dir / "debug.err"), "");  // nothing new was raised

    // Zero by zero is reported as a domain error and one by zero as a singularity. Both are raised
    // before one pass, and each gets its own line.
    r = zero / zero;  // invalid
    r = 1.0 / zero;
    pass();
    EXPECT_EQ(read_text_file(dir / "debug.err"), "matherr: 1 domain\nmatherr: 2 singularity\n");
    // Inexact is left out because ordinary rounding raises it all the time. The other flags must
    // be clear again, or the next pass would report the same errors twice.
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT), 0);
}

}  // namespace
