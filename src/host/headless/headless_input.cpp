// The headless input devices: the focus, the player's keys and mouse, and a joystick
// that tests plug in and out.
#include <algorithm>
#include <iterator>

#include "host/backend.h"
#include "host/headless/headless.h"

namespace {

// The stick that the position and capability reads below draw on. While plugged is false both
// reads fail with HOST_ERR_UNPLUGGED, whatever caps and position still hold.
struct Joystick {
    bool plugged = false;
    HostJoyCaps caps = {};
    HostJoyPosition position = {};
};

bool focused = true;
Joystick joystick;
// The keys the player has down, whichever way their events went.
uint32_t keys_held[HOST_KEY_INDEXES / 32];

bool has_focus() { return focused; }
void mouse_exclusive(bool) {}
int joystick_count() { return joystick.plugged ? 1 : 0; }

int32_t joystick_caps(HostJoyCaps* out) {
    if (!joystick.plugged) return HOST_ERR_UNPLUGGED;
    *out = joystick.caps;
    return HOST_OK;
}

int32_t joystick_position(uint32_t flags, HostJoyPosition* out) {
    if (!joystick.plugged) return HOST_ERR_UNPLUGGED;
    // The reported axis count may exceed HOST_JOY_AXES, so it is clamped to keep the loop inside
    // the six-entry arrays. Axes that were not asked for, or that the stick lacks, leave the
    // caller's values untouched.
    const int axes = std::min(joystick.caps.axes, HOST_JOY_AXES);
    for (int i = 0; i < axes; ++i)
        if (flags & (1u << i)) out->axis[i] = joystick.position.axis[i];
    if (flags & HOST_JOY_RETURN_BUTTONS) out->buttons = joystick.position.buttons;
    return HOST_OK;
}

void keys_down(uint32_t out[HOST_KEY_INDEXES / 32]) {
    std::copy(std::begin(keys_held), std::end(keys_held), out);
}

}  // namespace

const HostInputBackend host_headless_input = {
    has_focus, mouse_exclusive, joystick_count, joystick_caps, joystick_position, keys_down,
};

// Called by headless_reset through host_shutdown's reset of the devices.
void headless_input_reset() {
    focused = true;
    joystick = Joystick{};
    std::fill(std::begin(keys_held), std::end(keys_held), 0u);
}

void headless_set_focus(bool on) {
    // Only the change from focused to unfocused reports the loss; a second call with false does
    // nothing more.
    if (focused && !on) host_core_input_focus_lost();
    focused = on;
}

void headless_key(int scan_code, bool extended, bool down) {
    if (scan_code > 0 && scan_code <= 0x7F) {  // as the device: no key has another code
        // Extended right Ctrl (0x1D) gives index 0x9D, 157: word 4, bit 29.
        const int index = host_key_index(scan_code, extended);
        const uint32_t bit = 1u << (index & 31);
        uint32_t& word = keys_held[index >> 5];
        word = down ? (word | bit) : (word & ~bit);
    }
    // The event goes both to the keyboard device and to the message queue, even when the scan code
    // is outside the range that keys_held tracks.
    host_core_key(scan_code, extended, down);
    headless_post({down ? HostMsg::KeyDown : HostMsg::KeyUp, 0,
                   host_key_lparam(scan_code, extended)});
}

void headless_mouse_move(int dx, int dy) { host_core_mouse_motion(dx, dy); }
void headless_mouse_wheel(int dz) { host_core_mouse_wheel(dz); }
void headless_mouse_button(int button, bool down) { host_core_mouse_button(button, down); }

void headless_joystick_plug(const HostJoyCaps& caps) {
    joystick.plugged = true;
    joystick.caps = caps;
    joystick.position = HostJoyPosition{};
    // The sum is taken in 64 bits because two large 32-bit limits could overflow. A range of 0 to
    // 65535 rests at 32767. Positions and buttons set before plugging are overwritten here.
    for (int i = 0; i < HOST_JOY_AXES; ++i)
        joystick.position.axis[i] = int32_t((int64_t(caps.axis_min[i]) + caps.axis_max[i]) / 2);
}

void headless_joystick_unplug() { joystick.plugged = false; }

void headless_joystick_set(int axis, int32_t position) {
    if (axis >= 0 && axis < HOST_JOY_AXES) joystick.position.axis[axis] = position;
}

void headless_joystick_buttons(uint32_t buttons) { joystick.position.buttons = buttons; }
