// The records the level world keeps: the arenas with their entries, the hero's in-level
// record `damp` and the carried-over `play`.  Saved games store the arena, damp and play
// records whole, so their layouts are fixed.
//
// Fields that point elsewhere are 32-bit handles (see aliens/alienrec.h for the kinds);
// arena, entry and geometry fields are MemHandles into the memory pool, sample fields
// SampleHandles.  0 is null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aliens/alienrec.h"
#include "platform/memhandle.h"
#include "platform/sound.h"

// Index + 1 of a registered sample; 0 for none.
using SampleHandle = uint32_t;
// Takes the sample's index in sound_state.samples and adds 1, which keeps 0 free for none: index 4
// gives 5, and sample_ref turns 5 back into &samples[4]. A pointer outside the SOUND_SAMPLE_COUNT
// slots gives 0.
SampleHandle sample_handle(const SoundSample* sample);
// Gives null for 0 and for a handle above SOUND_SAMPLE_COUNT, so a damaged value in a stored
// record does not index past the table. The range is all it checks, not what the slot holds.
SoundSample* sample_ref(SampleHandle handle);

using FanHandle = uint32_t;

// ---- arenas ----

enum : int32_t {  // ArenaEntry::type
    // These numbers stand in the level data, which is used in place, so an existing type cannot be
    // renumbered without changing that data.
    ENTRY_NONE = 0,
    ENTRY_SHOW = 1,
    // The enemy type's index is the high 16 bits of target: 0x00050003 gives type 5, and the low
    // half plays no part in that lookup.
    ENTRY_HOTGEN = 2,
    ENTRY_PRELOAD = 3,
    // Here the whole of target is the index, so 5 means type 5 and a negative value means no type.
    ENTRY_HOTPICK = 4,
    ENTRY_MARKER = 5,
    ENTRY_CONNECT = 6,
    ENTRY_FAN = 7,
    ENTRY_ROAM = 8,
    ENTRY_SLIDE = 9,  // a box whose slide command starts the hero's slide
};
// Spans x1, y1 and z1 together, three floats of 4 bytes. A name of the full 12 characters leaves
// no room for a NUL, so comparing or printing one needs this limit.
constexpr int ENTRY_NAME_SIZE = 12;

// One entry of an arena's list, used in place inside the level data.
struct __attribute__((packed)) ArenaEntry {
    int32_t type;
    // How it is read depends on type, so test type first; arena_entry_enemy_type takes an index
    // from it for HotGen and HotPick and from no other entry.
    int32_t target;
    int32_t side;
    float x0, y0, z0;
    float x1, y1, z1;  // HotGen and HotPick: the enemy type's name, NUL-padded
};
// The size is also the stride of the list in the level data: nine 4-byte fields with nothing
// between them. A tenth field would misread the entries after the first.
static_assert(sizeof(ArenaEntry) == 36);
static_assert(offsetof(ArenaEntry, target) == 4 && offsetof(ArenaEntry, side) == 8);
static_assert(offsetof(ArenaEntry, x0) == 12 && offsetof(ArenaEntry, x1) == 24);
static_assert(offsetof(ArenaEntry, z1) == 32);

// The 12 name bytes of a HotGen or HotPick entry (not always NUL-terminated).
inline const char* arena_entry_name(const ArenaEntry& entry) { return reinterpret_cast<const char*>(&entry.x1); }

// The enemy type a HotGen or HotPick entry was bound to at load, or -1 for an entry of
// another type, one that was not bound, or an index outside the enemy table.
int32_t arena_entry_enemy_type(const ArenaEntry& entry);

// Single bits of one word, to be set and tested by mask: 0x5 is ARENA_STREAMED with
// ARENA_ALIENS_MADE. The word is saved with the record, so the bits keep their values.
enum : uint32_t {  // ArenaRecord::flags
    ARENA_STREAMED = 0x1,
    ARENA_OWN_SOUNDS = 0x2,
    ARENA_ALIENS_MADE = 0x4,
};
constexpr int ARENA_NAME_SIZE = 12;
// Sizes four arrays of the record: two of 16 bytes and two of 64, together the 160 bytes from
// offset 108 to 268. Another count would move all that follows and break the saved layout.
constexpr int ARENA_GROUPS = 16;

