#include "platform/input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "host/host.h"
#include "platform/config.h"
#include "platform/debuglog.h"
#include "platform/fatalexit.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/window.h"

uint32_t key_block[8];
uint32_t key_pressed_bits[4];
uint32_t key_previous_bits[4];
InputFlags input_flags;
DemoKeyHooks demo_key_hooks;

namespace {

uint32_t* const latched = key_block;
uint32_t* const held = key_block + 4;

bool keys_initialised = false;

// The input devices: whether each exists, and the acquired marks the window procedure
// reads to leave the keys and the mouse to them.
bool input_open = false;
bool keyboard_device = false;
bool mouse_device = false;
bool keyboard_mark = false;
bool mouse_mark = false;

// The joystick as found: its buttons and axes (at most the record's six), and per axis
// the centre and the reciprocal of the half range (0 for an axis without a range).
struct JoystickInfo {
    bool found;
    int32_t buttons;
    int32_t axes;
    int32_t centre[JOYSTICK_AXES];
    float scale[JOYSTICK_AXES];
};
JoystickInfo joystick_info;

// Set while the poll that a key stopping a demo asks for runs.
bool demo_repoll = false;

constexpr uint32_t PRINT_KEY_BITS_IDLE_MS = 10;

// A ring never written to holds blanks, as after typed_chars_reset.
constexpr std::array<char, TYPED_RING_SIZE> blank_ring() {
    std::array<char, TYPED_RING_SIZE> ring{};
    ring.fill(' ');
    return ring;
}

std::array<char, TYPED_RING_SIZE> typed_ring = blank_ring();
int typed_pos = 0;
bool typed_mark = false;
char typed_out[TYPED_RING_SIZE + 1];

// Extended keys (scan code without its extended mark) to key codes; every other
// extended key is 127.
constexpr uint8_t extended_code(int scan) {
    switch (scan) {
    case 28: return 96;   // keypad Enter
    case 29: return 97;   // right Ctrl
    case 53: return 99;   // keypad /
    case 55: return 100;  // Print Screen
    case 56: return 101;  // right Alt
    case 71: return 102;  // Home
    case 72: return 103;  // Up
    case 73: return 104;  // Page Up
    case 75: return 105;  // Left
    case 77: return 106;  // Right
    case 79: return 107;  // End
    case 80: return 108;  // Down
    case 81: return 109;  // Page Down
    case 82: return 110;  // Insert
    case 83: return 111;  // Delete
    case 111: return 112;
    default: return 127;
    }
}

constexpr uint32_t bit_of(int code) { return 1u << (code & 31); }

int32_t bit_in(const uint32_t* bits, int code) {
    return (bits[code >> 5] & bit_of(code)) ? 1 : 0;
}

// Codes from the configuration may lie anywhere; outside 0-127 no key has them.
bool valid_code(int code) { return code >= 0 && code < KEY_CODES; }

// The raw bits of two codes in one value, zero or non-zero.
int32_t masked(const uint32_t* bits, int a, int b) {
    return int32_t((bits[a >> 5] & bit_of(a)) | (bits[b >> 5] & bit_of(b)));
}

// Letters a to z and digits 0 to 9 by their key codes, in the order the ring gets them.
constexpr uint8_t letter_codes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
constexpr uint8_t digit_codes[10] = {11, 2, 3, 4, 5, 6, 7, 8, 9, 10};

void derive_key_flags() {
    const uint32_t* p = key_pressed_bits;
    const uint32_t* l = latched;
    KeyFlags& k = input_flags.keys;
    k.left_pressed = bit_in(p, KEY_LEFT);
    k.right_pressed = bit_in(p, KEY_RIGHT);
    k.up_pressed = bit_in(p, KEY_UP);
    k.down_pressed = bit_in(p, KEY_DOWN);
    k.left_down = bit_in(l, KEY_LEFT);
    k.right_down = bit_in(l, KEY_RIGHT);
    k.up_down = bit_in(l, KEY_UP);
    k.down_down = bit_in(l, KEY_DOWN);
    k.esc_pressed = bit_in(p, KEY_ESC);
    k.enter_pressed = bit_in(p, KEY_ENTER);
    k.enter_down = bit_in(l, KEY_ENTER);
    k.any_down = (l[0] | l[1] | l[2] | l[3]) ? 1 : 0;
    k.d_pressed = bit_in(p, KEY_D);
    k.f_pressed = bit_in(p, KEY_F);
    k.g_pressed = bit_in(p, KEY_G);
    k.j_pressed = bit_in(p, KEY_J);
    k.apostrophe_pressed = bit_in(p, KEY_APOSTROPHE);
    k.n_pressed = bit_in(p, KEY_N);
    k.p_pressed = bit_in(p, KEY_P);
    k.q_down = bit_in(l, KEY_Q);
    k.s_pressed = bit_in(p, KEY_S);
    k.t_pressed = bit_in(p, KEY_T);
    k.w_down = bit_in(l, KEY_W);
    k.confirm_pressed = (bit_in(p, KEY_T) | bit_in(p, KEY_Y) | bit_in(p, KEY_O) |
                         bit_in(p, KEY_S) | bit_in(p, KEY_J));
    k.equals_pressed = bit_in(p, KEY_EQUALS);
    k.page_up_down = bit_in(l, KEY_PAGE_UP);
    k.page_down_down = bit_in(l, KEY_PAGE_DOWN);
    k.home_down = bit_in(l, KEY_HOME);
    k.end_down = bit_in(l, KEY_END);
    k.insert_down = bit_in(l, KEY_INSERT);
    k.delete_down = bit_in(l, KEY_DELETE);
    k.tab_down = bit_in(l, KEY_TAB);
    k.backslash_pressed = bit_in(p, KEY_BACKSLASH);
    for (int i = 0; i < 10; ++i) k.fkey_pressed[i] = bit_in(p, KEY_F1 + i);
    k.fkey_pressed[10] = bit_in(p, KEY_F11);
    k.fkey_pressed[11] = bit_in(p, KEY_F12);
    k.code69_down = bit_in(l, KEY_NUMLOCK);
    k.code71_down = bit_in(l, KEY_CODE_71);
    k.left_bracket_down = bit_in(l, KEY_LEFT_BRACKET);
    k.right_bracket_down = bit_in(l, KEY_RIGHT_BRACKET);
    k.b_pressed = bit_in(p, KEY_B);
    k.shift_down = masked(l, KEY_LEFT_SHIFT, KEY_RIGHT_SHIFT);
    k.ctrl_down = masked(l, KEY_LEFT_CTRL, KEY_RIGHT_CTRL);
    k.alt_down = masked(l, KEY_LEFT_ALT, KEY_RIGHT_ALT);
    k.shift_pressed = masked(p, KEY_LEFT_SHIFT, KEY_RIGHT_SHIFT);
    k.ctrl_pressed = masked(p, KEY_LEFT_CTRL, KEY_RIGHT_CTRL);
    k.alt_pressed = masked(p, KEY_LEFT_ALT, KEY_RIGHT_ALT);
    k.pause_key = bit_in(l, KEY_LEFT_CTRL) & bit_in(l, KEY_NUMLOCK);
}

void typed_append(char c) {
    typed_ring[typed_pos] = c;
    typed_pos = (typed_pos + 1) % TYPED_RING_SIZE;
}

// Several letters in one frame go in alphabetical order, then the digits: the frame
// does not keep the order in which they went down.
void collect_typed_chars() {
    bool any = false;
    for (int i = 0; i < 26; ++i) {
        if (!bit_in(key_pressed_bits, letter_codes[i])) continue;
        typed_append(char('a' + i));
        any = true;
    }
    for (int i = 0; i < 10; ++i) {
        if (!bit_in(key_pressed_bits, digit_codes[i])) continue;
        typed_append(char('0' + i));
        any = true;
    }
    if (any) typed_mark = true;
}

}  // namespace

