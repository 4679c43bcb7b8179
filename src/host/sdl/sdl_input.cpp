// The SDL backend's input devices: keys and mouse from SDL's events into the host core,
// the pointer taken in relative mode for the exclusive mouse, and SDL's first joystick
// or game controller.
#include <algorithm>

#include "host/backend.h"
#include "host/sdl/sdl_internal.h"

// SDL scancodes to PC set-1 scan codes: the one table for the window messages and the
// keyboard device.
int sdl_pc_scan_code(SDL_Scancode sc) {
    // The mark sits above the low byte, so a marked code is still one int: right Ctrl is 29 with
    // 0x100, 285 in all. Callers split it again into the number and an extended flag.
    constexpr int EXT = SDL_PC_EXTENDED;
    switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 1;
    case SDL_SCANCODE_1: return 2;
    case SDL_SCANCODE_2: return 3;
    case SDL_SCANCODE_3: return 4;
    case SDL_SCANCODE_4: return 5;
    case SDL_SCANCODE_5: return 6;
    case SDL_SCANCODE_6: return 7;
    case SDL_SCANCODE_7: return 8;
    case SDL_SCANCODE_8: return 9;
    case SDL_SCANCODE_9: return 10;
    case SDL_SCANCODE_0: return 11;
    case SDL_SCANCODE_MINUS: return 12;
    case SDL_SCANCODE_EQUALS: return 13;
    case SDL_SCANCODE_BACKSPACE: return 14;
    case SDL_SCANCODE_TAB: return 15;
    case SDL_SCANCODE_Q: return 16;
    case SDL_SCANCODE_W: return 17;
    case SDL_SCANCODE_E: return 18;
    case SDL_SCANCODE_R: return 19;
    case SDL_SCANCODE_T: return 20;
    case SDL_SCANCODE_Y: return 21;
    case SDL_SCANCODE_U: return 22;
    case SDL_SCANCODE_I: return 23;
    case SDL_SCANCODE_O: return 24;
    case SDL_SCANCODE_P: return 25;
    case SDL_SCANCODE_LEFTBRACKET: return 26;
    case SDL_SCANCODE_RIGHTBRACKET: return 27;
    case SDL_SCANCODE_RETURN: return 28;
    case SDL_SCANCODE_LCTRL: return 29;
    case SDL_SCANCODE_A: return 30;
    case SDL_SCANCODE_S: return 31;
    case SDL_SCANCODE_D: return 32;
    case SDL_SCANCODE_F: return 33;
    case SDL_SCANCODE_G: return 34;
    case SDL_SCANCODE_H: return 35;
    case SDL_SCANCODE_J: return 36;
    case SDL_SCANCODE_K: return 37;
    case SDL_SCANCODE_L: return 38;
    case SDL_SCANCODE_SEMICOLON: return 39;
    case SDL_SCANCODE_APOSTROPHE: return 40;
    case SDL_SCANCODE_GRAVE: return 41;
    case SDL_SCANCODE_LSHIFT: return 42;
    case SDL_SCANCODE_BACKSLASH: return 43;
    case SDL_SCANCODE_Z: return 44;
    case SDL_SCANCODE_X: return 45;
    case SDL_SCANCODE_C: return 46;
    case SDL_SCANCODE_V: return 47;
    case SDL_SCANCODE_B: return 48;
    case SDL_SCANCODE_N: return 49;
    case SDL_SCANCODE_M: return 50;
    case SDL_SCANCODE_COMMA: return 51;
    case SDL_SCANCODE_PERIOD: return 52;
    case SDL_SCANCODE_SLASH: return 53;
    case SDL_SCANCODE_RSHIFT: return 54;
    case SDL_SCANCODE_KP_MULTIPLY: return 55;
    case SDL_SCANCODE_LALT: return 56;
    case SDL_SCANCODE_SPACE: return 57;
    case SDL_SCANCODE_CAPSLOCK: return 58;
    case SDL_SCANCODE_F1: return 59;
    case SDL_SCANCODE_F2: return 60;
    case SDL_SCANCODE_F3: return 61;
    case SDL_SCANCODE_F4: return 62;
    case SDL_SCANCODE_F5: return 63;
    case SDL_SCANCODE_F6: return 64;
    case SDL_SCANCODE_F7: return 65;
    case SDL_SCANCODE_F8: return 66;
    case SDL_SCANCODE_F9: return 67;
    case SDL_SCANCODE_F10: return 68;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 69;
    case SDL_SCANCODE_SCROLLLOCK: return 70;
    case SDL_SCANCODE_KP_7: return 71;
    case SDL_SCANCODE_KP_8: return 72;
    case SDL_SCANCODE_KP_9: return 73;
    case SDL_SCANCODE_KP_MINUS: return 74;
    case SDL_SCANCODE_KP_4: return 75;
    case SDL_SCANCODE_KP_5: return 76;
    case SDL_SCANCODE_KP_6: return 77;
    case SDL_SCANCODE_KP_PLUS: return 78;
    case SDL_SCANCODE_KP_1: return 79;
    case SDL_SCANCODE_KP_2: return 80;
    case SDL_SCANCODE_KP_3: return 81;
    case SDL_SCANCODE_KP_0: return 82;
    case SDL_SCANCODE_KP_PERIOD: return 83;
    case SDL_SCANCODE_F11: return 87;
    case SDL_SCANCODE_F12: return 88;
    // SysRq has its own number, apart from Print Screen, which is 55 with the extended mark.
    case SDL_SCANCODE_SYSREQ: return 84;
    case SDL_SCANCODE_NONUSBACKSLASH: return 86;  // the ISO key beside left Shift
    case SDL_SCANCODE_KP_EQUALS: return 89;
    case SDL_SCANCODE_F13: return 100;
    case SDL_SCANCODE_F14: return 101;
    case SDL_SCANCODE_F15: return 102;
    case SDL_SCANCODE_F16: return 103;
    case SDL_SCANCODE_F17: return 104;
    case SDL_SCANCODE_F18: return 105;
    case SDL_SCANCODE_F19: return 106;
    case SDL_SCANCODE_F20: return 107;
    case SDL_SCANCODE_F21: return 108;
    case SDL_SCANCODE_F22: return 109;
    case SDL_SCANCODE_F23: return 110;
    case SDL_SCANCODE_INTERNATIONAL2: return 112;  // Katakana/Hiragana
    case SDL_SCANCODE_INTERNATIONAL1: return 115;  // Ro
    case SDL_SCANCODE_F24: return 118;
    case SDL_SCANCODE_INTERNATIONAL4: return 121;  // Henkan
    case SDL_SCANCODE_INTERNATIONAL5: return 123;  // Muhenkan
    case SDL_SCANCODE_INTERNATIONAL3: return 125;  // Yen
    case SDL_SCANCODE_KP_COMMA: return 126;
    // The Pause key sends left Ctrl and NumLock's code, as on the PC keyboard.
    case SDL_SCANCODE_PAUSE: return 69 | SDL_PC_PAUSE;
    case SDL_SCANCODE_KP_ENTER: return 28 | EXT;
    case SDL_SCANCODE_RCTRL: return 29 | EXT;
    case SDL_SCANCODE_KP_DIVIDE: return 53 | EXT;
    case SDL_SCANCODE_PRINTSCREEN: return 55 | EXT;
    case SDL_SCANCODE_RALT: return 56 | EXT;
    // The navigation keys share the keypad's numbers and differ from them by the mark alone: Home
    // is 71 with it, keypad 7 is 71 without. Losing the mark would make the two keys one.
    case SDL_SCANCODE_HOME: return 71 | EXT;
    case SDL_SCANCODE_UP: return 72 | EXT;
    case SDL_SCANCODE_PAGEUP: return 73 | EXT;
    case SDL_SCANCODE_LEFT: return 75 | EXT;
    case SDL_SCANCODE_RIGHT: return 77 | EXT;
    case SDL_SCANCODE_END: return 79 | EXT;
    case SDL_SCANCODE_DOWN: return 80 | EXT;
    case SDL_SCANCODE_PAGEDOWN: return 81 | EXT;
    case SDL_SCANCODE_INSERT: return 82 | EXT;
    case SDL_SCANCODE_DELETE: return 83 | EXT;
    // The media and browser keys also reuse plain numbers: 16 with the mark is the previous-track
    // key, 16 without it is Q.
    case SDL_SCANCODE_AUDIOPREV: return 16 | EXT;
    case SDL_SCANCODE_AUDIONEXT: return 25 | EXT;
    case SDL_SCANCODE_MUTE: return 32 | EXT;
    case SDL_SCANCODE_CALCULATOR: return 33 | EXT;
    case SDL_SCANCODE_AUDIOPLAY: return 34 | EXT;
    case SDL_SCANCODE_AUDIOSTOP: return 36 | EXT;
    case SDL_SCANCODE_VOLUMEDOWN: return 46 | EXT;
    case SDL_SCANCODE_VOLUMEUP: return 48 | EXT;
    case SDL_SCANCODE_AC_HOME: return 50 | EXT;
    case SDL_SCANCODE_POWER: return 94 | EXT;
    case SDL_SCANCODE_SLEEP: return 95 | EXT;
    case SDL_SCANCODE_AC_SEARCH: return 101 | EXT;
    case SDL_SCANCODE_AC_BOOKMARKS: return 102 | EXT;
    case SDL_SCANCODE_AC_REFRESH: return 103 | EXT;
    case SDL_SCANCODE_AC_STOP: return 104 | EXT;
    case SDL_SCANCODE_AC_FORWARD: return 105 | EXT;
    case SDL_SCANCODE_AC_BACK: return 106 | EXT;
    case SDL_SCANCODE_COMPUTER: return 107 | EXT;
    case SDL_SCANCODE_MAIL: return 108 | EXT;
    case SDL_SCANCODE_MEDIASELECT: return 109 | EXT;
    case SDL_SCANCODE_LGUI: return 91 | EXT;
    case SDL_SCANCODE_RGUI: return 92 | EXT;
    case SDL_SCANCODE_APPLICATION: return 93 | EXT;
    // Zero is no key's code here, so it can stand for "no code"; sdl_key_codes turns it into a
    // count of 0 and the key is dropped.
    default: return 0;
    }
}

