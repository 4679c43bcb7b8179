/*
 * Paints the front end's pictures as palette indices, synthesises its sounds, models the trophy
 * head and packs the results into bundles, material lists and bitmaps. The painters draw on a
 * Canvas, background first and text or details over it. A picture and its palette are made by
 * separate code that agrees on the ramps starting at 64, 128 and 192, so a change to one usually
 * needs the other. The head's triangles and its texture likewise share the HEAD_ constants.
 * write_front_end_data runs the whole chain and reports whether every file was written.
 */
#include "datakit/titlekit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "datakit/fonts.h"
#include "datakit/frontkit.h"
#include "datakit/materials.h"
#include "datakit/modelkit.h"
#include "datakit/sounds.h"
#include "datakit/texts.h"

namespace datakit {

namespace {

// The title pictures, the backdrop, the map and the intermission picture share this size. Title
// items do not store it, so their pixels must match it exactly.
constexpr int W = 600;
constexpr int H = 360;
const int LOADED_LEVELS[6] = {7, 6, 3, 4, 8, 5};  // the levels of play positions 0-5

// A raster of palette indices, stored row by row from the top. Writing through set clips at the
// edges, so text and boxes may run over them; get has no such check and needs a position inside.
struct Canvas {
    int width, height;
    Bytes pixels;
    Canvas(int w, int h, uint8_t fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    void set(int x, int y, uint8_t v) {
        if (x >= 0 && x < width && y >= 0 && y < height) pixels[size_t(y) * width + size_t(x)] = v;
    }
    uint8_t get(int x, int y) const { return pixels[size_t(y) * width + size_t(x)]; }
    void box(int x0, int y0, int x1, int y1, uint8_t v) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) set(x, y, v);
    }
};

// Text in the kit's big font, each glyph pixel a scale x scale block of one colour (a
// colour per row band, when shaded: base + 63 at the top down to base + 20).
void draw_text(Canvas& c, const std::string& text, int x, int baseline, int scale, int base, bool shaded) {
    // The font starts with a table of 32-bit little-endian offsets, one for each character code. A
    // glyph is two signed bytes for the rows above and below the baseline, a width byte, then one
    // byte per pixel, row by row.
    static const Bytes font = font_big();
    auto u32 = [&](size_t at) {
        return uint32_t(font[at]) | uint32_t(font[at + 1]) << 8 | uint32_t(font[at + 2]) << 16 | uint32_t(font[at + 3]) << 24;
    };
    // The unsigned type keeps codes above 127 from becoming negative table indices.
    for (unsigned char ch : text) {
        const uint32_t at = u32(size_t(ch) * 4);
        // Offset 0 means the font has no glyph for this code; the pen just moves on by six font
        // pixels.
        if (!at) {
            x += 6 * scale;
            continue;
        }
        const int above = int8_t(font[at]), below = int8_t(font[at + 1]), width = font[at + 2];
        // The baseline's own row counts too: 3 above and 1 below make 5 rows.
        const int rows = above + below + 1;
        for (int gy = 0; gy < rows; ++gy)
            for (int gx = 0; gx < width; ++gx) {
                if (!font[at + 3 + size_t(gy) * width + gx]) continue;
                // With 11 rows the top one gets base + 63 and the last base + 63 - 43, which is
                // base + 20. The max avoids a division by zero for a glyph of one row.
                const uint8_t v = shaded ? uint8_t(base + 63 - 43 * gy / std::max(rows - 1, 1)) : uint8_t(base);
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < scale; ++sx) c.set(x + gx * scale + sx, baseline + (gy - above) * scale + sy, v);
            }
        x += (width + 1) * scale;
    }
}

