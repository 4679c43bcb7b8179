/*
 * Brings up the window and display, then turns host messages into input state. init_platform runs
 * its steps in a fixed order and returns 0 at the first that fails. From then on pump_messages
 * hands queued messages to window_proc, which passes on keys and gathers mouse motion only while
 * the input module has not acquired that device. Destroying the window sets
 * game_state.quit_requested, which waiting loops poll.
 */
#include "platform/window.h"

#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/fatalexit.h"
#include "platform/game_state.h"
#include "platform/input.h"

int windowed;
uint32_t window_handle;
uint32_t window_instance;
int32_t window_mouse_dx;
int32_t window_mouse_dy;
uint32_t window_mouse_buttons;

namespace {

constexpr const char* CLASS_NAME = "ZUL";
constexpr const char* WINDOW_TITLE = "ZUL";
constexpr int CURSOR_HOME_X = 320;
constexpr int CURSOR_HOME_Y = 200;

// Motion gathered between two reads of the mouse stays within a few screens' width, so a
// mouse left unread for long cannot overflow it.
int32_t gather_motion(int32_t total, int delta) {
    // Summed in 64 bits, so the addition cannot overflow before the clamp.
    const int64_t sum = int64_t(total) + delta;
    return int32_t(sum < -WINDOW_MOUSE_LIMIT ? -WINDOW_MOUSE_LIMIT
                                             : (sum > WINDOW_MOUSE_LIMIT ? WINDOW_MOUSE_LIMIT : sum));
}

}  // namespace

// Matches a prefix, ignoring case: "DEBUG" and "debugger" pass, " debug" does not. A shorter
// string fails at its terminator, so nothing past it is read.
bool command_line_wants_window(const char* command_line) {
    const char* word = "debug";
    if (!command_line) return false;
    for (int i = 0; i < 5; ++i) {
        char c = command_line[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

int init_platform(uint32_t instance, uint32_t previous_instance, const char* command_line,
                  int show) {
    (void)previous_instance;
    // Set before init_instance, which creates the window according to it.
    windowed = command_line_wants_window(command_line) ? 1 : 0;
    exit_step_register(ExitStep::Platform, shutdown_platform);
    if (!init_application(instance)) {
        debug_log("init_application failed");
        return 0;
    }
    if (!init_instance(instance, show)) {
        debug_log("init_instance failed");
        return 0;
    }
    if (!init_dd()) {
        debug_log("init_dd failed");
        return 0;
    }
    if (!init_palette()) {
        debug_log("init_palette failed");
        return 0;
    }
    clear_screen();
    // Motion is measured from this point, so a cursor left elsewhere would make the first move
    // message report a jump.
    host_set_cursor_pos(CURSOR_HOME_X, CURSOR_HOME_Y);
    return 1;
}

uint32_t init_application(uint32_t instance) {
    window_instance = instance;
    // The class carries the window procedure, an arrow cursor and a black background;
    // the host keeps those itself, so only the name is passed.
    return host_register_window_class(CLASS_NAME);
}

int init_instance(uint32_t instance, int show) {
    (void)instance;
    (void)show;
    uint32_t handle = host_create_window(CLASS_NAME, WINDOW_TITLE, 0, 0, HOST_SCREEN_WIDTH,
                                         HOST_SCREEN_HEIGHT, !windowed, windowed != 0);
    if (!handle) return 0;
    host_focus_window();
    hide_cursor();
    window_handle = handle;
    return 1;
}

int32_t window_proc(const HostMessage& msg) {
    switch (msg.kind) {
    case HostMsg::Destroy:
        host_post_quit(0);
        game_state.quit_requested = 1;
        return 0;
    case HostMsg::SetFocus:
    case HostMsg::KillFocus:
    case HostMsg::ActivateApp:
        return 0;
    case HostMsg::KeyDown:
    case HostMsg::SysKeyDown:
    case HostMsg::KeyUp:
    case HostMsg::SysKeyUp:
        if (!input_keyboard_acquired()) {
            int down = (msg.kind == HostMsg::KeyDown || msg.kind == HostMsg::SysKeyDown) ? 1 : 0;
            // Bits 16 to 23 hold the scan code and bit 24 the extended flag: 0x01480001 gives 0x48
            // and 1.
            key_event(down, int((msg.lparam >> 16) & 0xFF), int((msg.lparam >> 24) & 1));
        }
        return 0;
    case HostMsg::SetCursor:
    case HostMsg::SysCommand:
        return 0;
    case HostMsg::MouseMove:
    case HostMsg::LButtonDown:
    case HostMsg::LButtonUp:
    case HostMsg::RButtonDown:
    case HostMsg::RButtonUp:
        if (!input_mouse_acquired()) {
            int x = int(msg.lparam & 0xFFFF);
            int y = int(msg.lparam >> 16);
            // With x 310 and y 210 this adds -10 and 10.
            window_mouse_dx = gather_motion(window_mouse_dx, x - CURSOR_HOME_X);
            window_mouse_dy = gather_motion(window_mouse_dy, y - CURSOR_HOME_Y);
            // Without the return to home, the next message would count the same offset again.
            host_set_cursor_pos(CURSOR_HOME_X, CURSOR_HOME_Y);
            window_mouse_buttons = msg.wparam;
        }
        return 0;
    default:
        return host_default_window_proc(msg);
    }
}

int pump_messages() {
    HostMessage msg;
    int handled = 0;
    // The limit is tested first, so no message is taken and then dropped; the rest wait for the
    // next call.
    while (handled < PUMP_MESSAGE_LIMIT && host_peek_message(&msg)) {
        window_proc(msg);
        handled++;
    }
    hide_cursor();
    return handled;
}

void hide_cursor() {
    int count;
    do {
        count = host_show_cursor(false);
    } while (count >= 0);
    // Repeated calls settle at -1: a count already at -1 falls to -2 and is raised once. The
    // single show in shutdown_platform relies on this to reach 0.
    if (count != -1) host_show_cursor(true);
    host_set_cursor_none();
}

void shutdown_platform() {
    shutdown_dd();
    host_show_cursor(true);
}

uint32_t get_time_ms() { return host_time_ms(); }
