/*
 * Shows a nine-row list that opens the other settings screens and changes the skill level in
 * place. Opening it keeps the palette on show and pauses the sound unless the front end is
 * running. A step moves the selection, passes actions to act, and draws the rows only when
 * menu_actions returns non-zero. Closing writes the configuration if config_changed is set, then
 * puts the palette back.
 */
#include "frontend/optmenu.h"

#include <cstring>

#include "frontend/menu.h"
#include "frontend/optdispl.h"
#include "frontend/options.h"
#include "frontend/optperf.h"
#include "platform/config.h"
#include "platform/display.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/memmgr.h"
#include "platform/sound.h"
#include "render/palette.h"
#include "render/view.h"

int32_t options_selection;
uint8_t* options_palette_keep;
int32_t config_changed;

namespace {

constexpr int SKILL_LEVELS = 3;

// Indexed by OptionsItem, so the order must match it; the null entry is the skill row, whose text
// comes from SKILL_NAMES.
const char* const ITEM_NAMES[OM_ITEM_COUNT] = {
    "OM_HELP", "OM_SOUND", "OM_JOY", "OM_MOUSE", "OM_KEY", "OM_PERF", nullptr, "OM_DISPL", "OM_QUIT",
};
const char* const SKILL_NAMES[SKILL_LEVELS] = {"OM_SK_0", "OM_SK_1", "OM_SK_2"};

void skill_step(int by) {
    // The first remainder can be negative, so SKILL_LEVELS is added before the second: from 0, a
    // step of -1 gives -1, then 2.
    config.skill = ((config.skill + by) % SKILL_LEVELS + SKILL_LEVELS) % SKILL_LEVELS;
    config_changed = 1;
}

// Left (-1), right (+1) and confirm (0) on the selected item.
void act(int direction) {
    switch (options_selection) {
    case OM_ITEM_HELP: help_screen_open(); break;
    case OM_ITEM_SOUND: sound_setup_open(); break;
    case OM_ITEM_JOY: joystick_setup_open(); break;
    case OM_ITEM_MOUSE: mouse_setup_open(); break;
    case OM_ITEM_KEY: key_setup_open(); break;
    case OM_ITEM_PERF: perf_test_open(); break;
    // Confirm (0) steps forward just as right does.
    case OM_ITEM_SKILL: skill_step(direction < 0 ? -1 : 1); break;
    case OM_ITEM_DISPLAY: display_setup_open(); break;
    case OM_ITEM_QUIT:
        if (direction == 0) options_menu_close();
        break;
    default: break;
    }
}

}  // namespace

void options_menu_open() {
    if (game_state.game_mode != MODE_FRONT_END) SndPauseAll();
    game_state.pause_screen = SCREEN_OPTIONS;
    options_selection = OM_ITEM_QUIT;
    clear_screen();
    if (!options_palette_keep) options_palette_keep = static_cast<uint8_t*>(MEM_ALLOC_OR_EXIT(768, "svlut"));
    pal_get_all(options_palette_keep);
    palette_apply();
}

void options_menu_step() {
    menu_lines_step(&options_selection, OM_ITEM_COUNT);
    menu_pointer_line(&options_selection, OPTIONS_POINTER_TOP, OPTIONS_ROW_STEP, OM_ITEM_COUNT);
    if (input_flags.keys.esc_pressed) {
        options_menu_close();
        return;
    }
    if (!menu_actions(SCREEN_OPTIONS, act)) return;

    view_buffer_clear();
    for (int n = 0; n < OM_ITEM_COUNT; ++n) {
        // A skill outside 0 to 2 is shown under the first name, which keeps the index inside the
        // table; config.skill itself stays unchanged.
        const char* name = n == OM_ITEM_SKILL ? SKILL_NAMES[config.skill >= 0 && config.skill < SKILL_LEVELS ? config.skill : 0]
                                              : ITEM_NAMES[n];
        menu_item_draw(n == options_selection, OPTIONS_FIRST_ROW + OPTIONS_ROW_STEP * n, menu_text(name));
    }
    menu_frame_end();
}

void options_menu_close() {
    game_state.pause_screen = SCREEN_NONE;
    if (config_changed) {
        config_write();
        config_changed = 0;
    }
    if (game_state.game_mode != MODE_FRONT_END) menu_resume_play();
    clear_screen();
    if (options_palette_keep) {
        pal_set_range(0, 256, options_palette_keep);
        MEM_FREE(options_palette_keep);
        // With the pointer null again, the next opening allocates a new buffer.
        options_palette_keep = nullptr;
    }
}
