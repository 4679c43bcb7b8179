// The level files the level start reads: the level data (.DTI) from a description in
// code, the command file's directories (.CMI), the pictures of the level sprite bundle,
// the level's sound banks, and the demo's first level, level 7.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "datakit/bytes.h"
#include "datakit/resources.h"

namespace datakit {

// ---- level data ----

struct EntryDesc {
    int32_t type = 0;
    int32_t target = 0;
    int32_t side = 0;
    float box[6] = {};   // x0, y0, z0, x1, y1, z1
    std::string name;    // types 2 and 4: the enemy type in place of x1, y1, z1 (12 bytes)
};

struct ArenaDesc {
    std::string name;  // at most 8 characters
    float camera_pitch = 0.0f;
    std::vector<EntryDesc> entries;
};

struct WarpDesc {
    int32_t number = 0;
    int32_t arena = 0;  // index into the arenas; the file holds its record's offset
    float position[3] = {};
    float heading = 0.0f;
};

struct LevelDesc {
    int32_t start_arena = 0;
    float position[3] = {};
    float heading = 0.0f;
    int32_t fill_above = 0, fill_below = 0;
    int32_t sky_row_base = 0, sky_column_base = 0;
    int32_t sky_width = 640, sky_height = 16;
    int32_t second_fill_1 = 0, second_fill_2 = 0;
    std::array<std::array<int32_t, 4>, 4> lights{};  // red, green, blue, strength
    std::vector<WarpDesc> warps;
    std::vector<ArenaDesc> arenas;
    int32_t arena_colours = 192;
    Bytes palette;     // 768 bytes; empty: a test palette
    Bytes sky_pixels;  // sky_width x sky_height; empty: a gradient
    // The second panorama, stored behind the first while second_fill_1 is above 0:
    // sky_width x sky_height; empty: another gradient.
    Bytes second_sky_pixels;
};

// Where the fields of a written body lie (offsets from the body's first byte), so tests can
// push each one out of range.
struct DtiLayout {
    uint32_t start = 0, warps = 0, arenas = 0, palette = 0, sky = 0;
    std::vector<uint32_t> entry_blocks;
};

// The body: the 16-byte name head, the five offsets, the blocks.
Bytes level_data_body(const std::string& file_name, const LevelDesc& level, DtiLayout* layout = nullptr);
// The file: the size word and the body.
Bytes level_data_file(const std::string& file_name, const LevelDesc& level, DtiLayout* layout = nullptr);

// ---- the command file ----

constexpr uint8_t CMD_STOP = 9;  // the stop command: the programs of test command files

struct CmdEntry {
    std::string name;
    Bytes data;        // a program, a model block; empty for none (offset 0)
};
struct CmdArena {
    std::string name;
    std::string sound_a, sound_b;
    Bytes program;     // empty for none
};
struct CmdDesc {
    std::vector<CmdEntry> programs;
    std::vector<CmdEntry> enemies;
    std::vector<CmdEntry> inits;
    std::vector<CmdArena> arenas;
};
// The body: the head, the four directories, then the programs, blocks and arena records.
Bytes command_body(const std::string& file_name, const CmdDesc& desc);
Bytes command_file_image(const std::string& file_name, const CmdDesc& desc);

// ---- the demo's level ----

// The level data of the demo's level 7, and a command file with its names, sound sets and
// programs that stop (the demo's own command file is assembled from its source, cmdasm.h).
LevelDesc demo_level();
CmdDesc demo_commands();
// The level sprite bundle's items: the sniper view's, the bombing run's, the animations
// and the bullet holes.
std::vector<BundleItem> level_bundle_items();
// A bundle item holding an animation block without part tracks.
Bytes still_animation(int frames);
// Writes every file of level 7 under the data folder dir, with the game mode's bank (its
// loading picture comes with the front end's data, titlekit.h).
bool write_demo_level(const std::string& dir);
// Seeds of the dti and cmi fuzz targets under dir.
bool write_level_seeds(const std::string& dir);

}  // namespace datakit