// Adds up the same advances as draw_text, so the two must change together or centred text drifts.
// The sum includes the blank column after the last glyph.
int text_width(const std::string& text, int scale) {
    static const Bytes font = font_big();
    int w = 0;
    for (unsigned char ch : text) {
        const uint32_t at = uint32_t(font[size_t(ch) * 4]) | uint32_t(font[size_t(ch) * 4 + 1]) << 8 |
                            uint32_t(font[size_t(ch) * 4 + 2]) << 16 | uint32_t(font[size_t(ch) * 4 + 3]) << 24;
        w += at ? (font[at + 2] + 1) * scale : 6 * scale;
    }
    return w;
}

// White noise under an exponential decay, as unsigned 8-bit samples centred on 128. A decay of 0
// keeps full loudness, which rattle relies on to apply its own envelope. The length is cut to
// whole samples: 0.03 s at 11025 Hz gives 330.
PcmSound noise(double seconds, double decay, uint32_t seed, int rate = 11025) {
    PcmSound s;
    s.rate = rate;
    s.bits = 8;
    const int n = int(seconds * rate);
    for (int i = 0; i < n; ++i) {
        const double env = std::exp(-decay * i / rate);
        const int v = int((int(kit_random(seed) % 256) - 128) * env);
        s.samples.push_back(uint8_t(128 + v));
    }
    return s;
}

// A tone that slides from one pitch to another, dying away: ricochets and cries.
PcmSound sweep(double from_hz, double to_hz, double seconds, int rate = 11025) {
    PcmSound s;
    s.rate = rate;
    s.bits = 8;
    const int n = int(seconds * rate);
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        // The phase is summed step by step because the pitch changes; computing it from the
        // current pitch and the time alone would bend the slide.
        phase += 2.0 * M_PI * (from_hz + (to_hz - from_hz) * t) / rate;
        // The swing of at most 100 round 128 fits a byte and shrinks evenly towards silence at the
        // end.
        s.samples.push_back(uint8_t(128 + int(100.0 * (1.0 - t) * std::sin(phase))));
    }
    return s;
}

// A burst of machine-gun rattle that loops: four short cracks.
PcmSound rattle() {
    PcmSound s = noise(0.24, 0.0, 91u);
    // Each crack lasts 661 samples. Taking i modulo this length restarts the decay at full
    // loudness, after the previous crack has fallen to about a sixth.
    const size_t crack = s.samples.size() / 4;
    for (size_t i = 0; i < s.samples.size(); ++i) {
        const double env = std::exp(-30.0 * double(i % crack) / 11025.0);
        s.samples[i] = uint8_t(128 + int((int(s.samples[i]) - 128) * env));
    }
    return s;
}

}  // namespace

Bytes rle_picture_stream(const Bytes& pixels) {
    Bytes out;
    size_t i = 0;
    // Runs of three or more become a count and a value; everything else is gathered into literal
    // stretches. Both stop at 127 to fit the signed count byte. The pixels 5 5 5 5 9 8 become 4 5,
    // then 254 9 8, then the closing 0.
    while (i < pixels.size()) {
        size_t run = 1;
        while (i + run < pixels.size() && run < 127 && pixels[i + run] == pixels[i]) ++run;
        // A run of two takes two bytes either way, so it stays in the literal stretch.
        if (run >= 3) {
            out.push_back(uint8_t(run));
            out.push_back(pixels[i]);
            i += run;
            continue;
        }
        // A literal stretch up to the next run of three.
        size_t len = 0;
        // Three equal pixels cannot stand at i here, since the run test has just failed, so len
        // reaches at least 1. That keeps the loop moving and prevents a count of 0, which would
        // end the stream early.
        while (i + len < pixels.size() && len < 127) {
            const size_t j = i + len;
            if (j + 2 < pixels.size() && pixels[j] == pixels[j + 1] && pixels[j] == pixels[j + 2]) break;
            ++len;
        }
        out.push_back(uint8_t(-int(len)));
        out.insert(out.end(), pixels.begin() + long(i), pixels.begin() + long(i + len));
        i += len;
    }
    out.push_back(0);
    return out;
}

Bytes intro_picture_item(const Bytes& palette_a, const Bytes& palette_b, const Bytes& pixels) {
    Bytes out = palette_a;
    put_bytes(out, palette_b);
    put_bytes(out, rle_picture_stream(pixels));
    return out;
}

