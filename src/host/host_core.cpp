// The shared core of the host layer: surfaces, palette, message queue, cursor count and
// forced failures.  Backends only show pixels, deliver events and keep time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "host/backend.h"
#include "host/headless/headless.h"

namespace {

// Surfaces are kept with a pitch wider than the screen so that code which ignores the
// pitch shows up at once.
constexpr int SURFACE_PITCH = HOST_SCREEN_WIDTH + 64;
// Handles are fixed numbers, because there is at most one primary, one back buffer and one
// palette. PRIMARY and PALETTE are both 1 and both handle types are plain uint32_t, so the
// compiler does not catch one passed for the other.
constexpr HostSurface PRIMARY = 1;
constexpr HostSurface BACK = 2;
constexpr HostPalette PALETTE = 1;

// One 8-bit image of SURFACE_PITCH bytes per row. While locked is set, a caller may hold a raw
// pointer into pixels, so fill, flip and a second lock are refused.
struct Surface {
    std::vector<uint8_t> pixels;
    bool exists = false;
    bool locked = false;
};

// All state of the core, held in the single instance below. The stats are more than a record for
// tests: class_registered, window_created, display_created, palette_attached, cooperative_calls
// and the cursor fields also decide how later calls behave, so changing when they are set changes
// the host itself.
struct Core {
    const HostBackend* backend = nullptr;
    bool faults[int(HostFault::Count)] = {};
    std::deque<HostMessage> messages;
    // Index 0 is the surface on screen, 1 the back buffer; a flip swaps their storage.
    Surface surfaces[2];
    bool flipping = false;
    // One flag for the whole chain: while it is set, lock, fill and flip fail on the back buffer
    // as well as on the primary.
    bool primary_lost = false;
    bool palette_exists = false;
    HostColour palette[256] = {};
    HeadlessState stats = {};
    // What a test says the display's memory is (0 bytes: what the surfaces take).
    uint32_t display_memory = 0;
    bool bank_switched = false;
};

Core core;

bool fault(HostFault f) { return core.faults[int(f)]; }

// The first call that needs a backend picks one from the environment, so code that wants a
// particular backend must choose it before that.
const HostBackend* backend() {
    if (!core.backend) host_select_backend_from_env();
    return core.backend;
}

// Maps a handle to its surface, or null for an unknown handle or a surface that does not exist
// now. Callers turn null into HOST_ERR_FAILED.
Surface* surface_of(HostSurface s) {
    if (s == PRIMARY && core.surfaces[0].exists) return &core.surfaces[0];
    if (s == BACK && core.surfaces[1].exists) return &core.surfaces[1];
    return nullptr;
}

// Sends the on-screen surface and its 256 colours to the backend. Whatever changes the visible
// picture (unlocking or filling the primary, a flip, a palette change) ends here, and each call
// that finds a primary counts as one present.
void present_front() {
    const Surface& front = core.surfaces[0];
    if (!front.exists) return;
    HostColour shown[256];
    // The palette must exist and also be attached to the primary; creating it alone leaves the
    // grey ramp in use.
    if (core.palette_exists && core.stats.palette_attached) {
        std::memcpy(shown, core.palette, sizeof shown);
    } else {
        // Without a palette the display shows its fixed system colours; a grey ramp
        // keeps the image recognisable.
        for (int i = 0; i < 256; ++i) shown[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    }
    core.stats.presents++;
    backend()->present(front.pixels.data(), SURFACE_PITCH, shown);
}

// Starts a surface black in index terms: 704 x 480 = 337920 bytes of zero, unlocked.
void make_surface(Surface& s) {
    s.pixels.assign(size_t(SURFACE_PITCH) * HOST_SCREEN_HEIGHT, 0);
    s.exists = true;
    s.locked = false;
}

}  // namespace

// ---- backend choice --------------------------------------------------------------------

void host_select_backend_from_env() {
    if (core.backend) return;
    const char* which = std::getenv("ZUL_HOST");
    if (which && std::strcmp(which, "headless") == 0) {
        core.backend = &host_headless_backend;
    } else {
        core.backend = &host_sdl_backend;
    }
}

void host_use_headless() {
    // Switching from another backend drops all its state first. Choosing the backend already in
    // use keeps the state as it is.
    if (core.backend && core.backend != &host_headless_backend) host_shutdown();
    core.backend = &host_headless_backend;
}

void host_use_sdl() {
    if (core.backend && core.backend != &host_sdl_backend) host_shutdown();
    core.backend = &host_sdl_backend;
}

// Asking also settles the choice, since backend() selects one when none is set.
bool host_is_headless() { return backend() == &host_headless_backend; }

// Leaves the forced faults as they are; host_core_reset_faults clears those separately. Counters
// and handles start over, so surfaces and palettes obtained earlier are no longer valid.
void host_shutdown() {
    host_core_sound_reset();
    // The backend shuts down while it is still known, and the pointer is cleared last; the next
    // call through backend() then chooses afresh.
    if (core.backend) core.backend->shutdown();
    core.messages.clear();
    core.surfaces[0] = Surface{};
    core.surfaces[1] = Surface{};
    core.flipping = false;
    core.primary_lost = false;
    core.palette_exists = false;
    std::memset(core.palette, 0, sizeof core.palette);
    core.stats = HeadlessState{};
    core.display_memory = 0;
    core.bank_switched = false;
    host_core_input_reset();
    core.backend = nullptr;
}

void host_core_post(const HostMessage& msg) { core.messages.push_back(msg); }

// Shows the current front surface again without any change to its pixels.
void host_core_represent() { present_front(); }

// ---- window and messages ---------------------------------------------------------------

uint32_t host_register_window_class(const char* class_name) {
    (void)class_name;
    // A forced fault returns before the backend's video is initialised, so nothing is started on
    // that path.
    if (fault(HostFault::RegisterClass) || !backend()->video_init()) return 0;
    core.stats.class_registered = true;
    return 0xC001;
}

uint32_t host_create_window(const char* class_name, const char* title, int x, int y, int width,
                            int height, bool topmost, bool windowed) {
    (void)class_name;
    // The class must have been registered first. The position is only recorded in the stats; the
    // backend receives the size and the two flags.
    if (!core.stats.class_registered || fault(HostFault::CreateWindow)) return 0;
    if (!backend()->window_create(title, width, height, topmost, windowed)) return 0;
    HeadlessState& st = core.stats;
    st.window_created = true;
    st.window_topmost = topmost;
    st.window_windowed = windowed;
    st.window_x = x;
    st.window_y = y;
    st.window_w = width;
    st.window_h = height;
    return 1;
}

void host_focus_window() {
    core.stats.window_focused = true;
    backend()->window_focus();
}

bool host_peek_message(HostMessage* msg) {
    // The backend is polled only when the queue has run dry, so messages already queued are
    // delivered before newer system events are gathered.
    if (core.messages.empty()) backend()->poll_events();
    if (core.messages.empty()) return false;
    *msg = core.messages.front();
    core.messages.pop_front();
    return true;
}

int32_t host_default_window_proc(const HostMessage& msg) {
    (void)msg;
    return 0;
}

void host_post_quit(int code) {
    core.stats.quit_posted++;
    // Quit joins the end of the queue, so messages posted earlier are still delivered first. The
    // exit code travels in wparam as unsigned: -1 arrives as 0xFFFFFFFF.
    core.messages.push_back({HostMsg::Quit, uint32_t(code), 0});
}

int host_show_cursor(bool show) {
    // The count is not clamped: from 0, two hides give -2 and it takes two shows before the cursor
    // is visible again.
    core.stats.cursor_count += show ? 1 : -1;
    backend()->cursor_visible(core.stats.cursor_count >= 0 && !core.stats.cursor_shape_none);
    return core.stats.cursor_count;
}

void host_set_cursor_none() {
    // Stays set until host_shutdown, so later host_show_cursor calls still move the count but
    // cannot make the cursor visible.
    core.stats.cursor_shape_none = true;
    backend()->cursor_visible(false);
}

void host_set_cursor_pos(int x, int y) {
    core.stats.cursor_x = x;
    core.stats.cursor_y = y;
    backend()->cursor_warp(x, y);
}

// ---- display ---------------------------------------------------------------------------

int32_t host_display_create() {
    // The window has to exist before the display, and the display before the mode, surfaces and
    // palette; each later step checks for it.
    if (fault(HostFault::DisplayCreate) || !core.stats.window_created) return HOST_ERR_NO_DEVICE;
    core.stats.display_created = true;
    return HOST_OK;
}

int32_t host_display_get_caps() {
    if (!core.stats.display_created || fault(HostFault::DisplayCaps)) return HOST_ERR_FAILED;
    return HOST_OK;
}

int32_t host_display_set_cooperative(uint32_t flags) {
    if (!core.stats.display_created) return HOST_ERR_NO_DEVICE;
    // The call is counted before the faults are tested, so a failed first call still uses up
    // number 1 and a retry is number 2, which only CooperativeSecond can fail. Flags of a failed
    // call are not recorded.
    int call = ++core.stats.cooperative_calls;
    if (call == 1 && fault(HostFault::Cooperative)) return HOST_ERR_FAILED;
    if (call == 2 && fault(HostFault::CooperativeSecond)) return HOST_ERR_FAILED;
    core.stats.cooperative_flags = flags;
    return HOST_OK;
}

int32_t host_display_set_mode(int width, int height, int bits_per_pixel) {
    if (!core.stats.display_created) return HOST_ERR_NO_DEVICE;
    if (fault(HostFault::DisplayMode)) return HOST_ERR_UNSUPPORTED;
    // The core's surfaces have one fixed size and depth, so 640x480 at 8 bits is the only mode
    // accepted.
    if (width != HOST_SCREEN_WIDTH || height != HOST_SCREEN_HEIGHT || bits_per_pixel != 8)
        return HOST_ERR_UNSUPPORTED;
    core.stats.mode_set = true;
    core.stats.mode_w = width;
    core.stats.mode_h = height;
    core.stats.mode_bpp = bits_per_pixel;
    return HOST_OK;
}

int32_t host_create_primary(uint32_t caps, int back_buffers, HostSurface* out) {
    *out = 0;
    if (!core.stats.display_created) return HOST_ERR_NO_DEVICE;
    // Counted before any refusal, so a test can see how many kinds of primary the caller tried.
    core.stats.primary_attempts++;
    // A second primary is refused until the first is released.
    if (core.surfaces[0].exists) return HOST_ERR_FAILED;
    if ((caps & HOST_CAPS_PRIMARYSURFACE) == 0) return HOST_ERR_UNSUPPORTED;
    // The three kinds of primary fail separately, which lets a test drive a caller down its
    // fallbacks one at a time. A flip request looks only at PrimaryFlip, even when it also asks
    // for video memory. Without the flip capability, back_buffers is ignored.
    bool wants_flip = (caps & HOST_CAPS_FLIP) != 0;
    if (wants_flip && back_buffers != 1) return HOST_ERR_UNSUPPORTED;
    if (wants_flip && fault(HostFault::PrimaryFlip)) return HOST_ERR_OUT_OF_MEMORY;
    if (!wants_flip && (caps & HOST_CAPS_VIDEOMEMORY) && fault(HostFault::PrimaryVideo))
        return HOST_ERR_OUT_OF_MEMORY;
    if (!wants_flip && !(caps & HOST_CAPS_VIDEOMEMORY) && fault(HostFault::PrimaryPlain))
        return HOST_ERR_OUT_OF_MEMORY;
    make_surface(core.surfaces[0]);
    core.flipping = wants_flip;
    if (wants_flip) make_surface(core.surfaces[1]);
    // A new primary starts out usable even if the previous one was lost.
    core.primary_lost = false;
    core.stats.primary_caps = caps;
    core.stats.has_back_buffer = wants_flip;
    *out = PRIMARY;
    return HOST_OK;
}

int32_t host_get_attached_surface(HostSurface primary, uint32_t caps, HostSurface* out) {
    *out = 0;
    if (primary != PRIMARY || !core.surfaces[0].exists) return HOST_ERR_FAILED;
    // A back buffer exists only when the primary was created with the flip capability.
    if ((caps & HOST_CAPS_BACKBUFFER) == 0 || !core.flipping) return HOST_ERR_FAILED;
    if (fault(HostFault::AttachedBack)) return HOST_ERR_FAILED;
    core.stats.back_fetched = true;
    *out = BACK;
    return HOST_OK;
}

int32_t host_surface_is_lost(HostSurface surface) {
    if (!surface_of(surface)) return HOST_ERR_FAILED;
    // The fault works once: it is turned into primary_lost and cleared, so that a restore can
    // bring the surface back. Left on, it would report a loss again at the next check. Lock, fill
    // and flip do not notice the fault until this query has run.
    if (fault(HostFault::SurfaceLost)) {
        core.primary_lost = true;
        core.faults[int(HostFault::SurfaceLost)] = false;
    }
    return core.primary_lost ? HOST_ERR_SURFACE_LOST : HOST_OK;
}

int32_t host_surface_restore(HostSurface surface) {
    if (!surface_of(surface)) return HOST_ERR_FAILED;
    // Attempts are counted, including those that RestoreFails makes fail. Restoring through either
    // handle clears the loss for both surfaces, and the pixels keep their contents.
    core.stats.restores++;
    if (fault(HostFault::RestoreFails)) return HOST_ERR_FAILED;
    core.primary_lost = false;
    return HOST_OK;
}

int32_t host_surface_lock(HostSurface surface, uint8_t** pixels, int* pitch) {
    *pixels = nullptr;
    *pitch = 0;
    Surface* s = surface_of(surface);
    // Locks do not nest; a second lock fails until the first is undone.
    if (!s || s->locked) return HOST_ERR_FAILED;
    if (core.primary_lost) return HOST_ERR_SURFACE_LOST;
    if (fault(HostFault::LockFails)) return HOST_ERR_FAILED;
    s->locked = true;
    *pixels = s->pixels.data();
    *pitch = SURFACE_PITCH;
    return HOST_OK;
}

int32_t host_surface_unlock(HostSurface surface) {
    Surface* s = surface_of(surface);
    if (!s) return HOST_ERR_FAILED;
    if (!s->locked) return HOST_ERR_NOT_LOCKED;
    s->locked = false;
    // Writes through the locked pointer go unseen by the core, so unlocking the primary is the
    // moment its new image is shown. Unlocking the back buffer shows nothing; that waits for a
    // flip.
    if (s == &core.surfaces[0]) present_front();
    return HOST_OK;
}

int32_t host_surface_fill(HostSurface surface, uint8_t colour) {
    Surface* s = surface_of(surface);
    if (!s || s->locked) return HOST_ERR_FAILED;
    if (core.primary_lost) return HOST_ERR_SURFACE_LOST;
    // Fills the padding beyond column 640 as well, since the whole storage is set.
    std::memset(s->pixels.data(), colour, s->pixels.size());
    core.stats.fills++;
    if (s == &core.surfaces[0]) present_front();
    return HOST_OK;
}

int32_t host_surface_flip(HostSurface primary) {
    if (primary != PRIMARY || !core.flipping) return HOST_ERR_FAILED;
    // A pointer from a lock follows the storage, not the handle. After a swap it would write into
    // the other surface, so neither may be locked.
    if (core.surfaces[0].locked || core.surfaces[1].locked) return HOST_ERR_FAILED;
    if (core.primary_lost) return HOST_ERR_SURFACE_LOST;
    // Exchanges the vectors' storage without copying pixels. PRIMARY still means index 0, which
    // now holds what was drawn in the back buffer.
    std::swap(core.surfaces[0].pixels, core.surfaces[1].pixels);
    core.stats.flips++;
    present_front();
    return HOST_OK;
}

int32_t host_flip_to_gdi() {
    if (!core.stats.display_created) return HOST_ERR_NO_DEVICE;
    core.stats.flipped_to_gdi = true;
    return HOST_OK;
}

void host_surface_release(HostSurface surface) {
    // Releasing the primary takes the back buffer with it and detaches the palette. The palette
    // itself survives, but must be attached again to a new primary.
    if (surface == PRIMARY) {
        core.surfaces[0] = Surface{};
        core.surfaces[1] = Surface{};
        core.flipping = false;
        core.stats.palette_attached = false;
    } else if (surface == BACK) {
        // The back buffer belongs to the primary's chain; it goes with it.
        core.stats.back_fetched = false;
    }
}

bool host_desktop_has_palette() { return !fault(HostFault::NoDesktopPalette); }

int32_t host_palette_create(uint32_t flags, const HostColour entries[256], HostPalette* out) {
    *out = 0;
    if (!core.stats.display_created) return HOST_ERR_NO_DEVICE;
    if ((flags & HOST_PAL_8BIT) == 0 || fault(HostFault::PaletteCreate)) return HOST_ERR_FAILED;
    // There is a single palette, so creating another overwrites its entries and returns the same
    // handle.
    std::memcpy(core.palette, entries, sizeof core.palette);
    core.palette_exists = true;
    core.stats.palette_created = true;
    *out = PALETTE;
    return HOST_OK;
}

int32_t host_surface_set_palette(HostSurface surface, HostPalette palette) {
    if (surface != PRIMARY || !core.surfaces[0].exists) return HOST_ERR_FAILED;
    if (palette != PALETTE || !core.palette_exists) return HOST_ERR_FAILED;
    core.stats.palette_attached = true;
    // The image already on the primary is shown at once in the new colours.
    present_front();
    return HOST_OK;
}

int32_t host_palette_set_entries(HostPalette palette, int first, int count,
                                 const HostColour* entries) {
    if (palette != PALETTE || !core.palette_exists) return HOST_ERR_FAILED;
    // The subtraction cannot overflow, as first + count could. With first 250, a count of 6 passes
    // and 7 fails; first 256 is accepted only with count 0.
    if (first < 0 || count < 0 || first > 256 || count > 256 - first) return HOST_ERR_FAILED;
    std::memcpy(&core.palette[first], entries, sizeof(HostColour) * size_t(count));
    core.stats.palette_uploads++;
    core.stats.last_upload_first = first;
    core.stats.last_upload_count = count;
    // Fades change only the palette, so the screen must follow by itself.
    if (core.stats.palette_attached) present_front();
    return HOST_OK;
}

void host_palette_release(HostPalette palette) {
    if (palette != PALETTE) return;
    // The entries stay in core.palette, so headless_read_palette still returns the last upload.
    core.palette_exists = false;
    core.stats.palette_attached = false;
}

// The window stays registered and created, so a display can be created again straight away.
void host_display_release() {
    core.surfaces[0] = Surface{};
    core.surfaces[1] = Surface{};
    core.flipping = false;
    core.palette_exists = false;
    core.stats.display_created = false;
    core.stats.palette_attached = false;
    // Numbering starts over, so the faults for the first and second cooperative call apply afresh
    // to the next display.
    core.stats.cooperative_calls = 0;
}

int32_t host_vblank_status(bool* in_blank) {
    *in_blank = false;
    if (!core.stats.display_created || fault(HostFault::VblankFails)) return HOST_ERR_FAILED;
    // Every successful query reports being in the blank, so a loop waiting for it ends at the
    // first one.
    core.stats.vblank_waits++;
    *in_blank = true;
    return HOST_OK;
}

void host_display_info(HostDisplayInfo* out) {
    *out = HostDisplayInfo{};
    // A backend may leave video_driver null, or have it return nothing; its own name then stands
    // in.
    const char* driver = backend()->video_driver ? backend()->video_driver() : nullptr;
    if (!driver || !*driver) driver = backend()->name;
    std::snprintf(out->driver, sizeof out->driver, "%s", driver);
    // Avoids a description that repeats the same name twice. snprintf cuts longer text to fit and
    // keeps the terminator.
    if (std::strcmp(driver, backend()->name) == 0)
        std::snprintf(out->description, sizeof out->description, "%s", driver);
    else
        std::snprintf(out->description, sizeof out->description, "%s %s", backend()->name, driver);
    // The display is the host's own surfaces, each one screen of bytes, in one linear block.
    uint32_t bytes = 0;
    // Counts visible bytes only, without the pitch padding: a primary with a back buffer gives 2 x
    // 307200 = 614400. A size set by a test replaces the sum.
    for (const Surface& surface : core.surfaces)
        if (surface.exists) bytes += uint32_t(HOST_SCREEN_WIDTH) * HOST_SCREEN_HEIGHT;
    out->memory_bytes = core.display_memory ? core.display_memory : bytes;
    out->bank_switched = core.bank_switched;
}

void headless_set_display_memory(uint32_t bytes, bool bank_switched) {
    core.display_memory = bytes;
    core.bank_switched = bank_switched;
}

// ---- clock and processor ---------------------------------------------------------------

uint32_t host_time_ms() { return backend()->time_ms(); }

int64_t host_wall_clock_seconds() { return backend()->wall_clock_s(); }

void host_idle(uint32_t ms) { backend()->idle(ms); }

uint64_t host_cycle_counter() { return backend()->cycle_counter(); }

bool host_cpuid(uint32_t leaf, uint32_t regs[4]) {
    // The fault hides the instruction whichever backend is in use, and regs is left untouched.
    if (fault(HostFault::NoCpuid)) return false;
    return backend()->cpuid(leaf, regs);
}

// ---- headless read-back and faults (the core keeps them for every backend) -------------

void headless_fault(HostFault f, bool on) {
    // Count is the array's size, not a fault, so it and anything above it are ignored. A fault
    // stays on until it is switched off or reset, apart from SurfaceLost.
    if (f >= HostFault::Count) return;
    core.faults[int(f)] = on;
}

void host_core_reset_faults() {
    for (bool& f : core.faults) f = false;
}

// A reference to the live record: later host calls change what it shows, so copy the struct to
// compare before and after.
const HeadlessState& headless_state() { return core.stats; }

// Copies row by row to drop the padding: row 1 is read from byte 704 and written at byte 640. The
// caller's buffer must hold 307200 bytes.
static void copy_out(const Surface& s, uint8_t* out) {
    for (int y = 0; y < HOST_SCREEN_HEIGHT; ++y)
        std::memcpy(out + y * HOST_SCREEN_WIDTH, s.pixels.data() + y * SURFACE_PITCH,
                    HOST_SCREEN_WIDTH);
}

void headless_read_front(uint8_t* out) {
    // With no primary the caller gets all zeros, so the buffer is filled either way.
    if (core.surfaces[0].exists)
        copy_out(core.surfaces[0], out);
    else
        std::memset(out, 0, size_t(HOST_SCREEN_WIDTH) * HOST_SCREEN_HEIGHT);
}

bool headless_read_back(uint8_t* out) {
    // On false the caller's buffer is not written.
    if (!core.surfaces[1].exists) return false;
    copy_out(core.surfaces[1], out);
    return true;
}

// The size comes from core.palette because out is really a pointer here, and sizeof out would give
// only the pointer's size.
void headless_read_palette(HostColour out[256]) { std::memcpy(out, core.palette, sizeof core.palette); }

int headless_pending_messages() { return int(core.messages.size()); }
