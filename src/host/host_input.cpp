// The input devices of the host core: the keyboard's event buffer, the mouse's gathered
// motion and the acquire and loss rules.  Backends report what the player does and
// whether the window has the focus; the joystick is the backend's own.
#include <algorithm>
#include <bitset>
#include <deque>

#include "host/backend.h"
#include "host/headless/headless.h"

namespace {

// Keeps one global record of the keyboard and mouse, filled by reports from the backend and
// emptied by the game's reads. Input must be opened, then a device created and acquired, before
// its reports are kept; reports for a device that is not acquired are dropped. Key events queue in
// order and leave the queue when read, while mouse motion is summed and zeroed by each successful
// read. Losing the focus ends acquisition and marks the device lost, so the game has to acquire it
// again. Joystick calls and the live key map go straight to the backend.
constexpr int MOUSE_BUTTONS = 4;
// Motion gathered between two reads is kept within this much, so a game that stops
// reading cannot make it overflow.
constexpr int32_t MOUSE_GATHER_LIMIT = 1 << 24;

struct Keyboard {
    bool exists = false;
    bool acquired = false;
    bool lost = false;  // was acquired, then the focus went
    int capacity = 0;
    std::deque<HostKeyEvent> events;
    // Indexed by host_key_index; host_core_input_focus_lost reads an index back as the scan code
    // in the low seven bits and the extended flag in bit 7.
    std::bitset<256> down;  // keys reported down and not yet up
};

struct Mouse {
    bool exists = false;
    bool exclusive = false;
    bool acquired = false;
    bool lost = false;
    bool pointer_taken = false;
    int32_t dx = 0, dy = 0, dz = 0;
    bool buttons[MOUSE_BUTTONS] = {};
};

struct InputCore {
    bool open = false;
    bool faults[int(HostInputFault::Count)] = {};
    Keyboard keyboard;
    Mouse mouse;
    int keyboard_acquires = 0;
    int mouse_acquires = 0;
};

InputCore input;

bool fault(HostInputFault f) { return input.faults[int(f)]; }

const HostInputBackend& backend() {
    return host_is_headless() ? host_headless_input : host_sdl_input;
}

// The down bit changes only when the event is queued, so the bits follow what the reader will see
// rather than the physical keys. A press dropped by a full queue therefore gets no release on
// focus loss.
void push_key(int scan_code, bool extended, bool down) {
    Keyboard& k = input.keyboard;
    if (int(k.events.size()) >= k.capacity) return;  // full: dropped until the game reads
    k.events.push_back({uint8_t(scan_code), uint8_t(extended ? 1 : 0), uint8_t(down ? 1 : 0), 0});
    k.down[size_t(host_key_index(scan_code, extended))] = down;
}

// The sum is made in 64 bits so that it cannot overflow before the clamp. A total of 16777000 plus
// 500 gives 16777216, and the excess is discarded.
int32_t gather(int32_t total, int delta) {
    return int32_t(std::clamp<int64_t>(int64_t(total) + delta, -MOUSE_GATHER_LIMIT,
                                       MOUSE_GATHER_LIMIT));
}

// Calls the backend only when the state changes, so repeated requests cost nothing. pointer_taken
// must match what the backend last did, or a needed call is skipped.
void take_pointer(bool on) {
    if (input.mouse.pointer_taken == on) return;
    input.mouse.pointer_taken = on;
    backend().mouse_exclusive(on);
}

void mouse_forget_motion() {
    Mouse& m = input.mouse;
    m.dx = m.dy = m.dz = 0;
    for (bool& b : m.buttons) b = false;
}

}  // namespace

// ---- the devices -----------------------------------------------------------------------

int32_t host_input_open() {
    if (fault(HostInputFault::InputOpen)) return HOST_ERR_NO_DEVICE;
    input.open = true;
    return HOST_OK;
}

