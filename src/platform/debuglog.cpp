#include "platform/debuglog.h"

#include <cfenv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/fatalexit.h"
#include "platform/game_state.h"
#include "platform/paths.h"

char message_text[MESSAGE_TEXT_SIZE];

namespace {

constexpr const char* LOG_NAME = "debug.err";
uint32_t log_count = 0;
// Cleared while the error screen shows, so a message raised during it goes to the log.
bool screen_allowed = true;
// Set once a fatal report has put its line on standard error and in the log, so that the
// console in place of the screen does not log it a second time.
bool fatal_reported = false;
const char* file_in_use = nullptr;

// The report's line: the message, and the file when the message does not name it.
void beside_line(char (&line)[768], const char* text, const char* file) {
    if (file && *file && !std::strstr(text, file))
        std::snprintf(line, sizeof line, "%s (file %s)", text, file);
    else
        std::snprintf(line, sizeof line, "%s", text);
}

// The line goes where a terminal, a headless run and the log see it, the shown text on
// the screen (a fatal error raised while the screen is up shows no second one).
[[noreturn]] void report_fatal(const char* shown, const char* line) {
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
    debug_log(line);
    fatal_reported = true;
    if (screen_allowed) {
        screen_allowed = false;
        error_screen(shown);
        screen_allowed = true;
    }
    fatal_exit(999);
}

[[noreturn]] void report_fatal_in(const char* text, const char* file) {
    char line[768];
    beside_line(line, text, file);
    report_fatal(text, line);
}

// The file a data error names, or the copy the cache says it was read from.
const char* damaged_file(const char* file) {
    const char* instead = damaged_file_hook && file ? damaged_file_hook(file) : nullptr;
    return instead ? instead : file;
}

// The fatal reports put the file or name behind a fixed lead text.
[[noreturn]] void fatal_formatted(const char* lead, const char* arg, const char* file) {
    char text[512];
    std::snprintf(text, sizeof text, "%s %s", lead, arg ? arg : "");
    report_fatal_in(text, file);
}

}  // namespace

DamagedFileHook damaged_file_hook = nullptr;

DataFileInUse::DataFileInUse(const char* path) : previous(file_in_use) { file_in_use = path; }
DataFileInUse::~DataFileInUse() { file_in_use = previous; }

const char* data_file_in_use() { return file_in_use; }

void debug_log(const char* text) {
    if (!game_state.development_mode) return;
    // Through the resolver, so the log never writes through a link nor into a FIFO.
    std::FILE* f = game_fopen(LOG_NAME, "a");
    if (!f) return;
    std::fprintf(f, "%s\n", text ? text : "");
    std::fclose(f);
    log_count++;
}

void debug_logf(const char* format, ...) {
    if (!game_state.development_mode) return;
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    debug_log(text);
}

void debug_log_delete() {
    game_remove(LOG_NAME);
    // The log starts here, so every way out from now on says whether it holds anything.
    exit_step_register(ExitStep::LogNotice, debug_log_notice);
}

void debug_log_notice() {
    if (log_count != 0) console_printf("Debug error messages in debug.err file\n");
}

uint32_t debug_log_count() { return log_count; }

void debug_log_reset() {
    log_count = 0;
    screen_allowed = true;
    fatal_reported = false;
    file_in_use = nullptr;
    damaged_file_hook = nullptr;
    error_screen = show_error_on_console;
}

void console_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    std::fflush(stdout);
}

void console_fatal(const char* text) {
    console_printf("%s\n", text);
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    debug_log(text);
}

void show_error_on_console(const char* text) {
    if (!fatal_reported) debug_log(text);
    console_printf("%s\n", text);
}

ErrorScreenFn error_screen = show_error_on_console;

void show_error(const char* text) {
    if (screen_allowed) {
        screen_allowed = false;
        error_screen(text);
        screen_allowed = true;
    } else {
        debug_log(text);
    }
}

void fatal_open_error(const char* path) { fatal_formatted("Error opening/accessing", path, path); }
void fatal_find_error(const char* name) { fatal_find_error_in(name, file_in_use); }
void fatal_find_error_in(const char* name, const char* file) { fatal_formatted("Error finding", name, file); }

void fatal_data_error(const char* path) {
    const char* file = damaged_file(path);
    fatal_formatted("Error in data in", file, file);
}

void fatal_data_error_in(const char* what, const char* file) {
    fatal_formatted("Error in data in", what, damaged_file(file));
}

void fatal_error(const char* message) { fatal_error_in(message, file_in_use); }
void fatal_error_in(const char* message, const char* file) { report_fatal_in(message ? message : "", file); }

void fatal_error_naming_file(const char* message) {
    char line[768];
    beside_line(line, message ? message : "", file_in_use);
    report_fatal(line, line);
}

void matherr_check() {
    constexpr int raised_mask = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
    const int raised = std::fetestexcept(raised_mask);
    if (!raised) return;
    std::feclearexcept(raised_mask);
    if (!game_state.dev_letter_d) return;
    // The numbers are the classic maths-error types: domain, singularity, overflow.
    struct Kind {
        int flag;
        int type;
        const char* name;
    };
    static constexpr Kind kinds[] = {
        {FE_INVALID, 1, "domain"},
        {FE_DIVBYZERO, 2, "singularity"},
        {FE_OVERFLOW, 3, "overflow"},
    };
    for (const Kind& k : kinds) {
        if (!(raised & k.flag)) continue;
        char text[100];
        std::snprintf(text, sizeof text, "matherr: %d %s", k.type, k.name);
        debug_log(text);
    }
}