// The caller gives room for two codes and may read only as many as the returned count. Codes keep
// their extended mark, but the Pause mark stays inside: Pause comes out as plain 29 and 69.
int sdl_key_codes(const SDL_KeyboardEvent& key, int codes[2]) {
    const int code = sdl_pc_scan_code(key.keysym.scancode);
    if (code == 0) return 0;
    if (!(code & SDL_PC_PAUSE)) {
        codes[0] = code;
        return 1;
    }
    // Pause sends left Ctrl and code 69; a left Ctrl the player holds stays down when
    // Pause is let go.
    int n = 0;
    // A press gives 29 then 69. A release gives both too, unless left Ctrl is among the modifiers;
    // then 69 alone lands in codes[0] and the count is 1.
    if (key.type == SDL_KEYDOWN || !(key.keysym.mod & KMOD_LCTRL)) codes[n++] = 29;
    codes[n++] = 69;
    return n;
}

namespace {

// The axes of a game controller in the order X, Y, Z, R, U, V.
constexpr SDL_GameControllerAxis pad_axes[HOST_JOY_AXES] = {
    SDL_CONTROLLER_AXIS_LEFTX,       SDL_CONTROLLER_AXIS_LEFTY,
    SDL_CONTROLLER_AXIS_RIGHTX,      SDL_CONTROLLER_AXIS_RIGHTY,
    SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
};
// Button b becomes bit b of a 32-bit word, so a joystick with more buttons has to be cut off here;
// a shift by 32 or more is undefined.
constexpr int MAX_BUTTONS = 32;  // the position's button word

// Remembers that the subsystem really started, so that shutdown quits it only in that case.
bool joysticks_up = false;
// With a game controller this handle is borrowed from pad and goes when pad is closed; otherwise
// it was opened on its own.
SDL_Joystick* joystick = nullptr;
SDL_GameController* pad = nullptr;  // set when the joystick is a known game controller

// The host order is left, right, middle, while SDL numbers the middle button before the right one,
// so the values cannot be passed straight through. A button not listed gives -1.
int mouse_button_of(uint8_t sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    default: return -1;
    }
}

