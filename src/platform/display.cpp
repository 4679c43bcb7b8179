/*
 * Sets up a full-screen or windowed 8-bit display, copies the view or a whole-screen image to it,
 * and manages its palette. init_dd comes before init_palette, which attaches its palette to the
 * primary surface; shutdown_dd gives everything back. Drawing goes to draw_surface and is then
 * flipped when page flipping is on, while the recorded view places tell present_view_at which
 * stale pixels to clear. Palette changes are stored unbrightened in palette_shadow, and uploads
 * build the raised colours from it, at once, on pal_flush or during a flash.
 */
#include "platform/display.h"

#include <algorithm>
#include <cstring>

#include "platform/blockcopy.h"
#include "platform/config.h"
#include "platform/debuglog.h"
#include "platform/game_state.h"
#include "platform/window.h"

uint8_t* view_buffer;
uint8_t scene_palette[768];
HostSurface primary_surface;
HostSurface back_surface;
// An alias of back_surface when flipping and of primary_surface otherwise, so shutdown_dd zeroes
// it without releasing it.
HostSurface draw_surface;
HostPalette display_palette;
uint8_t palette_shadow[256][4];

namespace {

bool display_created = false;
int queue_first = 0;
int queue_count = 0;

// Where the view was last copied into the buffer on screen and into the back buffer.
// With page flipping the back buffer holds the frame before last, so a moving view must
// also be cleared from where that frame put it.
struct ViewPlace {
    bool known;
    int x, y;
};
ViewPlace front_place;
ViewPlace back_place;

// Leaves known false in both records, so the next present_view_at clears only around the old
// position its caller passes.
void forget_view_places() { front_place = back_place = ViewPlace{}; }

void restore_if_lost() {
    if (primary_surface && host_surface_is_lost(primary_surface) == HOST_ERR_SURFACE_LOST)
        host_surface_restore(primary_surface);
}

// Clips a range of a palette call to the 256 entries; false when nothing is left.
bool clip_range(int& first, int& count) {
    if (count <= 0 || first >= 256) return false;
    // A range starting below 0 loses its head: first -4, count 10 becomes first 0, count 6. The
    // count may drop to 0 or below here, which the final test catches. Callers must skip the same
    // number of triples in their source.
    if (first < 0) {
        count += first;
        first = 0;
    }
    count = std::min(count, 256 - first);
    return count > 0;
}

// The sum is clamped as an int before narrowing, so 250 + 32 gives 255 instead of wrapping to 26.
uint8_t raise(int value, int add) { return uint8_t(std::clamp(value + add, 0, 255)); }

// Settings 0 to 7 give a raise of 0 to 112; values outside are clamped first.
int brightness_add() { return 16 * std::clamp(config.brightness, 0, 7); }

// The raise is applied to a local copy, never to the shadow, so repeated uploads do not add up.
// The range must already be clipped, as neither array is checked here.
void upload_from_shadow(int first, int count) {
    if (!display_palette) return;
    HostColour entries[256];
    int add = brightness_add();
    for (int i = 0; i < count; ++i) {
        const uint8_t* s = palette_shadow[first + i];
        entries[i] = {raise(s[2], add), raise(s[1], add), raise(s[0], add), 0};
    }
    host_palette_set_entries(display_palette, first, count, entries);
}

void store_shadow(int first, int count, const uint8_t* rgb) {
    for (int i = 0; i < count; ++i) {
        palette_shadow[first + i][0] = rgb[3 * i + 2];
        palette_shadow[first + i][1] = rgb[3 * i + 1];
        palette_shadow[first + i][2] = rgb[3 * i + 0];
        palette_shadow[first + i][3] = 0;
    }
}

// Fills a clipped rectangle of a locked surface with colour 0.
void clear_rect(uint8_t* pixels, int pitch, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, HOST_SCREEN_WIDTH);
    y1 = std::min(y1, HOST_SCREEN_HEIGHT);
    // The x0 < x1 test keeps an empty or wholly off-screen rectangle from turning a negative width
    // into a huge size_t.
    for (int y = y0; y < y1 && x0 < x1; ++y) std::memset(pixels + y * pitch + x0, 0, size_t(x1 - x0));
}

