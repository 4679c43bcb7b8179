// Streamed arenas' overlay blocks and the corridor models of the demo's level: a block
// holds its offsets, its own material list, its sound table with the samples, its palette
// and its geometry; corridor models are entries of the level's overlay-sound file.
#pragma once

#include <string>
#include <vector>

#include "datakit/bytes.h"
#include "datakit/geometry.h"
#include "datakit/materials.h"
#include "datakit/sounds.h"

namespace datakit {

// A named block of the overlay's table: an animation block, or a model block with the
// named-parts word in front of it.
struct OverlayItem {
    std::string name;  // at most 8 characters
    Bytes data;
};

struct ArenaBlockDesc {
    std::vector<MtiEntry> materials;
    std::vector<OverlayItem> anims;   // found by overlay_find_anim
    std::vector<OverlayItem> models;  // the meshes of the overlay enemy types
    std::vector<BankEntry> sounds;    // registered as the arena's overlay sounds (at most 16)
    Bytes palette;                    // RGB triples installed from colour 64
    Bytes geometry;                   // a compiled geometry block
};

// Where the parts of a written block lie, so tests can damage each one.  The table is three
// words a (animations), b (models) and count (sounds), the a + b entries of a name and an
// offset from the table's start, the sound entries with their data offsets counted from
// the first entry, the samples, then the animation and model blocks, each on 4 bytes.
struct ArenaBlockLayout {
    uint32_t materials = 0;      // 16
    uint32_t sound_table = 0;    // the three words a, b, count
    uint32_t sound_entries = 0;  // the first sound entry
    uint32_t sound_data = 0;
    uint32_t palette = 0;
    uint32_t geometry = 0;
};

Bytes arena_overlay_block(const std::string& name, const ArenaBlockDesc& desc, ArenaBlockLayout* layout = nullptr);

// The demo level's arenas: PLAZA (start, streamed), the corridors CLINK (between PLAZA and
// TOWER) and CDEAD (a dead end off PLAZA), and TOWER (streamed, large enough to stream over
// several frames).
Scene demo_arena_scene(const std::string& name);
ArenaBlockDesc demo_arena_block(const std::string& name);
// The overlay-sound file's entries: the arenas' own sound sets and the corridor models.
std::vector<BankEntry> demo_overlay_sounds();

// Seeds of the arena_block and arena_pairing fuzz targets under dir.
bool write_arena_seeds(const std::string& dir);

}  // namespace datakit