// The pixels go in uncompressed, so there must be width x height of them. Each side is cut to 16
// bits.
Bytes view_picture_item(const Bytes& palette, int width, int height, const Bytes& pixels) {
    Bytes out = palette;
    put_u16(out, uint16_t(width));
    put_u16(out, uint16_t(height));
    put_bytes(out, pixels);
    return out;
}

// Any n other than 1 gives the emblem. The pixels are painted once for both palettes: their ramps
// start at the same indices, so switching palettes recolours the picture without touching its
// pixels.
TitlePicture intro_picture(int n) {
    TitlePicture p;
    Canvas c(W, H, 64);
    if (n == 1) {
        // Dawn over a plain: the sky a ramp from 64, the name from 128, the ground from 192.
        p.palette_a = ramp_palette({{64, {20, 4, 30}, {200, 80, 40}}, {128, {60, 20, 10}, {255, 200, 120}},
                                    {192, {5, 5, 10}, {60, 30, 40}}});
        p.palette_b = ramp_palette({{64, {10, 20, 60}, {120, 180, 255}}, {128, {90, 90, 110}, {255, 255, 255}},
                                    {192, {10, 30, 10}, {60, 140, 60}}});
        // The sky uses the whole first ramp, from 64 in row 0 to 127 in row 249.
        for (int y = 0; y < 250; ++y)
            for (int x = 0; x < W; ++x) c.set(x, y, uint8_t(64 + y * 63 / 249));
        // The ground runs from INTRO_MARKER_INDEX to 221. Rows 250 to 255 hold exactly the marker,
        // since 5 * 20 / 110 still rounds down to 0; changing this slope changes the band the
        // window tests can find.
        for (int y = 250; y < H; ++y)
            for (int x = 0; x < W; ++x) c.set(x, y, uint8_t(INTRO_MARKER_INDEX + (y - 250) * 20 / 110));
        const int scale = 7;
        const std::string name = "ZUL";
        draw_text(c, name, (W - text_width(name, scale)) / 2, 200, scale, 128, true);
        p.pixels = std::move(c.pixels);
        return p;
    }
    // The emblem: rings round a dark middle, lit from one side.
    p.palette_a = ramp_palette({{64, {4, 4, 12}, {40, 30, 70}}, {128, {30, 40, 90}, {180, 220, 255}},
                                {192, {0, 0, 0}, {10, 10, 20}}});
    p.palette_b = ramp_palette({{64, {10, 20, 60}, {120, 180, 255}}, {128, {90, 90, 110}, {255, 255, 255}},
                                {192, {10, 30, 10}, {60, 140, 60}}});
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double d = std::hypot(x - 300.0, y - 170.0);
            // The cosine is moved into 0-1 and repeats about every 57 pixels of distance, which
            // makes the rings.
            const double ring = 0.5 + 0.5 * std::cos(d / 9.0);
            // The light is 0.5 in the middle of the emblem and grows towards the upper left. The
            // clamp keeps its product with ring inside 0-1.
            const double light = std::clamp(0.5 - (x - 300.0) / 600.0 + (170.0 - y) / 720.0, 0.0, 1.0);
            c.set(x, y, d < 140.0 ? ramp_level(128, ring * light) : ramp_level(64, (1.0 - y / 360.0) * 0.8));
        }
    const std::string line = "A GAME OF THE FALL";
    const int scale = text_width(line, 2) <= W - 20 ? 2 : 1;  // the whole line inside the picture
    draw_text(c, line, (W - text_width(line, scale)) / 2, 340, scale, 128, true);
    p.pixels = std::move(c.pixels);
    return p;
}

Bytes menu_backdrop_palette() {
    return ramp_palette({{64, {2, 6, 16}, {30, 60, 110}}, {128, {40, 40, 60}, {240, 240, 255}}});
}