// SDL returns null when none of the program's windows has the keyboard, so the flags are read only
// for a real window.
bool has_focus() {
    SDL_Window* w = SDL_GetKeyboardFocus();
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS);
}

// Relative mode belongs to SDL's video part. The check lets this be called before video has
// started or after it has ended, as the shutdown may do.
void mouse_exclusive(bool on) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

// Tried once: a system without joystick support does not get asked every frame.
bool joysticks_tried = false;

// The first call starts the subsystem and later calls repeat its answer, failure included, until
// sdl_input_shutdown clears the flag. Starting the game controller part starts SDL's joystick part
// with it.
bool start_joysticks() {
    if (joysticks_tried) return joysticks_up;
    joysticks_tried = true;
    joysticks_up = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return joysticks_up;
}

// Exactly one of the two closes runs: closing pad also releases the joystick taken from it, so a
// second close would hit a dead handle.
void close_joystick() {
    if (pad)
        SDL_GameControllerClose(pad);
    else if (joystick)
        SDL_JoystickClose(joystick);
    // Both are cleared together, since open_joystick takes a non-null joystick as one still to be
    // used and the readers choose their calls by pad.
    pad = nullptr;
    joystick = nullptr;
}

// The first joystick, opened when there is one; one that has gone is closed, so that
// the next one plugged in is found.
bool open_joystick() {
    if (!start_joysticks()) return false;
    // Refreshes SDL's joystick state here, so that the attached check and the values read
    // afterwards are current even if no events were pumped.
    SDL_JoystickUpdate();
    if (joystick && SDL_JoystickGetAttached(joystick)) return true;
    close_joystick();
    // Covers both no joystick (0) and SDL's negative error result.
    if (SDL_NumJoysticks() <= 0) return false;
    if (SDL_IsGameController(0)) {
        pad = SDL_GameControllerOpen(0);
        if (pad) joystick = SDL_GameControllerGetJoystick(pad);
    }
    // Reached with no joystick when device 0 is not a known controller or could not be opened as
    // one. pad is null then, and the raw axis and button calls serve.
    if (!joystick) joystick = SDL_JoystickOpen(0);
    return joystick != nullptr;
}

