// Program entry, start-up and shutdown, the command line, and the ways out of the program.
#pragma once

#include <cstdint>

// The program: start-up, the main loop, shutdown; returns the exit code (0, or 1 when
// the window or display cannot be set up).
int program_main(uint32_t instance, uint32_t previous_instance, const char* command_line, int show);

// Start-up and shutdown services of the renderer and the front end; their modules fill
// these in, and a null member is skipped.  The front end's back_to_title is the enter
// operation of game mode 0, the palette upload is loop_hooks.palette_apply (mainloop.h).
struct StartupHooks {
    void (*raster_select_fillers)(int family6);
    void (*view_buffer_alloc)();
    void (*view_buffer_clear)();
    void (*view_buffer_free)();
    void (*colour_pool_init)();
    void (*colour_pool_release)();
    void (*menu_click_load)();
    void (*options_bundle_open)();
};
extern StartupHooks startup_hooks;

// The skip-speed-test switch was given.
extern int32_t skip_speed_test;

// Splits the command line at white space and hands each token to parse_switch.
void parse_command_line(const char* text);
// Acts on one "-" token by the first switch it matches; other tokens are ignored.
void parse_switch(const char* token);
// 1 when text (a token without its "-") is at least as long as the stored scrambled
// name and its first characters scramble to it; else 0.
int switch_matches(const char* text, const char* name);
// The environment variables zul_nodie, zul_development and zul_language.
void read_environment();

// Puts the system colours "SYS_PAL" of the text table into entries 0-63 of the scene
// palette (colour 0 forced to black) and uploads the whole palette.
void sys_pal_install();
