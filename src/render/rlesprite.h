// Run-length sprites: the menu pointer, cross-hairs, markers, inventory pictures and the
// hero's sprite.
//
// A sprite is an 8-byte header (16-bit width and height, signed 16-bit hotspot x and y)
// and a stream of codes, rows from the top, each from the sprite's left edge:
//   0xFF         end of the sprite
//   0xFE         end of the row (what a row does not code stays transparent)
//   0x80..0xFD   a run of code - 124 pixels of the value byte that follows (0: skipped)
//   0x00..0x7F   code + 1 literal bytes follow, one a pixel (0: pixel kept)
//
// Sprites come from data files, so every draw reads only the bytes it is given and writes
// only inside the view: rows are clipped at both edges of the view, and the mirrored draws
// keep at most the first 256 pixels of a row (the row buffer the format was made for).
#pragma once

#include <cstdint>
#include <span>

constexpr int RLE_HEADER_BYTES = 8;
constexpr int RLE_ROW_BUFFER = 256;  // pixels of a row the mirrored draws keep

struct RleHeader {
    int width, height, hotspot_x, hotspot_y;
};
// False when the sprite is too short to hold its header.
bool rle_sprite_header(std::span<const uint8_t> sprite, RleHeader* out);

struct SpriteBox {
    int32_t left, top, right, bottom;  // right and bottom are one past the last column and row
};

// The hotspot on (x, y), through rle_sprite_draw_clipped; an empty sprite draws nothing.
void rle_sprite_draw_at(int x, int y, std::span<const uint8_t> sprite);
// second (when not empty) at (x + dx, y + dy) first, then sprite at (x, y).
void rle_sprite_draw_shadowed(int x, int y, std::span<const uint8_t> sprite,
                              std::span<const uint8_t> second, int dx, int dy);
// The codes with their top-left corner at (left, top).  Nothing is drawn when the box is
// off the view, nor when it starts right of column 0 and reaches past the right edge.
void rle_sprite_draw_clipped(int left, int top, int width, int height, std::span<const uint8_t> codes);
// By the flags: plain, mirrored left-right, flipped upside down, or both.
void rle_sprite_draw_mirrored(int x, int y, int mirror, int flip, std::span<const uint8_t> sprite);
void rle_sprite_draw(int left, int top, int width, int height, std::span<const uint8_t> codes);
void rle_sprite_draw_mirror_x(int left, int top, int width, int height, std::span<const uint8_t> codes);
void rle_sprite_draw_flip_y(int left, int top, int width, int height, std::span<const uint8_t> codes);
void rle_sprite_draw_mirror_xy(int left, int top, int width, int height, std::span<const uint8_t> codes);
// n bytes of src onto dst, leaving dst wherever a byte is 0 (as literals do; the scaled
// sprites lay their rows with it too).
void copy_transparent(uint8_t* dst, const uint8_t* src, int n);
// n bytes of one value at dst, free to write up to 15 bytes past them: for a row buffer
// that the next fill or its spare bytes take the spill of.
void fill_run_over(uint8_t* dst, uint8_t value, int n);

// The box of the coded pixels with the top-left corner at (x, y), clamped to the view;
// 1 when any of it is on the view, else 0.
int rle_sprite_bounds(int x, int y, SpriteBox* out, int width, int height,
                      std::span<const uint8_t> codes);
