/*
 * Runs the sound, joystick, mouse and key screens, each with an open function and a step called
 * once per frame. Every step handles input first and returns without drawing if that closed the
 * screen. The joystick and mouse screens share one implementation, driven by a DeviceKind table of
 * settings, texts and functions, while their line, cursor and counts live in a DeviceScreen. Edits
 * go straight into config and set config_changed, except the joystick's enable flag, which is held
 * in its DeviceScreen until the screen is left.
 */
#include "frontend/options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/menu.h"
#include "frontend/optmenu.h"
#include "platform/config.h"
#include "platform/controls.h"
#include "platform/display.h"
#include "platform/fonttable.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/sound.h"
#include "platform/soundset.h"
#include "platform/text.h"
#include "render/view.h"

// Its joy_on stands in for config.joy_on while the joystick screen is open, since the config value
// is held at 0 then.
DeviceScreen joystick_screen;
DeviceScreen mouse_screen;
int32_t sound_screen_line;
int32_t key_screen_line;
// Nonzero while the selected action waits for the key to bind to it.
int32_t key_waiting;

namespace {

// ---- sound ----

constexpr const char* SOUND_BANK = "MISC\\ZULSOUND.SNI";
constexpr int SOUND_LINES = 3;
constexpr int SOUND_LINE_DONE = 2;
constexpr int VOLUME_STEP = 10;
constexpr int VOLUME_MAX = 100;

// Both point to samples of the options sound bank, so they are usable only from the loading of the
// bank until it is unloaded.
SoundSample* option_song;
SoundSample* option_button;

void button_sound() { SndPlaySingle(option_button, 1); }

// Every line but 0 yields the music volume, so callers have to rule out the Done line themselves.
int32_t* volume_of(int line) { return line == 0 ? &config.sound_fx : &config.sound_music; }

void volume_step(int by) {
    // Left and right on the Done line must not reach volume_of, which would change the music
    // volume.
    if (sound_screen_line >= SOUND_LINE_DONE) return;
    int32_t* v = volume_of(sound_screen_line);
    *v = std::clamp(*v + by, 0, VOLUME_MAX);
    config_changed = 1;
    SndApplyVolumes();
}

void sound_setup_leave() {
    game_state.pause_screen = SCREEN_OPTIONS;
    // Both voices have to be stopped before the unload, and the pointers are cleared after it
    // because their samples are gone.
    SndStopSample(option_song);
    // A voice whose sample is freed while it plays is never given back: the last button
    // sound is stopped too before the bank goes.
    SndStopSample(option_button);
    sound_bank_unload();
    option_song = option_button = nullptr;
    // Only the front end gets its title song back; over a level, leaving the screen just returns
    // to the options menu.
    if (game_state.game_mode == MODE_FRONT_END) call_hook(menu_hooks.title_song_start);
}

// ---- joystick and mouse ----

// Bits of the action letters A-P cleared from a button before a letter is bound to it.
constexpr uint32_t bits(const char* letters) {
    // Letter A is bit 0, so bits("AC") is 1 + 4 = 5.
    uint32_t b = 0;
    for (const char* p = letters; *p; ++p) b |= 1u << (*p - 'A');
    return b;
}
// Indexed by action letter. An entry may name its own letter, because joy_button_bind_toggle
// clears partners only when that letter is not yet set. The relation is not one single grouping: K
// removes D, E, L and M but leaves N, while N removes D, E and O. C and P clear nothing.
constexpr uint32_t BIND_PARTNERS[BUTTON_ACTIONS] = {
    bits("B"),       bits("A"),       0,               bits("DEKLMNO"), bits("DEKLMNO"), bits("FGH"),
    bits("FGHIJ"),   bits("FGHIJ"),   bits("GHIJ"),    bits("GHIJ"),    bits("DEKLM"),   bits("DEKLM"),
    bits("DEKLM"),   bits("DENO"),    bits("DENO"),    0,
};

constexpr int TOP_LINES = 4;  // test, enable, type or direction, done
constexpr int LINE_ENABLE = 1;
constexpr int LINE_SECOND = 2;
constexpr int LINE_DONE = 3;
constexpr int ACTION_ROW_X = 250;       // the pointer right of this picks action rows
// Boxes are 16 apart and start 8 columns further left per button, which keeps the row centred
// here: four buttons span 396 to 460.
constexpr int BOX_RIGHT = 428;          // the boxes' column: BOX_RIGHT - 8 x buttons
constexpr int BOX_STEP = 16;
constexpr int BOX_SIZE = 13;
constexpr int LIVE_ROW = 30;
constexpr int ACTION_FIRST_ROW = 46;
constexpr int AXIS_FIRST_ROW = 270;
constexpr int ROW_STEP = 16;
constexpr uint8_t BOUND_COLOUR = 6;
constexpr uint8_t FREE_COLOUR = 14;

// What differs between the joystick screen and the mouse screen.
struct DeviceKind {
    // Points at the one DeviceScreen of this kind; the tables are const, the state behind them is
    // not.
    DeviceScreen* screen;
    // Bit n of a word binds action letter A + n to that button, so one button can carry several
    // actions.
    int32_t* masks;  // one word per button
    // One character per axis, '0' for none. It may be shorter than the number of axes; the missing
    // ones count as '0'.
    char* axis_map;
    int axis_map_size;
    // The highest letter an axis may take; cycling wraps there, and higher letters are drawn as
    // unassigned.
    char last_letter;
    bool (*enabled)();
    void (*toggle_enabled)();
    // Chosen by state, not by what the item's name suggests: the joystick shows "JOY_DIS" while
    // enabled, the mouse "M_ENA".
    const char* enabled_text;   // shown while enabled
    const char* disabled_text;
    bool (*second_set)();
    void (*toggle_second)();
    const char* second_set_text;
    const char* second_clear_text;
    // Has to set another pause screen, because that is how device_step's callers and menu_actions
    // see that this one closed.
    void (*leave)();
    void (*act)(int direction);  // device_act of this kind
    // This frame's axis values (-1..1), held buttons and the position box's cross.
    void (*live)(float* axes, uint32_t* buttons, int* cross_x, int* cross_y);
};

// Works on the screen's copy: config.joy_on is 0 while the screen is open and would always read as
// disabled.
bool joy_enabled() { return joystick_screen.joy_on != 0; }
void joy_toggle_enabled() { joystick_screen.joy_on = !joystick_screen.joy_on; }
bool joy_proportional() { return config.joy_type != 0; }
void joy_toggle_type() { config.joy_type = config.joy_type ? 0 : 1; }
void joy_leave() {
    // The real flag goes back first, so that joystick_select_axes runs with the settings the
    // player chose.
    config.joy_on = joystick_screen.joy_on;
    joystick_select_axes();
    game_state.pause_screen = SCREEN_OPTIONS;
}
void joy_live(float* axes, uint32_t* buttons, int* cross_x, int* cross_y) {
    const JoystickRecord& j = input_flags.joystick;
    // Copies the full JOY_SCREEN_AXES values whatever the device has, so the caller's array must
    // hold that many.
    std::copy(j.axes, j.axes + JOY_SCREEN_AXES, axes);
    *buttons = j.buttons;
    *cross_x = int(50.0f * std::clamp(j.axes[0], -1.0f, 1.0f) + 100.0f);
    *cross_y = int(50.0f * std::clamp(j.axes[1], -1.0f, 1.0f) + 160.0f);
}

bool mouse_enabled() { return config.mouse_on != 0; }
void mouse_toggle_enabled() { config.mouse_on = !config.mouse_on; }
bool mouse_reversed() { return config.mouse_y_reversed != 0.0f; }
void mouse_toggle_reversed() { config.mouse_y_reversed = mouse_reversed() ? 0.0f : 1.0f; }
void mouse_leave() { game_state.pause_screen = SCREEN_OPTIONS; }
// Fills only the mouse's own axes; the others keep the zeros device_draw gave them. The cross is
// limited to 50 pixels either side of (100, 160), so fast motion stops at the edge of the position
// box.
void mouse_live(float* axes, uint32_t* buttons, int* cross_x, int* cross_y) {
    const MouseRecord& m = input_flags.mouse;
    const int32_t motion[MOUSE_SCREEN_AXES] = {m.motion_x, m.motion_y, m.wheel_motion};
    const float scale[MOUSE_SCREEN_AXES] = {config.mouse_w_x_scale, config.mouse_w_y_scale, config.mouse_w_z_scale};
    for (int i = 0; i < MOUSE_SCREEN_AXES; ++i) axes[i] = std::clamp(mouse_ratio(motion[i], scale[i]), -1.0f, 1.0f);
    *buttons = uint32_t(m.buttons);
    *cross_x = int(100.0f + std::clamp(50.0f * mouse_ratio(m.motion_x, scale[0]), -50.0f, 50.0f));
    *cross_y = int(160.0f + std::clamp(50.0f * mouse_ratio(m.motion_y, scale[1]), -50.0f, 50.0f));
}

// Declared ahead because the tables need their addresses, while their bodies need the tables.
void joy_act(int direction);
void mouse_act(int direction);

const DeviceKind JOYSTICK = {
    &joystick_screen, config.joy_w_butt_masks, config.joy_w_axes_map, CONFIG_JOY_AXES_SIZE, 'F',
    joy_enabled, joy_toggle_enabled, "JOY_DIS", "JOY_ENA",
    joy_proportional, joy_toggle_type, "JOY_PROP", "JOY_GPAD",
    joy_leave, joy_act, joy_live,
};
const DeviceKind MOUSE = {
    &mouse_screen, config.mouse_w_butt_masks, config.mouse_w_axes_map, CONFIG_MOUSE_AXES_SIZE, 'H',
    mouse_enabled, mouse_toggle_enabled, "M_ENA", "M_DIS",
    mouse_reversed, mouse_toggle_reversed, "M_REV", "M_NORM",
    mouse_leave, mouse_act, mouse_live,
};

// The actions come last, so the total is the first action line plus BUTTON_ACTIONS.
int device_lines(const DeviceScreen& s) { return TOP_LINES + s.axes + BUTTON_ACTIONS; }
int first_action_line(const DeviceScreen& s) { return TOP_LINES + s.axes; }

void device_open(const DeviceKind& kind, int screen, int buttons, int axes) {
    DeviceScreen& s = *kind.screen;
    game_state.pause_screen = uint8_t(screen);
    // Line and cursor start over on each opening: a device with fewer buttons or axes than before
    // could leave the old ones out of range.
    s.line = 0;
    s.cursor = 0;
    s.buttons = buttons;
    s.axes = axes;
}

// Splits the view in two: right of ACTION_ROW_X the pointer picks an action and a button together,
// left of it a top line or an axis. Between those rows the line stays as it was.
void device_pointer(const DeviceKind& kind) {
    DeviceScreen& s = *kind.screen;
    const int x = input_flags.mouse.x, y = input_flags.mouse.y;
    if (x >= ACTION_ROW_X) {
        // Rows 33 to 48 give action 0. The division truncates towards zero, so 18 to 32 count for
        // it too.
        const int row = (y - 33) / ROW_STEP;
        if (row < 0 || row >= BUTTON_ACTIONS) return;
        s.line = first_action_line(s) + row;
        // With four buttons x = 430 gives (430 + 32 - 428) / 16 = 2, the third box. Positions
        // beside the boxes take the nearest one, and without buttons the cursor stays 0.
        s.cursor = std::clamp((x + 8 * s.buttons - BOX_RIGHT) / BOX_STEP, 0, std::max(s.buttons - 1, 0));
        return;
    }
    const int top = (y - 2) / ROW_STEP;
    if (top >= 0 && top < TOP_LINES) {
        s.line = top;
        return;
    }
    const int axis = (y - 259) / ROW_STEP;
    // Only axes the device has can be picked; below the last one the line does not change.
    if (axis >= 0 && axis < s.axes) s.line = TOP_LINES + axis;
}

// direction -1 left, +1 right, 0 confirm.
void device_act(const DeviceKind& kind, int direction) {
    DeviceScreen& s = *kind.screen;
    if (s.line == LINE_ENABLE) {
        kind.toggle_enabled();
        config_changed = 1;
    } else if (s.line == LINE_SECOND) {
        kind.toggle_second();
        config_changed = 1;
    } else if (s.line == LINE_DONE) {
        // Left and right are ignored here, so only a confirm leaves the screen.
        if (direction == 0) kind.leave();
    } else if (s.line >= TOP_LINES && s.line < first_action_line(s)) {
        // Confirm steps forward like right.
        joy_axis_letter_cycle(kind.axis_map, kind.axis_map_size, s.line - TOP_LINES, direction >= 0, kind.last_letter);
    } else if (s.line >= first_action_line(s) && s.buttons > 0) {
        // Confirm binds or unbinds the box under the cursor; left and right only move the cursor,
        // wrapping from box 0 to the last. The test for buttons above keeps the remainder from
        // dividing by zero.
        if (direction == 0)
            joy_button_bind_toggle(&kind.masks[s.cursor], s.line - first_action_line(s));
        else
            s.cursor = (s.cursor + direction + s.buttons) % s.buttons;
    }
}

void joy_act(int direction) { device_act(JOYSTICK, direction); }
void mouse_act(int direction) { device_act(MOUSE, direction); }

void box(int x, int row, bool filled) {
    if (filled)
        fill_box(BOUND_COLOUR, x, row - 10, x + BOX_SIZE - 1, row + 2);
    else
        draw_box_outline(FREE_COLOUR, x, row - 10, x + BOX_SIZE - 1, row + 2);
}

// A label right-aligned to the boxes, then one box per button, filled where on is set.
void button_row(const DeviceScreen& s, int row, const char* label, uint32_t on) {
    // The same left edge that device_pointer and the cursor frame reckon with; changing it in one
    // place puts the picked box out of step with the drawn one.
    const int left = BOX_RIGHT - 8 * s.buttons;
    text_draw_small(0, left - 8 - text_width_small(label), row, label);
    // Bit b of on belongs to box b, counted from the left.
    for (int b = 0; b < s.buttons; ++b) box(left + BOX_STEP * b, row, (on >> b) & 1);
}

void device_draw(const DeviceKind& kind) {
    // Read only: drawing relies on the line and cursor that device_step has already brought up to
    // date.
    const DeviceScreen& s = *kind.screen;
    view_buffer_clear();
    const char* top[TOP_LINES] = {
        menu_text("JOY_TEST"),
        menu_text(kind.enabled() ? kind.enabled_text : kind.disabled_text),
        menu_text(kind.second_set() ? kind.second_set_text : kind.second_clear_text),
        menu_text("JOY_QUIT"),
    };
    // Centred within the left 300 columns: a label 100 wide starts at column 100.
    for (int i = 0; i < TOP_LINES; ++i)
        text_draw_small(s.line == i, (300 - text_width_small(top[i])) / 2, 16 + ROW_STEP * i, top[i]);

    // Zeroed for the full joystick size, as either device's live function may write here and the
    // mouse fills fewer.
    float axes[JOY_SCREEN_AXES] = {};
    uint32_t held = 0;
    int cross_x = 100, cross_y = 160;
    kind.live(axes, &held, &cross_x, &cross_y);
    button_row(s, LIVE_ROW, menu_text("JOY_B"), held);
    for (int a = 0; a < BUTTON_ACTIONS; ++a) {
        char name[24];
        std::snprintf(name, sizeof name, "JOY_B%c", 'A' + a);
        const int row = ACTION_FIRST_ROW + ROW_STEP * a;
        // The masks are kept per button but a row shows one action, so the bits are turned round:
        // for action C (a = 2), bit 2 set in masks[1] gives bound = 2, which fills the second box.
        uint32_t bound = 0;
        for (int b = 0; b < s.buttons; ++b)
            if (kind.masks[b] & (1 << a)) bound |= 1u << b;
        button_row(s, row, menu_text(name), bound);
        // No frame without buttons, since there would be no box for it to surround.
        if (s.line == first_action_line(s) + a && s.buttons > 0) {
            const int x = BOX_RIGHT - 8 * s.buttons + BOX_STEP * s.cursor;
            // The highlight frame of the menus, in the gaps around the box.
            text_frame_blink(x - 1, row - 13, x + BOX_SIZE, row + 2);
        }
    }
    for (int i = 0; i < s.axes; ++i) {
        const int row = AXIS_FIRST_ROW + ROW_STEP * i;
        char name[24];
        std::snprintf(name, sizeof name, "JOY_AX%d", i);
        text_draw_small(0, 60, row, menu_text(name));
        // The length is taken within the map's size, so a map without a terminator is not read
        // past its end.
        const char letter = i < int(strnlen(kind.axis_map, size_t(kind.axis_map_size))) ? kind.axis_map[i] : '0';
        std::snprintf(name, sizeof name, "JOY_A%c", letter);
        // A letter outside the range, as a config could hold, falls back to "JOY_A0"; menu_text
        // would end the game over an item that is missing.
        const bool known = letter == '0' || (letter >= 'A' && letter <= kind.last_letter);
        text_draw_small(s.line == TOP_LINES + i, 90, row, menu_text(known ? name : "JOY_A0"));
        draw_box_outline(FREE_COLOUR, 10, row - 10, 50, row + 2);
        // Positions are truncated whole: left of the centre they stand a pixel further left
        // than truncating the offset alone would put them.
        const int marker = int(20.0f * std::clamp(axes[i], -1.0f, 1.0f) + 30.0f);
        // Four columns wide around the position: 29 to 32 at rest, 9 to 12 at full left.
        fill_box(BOUND_COLOUR, marker - 1, row - 10, marker + 2, row + 2);
    }
    draw_box_outline(2, 50, 110, 150, 210);
    // Centred on (100, 160) with 50 pixels each way, matching the range of the cross from the live
    // functions.
    draw_line(3, cross_x - 3, cross_y, cross_x + 3, cross_y);
    draw_line(3, cross_x, cross_y - 3, cross_x, cross_y + 3);
    menu_frame_end();
}

void device_step(const DeviceKind& kind) {
    DeviceScreen& s = *kind.screen;
    // Keys come first and the pointer after them, so when both act in a frame the pointer decides
    // the line that the actions then use.
    menu_lines_step(&s.line, device_lines(s));
    if (menu_pointer_moved()) device_pointer(kind);
    if (input_flags.keys.esc_pressed) {
        kind.leave();
        return;
    }
    // The screen number is passed by value before any action runs, so a leave during the actions
    // shows as a difference.
    if (!menu_actions(game_state.pause_screen, kind.act)) return;
    device_draw(kind);
}

// ---- keys ----

struct KeyAction {
    const char* name;
    // Index into config.keys, independent of the order in which the actions are listed on the
    // screen.
    int binding;
};
// The position in this list is the screen line and also the place: the first ten fill the left
// column, the rest the right one.
constexpr KeyAction KEY_ACTIONS[KEY_SCREEN_ACTIONS] = {
    {"KM_LEFT", BIND_LEFT},       {"KM_RIGHT", BIND_RIGHT},    {"KM_UP", BIND_UP},
    {"KM_DOWN", BIND_DOWN},       {"KM_JUMP", BIND_JUMP},      {"KM_SIDEL", BIND_SIDE_L},
    {"KM_SIDE", BIND_SIDE},       {"KM_SIDER", BIND_SIDE_R},   {"KM_SNIPE", BIND_SNIPER},
    {"KM_FIRE", BIND_FIRE},       {"KM_TURBO", BIND_TURBO},    {"KM_STURB", BIND_STURBO},
    {"KM_LKUP", BIND_LOOK_UP},    {"KM_LKDWN", BIND_LOOK_DOWN}, {"KM_ZOOMI", BIND_ZOOM_IN},
    {"KM_ZOOMO", BIND_ZOOM_OUT},  {"KM_INEXT", BIND_ITEM_NEXT}, {"KM_IPREV", BIND_ITEM_PREV},
    {"KM_IUSE", BIND_ITEM_USE},
};

void key_step_line(int by) { key_screen_line = (key_screen_line + by + KEY_SCREEN_LINES) % KEY_SCREEN_LINES; }

void key_pointer() {
    const int x = input_flags.mouse.x, y = input_flags.mouse.y;
    if (y >= 64) {
        // Text rows stand at 64 + 30 x row, and the split falls between them: y from 64 to 79 is
        // row 0, 80 to 109 row 1. From 350 on, no row is meant.
        const int row = (y - 50) / 30;
        if (row > 9) return;
        const int line = x >= 320 ? row + 10 : row;
        // The right column need not be full; a pointer below its last action changes nothing.
        if (line < KEY_SCREEN_ACTIONS) key_screen_line = line;
    } else if (y >= 2 && y <= 17) {
        key_screen_line = KEY_LINE_RESET;
    } else if (y >= 18 && y <= 33) {
        key_screen_line = KEY_LINE_QUIT;
    }
}

void key_draw() {
    view_buffer_clear();
    for (int a = 0; a < KEY_SCREEN_ACTIONS; ++a) {
        // Action 13 goes to the second column, x = 310, at row 3 x 30 + 64 = 154.
        const int x = (a / 10) * 310, row = (a % 10) * 30 + 64;
        const bool selected = key_screen_line == a;
        // While a key is awaited the highlight moves from the action's name to its key label.
        text_draw_small(selected && !key_waiting, x + 10, row, menu_text(KEY_ACTIONS[a].name));
        // The label is a single character made into a string; a label of 0 gives an empty string,
        // so nothing shows for that key.
        const char label[2] = {char(key_label_of(config.keys[KEY_ACTIONS[a].binding])), '\0'};
        text_draw_small(selected && key_waiting, x + 210, row, label);
    }
    text_draw_small_centred(key_screen_line == KEY_LINE_RESET, 16, menu_text("KM_RESET"));
    text_draw_small_centred(key_screen_line == KEY_LINE_QUIT, 32, menu_text("KM_QUIT"));
    if (key_waiting) text_draw_small_centred(0, 354, menu_text("KM_DOIT"));
    menu_frame_end();
}

}  // namespace

