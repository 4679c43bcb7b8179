// The paused state: the caption "PAUSED" blinks in a box over the frame that stands still.
#pragma once

#include <cstdint>

constexpr int PAUSE_SHOWN_TICKS = 30;   // of every PAUSE_CYCLE_TICKS
constexpr int PAUSE_CYCLE_TICKS = 45;

struct PauseCaption {
    const char* text;  // "PAUSED", found on first use
    int32_t width;     // its FONTBIG width
    int32_t phase;     // 0 to 44, in ticks
    int32_t shown;
};
extern PauseCaption pause_caption;

// The paused pass of the main loop (the air strike's loop runs it too).
void pause_step();
// Takes the caption away when the pause ends.
void pause_caption_erase();
// The box, empty, behind the caption.
void pause_box_draw();
