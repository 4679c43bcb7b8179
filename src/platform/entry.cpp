#include "platform/entry.h"

#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"
#include "platform/config.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/fatalexit.h"
#include "platform/fonttable.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/maths.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/perfchec.h"
#include "platform/random.h"
#include "platform/readbin.h"
#include "platform/scramble.h"
#include "platform/text.h"
#include "platform/sound.h"
#include "platform/window.h"
#include "platform/zulfopen.h"

StartupHooks startup_hooks;
int32_t skip_speed_test;

namespace {

constexpr const char* DATA_FOLDER = "RUDERUZA";
constexpr const char* ALT_DATA_FOLDER = "VAZAVERE";
// A pool below 1 MB cannot hold the game area; above 1 GB is a typing error.
constexpr long POOL_MIN_KB = 1024;
constexpr long POOL_MAX_KB = 1024L * 1024;

bool is_upper_letter(int c) { return c >= 'A' && c <= 'Z'; }
int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// ---- switches ----

void switch_skip_speed(const char*) { skip_speed_test = 1; }
void switch_family6_fillers(const char*) {
    call_hook(startup_hooks.raster_select_fillers, 1);
}
void switch_standard_fillers(const char*) {
    call_hook(startup_hooks.raster_select_fillers, 0);
}
void switch_sound_off(const char*) { game_state.sound_on = 0; }
void switch_limiter_off(const char*) { game_state.frame_limiter = 0; }

void switch_dev_letters(const char* rest) {
    for (const char* p = rest; *p; ++p) {
        switch (upper(static_cast<unsigned char>(*p))) {
        case 'V': game_state.dev_letter_v = 1; break;
        case 'M': game_state.dev_letter_m = 1; break;
        case 'D':
            game_state.dev_letter_d = 1;
            dev_display_bits = ~0u;
            break;
        case 'T': game_state.dev_letter_t = 1; break;
        case 'G': game_state.dev_letter_g = 1; break;
        case 'L': game_state.dev_letter_l = 1; break;
        default: break;
        }
    }
}

void switch_blow_off(const char*) { game_state.blow_off = 0; }
void switch_blow_on(const char*) { game_state.blow_off = 1; }

// The letter becomes part of a file name, so nothing but A-Z is taken.
void switch_language(const char* rest) {
    const int c = upper(static_cast<unsigned char>(rest[0]));
    if (is_upper_letter(c)) game_state.language = c;
}

void switch_alt_data(const char*) { game_state.data_folder = ALT_DATA_FOLDER; }
void switch_development(const char*) { game_state.development_mode = 1; }

// Read as atoi would, but a number outside the sane range (or one too long to read)
// keeps the size already set.
void switch_pool_size(const char* rest) {
    errno = 0;
    char* end = nullptr;
    const long kb = std::strtol(rest, &end, 10);
    if (errno != 0 || end == rest) return;
    if (kb < POOL_MIN_KB || kb > POOL_MAX_KB) return;
    memory_pool.pool_size_kb = uint32_t(kb);
}

void switch_family4(const char*) { game_state.processor_id = CPU_PLAIN_486; }

struct Switch {
    const char* scrambled;  // the switch name through scramble_text
    void (*act)(const char* rest);
};

// Tested in this order; no name is the start of a later one.
constexpr Switch switches[] = {
    {"xmhllfrok", switch_skip_speed},
    {"hzomicku", switch_family6_fillers},
    {"unzegicku", switch_standard_fillers},
    {"mklehxk", switch_sound_off},
    {"mkeyzsa", switch_limiter_off},
    {"kamjrbz", switch_dev_letters},
    {"jhryyd", switch_blow_off},
    {"ryyd", switch_blow_on},
    {"bnxn", switch_language},
    {"zhmtndh", switch_alt_data},
    {"caouyyw", switch_development},
    {"fbys", switch_pool_size},
    {"rhhmpzb", switch_family4},
};

constexpr size_t SWITCH_NAME_MAX = 31;

// ---- start-up pieces ----

void load_font_table() {
    char path[32];
    if (game_state.language)
        std::snprintf(path, sizeof path, "MISC\\FONT%c.FTI", char(game_state.language));
    else
        std::snprintf(path, sizeof path, "MISC\\ZULFONT.FTI");
    uint8_t* blob = nullptr;
    const uint32_t size = read_blob_hd(path, &blob, game_alloc);
    font_table_install(blob, size, path);
}

void leave_game_mode() {
    switch (game_state.game_mode) {
    case MODE_SKYDIVE:
    case MODE_LEVEL:
    case MODE_TUBE_RIDE:
    case MODE_STATS:
        call_hook(game_modes[game_state.game_mode].leave);
        break;
    default: break;  // the others have nothing to give back
    }
}

}  // namespace

int switch_matches(const char* text, const char* name) {
    const size_t n = std::strlen(name);
    if (n > SWITCH_NAME_MAX || strnlen(text, n) < n) return 0;
    char scrambled[SWITCH_NAME_MAX + 1];
    scramble_text(int(n), text, scrambled);
    return strings_equal_n(scrambled, name, int(n));
}