// Faults and acquire counts outlive a close; only host_core_input_reset clears them.
void host_input_close() {
    host_mouse_release();
    host_keyboard_release();
    input.open = false;
}

int32_t host_keyboard_create(int buffer_events) {
    if (!input.open || input.keyboard.exists) return HOST_ERR_FAILED;
    // With a capacity of zero push_key would drop every event, so the size must be positive.
    if (fault(HostInputFault::KeyboardCreate) || buffer_events <= 0) return HOST_ERR_FAILED;
    input.keyboard = Keyboard{};
    input.keyboard.exists = true;
    input.keyboard.capacity = buffer_events;
    return HOST_OK;
}

int32_t host_keyboard_acquire() {
    Keyboard& k = input.keyboard;
    if (!k.exists) return HOST_ERR_FAILED;
    // Counts every attempt on an existing keyboard, including those that fail or find it already
    // acquired.
    input.keyboard_acquires++;
    if (fault(HostInputFault::KeyboardAcquire)) return HOST_ERR_FAILED;
    if (k.acquired) return HOST_OK;
    if (!backend().has_focus()) return HOST_ERR_NO_FOCUS;
    // The queue is not cleared here: events left unread from before a loss are delivered ahead of
    // the new ones.
    k.acquired = true;
    k.lost = false;
    return HOST_OK;
}

// With 5 events queued and max 3, the first read returns 3 and the next 2. While acquired, an
// empty queue is success with a count of 0; after a loss, the error appears only once the queue
// has been drained.
int32_t host_keyboard_read(HostKeyEvent* out, int max, int* count) {
    *count = 0;
    Keyboard& k = input.keyboard;
    if (!k.exists) return HOST_ERR_FAILED;
    // What was gathered while acquired is still delivered after a loss (the releases of
    // the keys held then among it).
    if (!k.acquired && k.events.empty()) return k.lost ? HOST_ERR_INPUT_LOST : HOST_ERR_NOT_ACQUIRED;
    int n = 0;
    while (n < max && !k.events.empty()) {
        out[n++] = k.events.front();
        k.events.pop_front();
    }
    *count = n;
    return HOST_OK;
}

void host_keyboard_release() { input.keyboard = Keyboard{}; }

// Works without a created or acquired keyboard. The words are zeroed first, so any the backend
// leaves alone read as up.
void host_keys_down(uint32_t out[HOST_KEY_INDEXES / 32]) {
    std::fill(out, out + HOST_KEY_INDEXES / 32, 0u);
    backend().keys_down(out);
}

int32_t host_mouse_create(bool exclusive) {
    if (!input.open || input.mouse.exists) return HOST_ERR_FAILED;
    if (fault(HostInputFault::MouseCreate)) return HOST_ERR_FAILED;
    input.mouse = Mouse{};
    input.mouse.exists = true;
    input.mouse.exclusive = exclusive;
    return HOST_OK;
}

int32_t host_mouse_acquire() {
    Mouse& m = input.mouse;
    if (!m.exists) return HOST_ERR_FAILED;
    input.mouse_acquires++;
    if (fault(HostInputFault::MouseAcquire)) return HOST_ERR_FAILED;
    if (m.acquired) return HOST_OK;
    if (!backend().has_focus()) return HOST_ERR_NO_FOCUS;
    m.acquired = true;
    m.lost = false;
    // The first read after an acquire starts from zero motion, and a button already held reads as
    // up until the backend reports it again.
    mouse_forget_motion();
    if (m.exclusive) take_pointer(true);
    return HOST_OK;
}

int32_t host_mouse_read(HostMouseState* out) {
    *out = HostMouseState{};
    Mouse& m = input.mouse;
    if (!m.exists) return HOST_ERR_FAILED;
    if (!m.acquired) return m.lost ? HOST_ERR_INPUT_LOST : HOST_ERR_NOT_ACQUIRED;
    out->dx = m.dx;
    out->dy = m.dy;
    out->dz = m.dz;
    for (int i = 0; i < MOUSE_BUTTONS; ++i) out->buttons[i] = m.buttons[i] ? 0x80 : 0;
    // Only the motion is used up by a read; the buttons keep their state until the next report.
    m.dx = m.dy = m.dz = 0;
    return HOST_OK;
}