// Clears what the view covered at (old_x, old_y) and no longer covers at (x, y): the
// strip of |x - old_x| columns beside it over its rows, then the band of |y - old_y| rows
// above or below it across both positions.
void clear_left_behind(uint8_t* pixels, int pitch, int x, int y, int old_x, int old_y) {
    // Example: moving from (10, 50) to (20, 60) clears columns 10-19 over rows 60-419, then rows
    // 50-59 over columns 10-619. Together these are exactly the L-shape left uncovered.
    int dx = x - old_x, dy = y - old_y;
    if (dx > 0)
        clear_rect(pixels, pitch, old_x, y, x, y + VIEW_HEIGHT);
    else if (dx < 0)
        clear_rect(pixels, pitch, x + VIEW_WIDTH, y, old_x + VIEW_WIDTH, y + VIEW_HEIGHT);
    int left = std::min(x, old_x);
    int wide = VIEW_WIDTH + (dx < 0 ? -dx : dx);
    if (dy > 0)
        clear_rect(pixels, pitch, left, old_y, left + wide, y);
    else if (dy < 0)
        clear_rect(pixels, pitch, left, y + VIEW_HEIGHT, left + wide, old_y + VIEW_HEIGHT);
}

// Copies the view to (x, y) of a locked surface, clipped to the screen.
void copy_view(uint8_t* pixels, int pitch, int x, int y) {
    // With x = -10 the copy runs from screen column 0 to 589 and starts 10 bytes into each view
    // row, which is what x0 - x adds to the source.
    int x0 = std::max(x, 0), x1 = std::min(x + VIEW_WIDTH, HOST_SCREEN_WIDTH);
    if (x0 >= x1) return;
    for (int row = 0; row < VIEW_HEIGHT; ++row) {
        int sy = y + row;
        if (sy < 0 || sy >= HOST_SCREEN_HEIGHT) continue;
        // In 16-byte moves: the compiler makes a row's bounded copy a slow string move.
        copy_in_16s(pixels + sy * pitch + x0, view_buffer + row * VIEW_WIDTH + (x0 - x), size_t(x1 - x0));
    }
}

void copy_image(uint8_t* pixels, int pitch, const uint8_t* image) {
    for (int y = 0; y < HOST_SCREEN_HEIGHT; ++y)
        std::memcpy(pixels + y * pitch, image + y * HOST_SCREEN_WIDTH, HOST_SCREEN_WIDTH);
}

}  // namespace

// Returns 1 on success. On failure it returns 0 with whatever was created still held; the handles
// and display_created let shutdown_dd release it.
int init_dd() {
    if (host_display_create() != HOST_OK) {
        debug_log("DirectDrawCreate failed");
        return 0;
    }
    display_created = true;
    if (host_display_get_caps() != HOST_OK) debug_log("Could not get video device caps");

    uint32_t coop = windowed ? HOST_COOP_NORMAL
                             : HOST_COOP_EXCLUSIVE | HOST_COOP_FULLSCREEN | HOST_COOP_NOWINDOWCHANGES;
    if (host_display_set_cooperative(coop) != HOST_OK) {
        debug_log("SetCoop1 failed");
        return 0;
    }
    if (!windowed && host_display_set_mode(HOST_SCREEN_WIDTH, HOST_SCREEN_HEIGHT, 8) != HOST_OK) {
        debug_log("SetDisplayMode failed");
        return 0;
    }

    int32_t rc;
    if (windowed) {
        rc = host_create_primary(HOST_CAPS_PRIMARYSURFACE, 0, &primary_surface);
        game_state.page_flipping = 0;
    } else {
        // Three attempts, each asking for less: a flipping chain with one back buffer, a single
        // surface in video memory, then any primary surface. page_flipping must follow the attempt
        // that succeeded, since every drawing routine chooses its path by it.
        rc = host_create_primary(HOST_CAPS_PRIMARYSURFACE | HOST_CAPS_FLIP | HOST_CAPS_COMPLEX |
                                     HOST_CAPS_VIDEOMEMORY,
                                 1, &primary_surface);
        game_state.page_flipping = 1;
        if (rc != HOST_OK) {
            rc = host_create_primary(HOST_CAPS_PRIMARYSURFACE | HOST_CAPS_VIDEOMEMORY, 0,
                                     &primary_surface);
            game_state.page_flipping = 0;
        }
        if (rc != HOST_OK) rc = host_create_primary(HOST_CAPS_PRIMARYSURFACE, 0, &primary_surface);
    }
    if (rc != HOST_OK) {
        debug_logf("CreateSurface failed: %X", unsigned(rc));
        return 0;
    }

    if (game_state.page_flipping) {
        if (host_get_attached_surface(primary_surface, HOST_CAPS_BACKBUFFER, &back_surface) !=
            HOST_OK) {
            debug_log("GetAttached failed");
            return 0;
        }
        draw_surface = back_surface;
    } else {
        back_surface = 0;
        draw_surface = primary_surface;
    }

    coop = windowed ? HOST_COOP_NORMAL
                    : HOST_COOP_EXCLUSIVE | HOST_COOP_FULLSCREEN | HOST_COOP_ALLOWMODEX;
    if (host_display_set_cooperative(coop) != HOST_OK) {
        debug_log("SetCoop1 failed");
        return 0;
    }
    return 1;
}

