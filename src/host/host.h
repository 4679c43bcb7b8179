// The host layer: everything the game needs from the operating system, and nothing more.
//
// The game is written against a small window-and-surface model: one pop-up window that
// delivers messages, an 8-bit display with a primary surface and an optional back buffer,
// a 256-entry hardware palette, a millisecond clock and a cycle counter.  The host keeps
// the 8-bit pixels itself; a backend turns them into something a person can see (SDL2)
// or keeps them for tests to read back (headless).
//
// Calls that can fail return a HostResult; HOST_OK is success.  Every failure the game
// handles can be forced in the headless backend (see headless/headless.h).
#pragma once

#include <cstdint>

// ---- results ---------------------------------------------------------------------------

enum HostResult : int32_t {
    HOST_OK = 0,
    HOST_ERR_FAILED = 0x1001,         // generic failure
    HOST_ERR_NO_DEVICE = 0x1002,      // no display or window to work with
    HOST_ERR_OUT_OF_MEMORY = 0x1003,  // a surface or palette could not be had
    HOST_ERR_UNSUPPORTED = 0x1004,    // the request is not possible on this display
    HOST_ERR_SURFACE_LOST = 0x1005,   // the surface's memory was taken away; restore it
    HOST_ERR_NOT_LOCKED = 0x1006,
};

// ---- backend choice --------------------------------------------------------------------

// Chooses the backend: the environment variable ZUL_HOST ("headless" or "sdl") decides,
// SDL is the default.  Safe to call more than once; the first choice holds until
// host_shutdown.
void host_select_backend_from_env();
void host_use_headless();
void host_use_sdl();
bool host_is_headless();
// Drops every window, surface, palette and message and forgets the backend.
void host_shutdown();

// ---- window and messages ---------------------------------------------------------------

// Messages are delivered in the classic window-message form: a kind and two words whose
// layout is fixed below, so the game's window procedure decodes them itself.
enum class HostMsg : uint16_t {
    None,
    Destroy,      // the window was closed
    SetFocus,
    KillFocus,
    ActivateApp,  // wparam 1 active, 0 inactive
    KeyDown,      // lparam bits 16-23 scan code (PC set 1), bit 24 extended key
    KeyUp,
    SysKeyDown,   // keys with Alt held
    SysKeyUp,
    SetCursor,
    SysCommand,
    MouseMove,    // lparam low 16 bits x, high 16 bits y (screen pixels 0..639, 0..479);
    LButtonDown,  // wparam the button state word (HOST_MK_*)
    LButtonUp,
    RButtonDown,
    RButtonUp,
    Quit,         // posted by host_post_quit
    Other,        // anything else; handled by the default procedure
};

enum : uint32_t {
    HOST_MK_LBUTTON = 0x01,
    HOST_MK_RBUTTON = 0x02,
    HOST_MK_MBUTTON = 0x10,
};

struct HostMessage {
    HostMsg kind;
    uint32_t wparam;
    uint32_t lparam;
};

constexpr uint32_t host_key_lparam(int scan_code, bool extended) {
    return (uint32_t(scan_code & 0xFF) << 16) | (extended ? (1u << 24) : 0u) | 1u;
}
constexpr uint32_t host_mouse_lparam(int x, int y) {
    return (uint32_t(x) & 0xFFFF) | ((uint32_t(y) & 0xFFFF) << 16);
}

// Registers the window class; returns a non-zero atom, 0 on failure.
uint32_t host_register_window_class(const char* class_name);
// Creates the game's window at (x, y) with the given size.  topmost asks for a window
// above all others; windowed asks for a normal desktop window instead of full screen.
// Returns a non-zero handle, 0 on failure.
uint32_t host_create_window(const char* class_name, const char* title, int x, int y, int width,
                            int height, bool topmost, bool windowed);
void host_focus_window();
// Takes the next pending message off the queue; false when there is none.
bool host_peek_message(HostMessage* msg);
// What the system does with a message the game does not handle.
int32_t host_default_window_proc(const HostMessage& msg);
void host_post_quit(int code);

// The cursor's display count, as the classic ShowCursor: show adds one, hide takes one,
// and the cursor is visible while the count is 0 or more.  Returns the new count.
int host_show_cursor(bool show);
// Removes the cursor shape (the cursor is invisible even with a count of 0 or more).
void host_set_cursor_none();
void host_set_cursor_pos(int x, int y);

// ---- display ---------------------------------------------------------------------------

