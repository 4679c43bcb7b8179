/*
 * Draws the front end's pictures as palette indices in memory and writes them to disk. The drawing
 * helpers paint over one another in call order, so whatever is farther away must be drawn first.
 * Their base argument picks one of the 64-colour ramps that ramp_palette puts above the system
 * colours, so it must match a ramp of the palette handed on with the pixels. Random numbers start
 * from fixed seeds, so repeated runs give the same pictures.
 */
#include "datakit/frontkit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "datakit/gifkit.h"
#include "datakit/texts.h"

namespace datakit {

namespace {

constexpr int W = FRONT_PICTURE_WIDTH;
constexpr int H = FRONT_PICTURE_HEIGHT;

struct Canvas {
    Bytes pixels = Bytes(size_t(W) * H, 0);
    void set(int x, int y, uint8_t v) {
        if (x >= 0 && x < W && y >= 0 && y < H) pixels[size_t(y) * W + size_t(x)] = v;
    }
};

void draw_sky(Canvas& c, int base) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) c.set(x, y, uint8_t(base + y * 63 / (H - 1)));
}

void draw_stars(Canvas& c, int frame, int count, int base) {
    // The seed restarts in each call and a star takes three numbers, so star i keeps its place and
    // starting glow from frame to frame. Drawing one more number in the loop would move the stars
    // after it.
    uint32_t seed = 0x5A17u;
    for (int i = 0; i < count; ++i) {
        const int x = int(kit_random(seed) % W), y = int(kit_random(seed) % H);
        const int glow = int(kit_random(seed) % 40);
        // Two in three twinkle.
        const int shade = 20 + (glow + frame * 9 * (i % 3 != 0)) % 44;
        c.set(x, y, uint8_t(base + shade));
    }
}

// A lit sphere at (cx, cy): bands that turn with the frame, light from the upper left.
void draw_ball(Canvas& c, double cx, double cy, double radius, double turn, double bands, int base) {
    for (int y = int(cy - radius) - 1; y <= int(cy + radius) + 1; ++y) {
        for (int x = int(cx - radius) - 1; x <= int(cx + radius) + 1; ++x) {
            const double nx = (x - cx) / radius, ny = (y - cy) / radius;
            const double d2 = nx * nx + ny * ny;
            if (d2 > 1.0) continue;
            // nx, ny and nz form a unit normal of the sphere; the test above keeps the root's
            // argument from going negative.
            const double nz = std::sqrt(1.0 - d2);
            const double light = std::max(0.0, -0.55 * nx - 0.45 * ny + 0.70 * nz);
            const double band = bands > 0 ? 0.5 + 0.5 * std::sin(ny * bands + std::sin(nx * 3.0 + turn) * 1.5 + turn)
                                          : 0.5;
            // A grain of the surface, the same in every frame.
            const double grain = bands > 0 ? ((x * 7 + y * 13 + (x * y) % 5) % 4) * 0.012 : 0.0;
            c.set(x, y, ramp_level(base, (0.08 + 0.92 * light) * (0.62 + 0.35 * band) + grain));
        }
    }
}

}  // namespace

Bytes ramp_palette(const std::vector<PaletteRamp>& ramps) {
    Bytes rgb = system_palette();
    // Zeroes what the system colours leave open and makes room for the ramps; a base above 192
    // would write past these 768 bytes.
    rgb.resize(768, 0);
    for (const PaletteRamp& r : ramps)
        for (int t = 0; t < 64; ++t)
            for (int c = 0; c < 3; ++c)
                rgb[size_t(3 * (r.base + t) + c)] = uint8_t(r.dark[c] + (r.light[c] - r.dark[c]) * t / 63);
    return rgb;
}

// Rounds to the nearest level and clamps, so a t slightly over 1, which the surface grain can
// cause, does not spill into the next ramp. From base 64, t = 0.5 gives level 32, colour 96.
uint8_t ramp_level(int base, double t) { return uint8_t(base + std::clamp(int(t * 63.0 + 0.5), 0, 63)); }

uint32_t kit_random(uint32_t& state) {
    // The unsigned product wraps modulo 2^32. The result comes from the upper half of the state
    // because the low bits of such a generator repeat after short periods.
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
}