int key_code_of(int scan_code, int extended) {
    int scan = scan_code & 127;
    return extended ? extended_code(scan) : scan;
}

void key_event(int down, int scan_code, int extended) {
    const int code = key_code_of(scan_code, extended);
    const uint32_t bit = bit_of(code);
    const int word = code >> 5;
    if (down) {
        latched[word] |= bit;
        held[word] |= bit;
    } else {
        held[word] &= ~bit;
    }
}

bool input_keyboard_acquired() { return keyboard_device && keyboard_mark; }
bool input_mouse_acquired() { return mouse_device && mouse_mark; }

namespace {

// A device that cannot be acquired only because the window does not have the focus yet
// (it comes a moment after the window opens on some desktops) is kept: the next read
// acquires it.
bool device_usable(int32_t acquire_result, bool* mark) {
    *mark = acquire_result == HOST_OK;
    return acquire_result == HOST_OK || acquire_result == HOST_ERR_NO_FOCUS;
}

bool device_needs_acquire(int32_t read_result) {
    return read_result == HOST_ERR_INPUT_LOST || read_result == HOST_ERR_NOT_ACQUIRED;
}

// Lets go of the held keys the system has up now.  The keys come from the device or from
// the window messages, never both, and a release can fall between the two when they hand
// over: a message still queued when the device is had again, or a key let go after the
// device was lost but before the messages are taken.  Such a key would stay held for
// good.  Nothing is put down here: a key whose press fell between the two stays up until
// it is pressed again, as no press is made up.
void let_go_keys_up_now() {
    uint32_t down[HOST_KEY_INDEXES / 32];
    host_keys_down(down);
    uint32_t codes[4] = {};
    for (int i = 0; i < HOST_KEY_INDEXES; ++i) {
        if (!(down[i >> 5] & (1u << (i & 31)))) continue;
        const int code = key_code_of(i & 127, i >> 7);
        codes[code >> 5] |= bit_of(code);
    }
    for (int w = 0; w < 4; ++w) held[w] &= codes[w];
}

}  // namespace

