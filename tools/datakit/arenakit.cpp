#include "datakit/arenakit.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "datakit/levelkit.h"
#include "datakit/scene3d.h"
#include "datakit/textures.h"

namespace datakit {

namespace {

constexpr uint32_t BLOCK_HEAD = 16;
constexpr int ARENA_COLOURS = 192;
constexpr uint32_t GROUP_SHIFT = 24;
constexpr uint32_t SLIPPERY = 0x04;  // polygon flag
constexpr int16_t GLASS = -1025;     // remaps what lies behind through shade row 1

void align4(Bytes& out) {
    while (out.size() % 4) out.push_back(0);
}

// The scene's twelve ramps of 16 from colour 64, the warm ones warmer for a hue below 128
// and the cool ones cooler above it, so each streamed arena has its own light.
Bytes arena_palette(int hue) {
    const Bytes scene = render_palette();
    Bytes p(scene.begin() + 64 * 3, scene.begin() + (64 + ARENA_COLOURS) * 3);
    const int tilt = hue < 128 ? 1 : 2;  // the channel raised: green for warm, blue for cool
    for (size_t i = 0; i < p.size(); i += 3) p[i + size_t(tilt)] = uint8_t(std::min(255, p[i + size_t(tilt)] * 9 / 8));
    return p;
}

Bytes tone(double hz, double seconds) { return wave_file(synth_tone(hz, seconds, 11025, 8, 7000)); }

// Pillars in rows of colour, the group on every one of them; the first starts hidden.
void add_pillars(Scene& s, double x0, double y0, double x1, double y1, int count, int16_t colour, uint32_t group) {
    const size_t first = s.triangles.size();
    int made = 0;
    for (double y = y0; y < y1 && made < count; y += 2.5)
        for (double x = x0; x < x1 && made < count; x += 2.5, ++made)
            s.add_box({x, y, 0}, {x + 1.0, y + 1.0, 2.0 + (made % 4)}, colour);
    for (size_t i = first; i < s.triangles.size(); ++i) s.triangles[i].flags |= group << GROUP_SHIFT;
    for (size_t i = first; i < first + 12 && i < s.triangles.size(); ++i) s.triangles[i].flags |= 0x02;
}

// A floor at height z over x0..x1 by y0..y1 (facing up) with a rectangular hole cut out
// (hole x0, y0, x1, y1; an empty hole leaves it whole).
void floor_around(Scene& s, double x0, double y0, double x1, double y1, double z, int16_t colour,
                  const double (&hole)[4] = {0, 0, 0, 0}) {
    const auto piece = [&](double a0, double b0, double a1, double b1) {
        if (a1 <= a0 || b1 <= b0) return;
        s.add_quad({a0, b0, z}, {a1, b0, z}, {a1, b1, z}, {a0, b1, z}, colour);
    };
    if (hole[2] <= hole[0]) {
        piece(x0, y0, x1, y1);
        return;
    }
    piece(x0, y0, x1, hole[1]);
    piece(x0, hole[3], x1, y1);
    piece(x0, hole[1], hole[0], hole[3]);
    piece(hole[2], hole[1], x1, hole[3]);
}

// A room whose floor is laid by the caller: the room's own floor (its first two
// triangles) taken out again.
void room_without_floor(Scene& s, Vec3 mn, Vec3 mx, int16_t wall, int16_t ceiling, const std::vector<Door>& doors) {
    const size_t first = s.triangles.size();
    s.add_room(mn, mx, 0, wall, ceiling, doors);
    s.triangles.erase(s.triangles.begin() + std::ptrdiff_t(first), s.triangles.begin() + std::ptrdiff_t(first + 2));
}

// A square shaft from a hole at z 0 down to depth below, its walls facing in; with a
// floor colour of -1 it has no floor.
void shaft(Scene& s, double x0, double y0, double x1, double y1, double depth, int16_t wall, int16_t floor) {
    const double w = x1 - x0, d = y1 - y0;
    s.add_quad({x0, y0, -depth}, Vec3{x0, y0 + d, -depth}, Vec3{x0, y0 + d, 0}, {x0, y0, 0}, wall);
    s.add_quad({x1, y1, -depth}, Vec3{x1, y1 - d, -depth}, Vec3{x1, y1 - d, 0}, {x1, y1, 0}, wall);
    s.add_quad({x1, y0, -depth}, Vec3{x1 - w, y0, -depth}, Vec3{x1 - w, y0, 0}, {x1, y0, 0}, wall);
    s.add_quad({x0, y1, -depth}, Vec3{x0 + w, y1, -depth}, Vec3{x0 + w, y1, 0}, {x0, y1, 0}, wall);
    if (floor != -1) s.add_quad({x0, y0, -depth}, {x1, y0, -depth}, {x1, y1, -depth}, {x0, y1, -depth}, floor);
}

}  // namespace

Bytes arena_overlay_block(const std::string& name, const ArenaBlockDesc& desc, ArenaBlockLayout* layout) {
    if (desc.sounds.size() > 16) throw std::invalid_argument("more than 16 overlay sounds");
    ArenaBlockLayout l;
    Bytes out(BLOCK_HEAD, 0);
    l.materials = BLOCK_HEAD;
    put_bytes(out, material_list_body(name + ".MTI", desc.materials));
    align4(out);

    // Three words, the animation and model entries, the sound entries, the samples; then
    // the animation and model blocks, their offsets counted from the table.
    l.sound_table = uint32_t(out.size());
    const uint32_t n = uint32_t(desc.sounds.size());
    put_u32(out, uint32_t(desc.anims.size()));
    put_u32(out, uint32_t(desc.models.size()));
    put_u32(out, n);
    std::vector<size_t> item_offsets;
    for (const auto* items : {&desc.anims, &desc.models})
        for (const OverlayItem& item : *items) {
            if (item.name.size() > 8) throw std::invalid_argument("an overlay name of more than 8 characters");
            put_name(out, item.name, 8);
            item_offsets.push_back(out.size());
            put_u32(out, 0);
        }
    l.sound_entries = uint32_t(out.size());
    uint32_t at = 0;
    const uint32_t entries_bytes = n * 24;
    for (const BankEntry& e : desc.sounds) {
        put_name(out, e.name, BANK_NAME_SIZE);
        put_u16(out, e.flags);
        put_u16(out, e.volume);
        put_u32(out, entries_bytes + at);
        put_u32(out, uint32_t(e.data.size()));
        at += uint32_t(e.data.size());
    }
    l.sound_data = uint32_t(out.size());
    for (const BankEntry& e : desc.sounds) put_bytes(out, e.data);
    size_t item = 0;
    for (const auto* items : {&desc.anims, &desc.models})
        for (const OverlayItem& it : *items) {
            align4(out);
            patch_u32(out, item_offsets[item++], uint32_t(out.size() - l.sound_table));
            put_bytes(out, it.data);
        }
    align4(out);

    l.palette = uint32_t(out.size());
    put_bytes(out, desc.palette);
    align4(out);
    l.geometry = uint32_t(out.size());
    put_bytes(out, desc.geometry);

    patch_u32(out, 0, l.sound_table - 4);
    patch_u32(out, 4, l.palette);
    patch_u32(out, 8, l.geometry);
    if (layout) *layout = l;
    return out;
}

Scene demo_arena_scene(const std::string& name) {
    Scene s;
    s.texels_per_unit = 8.0;
    if (name == "PLAZA") {
        // Open to the sky: the ceiling is a backdrop window (colour code -1000).
        const int16_t floor = s.texture("PLZFLOOR"), wall = s.texture("PLZWALL"), tiles = s.texture("TILES");
        const int16_t top = -1000;
        room_without_floor(s, {0, -40, 0}, {40, 0, 12}, wall, top,
                           {{Wall::MinX, -20, 10, 10}, {Wall::MaxY, 20, 10, 10}});
        // The east wall is damage group 1: the level's program counts the hits it takes.
        for (SceneTriangle& t : s.triangles)
            if (t.p[0].x == 40 && t.p[1].x == 40 && t.p[2].x == 40) t.flags |= 1u << GROUP_SHIFT;
        // A slippery patch of tiles in the floor, east of the way to the dead end.
        const double patch[4] = {22, -20, 32, -8};
        floor_around(s, 0, -40, 40, 0, 0, floor, patch);
        s.add_quad({patch[0], patch[1], 0}, {patch[2], patch[1], 0}, {patch[2], patch[3], 0}, {patch[0], patch[3], 0},
                   tiles, SLIPPERY);
        add_pillars(s, 6, -34, 34, -6, 16, tiles, 4);
        // A glass pane standing near the north wall, group 2, seen from both sides: it
        // tints what lies behind it (shade row 1) and bursts when shot enough.
        const uint32_t pane = 2u << GROUP_SHIFT;
        s.add_quad({30, -4, 1}, {36, -4, 1}, {36, -4, 7}, {30, -4, 7}, GLASS, pane);
        s.add_quad({30, -4, 1}, {30, -4, 7}, {36, -4, 7}, {36, -4, 1}, GLASS, pane);
        // A tiled panel on the west wall south of the door, group 3: shot often enough, or
        // walked into, it breaks away.
        s.add_quad({0.25, -38, 1}, {0.25, -31, 1}, {0.25, -31, 7}, {0.25, -38, 7}, tiles, 3u << GROUP_SHIFT);
    } else if (name == "TOWER") {
        const int16_t floor = s.texture("TWRFLOOR"), wall = s.texture("BRICKS"), top = s.texture("NOISE"),
                      water = s.texture("TWRWATER");
        room_without_floor(s, {-40, 10, 0}, {0, 50, 30}, wall, top, {{Wall::MinY, -15, 10, 10}});
        // A gap in the floor by the north wall over a shaft 90 deep: a fall that knocks
        // the hero down.
        const double gap[4] = {-16, 44, -12, 48};
        floor_around(s, -40, 10, 0, 50, 0, floor, gap);
        shaft(s, gap[0], gap[1], gap[2], gap[3], 90, wall, floor);
        // A platform 10 high against the east wall with a ramp up to it from the south,
        // its west face a ledge to grab; a slab hangs over the ledge's north end, too low
        // to climb up under.
        s.add_box({-8, 30, 0}, {0, 44, 10}, wall);
        s.add_ramp(-8, 0, 14, 30, 0, 10, floor);
        s.add_box({-7.5, 40, 12.5}, {-5, 44, 13.5}, wall);
        add_pillars(s, -38, 12, -22, 48, 140, water, 3);
        // A column taller than the grunts look over, on the way between two roam points.
        s.add_box({-11.75, 26.25, 0}, {-10.25, 27.75, 12}, wall);
    } else if (name == "CLINK") {
        s.add_room({-20, -25, 0}, {0, 10, 10}, s.texture("TILES"), s.texture("BRICKS"), s.texture("NOISE"),
                   {{Wall::MaxX, -20, 10, 9}, {Wall::MaxY, -15, 10, 9}});
    } else if (name == "CDEAD") {
        // A pit at the far end, 20 deep and without a floor: a fall without end.
        const int16_t tiles = s.texture("TILES"), bricks = s.texture("BRICKS");
        room_without_floor(s, {15, 0, 0}, {25, 15, 10}, bricks, s.texture("NOISE"), {{Wall::MinY, 20, 10, 9}});
        const double hole[4] = {17, 10, 23, 14};
        floor_around(s, 15, 0, 25, 15, 0, tiles, hole);
        shaft(s, hole[0], hole[1], hole[2], hole[3], 20, bricks, -1);
    } else {
        throw std::invalid_argument("no demo arena " + name);
    }
    return s;
}

ArenaBlockDesc demo_arena_block(const std::string& name) {
    ArenaBlockDesc d;
    d.geometry = compile_geometry(demo_arena_scene(name));
    if (name == "PLAZA") {
        d.materials = {demo_surface(plain_material("PLZFLOOR", 32, 32, tiles_texture(32, 32, 8, 64))),
                       demo_surface(plain_material("PLZWALL", 32, 32, bricks_texture(32, 32, 96)))};
        d.sounds = {{"PLZDRIP", 0, 0x6000, tone(700, 0.05)}, {"PLZBELL", 0, 0x7000, tone(900, 0.08)}};
        d.palette = arena_palette(90);
    } else {
        std::vector<Bytes> frames;
        for (int k = 0; k < 4; ++k) frames.push_back(stripes_texture(32, 32, 8, 2 * k, 200, 210));
        d.materials = {demo_surface(plain_material("TWRFLOOR", 64, 64, bricks_texture(64, 64, 176))),
                       demo_surface(animated_material("TWRWATER", 32, 32, frames))};
        d.sounds = {{"TWRHUM", BANK_LOOP, 0x5000, tone(90, 0.3)}};
        d.palette = arena_palette(200);
    }
    return d;
}

std::vector<BankEntry> demo_overlay_sounds() {
    return {
        {"PLAZAA", BANK_LOOP, 0x6000, wave_file(synth_chord(0.5, 11025, 8))},
        {"PLAZAB", BANK_LOOP, 0x6000, wave_file(synth_tone(220.0, 0.5, 11025, 8, 6000))},
        {"TOWERA", BANK_LOOP, 0x6000, wave_file(synth_tone(330.0, 0.7, 11025, 8, 6000))},
        {"CLINK", 0, 0, compile_geometry(demo_arena_scene("CLINK"))},
        {"CDEAD", 0, 0, compile_geometry(demo_arena_scene("CDEAD"))},
    };
}

namespace {

// The pairing target's input: a count, then per arena its name, entry count and entries.
Bytes pairing_input(const std::vector<ArenaDesc>& arenas) {
    Bytes out;
    put_u8(out, uint8_t(arenas.size() - 1));
    for (const ArenaDesc& a : arenas) {
        put_name(out, a.name, 8);
        put_u8(out, uint8_t(a.entries.size()));
        for (const EntryDesc& e : a.entries) {
            put_u32(out, uint32_t(e.type));
            put_u32(out, uint32_t(e.target));
            put_u32(out, uint32_t(e.side));
            for (float v : e.box) {
                uint32_t bits;
                std::memcpy(&bits, &v, 4);
                put_u32(out, bits);
            }
        }
    }
    return out;
}

}  // namespace

bool write_arena_seeds(const std::string& dir) {
    bool ok = true;
    auto put = [&](const std::string& name, const Bytes& data) { ok = write_file(dir + "/" + name, data) && ok; };
    put("arena_block/plaza", arena_overlay_block("PLAZA", demo_arena_block("PLAZA")));
    ArenaBlockDesc small = demo_arena_block("PLAZA");
    small.geometry = compile_geometry(demo_arena_scene("CDEAD"));
    small.sounds.resize(1);
    put("arena_block/small", arena_overlay_block("SMALL", small));
    ArenaBlockLayout at;
    Bytes many = arena_overlay_block("MANY", small, &at);
    patch_u32(many, at.sound_table + 8, 17);
    put("arena_block/seventeen", many);
    put("arena_pairing/demo", pairing_input(demo_level().arenas));
    const EntryDesc a{6, 1003, 0, {0, 0, 0, 0, 10, 10}, ""}, b{6, 1003, 0, {0, 0, 0, 0, 10, 10}, ""};
    const EntryDesc c{6, 1004, 2, {0, 0, 0, 10, 0, 10}, ""}, d{6, 1004, 3, {1, 0, 0, 10, 0, 10}, ""};
    const EntryDesc low{6, 2, 1, {0, 0, 0, 0, 10, 10}, ""}, show{1, 1, 0, {-50, -50, 0, 50, 50, 0}, ""};
    put("arena_pairing/mismatched", pairing_input({{"ONE", 0, {a, c, low, show}}, {"TWO", 0, {b, d}}, {"cthree", 0, {}}}));
    return ok;
}

}  // namespace datakit