void host_mouse_release() {
    // This must come before the record is cleared: with pointer_taken already false, take_pointer
    // would return and the backend would keep the pointer.
    take_pointer(false);
    input.mouse = Mouse{};
}

int host_joystick_count() { return backend().joystick_count(); }

int32_t host_joystick_caps(HostJoyCaps* out) {
    *out = HostJoyCaps{};
    if (fault(HostInputFault::JoystickCaps)) return HOST_ERR_FAILED;
    return backend().joystick_caps(out);
}

int32_t host_joystick_position(uint32_t flags, HostJoyPosition* out) {
    *out = HostJoyPosition{};
    return backend().joystick_position(flags, out);
}

// ---- what the backends report ----------------------------------------------------------

void host_core_key(int scan_code, bool extended, bool down) {
    if (scan_code <= 0 || scan_code > 0x7F) return;  // no key has such a code
    if (!input.keyboard.exists || !input.keyboard.acquired) return;
    push_key(scan_code, extended, down);
}

void host_core_mouse_motion(int dx, int dy) {
    Mouse& m = input.mouse;
    if (!m.exists || !m.acquired) return;
    m.dx = gather(m.dx, dx);
    m.dy = gather(m.dy, dy);
}

void host_core_mouse_wheel(int dz) {
    Mouse& m = input.mouse;
    if (!m.exists || !m.acquired) return;
    m.dz = gather(m.dz, dz);
}

void host_core_mouse_button(int button, bool down) {
    Mouse& m = input.mouse;
    // The range is checked before the number is used as an index, so buttons beyond the array are
    // ignored.
    if (!m.exists || !m.acquired || button < 0 || button >= MOUSE_BUTTONS) return;
    m.buttons[button] = down;
}

void host_core_input_focus_lost() {
    Keyboard& k = input.keyboard;
    if (k.exists && k.acquired) {
        // Queues a release for each key still marked down, so the game does not see it as held.
        // Index 0x9D, for example, becomes scan code 0x1D with the extended flag set.
        for (int i = 0; i < 256; ++i)
            if (k.down[size_t(i)]) push_key(i & 0x7F, (i & 0x80) != 0, false);
        k.down.reset();
        k.acquired = false;
        k.lost = true;
    }
    Mouse& m = input.mouse;
    if (m.exists && m.acquired) {
        m.acquired = false;
        m.lost = true;
        // Unlike key events, gathered motion is not delivered after a loss; host_mouse_read
        // returns the lost error at once.
        mouse_forget_motion();
        // The system takes the pointer back from a window without the focus.
        input.mouse.pointer_taken = false;
    }
}

void host_core_input_reset() {
    // The backend is being shut down: it gives the pointer back itself.
    input = InputCore{};
}

// ---- headless read-back and faults -----------------------------------------------------

void headless_input_fault(HostInputFault f, bool on) {
    if (f >= HostInputFault::Count) return;
    input.faults[int(f)] = on;
}

HeadlessInputState headless_input_state() {
    HeadlessInputState s{};
    s.input_open = input.open;
    s.keyboard_exists = input.keyboard.exists;
    s.keyboard_acquired = input.keyboard.acquired;
    s.keyboard_buffer = input.keyboard.capacity;
    s.keyboard_pending = int(input.keyboard.events.size());
    s.mouse_exists = input.mouse.exists;
    s.mouse_exclusive = input.mouse.exclusive;
    s.mouse_acquired = input.mouse.acquired;
    s.pointer_taken = input.mouse.pointer_taken;
    s.keyboard_acquires = input.keyboard_acquires;
    s.mouse_acquires = input.mouse_acquires;
    return s;
}
