/*
 * Joins the front end to the rest of the program by storing its functions in tables and hooks. The
 * main loop, the start-up and the level, alien and hero code then reach screens, modes and
 * statistics through those tables. A separate reset puts the screens' variables back to their
 * starting values.
 */
#include "frontend/frontend.h"

#include "aliens/alienhooks.h"
#include "aliens/drawalien.h"
#include "aliens/models.h"
#include "aliens/tr_alcmd.h"
#include "frontend/abortcon.h"
#include "frontend/gifread.h"
#include "frontend/menu.h"
#include "frontend/optdispl.h"
#include "frontend/optload.h"
#include "frontend/optmenu.h"
#include "frontend/options.h"
#include "frontend/optperf.h"
#include "frontend/pause.h"
#include "frontend/stats.h"
#include "frontend/title.h"
#include "platform/controls.h"
#include "platform/entry.h"
#include "platform/game_state.h"
#include "platform/mainloop.h"
#include "platform/zulfopen.h"
#include "render/render.h"
#include "world/hero.h"
#include "world/ruderuza.h"

// Has to run before the main loop looks up a screen step or a mode, since the entries are filled
// nowhere earlier in game_install.
void frontend_install() {
    pause_screen_steps[SCREEN_SOUND] = sound_setup_step;
    pause_screen_steps[SCREEN_JOYSTICK] = joystick_setup_step;
    pause_screen_steps[SCREEN_MOUSE] = mouse_setup_step;
    pause_screen_steps[SCREEN_KEYS] = key_setup_step;
    pause_screen_steps[SCREEN_PERF_TEST] = perf_test_step;
    pause_screen_steps[SCREEN_DISPLAY] = display_setup_step;
    pause_screen_steps[SCREEN_ABORT] = abort_screen_step;
    pause_screen_steps[SCREEN_HELP] = help_screen_step;
    pause_screen_steps[SCREEN_OPTIONS] = options_menu_step;
    loop_hooks.pause_step = pause_step;
    loop_hooks.pause_caption_erase = pause_caption_erase;
    loop_hooks.abort_screen_open = abort_screen_open;
    loop_hooks.help_screen_open = help_screen_open;
    loop_hooks.options_menu_open = options_menu_open;
    loop_hooks.brightness_cycle = brightness_cycle;
    startup_hooks.menu_click_load = menu_click_load;
    startup_hooks.options_bundle_open = options_bundle_open;
    // The entries go by position, as in the statistics mode below: start, step and shutdown. The
    // step is wrapped to return 0, and this mode has no shutdown function.
    game_modes[MODE_FRONT_END] = {back_to_title, [] {
                                      title_menu_step();
                                      return 0;
                                  },
                                  nullptr};
    game_modes[MODE_STATS] = {[](int briefing_only) { stats_begin(briefing_only); }, stats_step, stats_shutdown};
    level_hooks.stats_begin = [](int briefing_only) { stats_begin(briefing_only); };
    alien_hooks.stats_count_enemy = [](AlienRecord* alien) { stats_count_enemy(alien); };
    hero_hooks.stats_count_kill = [](AlienRecord* alien) { stats_count_kill(alien); };
    // The statistics screen gets its model functions from the alien code through these hooks.
    stats_hooks.enemy_table_clear = models_release_all;
    stats_hooks.model_build = model_build;
    stats_hooks.head_draw = alien_draw_posed;
    stats_hooks.models_free = enemy_models_free;
    menu_hooks.title_song_start = title_song_start;
    menu_hooks.title_song_stop = title_song_stop;
    menu_hooks.front_end_leave = front_end_leave;
    loading_install();
    saves_install();
}

void game_install() {
    render_install();
    controls_install();
    world_install();
    frontend_install();
    aliens_install();
    // Both this and frontend_install write to loop_hooks, but to different fields, so neither
    // undoes the other.
    gifread_install();
}

void frontend_reset() {
    // This empties what frontend_install stored, so it must run again before the title song or
    // front_end_leave can be reached through these hooks.
    menu_hooks = MenuHooks{};
    menu_widgets = MenuWidgets{};
    options_selection = 0;
    // Palette copies are forgotten, not freed: here and below the pointers are just set to null,
    // so call this when no screen holds one.
    options_palette_keep = nullptr;
    config_changed = 0;
    help_return_state = 0;
    joystick_screen = DeviceScreen{};
    mouse_screen = DeviceScreen{};
    sound_screen_line = 0;
    key_screen_line = 0;
    key_waiting = 0;
    display_screen_line = 0;
    display_palette_keep = display_palette_screen = nullptr;
    perf_test = PerfTest{};
    pause_caption = PauseCaption{};
    abort_selection = 0;
    abort_palette_keep = nullptr;
    title_state_reset();
    stats_state_reset();
    load_progress = LoadProgress{};
    saves_state_reset();
}