// ---- the tables ----

const uint8_t key_label_tables[3][128] = {
    {
        0x00, 0x01, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0x2D, 0x3D, 0x02, 0x03,
        0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0x5B, 0x5D, 0x04, 0x05, 0x41, 0x53,
        0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0x3B, 0x27, 0x60, 0x06, 0x00, 0x5A, 0x58, 0x43, 0x56,
        0x42, 0x4E, 0x4D, 0x2C, 0x2E, 0x2F, 0x00, 0x2A, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
        0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,
        0x1F, 0x80, 0x81, 0x82, 0x00, 0x00, 0x00, 0x83, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x85, 0x00, 0x86, 0x87, 0x86, 0x00, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91,
        0x92, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    },
    {
        0x00, 0x01, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0x29, 0x3D, 0x02, 0x03,
        0x41, 0x5A, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0x5E, 0x24, 0x04, 0x05, 0x51, 0x53,
        0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0x4D, 0x25, 0x32, 0x06, 0x2A, 0x57, 0x58, 0x43, 0x56,
        0x42, 0x4E, 0x2C, 0x3B, 0x3A, 0x21, 0x61, 0x2A, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
        0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,
        0x1F, 0x80, 0x81, 0x82, 0x62, 0x63, 0x3C, 0x83, 0x84, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B,
        0x85, 0x6C, 0x86, 0x87, 0x86, 0x6D, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91,
        0x92, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x3F, 0x3F,
    },
    {
        0x00, 0x01, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0x5C, 0x27, 0x02, 0x03,
        0x51, 0x57, 0x45, 0x52, 0x54, 0x5A, 0x55, 0x49, 0x4F, 0x50, 0xDC, 0x2B, 0x04, 0x05, 0x41, 0x53,
        0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0xD6, 0xC4, 0x5E, 0x06, 0x23, 0x59, 0x58, 0x43, 0x56,
        0x42, 0x4E, 0x4D, 0x2C, 0x2E, 0x2D, 0x61, 0x2A, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
        0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,
        0x1F, 0x80, 0x81, 0x82, 0x62, 0x63, 0x3C, 0x83, 0x84, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B,
        0x85, 0x6C, 0x86, 0x87, 0x86, 0x6D, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91,
        0x92, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x3F, 0x3F,
    },
};

