#include "platform/input.h"

#include <array>
#include <cstring>

#include "platform/fatalexit.h"

uint32_t key_block[8];
uint32_t key_pressed_bits[4];
uint32_t key_previous_bits[4];
InputFlags input_flags;

namespace {

uint32_t* const latched = key_block;
uint32_t* const held = key_block + 4;

bool keys_initialised = false;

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
    int code = key_code_of(scan_code, extended);
    uint32_t bit = bit_of(code);
    int word = code >> 5;
    if (down) {
        latched[word] |= bit;
        held[word] |= bit;
    } else {
        held[word] &= ~bit;
    }
}

bool input_keyboard_acquired() { return false; }
bool input_mouse_acquired() { return false; }

void keyboard_update() {
    // Not built yet: poll_keyboard (the buffered keyboard device), then demo recording
    // and playback of the latched words; both come before the pressed bits are taken.
    for (int i = 0; i < 4; ++i) {
        key_pressed_bits[i] = latched[i] & ~key_previous_bits[i];
        key_previous_bits[i] = latched[i];
    }
    derive_key_flags();
    // Not built yet: the action values of the keys the configuration binds.
    collect_typed_chars();
    for (int i = 0; i < 4; ++i) latched[i] = held[i];
}

void input_poll() {
    keyboard_update();
    // mouse, joystick and the demo's zeroing of them follow the keyboard here
}

void input_init() {
    keys_init();
    exit_step_register(ExitStep::Keys, keys_release);
    input_flags.mouse.x = 300;
    input_flags.mouse.y = 180;
    std::memset(input_flags.joystick.axes, 0, sizeof input_flags.joystick.axes);
    input_flags.joystick.buttons = 0;
    // joystick_select_axes (configuration JoyWAxesMap)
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