enum : uint32_t {  // cooperative level
    HOST_COOP_FULLSCREEN = 0x01,
    HOST_COOP_NOWINDOWCHANGES = 0x04,
    HOST_COOP_NORMAL = 0x08,
    HOST_COOP_EXCLUSIVE = 0x10,
    HOST_COOP_ALLOWMODEX = 0x40,
};
enum : uint32_t {  // surface capabilities
    HOST_CAPS_BACKBUFFER = 0x0004,
    HOST_CAPS_COMPLEX = 0x0008,
    HOST_CAPS_FLIP = 0x0010,
    HOST_CAPS_PRIMARYSURFACE = 0x0200,
    HOST_CAPS_VIDEOMEMORY = 0x4000,
};
enum : uint32_t {  // palette creation flags
    HOST_PAL_8BIT = 0x04,
    HOST_PAL_ALLOW256 = 0x40,
};

using HostSurface = uint32_t;  // 0 is none
using HostPalette = uint32_t;  // 0 is none

// One hardware palette entry, in the order the display takes it.
struct HostColour {
    uint8_t red, green, blue, flags;
};

constexpr int HOST_SCREEN_WIDTH = 640;
constexpr int HOST_SCREEN_HEIGHT = 480;

int32_t host_display_create();
int32_t host_display_get_caps();
int32_t host_display_set_cooperative(uint32_t flags);
int32_t host_display_set_mode(int width, int height, int bits_per_pixel);
// Creates the primary surface with the given capabilities and number of back buffers.
int32_t host_create_primary(uint32_t caps, int back_buffers, HostSurface* out);
int32_t host_get_attached_surface(HostSurface primary, uint32_t caps, HostSurface* out);
int32_t host_surface_is_lost(HostSurface surface);  // HOST_OK or HOST_ERR_SURFACE_LOST
int32_t host_surface_restore(HostSurface surface);
// Locks the whole surface (waiting until it can be had) and gives its pixels and pitch.
int32_t host_surface_lock(HostSurface surface, uint8_t** pixels, int* pitch);
int32_t host_surface_unlock(HostSurface surface);
// Fills the whole surface with one colour (waiting).
int32_t host_surface_fill(HostSurface surface, uint8_t colour);
// Exchanges the primary surface with its back buffer (waiting): afterwards the screen
// shows what was drawn into the back buffer, and the back buffer holds the older image.
int32_t host_surface_flip(HostSurface primary);
// Puts the desktop's own surface back on the screen before the display is released.
int32_t host_flip_to_gdi();
void host_surface_release(HostSurface surface);
// Whether the desktop device works through a palette (raster capability "palette").
bool host_desktop_has_palette();
int32_t host_palette_create(uint32_t flags, const HostColour entries[256], HostPalette* out);
int32_t host_surface_set_palette(HostSurface surface, HostPalette palette);
int32_t host_palette_set_entries(HostPalette palette, int first, int count,
                                 const HostColour* entries);
void host_palette_release(HostPalette palette);
void host_display_release();
// Vertical-blank status: HOST_OK with *in_blank set, or a failure.
int32_t host_vblank_status(bool* in_blank);

// What the system tells of the display the game draws on: the primary display driver's
// description and name, the memory of the display's surfaces, and whether that memory is
// reached through a bank-switched window instead of as one linear frame buffer.
struct HostDisplayInfo {
    char description[64];
    char driver[32];
    uint32_t memory_bytes;
    bool bank_switched;
};
void host_display_info(HostDisplayInfo* out);

// ---- clock and processor ---------------------------------------------------------------

// Milliseconds since some fixed point, wrapping at 2^32.
uint32_t host_time_ms();
// The time of day: seconds since 1970 (the headless backend gives a fixed value).
int64_t host_wall_clock_seconds();
// The game has nothing to do for about ms milliseconds (a wait loop calls this between
// clock reads).  The headless clock advances by ms; the SDL backend sleeps.
void host_idle(uint32_t ms);
// The processor's time-stamp counter (0 where there is none).
uint64_t host_cycle_counter();
// The processor identification instruction: false when the processor has none.
bool host_cpuid(uint32_t leaf, uint32_t regs[4]);

// ---- input devices ---------------------------------------------------------------------
//
// A buffered keyboard, a mouse and a joystick, in the manner of the classic game-input
// interfaces.  The keyboard and the mouse are opened once, acquired while the window has
// the focus and lost when it goes; a lost device is acquired again by the game.  While a
// device is acquired the same keys and moves still arrive as window messages too; the
// game takes them from one place only.

