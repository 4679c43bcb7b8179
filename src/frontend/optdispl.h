// The display options screen (pause screen 7): the brightness and the detail level over a
// test pattern of four colour ramps; and the brightness step of F11 during play.
#pragma once

#include <cstdint>

constexpr int BRIGHTNESS_LEVELS = 8;
constexpr int DISPLAY_LINES = 3;
constexpr int DISPLAY_LINE_DONE = 2;
// The pattern's ramps: grey, red, green and blue, 48 levels each from colour 64.
constexpr int RAMP_FIRST_COLOUR = 64;
constexpr int RAMP_LEVELS = 48;

extern int32_t display_screen_line;
// The palette on show when the screen opened, and the screen's own (768 bytes each).
extern uint8_t* display_palette_keep;
extern uint8_t* display_palette_screen;

void display_setup_open();
void display_setup_step();
void display_setup_close();
// Four rows of 48 boxes in the ramp colours.
void display_test_pattern();
// F11: the brightness one step up (7 wraps to 0), applied to the palette on show.
void brightness_cycle();
