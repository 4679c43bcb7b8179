// Palette effects: everything on screen is indexed, so fades and tints change only the
// 256-entry palette.
//
// Palettes are 768-byte RGB arrays.  Weights given as floats become w = trunc(weight x
// 256), so 1.0 is 256.  A fade over n frames steps each channel by 255 / n + 1 (n below 1
// counts as 1); fades and flashes hold each step for a frame through the frame clock and
// return when done.
#pragma once

#include <cstdint>

// Uploads all 256 entries of the scene palette.
void palette_apply();
// Uploads entries 0-63 of the scene palette and 64-255 of the given one.
void palette_apply_scene(const uint8_t* palette);
// Every entry as (r, g, b) for t/30 s, then the palette on show before.
void palette_flash(int t, int r, int g, int b);
// (w x palette + (256 - w) x colour) >> 8: weight 1 keeps the palette, 0 gives the colour.
void palette_apply_tinted(float weight, const uint8_t* palette, int r, int g, int b);
void palette_tint(float weight, const uint8_t* palette, int r, int g, int b, uint8_t* out);
// ((256 - w) x a + w x b) >> 8: weight 0 gives a, 1 gives b.
void palette_blend(float weight, const uint8_t* a, const uint8_t* b, uint8_t* out);
// The given palette down to black.
void palette_fade_out_from(int n, const uint8_t* palette);
// From black up to the given palette.
void palette_fade_in(int n, const uint8_t* palette);
// The palette on show down to black; the colours stay in the shadow palette.
void palette_fade_out(int n);
// The palette on show up to white and back down to itself.
void palette_fade_white_and_back(int n);
// count times white then black, n frames each; then a clear screen and the palette on
// show before.
void palette_flash_white(int count, int n);
