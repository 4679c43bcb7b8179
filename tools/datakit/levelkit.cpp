/*
 * Turns descriptions of a level and its command programs into the byte layout of the level files,
 * then fills in such descriptions for the demo. Both body writers put down zero offset slots first
 * and patch them once the place of a block is known, so the offsets count from the body's first
 * byte, without the size word that goes in front in a file. The demo functions build on those
 * writers: write_demo_level puts out the level's files and sound banks, while write_level_seeds
 * stores bare bodies with variations for the fuzz targets.
 */
#include "datakit/levelkit.h"

#include <cmath>
#include <cstring>

#include "datakit/arenakit.h"
#include "datakit/cmdasm.h"
#include "datakit/effectkit.h"
#include "datakit/materials.h"
#include "datakit/modelkit.h"
#include "datakit/pathkit.h"
#include "datakit/geometry.h"
#include "datakit/herokit.h"
#include "datakit/hudkit.h"
#include "datakit/sounds.h"
#include "datakit/sprites.h"
#include "datakit/worldkit.h"

namespace datakit {

namespace {

constexpr size_t HEAD = 16;
constexpr uint32_t ARENA_RECORD_BYTES = 1126;  // the game's record, which warps name by offset

uint32_t here(const Bytes& out) { return uint32_t(out.size()); }

// A directory of [length][name and NUL][offset] entries; the offsets are patched later.
void put_directory(Bytes& out, const std::vector<std::string>& names, std::vector<size_t>* offset_at) {
    put_u32(out, uint32_t(names.size()));
    for (const std::string& n : names) {
        // The length byte counts the closing NUL, so "PLAZA" is stored as 6, five letters and a
        // zero. A name can have at most 254 characters before the byte wraps.
        put_u8(out, uint8_t(n.size() + 1));
        out.insert(out.end(), n.begin(), n.end());
        put_u8(out, 0);
        // The place of the slot is kept by index and not by name, so two entries with the same
        // name still get their own offsets. A slot that nobody patches stays 0.
        offset_at->push_back(out.size());
        put_u32(out, 0);
    }
}

// Same form as a directory name but without the offset. An empty name still takes two bytes, the
// length 1 and the NUL.
void put_short_name(Bytes& out, const std::string& name) {
    put_u8(out, uint8_t(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    put_u8(out, 0);
}

// Colours 0-63 run red up from 0 to 252 and green down from 255 to 3. From 64 on red climbs from
// 40 to 255 and blue falls from 200 to 50, the 191 being the number of steps from 64 to 255, while
// green goes up by 3 and wraps within 30-229.
Bytes gradient_palette() {
    Bytes p(768);
    for (int i = 0; i < 256; ++i) {
        p[i * 3] = uint8_t(i < 64 ? i * 4 : 40 + (i - 64) * 215 / 191);
        p[i * 3 + 1] = uint8_t(i < 64 ? 255 - i * 4 : 30 + ((i - 64) * 3) % 200);
        p[i * 3 + 2] = uint8_t(i < 64 ? 128 : 200 - (i - 64) * 150 / 191);
    }
    return p;
}

// A round shape in colour c on transparent pixels: sprites of the demo.
Bytes disc(int size, uint8_t c, bool ring) {
    Bytes px(size_t(size) * size, 0);
    // The centre in pixel indexes: 11.5 for size 24, between two pixels, and 20 for size 41, right
    // on pixel 20.
    const float r = size / 2.0f - 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float d = std::hypot(x - r, y - r);
            // A ring is an outline about 2 pixels wide plus a cross whose lines run the full width
            // and height of the square, past the circle into its corners. Without ring the whole
            // circle is filled.
            if (ring ? (d <= r && d >= r - 2.0f) || x == size / 2 || y == size / 2 : d <= r)
                px[size_t(y) * size + x] = c;
        }
    return px;
}

}  // namespace

Bytes level_data_body(const std::string& file_name, const LevelDesc& level, DtiLayout* layout) {
    DtiLayout l;
    Bytes out = name_head(file_name);
    // Five slots for the start, warps, arenas, palette and sky blocks. They are filled at the very
    // end, when all five places are known.
    const size_t offsets_at = out.size();
    for (int i = 0; i < 5; ++i) put_u32(out, 0);

    l.start = here(out);
    put_u32(out, uint32_t(level.start_arena));
    for (float v : level.position) put_float(out, v);
    put_float(out, level.heading);
    for (int32_t v : {level.fill_above, level.fill_below, level.sky_row_base, level.sky_column_base,
                      level.sky_width, level.sky_height, level.second_fill_1, level.second_fill_2})
        put_u32(out, uint32_t(v));
    for (const auto& light : level.lights)
        for (int32_t v : light) put_u32(out, uint32_t(v));

    // Taken before the count is written, so the offset leads to the count and not to the first
    // warp. The arena block and the entry blocks work the same way.
    l.warps = here(out);
    put_u32(out, uint32_t(level.warps.size()));
    for (const WarpDesc& w : level.warps) {
        put_u32(out, uint32_t(w.number));
        // The index becomes a byte offset into the game's own arena records, not into this file:
        // arena 3 gives 3 * 1126 = 3378.
        put_u32(out, uint32_t(w.arena) * ARENA_RECORD_BYTES);
        for (float v : w.position) put_float(out, v);
        put_float(out, w.heading);
    }

    l.arenas = here(out);
    put_u32(out, uint32_t(level.arenas.size()));
    // The arena records stand together and the entry blocks follow them, so each record's block
    // offset has to wait. block_at remembers the slot of each arena in the same order as
    // level.arenas.
    std::vector<size_t> block_at;
    for (const ArenaDesc& a : level.arenas) {
        put_name(out, a.name, 8);
        block_at.push_back(out.size());
        put_u32(out, 0);
        put_float(out, a.camera_pitch);
    }
    for (size_t i = 0; i < level.arenas.size(); ++i) {
        const ArenaDesc& a = level.arenas[i];
        l.entry_blocks.push_back(here(out));
        // An arena without entries still gets a block, holding just the count 0, so its offset is
        // never 0.
        patch_u32(out, block_at[i], here(out));
        put_u32(out, uint32_t(a.entries.size()));
        for (const EntryDesc& e : a.entries) {
            put_u32(out, uint32_t(e.type));
            put_u32(out, uint32_t(e.target));
            put_u32(out, uint32_t(e.side));
            for (int k = 0; k < 3; ++k) put_float(out, e.box[k]);
            // The 12-byte name takes exactly the room of the three floats x1, y1, z1, which keeps
            // every entry at 36 bytes whatever its type. Types 2 and 4 therefore lose the second
            // half of their box.
            if (e.type == 2 || e.type == 4)
                put_name(out, e.name, 12);
            else
                for (int k = 3; k < 6; ++k) put_float(out, e.box[k]);
        }
    }

    l.palette = here(out);
    put_u32(out, uint32_t(level.arena_colours));
    // Written without a length or padding, so a given palette has to be 768 bytes for the file to
    // keep its form.
    put_bytes(out, level.palette.empty() ? gradient_palette() : level.palette);

    l.sky = here(out);
    // A gradient with stripes of stripe columns where no pixels are given.
    const auto sky_or_gradient = [&level](const Bytes& given, int stripe) {
        // Given pixels are passed on as they are, so they must match sky_width and sky_height. A
        // caller that changes the size has to replace or clear them.
        if (!given.empty()) return given;
        // The fallback stays within colours 64-167: up to 95 is added from top to bottom, and 8
        // more on every other stripe. The stripe widths 40 and 13 make the first and second
        // panorama easy to tell apart.
        Bytes sky(size_t(level.sky_width) * level.sky_height);
        for (int y = 0; y < level.sky_height; ++y)
            for (int x = 0; x < level.sky_width; ++x)
                sky[size_t(y) * level.sky_width + x] = uint8_t(64 + (y * 96) / level.sky_height + ((x / stripe) & 1) * 8);
        return sky;
    };
    put_bytes(out, panorama(level.sky_width, level.sky_height, sky_or_gradient(level.sky_pixels, 40)));
    // The second panorama has no offset of its own. It directly follows the first, and
    // second_fill_1 above 0 is what tells that it is there.
    if (level.second_fill_1 > 0)
        put_bytes(out, panorama(level.sky_width, level.sky_height, sky_or_gradient(level.second_sky_pixels, 13)));

    const uint32_t offsets[5] = {l.start, l.warps, l.arenas, l.palette, l.sky};
    // The order of this array is the order of the slots in the file, so slot i lies 4 * i bytes
    // after the first.
    for (int i = 0; i < 5; ++i) patch_u32(out, offsets_at + 4 * i, offsets[i]);
    (void)HEAD;
    if (layout) *layout = l;
    return out;
}

Bytes level_data_file(const std::string& file_name, const LevelDesc& level, DtiLayout* layout) {
    return blob(level_data_body(file_name, level, layout));
}

Bytes command_body(const std::string& file_name, const CmdDesc& desc) {
    Bytes out = name_head(file_name);
    std::vector<size_t> slots[4];
    const auto names_of = [](const std::vector<CmdEntry>& list) {
        std::vector<std::string> names;
        for (const CmdEntry& e : list) names.push_back(e.name);
        return names;
    };
    std::vector<std::string> arena_names;
    for (const CmdArena& a : desc.arenas) arena_names.push_back(a.name);
    // The four directories must come in this order and before any data. slots[0] to slots[3]
    // follow the same order, which the loops below rely on when they patch.
    put_directory(out, names_of(desc.programs), &slots[0]);
    put_directory(out, names_of(desc.enemies), &slots[1]);
    put_directory(out, names_of(desc.inits), &slots[2]);
    put_directory(out, arena_names, &slots[3]);

    const std::vector<CmdEntry>* lists[3] = {&desc.programs, &desc.enemies, &desc.inits};
    for (int d = 0; d < 3; ++d)
        for (size_t i = 0; i < lists[d]->size(); ++i) {
            const Bytes& data = (*lists[d])[i].data;
            // Skipping the entry leaves its directory offset at 0, the mark for no data.
            if (data.empty()) continue;
            patch_u32(out, slots[d][i], here(out));
            put_bytes(out, data);
        }
    for (size_t i = 0; i < desc.arenas.size(); ++i) {
        const CmdArena& a = desc.arenas[i];
        uint32_t program = 0;
        // The program goes out before its arena record, because the record holds the program's
        // offset and can then be written in one go. With no program the offset stays 0.
        if (!a.program.empty()) {
            program = here(out);
            put_bytes(out, a.program);
        }
        // Every arena has a record, even one without a program, since the record also carries its
        // two sound names. So this slot is always patched, unlike those of the other three
        // directories.
        patch_u32(out, slots[3][i], here(out));
        put_short_name(out, a.sound_a);
        put_short_name(out, a.sound_b);
        put_u32(out, program);
    }
    return out;
}

Bytes command_file_image(const std::string& file_name, const CmdDesc& desc) {
    return blob(command_body(file_name, desc));
}

// ---- the demo's level 7 ----

// The demo's sky: a blue ramp (colours 144-159 of the scene ramps) from the top down to
// the horizon, with bands of white clouds (128-143) that wrap around the panorama.
Bytes demo_sky(int width, int height) {
    Bytes sky(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double a = 2.0 * 3.14159265358979 * x / width;
            // Both waves make whole turns across the width, 3 and 7, so the left and right edges
            // meet without a seam. The y terms slant the bands. The sum reaches 1.6 at most, and
            // only the part above 1.0 shows as cloud.
            const double cloud = std::sin(a * 3.0 + y * 0.05) + std::sin(a * 7.0 - y * 0.11) * 0.6;
            const bool in_cloud = y > height / 5 && y < height * 3 / 4 && cloud > 1.0;
            // Cloud pixels use 136-143: the peak of 1.6 gives int(0.6 * 12) = 7 on top of 136. The
            // clear sky starts at 145, and with height 200 the last row is 145 + 199 * 14 / 200 =
            // 158.
            sky[size_t(y) * size_t(width) + size_t(x)] =
                uint8_t(in_cloud ? 136 + std::min(7, int((cloud - 1.0) * 12)) : 145 + y * 14 / height);
        }
    return sky;
}

LevelDesc demo_level() {
    LevelDesc l;
    l.start_arena = 0;
    l.position[0] = 12.5f;
    l.position[1] = -30.0f;
    l.position[2] = 2.0f;
    l.heading = 90.0f;
    // The fills carry on the sky's own ramp: 145 is the colour of its top row, and 159 follows the
    // 158 of its bottom row.
    l.fill_above = 145;
    l.fill_below = 159;
    l.sky_row_base = 150;
    l.sky_column_base = 0;
    l.sky_width = 640;
    l.sky_height = 200;
    l.sky_pixels = demo_sky(l.sky_width, l.sky_height);
    l.second_fill_1 = 0;
    l.lights = {{{255, 200, 120, 90}, {40, 60, 160, 128}, {0, 0, 0, 200}, {255, 255, 255, 60}}};
    // The second field is an index into l.arenas below, so warp 2 leads to TOWER at index 3.
    // Changing the order of the arenas means changing these too.
    l.warps = {{1, 0, {12.5f, -30.0f, 2.0f}, 90.0f}, {2, 3, {-20.0f, 30.0f, 4.0f}, 270.0f}};
    // PLAZA and TOWER are streamed; CLINK joins them, CDEAD is a dead end off PLAZA.  The
    // portals cross in x (PLAZA-CLINK) and in y (CLINK-TOWER, PLAZA-CDEAD).
    EntryDesc guard{2, 1, 0, {28.0f, -12.0f, 0.0f}, "XG"};
    // The patroller stands where its loop round the pillars starts.
    const PathKeyDesc loop_start = demo_patrol_loop().front();
    EntryDesc patroller{2, 3, 0, {loop_start.point[0], loop_start.point[1], loop_start.point[2]}, "XG"};
    EntryDesc rover{2, 2, 0, {-18.75f, 28.75f, 0.0f}, "XG"};  // east of the pillars, at its second roam point
    EntryDesc item{4, 0, 0, {20.0f, -36.0f, 0.0f}, "SW_H25"};
    // A portal is described twice, once in each arena it joins. Both entries have the same number
    // and the same box but opposite sides: 0 and 1 for the pair across x, 2 and 3 for the pairs
    // across y. Change the two together.
    EntryDesc plaza_to_link{6, 1000, 0, {0.0f, -25.0f, 0.0f, 0.0f, -15.0f, 10.0f}, ""};
    EntryDesc plaza_to_dead{6, 1002, 3, {15.0f, 0.0f, 0.0f, 25.0f, 0.0f, 10.0f}, ""};
    EntryDesc link_to_plaza{6, 1000, 1, {0.0f, -25.0f, 0.0f, 0.0f, -15.0f, 10.0f}, ""};
    EntryDesc link_to_tower{6, 1001, 3, {-20.0f, 10.0f, 0.0f, -10.0f, 10.0f, 10.0f}, ""};
    EntryDesc show_plaza{1, 0, 0, {-6.0f, -25.0f, 0.0f, 0.0f, -15.0f, 0.0f}, ""};
    EntryDesc preload_tower{3, 3, 0, {-20.0f, -10.0f, 0.0f, 0.0f, -6.0f, 0.0f}, ""};
    EntryDesc show_tower{1, 3, 0, {-20.0f, 4.0f, 0.0f, -10.0f, 10.0f, 0.0f}, ""};
    EntryDesc dead_to_plaza{6, 1002, 2, {15.0f, 0.0f, 0.0f, 25.0f, 0.0f, 10.0f}, ""};
    EntryDesc tower_to_link{6, 1001, 2, {-20.0f, 10.0f, 0.0f, -10.0f, 10.0f, 10.0f}, ""};
    EntryDesc pendulum{2, 1, 0, {-8.0f, -2.0f, 4.0f}, "PEND"};  // its bob at rest, 6 below its pivot
    EntryDesc ramp_slide{9, 0, 0, {-8.0f, 14.0f, 0.0f, 0.0f, 30.0f, 12.0f}, ""};  // TOWER's ramp
    // The point's number goes into the target field and its position into the first half of the
    // box. The second half stays zero and is still written, as types 5 and 8 carry no name.
    const auto points = [](int32_t type, const std::vector<PointDesc>& list) {
        std::vector<EntryDesc> out;
        for (const PointDesc& p : list) out.push_back({type, p.number, 0, {p.point[0], p.point[1], p.point[2]}, ""});
        return out;
    };
    const std::vector<EntryDesc> cover = points(5, demo_cover_markers()), roam = points(8, demo_roam_points());
    // The targets 0 and 3 of the show and preload entries match the places of PLAZA and TOWER in
    // this list, so the order here matters.
    l.arenas = {{"PLAZA", 8.0f, {guard, item, plaza_to_link, plaza_to_dead, patroller}},
                {"CLINK", -4.0f, {show_plaza, link_to_plaza, preload_tower, show_tower, link_to_tower, pendulum}},
                {"CDEAD", 2.0f, {dead_to_plaza}},
                {"TOWER", 12.0f, {tower_to_link, roam[0], ramp_slide, rover}}};
    l.arenas[0].entries.insert(l.arenas[0].entries.end(), cover.begin(), cover.end());
    // The first roam point is already in TOWER's list above, so just the rest are appended. This
    // needs demo_roam_points to give at least one point.
    l.arenas[3].entries.insert(l.arenas[3].entries.end(), roam.begin() + 1, roam.end());
    l.arena_colours = 192;
    Bytes palette = gradient_palette();
    palette[0] = 30;  // the load blacks out colour 0 whatever the file holds
    palette[1] = 40;
    palette[2] = 50;
    l.palette = palette;
    return l;
}

CmdDesc demo_commands() {
    const Bytes stop{CMD_STOP};
    CmdDesc c;
    c.programs = {{"PLAZA$XG_1", stop}, {"PLAZA$SW_H25", stop}};
    // These names have no model blocks, so command_body leaves their directory offsets at 0.
    c.enemies = {{"XG", {}}, {"XGD", {}}, {"SW_H25", {}}};
    c.inits = {{"PLAZA$XG", stop}};
    // TOWER's second sound is also the default ambience's, a sample of the level bank.
    c.arenas = {{"C", "AMBWIND", "AMBHUM", {}},
                {"PLAZA", "PLAZAA", "PLAZAB", stop},
                {"TOWER", "TOWERA", "AMBHUM", {}}};
    return c;
}

Bytes still_animation(int frames) {
    Bytes a;
    put_float(a, 1.0f);
    put_u32(a, 0);  // no part tracks
    put_u32(a, uint32_t(frames));
    // Three zero floats a frame. With 2 frames the block is 12 bytes of head, 24 of floats and 4
    // for the last count, 40 in all.
    for (int f = 0; f < frames * 3; ++f) put_float(a, 0.0f);
    put_u32(a, 0);  // no attachment tracks
    return a;
}

std::vector<BundleItem> level_bundle_items() {
    std::vector<BundleItem> items = demo_sprite_items();
    // The sniper view's frame over the whole screen: a dark surround with a lighter rim.
    Bytes frame(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // The view is a window of 384 x 280 pixels in colour 0, and the rim is the 4 pixels
            // around it. The surround is split into diagonal bands 16 pixels wide that cycle
            // through colours 1, 2 and 3.
            const bool inside = x >= 128 && x < 512 && y >= 140 && y < 420;
            const bool rim = !inside && x >= 124 && x < 516 && y >= 136 && y < 424;
            frame[size_t(y) * 640 + x] = uint8_t(inside ? 0 : rim ? 7 : 1 + ((x + y) / 16) % 3);
        }
    items.push_back({"SNIPERS1", header_item(frame)});
    items.push_back({"SNIPERGA", header_item(rle_sprite(24, 24, 12, 12, disc(24, 12, false)))});
    // 20, 20 is the pixel where the cross lines of the ring meet, 41 / 2 rounded down.
    items.push_back({"BOMBTARG", header_item(rle_sprite(41, 41, 20, 20, disc(41, 4, true)))});
    for (const char* name : {"H150_I", "H150_R", "SW_THUMP", "SW_DUM_M", "SW_DUM_I", "SW_INTER", "SW_NUKE", "X_STRIKB"})
        items.push_back({name, still_animation(2)});
    // Bullet holes: a dark hole with a torn edge, and a plain mark without blow-off.
    Bytes hole = disc(8, 2, false);
    // Every fifth pixel of the picture, where it falls on the hole, gets the second colour. As 5
    // does not divide the width of 8, the specks shift from row to row: index 10 is column 2 of
    // row 1.
    for (size_t i = 0; i < hole.size(); ++i)
        if (hole[i] && (i % 5 == 0)) hole[i] = 3;
    items.push_back({"BHOLE", picture_item(8, 8, hole)});
    items.push_back({"BHOLE2", picture_item(6, 6, disc(6, 2, false))});
    for (BundleItem& item : hud_bundle_items()) items.push_back(std::move(item));
    for (BundleItem& item : hero_bundle_items()) items.push_back(std::move(item));
    return items;
}

namespace {

// The pitch goes up with the index, so sounds made this way can be told apart: from 300 for
// SNIPERSHOT at index 0 to 1125 for COLLECT at index 33.
Bytes short_tone(int i) { return wave_file(synth_tone(300.0 + 25.0 * i, 0.06, 11025, 8, 9000)); }

}  // namespace

bool write_demo_level(const std::string& dir) {
    const std::string level = dir + "/RUDERUZA/LEVEL7/";
    bool ok = write_blob(level + "LEVEL7.DTI", level_data_body("LEVEL7.DTI", demo_level()));
    // The write stands before ok in each of these lines, so it runs even after an earlier failure.
    // One failed file does not keep the others from being written, but the result is still false.
    ok = write_blob(level + "LEVEL7.CMI", demo_command_body()) && ok;
    // The sample, enemy and chunk materials all go into one list, because the level has a single
    // material file.
    std::vector<MtiEntry> materials = sample_materials();
    for (MtiEntry& e : demo_enemy_materials()) materials.push_back(std::move(e));
    for (MtiEntry& e : chunk_materials()) materials.push_back(std::move(e));
    ok = write_material_list(level + "LEVEL7S.MTI", materials) && ok;
    // PLAZA and TOWER, the two streamed arenas, are the ones that get overlay blocks. The block
    // names have to match the arena names in demo_level.
    ok = write_overlay_file(level + "LEVEL7O.MTO", {{"PLAZA", arena_overlay_block("PLAZA", demo_arena_block("PLAZA"))},
                                                    {"TOWER", arena_overlay_block("TOWER", demo_arena_block("TOWER"))}}) &&
         ok;

    // The game mode's bank holds every level sound; the level's own the default ambience;
    // the overlay sounds the arenas' own sets and the corridor models.
    static const char* const level_names[] = {
        "SNIPERSHOT", "SNIPERON", "SNIPEROFF", "BREATH", "MULTIFIRE", "GATTFIRE", "RICO1", "RICO2",
        "RICO3", "ALERT", "ALDIE", "CHUTEOUT", "CHUTEIN", "CHUTEON", "LAND", "FOOT1", "FOOT2",
        "FOOT3", "FOOT4", "EXPLODE", "GRUNTFIRE", "APPLE", "DUMMY", "COW", "SNIPRELD", "RUNNER",
        "FAN", "TORNADO", "RASPBER", "ZOOMBEG", "ZOOM", "WMIB", "TARKO", "COLLECT",
    };
    std::vector<BankEntry> mode;
    int i = 0;
    for (const char* name : level_names) mode.push_back({name, 0, 0x7FFF, short_tone(i++)});
    put_hero_sounds(mode);
    bank_put(mode, effect_sounds());
    ok = write_sound_bank(dir + "/RUDERUZA/RUDERUZA.SNI", mode) && ok;
    std::vector<BankEntry> own = {{"AMBWIND", BANK_LOOP, 0x5000, wave_file(synth_chord(1.0, 11025, 8))},
                                  {"AMBHUM", BANK_LOOP, 0x4000, wave_file(synth_tone(110.0, 0.5, 11025, 8, 6000))}};
    for (BankEntry& list : hero_bank_lists()) own.push_back(std::move(list));
    // The door's slide, its stop when open and its thud when shut.
    own.push_back({"DOORUP", 0, 0x7FFF, wave_file(synth_tone(180.0, 0.3, 11025, 8, 7000))});
    own.push_back({"DOOROPEN", 0, 0x7FFF, wave_file(synth_tone(520.0, 0.08, 11025, 8, 8000))});
    own.push_back({"DOORSHUT", 0, 0x7FFF, wave_file(synth_tone(90.0, 0.15, 11025, 8, 9000))});
    ok = write_sound_bank(level + "LEVEL7S.SNI", own) && ok;
    ok = write_sound_bank(level + "LEVEL7O.SNI", demo_overlay_sounds()) && ok;

    return ok;
}

bool write_level_seeds(const std::string& dir) {
    bool ok = write_file(dir + "/dti/demo", level_data_body("LEVEL7.DTI", demo_level()));
    LevelDesc small = demo_level();
    // PLAZA alone is kept, and the one warp kept with it leads to arena 0. The second warp points
    // at arena 3, which this level no longer has.
    small.arenas.resize(1);
    small.warps.resize(1);
    small.sky_width = 600;
    small.sky_height = 1;
    // The demo's pixels are for 640 x 200 and would not fit 600 x 1, so they are dropped and
    // level_data_body draws its gradient.
    small.sky_pixels.clear();
    ok = write_file(dir + "/dti/small", level_data_body("LEVEL1.DTI", small)) && ok;
    LevelDesc second = demo_level();
    // Any value above 0 brings in the second panorama. Its pixels are not given, so it becomes the
    // gradient with stripes of 13.
    second.second_fill_1 = 9;
    second.second_fill_2 = 10;
    ok = write_file(dir + "/dti/second_sky", level_data_body("LEVEL7.DTI", second)) && ok;
    ok = write_file(dir + "/cmi/demo", demo_command_body()) && ok;
    // Four directories with a count of 0 and nothing behind them: the 16-byte head and 16 bytes of
    // counts.
    ok = write_file(dir + "/cmi/empty", command_body("LEVEL1.CMI", {})) && ok;
    ok = write_file(dir + "/cmd_run/demo", demo_command_body()) && ok;
    // Programs that branch, call, wait and count, for the runs to start from.
    const CmdAssembly busy = assemble_commands(R"(.main "PLAZA$XG_1" a
.init "PLAZA$XG" b
.arena "PLAZA" "" "" c
a: here | add $2.0 1 | ifvar $2.0 gt 3 gosub s | iftime 0.1 goto w | rjump [a c] | end
s: wgosub [1:t 2:t] | ifturn 90 45 notail | return
t: fset %2.3 | ifflag %2.3 call u u | return
u: print 0 "u" | return
w: wait #0.05 | vjump $2.0 [a c] | end
b: set $1.0 2 | end
c: here | add $1.0 1 | ifcmds gt 5 return | end
)",
                                               "LEVEL1.CMI");
    // The body is written only if the source assembled. A mistake in the source thus makes the
    // whole call return false instead of leaving a broken seed.
    ok = busy.ok && write_file(dir + "/cmd_run/busy", busy.body) && ok;
    return ok;
}

}  // namespace datakit
