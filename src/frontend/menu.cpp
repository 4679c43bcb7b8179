/*
 * Turns raw key and mouse state into menu events and draws the parts that menu screens share. A
 * screen's step typically moves its line with the keys, lets the pointer override it, hands left,
 * right and confirm to its action, then draws and ends the frame. The repeat deadlines, the
 * confirm latch and the pulse live in menu_widgets, so they carry over from one screen to the
 * next. The polling calls change that state, so asking twice in a frame is not the same as asking
 * once.
 */
#include "frontend/menu.h"

#include <algorithm>
#include <span>

#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/fonttable.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/readbin.h"
#include "platform/sound.h"
#include "platform/text.h"
#include "render/rlesprite.h"

MenuHooks menu_hooks;
// Starts zeroed, so a mouse button already held at the start confirms nothing until a frame
// without buttons sets the latch.
MenuWidgets menu_widgets;

namespace {

constexpr const char* CLICK_NAME = "SND_PUSH";
constexpr int32_t CLICK_VOLUME = 32767;
// "ARROW" is a sprite set from item + 4, whose word at item + 8 is the offset of the
// pointer sprite from there.
constexpr uint32_t ARROW_SET_START = 4;
constexpr uint32_t ARROW_OFFSET_AT = 8;

// Pressed at tick 100, a key fires at once and sets the deadline to 130; it fires again at 131,
// which sets 134, and then at 135.
int repeat(MenuArrow arrow, int down) {
    uint32_t& deadline = menu_widgets.repeat_deadline[arrow];
    const uint32_t now = game_state.total_ticks;
    // Decided before the deadline is moved below. A released key has deadline 0, which lies before
    // every tick but 0, so a new press fires at once.
    const int fire = down && deadline < now;
    if (!down)
        deadline = 0;
    else if (deadline == 0)
        deadline = now + REPEAT_FIRST_TICKS;
    else if (deadline < now)
        deadline = now + REPEAT_NEXT_TICKS;
    else if (deadline - now > REPEAT_STALE_TICKS)
        deadline = 0;
    if (fire) menu_click();
    return fire;
}

void find_pointer() {
    const uint8_t* item = font_table_get("ARROW");
    const uint32_t extent = font_table_item_extent(item);
    if (!item || extent < ARROW_OFFSET_AT + 4) fatal_data_error("ARROW");
    // Summed in 64 bits, so that a huge offset fails the extent check instead of wrapping round to
    // a small one.
    const uint64_t start = uint64_t(ARROW_SET_START) + read_le32(item + ARROW_OFFSET_AT);
    if (start + RLE_HEADER_BYTES > extent) fatal_data_error("ARROW");
    menu_widgets.pointer = item + start;
    menu_widgets.pointer_bytes = uint32_t(extent - start);
}

}  // namespace

void menu_pointer_draw(int x, int y) {
    // Looked up at the first draw and kept, so the "ARROW" item has to stay where it is in memory
    // afterwards.
    if (!menu_widgets.pointer) find_pointer();
    rle_sprite_draw_at(x, y, std::span<const uint8_t>(menu_widgets.pointer, menu_widgets.pointer_bytes));
}

void menu_click_load() {
    const uint8_t* wave = font_table_get(CLICK_NAME);
    if (wave) SndAddSample(CLICK_NAME, wave, font_table_item_extent(wave), CLICK_VOLUME, 0);
}

void menu_click() {
    // Found by name: the sample is registered again whenever all samples were freed.
    if (!menu_widgets.click_muted) SndPlaySingle(SndFindSample(CLICK_NAME), 1);
}

int menu_select() {
    // The latch is set only here, so a screen that wants mouse confirms has to call this on frames
    // without buttons too. Enter does not depend on the latch, but clears it as well.
    if (input_flags.mouse.buttons == 0) menu_widgets.confirm_latch = 1;
    int hit = input_flags.keys.enter_pressed != 0;
    if (!hit && input_flags.mouse.buttons && menu_widgets.confirm_latch) hit = 1;
    if (!hit) return 0;
    // A button still held confirms nothing more until it has been let go.
    menu_widgets.confirm_latch = 0;
    menu_click();
    return 1;
}

int menu_repeat_up() { return repeat(ARROW_UP, input_flags.keys.up_down); }
int menu_repeat_down() { return repeat(ARROW_DOWN, input_flags.keys.down_down); }
int menu_repeat_left() { return repeat(ARROW_LEFT, input_flags.keys.left_down); }
int menu_repeat_right() { return repeat(ARROW_RIGHT, input_flags.keys.right_down); }

