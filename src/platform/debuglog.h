// The development log, the console, and the fatal-error reports.
#pragma once

#include <cstdint>

// Shared buffer in which callers format a message before they log or show it.
constexpr int MESSAGE_TEXT_SIZE = 256;
extern char message_text[MESSAGE_TEXT_SIZE];

// Appends one line to "debug.err" in the current folder, in development mode only.
void debug_log(const char* text);
// printf-style form of debug_log, formatted into a bounded buffer.
void debug_logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debug_log_delete();
// Prints "Debug error messages in debug.err file" when anything was logged in this run.
void debug_log_notice();
// Lines logged in this run.
uint32_t debug_log_count();

// Prints on the console (standard output, flushed at once).
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports a message on the error screen, or in the log when no screen can be shown.
void show_error(const char* text);
// The error screen show_error uses.  Until the text and font table is installed the
// message goes to the log and the console; installing the table puts the real screen
// (show_error_screen) here.
using ErrorScreenFn = void (*)(const char* text);
extern ErrorScreenFn error_screen;
void show_error_on_console(const char* text);

[[noreturn]] void fatal_open_error(const char* path);
[[noreturn]] void fatal_find_error(const char* name);
[[noreturn]] void fatal_data_error(const char* path);
[[noreturn]] void fatal_error(const char* message);

// Reports the floating-point errors raised since the last call to the log when
// development letter D is set, and clears them; once per main-loop pass.
void matherr_check();

// Forgets the lines counted and lets the error screen show again (tests start clean).
void debug_log_reset();
