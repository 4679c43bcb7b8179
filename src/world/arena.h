// The arena manager: which arenas of the level are resident, current and adjacent, the
// pairing of their connect portals, the portal and trigger tests, the streaming of a
// streamed arena's overlay block into the one overlay buffer, the two corridor slots, the
// arenas' own sound sets, the ambience and the light-colour fades.
//
// Arenas whose names begin with 'c' or 'C' are corridors, kept in the corridor slots of the
// memory pool; every other arena is streamed.  Only one streamed arena is resident at a
// time: streaming another evicts it.  Residency lives in `damp` (current_arena,
// adjacent_arena, adjacent_shown, streamed_arena, streaming, corridors_pending and the
// sound-set and ambience fields).
//
// An overlay block: three words (the table's offset counted from byte 4, the palette's
// and the geometry's offsets), a word not read, the material list at 16.  The table is
// three words a, b and count, then a animation entries and b model entries of 12 bytes (an
// 8-character name and an offset counted from the table's start), then, (a + b) x 3 + 3
// words from the table's start, count sound entries (at most 16) whose data offsets count
// from the first of them.  Every word, count, entry and the palette is checked against the
// block when it is complete; a damaged block ends the game with "Error in data in" and the
// overlay file's name.
#pragma once

#include <cstdint>

#include "world/levelrec.h"

// ---- calls into the parts of the level that are not built in ----
// A null member does nothing (or answers "no hit"); their owners fill them in.
struct ArenaHooks {
    void (*create_aliens)(ArenaRecord* arena);        // from its placements, once
    void (*alien_change_arena)(AlienRecord* alien);   // into its pending arena
    void (*alien_model_restore)(AlienRecord* alien);  // its model again, after an install
    void (*alien_model_release)(AlienRecord* alien);  // its model given back
    void (*chunk_ring_free)(ArenaRecord* arena);
    void (*overlay_models_free)();                    // the enemy types' overlay models
    void (*sniper_shade_tables)();
    void (*sniper_leave)();
    void (*ridden_object_remove)();
    // The segment from..to against the alien's model: 1 with the hit's z and part index.
    int (*model_segment_hit)(AlienRecord* alien, const float from[3], const float to[3], float* hit_z, int* part);
};
extern ArenaHooks arena_hooks;

// ---- light-colour fades ----

struct LightFade {
    uint8_t from[4];  // blue, green, red, strength
    uint8_t to[4];
    int32_t rate;         // 16.16 per tick
    int32_t accumulator;  // 16.16
};
struct LightFades {
    uint8_t active[4];  // bit 0 per light
    LightFade fade[4];
};
extern LightFades light_fades;
void light_fades_clear();

// ---- what the manager keeps beside the records ----

// Per arena: the capacity of its material table, and the corridor slot its model lies in.
struct ArenaSide {
    int32_t table_capacity;
    uint8_t* corridor_slot;  // the start corridor_alloc gave, null when none is held
};
ArenaSide* arena_side(const ArenaRecord* arena);

// Sizes noted for the progress read-out of streaming, when the block and the sound set are
// started; a load that starts while nothing loads forgets those of the one before.
struct ArenaProgress {
    uint32_t block_total;
    uint32_t sound_set_total;
};
extern ArenaProgress arena_progress;

// ---- the interface ----

void link_arena_connects();
ArenaRecord* find_portal_crossing(ArenaRecord* arena, const float previous[3], const float current[3]);
void check_arena_triggers(ArenaRecord* arena);
void show_arena(ArenaRecord* arena);
ArenaRecord* enter_arena(ArenaRecord* arena);
void arena_load_now(ArenaRecord* arena);
ArenaRecord* arena_preload(const char* name);
void BSPShow(const char* name);
ArenaRecord* arena_by_name(const char* name);
ArenaRecord* arena_find(const char* name);
void teleport_hero(ArenaRecord* arena, float x, float y, float z, float heading);
void find_platform_under_hero();
void free_arena_contents(ArenaRecord* arena);

// Per frame.
void update_ambience();
void poll_arena_stream();
void corridor_step();
void sound_set_step();
// The level frame's streaming step: the block, else the corridors, else the sound set.
void arena_streaming_step();

void start_arena_stream();
void install_streamed_arena();
void arena_compute_bounds(ArenaRecord* arena);
void arena_load_sound_set(ArenaRecord* arena);
void arena_choose_ambience(ArenaRecord* arena);
void meat_corridor_step();
void arena_drop_adjacent();

// Geometry: whether the arena's geometry is resident, and its fields cleared (its material
// table keeps its memory, emptied).
bool arena_has_geometry(const ArenaRecord* arena);
void arena_clear_geometry(ArenaRecord* arena);
// Lays the geometry block of size bytes at block out into the arena's fields (a damaged
// block is a data error in source), applies its polygon groups and computes its bounds.
void arena_take_geometry(ArenaRecord* arena, uint8_t* block, uint32_t size, const char* source);
// Builds or rebuilds the arena's material table from its resident texture names.
void arena_build_material_table(ArenaRecord* arena);

// The overlay block of the streamed arena, checked: false when it is damaged.
bool overlay_block_sound(const uint8_t* block, uint32_t size, int32_t palette_colours);

// Fills the level start's hooks with the manager's functions.
void arena_install();
// Forgets every piece of state (tests start clean; a level start does it in the pairing).
void arena_state_reset();