void init_directinput(uint32_t instance, uint32_t window) {
    (void)instance;
    (void)window;
    if (host_input_open() != HOST_OK) {
        debug_log("Cannot initialise directinput");
        return;
    }
    input_open = true;
    if (!windowed) {
        if (host_mouse_create(true) == HOST_OK && device_usable(host_mouse_acquire(), &mouse_mark)) {
            mouse_device = true;
        } else {
            debug_log("Cannot initialise mouse from directinput");
            host_mouse_release();
            mouse_mark = false;
        }
    }
    if (host_keyboard_create(KEYBOARD_BUFFER_EVENTS) == HOST_OK &&
        device_usable(host_keyboard_acquire(), &keyboard_mark)) {
        keyboard_device = true;
    } else {
        debug_log("Cannot initialise keyboard from directinput");
        host_keyboard_release();
        keyboard_mark = false;
    }
}

void release_directinput() {
    if (mouse_device) host_mouse_release();
    if (keyboard_device) host_keyboard_release();
    if (input_open) host_input_close();
    mouse_device = keyboard_device = input_open = false;
    mouse_mark = keyboard_mark = false;
}

void poll_keyboard() {
    if (!keyboard_device) return;
    const bool had_keys = keyboard_mark;
    keyboard_mark = true;
    HostKeyEvent events[KEYBOARD_READ_EVENTS];
    int count = 0;
    int32_t rc = host_keyboard_read(events, KEYBOARD_READ_EVENTS, &count);
    if (device_needs_acquire(rc)) {
        const bool acquired = host_keyboard_acquire() == HOST_OK;
        // The keys change hands here: the device is had (again), or it is lost and the
        // window messages take over.  While it stays lost nothing changes hands.
        if (acquired || had_keys) let_go_keys_up_now();
        if (!acquired) {
            keyboard_mark = false;
            return;
        }
        rc = host_keyboard_read(events, KEYBOARD_READ_EVENTS, &count);
    }
    if (rc != HOST_OK) return;
    count = std::clamp(count, 0, KEYBOARD_READ_EVENTS);
    for (int i = 0; i < count; ++i)
        key_event(events[i].down ? 1 : 0, events[i].scan_code, events[i].extended);
}