// Packed because program takes 814 bytes, which is no multiple of 4; natural alignment would put
// padding before bounds_min. The 1126-byte stride also leaves records 1, 3 and so on with 32-bit
// fields off their 4-byte boundaries, so read and write fields through the record instead of
// keeping a plain pointer to one.
struct __attribute__((packed)) ArenaRecord {
    char name[ARENA_NAME_SIZE];
    // bsp_block_fixup works out four counts of these names for a geometry block and ends the
    // program when one is negative or its items do not fit the block.
    int32_t vertex_count;
    int32_t polygon_count;
    int32_t node_count;
    int32_t texture_name_count;
    // In the layout bsp_block_fixup gives, a list with a count of 0 has handle 0, so an empty list
    // of names, vertices, polygons or nodes has no address to resolve.
    MemHandle texture_names;
    MemHandle material_table;  // a registered heap block of Material pointers
    MemHandle vertices;
    MemHandle polygons;
    MemHandle nodes;
    // In a block's layout this is the area behind the vertices and one skipped word. Unlike the
    // lists above it gets a handle even when the area is empty, so a non-zero value does not show
    // that there is data.
    MemHandle node_data;
    MemHandle projected;
    // arena_entries takes zero or less as no list and otherwise asks for memory for this many
    // entries, so it has to agree with the block that entries names.
    int32_t entry_count;
    MemHandle entries;
    MemHandle palette;
    uint32_t flags;
    float variables[4];
    uint32_t script_flags;
    // A walk of the ring ends when it comes back to the head, not at a 0 handle. An empty ring
    // therefore needs its links filled in; a record that is merely zeroed does not have one.
    MemHandle chunk_next;   // the chunk ring's head; an empty ring points at itself
    MemHandle chunk_prev;
    MemHandle chunk_owner;  // this record
    // A handle of the alien kind, not a MemHandle, so arena_ref and mem_ref are not the way to
    // resolve it.
    AlienHandle aliens;
    uint8_t group_reaction[ARENA_GROUPS];
    uint8_t group_hit_mask[ARENA_GROUPS];
    CmdAddr group_program[ARENA_GROUPS];
    int32_t group_hits[ARENA_GROUPS];
    uint32_t nonsolid_groups;
    uint32_t hidden_groups;
    uint32_t flash_groups;
    // Held by value, so the size of AlienRecord is part of this layout: it runs from 280 to 1094.
    // A field added there moves the bounds, the fans and the camera pitch here, and the asserts
    // below stop the build.
    AlienRecord program;    // the arena's own program runner
    float bounds_min[3];
    float bounds_max[3];
    FanHandle fans;
    float camera_pitch;
};
// The asserts catch a field that changes size or moves past a checked one. Two neighbours of equal
// size without asserts of their own, such as polygons at 40 and nodes at 44, could trade places
// unnoticed, so keep their order by hand.
static_assert(sizeof(ArenaRecord) == 1126);
static_assert(offsetof(ArenaRecord, vertex_count) == 12 && offsetof(ArenaRecord, texture_name_count) == 24);
static_assert(offsetof(ArenaRecord, texture_names) == 28 && offsetof(ArenaRecord, material_table) == 32);
static_assert(offsetof(ArenaRecord, vertices) == 36 && offsetof(ArenaRecord, node_data) == 48);
static_assert(offsetof(ArenaRecord, projected) == 52 && offsetof(ArenaRecord, entry_count) == 56);
static_assert(offsetof(ArenaRecord, entries) == 60 && offsetof(ArenaRecord, palette) == 64);
static_assert(offsetof(ArenaRecord, flags) == 68 && offsetof(ArenaRecord, variables) == 72);
static_assert(offsetof(ArenaRecord, script_flags) == 88 && offsetof(ArenaRecord, chunk_next) == 92);
static_assert(offsetof(ArenaRecord, chunk_owner) == 100 && offsetof(ArenaRecord, aliens) == 104);
static_assert(offsetof(ArenaRecord, group_reaction) == 108 && offsetof(ArenaRecord, group_hit_mask) == 124);
static_assert(offsetof(ArenaRecord, group_program) == 140 && offsetof(ArenaRecord, group_hits) == 204);
static_assert(offsetof(ArenaRecord, nonsolid_groups) == 268 && offsetof(ArenaRecord, flash_groups) == 276);
static_assert(offsetof(ArenaRecord, program) == 280 && offsetof(ArenaRecord, bounds_min) == 1094);
static_assert(offsetof(ArenaRecord, bounds_max) == 1106 && offsetof(ArenaRecord, fans) == 1118);
static_assert(offsetof(ArenaRecord, camera_pitch) == 1122);

