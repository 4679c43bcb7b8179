// Program entry, start-up and shutdown, and the ways out of the program.
#pragma once

#include <cstdint>

// Ends the program from anywhere after releasing the view buffer, sound, key state and
// display; never returns.  Safe to reach again from inside its own releases.
[[noreturn]] void fatal_exit(int code);

// The one way the program ends with an exit code outside program_main's return: the
// start-up failures that skip the shutdown call it directly.
[[noreturn]] void process_exit(int code);

// Tests catch the end of the program here: the hook is called with the exit code in
// place of the process exit and must not return (it throws or jumps away).
using ExitHook = void (*)(int code);
void set_exit_hook(ExitHook hook);

// The program: start-up, the main loop, shutdown; returns the exit code.
int program_main(uint32_t instance, uint32_t previous_instance, const char* command_line, int show);