namespace {

bool demo_playing() { return demo_key_hooks.playing && demo_key_hooks.playing(); }
bool demo_recording() { return demo_key_hooks.recording && demo_key_hooks.recording(); }

void put_word(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t get_word(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Set when a key that stopped a demo had the whole poll run again inside keyboard_update.
bool polled_again = false;

// Records this frame's latched words, or replays the recorded ones; false when the
// frame's keyboard work ends here.
bool demo_keys() {
    const DemoKeyHooks& d = demo_key_hooks;
    if (demo_recording() && d.write_keys) {
        uint8_t payload[DEMO_KEYS_SIZE];
        put_word(payload, 1);
        for (int i = 0; i < 4; ++i) put_word(payload + 4 + 4 * i, latched[i]);
        d.write_keys(payload);
    }
    if (!demo_playing()) return true;
    if (latched[0] | latched[1] | latched[2] | latched[3]) {
        // The player touched a key: the demos stop and the frame is read again for real.
        call_hook(d.demo_close);
        call_hook(d.demo_stop);
        keys_clear();
        if (!demo_repoll) {
            demo_repoll = true;
            input_poll();
            demo_repoll = false;
            polled_again = true;
        }
        return false;
    }
    uint8_t payload[DEMO_KEYS_SIZE] = {};
    // A packet whose first word is not 1 is damaged: the demo ends there, as at its end.
    if (!d.read_keys || !d.read_keys(payload) || get_word(payload) != 1) {
        call_hook(d.demo_close);
        keys_clear();
        game_state.demo_next_wanted = 1;
        return false;
    }
    for (int i = 0; i < 4; ++i) latched[i] = get_word(payload + 4 + 4 * i);
    return true;
}

// Codes from the configuration are checked by key_held and key_pressed.
void derive_action_values() {
    const int32_t* k = config.keys;
    ActionValues& a = input_flags.actions;
    a.left = key_held(k[BIND_LEFT]);
    a.right = key_held(k[BIND_RIGHT]);
    a.up = key_held(k[BIND_UP]);
    a.down = key_held(k[BIND_DOWN]);
    a.jump = key_held(k[BIND_JUMP]);
    a.side = key_held(k[BIND_SIDE]);
    a.fire = key_held(k[BIND_FIRE]);
    a.sniper = key_pressed(k[BIND_SNIPER]);
    a.turbo = key_held(k[BIND_TURBO]);
    a.sturbo = key_pressed(k[BIND_STURBO]);
    a.look_up = key_held(k[BIND_LOOK_UP]);
    a.look_down = key_held(k[BIND_LOOK_DOWN]);
    a.zoom_in = key_held(k[BIND_ZOOM_IN]);
    a.zoom_out = key_held(k[BIND_ZOOM_OUT]);
    for (int i = 0; i < 10; ++i) a.weapon[i] = key_pressed(k[BIND_WEAPON_FIRST + i]);
    a.item_next = key_pressed(k[BIND_ITEM_NEXT]);
    a.item_prev = key_pressed(k[BIND_ITEM_PREV]);
    a.item_use = key_pressed(k[BIND_ITEM_USE]);
    a.side_left = key_held(k[BIND_SIDE_L]);
    a.side_right = key_held(k[BIND_SIDE_R]);
}

int32_t clamp_cursor(int32_t at, int32_t motion, int32_t size) {
    return int32_t(std::clamp<int64_t>(int64_t(at) + motion, 0, size - 1));
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void keyboard_update() {
    poll_keyboard();
    if (!demo_keys()) return;
    for (int i = 0; i < 4; ++i) {
        key_pressed_bits[i] = latched[i] & ~key_previous_bits[i];
        key_previous_bits[i] = latched[i];
    }
    derive_key_flags();
    derive_action_values();
    collect_typed_chars();
    for (int i = 0; i < 4; ++i) latched[i] = held[i];
}

void input_poll() {
    polled_again = false;
    keyboard_update();
    if (polled_again) {
        polled_again = false;
        return;
    }
    MouseRecord& m = input_flags.mouse;
    JoystickRecord& j = input_flags.joystick;
    if (demo_playing() || demo_recording()) {
        // The mouse is still read, so that what it gathers during the demo does not all
        // arrive in the first frame after it.
        int32_t unused[4];
        read_mouse(&unused[0], &unused[1], &unused[2], &unused[3]);
        m = MouseRecord{};
        std::memset(j.axes, 0, sizeof j.axes);
        j.buttons = 0;
        return;
    }
    read_mouse(&m.buttons, &m.motion_x, &m.motion_y, &m.wheel_motion);
    m.x = clamp_cursor(m.x, m.motion_x, 600);
    m.y = clamp_cursor(m.y, m.motion_y, 360);
    m.wheel_total = int32_t(uint32_t(m.wheel_total) + uint32_t(m.wheel_motion));
    if (config.joy_on) read_joystick(j.axis_mask, j.axes, &j.buttons);
}

void input_init() {
    keys_init();
    exit_step_register(ExitStep::Keys, keys_release);
    input_flags.mouse.x = 300;
    input_flags.mouse.y = 180;
    std::memset(input_flags.joystick.axes, 0, sizeof input_flags.joystick.axes);
    input_flags.joystick.buttons = 0;
    joystick_select_axes();
}

void input_reset_devices() {
    input_open = keyboard_device = mouse_device = false;
    keyboard_mark = mouse_mark = false;
    joystick_info = JoystickInfo{};
    demo_key_hooks = DemoKeyHooks{};
    demo_repoll = false;
    polled_again = false;
}

void read_mouse(int32_t* buttons_out, int32_t* dx_out, int32_t* dy_out, int32_t* dz_out) {
    if (mouse_device) {
        mouse_mark = true;
        HostMouseState state;
        int32_t rc = host_mouse_read(&state);
        if (device_needs_acquire(rc)) {
            if (host_mouse_acquire() == HOST_OK)
                rc = host_mouse_read(&state);
            else
                mouse_mark = false;
        }
        if (rc == HOST_OK) {
            int32_t buttons = 0;
            for (int i = 0; i < 4; ++i)
                if (state.buttons[i] & 0x80) buttons |= 1 << i;
            *buttons_out = buttons;
            *dx_out = state.dx;
            *dy_out = state.dy;
            *dz_out = state.dz;
            // What the window gathered meanwhile is not the device's motion, and a button it
            // saw go down may have come up while the device had it.
            window_mouse_dx = window_mouse_dy = 0;
            window_mouse_buttons = 0;
            return;
        }
        // A device that cannot be read leaves no motion of an earlier frame behind: the
        // window messages give the mouse until it is acquired again.
    }
    const uint32_t b = window_mouse_buttons;
    *buttons_out = ((b & HOST_MK_LBUTTON) ? 1 : 0) | ((b & HOST_MK_RBUTTON) ? 2 : 0) |
                   ((b & HOST_MK_MBUTTON) ? 4 : 0);
    *dx_out = window_mouse_dx;
    *dy_out = window_mouse_dy;
    *dz_out = 0;
    window_mouse_dx = window_mouse_dy = 0;
}

void init_joystick() {
    if (joystick_info.found) return;
    if (host_joystick_count() <= 0) return;
    HostJoyCaps caps;
    if (host_joystick_caps(&caps) != HOST_OK) return;
    JoystickInfo info{};
    info.found = true;
    // The records hold 32 buttons and six axes; a device with more is read that far.
    info.buttons = std::clamp(caps.buttons, 0, 32);
    info.axes = std::clamp(caps.axes, 0, JOYSTICK_AXES);
    for (int i = 0; i < JOYSTICK_AXES; ++i) {
        const int64_t lo = caps.axis_min[i], hi = caps.axis_max[i];
        info.centre[i] = int32_t((lo + hi) / 2);
        const int64_t half = (hi - lo) >> 1;
        info.scale[i] = half != 0 ? 1.0f / float(half) : 0.0f;
    }
    joystick_info = info;
    joystick_select_axes();
}

void get_joystick_caps(int32_t* buttons_out, int32_t* axes_out) {
    init_joystick();
    *buttons_out = joystick_info.buttons;
    *axes_out = joystick_info.axes;
}

void joystick_select_axes() {
    init_joystick();
    const char* map = config.joy_w_axes_map;
    uint32_t mask = 0;
    for (int i = 0; i < joystick_info.axes && i < CONFIG_JOY_AXES_SIZE && map[i]; ++i)
        if (is_letter(map[i])) mask |= 1u << i;
    input_flags.joystick.axis_mask = mask;
}

int32_t read_joystick(uint32_t axis_mask, float* axes_out, uint32_t* buttons_out) {
    init_joystick();
    for (int i = 0; i < JOYSTICK_AXES; ++i) axes_out[i] = 0.0f;
    *buttons_out = 0;
    axis_mask &= (1u << JOYSTICK_AXES) - 1;
    HostJoyPosition pos;
    const int32_t rc = host_joystick_position(HOST_JOY_RETURN_BUTTONS | axis_mask, &pos);
    if (rc != HOST_OK) return rc;
    for (int i = 0; i < JOYSTICK_AXES; ++i) {
        if (!(axis_mask & (1u << i))) continue;
        float v = float(int64_t(pos.axis[i]) - joystick_info.centre[i]) * joystick_info.scale[i];
        if (std::fabs(v) < JOYSTICK_DEAD_ZONE) v = 0.0f;
        axes_out[i] = v;
    }
    *buttons_out = pos.buttons;
    return 0;
}

void print_key_bits() {
    constexpr uint32_t CODE_127 = 1u << 31;  // the code of every unmapped extended key
    bool esc_pressed = false;
    // A closed window ends the wait too: nothing can let the keys go any more.
    while (!game_state.quit_requested && (held[0] | held[1] | held[2] | (held[3] & ~CODE_127))) {
        pump_messages();
        input_poll();
        if (input_flags.keys.esc_pressed) esc_pressed = true;
        if (esc_pressed && !bit_in(held, KEY_ESC)) {
            debug_logf("KEYBITS %8.8X %8.8X %8.8X %8.8X", unsigned(held[0]), unsigned(held[1]),
                       unsigned(held[2]), unsigned(held[3]));
            break;
        }
        keys_reset();
        // Keys are let go at a person's pace; the wait need not keep a processor busy.
        host_idle(PRINT_KEY_BITS_IDLE_MS);
    }
    keys_reset();
}
void keys_init() {
    if (keys_initialised) return;
    keys_initialised = true;
    input_flags.keys = KeyFlags{};
    std::memset(key_block, 0, sizeof key_block);
}

void keys_release() { keys_initialised = false; }

void keys_reset() {
    std::memset(key_pressed_bits, 0, sizeof key_pressed_bits);
    std::memset(key_previous_bits, 0, sizeof key_previous_bits);
    std::memset(latched, 0, 4 * sizeof(uint32_t));
    input_flags.keys = KeyFlags{};
}

void keys_clear() { std::memset(key_block, 0, sizeof key_block); }

int key_held(int code) {
    switch (code) {
    case KEY_LEFT_CTRL: return input_flags.keys.ctrl_down;
    case KEY_LEFT_SHIFT: return input_flags.keys.shift_down;
    case KEY_LEFT_ALT: return input_flags.keys.alt_down;
    default: return valid_code(code) ? bit_in(latched, code) : 0;
    }
}

int key_pressed(int code) {
    switch (code) {
    case KEY_LEFT_CTRL: return input_flags.keys.ctrl_pressed;
    case KEY_LEFT_SHIFT: return input_flags.keys.shift_pressed;
    case KEY_LEFT_ALT: return input_flags.keys.alt_pressed;
    default: return valid_code(code) ? bit_in(key_pressed_bits, code) : 0;
    }
}

int key_first_pressed() {
    for (int code = 0; code < KEY_CODES; ++code) {
        if (!bit_in(key_pressed_bits, code)) continue;
        switch (code) {
        case KEY_RIGHT_SHIFT: return KEY_LEFT_SHIFT;
        case KEY_RIGHT_CTRL: return KEY_LEFT_CTRL;
        case KEY_RIGHT_ALT: return KEY_LEFT_ALT;
        default: return code;
        }
    }
    return 0;
}

char key_to_char(int code) {
    static constexpr char low[] = "??1234567890_???QWERTYUIOP????AS";
    static constexpr char high[] = "DFGHJKL?????ZXCVBNM?????????????";
    if (code < 0 || code >= 64) return 0;
    char c = code < 32 ? low[code] : high[code - 32];
    return c == '?' ? 0 : c;
}

void typed_chars_reset() {
    typed_ring = blank_ring();
    typed_pos = 0;
}

const char* typed_chars_take() {
    if (!typed_mark) return nullptr;
    typed_mark = false;
    for (int i = 0; i < TYPED_RING_SIZE; ++i)
        typed_out[i] = typed_ring[(typed_pos + i) % TYPED_RING_SIZE];
    typed_out[TYPED_RING_SIZE] = '\0';
    return typed_out + TYPED_RING_SIZE;
}
