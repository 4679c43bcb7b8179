// The main loop: one pass per frame pumps messages, polls input, handles the pause and
// the fixed keys, then runs the open screen or the active game mode's step and moves
// between modes.  Modes, screens and the services of later modules are reached through
// the tables below; a null entry is a part not built in (it is skipped).
#pragma once

#include <cstdint>

// One game mode.  enter takes the argument its owner needs (back_to_title's and
// stats_begin's page, start_level's flag) and ignores it otherwise.  The loop reads
// step's result only in the skydive, tube ride and statistics modes (non-zero: done).
struct GameModeOps {
    void (*enter)(int arg);
    int (*step)();
    void (*leave)();
};

// Indexed by game mode 0-8; 1 and 4 are no mode and stay empty.
//   0 back_to_title / title_menu_step / -        2 fall3d_init / fall3d_step / fall3d_shutdown
//   3 start_level / level_frame / end_level      5 stream_init / stream_step / stream_shutdown
//   6 stats_begin / stats_step / stats_shutdown  7 run by the loop itself
//   8 finish_start / finish_step / (abort)
constexpr int GAME_MODE_SLOTS = 9;
extern GameModeOps game_modes[GAME_MODE_SLOTS];

// Steps of the pause screens 1-11 (index 0 unused); each closes itself by setting
// pause_screen back to 0.
using ScreenStep = void (*)();
constexpr int PAUSE_SCREEN_COUNT = 11;
extern ScreenStep pause_screen_steps[PAUSE_SCREEN_COUNT + 1];

struct LoopHooks {
    void (*demo_next)();            // starts the next demo of the set
    void (*pause_step)();           // the paused pass
    void (*pause_caption_erase)();
    void (*take_screenshot)();
    void (*abort_screen_open)();
    void (*help_screen_open)();
    void (*save_screen_open)(int between_levels);
    void (*load_screen_open)();
    void (*options_menu_open)();
    void (*brightness_cycle)();
    void (*joystick_toggle)();      // tests hot_keys and J itself
    void (*SndPauseAll)();
    void (*SndResumeAll)();
    void (*SndUpdate)();            // without a listener frame
    int32_t (*hero_health)();       // null: the hero counts as alive
    void (*palette_apply)();
};
extern LoopHooks loop_hooks;

// Runs passes until quit_requested is set, then deletes the saved game "LASTGAME".
void game_loop();
// What game_loop does before its first pass.
void game_loop_begin();
// One pass of the loop; 0 when the step it ran (mode, screen or pause) is not built in,
// so nothing paced the frame.
int game_loop_pass();
