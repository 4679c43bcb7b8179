// Procedural textures drawn for this project: palette indices in ramps of the level's
// scene colours (64-255), the same on every run.
#pragma once

#include <cstdint>

#include "datakit/bytes.h"

namespace datakit {

// A well-mixed hash of x, for the noise of procedural texels and samples.
uint32_t texel_hash(uint32_t x);

// Courses of bricks with mortar lines; shade picks the ramp (base colour of 16 shades).
Bytes bricks_texture(int width, int height, uint8_t base);
// Square tiles of size tile with a one-texel grout line.
Bytes tiles_texture(int width, int height, int tile, uint8_t base);
// Value noise from seed over the 16 shades of base.
Bytes noise_texture(int width, int height, uint32_t seed, uint8_t base);
// Diagonal stripes of period texels, alternating between two colours; phase shifts them
// (frames of an animation).
Bytes stripes_texture(int width, int height, int period, int phase, uint8_t a, uint8_t b);

// The performance screen's test texture, 256 x 256: texel (row r, column c) is
// (3 r + 7 c) mod 256, so its diagonal bands show the mapping.
Bytes perf_test_texture();

}  // namespace datakit