Bytes menu_backdrop_pixels() {
    Canvas c(W, H, 64);
    // The backdrop runs from 114 at the top down to 64 at the bottom.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) c.set(x, y, uint8_t(64 + (H - 1 - y) * 50 / (H - 1)));
    uint32_t seed = 0x2A11u;
    for (int i = 0; i < 700; ++i) {
        const int x = int(kit_random(seed) % W), y = int(kit_random(seed) % H);
        // Stars take the indices 148 to 191, the brighter part of the second ramp. They are
        // scattered after the gradient so that it does not cover them, and two may land on the
        // same pixel.
        c.set(x, y, uint8_t(128 + 20 + kit_random(seed) % 44));
    }
    return c.pixels;
}

Bytes briefing_map_palette() {
    // Ground, walls and rooms, the route.
    return ramp_palette({{64, {4, 24, 30}, {24, 70, 80}}, {128, {30, 110, 100}, {160, 255, 220}},
                         {192, {90, 20, 10}, {255, 120, 60}}});
}

Bytes briefing_map_pixels() {
    // The marker colour is the ground itself. The grid takes 47 pixels of every 24 x 24 square and
    // leaves 529, so the marker still covers most of the picture once the rooms are drawn.
    Canvas c(W, H, MAP_MARKER_INDEX);
    // A faint grid.
    for (int y = 0; y < H; y += 24)
        for (int x = 0; x < W; ++x) c.set(x, y, 64 + 20);
    for (int x = 0; x < W; x += 24)
        for (int y = 0; y < H; ++y) c.set(x, y, 64 + 20);
    // The rooms of the level: the plaza, the corridor, the tower and the dead end.
    struct Room {
        int x0, y0, x1, y1;
    };
    // Corners are inclusive and neighbours share an edge: the plaza ends at x = 210, where the
    // corridor begins. A later room paints over an earlier one where they meet, and the route goes
    // over them all.
    const Room rooms[] = {{70, 236, 210, 320}, {210, 266, 380, 286}, {380, 226, 530, 330}, {110, 320, 160, 352}};
    for (const Room& r : rooms) {
        c.box(r.x0, r.y0, r.x1, r.y1, 128 + 10);
        for (int x = r.x0; x <= r.x1; ++x) {
            c.set(x, r.y0, 128 + 50);
            c.set(x, r.y1, 128 + 50);
        }
        for (int y = r.y0; y <= r.y1; ++y) {
            c.set(r.x0, y, 128 + 50);
            c.set(r.x1, y, 128 + 50);
        }
    }
    // The route from the plaza's middle to the tower, in dashes.
    for (int x = 140; x <= 455; ++x)
        if ((x / 8) % 2 == 0)
            for (int w = -1; w <= 1; ++w) c.set(x, 276 + w + int(8.0 * std::sin(x / 40.0)), 192 + 50);
    return c.pixels;
}

Bytes intermission_palette() {
    return ramp_palette({{64, {0, 0, 0}, {90, 60, 140}}, {128, {20, 10, 0}, {255, 210, 120}}});
}

Bytes intermission_pixels() {
    // A planet's rim rising over the dark, lit from below.
    Canvas c(W, H, 64);
    // The planet is a circle of radius 620 centred far below the picture, so its rim peaks at row
    // 280 in the middle and falls to about row 357 at the left edge. Inside, brightness builds up
    // over 80 pixels from the rim; outside, a glow fades out over 300.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double d = std::hypot(x - 300.0, y - 900.0);
            if (d < 620.0)
                c.set(x, y, ramp_level(128, std::clamp((620.0 - d) / 80.0, 0.0, 1.0) * (0.4 + 0.6 * (y / 360.0))));
            else
                c.set(x, y, ramp_level(64, std::clamp(1.0 - (d - 620.0) / 300.0, 0.0, 1.0) * 0.7));
        }
    return c.pixels;
}