void shutdown_dd() {
    // Has to precede the releases, because it applies only while the flipping surfaces still
    // exist.
    if (display_created && primary_surface && back_surface && game_state.page_flipping)
        host_flip_to_gdi();
    if (back_surface) host_surface_release(back_surface);
    // Handles are zeroed after release, so a second call finds nothing to release and the drawing
    // routines return early.
    back_surface = 0;
    if (primary_surface) host_surface_release(primary_surface);
    primary_surface = 0;
    draw_surface = 0;
    if (display_palette) host_palette_release(display_palette);
    display_palette = 0;
    if (display_created) host_display_release();
    display_created = false;
    forget_view_places();
}

void present_view() { present_view_at(VIEW_X, VIEW_Y, VIEW_X, VIEW_Y); }

void present_view_at(int x, int y, int old_x, int old_y) {
    if (!draw_surface || !view_buffer) return;
    restore_if_lost();
    uint8_t* pixels;
    int pitch;
    if (host_surface_lock(draw_surface, &pixels, &pitch) != HOST_OK) return;
    copy_view(pixels, pitch, x, y);
    clear_left_behind(pixels, pitch, x, y, old_x, old_y);
    // Selects the record for the surface just drawn on. It is a reference, so it must be read
    // before the records are updated below.
    const ViewPlace& drawn = game_state.page_flipping ? back_place : front_place;
    // Example with flipping: views shown at A, then B, then C. The third is drawn over the buffer
    // still holding A, so clearing around B alone would leave parts of A visible.
    if (drawn.known && (drawn.x != old_x || drawn.y != old_y))
        clear_left_behind(pixels, pitch, x, y, drawn.x, drawn.y);
    host_surface_unlock(draw_surface);
    if (game_state.page_flipping && host_surface_flip(primary_surface) == HOST_OK) {
        // The flip exchanges the buffers: the frame that was on screen is now the one to be drawn
        // over next.
        back_place = front_place;
        front_place = {true, x, y};
    } else if (!game_state.page_flipping) {
        front_place = {true, x, y};
    } else {
        back_place = {true, x, y};  // the flip failed: the image stays in the back buffer
    }
}

void present_image(const uint8_t* pixels_in) {
    if (!draw_surface || !pixels_in) return;
    restore_if_lost();
    uint8_t* pixels;
    int pitch;
    if (host_surface_lock(draw_surface, &pixels, &pitch) != HOST_OK) return;
    // Saved before the records are forgotten, as the failure path below needs it.
    const ViewPlace was_on_screen = front_place;
    forget_view_places();
    copy_image(pixels, pitch, pixels_in);
    host_surface_unlock(draw_surface);
    // The image goes into both buffers because present_view_at rewrites only the view and its
    // cleared strips; otherwise the surroundings would alternate between two pictures.
    if (game_state.page_flipping) {
        host_surface_flip(primary_surface);
        if (host_surface_lock(draw_surface, &pixels, &pitch) != HOST_OK) {
            back_place = was_on_screen;  // the back buffer still holds that frame
            return;
        }
        copy_image(pixels, pitch, pixels_in);
        host_surface_unlock(draw_surface);
    }
}

