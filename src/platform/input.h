// Input: the buffered keyboard and the mouse devices (window messages in their place when
// they cannot be had), the joystick, the key bitmaps with the per-frame key flags and
// action values derived from them, the mouse record and the ring of typed characters.
// Demos record and replay the keyboard through the hooks below.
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
// Events the keyboard device holds, and the most one read takes.
constexpr int KEYBOARD_BUFFER_EVENTS = 128;
constexpr int KEYBOARD_READ_EVENTS = 64;
// An axis closer to its centre than this reads 0.
constexpr float JOYSTICK_DEAD_ZONE = 0.2f;
constexpr int JOYSTICK_AXES = 6;

// One frame of demo keyboard state: a word that is 1, then the four latched words.
constexpr int DEMO_KEYS_SIZE = 20;

// The demo file module fills these in; null means no demo is recorded or played.
struct DemoKeyHooks {
    int (*recording)();                                // non-zero while a demo is recorded
    int (*playing)();                                  // non-zero while a demo plays back
    void (*write_keys)(const uint8_t* payload);        // writes a "KEYS" packet of 20 bytes
    int (*read_keys)(uint8_t* payload);                // reads the next "KEYS" packet: 1 or 0
    void (*demo_close)();                              // closes the demo file
    void (*demo_stop)();                               // stops the running set of demos
};
extern DemoKeyHooks demo_key_hooks;

// A key message from the window: an extended key's code comes from the mapping table;
// down sets the latched and held bits, up clears the held bit.
void key_event(int down, int scan_code, int extended);
// The key code of a scan code with its extended mark.
int key_code_of(int scan_code, int extended);

// Whether the keyboard or the mouse device is acquired; while not, the window messages
// drive them.
bool input_keyboard_acquired();
bool input_mouse_acquired();

// Opens the input devices: the mouse (not in a window, where the window messages give
// it) and the keyboard.  Failures are logged and leave the window messages in their place.
void init_directinput(uint32_t instance, uint32_t window);
void release_directinput();
// Reads the keyboard device's buffered events into the key bitmaps.  When the device is
// had again or lost, held keys the system has up are let go.
void poll_keyboard();

// Once per frame: the keyboard device, the demo's keys, the pressed bitmap, the key flags,
// the action values and the typed characters of this frame, then the latched bitmap
// starts again from the held one.
void keyboard_update();
// Once per frame: the keyboard, then (unless a demo runs) the mouse and the joystick.
void input_poll();
// Key state cleared, cursor at the middle of the view, joystick at rest.
void input_init();
// Forgets the devices and the joystick, as before the program starts (tests).
void input_reset_devices();

// The mouse since the last read: buttons (bit i button i), motion and wheel.
void read_mouse(int32_t* buttons_out, int32_t* dx_out, int32_t* dy_out, int32_t* dz_out);

// Finds the first joystick once; while none is found, every call looks again.
void init_joystick();
void get_joystick_caps(int32_t* buttons_out, int32_t* axes_out);
// The axis mask from the configuration's JoyWAxesMap and the joystick's axes.
void joystick_select_axes();
// The requested axes (-1 to 1, 0 inside the dead zone) and the buttons; 0, or the error
// of the position read with everything zero.
int32_t read_joystick(uint32_t axis_mask, float* axes_out, uint32_t* buttons_out);

// The wait at level start until no key is held; Esc pressed and released, or the window
// closed, ends it early.
void print_key_bits();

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
