/*
 * Builds a test room and what is needed to draw it. render_room registers the textures, lays the
 * fixed pieces and then spends what is left of the triangle budget on pillars. write_render_seeds
 * puts a camera, flags and item floats ahead of such a room in compiled form. render_palette holds
 * sixteen shades to a hue from index 64 on, and the grille and poster textures each stay within
 * one such run.
 */
#include "datakit/scene3d.h"

#include <cmath>
#include <cstring>

#include "datakit/texts.h"
#include "datakit/textures.h"

namespace datakit {

namespace {

// A grille: bars of colour on transparent texel 0.
Bytes grille_texture(int side, uint8_t base) {
    // Zero-filled, so the texels the loop skips stay transparent. Bars are 2 texels wide every 8,
    // leaving holes of 6 by 6, and base 128 gives bar values 128 to 143. A base that let a bar
    // value wrap to 0 would punch holes in the bars.
    Bytes b(size_t(side) * size_t(side), 0);
    for (int v = 0; v < side; ++v)
        for (int u = 0; u < side; ++u)
            if (u % 8 < 2 || v % 8 < 2) b[size_t(v) * size_t(side) + size_t(u)] = uint8_t(base + (u + v) % 16);
    return b;
}

// A poster: a framed disc, meant to be shown once.
Bytes poster_texture(int side, uint8_t base) {
    Bytes b(size_t(side) * size_t(side));
    for (int v = 0; v < side; ++v)
        for (int u = 0; u < side; ++u) {
            // The half texel puts the centre between the middle texels, so an even side gives a
            // symmetric disc. r is about 1 at the middle of an edge, and inside 0.8 the shades
            // climb from base to base + 11.
            const double dx = u - side / 2.0 + 0.5, dy = v - side / 2.0 + 0.5;
            const double r = std::sqrt(dx * dx + dy * dy) / (side / 2.0);
            const bool frame = u < 3 || v < 3 || u >= side - 3 || v >= side - 3;
            b[size_t(v) * size_t(side) + size_t(u)] = uint8_t(frame ? base + 15 : r < 0.8 ? base + int(r * 14) : base + 2);
        }
    return b;
}

}  // namespace

RenderRoom render_room(size_t triangles) {
    RenderRoom room;
    Scene& s = room.scene;
    s.texels_per_unit = 0.25;  // a 64-texel texture over 256 units
    // The order matters: room.materials below lists its entries in the same one.
    const int16_t floor = s.texture("TILES"), wall = s.texture("BRICKS"), ceiling = s.texture("NOISE"),
                  ramp = s.texture("STRIPES"), grille = s.texture("GRILLE"), poster = s.texture("POSTER");
    const double size = 4000, height = 400;
    s.add_room({0, 0, 0}, {size, size, height}, floor, wall, ceiling,
               {{Wall::MinX, size / 2, 160, 240}, {Wall::MaxY, size / 3, 160, 240}});
    s.add_ramp(300, 700, 300, 1200, 0, 200, ramp);
    // A poster on the far wall with its texture once across it.
    const double px = 2600, py = size - 1;
    const double old_scale = s.texels_per_unit;
    // At this scale 400 units take 64 texels, one texture width. The old scale goes back right
    // after the quad, so that later pieces keep theirs.
    s.texels_per_unit = 64.0 / 400.0;
    s.add_quad({px, py, 60}, {px + 400, py, 60}, {px + 400, py, 360}, {px, py, 360}, poster);
    s.texels_per_unit = old_scale;
    // A pane across x = constant from y0 to y1, seen from both sides.
    auto pane = [&s](double x, double y0, double y1, double z0, double z1, int16_t colour) {
        // Each side gets its own quad, wound the opposite way and set one unit apart so the two do
        // not coincide.
        s.add_quad({x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}, colour);
        s.add_quad({x + 1, y1, z0}, {x + 1, y0, z0}, {x + 1, y0, z1}, {x + 1, y1, z1}, colour);
    };
    for (int i = 0; i < 3; ++i) pane(1200 + 900 * i, 1500, 2100, 0, 300, grille);
    // Flat plinths, a dark glass pane and a window onto the backdrop (facing the room).
    s.add_box({1800, 700, 0}, {2000, 900, 80}, -40);
    s.add_box({2400, 700, 0}, {2600, 900, 120}, -300);
    pane(3000, 2600, 3200, 20, 350, -1024);
    s.add_quad({size - 2, 1400, 150}, {size - 2, 800, 150}, {size - 2, 800, 380}, {size - 2, 1400, 380}, -1000);
    // Pillars fill the rest.
    const size_t base = s.triangles.size();
    // The budget left after the fixed pieces is divided by 12 triangles a pillar and rounded down,
    // so 100 left gives 8. The test keeps the unsigned subtraction from wrapping when the fixed
    // pieces have used it up. Heights step from 160 to 352, under the ceiling at 400.
    s.add_pillar_grid(
        triangles > base ? (triangles - base) / 12 : 0, 900, size - 1400, 0.25,
        [&](size_t r, size_t c) { return height * (0.4 + 0.12 * double((r + c) % 5)); },
        [&](size_t r, size_t c) { return (r + c) % 3 ? wall : ceiling; });

    room.materials = {
        tiled(plain_material("TILES", 64, 64, tiles_texture(64, 64, 16, 64)), 300.0f, 8.0f),
        tiled(plain_material("BRICKS", 64, 64, bricks_texture(64, 64, 80))),
        tiled(plain_material("NOISE", 32, 32, noise_texture(32, 32, 7, 96)), 200.0f, 4.0f),
        tiled(plain_material("STRIPES", 32, 32, stripes_texture(32, 32, 8, 0, 112, 120))),
        tiled(plain_material("GRILLE", 32, 32, grille_texture(32, 128), 1)),
        plain_material("POSTER", 64, 64, poster_texture(64, 144)),
    };
    return room;
}

bool write_render_seeds(const std::string& dir) {
    struct Seed {
        const char* name;
        float camera[5];
        uint8_t flags;
        size_t triangles;
    } seeds[] = {
        {"across", {300, 300, 150, 45, 0}, 0x01 | 0x02 | 0x10, 300},
        {"down", {2000, 2000, 380, 200, -60}, 0x04 | 0x08, 300},
        {"outside", {-500, 2000, 200, 0, 5}, 0x01, 400},
    };
    bool ok = true;
    for (const Seed& s : seeds) {
        Bytes in;
        auto put_f32 = [&in](float f) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put_u32(in, bits);
        };
        // Five camera floats, a flag byte and twelve item floats come to 69 bytes; the geometry
        // follows directly.
        for (float f : s.camera) put_f32(f);
        put_u8(in, s.flags);
        const float items[12] = {1400, 1200, 0, 1600, 1400, 200, 600, 600, 250, 3400, 3000, 120};
        for (float f : items) put_f32(f);
        put_bytes(in, compile_geometry(render_room(s.triangles).scene));
        // The write stands left of &&, so later seeds are still tried after a failure.
        ok = write_file(dir + "/draw3d/" + s.name, in) && ok;
    }
    return ok;
}

Bytes render_palette() {
    Bytes rgb = system_palette();
    // Holds the system colours to exactly 64, so the 12 * 16 shades bring the total to 256.
    rgb.resize(64 * 3);
    // Twelve hues, each a ramp from dark to light.
    static const int hues[12][3] = {{200, 190, 170}, {190, 80, 60},  {120, 140, 90}, {230, 200, 60},
                                    {200, 200, 220}, {60, 120, 200}, {220, 120, 40}, {160, 90, 160},
                                    {90, 180, 180}, {180, 60, 90},   {140, 140, 140}, {80, 200, 80}};
    // Shades run from 3/18 to 18/18 of the hue: a component of 200 goes from 33 up to 200.
    for (const auto& h : hues)
        for (int s = 0; s < 16; ++s)
            for (int c = 0; c < 3; ++c) rgb.push_back(uint8_t(h[c] * (s + 3) / 18));
    return rgb;
}

}  // namespace datakit