// The level's arenas, in level memory (null outside a level).
extern ArenaRecord* arena_table;
// Goes with arena_table: arena_ref accepts addresses from the table up to this many records, so
// the two must change together. A count larger than the table would let handles past its end
// through.
extern int32_t arena_count;
// The record of a handle, null for 0 or anything that is not a record of arena_table.
ArenaRecord* arena_ref(MemHandle handle);
// Gives MEM_HANDLE_NULL for null. It does not test that the record belongs to arena_table;
// arena_ref makes that test on the way back.
MemHandle arena_handle(const ArenaRecord* arena);
// The entries of an arena, or null when it has none.
ArenaEntry* arena_entries(const ArenaRecord& arena);

// ---- the hero's in-level record ----

constexpr int OVERLAY_SOUND_SLOTS = 16;
// Sizes stats, 7 words from 636 to 664; raising it would shift scope_close and everything behind
// it.
constexpr int STAT_COUNTERS = 7;
// Not a handle, yet not 0 either, so a plain null test takes it for an arena. Compare
// teleport_arena with it before resolving.
constexpr MemHandle TELEPORT_END_LEVEL = 0xFFFFFFFFu;  // teleport_arena asking for the end

// Links to arenas, aliens, models and samples are kept as 32-bit handles, not pointers, so the
// record is the same 724 bytes whatever the pointer size. The fields fill whole 4-byte words, 181
// of them, so none of the 32-bit ones falls off its boundary.
struct __attribute__((packed)) DampRecord {
    float position[3];
    float previous_position[3];
    uint8_t hero_projected[24];
    float heading;
    float hero_box[6];
    // Resolve it with arena_ref and allow for null, which comes back for 0 and when the handle no
    // longer names a record of arena_table.
    MemHandle current_arena;
    int32_t hero_screen_x;
    int32_t hero_screen_y;
    uint8_t hero_flags;
    // Fills hero_flags out to four bytes, so that platform_z starts at 92.
    uint8_t hero_flags_reserved[3];
    float platform_z;
    float platform_offset;
    AlienHandle platform_alien;
    uint32_t platform_part_bit;
    int32_t aliens_active;
    int32_t hero_gravity;
    int32_t hero_collides;
    int32_t gun_firing;
    float vertical_speed;
    int32_t climbing;
    int32_t floating;
    float fall_time;
    int32_t jumping;
    int32_t jump_hold_ticks;
    int32_t jump_latch;
    int32_t turn_latch;
    int32_t jump_held;
    int32_t sniper_mode;
    int32_t sniper_state;
    MemHandle adjacent_arena;
    int32_t adjacent_shown;
    int32_t state_number;
    int32_t state_drawn;
    int32_t animation_frame;
    float run_phase;
    int32_t state_priority;
    int32_t run_direction;
    int32_t moved_forward;
    int32_t target_found;
    // Holds 12 bytes of the saved layout, from 208 to 220, so it cannot be dropped without moving
    // target_alien.
    int32_t sniper_reserved[3];
    AlienHandle target_alien;
    float sniper_aim;
    int32_t turn_counter;
    float shake;
    int32_t view_x;
    int32_t old_view_x;
    int32_t view_y;
    int32_t old_view_y;
    float shake_dx;
    float shake_dy;
    int32_t idle_latch;
    // Named for its own offset: idle_latch is at 260 and debug_boxes at 268, and this word keeps
    // them there.
    int32_t reserved_264;
    int32_t debug_boxes;
    int32_t scope_steps;
    // Two sets of the same shape follow, each two handles and a volume in 12 bytes: this one at
    // 276 and the old one at 288. The handles go through sample_ref, where 0 gives null.
    SampleHandle ambient_a;
    SampleHandle ambient_b;
    int32_t ambient_volume;
    SampleHandle ambient_old_a;
    SampleHandle ambient_old_b;
    int32_t ambient_old_volume;
    int32_t alarm_timer;
    int32_t alarm_end_timer;
    MemHandle streamed_arena;
    int32_t hero_sprite_dy;
    int32_t control_toggle;
    int32_t streaming;
    int32_t corridors_pending;
    int32_t insets_active;
    float forward_speed;
    float side_speed;
    float turn_speed;
    float fourth_speed;
    float look_pitch;
    float hurt_amount;
    MemHandle remembered_arena;
    MemHandle remembered_adjacent;
    int32_t sound_set_pending;
    MemHandle sound_set_arena;
    // Two names of 12 bytes, from 372 to 396. A name that uses all 12 has no NUL, so bound any
    // read of it.
    char sound_set_names[2][12];
    // The same shape as an arena's variables and script_flags, four floats and a word of flags,
    // but held once here instead of in each arena's record.
    float global_variables[4];
    uint32_t global_flags;
    int32_t breakup_running;
    int32_t breakup_hero;
    int32_t flash;
    int32_t flash_shown;
    int32_t red_flash;
    int32_t red_flash_shown;
    float camera_distance;
    float camera_height;
    int32_t pixels_per_unit;
    AlienHandle sniper_platform;
    uint32_t sniper_platform_bit;
    int32_t sniper_on_platform;
    int32_t arena_palette_count;
    // Sixteen handles in 64 bytes, from 468 to 532; a slot of 0 names no sample.
    SampleHandle overlay_sounds[OVERLAY_SOUND_SLOTS];
    float hurt_cooldown;
    int32_t line_of_fire_hit;
    float line_of_fire_point[3];
    int32_t slide;
    int32_t slide_cushion;
    float slide_velocity[2];
    float slide_top_speed;
    float slope_normal[3];
    float knock_back[2];
    // This and floor_plane name places in the memory pool, not indices, so they hold good just as
    // long as the geometry they point into stays where it is.
    MemHandle floor_polygon;
    MemHandle floor_plane;
    int32_t special_active;
    int32_t special_counter;
    AlienHandle special_object_1;
    AlienHandle special_object_2;
    float ride_yaw;
    AlienHandle touched_object;
    AlienHandle ridden_object;
    uint8_t ride_flags[4];
    int32_t sniper_fade_done;
    int32_t stats[STAT_COUNTERS];
    float scope_close;
    float scope_pulse;
    int32_t cutscene_code;
    int32_t bombing_run_count;
    float bombing_run_value;
    ModelHandle debris_model_cache;
    uint32_t typed_code_flags;
    float boss_bar_time;
    AlienHandle boss_alien;
    int32_t death_timer;
    // Holds 0, an arena's handle or TELEPORT_END_LEVEL, so a reader has three cases to tell apart.
    MemHandle teleport_arena;
    float teleport_position[3];
    float teleport_heading;
};
// The size is checked as well as the offsets because a field added behind teleport_heading would
// move none of them.
static_assert(sizeof(DampRecord) == 724);
static_assert(offsetof(DampRecord, previous_position) == 12 && offsetof(DampRecord, hero_projected) == 24);
static_assert(offsetof(DampRecord, heading) == 48 && offsetof(DampRecord, hero_box) == 52);
static_assert(offsetof(DampRecord, current_arena) == 76 && offsetof(DampRecord, hero_screen_x) == 80);
static_assert(offsetof(DampRecord, hero_flags) == 88 && offsetof(DampRecord, platform_z) == 92);
static_assert(offsetof(DampRecord, platform_alien) == 100 && offsetof(DampRecord, platform_part_bit) == 104);
static_assert(offsetof(DampRecord, aliens_active) == 108 && offsetof(DampRecord, hero_collides) == 116);
static_assert(offsetof(DampRecord, gun_firing) == 120 && offsetof(DampRecord, vertical_speed) == 124);
static_assert(offsetof(DampRecord, climbing) == 128 && offsetof(DampRecord, fall_time) == 136);
static_assert(offsetof(DampRecord, jumping) == 140 && offsetof(DampRecord, jump_held) == 156);
static_assert(offsetof(DampRecord, sniper_mode) == 160 && offsetof(DampRecord, adjacent_arena) == 168);
static_assert(offsetof(DampRecord, state_number) == 176 && offsetof(DampRecord, run_phase) == 188);
static_assert(offsetof(DampRecord, run_direction) == 196 && offsetof(DampRecord, target_found) == 204);
static_assert(offsetof(DampRecord, sniper_reserved) == 208 && offsetof(DampRecord, target_alien) == 220);
static_assert(offsetof(DampRecord, turn_counter) == 228 && offsetof(DampRecord, shake) == 232);
static_assert(offsetof(DampRecord, view_x) == 236 && offsetof(DampRecord, old_view_y) == 248);
static_assert(offsetof(DampRecord, shake_dx) == 252 && offsetof(DampRecord, idle_latch) == 260);
static_assert(offsetof(DampRecord, debug_boxes) == 268 && offsetof(DampRecord, scope_steps) == 272);
static_assert(offsetof(DampRecord, ambient_a) == 276 && offsetof(DampRecord, ambient_volume) == 284);
static_assert(offsetof(DampRecord, ambient_old_a) == 288 && offsetof(DampRecord, ambient_old_volume) == 296);
static_assert(offsetof(DampRecord, alarm_timer) == 300 && offsetof(DampRecord, streamed_arena) == 308);
static_assert(offsetof(DampRecord, hero_sprite_dy) == 312 && offsetof(DampRecord, streaming) == 320);
static_assert(offsetof(DampRecord, corridors_pending) == 324 && offsetof(DampRecord, insets_active) == 328);
static_assert(offsetof(DampRecord, forward_speed) == 332 && offsetof(DampRecord, look_pitch) == 348);
static_assert(offsetof(DampRecord, hurt_amount) == 352 && offsetof(DampRecord, remembered_arena) == 356);
static_assert(offsetof(DampRecord, remembered_adjacent) == 360 && offsetof(DampRecord, sound_set_pending) == 364);
static_assert(offsetof(DampRecord, sound_set_arena) == 368 && offsetof(DampRecord, sound_set_names) == 372);
static_assert(offsetof(DampRecord, global_variables) == 396 && offsetof(DampRecord, global_flags) == 412);
static_assert(offsetof(DampRecord, breakup_running) == 416 && offsetof(DampRecord, flash) == 424);
static_assert(offsetof(DampRecord, red_flash_shown) == 436 && offsetof(DampRecord, camera_distance) == 440);
static_assert(offsetof(DampRecord, camera_height) == 444 && offsetof(DampRecord, pixels_per_unit) == 448);
static_assert(offsetof(DampRecord, sniper_platform) == 452 && offsetof(DampRecord, sniper_on_platform) == 460);
static_assert(offsetof(DampRecord, arena_palette_count) == 464 && offsetof(DampRecord, overlay_sounds) == 468);
static_assert(offsetof(DampRecord, hurt_cooldown) == 532 && offsetof(DampRecord, line_of_fire_hit) == 536);
static_assert(offsetof(DampRecord, line_of_fire_point) == 540 && offsetof(DampRecord, slide) == 552);
static_assert(offsetof(DampRecord, slide_cushion) == 556 && offsetof(DampRecord, knock_back) == 584);
static_assert(offsetof(DampRecord, floor_polygon) == 592 && offsetof(DampRecord, special_active) == 600);
static_assert(offsetof(DampRecord, special_object_1) == 608 && offsetof(DampRecord, ride_yaw) == 616);
static_assert(offsetof(DampRecord, touched_object) == 620 && offsetof(DampRecord, ridden_object) == 624);
static_assert(offsetof(DampRecord, ride_flags) == 628 && offsetof(DampRecord, sniper_fade_done) == 632);
static_assert(offsetof(DampRecord, stats) == 636 && offsetof(DampRecord, scope_close) == 664);
static_assert(offsetof(DampRecord, cutscene_code) == 672 && offsetof(DampRecord, bombing_run_count) == 676);
static_assert(offsetof(DampRecord, debris_model_cache) == 684 && offsetof(DampRecord, typed_code_flags) == 688);
static_assert(offsetof(DampRecord, boss_bar_time) == 692 && offsetof(DampRecord, boss_alien) == 696);
static_assert(offsetof(DampRecord, death_timer) == 700 && offsetof(DampRecord, teleport_arena) == 704);
static_assert(offsetof(DampRecord, teleport_position) == 708 && offsetof(DampRecord, teleport_heading) == 720);