int key_label_of(int code) {
    // Guards the table index against codes from config that are out of range; such a key gets the
    // empty label 0.
    if (code < 0 || code >= KEY_CODES) return 0;
    const char* lang = font_table_text("LANG");
    // Only the first letter of the "LANG" text counts: F picks table 1, G table 2, and anything
    // else, or no such text, table 0.
    const int table = lang && lang[0] == 'F' ? 1 : lang && lang[0] == 'G' ? 2 : 0;
    return key_label_tables[table][code];
}

// Binding removes the letter's partners first; unbinding leaves the other letters alone. With only
// B bound (word 2), toggling A clears B and gives 1; toggling A again gives 0.
void joy_button_bind_toggle(int32_t* word, int letter) {
    if (letter < 0 || letter >= BUTTON_ACTIONS) return;
    const uint32_t bit = 1u << letter;
    uint32_t w = uint32_t(*word);
    if (!(w & bit)) w &= ~BIND_PARTNERS[letter];
    *word = int32_t(w ^ bit);
    config_changed = 1;
}

void joy_axis_letter_cycle(char* map, int size, int axis, int forward, char last) {
    // The last byte of the map is kept for the terminator, so an axis that would land on it is
    // refused.
    if (axis < 0 || axis >= size - 1) return;
    // A short map is padded with '0' up to the axis: "A" with axis 3 becomes "A000", and one step
    // forward makes it "A00A".
    int len = int(strnlen(map, size_t(size)));
    while (len <= axis) map[len++] = '0';
    // A map that filled all its bytes without a terminator gets one in its last byte.
    map[std::min(len, size - 1)] = '\0';
    char& c = map[axis];
    // The values form a ring of '0', A and on to last. With last F, forward goes from F to '0' and
    // then A, backward from A to '0' and then F. Any other character becomes '0' first.
    if (c == '0')
        c = forward ? 'A' : last;
    else if (c >= 'A' && c <= last)
        c = forward ? (c == last ? '0' : char(c + 1)) : (c == 'A' ? '0' : char(c - 1));
    else
        c = '0';
    config_changed = 1;
}