namespace {

// The trophy head: a grunt's skull of eight facets running long behind its face (+x),
// a glowing visor across the front and a grille below it.  Rings from the crown down to
// the chin, each with the texture row it lies on; the texture wraps once round the head,
// HEAD_FACET_TEXELS columns a facet, facet 0 facing front.
constexpr int HEAD_SIDES = 8;
constexpr int HEAD_TEXTURE_SIDE = 64;
constexpr int HEAD_FACET_TEXELS = HEAD_TEXTURE_SIDE / HEAD_SIDES;
constexpr double HEAD_BACK_STRETCH = 1.3;
// z is the height, radius the distance from the axis before the back is stretched, and v the
// texture row.
struct HeadRing {
    double z, radius;
    float v;
};
// The order from top to bottom matters: head_model joins each ring to the next, and another order
// would turn the faces inside out.
const HeadRing HEAD_RINGS[] = {{0.50, 0.36, 8}, {0.25, 0.52, 20}, {-0.05, 0.50, 36}, {-0.35, 0.40, 50}, {-0.55, 0.22, 60}};
const Vec3 HEAD_CROWN{-0.12, 0.0, 0.64}, HEAD_CHIN{0.05, 0.0, -0.60};
constexpr float HEAD_CROWN_V = 0, HEAD_CHIN_V = 63;
// The page palette's ramps the texture paints in.
constexpr int HEAD_METAL = 64, HEAD_GLOW = 128, HEAD_SKIN = 192;

constexpr double PI = 3.14159265358979323846;

// Degrees round the head of corner k of a ring (facet k lies between corners k and k + 1).
double head_corner_angle(int k) { return -22.5 + 45.0 * k; }

// Stretches just the points with negative x, which lengthens the back and leaves the face round.
// Corner 8 falls on corner 0 again, 360 degrees on, so the last facet closes the ring.
Vec3 head_corner(const HeadRing& ring, int k) {
    const double a = head_corner_angle(k) * PI / 180.0, c = std::cos(a);
    return {ring.radius * c * (c < 0 ? HEAD_BACK_STRETCH : 1.0), ring.radius * std::sin(a), ring.z};
}

// A face turning counter-clockwise seen from outside; the renderer takes the other turn
// as facing the eye, so it goes in reversed.
void head_face(ModelPartDesc& part, Vec3 a, Vec3 b, Vec3 c, std::array<float, 2> ta, std::array<float, 2> tb,
               std::array<float, 2> tc) {
    SceneTriangle t;
    // Corners b and c change places here, and their texture coordinates must do the same below to
    // stay with their points.
    t.p[0] = a, t.p[1] = c, t.p[2] = b;
    const std::array<float, 2> uv[3] = {ta, tc, tb};
    for (int i = 0; i < 3; ++i) t.uv[i][0] = uv[i][0], t.uv[i][1] = uv[i][1];
    t.colour = 0;
    part.faces.push_back(t);
}

// Degrees from the front of texture column u, in -180..180.
double head_column_angle(int u) {
    // Takes the middle of the column: column 0 lies at -19.6875 degrees, and column 63 at
    // 334.6875, which becomes -25.3125. It starts from the same corner as the facets, so painted
    // features land where the model expects them.
    double a = head_corner_angle(0) + 45.0 * (u + 0.5) / HEAD_FACET_TEXELS;
    while (a > 180.0) a -= 360.0;
    return a;
}

}  // namespace