// A line is known by its coordinates alone. With the timer at 2 the current line has scale 0.65 +
// 0.14 = 0.79 and the one it replaced 1.0 - 0.14 = 0.86; at 5 they reach 1.0 and 0.65.
float menu_text_pulse(int highlighted, int x, int y) {
    MenuWidgets& w = menu_widgets;
    if (highlighted) {
        if (x == w.pulse_x && y == w.pulse_y) {
            // Each highlighted call adds a frame step, so the current line must be drawn once per
            // frame to pulse at the right speed.
            w.pulse_timer += frame_timing.frame_step;
        } else {
            w.previous_x = w.pulse_x;
            w.previous_y = w.pulse_y;
            w.pulse_x = x;
            w.pulse_y = y;
            w.pulse_timer = 0.0f;
        }
    }
    const bool settled = w.pulse_timer >= PULSE_TICKS;
    if (x == w.pulse_x && y == w.pulse_y) return settled ? 1.0f : PULSE_REST_SCALE + w.pulse_timer * 0.35f * 0.2f;
    if (x == w.previous_x && y == w.previous_y) return settled ? PULSE_REST_SCALE : 1.0f - w.pulse_timer * 0.35f * 0.2f;
    return PULSE_REST_SCALE;
}

void menu_item_draw(int highlighted, int y, const char* text) {
    // The x of -1 is only a key for the pulse; centred lines are told apart by their rows.
    text_draw_big_scaled_centred(0, y, text, menu_text_pulse(highlighted, -1, y));
}

void menu_item_draw_at(int highlighted, int cx, int y, const char* text) {
    const float scale = menu_text_pulse(highlighted, cx, y);
    // The left edge is truncated as a whole, as the centred lines' is.
    const double left = double(cx) - double(text_width_big(text)) * double(scale) * 0.5;
    text_draw_big_scaled(0, int(left), y, text, scale);
}

void menu_item_draw_left(int highlighted, int x, int y, const char* text) {
    text_draw_big_scaled(0, x, y, text, menu_text_pulse(highlighted, x, y));
}

const char* menu_text(const char* name) {
    font_table_get(name);
    const char* text = font_table_text(name);
    if (!text) fatal_data_error(name);
    return text;
}

bool menu_pointer_moved() {
    MouseRecord& m = input_flags.mouse;
    // A still mouse reports false, so a resting pointer does not pull the line back after the
    // arrow keys moved it.
    if (!m.motion_x && !m.motion_y && !m.buttons) return false;
    m.x = std::min(m.x, POINTER_MAX_X);
    m.y = std::min(m.y, POINTER_MAX_Y);
    return true;
}

int menu_lines_step(int32_t* line, int count) {
    const int up = menu_repeat_up();
    if (up) *line = (*line + count - 1) % count;
    const int down = menu_repeat_down();
    if (down) *line = (*line + 1) % count;
    return up | down;
}

void menu_pointer_line(int32_t* line, int top, int step, int count) {
    if (!menu_pointer_moved()) return;
    // With top 5 and step 36, y = 0 gives -5 / 36 = 0, so the first row also takes the pixels just
    // above it.
    const int row = (input_flags.mouse.y - top) / step;
    if (row >= 0 && row < count) *line = row;
}

bool menu_actions(int screen, void (*act)(int direction)) {
    // All three are polled before any action runs, so the repeat deadlines and the latch stay
    // current even when the first action closes the screen.
    const int left = menu_repeat_left();
    const int right = menu_repeat_right();
    const int confirm = menu_select();
    // Once an action has opened another screen or closed this one, the rest are not its.
    if (left && game_state.pause_screen == screen) act(-1);
    if (right && game_state.pause_screen == screen) act(1);
    if (confirm && game_state.pause_screen == screen) act(0);
    return game_state.pause_screen == screen;
}

void menu_frame_end() {
    // Drawn last, so the pointer lies over everything the screen has put in the view.
    menu_pointer_draw(input_flags.mouse.x, input_flags.mouse.y);
    present_view();
    wait_frame();
}

void menu_resume_play() {
    SndResumeAll();
    if (game_state.game_mode == MODE_LEVEL) call_hook(menu_hooks.sniper_restore_frame);
}

void game_mode_leave() {
    const int mode = game_state.game_mode;
    // The bounds keep a mode outside the table from being used as an index.
    if (mode > MODE_FRONT_END && mode < GAME_MODE_SLOTS) call_hook(game_modes[mode].leave);
}

void menu_back_to_title(int with_intro) {
    if (game_modes[MODE_FRONT_END].enter)
        game_modes[MODE_FRONT_END].enter(with_intro);
    else
        game_state.game_mode = MODE_FRONT_END;
}
