/*
 * Computes textures texel by texel as palette indices, row after row from the top. Nothing is kept
 * between calls, and randomness comes from hashing coordinates, so equal arguments give equal
 * bytes. The brick, tile and noise painters go through shade to stay inside one ramp of 16
 * colours, while the stripes and the test texture write their indices directly.
 */
#include "datakit/textures.h"

#include <stdexcept>

namespace datakit {

namespace {

constexpr int SHADES = 16;

void check(int width, int height) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) throw std::invalid_argument("texture size");
}

// Clamps s to 0-15 before adding it, so a shade cannot leave its ramp: base 80 with s = 20 gives
// 95. A base above 240 would wrap past 255.
uint8_t shade(uint8_t base, int s) { return uint8_t(base + (s < 0 ? 0 : s >= SHADES ? SHADES - 1 : s)); }

}  // namespace

// Every step can be undone, so different inputs give different results; 0 stays 0.
uint32_t texel_hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

Bytes bricks_texture(int width, int height, uint8_t base) {
    check(width, height);
    // The small-size branches keep both divisors at 2 or more. A 64 x 64 texture gets courses of 8
    // rows and bricks of 16 columns.
    const int course = height >= 16 ? height / 8 : 2;
    const int brick = width >= 16 ? width / 4 : 4;
    Bytes out(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int row = y / course;
            // Odd courses shift by half a brick, and the modulo brings the shifted columns back
            // into the texture.
            const int bx = (x + (row & 1) * brick / 2) % width;
            const bool mortar = y % course == 0 || bx % brick == 0;
            // Hashing the brick's position instead of the texel's gives a whole brick one tone;
            // speck then varies single texels. Together they span shades 8 to 13, well above the
            // mortar's 2.
            const int grain = int(texel_hash(uint32_t(row * 977 + bx / brick)) % 5);
            const int speck = int(texel_hash(uint32_t(y * width + x)) & 1);
            out[size_t(y) * width + x] = mortar ? shade(base, 2) : shade(base, 8 + grain + speck);
        }
    return out;
}

Bytes tiles_texture(int width, int height, int tile, uint8_t base) {
    check(width, height);
    if (tile < 2) throw std::invalid_argument("tile size");
    Bytes out(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool grout = x % tile == 0 || y % tile == 0;
            const int checker = ((x / tile) + (y / tile)) & 1;
            out[size_t(y) * width + x] = grout ? shade(base, 1) : shade(base, checker ? 12 : 9);
        }
    return out;
}

Bytes noise_texture(int width, int height, uint32_t seed, uint8_t base) {
    check(width, height);
    constexpr int CELL = 8;
    auto lattice = [&](int cx, int cy) { return int(texel_hash(seed ^ texel_hash(uint32_t(cx * 7919 + cy * 104729))) % 256); };
    Bytes out(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Bilinear between the lattice values, wrapping so the texture tiles.
            const int cells_x = (width + CELL - 1) / CELL, cells_y = (height + CELL - 1) / CELL;
            const int cx = x / CELL, cy = y / CELL;
            const int fx = x % CELL, fy = y % CELL;
            const int a = lattice(cx, cy), b = lattice((cx + 1) % cells_x, cy);
            const int c = lattice(cx, (cy + 1) % cells_y), d = lattice((cx + 1) % cells_x, (cy + 1) % cells_y);
            const int top = a * (CELL - fx) + b * fx, bottom = c * (CELL - fx) + d * fx;
            // The four weights add up to 64, so v stays in 0-255 and the shade below in 0-15: v =
            // 128 gives shade 8.
            const int v = (top * (CELL - fy) + bottom * fy) / (CELL * CELL);
            out[size_t(y) * width + x] = shade(base, v * SHADES / 256);
        }
    return out;
}

Bytes stripes_texture(int width, int height, int period, int phase, uint8_t a, uint8_t b) {
    check(width, height);
    if (period < 2) throw std::invalid_argument("stripe period");
    Bytes out(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out[size_t(y) * width + x] = ((x + y + phase) % period) < period / 2 ? a : b;
    return out;
}

Bytes perf_test_texture() {
    constexpr int side = 256;
    Bytes texels(size_t(side) * side);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) texels[size_t(r) * side + size_t(c)] = uint8_t((3 * r + 7 * c) % 256);
    return texels;
}

}  // namespace datakit
