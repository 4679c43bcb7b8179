// Inside the host layer: what a backend supplies to the shared core.
//
// The core (host_core.cpp) owns the surfaces, the palette, the message queue, the cursor
// count and the fault table; a backend only opens the real window, reports its events as
// messages, shows the front surface and keeps time.
#pragma once

#include "host/host.h"

struct HostBackend {
    const char* name;
    bool (*video_init)();
    bool (*window_create)(const char* title, int width, int height, bool topmost,
                          bool windowed);
    void (*window_focus)();
    void (*poll_events)();  // turns pending system events into host_core_post calls
    // Shows a 640x480 8-bit image through a 256-entry palette.
    void (*present)(const uint8_t* pixels, int pitch, const HostColour* palette);
    uint32_t (*time_ms)();
    int64_t (*wall_clock_s)();
    void (*idle)(uint32_t ms);
    uint64_t (*cycle_counter)();
    bool (*cpuid)(uint32_t leaf, uint32_t regs[4]);
    void (*cursor_visible)(bool visible);
    void (*cursor_warp)(int x, int y);
    void (*shutdown)();
};

extern const HostBackend host_headless_backend;
extern const HostBackend host_sdl_backend;

// The core's services for the backends.
void host_core_post(const HostMessage& msg);
// Shows the front surface again (after the window was uncovered, say).
void host_core_represent();
void host_core_reset_faults();