void parse_switch(const char* token) {
    if (token[0] != '-') return;
    const char* text = token + 1;
    for (const Switch& s : switches) {
        if (!switch_matches(text, s.scrambled)) continue;
        s.act(text + std::strlen(s.scrambled));
        return;
    }
}

void parse_command_line(const char* text) {
    if (!text) return;
    // Tokens are cut in a copy, as the caller's text stays untouched.
    std::string line = text;
    char* p = line.data();
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (*p) {
        while (*p && blank(*p)) ++p;
        if (!*p) break;
        char* end = p;
        while (*end && !blank(*end)) ++end;
        const char kept = *end;
        *end = '\0';
        parse_switch(p);
        *end = kept;
        p = end;
    }
}

void read_environment() {
    if (std::getenv("zul_nodie")) game_state.no_death = 1;
    if (std::getenv("zul_development")) game_state.development_mode = 1;
    if (const char* lang = std::getenv("zul_language")) {
        // Only a letter can become part of the table's file name; a lower-case one names
        // the same file through the case-blind paths, so it is kept in upper case.
        const int c = upper(static_cast<unsigned char>(lang[0]));
        game_state.language = is_upper_letter(c) ? c : 0;
    }
}

void sys_pal_install() {
    constexpr uint32_t SYSTEM_COLOURS_BYTES = 64 * 3;
    uint8_t* colours = font_table_get("SYS_PAL");
    if (!colours) return;
    if (font_table_item_extent(colours) < SYSTEM_COLOURS_BYTES) fatal_data_error_in("SYS_PAL", font_table_path);
    colours[0] = colours[1] = colours[2] = 0;  // colour 0 is always black
    std::memcpy(scene_palette, colours, SYSTEM_COLOURS_BYTES);
    call_hook(loop_hooks.palette_apply);
}

int program_main(uint32_t instance, uint32_t previous_instance, const char* command_line, int show) {
    host_select_backend_from_env();

    MemInit(-1);
    // Each service puts its release into the fatal exit's list as it starts up.
    exit_steps_clear();
    // The records and the loop's own flags are zero at process start; they are cleared
    // here too, so that every run in one process starts alike.
    game_state = GameState{};
    input_flags.joystick = JoystickRecord{};
    input_flags.keys = KeyFlags{};
    input_flags.mouse = MouseRecord{};
    // Not built yet: load_progress, the loading screen's record.
    memory_pool = MemoryPool{};
    game_paused = 0;
    dev_texts_on = 0;
    level_complete = 0;
    game_state.frame_limiter = 1;
    game_state.sound_on = 1;

    // The processor, and the span fillers it gets: the family-6 ones only for vendor 0,
    // family 6 (the feature bits do not count).
    game_state.processor_id = cpu_identify();
    dev_display_bits = 0;
    debug_log_delete();
    call_hook(startup_hooks.raster_select_fillers,
              cpu_vendor_family(game_state.processor_id) == 6 ? 1 : 0);

    // The defaults the environment and the switches may change.
    game_state.blow_off = 1;
    game_state.no_death = 0;
    game_state.hot_keys = 1;
    game_state.language = 0;
    game_state.pause_screen = SCREEN_NONE;
    game_state.data_folder = DATA_FOLDER;
    memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
    dev_display_bits = 0;
    skip_speed_test = 0;
    read_environment();
    parse_command_line(command_line);
    const uint32_t family = game_state.processor_id & CPU_FAMILY_MASK;
    if (family >= 1 && family <= 4 && !skip_speed_test) game_state.slow_machine = 1;

    if (!init_platform(instance, previous_instance, command_line, show)) return 1;
    init_directinput(instance, window_handle);
    config_read();
    memblock_init();
    load_font_table();
    voices_init(game_state.sound_on);
    input_init();
    call_hook(startup_hooks.view_buffer_alloc);
    call_hook(startup_hooks.colour_pool_init);
    sys_pal_install();
    // Seeded from the time of day, so every run plays differently.
    game_srand(uint32_t(host_wall_clock_seconds()));
    call_hook(startup_hooks.menu_click_load);
    call_hook(startup_hooks.options_bundle_open);
    fonts_init();
    call_hook(game_modes[MODE_FRONT_END].enter, 1);
    game_loop();

    // Shutdown, beginning with a black screen.
    call_hook(startup_hooks.view_buffer_clear);
    clear_screen();
    present_view();
    clear_screen();
    call_hook(startup_hooks.colour_pool_release);
    call_hook(startup_hooks.view_buffer_free);
    SndShutdown();
    keys_release();
    leave_game_mode();
    // The text table lives in the pool: nothing may read it once the pool is gone.
    memblock_free();
    font_table_forget();
    if (game_state.development_mode) MemLeakReport();
    release_directinput();
    shutdown_platform();
    debug_log_notice();
    scratch_clean();
    return 0;
}
