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
// The line of a fatal error that ends the program before any screen can show it: on the
// console, on standard error and in the log.
void console_fatal(const char* text);

// Reports a message on the error screen, or in the log when no screen can be shown.
void show_error(const char* text);
// The error screen show_error uses.  Until the text and font table is installed the
// message goes to the log and the console; installing the table puts the real screen
// (show_error_screen) here.
using ErrorScreenFn = void (*)(const char* text);
extern ErrorScreenFn error_screen;
void show_error_on_console(const char* text);

// The data file a reader is working on.  A fatal message that names no file ("Out of
// memory", "Error finding CLINK") names it in the line beside it.  Readers nest; the
// innermost counts.
struct DataFileInUse {
    explicit DataFileInUse(const char* path);
    ~DataFileInUse();
    DataFileInUse(const DataFileInUse&) = delete;
    DataFileInUse& operator=(const DataFileInUse&) = delete;
    const char* previous;
};
// The innermost file in use, or null.
const char* data_file_in_use();

// Asked for the file a data error names: the file to name instead (the copy it was really
// read from), or null to keep it.  The hard-disk cache puts its answer here.
using DamagedFileHook = const char* (*)(const char* file);
extern DamagedFileHook damaged_file_hook;

// Every fatal report shows its message on the error screen and puts it, with the file it
// concerns when the message names none, on standard error and in the log; then the
// program ends with code 999.
[[noreturn]] void fatal_open_error(const char* path);
[[noreturn]] void fatal_find_error(const char* name);  // beside it: the file in use
[[noreturn]] void fatal_data_error(const char* path);
[[noreturn]] void fatal_error(const char* message);  // beside it: the file in use
// The same, with the file the message concerns given.
[[noreturn]] void fatal_find_error_in(const char* name, const char* file);
[[noreturn]] void fatal_data_error_in(const char* what, const char* file);
[[noreturn]] void fatal_error_in(const char* message, const char* file);
// A message of the program's own: the file in use is named on the screen as well.
[[noreturn]] void fatal_error_naming_file(const char* message);

// Reports the floating-point errors raised since the last call to the log when
// development letter D is set, and clears them; once per main-loop pass.
void matherr_check();

// Forgets the lines counted, the files in use and the cache's hook, and lets the error
// screen show again (tests start clean).
void debug_log_reset();
