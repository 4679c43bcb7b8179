#include "platform/entry.h"

#include <cstdlib>

#include "platform/debuglog.h"
#include "platform/game_state.h"
#include "platform/window.h"

namespace {

ExitHook exit_hook = nullptr;
bool fatal_exit_running = false;

}  // namespace

void set_exit_hook(ExitHook hook) { exit_hook = hook; }

void process_exit(int code) {
    fatal_exit_running = false;
    if (exit_hook) exit_hook(code);
    std::exit(code);
}

void fatal_exit(int code) {
    // A fatal error raised by one of the releases below ends the program at once.
    if (fatal_exit_running) process_exit(code);
    fatal_exit_running = true;
    shutdown_platform();
    debug_log_notice();
    process_exit(code);
}

int program_main(uint32_t instance, uint32_t previous_instance, const char* command_line, int show) {
    host_select_backend_from_env();
    if (!init_platform(instance, previous_instance, command_line, show)) return 1;
    while (!game_state.quit_requested) {
        pump_messages();
        host_idle(25);
    }
    shutdown_platform();
    debug_log_notice();
    return 0;
}