// ---- sound screen ----

void sound_setup_open() {
    game_state.pause_screen = SCREEN_SOUND;
    call_hook(menu_hooks.title_song_stop);
    sound_bank_load(SOUND_BANK);
    // Looked up by name only after the bank is loaded, as the samples come from it.
    option_song = SndFindSample("OPTSONG");
    option_button = SndFindSample("OPTBUTT");
    SndPlaySingle(option_song, 0);
    sound_screen_line = 0;
}

void sound_setup_step() {
    // Only the keys sound the button here; a line picked by the pointer changes silently.
    if (menu_lines_step(&sound_screen_line, SOUND_LINES)) button_sound();
    // Rows of 46 from 61: y = 61 to 106 is the effects line, the next 46 the music line, then
    // Done.
    menu_pointer_line(&sound_screen_line, 61, 46, SOUND_LINES);
    // Leaves before left, right and confirm are looked at, so nothing is changed in the frame that
    // closes the screen.
    if (input_flags.keys.esc_pressed) {
        sound_setup_leave();
        return;
    }
    if (menu_repeat_left()) {
        // Played even on the Done line, where volume_step then does nothing.
        button_sound();
        volume_step(-VOLUME_STEP);
    }
    if (menu_repeat_right()) {
        button_sound();
        volume_step(VOLUME_STEP);
    }
    if (menu_select()) {
        button_sound();
        // On a volume line confirm only makes the sound; on Done the return skips drawing, since
        // the screen is closed and its samples are gone.
        if (sound_screen_line == SOUND_LINE_DONE) {
            sound_setup_leave();
            return;
        }
    }
    view_buffer_clear();
    text_draw_big_centred(0, 31, menu_text("SND_TITL"));
    text_draw_big_centred(0, 350, menu_text("SND_INFO"));
    const char* labels[2] = {menu_text("SND_FX"), menu_text("SND_MUSI")};
    for (int k = 0; k < 2; ++k) {
        const int row = 87 + 46 * k;
        menu_item_draw_left(sound_screen_line == k, 4, row, labels[k]);
        // Limited again for drawing, because a config value not yet stepped here may lie outside 0
        // to 100 and would push the bar past its scale.
        const int value = std::clamp(*volume_of(k), 0, VOLUME_MAX);
        // The bar is 280 columns long at full volume: 50 ends at 210 + 140 = 350.
        fill_box(4, 210, 75 + 46 * k, 210 + value * 280 / VOLUME_MAX, 86 + 46 * k);
        text_draw_small(0, 175, row, menu_text("SND_0"));
        text_draw_small(0, 498, row, menu_text("SND_100"));
    }
    menu_item_draw(sound_screen_line == SOUND_LINE_DONE, 179, menu_text("SND_DONE"));
    menu_frame_end();
}