int joystick_count() {
    if (!start_joysticks()) return 0;
    SDL_JoystickUpdate();
    // An SDL error is negative and is reported as no joysticks.
    return std::max(SDL_NumJoysticks(), 0);
}

int32_t joystick_caps(HostJoyCaps* out) {
    if (!open_joystick()) return HOST_ERR_UNPLUGGED;
    if (pad) {
        out->axes = HOST_JOY_AXES;
        out->buttons = SDL_CONTROLLER_BUTTON_MAX;
    } else {
        // SDL answers -1 on failure, which becomes 0 here.
        out->axes = std::max(SDL_JoystickNumAxes(joystick), 0);
        out->buttons = std::max(SDL_JoystickNumButtons(joystick), 0);
    }
    // SDL gives every axis, triggers included, in one signed 16-bit range.
    for (int i = 0; i < HOST_JOY_AXES; ++i) {
        out->axis_min[i] = -32768;
        out->axis_max[i] = 32767;
    }
    return HOST_OK;
}

// Bit i of flags asks for axis i. Axes not asked for, or that the device lacks, are left as the
// caller set them, and button bits are only added, so the caller must clear the record first.
int32_t joystick_position(uint32_t flags, HostJoyPosition* out) {
    if (!open_joystick()) return HOST_ERR_UNPLUGGED;
    const int axes = pad ? HOST_JOY_AXES : std::min(SDL_JoystickNumAxes(joystick), HOST_JOY_AXES);
    for (int i = 0; i < axes; ++i) {
        if (!(flags & (1u << i))) continue;
        out->axis[i] = pad ? SDL_GameControllerGetAxis(pad, pad_axes[i])
                           : SDL_JoystickGetAxis(joystick, i);
    }
    if (flags & HOST_JOY_RETURN_BUTTONS) {
        // A controller's buttons follow SDL's fixed order, a plain joystick's the device's own.
        const int buttons = std::min(pad ? int(SDL_CONTROLLER_BUTTON_MAX)
                                         : SDL_JoystickNumButtons(joystick),
                                     MAX_BUTTONS);
        for (int b = 0; b < buttons; ++b) {
            const bool down = pad ? SDL_GameControllerGetButton(pad, SDL_GameControllerButton(b))
                                  : SDL_JoystickGetButton(joystick, b);
            if (down) out->buttons |= 1u << b;
        }
    }
    return HOST_OK;
}

