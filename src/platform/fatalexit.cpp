/*
 * Keeps one release function per start-up step and, on a fatal error, runs the registered ones in
 * slot order before ending the process.
 */
#include "platform/fatalexit.h"

#include <cstdlib>

namespace {

using Release = void (*)();
Release exit_steps[int(ExitStep::Count)];
ExitHook exit_hook = nullptr;
bool fatal_exit_running = false;

}  // namespace

void exit_step_register(ExitStep step, void (*release)()) {
    if (step >= ExitStep::Count) return;
    exit_steps[int(step)] = release;
}

void exit_steps_clear() {
    for (Release& r : exit_steps) r = nullptr;
}

void set_exit_hook(ExitHook hook) { exit_hook = hook; }

void process_exit(int code) {
    // Cleared ahead of the hook, so if the hook leaves by throwing, a later fatal_exit still runs
    // the releases.
    fatal_exit_running = false;
    if (exit_hook) exit_hook(code);
    std::exit(code);
}

void fatal_exit(int code) {
    // A fatal error raised by one of the releases ends the program at once.
    if (fatal_exit_running) process_exit(code);
    fatal_exit_running = true;
    for (Release r : exit_steps)
        if (r) r();
    process_exit(code);
}