// Builds each facet as a strip from crown to chin: one triangle to the crown, two for each of the
// four bands between rings, and one to the chin. That makes 10 a facet and 80 in the head.
ModelDesc head_model() {
    ModelDesc m;
    m.textures = {"XGHEAD"};
    ModelPartDesc part{"XGHEAD", {}, {}};
    const int rings = int(std::size(HEAD_RINGS));
    for (int k = 0; k < HEAD_SIDES; ++k) {
        // The last facet ends at column 64, not 0, so its columns run forward like those of the
        // others instead of back across the whole texture.
        const float u0 = float(k * HEAD_FACET_TEXELS), u1 = float((k + 1) * HEAD_FACET_TEXELS);
        const float um = (u0 + u1) / 2;
        const HeadRing& top = HEAD_RINGS[0];
        head_face(part, head_corner(top, k), head_corner(top, k + 1), HEAD_CROWN, {u0, top.v}, {u1, top.v},
                  {um, HEAD_CROWN_V});
        for (int r = 0; r + 1 < rings; ++r) {
            const HeadRing &up = HEAD_RINGS[r], &low = HEAD_RINGS[r + 1];
            const Vec3 l0 = head_corner(low, k), l1 = head_corner(low, k + 1), u_1 = head_corner(up, k + 1),
                       u_0 = head_corner(up, k);
            // The two triangles of a band share the diagonal from l0 to u_1, and both turn the way
            // head_face expects.
            head_face(part, l0, l1, u_1, {u0, low.v}, {u1, low.v}, {u1, up.v});
            head_face(part, l0, u_1, u_0, {u0, low.v}, {u1, up.v}, {u0, up.v});
        }
        const HeadRing& chin = HEAD_RINGS[rings - 1];
        // The corners come in the opposite order to the crown's because this face is seen from
        // below.
        head_face(part, head_corner(chin, k + 1), head_corner(chin, k), HEAD_CHIN, {u1, chin.v}, {u0, chin.v},
                  {um, HEAD_CHIN_V});
    }
    m.parts = {part};
    return m;
}

Bytes head_model_block() { return model_block(head_model()); }

// Paints the skin first, then replaces base and brightness where the visor and the grille lie. The
// random mottling is drawn for every texel, covered or not, so moving those features leaves the
// skin pattern elsewhere unchanged.
MtiEntry head_material() {
    constexpr int side = HEAD_TEXTURE_SIDE;
    Bytes texels(size_t(side) * side);
    uint32_t seed = 61u;
    for (int v = 0; v < side; ++v)
        for (int u = 0; u < side; ++u) {
            const double angle = head_column_angle(u), from_front = std::fabs(angle);
            // The distance from the facet's middle, as a fraction: 1 at its outer columns and 1/7
            // at the two middle ones.
            const double across = std::fabs((u % HEAD_FACET_TEXELS) - (HEAD_FACET_TEXELS - 1) / 2.0) /
                                  ((HEAD_FACET_TEXELS - 1) / 2.0);
            // Skin lit from above, each facet rounded by a darker rim, mottled.
            double t = (0.78 - 0.3 * across * across) * (1.0 - 0.4 * v / side);
            t += (int(kit_random(seed) % 9) - 4) * 0.012;
            int base = HEAD_SKIN;
            if (v >= 20 && v < 23 && from_front < 62.0) t *= 0.55;  // the brow's shadow
            // This picks columns 34 to 37, on both sides of the 180 degree line.
            if (from_front > 170.0 && v < 34) t *= 0.6;             // a ridge down the back of the skull
            if (v >= 23 && v < 31 && from_front < 62.0) {
                base = HEAD_GLOW;
                // The glow is strongest along the visor's middle rows and weakens by up to a
                // quarter towards its ends.
                t = 0.5 + 0.5 * (1.0 - std::fabs(v - 26.5) / 4.0) - from_front / 62.0 * 0.25;
            } else if (v >= 41 && v < 48 && from_front < 34.0) {
                base = HEAD_METAL;
                // Odd columns are bright bars and even ones dark gaps, both dimming by 0.03 a row.
                t = (u % 2 ? 0.75 : 0.3) - (v - 41) * 0.03;
            }
            texels[size_t(v) * side + size_t(u)] = ramp_level(base, std::clamp(t, 0.0, 1.0));
        }
    return plain_material("XGHEAD", side, side, texels);
}

std::vector<BundleItem> options_bundle_items() {
    const TitlePicture one = intro_picture(1), two = intro_picture(2);
    return {
        {"MAINSONG", wave_file(synth_chord(4.0, 11025, 8))},
        {"INTRO1A", intro_picture_item(one.palette_a, one.palette_b, one.pixels)},
        {"INTRO2", intro_picture_item(two.palette_a, two.palette_b, two.pixels)},
        {"ZULOPT", view_picture_item(menu_backdrop_palette(), W, H, menu_backdrop_pixels())},
    };
}

