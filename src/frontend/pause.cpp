/*
 * Blinks a caption over the standing frame, redrawing only when it has to appear or vanish.
 * pause_step moves the phase on by the frame's ticks, and pause_caption's shown flag records what
 * is on the screen, so that pause_caption_erase knows whether there is anything to cover.
 */
#include "frontend/pause.h"

#include <algorithm>

#include "frontend/menu.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/text.h"
#include "render/view.h"

PauseCaption pause_caption;

namespace {

// The widest caption whose box still fits the view.
constexpr int CAPTION_WIDTH_MAX = 592;

void find_caption() {
    if (pause_caption.text) return;
    pause_caption.text = menu_text("PAUSED");
    // At the limit of 592 the box runs from 296 - 296 = 0 to 304 + 296 = 600.
    pause_caption.width = std::clamp(text_width_big(pause_caption.text), 0, CAPTION_WIDTH_MAX);
}

}  // namespace

void pause_box_draw() {
    find_caption();
    const int half = pause_caption.width / 2;
    fill_box(0, 296 - half, 120, 304 + half, 157);
    draw_box_outline(1, 298 - half, 122, 302 + half, 155);
}

void pause_step() {
    PauseCaption& c = pause_caption;
    if (c.phase < PAUSE_SHOWN_TICKS && !c.shown) {
        pause_box_draw();
        text_draw_big_centred(0, 150, c.text);
        present_view();
        c.shown = 1;
    } else if (c.phase >= PAUSE_SHOWN_TICKS && c.shown) {
        // The empty box painted over the old one wipes the text.
        pause_box_draw();
        present_view();
        c.shown = 0;
    }
    c.phase += frame_timing.frame_ticks;
    // Subtracting keeps the overshoot and so the rhythm: 44 plus 3 ticks becomes 2.
    if (c.phase >= PAUSE_CYCLE_TICKS) c.phase -= PAUSE_CYCLE_TICKS;
    end_frame();
}

void pause_caption_erase() {
    if (!pause_caption.shown) return;
    pause_box_draw();
    present_view();
    pause_caption.shown = 0;
}
