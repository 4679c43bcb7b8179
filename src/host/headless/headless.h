// The headless backend: no window, a virtual clock, scripted messages, read-back of the
// surfaces and the palette, and forced failures for every step whose failure the game
// handles.  Tests and CI run on it; players never see it.
#pragma once

#include <cstdint>

#include "host/host.h"

enum class HostFault : int {
    RegisterClass,      // the window class cannot be registered
    CreateWindow,       // the window cannot be created
    DisplayCreate,      // no display object
    DisplayCaps,        // the capabilities query fails
    Cooperative,        // the first cooperative-level call fails
    CooperativeSecond,  // the second cooperative-level call fails
    DisplayMode,        // the display mode cannot be set
    PrimaryFlip,        // a primary surface with a back buffer cannot be had
    PrimaryVideo,       // a primary surface in video memory cannot be had
    PrimaryPlain,       // a plain primary surface cannot be had
    AttachedBack,       // the back buffer cannot be fetched
    PaletteCreate,      // the palette cannot be created
    NoDesktopPalette,   // the desktop is not a palette device
    SurfaceLost,        // the primary reports lost (until restored)
    RestoreFails,       // restoring a lost surface fails
    LockFails,          // every lock fails
    VblankFails,        // the vertical-blank query fails
    NoCpuid,            // the processor has no identification instruction
    Count
};

// Makes the backend headless and resets it: no faults, clock at 1000 ms, no messages,
// no window or display.  Call at the start of every test.
void headless_reset();
void headless_fault(HostFault fault, bool on);

// Virtual clock, and the time of day (HEADLESS_WALL_CLOCK after a reset).
constexpr int64_t HEADLESS_WALL_CLOCK = 946684800;  // 2000-01-01 00:00:00 UTC
void headless_set_time(uint32_t ms);
void headless_set_wall_clock(int64_t seconds);
void headless_advance_time(uint32_t ms);
uint32_t headless_time();
// Total milliseconds that host_idle let pass.
uint64_t headless_idle_total();

// Scripted messages, delivered in order by host_peek_message.
void headless_post(const HostMessage& msg);
int headless_pending_messages();

// Processor identification seen by the game: vendor text (12 characters), leaf-1
// signature and feature words.
void headless_set_cpu(const char* vendor, uint32_t signature, uint32_t features);

// Read-back.
struct HeadlessState {
    bool class_registered;
    bool window_created;
    bool window_topmost;
    bool window_windowed;
    bool window_focused;
    int window_x, window_y, window_w, window_h;
    bool display_created;
    uint32_t cooperative_flags;  // the last level set
    int cooperative_calls;
    bool mode_set;
    int mode_w, mode_h, mode_bpp;
    uint32_t primary_caps;  // capabilities of the primary that was created, 0 if none
    int primary_attempts;   // create-primary calls made
    bool has_back_buffer;
    bool back_fetched;
    bool palette_created;
    bool palette_attached;
    int palette_uploads;  // set-entries calls
    int last_upload_first, last_upload_count;
    int flips;
    int fills;
    int presents;  // times the front surface was shown
    int vblank_waits;
    int restores;
    bool flipped_to_gdi;
    int cursor_count;
    bool cursor_shape_none;
    int cursor_x, cursor_y;
    int quit_posted;  // times host_post_quit was called
};
const HeadlessState& headless_state();

// The 640x480 pixels (pitch HOST_SCREEN_WIDTH) of what the screen shows now and of the
// back buffer (false when there is none).  Copied out, so later calls do not change them.
void headless_read_front(uint8_t* out);
bool headless_read_back(uint8_t* out);
// The hardware palette as last uploaded.
void headless_read_palette(HostColour out[256]);
// What host_display_info reports of the display's memory: bytes (0: what its surfaces
// take) and whether it is bank-switched (a reset makes it linear again).
void headless_set_display_memory(uint32_t bytes, bool bank_switched);

// ---- input devices ---------------------------------------------------------------------

// Failures of the input devices that can be forced.
enum class HostInputFault : int {
    InputOpen,        // no input object
    KeyboardCreate,   // the keyboard device cannot be made
    KeyboardAcquire,  // acquiring the keyboard fails (for another reason than the focus)
    MouseCreate,      // the mouse device cannot be made
    MouseAcquire,     // acquiring the mouse fails
    JoystickCaps,     // the joystick's capabilities cannot be read
    Count
};
void headless_input_fault(HostInputFault fault, bool on);