std::vector<BundleItem> stats_bundle_items() {
    return {
        {"CGUN", wave_file(rattle())},
        {"SNIPER", wave_file(sweep(1400.0, 300.0, 0.25))},
        {"RICO1", wave_file(sweep(2400.0, 900.0, 0.18))},
        {"RICO2", wave_file(sweep(2000.0, 700.0, 0.22))},
        {"RICO3", wave_file(sweep(2800.0, 1200.0, 0.15))},
        {"ALDIE", wave_file(sweep(500.0, 90.0, 0.4))},
        {"XGHEAD1", wave_file(sweep(300.0, 600.0, 0.2))},
        {"XGHEAD2", wave_file(sweep(350.0, 700.0, 0.2))},
        {"TELETYPE", wave_file(noise(0.03, 120.0, 7u))},
        {"L1_INTRM", view_picture_item(intermission_palette(), W, H, intermission_pixels())},
        {"L1_MAP", view_picture_item(briefing_map_palette(), W, H, briefing_map_pixels())},
        {"XGHEAD", head_model_block()},
        {"PAL", ramp_palette({{64, {10, 10, 10}, {200, 200, 200}},
                              {128, {60, 20, 0}, {255, 200, 100}},
                              {192, {6, 18, 4}, {150, 215, 105}}})},
    };
}

Bytes loading_picture_palette(int level) {
    // A hue of its own for every level.
    const int hue[3] = {40 + (level * 53) % 160, 40 + (level * 97) % 160, 40 + (level * 29) % 160};
    return ramp_palette({{64, {4, 4, 8}, {hue[0], hue[1], hue[2]}}, {128, {20, 20, 20}, {250, 250, 250}}});
}

Bytes loading_picture_pixels(int level) {
    Canvas c(LOADING_PICTURE_WIDTH, LOADING_PICTURE_HEIGHT, 64);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            // Rings round the picture's middle, wider for higher levels: about 57 pixels apart for
            // level 3 and 88 for level 8.
            const double d = std::hypot(x - 150.0, y - 125.0);
            c.set(x, y, ramp_level(64, 0.5 + 0.5 * std::cos(d / (6.0 + level))));
        }
    const std::string number = std::to_string(level);
    draw_text(c, number, (c.width - text_width(number, 6)) / 2, 160, 6, 128, true);
    return c.pixels;
}

bool write_front_end_data(const std::string& dir) {
    // From here on each write comes before "&& ok", so one failure makes the result false but the
    // remaining files are still attempted.
    bool ok = write_bundle(dir + "/MISC/OPTIONS.BNI", options_bundle_items());
    ok = write_bundle(dir + "/MISC/STATS.BNI", stats_bundle_items()) && ok;
    ok = write_material_list(dir + "/MISC/STATS.MTI", {head_material()}) && ok;
    for (int level : LOADED_LEVELS)
        ok = write_bitmap(dir + "/MISC/LOAD_" + std::to_string(level) + ".LBB", loading_picture_palette(level),
                          LOADING_PICTURE_WIDTH, LOADING_PICTURE_HEIGHT, loading_picture_pixels(level)) &&
             ok;
    // The skydive's and tube ride's files, empty of content, in their own formats: the copy
    // step of install modes 4 and 5 brings them over before the first level.
    ok = write_material_list(dir + "/FALL3D/FALL3D_1.MTI", {}) && ok;
    ok = write_sound_bank(dir + "/FALL3D/FALL3D.SNI", {}) && ok;
    ok = write_bundle(dir + "/FALL3D/FALL3D.BNI", {}) && ok;
    ok = write_bundle(dir + "/STREAM/STREAM.BNI", {}) && ok;
    ok = write_material_list(dir + "/STREAM/STREAM.MTI", {}) && ok;
    return ok;
}

}  // namespace datakit