void clear_screen() {
    if (!draw_surface) return;
    restore_if_lost();
    forget_view_places();
    host_surface_fill(draw_surface, 0);
    if (game_state.page_flipping) {
        host_surface_flip(primary_surface);
        // Fills the other buffer too, so a later flip cannot bring back old pixels.
        host_surface_fill(draw_surface, 0);
    }
}

// Returns 1 even without a palette; display_palette then stays null, uploads are skipped and the
// shadow is still kept up to date.
int init_palette() {
    if (host_desktop_has_palette()) {
        HostColour black[256] = {};
        if (host_palette_create(HOST_PAL_8BIT | HOST_PAL_ALLOW256, black, &display_palette) ==
            HOST_OK)
            host_surface_set_palette(primary_surface, display_palette);
    }
    return 1;
}

void pal_store_range(int first, int count, const uint8_t* rgb) {
    int f = first, c = count;
    if (!rgb || !clip_range(f, c)) return;
    // Skips the triples clipped off the front: first = -2 moves the source on by 6 bytes. Nothing
    // is uploaded until a later call covers these entries.
    store_shadow(f, c, rgb + 3 * (f - first));
}

void pal_set_range(int first, int count, const uint8_t* rgb) {
    int f = first, c = count;
    if (!rgb || !clip_range(f, c)) return;
    store_shadow(f, c, rgb + 3 * (f - first));
    upload_from_shadow(f, c);
}

void pal_queue_range(int first, int count, const uint8_t* rgb) {
    int f = first, c = count;
    if (!rgb || !clip_range(f, c)) return;
    store_shadow(f, c, rgb + 3 * (f - first));
    // A second range before the flush widens the queue to all 256 entries instead of merging the
    // two. That is correct because the flush reads the shadow, which holds current colours for
    // every entry.
    if (queue_count != 0) {
        queue_first = 0;
        queue_count = 256;
    } else {
        queue_first = f;
        queue_count = c;
    }
}

void pal_flush() {
    if (queue_count == 0) return;
    upload_from_shadow(queue_first, queue_count);
    queue_count = 0;
}

// Uploads entries 1-255 raised by add, with red added to the red part only, and leaves the shadow
// alone, so the next ordinary upload ends the flash. With brightness 1, add 16 and red 40, a grey
// of 100 becomes red 172, green and blue 132.
void pal_show_flash(int add, int red) {
    // Colours still queued are already in the shadow and go out with the flash; a later flush
    // would overwrite it.
    queue_count = 0;
    HostColour entries[255];
    int raise_all = add + brightness_add();
    for (int i = 1; i < 256; ++i) {
        const uint8_t* s = palette_shadow[i];
        entries[i - 1] = {raise(s[2], raise_all + red), raise(s[1], raise_all),
                          raise(s[0], raise_all), 0};
    }
    // The entries are computed before the wait, so the upload follows the blank directly.
    wait_vblank();
    if (display_palette) host_palette_set_entries(display_palette, 1, 255, entries);
}

// Needs room for 768 bytes, and returns the stored colours without brightness or flash.
void pal_get_all(uint8_t* rgb_out) {
    for (int i = 0; i < 256; ++i) {
        rgb_out[3 * i + 0] = palette_shadow[i][2];
        rgb_out[3 * i + 1] = palette_shadow[i][1];
        rgb_out[3 * i + 2] = palette_shadow[i][0];
    }
}

void wait_vblank() {
    bool in_blank = false;
    // Returns at once when already in the blank, and gives up if the status call fails instead of
    // looping forever.
    while (host_vblank_status(&in_blank) == HOST_OK && !in_blank) {
    }
}

// The rasteriser builds its row tables here once the view buffer exists.
DisplayHooks display_hooks;

void view_buffer_created() {
    if (display_hooks.raster_tables_init) display_hooks.raster_tables_init();
}
void view_buffer_released() {}

int pal_queue_first() { return queue_first; }
int pal_queue_count() { return queue_count; }