std::vector<FlicPicture> title_movie_pictures() {
    const Bytes palette = ramp_palette({
        {64, {2, 3, 14}, {52, 22, 78}},     // sky, dark at the top
        {128, {18, 6, 2}, {255, 178, 70}},  // the planet
        {192, {30, 32, 44}, {250, 250, 255}},  // stars and the moon
    });
    std::vector<FlicPicture> out;
    for (int f = 0; f < TITLE_MOVIE_FRAMES; ++f) {
        Canvas c;
        draw_sky(c, 64);
        draw_stars(c, f, 1200, 192);
        // A comet crossing the sky above the menu, its tail fading behind it.
        const int head = 40 + 45 * f, row = 30 + 4 * f;
        // The tail is 5 rows thick up to t = 41, 3 up to t = 55 and then 1, and it dims from 255
        // to 193. In frame 0 it reaches x = -29, which Canvas::set clips.
        for (int t = 0; t < 70; ++t)
            for (int dy = -2; dy <= 2; ++dy)
                if (std::abs(dy) * 14 < 70 - t) c.set(head - t, row + dy - t / 12, uint8_t(192 + 63 - t * 63 / 70));
        const double px = 410.0, py = 190.0;
        const double angle = 0.62 * f;
        const double mx = px + 175.0 * std::cos(angle), my = py + 36.0 * std::sin(angle);
        // On the upper half of its flat ellipse the moon is drawn before the planet, which then
        // covers it, as in frame 7 with the moon's centre near (346, 156).
        const bool moon_behind = std::sin(angle) < 0;
        if (moon_behind) draw_ball(c, mx, my, 20.0, 0.0, 0.0, 192);
        draw_ball(c, px, py, 118.0, 0.0, 9.0, 128);
        if (!moon_behind) draw_ball(c, mx, my, 20.0, 0.0, 0.0, 192);
        out.push_back({std::move(c.pixels), palette});
    }
    return out;
}

Bytes title_movie() {
    FlicOptions options;
    options.speed = 66;
    return flic_encode(W, H, title_movie_pictures(), options);
}

FlicPicture slide_picture(int n) {
    Canvas c;
    if (n == 1) {
        // Dusk over three ridges of hills, the sun going down behind the farthest.
        const Bytes palette = ramp_palette({
            {64, {40, 10, 60}, {255, 150, 60}},  // sky, purple above to orange at the horizon
            {128, {255, 200, 80}, {255, 255, 220}},  // the sun
            {192, {6, 6, 20}, {70, 50, 110}},        // the ridges, nearest darkest
        });
        draw_sky(c, 64);
        for (int y = 150; y < 270; ++y)
            for (int x = 300; x < 420; ++x) {
                const double d = std::hypot(x - 360.0, y - 210.0);
                if (d < 58.0) c.set(x, y, ramp_level(128, 1.0 - d / 58.0));
            }
        // From the farthest ridge to the nearest, at levels 44, 24 and 4. Each is filled down to
        // the bottom edge, so a nearer one covers the foot of the one behind.
        for (int ridge = 0; ridge < 3; ++ridge) {
            const int shade = 44 - ridge * 20;
            for (int x = 0; x < W; ++x) {
                const double top = 220.0 + ridge * 45.0 + 30.0 * std::sin(x * (0.011 + ridge * 0.004) + ridge * 2.0) +
                                   12.0 * std::sin(x * 0.047 + ridge);
                for (int y = std::max(0, int(top)); y < H; ++y) c.set(x, y, uint8_t(192 + shade));
            }
        }
        return {std::move(c.pixels), palette};
    }
    // Night: towers with lit windows under a large pale moon.
    const Bytes palette = ramp_palette({
        {64, {1, 2, 10}, {20, 40, 90}},          // sky, darkest at the top
        {128, {120, 120, 140}, {250, 250, 230}},  // the moon
        {192, {4, 4, 8}, {255, 220, 120}},       // towers (0) to windows (63)
    });
    draw_sky(c, 64);
    draw_stars(c, 0, 250, 128);
    draw_ball(c, 470.0, 90.0, 52.0, 0.0, 0.0, 128);
    uint32_t seed = 77;
    for (int x = 0; x < W;) {
        const int w = 30 + int(kit_random(seed) % 50), h = 90 + int(kit_random(seed) % 180);
        for (int y = H - h; y < H; ++y)
            for (int i = x; i < std::min(W, x + w - 4); ++i) {
                // A cell is 8 x 12 pixels with a 3 x 4 window in it. Column, row and x do not
                // change within a cell, so a window is lit or dark as a whole.
                const bool window = (i - x) % 8 >= 3 && (i - x) % 8 < 6 && (y - (H - h)) % 12 >= 4 && (y - (H - h)) % 12 < 8;
                const int column = (i - x) / 8, row = (y - (H - h)) / 12;
                const bool lit = window && (column * 7 + row * 13 + x) % 5 < 2;
                c.set(i, y, uint8_t(192 + (lit ? 63 : 2)));
            }
        x += w;
    }
    return {std::move(c.pixels), palette};
}

bool write_front_pictures(const std::string& dir) {
    bool ok = write_file(dir + "/MISC/FLIC/ZUL12.FLC", title_movie());
    for (int n = 1; n <= 2; ++n) {
        const FlicPicture slide = slide_picture(n);
        // The write stands before && ok so that it still happens after an earlier failure.
        ok = write_file(dir + "/MISC/ZULS_00" + std::to_string(n) + ".GIF", gif87a(W, H, slide.palette, slide.pixels)) && ok;
    }
    return ok;
}

}  // namespace datakit
