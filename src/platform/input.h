// Keyboard state fed by the window messages (until a buffered keyboard device is read),
// the per-frame key flags derived from it, and the ring of typed characters.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int KEY_CODES = 128;

// Key codes the fixed keys and the derived flags use (scan codes, or the extended-key
// codes of the mapping table).
enum KeyCode : int {
    KEY_ESC = 1,
    KEY_EQUALS = 13,
    KEY_TAB = 15,
    KEY_Q = 16,
    KEY_W = 17,
    KEY_T = 20,
    KEY_Y = 21,
    KEY_O = 24,
    KEY_P = 25,
    KEY_LEFT_BRACKET = 26,
    KEY_RIGHT_BRACKET = 27,
    KEY_ENTER = 28,
    KEY_LEFT_CTRL = 29,
    KEY_S = 31,
    KEY_D = 32,
    KEY_F = 33,
    KEY_G = 34,
    KEY_J = 36,
    KEY_APOSTROPHE = 40,
    KEY_LEFT_SHIFT = 42,
    KEY_BACKSLASH = 43,
    KEY_B = 48,
    KEY_N = 49,
    KEY_RIGHT_SHIFT = 54,
    KEY_LEFT_ALT = 56,
    KEY_F1 = 59,  // F1 to F10 are 59 to 68
    KEY_NUMLOCK = 69,  // with left Ctrl: the Pause key
    KEY_CODE_71 = 71,
    KEY_F11 = 87,
    KEY_F12 = 88,
    KEY_RIGHT_CTRL = 97,
    KEY_RIGHT_ALT = 101,
    KEY_HOME = 102,
    KEY_UP = 103,
    KEY_PAGE_UP = 104,
    KEY_LEFT = 105,
    KEY_RIGHT = 106,
    KEY_END = 107,
    KEY_DOWN = 108,
    KEY_PAGE_DOWN = 109,
    KEY_INSERT = 110,
    KEY_DELETE = 111,
};

// Key block: words 0-3 the latched bitmap (down at any moment of this frame), words 4-7
// the held bitmap (down now).
extern uint32_t key_block[8];
// Keys whose latched bit is set this frame and was not in the previous frame.
extern uint32_t key_pressed_bits[4];
extern uint32_t key_previous_bits[4];

struct JoystickRecord {
    uint32_t axis_mask;  // bit i: read axis i
    uint32_t buttons;
    float axes[6];  // X, Y, Z, R, U, V: -1 to 1, 0 inside the dead zone
};

// Each 0 or 1, except the six Shift, Ctrl and Alt values, which hold the masked key bits
// (zero or non-zero).  "pressed": went down this frame; "down": latched this frame.
struct KeyFlags {
    int32_t left_pressed, right_pressed, up_pressed, down_pressed;
    int32_t left_down, right_down, up_down, down_down;
    int32_t esc_pressed;
    int32_t enter_pressed;
    int32_t enter_down;
    int32_t any_down;
    int32_t d_pressed, f_pressed, g_pressed, j_pressed;
    int32_t apostrophe_pressed;
    int32_t n_pressed, p_pressed;
    int32_t q_down;
    int32_t s_pressed, t_pressed;
    int32_t w_down;
    int32_t confirm_pressed;  // any of T, Y, O, S or J
    int32_t equals_pressed;
    int32_t page_up_down, page_down_down, home_down, end_down, insert_down, delete_down;
    int32_t tab_down;
    int32_t backslash_pressed;
    int32_t fkey_pressed[12];  // F1 to F12
    int32_t code69_down;
    int32_t code71_down;
    int32_t left_bracket_down, right_bracket_down;
    int32_t b_pressed;
    int32_t shift_down, ctrl_down, alt_down;
    int32_t shift_pressed, ctrl_pressed, alt_pressed;
    int32_t pause_key;  // left Ctrl and code 69 both latched; right Ctrl does not count
};
static_assert(sizeof(KeyFlags) == 57 * 4);

struct MouseRecord {
    int32_t x;  // menu cursor 0-599
    int32_t y;  // 0-359
    int32_t wheel_total;
    int32_t buttons;  // bit 0 left, 1 right, 2 third, 3 fourth
    int32_t motion_x, motion_y, wheel_motion;
};

// Values of the bound keys of the configuration, 0 or non-zero.
struct ActionValues {
    int32_t left, right, up, down, jump, side, fire;  // down
    int32_t sniper;                                   // pressed
    int32_t turbo;                                    // down
    int32_t sturbo;                                   // pressed
    int32_t look_up, look_down, zoom_in, zoom_out;    // down
    int32_t weapon[10];                               // pressed
    int32_t item_next, item_prev, item_use;           // pressed
    int32_t side_left, side_right;                    // down
};

struct InputFlags {
    JoystickRecord joystick;
    KeyFlags keys;
    MouseRecord mouse;
    ActionValues actions;
};
static_assert(sizeof(InputFlags) == (8 + 57 + 7 + 29) * 4);
static_assert(offsetof(InputFlags, keys) == 32 && offsetof(InputFlags, mouse) == 32 + 57 * 4);

extern InputFlags input_flags;

constexpr int TYPED_RING_SIZE = 32;

// A key message from the window: an extended key's code comes from the mapping table;
// down sets the latched and held bits, up clears the held bit.
void key_event(int down, int scan_code, int extended);
// The key code of a scan code with its extended mark.
int key_code_of(int scan_code, int extended);

// Whether a buffered keyboard or an exclusive mouse device is acquired; while not, the
// window messages drive them.
bool input_keyboard_acquired();
bool input_mouse_acquired();

// Once per frame: the pressed bitmap, the key flags and the typed characters of this
// frame, then the latched bitmap starts again from the held one.
void keyboard_update();
void input_poll();
// Key state cleared, cursor at the middle of the view, joystick at rest.
void input_init();

// keys_init clears the key flags and the key block once until keys_release allows it again.
void keys_init();
void keys_release();
// Clears what a frame derives (pressed, previous, latched, flags); keys still held stay held.
void keys_reset();
// Clears all eight words of the key block.
void keys_clear();

// The latched or pressed bit of code; 29, 42 and 56 stand for either Ctrl, Shift or Alt.
int key_held(int code);
int key_pressed(int code);
// The lowest code pressed this frame with the right Shift, Ctrl and Alt reported as the
// left ones; 0 when none.
int key_first_pressed();
// The letter or digit of a code, 0 for any other.
char key_to_char(int code);

void typed_chars_reset();
// When something was typed since the last call: the 32 ring characters oldest first in a
// buffer of this module, and the address of its terminating NUL (the text starts 32
// bytes before it); else null.
const char* typed_chars_take();
