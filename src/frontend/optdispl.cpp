/*
 * Lets the player change brightness and detail while looking at a palette built for the test
 * pattern. Opening saves the palette on show and builds a second one with four ramps; each
 * brightness step applies that second one again, and closing puts the saved one back and frees
 * both. The step function must therefore run only between open and close. Brightness can also be
 * stepped outside the screen, using the palette then on show.
 */
#include "frontend/optdispl.h"

#include <cstring>

#include "frontend/menu.h"
#include "frontend/optmenu.h"
#include "frontend/textfmt.h"
#include "platform/config.h"
#include "platform/display.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/memmgr.h"
#include "render/palette.h"
#include "render/view.h"

int32_t display_screen_line;
// Both blocks belong to this screen: allocated on opening, freed and set to null on closing.
uint8_t* display_palette_keep;
uint8_t* display_palette_screen;

namespace {

constexpr int PALETTE_BYTES = 768;

int brightness_plus(int by) {
    // The second remainder brings negative results back into range: from 0 down by 1 gives (-1 +
    // 8) % 8 = 7.
    return ((config.brightness + by) % BRIGHTNESS_LEVELS + BRIGHTNESS_LEVELS) % BRIGHTNESS_LEVELS;
}

void brightness_step(int by) {
    config.brightness = brightness_plus(by);
    config_changed = 1;
    palette_apply_scene(display_palette_screen);
}

void detail_toggle() {
    config.force_p_correct = !config.force_p_correct;
    config_changed = 1;
}

// direction -1 left, +1 right, 0 confirm.
void act(int direction) {
    switch (display_screen_line) {
    // Confirm counts as a step up, like right.
    case 0: brightness_step(direction < 0 ? -1 : 1); break;
    case 1: detail_toggle(); break;
    default:
        if (direction == 0) display_setup_close();
        break;
    }
}

}  // namespace

void display_setup_open() {
    game_state.pause_screen = SCREEN_DISPLAY;
    display_screen_line = DISPLAY_LINE_DONE;
    display_palette_keep = static_cast<uint8_t*>(MEM_ALLOC_OR_EXIT(PALETTE_BYTES, "dlut"));
    display_palette_screen = static_cast<uint8_t*>(MEM_ALLOC_OR_EXIT(PALETTE_BYTES, "slut"));
    // Must come before the ramps are applied, or the ramps themselves would be saved as the
    // palette to restore.
    pal_get_all(display_palette_keep);
    // Colours 0 to 63 keep their look, so the menu text and pointer can still use them; the ramps
    // fill 64 to 255 exactly.
    std::memcpy(display_palette_screen, display_palette_keep, RAMP_FIRST_COLOUR * 3);
    for (int k = 0; k < RAMP_LEVELS; ++k) {
        // Level 0 is black, level 1 is 255 / 47 = 5 and level 47 is the full 255.
        const uint8_t v = uint8_t(255 * k / (RAMP_LEVELS - 1));
        const uint8_t ramps[4][3] = {{v, v, v}, {v, 0, 0}, {0, v, 0}, {0, 0, v}};
        for (int r = 0; r < 4; ++r)
            std::memcpy(display_palette_screen + 3 * (RAMP_FIRST_COLOUR + RAMP_LEVELS * r + k), ramps[r], 3);
    }
    palette_apply_scene(display_palette_screen);
}

void display_test_pattern() {
    // Boxes are 10 columns apart, so a row runs from column 60 to 539; the four rows are 32 lines
    // apart, starting at 200.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < RAMP_LEVELS; ++k)
            fill_box(RAMP_FIRST_COLOUR + RAMP_LEVELS * r + k, 60 + 10 * k, 200 + 32 * r, 69 + 10 * k, 231 + 32 * r);
}

void display_setup_step() {
    menu_lines_step(&display_screen_line, DISPLAY_LINES);
    menu_pointer_line(&display_screen_line, 5, 36, DISPLAY_LINES);
    if (input_flags.keys.esc_pressed) {
        display_setup_close();
        return;
    }
    // Closing has already freed the palettes and changed the screen, so nothing more is drawn for
    // this one.
    if (!menu_actions(SCREEN_DISPLAY, act)) return;

    view_buffer_clear();
    char brightness[128];
    format_text_item(brightness, sizeof brightness, menu_text("DSP_BRGT"), {config.brightness});
    menu_item_draw(display_screen_line == 0, 31, brightness);
    menu_item_draw(display_screen_line == 1, 67, menu_text(config.force_p_correct ? "DSP_DETH" : "DSP_DETL"));
    menu_item_draw(display_screen_line == 2, 103, menu_text("DSP_QUIT"));
    display_test_pattern();
    menu_frame_end();
}

void display_setup_close() {
    game_state.pause_screen = SCREEN_OPTIONS;
    // The null test covers a close without an open screen, when there is no palette to restore.
    if (display_palette_keep) pal_set_range(0, 256, display_palette_keep);
    MEM_FREE(display_palette_keep);
    MEM_FREE(display_palette_screen);
    display_palette_keep = display_palette_screen = nullptr;
}

void brightness_cycle() {
    uint8_t shown[PALETTE_BYTES];
    // Read before the brightness changes and set again after it, so the same colours are shown at
    // the new level.
    pal_get_all(shown);
    config.brightness = brightness_plus(1);
    pal_set_range(0, 256, shown);
}
