// Scaled sprites: uncompressed 8-bit pictures drawn at any size, for billboards of the
// scene, the picture scaled up when the hero has died, and marks painted into textures.
// The draw clips the scaled rectangle once, then the descriptor's span routine walks
// source and destination together in 16.16 fixed point; which routine is stored decides
// transparency and blending.
#pragma once

#include <cstdint>

// One draw's stepping state, built by the draw and run down by the span routine.  The
// fractions sit in the top 16 bits, so the carry out of each addition is the step into
// the next source pixel or row.
struct SpanState {
    const uint8_t* source_row;
    uint8_t* destination;
    int32_t destination_skip;  // pitch minus the visible width
    int32_t source_width;
    int32_t visible_width;
    int32_t rows;
    int32_t x_step_whole;
    uint32_t x_step_fraction;
    uint32_t x_start_fraction;
    int32_t y_step_bytes;
    uint32_t y_step_fraction;
    uint32_t y_fraction;
    const uint8_t* blend_table;
};

using SpanRoutine = void (*)(SpanState& state);

struct SpriteDraw {
    int32_t centre_x;
    int32_t centre_y;
    int32_t scale_x;  // 8.8: 256 draws the source at its own size
    int32_t scale_y;
    int32_t source_width;
    int32_t source_height;
    const uint8_t* texels;  // rows of source_width bytes
    SpanRoutine span;
    const uint8_t* blend_table;  // 64 KB, (texel << 8) + destination byte
};

// Texel 0 keeps the destination, any other replaces it.
void sprite_span_transparent(SpanState& state);
// Texel 0 keeps the destination, any other s turns d into blend_table[s * 256 + d].
void sprite_span_blend(SpanState& state);
// Every texel replaces the destination.
void sprite_span_opaque(SpanState& state);

// Into the view, clipped to the camera's window.
void draw_scaled_sprite(const SpriteDraw& sprite);
// Into any 8-bit buffer of the given pitch, clipped to 0..clip_width, 0..clip_height; the
// centre is relative to the buffer's top-left.
void draw_scaled_sprite_to(const SpriteDraw& sprite, int clip_width, int clip_height, int pitch,
                           uint8_t* buffer);
