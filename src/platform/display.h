// The 640x480 8-bit display: set-up, presentation of the view, and the palette.
#pragma once

#include <cstdint>

#include "host/host.h"

constexpr int VIEW_WIDTH = 600;
constexpr int VIEW_HEIGHT = 360;
constexpr int VIEW_X = 20;
constexpr int VIEW_Y = 60;

// The 600x360 drawing surface, 600 bytes a row (set by the view buffer's owner; null
// while there is none).
extern uint8_t* view_buffer;
// The palette of the scene on show, 256 RGB triples: entries 0-63 the system colours,
// 64-255 the current scene's.  The palette effects upload it.
extern uint8_t scene_palette[768];

extern HostSurface primary_surface;
extern HostSurface back_surface;
extern HostSurface draw_surface;
extern HostPalette display_palette;

// Blue, green, red, 0 for every entry: what was last stored, without the brightness raise.
extern uint8_t palette_shadow[256][4];

int init_dd();
void shutdown_dd();
void present_view();
void present_view_at(int x, int y, int old_x, int old_y);
void present_image(const uint8_t* pixels);
void clear_screen();
int init_palette();
void pal_store_range(int first, int count, const uint8_t* rgb);
void pal_set_range(int first, int count, const uint8_t* rgb);
void pal_queue_range(int first, int count, const uint8_t* rgb);
void pal_flush();
void pal_show_flash(int add, int red);
void pal_get_all(uint8_t* rgb_out);
void wait_vblank();
void view_buffer_created();
void view_buffer_released();

// Calls into the renderer when the view buffer comes (null: nothing).
struct DisplayHooks {
    void (*raster_tables_init)();  // the tables the triangle fillers read
};
extern DisplayHooks display_hooks;

// The queued range (count 0: nothing queued).
int pal_queue_first();
int pal_queue_count();
