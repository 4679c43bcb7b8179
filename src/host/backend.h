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
    const char* (*video_driver)();  // the system's name of the display driver in use, or null
};

extern const HostBackend host_headless_backend;
extern const HostBackend host_sdl_backend;

// The core's services for the backends.
void host_core_post(const HostMessage& msg);
// Shows the front surface again (after the window was uncovered, say).
void host_core_represent();
void host_core_reset_faults();

// ---- input devices ---------------------------------------------------------------------

// What a backend adds for the input devices; the core keeps the device state.
struct HostInputBackend {
    bool (*has_focus)();  // the window has the keyboard focus
    // The exclusive mouse takes the pointer (on) or gives it back (off).
    void (*mouse_exclusive)(bool on);
    int (*joystick_count)();
    int32_t (*joystick_caps)(HostJoyCaps* out);
    int32_t (*joystick_position)(uint32_t flags, HostJoyPosition* out);
    // Sets the bits of the keys down now (out comes zeroed), as host_keys_down gives them.
    void (*keys_down)(uint32_t out[HOST_KEY_INDEXES / 32]);
};

extern const HostInputBackend host_headless_input;
extern const HostInputBackend host_sdl_input;

// The backends feed the devices with what the player does; the core keeps only what an
// acquired device may see.
void host_core_key(int scan_code, bool extended, bool down);
void host_core_mouse_motion(int dx, int dy);
void host_core_mouse_wheel(int dz);
void host_core_mouse_button(int button, bool down);
// The window lost the focus: acquired devices are lost; the keyboard first reports every
// key it had down as going up, so no key stays held.
void host_core_input_focus_lost();
// Forgets every device (host_shutdown).
void host_core_input_reset();

// ---- sound -----------------------------------------------------------------------------
//
// The core (host_sound.cpp) owns the sound buffers and the mixer; a backend opens the
// device and guards the buffers from its mixing thread.  A clocked backend has no device
// thread: buffers advance with host_time_ms instead (headless).
struct HostAudioBackend {
    const char* name;
    bool clocked;
    // Opens the device, which from then on calls host_sound_mix; gives the device's rate.
    bool (*open)(uint32_t* device_rate);
    void (*close)();
    // Keep the mixer out while the core changes buffers (recursive).
    void (*lock)();
    void (*unlock)();
    // Frames of the device's own buffer: how far ahead of the play position it has read.
    uint32_t (*latency_frames)();
};

extern const HostAudioBackend host_headless_audio;
extern const HostAudioBackend host_sdl_audio;

// Mixes every playing buffer into frames of interleaved 16-bit stereo at rate, moving
// their positions on; the device calls it with the lock held.
void host_sound_mix(int16_t* out, uint32_t frames, uint32_t rate);
// Forgets every buffer and the device (host_shutdown).
void host_core_sound_reset();