// SDL's own key state follows the events it has taken, and lets every key go when the
// window loses the focus.
void keys_down(uint32_t out[HOST_KEY_INDEXES / 32]) {
    // Bits are only set, never cleared, so the caller hands in a zeroed array; without video it
    // stays as it was.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (int sc = 0; sc < count; ++sc) {
        if (!state[sc]) continue;
        // A made-up press with no modifiers lets sdl_key_codes serve here too; as a key down, a
        // held Pause marks both 29 and 69.
        SDL_KeyboardEvent key{};
        key.type = SDL_KEYDOWN;
        key.keysym.scancode = SDL_Scancode(sc);
        int codes[2];
        const int n = sdl_key_codes(key, codes);
        for (int i = 0; i < n; ++i) {
            const int index = host_key_index(codes[i], (codes[i] & SDL_PC_EXTENDED) != 0);
            // Index 200, for example, is bit 8 of word 6. The index must be below HOST_KEY_INDEXES
            // to stay inside the array.
            out[index >> 5] |= 1u << (index & 31);
        }
    }
}

}  // namespace

// The entries are matched by position, so their order must follow the members of HostInputBackend.
const HostInputBackend host_sdl_input = {
    has_focus, mouse_exclusive, joystick_count, joystick_caps, joystick_position, keys_down,
};

// Joystick events are not handled here: the joystick is polled through the table above, while keys
// and mouse are pushed into the core as they arrive.
void sdl_input_event(const SDL_Event& ev) {
    switch (ev.type) {
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) host_core_input_focus_lost();
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // The keyboard device reports a key going down once, however long it is held.
        if (ev.key.repeat) break;
        int codes[2];
        const int n = sdl_key_codes(ev.key, codes);
        // The marked code is split for the core: 285 goes as 29 with the extended flag true. Pause
        // makes two calls, left Ctrl first.
        for (int i = 0; i < n; ++i)
            host_core_key(codes[i] & 0xFF, (codes[i] & SDL_PC_EXTENDED) != 0,
                          ev.type == SDL_KEYDOWN);
        break;
    }
    case SDL_MOUSEMOTION:
        // SDL also makes mouse motion out of touches; that motion is left out, and real motion
        // goes on as relative steps, not positions.
        if (ev.motion.which != SDL_TOUCH_MOUSEID)
            host_core_mouse_motion(ev.motion.xrel, ev.motion.yrel);
        break;
    case SDL_MOUSEWHEEL: {
        // Clamping comes before the sign change and the multiplication, so neither can overflow:
        // the result stays within 120000 either way.
        int steps = std::clamp(int(ev.wheel.y), -1000, 1000);  // far beyond any real wheel
        if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
        // Two steps give 240, or -240 when SDL reports the direction as flipped.
        host_core_mouse_wheel(steps * 120);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        host_core_mouse_button(mouse_button_of(ev.button.button), ev.type == SDL_MOUSEBUTTONDOWN);
        break;
    default:
        break;
    }
}

void sdl_input_shutdown() {
    // The device is closed while its subsystem still runs; after the quit the handle would no
    // longer be valid.
    close_joystick();
    if (joysticks_up) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    joysticks_up = false;
    // Lets a later open try the subsystem afresh, even after an earlier failure.
    joysticks_tried = false;
    mouse_exclusive(false);
}
