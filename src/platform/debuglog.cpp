#include "platform/debuglog.h"

#include <cfenv>
#include <cstdarg>
#include <cstdio>

#include "platform/fatalexit.h"
#include "platform/game_state.h"
#include "platform/paths.h"

char message_text[MESSAGE_TEXT_SIZE];

namespace {

constexpr const char* LOG_NAME = "debug.err";
uint32_t log_count = 0;
// Cleared while the error screen shows, so a message raised during it goes to the log.
bool screen_allowed = true;

// The fatal reports put the file or name behind a fixed lead text.
[[noreturn]] void fatal_formatted(const char* lead, const char* arg) {
    char text[512];
    std::snprintf(text, sizeof text, "%s %s", lead, arg ? arg : "");
    show_error(text);
    fatal_exit(999);
}

}  // namespace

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
    error_screen = show_error_on_console;
}

void console_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    std::fflush(stdout);
}

void show_error_on_console(const char* text) {
    debug_log(text);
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

void fatal_open_error(const char* path) { fatal_formatted("Error opening/accessing", path); }
void fatal_find_error(const char* name) { fatal_formatted("Error finding", name); }
void fatal_data_error(const char* path) { fatal_formatted("Error in data in", path); }

void fatal_error(const char* message) {
    show_error(message ? message : "");
    fatal_exit(999);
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