// ---- joystick and mouse screens ----

void joystick_setup_open() {
    int32_t buttons = 0, axes = 0;
    // Saved before the zero below overwrites it; joy_leave puts it, or the player's new choice,
    // back into config.
    joystick_screen.joy_on = config.joy_on;
    // The input poll leaves the joystick alone while the screen reads it.
    config.joy_on = 0;
    get_joystick_caps(&buttons, &axes);
    // The device may report more than the screen has room for, so the counts are cut to the sizes
    // of its arrays and rows.
    device_open(JOYSTICK, SCREEN_JOYSTICK, std::clamp(buttons, 0, JOY_SCREEN_BUTTONS), std::clamp(axes, 0, JOY_SCREEN_AXES));
    // One bit per axis in use, so three axes give 7. It needs the clamped count that device_open
    // has just stored.
    input_flags.joystick.axis_mask = (1u << joystick_screen.axes) - 1;
}

void joystick_setup_step() {
    JoystickRecord& j = input_flags.joystick;
    // Read before the step, so the boxes and the cross show this frame's state; with config.joy_on
    // at 0 this screen has to do the reading itself.
    read_joystick(j.axis_mask, j.axes, &j.buttons);
    device_step(JOYSTICK);
}

// The mouse is not asked for its abilities: the screen always shows the same buttons and axes.
void mouse_setup_open() { device_open(MOUSE, SCREEN_MOUSE, MOUSE_SCREEN_BUTTONS, MOUSE_SCREEN_AXES); }