enum : int32_t {
    HOST_ERR_INPUT_LOST = 0x1101,    // the device was lost (the window lost the focus)
    HOST_ERR_NOT_ACQUIRED = 0x1102,  // the device was never acquired
    HOST_ERR_NO_FOCUS = 0x1103,      // acquiring needs the window in the foreground
    HOST_ERR_UNPLUGGED = 0x1104,     // the joystick has gone
};

// One key going down or up: a PC set-1 scan code (1..127) and the extended flag.
struct HostKeyEvent {
    uint8_t scan_code;
    uint8_t extended;
    uint8_t down;
    uint8_t reserved;
};

// Motion since the last read in mouse units, the wheel in steps of 120 (away from the
// player is positive) and four buttons (bit 7 set: down) in the order left, right,
// middle, fourth.
struct HostMouseState {
    int32_t dx, dy, dz;
    uint8_t buttons[4];
};

// The input object that makes the devices; fails where there is no input system.
int32_t host_input_open();
void host_input_close();

// The system keyboard, non-exclusive, holding at most buffer_events events while
// acquired (more are dropped until the game reads).
int32_t host_keyboard_create(int buffer_events);
int32_t host_keyboard_acquire();
// Takes up to max buffered events, oldest first; *count gets their number.  Events left
// behind stay for the next read.  Fails with HOST_ERR_INPUT_LOST or
// HOST_ERR_NOT_ACQUIRED once nothing is left of the time it was acquired.
int32_t host_keyboard_read(HostKeyEvent* out, int max, int* count);
void host_keyboard_release();
// The keys down now as the system knows them, whether their events went to the keyboard
// device, came as window messages or fell between the two: bit (scan code, plus 0x80 for
// an extended key) of eight words.
constexpr int HOST_KEY_INDEXES = 256;
constexpr int host_key_index(int scan_code, bool extended) {
    return (scan_code & 0x7F) | (extended ? 0x80 : 0);
}
void host_keys_down(uint32_t out[HOST_KEY_INDEXES / 32]);

// The system mouse; exclusive takes the pointer for the game alone (hidden, held in the
// window, reporting raw relative motion) while it is acquired.
int32_t host_mouse_create(bool exclusive);
int32_t host_mouse_acquire();
// The motion gathered since the last read, then starts gathering again.
int32_t host_mouse_read(HostMouseState* out);
void host_mouse_release();

// The first joystick.  Positions are given in the units of the capabilities' ranges.
constexpr int HOST_JOY_AXES = 6;  // X, Y, Z, R, U, V
enum : uint32_t {                 // what a position read returns
    HOST_JOY_RETURN_X = 0x01,
    HOST_JOY_RETURN_Y = 0x02,
    HOST_JOY_RETURN_Z = 0x04,
    HOST_JOY_RETURN_R = 0x08,
    HOST_JOY_RETURN_U = 0x10,
    HOST_JOY_RETURN_V = 0x20,
    HOST_JOY_RETURN_BUTTONS = 0x80,
};
struct HostJoyCaps {
    int32_t buttons;  // as the device has them, possibly more than 32
    int32_t axes;     // as the device has them, possibly more than HOST_JOY_AXES
    int32_t axis_min[HOST_JOY_AXES];
    int32_t axis_max[HOST_JOY_AXES];
};
struct HostJoyPosition {
    int32_t axis[HOST_JOY_AXES];
    uint32_t buttons;  // bit i: button i down (the first 32)
};
// Joysticks attached now; one plugged in while the game runs counts from the next call.
int host_joystick_count();
int32_t host_joystick_caps(HostJoyCaps* out);
// Fails with HOST_ERR_UNPLUGGED when the joystick has gone (or none is there).
int32_t host_joystick_position(uint32_t flags, HostJoyPosition* out);

// ---- sound -----------------------------------------------------------------------------
//
// One output device and any number of sound buffers of PCM data (8-bit unsigned or 16-bit
// signed, mono or stereo, any rate from HOST_FREQUENCY_MIN to HOST_FREQUENCY_MAX).  Every
// playing buffer is mixed into the device at its own frequency, volume and pan.  A
// duplicate shares its source's data; the data lives while any copy does.  Buffers play
// from their current position, once or looping; stopping keeps the position, and a buffer
// that plays out by itself stops with its position back at 0.
//
// Volume is in hundredths of a decibel (0 full, -10000 silent); pan likewise, negative
// attenuating the right side and positive the left.  Positions and sizes are in bytes.

