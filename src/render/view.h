// The view buffer and the plain 2D drawing on it: pixels, lines, boxes, remapped
// rectangles, picture blits, the screen delta of the sniper frame and the backdrop
// panorama behind the 3D view.  Everything writes straight into the buffer, 600 bytes a
// row.
//
// Lines, boxes, put_pixel, remap_box and sky_fill_rect take coordinates from the code
// and expect them inside the view (callers clip).  What comes from data files is bounded
// here: pictures are clipped to the view, a screen delta stops at the end of its codes or
// of the view, and the panorama is read only inside its pixels.
#pragma once

#include <cstdint>
#include <span>

#include "platform/display.h"

constexpr int VIEW_PITCH = VIEW_WIDTH;
constexpr int VIEW_BYTES = VIEW_PITCH * VIEW_HEIGHT;            // 216000 visible bytes
constexpr int VIEW_BLOCK_BYTES = VIEW_BYTES + 2 * VIEW_PITCH;   // with a guard row above and below
constexpr uint8_t VIEW_GUARD_TOP = 115;
constexpr uint8_t VIEW_GUARD_BOTTOM = 101;
constexpr uint8_t SKY_COLOUR = 16;

// The block behind view_buffer, guard rows included; null while there is none.
extern uint8_t* view_buffer_block;

// Takes the block from the game area, writes the guard rows, points view_buffer at the
// first visible row and tells the display; registers its release with the fatal exit.
void view_buffer_alloc();
// Forgets the buffer (view_buffer becomes null); the memory goes with the game area.
void view_buffer_free();
void view_buffer_clear();     // the visible bytes to 0
void view_buffer_fill_sky();  // the visible bytes to 16

// ---- pixel trace ----
// While set, told of every run of pixels the 3D fillers and the backdrop write: textured
// runs (a texel read for each pixel), remapped runs (each pixel through a table), copies
// (the sky and backdrop rows) and one-colour fills.  The benchmarks record a frame's pixel
// work with it, to replay that work as the frame's own bound.
enum class PixelRun : uint8_t { Textured, Remapped, Copied, Filled };
using PixelTrace = void (*)(PixelRun kind, const uint8_t* destination, int count);
extern PixelTrace pixel_trace;
inline void trace_pixels(PixelRun kind, const uint8_t* destination, int count) {
    if (pixel_trace) [[unlikely]]
        pixel_trace(kind, destination, count);
}

// ---- shading rows ----
// The current shading rows: 256-byte remap tables in level memory that the level start
// (and the sniper view) fill.  Forgotten when the level area is emptied.
constexpr int SHADE_ROW_BYTES = 256;
extern uint8_t* shade_table;
extern int shade_table_rows;
// Takes rows x 256 bytes of level memory, zeroed, for the shading rows.
uint8_t* shade_table_reserve(int rows);
void shade_table_forget();
// Row index of the current table, or null when there is no such row.
const uint8_t* shade_row(int index);

// ---- pixels, lines and boxes ----
void put_pixel(int x, int y, int colour);
void draw_line(int colour, int x0, int y0, int x1, int y1);
// The pixels of draw_line, each p becoming row[p] of shading row row_index (nothing is
// drawn when there is no such row).
void draw_line_remap(int row_index, int x0, int y0, int x1, int y1);
// The colour moves from colour0 to colour1 along the line without reaching colour1.
void draw_line_shaded_2d(int colour0, int colour1, int x0, int y0, int x1, int y1);
void draw_box_outline(int colour, int x0, int y0, int x1, int y1);
void fill_box(int colour, int x0, int y0, int x1, int y1);  // both corners inclusive
// rows x width bytes of colour 16 from destination, 600 bytes a row.
void sky_fill_rect(uint8_t* destination, int width, int rows);
// Each pixel p of the rectangle becomes table[p].
void remap_box(const uint8_t* table, int x, int y, int width, int height);
// width x height bytes, rows of width bytes, copied to (x, y); what falls outside the
// view is left out.
void blit_picture(int x, int y, int width, int height, const uint8_t* pixels);

// ---- screen delta ----
// Little-endian 16-bit codes from the view's first byte: 0x0000-0x7FFF copy code x 4
// bytes; 0x8000-0xFEFF skip code & 0x0FFF bytes; 0xFF01-0xFFFF copy the low byte's
// count of single bytes, at most three; 0xFF00 ends.  Decoding also ends with the codes
// or at the end of the view.
void draw_screen_delta(std::span<const uint8_t> codes);

// ---- backdrop panorama ----
// Set by the level start from the level data; rows of width + 4 bytes.
struct SkyPanorama {
    int32_t width;
    int32_t height;
    int32_t base_column;
    int32_t base_row;
    uint32_t colour_above;  // the colour byte repeated in all four bytes
    uint32_t colour_below;
    const uint8_t* pixels;
    uint32_t pixel_bytes;   // readable bytes at pixels; nothing past them is read
    // Of the last sky_draw.
    int32_t column;
    int32_t row;
    int32_t row_offset;     // trunc(height x total_pitch_sin)
    // A second panorama of the same size stored right after the first, with its own two
    // colours, used by the backdrop triangles when the level gives it.
    int32_t second_on;
    uint32_t second_colour_above;
    uint32_t second_colour_below;
};
extern SkyPanorama sky_panorama;

// The backdrop into the rectangle at origin (x, y), null for (0, 0), of the view, by the
// sky mode of the game state: 0 the panorama, 1 colour 16, anything else nothing.
void sky_draw(const int* origin, int width, int height);
// Rows of the panorama from (column, row) into destination, 600 bytes a row; rows above
// and below the panorama take its fill colours, columns wrap at the stored row end.
void sky_copy_rows(uint8_t* destination, int column, int row, int width, int height);
// The same from the panorama sky (the current one, or a copy describing the second).
void sky_copy_rows_from(const SkyPanorama& sky, uint8_t* destination, int column, int row, int width, int height);
// n bytes of the panorama's block from offset, straight on; what lies outside the stored
// pixels shows the colour below.
void sky_read_panorama(const SkyPanorama& sky, uint8_t* destination, int64_t offset, int n);