// play_reset_new_game does not touch this record; it clears play alone.
extern DampRecord damp;

// ---- what the hero carries from level to level ----

constexpr int INVENTORY_SLOTS = 5;
// Sizes ammo_counts, 24 bytes from 203 to 227. A seventh type would move death_count and the two
// fields after it and no longer match saved records.
constexpr int AMMO_TYPES = 6;

struct __attribute__((packed)) InventorySlot {
    int32_t code;
    int32_t count;
    float x;
    float y;
    float x_speed;
    float y_speed;
    int32_t target_x;
    int32_t target_y;
    // Brings the slot to 36 bytes. Five slots make 180, which is why slots_used lies at 188 when
    // slots start at 8.
    int32_t reserved;
};
static_assert(sizeof(InventorySlot) == 36);

// Packed because three single bytes at 196 to 198 put ammo_timer at 199; natural alignment would
// move it to 200 and change the saved layout. The fields from there on are all off their 4-byte
// boundaries.
struct __attribute__((packed)) PlayRecord {
    int32_t health;
    int32_t inventory_timer;
    InventorySlot slots[INVENTORY_SLOTS];
    int32_t slots_used;
    int32_t selected_slot;
    uint8_t ammo_type;
    // Signed, while ammo_type is not. Both widen to int when compared, so -1 here does not equal
    // 255 there. The new game's reset leaves it 0, not negative.
    int8_t requested_ammo;
    uint8_t magazine;        // shots before the reload pause
    float ammo_timer;        // firing needs 0
    // Starts at the odd offset 203, so index it through the record; a plain int32_t pointer to it
    // would be misaligned.
    int32_t ammo_counts[AMMO_TYPES];
    int32_t death_count;
    int32_t air_strike_used;
    uint32_t end_level_flags;
};
static_assert(sizeof(PlayRecord) == 239);
static_assert(offsetof(PlayRecord, slots) == 8 && offsetof(PlayRecord, slots_used) == 188);
static_assert(offsetof(PlayRecord, selected_slot) == 192 && offsetof(PlayRecord, ammo_type) == 196);
static_assert(offsetof(PlayRecord, requested_ammo) == 197 && offsetof(PlayRecord, magazine) == 198);
static_assert(offsetof(PlayRecord, ammo_timer) == 199 && offsetof(PlayRecord, ammo_counts) == 203);
static_assert(offsetof(PlayRecord, death_count) == 227 && offsetof(PlayRecord, air_strike_used) == 231);
static_assert(offsetof(PlayRecord, end_level_flags) == 235);

// Starts as all zero, health included, so play_reset_new_game or a stored record has to fill it
// before the hero has any health.
extern PlayRecord play;

// The new game's reset: everything zero, health 100.
void play_reset_new_game();
