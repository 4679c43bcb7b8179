#include "platform/mainloop.h"

#include <string>

#include "platform/display.h"
#include "platform/debuglog.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "platform/zulfopen.h"

GameModeOps game_modes[GAME_MODE_SLOTS];
ScreenStep pause_screen_steps[PAUSE_SCREEN_COUNT + 1];
LoopHooks loop_hooks;

namespace {

constexpr float TIMER_BETWEEN_LEVELS = 1000.0f;
// The tube ride after this position goes straight on to the next level.
constexpr int32_t LAST_DEBRIEFED_POSITION = 3;
constexpr int32_t LAST_SKYDIVE_POSITION = 4;

void set_level_timers_between_levels() {
    game_state.level_timer = TIMER_BETWEEN_LEVELS;
    game_state.level_timer_total = TIMER_BETWEEN_LEVELS;
    game_state.level_timer_shown = TIMER_BETWEEN_LEVELS;
}

bool hero_dead() { return loop_hooks.hero_health && loop_hooks.hero_health() <= 0; }

// Set by a pass whose step is not built in: nothing else paces that pass.
bool pass_unpaced = false;

// Runs a mode's step; an absent step is never done.
int mode_step(int mode) {
    int (*step)() = game_modes[mode].step;
    if (!step) {
        pass_unpaced = true;
        return 0;
    }
    return step();
}

void back_to_title(int arg) { call_hook(game_modes[MODE_FRONT_END].enter, arg); }
void start_level(int arg) { call_hook(game_modes[MODE_LEVEL].enter, arg); }

void pause_toggle() {
    const KeyFlags& k = input_flags.keys;
    if (game_paused) {
        if (game_state.hot_keys && (k.pause_key || k.p_pressed || k.esc_pressed) &&
            game_state.pause_screen != SCREEN_PERF_TEST) {
            // Esc that ends the pause must not open the abort screen as well.
            input_flags.keys.esc_pressed = 0;
            game_paused = 0;
            call_hook(loop_hooks.pause_caption_erase);
            call_hook(loop_hooks.SndResumeAll);
        }
    } else if (game_state.hot_keys && (k.pause_key || k.p_pressed) &&
               game_state.game_mode != MODE_FRONT_END && game_state.game_mode != MODE_FINISH &&
               game_state.pause_screen == SCREEN_NONE) {
        game_paused = 1;
        call_hook(loop_hooks.SndPauseAll);
    }
}

void function_keys() {
    const int32_t* f = input_flags.keys.fkey_pressed;
    if (f[0])
        call_hook(loop_hooks.help_screen_open);
    else if (f[1])
        call_hook(loop_hooks.save_screen_open, 0);
    else if (f[2])
        call_hook(loop_hooks.load_screen_open);
    else if (f[9])
        call_hook(loop_hooks.abort_screen_open);
    else if (f[10])
        call_hook(loop_hooks.brightness_cycle);
    else if (f[11])
        call_hook(loop_hooks.options_menu_open);
}

// What follows a finished skydive, and a finished tube ride.  While the skydive or the
// tube ride is not built in, entering it counts as having finished it (the skydive with
// the hero alive), so play goes on from the level start or the debriefing.
void level_after_skydive() {
    set_level_timers_between_levels();
    start_level(0);
}

void skydive_done() {
    if (hero_dead())
        back_to_title(1);
    else
        level_after_skydive();
}

void tube_ride_done() {
    if (hero_dead()) {
        back_to_title(1);
    } else if (game_state.play_position <= LAST_DEBRIEFED_POSITION) {
        call_hook(game_modes[MODE_STATS].enter, 0);
    } else {
        // The last levels follow each other without debriefing: save, then load.
        game_state.play_position = 5;
        call_hook(loop_hooks.save_screen_open, 1);
        game_state.game_mode = MODE_LOAD_LEVEL;
    }
}

void run_game_mode() {
    switch (game_state.game_mode) {
    case MODE_SKYDIVE:
        if (!mode_step(MODE_SKYDIVE)) return;
        call_hook(game_modes[MODE_SKYDIVE].leave);
        skydive_done();
        return;
    case MODE_LEVEL:
        if (level_complete) {
            level_complete = 0;
            call_hook(game_modes[MODE_LEVEL].leave);
            set_level_timers_between_levels();
            if (game_modes[MODE_TUBE_RIDE].enter) {
                game_modes[MODE_TUBE_RIDE].enter(0);
            } else {
                clear_screen();
                tube_ride_done();
            }
        } else {
            mode_step(MODE_LEVEL);
        }
        return;
    case MODE_TUBE_RIDE:
        if (!mode_step(MODE_TUBE_RIDE)) return;
        clear_screen();
        call_hook(game_modes[MODE_TUBE_RIDE].leave);
        tube_ride_done();
        return;
    case MODE_STATS:
        if (!mode_step(MODE_STATS)) return;
        clear_screen();
        call_hook(game_modes[MODE_STATS].leave);
        call_hook(loop_hooks.palette_apply);
        set_level_timers_between_levels();
        copy_level_files(game_state.play_position);
        if (game_state.play_position > LAST_SKYDIVE_POSITION)
            start_level(0);
        else if (game_modes[MODE_SKYDIVE].enter)
            game_modes[MODE_SKYDIVE].enter(0);
        else
            level_after_skydive();
        return;
    case MODE_LOAD_LEVEL:
        // Without the level the loop would stay in this mode, copying every pass.
        if (!game_modes[MODE_LEVEL].enter) pass_unpaced = true;
        clear_screen();
        call_hook(loop_hooks.palette_apply);
        copy_level_files(game_state.play_position);
        start_level(0);
        clear_screen();
        return;
    case MODE_FINISH:
        mode_step(MODE_FINISH);
        return;
    default:
        mode_step(MODE_FRONT_END);
        return;
    }
}

void run_pass() {
    pump_messages();
    input_poll();
    // A demo module that is absent can never clear the request, so it is not waited on.
    while (game_state.demo_next_wanted && loop_hooks.demo_next) {
        loop_hooks.demo_next();
        input_poll();
    }
    game_state.total_ticks += uint32_t(frame_timing.frame_ticks);
    game_state.frame_counter = int32_t(uint32_t(game_state.frame_counter) + 1u);  // wraps, whatever a save held

    pause_toggle();
    if (game_state.game_mode != MODE_FRONT_END && game_state.hot_keys && game_state.dev_letter_l &&
        input_flags.keys.f_pressed)
        call_hook(loop_hooks.take_screenshot);
    if (game_paused) {
        if (!loop_hooks.pause_step) pass_unpaced = true;
        call_hook(loop_hooks.pause_step);
        return;
    }

    const KeyFlags& k = input_flags.keys;
    if (k.esc_pressed && game_state.pause_screen == SCREEN_NONE &&
        game_state.game_mode != MODE_STATS && !game_state.title_running)
        call_hook(loop_hooks.abort_screen_open);
    if (game_state.dev_letter_d && k.fkey_pressed[7]) dev_texts_on = !dev_texts_on;
    call_hook(loop_hooks.joystick_toggle);
    if (game_state.pause_screen == SCREEN_NONE && game_state.game_mode != MODE_FRONT_END)
        function_keys();

    const int screen = game_state.pause_screen;
    if (screen >= 1 && screen <= PAUSE_SCREEN_COUNT) {
        // A screen whose module is absent cannot close itself; the pass just does nothing.
        if (!pause_screen_steps[screen]) pass_unpaced = true;
        call_hook(pause_screen_steps[screen]);
        call_hook(loop_hooks.SndUpdate);
        return;
    }
    run_game_mode();
}

}  // namespace

void game_loop_begin() {
    // The x87 unit was set to round toward zero so that every float-to-integer
    // conversion truncates.  Here the conversions are C++ casts, which truncate under any
    // rounding mode, so the mode stays at the default.
    game_state.sort_polygons = 1;
    game_state.split_models = 1;
    // quit_requested is left as it is: the records were cleared at start-up, and a window
    // closed while the game was starting must still end it.
}

int game_loop_pass() {
    pass_unpaced = false;
    run_pass();
    matherr_check();
    return pass_unpaced ? 0 : 1;
}

void game_loop() {
    game_loop_begin();
    while (!game_state.quit_requested) {
        // Every mode step and screen paces its own frame, and the passes that move
        // between modes must not spend the time the next mode's set-up measured from; a
        // pass whose step is not built in is paced here, so the loop never spins.
        if (!game_loop_pass()) end_frame();
    }
    const std::string saved = last_game_path();
    game_remove(saved.c_str());
}