using HostSoundBuffer = uint32_t;  // 0 is none

enum : int32_t {
    HOST_ERR_ALLOCATED = 0x1010,      // the device is held by another program
    HOST_ERR_INVALID_PARAM = 0x1011,  // an argument out of its range
};
enum : uint32_t {
    HOST_SOUND_COOP_NORMAL = 1,  // cooperative level: share the device
};
enum : uint32_t {  // buffer creation flags
    HOST_SOUND_STATIC = 0x02,     // loaded once (a stream buffer is written while it plays)
    HOST_SOUND_CTRL_FREQUENCY = 0x20,
    HOST_SOUND_CTRL_PAN = 0x40,
    HOST_SOUND_CTRL_VOLUME = 0x80,
};
enum : uint32_t {  // buffer status
    HOST_SOUND_PLAYING = 0x01,
    HOST_SOUND_LOOPING = 0x04,
};
constexpr int32_t HOST_VOLUME_MIN = -10000;
constexpr int32_t HOST_VOLUME_MAX = 0;
constexpr int32_t HOST_PAN_LEFT = -10000;
constexpr int32_t HOST_PAN_RIGHT = 10000;
constexpr uint32_t HOST_FREQUENCY_MIN = 100;
constexpr uint32_t HOST_FREQUENCY_MAX = 100000;

struct HostPcmFormat {
    uint16_t channels;              // 1 or 2
    uint32_t samples_per_second;
    uint32_t avg_bytes_per_second;  // samples_per_second x block_align
    uint16_t block_align;           // channels x bits / 8
    uint16_t bits_per_sample;       // 8 or 16
};

// Opens the output device; HOST_ERR_NO_DEVICE when there is none (the game runs silent).
int32_t host_sound_open();
int32_t host_sound_set_cooperative(uint32_t window, uint32_t level);
// Stops and releases every buffer and closes the device.
void host_sound_close();

// A buffer of bytes (whole frames) of the format, silent, stopped at position 0, at full
// volume, centred, at the format's rate.
int32_t host_sound_buffer_create(const HostPcmFormat& format, uint32_t bytes, uint32_t flags,
                                 HostSoundBuffer* out);
// A new buffer on the same data, stopped at position 0 with the source's volume, pan and
// frequency.
int32_t host_sound_buffer_duplicate(HostSoundBuffer source, HostSoundBuffer* out);
void host_sound_buffer_release(HostSoundBuffer buffer);
int32_t host_sound_buffer_size(HostSoundBuffer buffer, uint32_t* bytes);
// Gives bytes of the buffer from offset for writing: the first region up to the end of the
// buffer, the rest (when the range wraps) from its start in the second (else null and 0).
// The mixer waits while a buffer is locked, so unlock soon.
int32_t host_sound_buffer_lock(HostSoundBuffer buffer, uint32_t offset, uint32_t bytes,
                               void** region1, uint32_t* bytes1, void** region2,
                               uint32_t* bytes2);
int32_t host_sound_buffer_unlock(HostSoundBuffer buffer);
int32_t host_sound_buffer_play(HostSoundBuffer buffer, bool loop);
int32_t host_sound_buffer_stop(HostSoundBuffer buffer);
int32_t host_sound_buffer_status(HostSoundBuffer buffer, uint32_t* status);
// The play position, and the write position behind which the mixer has already read.
int32_t host_sound_buffer_position(HostSoundBuffer buffer, uint32_t* play, uint32_t* write);
int32_t host_sound_buffer_set_position(HostSoundBuffer buffer, uint32_t play);
// Values out of range are refused with HOST_ERR_INVALID_PARAM and the old one is kept.
int32_t host_sound_buffer_set_volume(HostSoundBuffer buffer, int32_t volume);
int32_t host_sound_buffer_volume(HostSoundBuffer buffer, int32_t* volume);
int32_t host_sound_buffer_set_pan(HostSoundBuffer buffer, int32_t pan);
int32_t host_sound_buffer_pan(HostSoundBuffer buffer, int32_t* pan);
int32_t host_sound_buffer_set_frequency(HostSoundBuffer buffer, uint32_t frequency);
int32_t host_sound_buffer_frequency(HostSoundBuffer buffer, uint32_t* frequency);