void mouse_setup_step() { device_step(MOUSE); }

// ---- key screen ----

void key_setup_open() {
    game_state.pause_screen = SCREEN_KEYS;
    key_waiting = 0;
    // Starts on the quit line, so a confirm straight after opening changes no binding.
    key_screen_line = KEY_LINE_QUIT;
}

void key_setup_step() {
    // While waiting, lines, pointer and confirm are not handled, so the arrow keys and Enter can
    // be bound like other keys. Esc cancels the wait and so cannot be bound here.
    if (key_waiting) {
        if (input_flags.keys.esc_pressed) {
            key_waiting = 0;
        } else if (const int code = key_first_pressed()) {
            int32_t& bound = config.keys[KEY_ACTIONS[key_screen_line].binding];
            // Choosing the key already bound ends the wait without marking the config as changed.
            // Other actions using the same key keep it.
            if (bound != code) {
                bound = code;
                config_changed = 1;
            }
            key_waiting = 0;
        }
    } else {
        // The single bar polls both keys even if the first one fires, which keeps both repeat
        // deadlines up to date.
        if (menu_repeat_up() | menu_repeat_left()) key_step_line(-1);
        if (menu_repeat_down() | menu_repeat_right()) key_step_line(1);
        if (menu_pointer_moved()) key_pointer();
        if (input_flags.keys.esc_pressed) {
            game_state.pause_screen = SCREEN_OPTIONS;
            return;
        }
        if (menu_select()) {
            if (key_screen_line < KEY_SCREEN_ACTIONS) {
                // The first look for a key comes with the next step, so this frame only draws the
                // prompt.
                key_waiting = 1;
            } else if (key_screen_line == KEY_LINE_RESET) {
                config_reset_keys();
                config_changed = 1;
            } else {
                game_state.pause_screen = SCREEN_OPTIONS;
                return;
            }
        }
    }
    // Reached in both states, so the screen and its prompt keep being drawn while a key is
    // awaited.
    key_draw();
}