// The window's focus (it has it after a reset).  Losing it loses the acquired devices.
void headless_set_focus(bool focused);

// What the player does, as the system reports it: a key goes to the keyboard device (when
// acquired) and, as on a real system, also arrives as a window message; mouse motion,
// wheel and buttons go to the mouse device only (tests post mouse messages themselves).
void headless_key(int scan_code, bool extended, bool down);
void headless_mouse_move(int dx, int dy);
void headless_mouse_wheel(int dz);
void headless_mouse_button(int button, bool down);

// A joystick plugged in with these capabilities, at rest at the middle of each range with
// no button down; unplugging it makes position reads fail.
void headless_joystick_plug(const HostJoyCaps& caps);
void headless_joystick_unplug();
void headless_joystick_set(int axis, int32_t position);
void headless_joystick_buttons(uint32_t buttons);

struct HeadlessInputState {
    bool input_open;
    bool keyboard_exists, keyboard_acquired;
    int keyboard_buffer;  // events the keyboard holds at most
    int keyboard_pending;  // events waiting to be read
    bool mouse_exists, mouse_exclusive, mouse_acquired;
    bool pointer_taken;  // the exclusive mouse holds the pointer
    int keyboard_acquires, mouse_acquires;  // acquire calls made
};
HeadlessInputState headless_input_state();
// Focus back, joystick unplugged (headless_reset calls it).
void headless_input_reset();

// ---- sound -----------------------------------------------------------------------------

#include <cstddef>

// Headless buffers advance with the virtual clock: a buffer at frequency f moves on f
// frames for every 1000 ms the clock moves, so when a sound ends is repeatable.  Every
// sound call is recorded (the latest HEADLESS_SOUND_CALLS_KEPT).

enum class HostSoundFault : int {
    Open,                  // no output device
    CooperativeAllocated,  // the cooperative level: the device is held elsewhere
    CooperativeInvalid,    // the cooperative level: a bad parameter
    Create,                // buffers cannot be created
    Duplicate,             // buffers cannot be duplicated
    Lock,                  // buffers cannot be locked
    Play,                  // buffers refuse to play
    Status,                // status queries fail
    Position,              // position queries fail
    SetPosition,           // positions cannot be set
    Size,                  // size queries fail
    Count
};
void headless_sound_fault(HostSoundFault fault, bool on);

enum class HeadlessSoundOp : uint8_t {
    Open, Cooperative, Close, Create, Duplicate, Release, Size, Lock, Unlock, Play, Stop,
    Status, Position, SetPosition, SetVolume, Volume, SetPan, Pan, SetFrequency, Frequency,
};
struct HeadlessSoundCall {
    HeadlessSoundOp op;
    HostSoundBuffer buffer;  // 0 for the device calls
    int64_t value;           // the value set, the loop flag of a play, the size created
    int32_t result;
};
constexpr size_t HEADLESS_SOUND_CALLS_KEPT = 4096;
// The calls since the last reset or clear, oldest first.
size_t headless_sound_call_count();
const HeadlessSoundCall& headless_sound_call(size_t index);
// Calls of one kind (on one buffer, or on any for 0) since the last clear.
int headless_sound_calls_of(HeadlessSoundOp op, HostSoundBuffer buffer = 0);
void headless_sound_clear_calls();

struct HeadlessSoundBuffer {
    HostPcmFormat format;
    uint32_t flags;
    uint32_t bytes;
    bool playing;
    bool looping;
    uint32_t position;  // bytes
    int32_t volume;
    int32_t pan;
    uint32_t frequency;
    const uint8_t* data;  // shared by the duplicates of one buffer
};
bool headless_sound_device_open();
// Buffers that exist now.
int headless_sound_buffer_count();
// False for a buffer that does not exist.
bool headless_sound_buffer(HostSoundBuffer buffer, HeadlessSoundBuffer* out);
// Mixes frames of what plays now as the device would (positions move on).
void headless_sound_mix(int16_t* out, uint32_t frames, uint32_t rate);
