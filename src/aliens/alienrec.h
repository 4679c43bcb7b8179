// The alien record: every scripted object of a level (enemies, shots, doors, items, the
// arena's own program runner) is one of these, taken from a fixed pool of 400.  Saved games
// store the record byte for byte, so its layout is fixed.
//
// Fields that point elsewhere are 32-bit handles (a native pointer is 8 bytes here):
//   AlienHandle   pool index + 1 of another record; 401 on the records the arenas embed
//                 to run their own programs, in arena_table order; ALIEN_SCRATCH_HANDLE
//                 the record a one-off program runs on
//   MemHandle     level data in the memory pool (arenas, floors)
//   CmdAddr       offset into the command file (programs, paths, animations, sound names)
//   ModelHandle   the record's model, as the enemy-type code hands it out
//   VoiceHandle   a sound voice
//   ChunkHandle   a debris chunk
// 0 is null in every one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/maths.h"
#include "platform/memhandle.h"
#include "platform/sound.h"

using AlienHandle = uint32_t;
using CmdAddr = uint32_t;
using ModelHandle = uint32_t;
using ChunkHandle = uint32_t;

constexpr int ALIEN_POOL_SIZE = 400;
constexpr int ENEMY_TABLE_SIZE = 80;
constexpr uint16_t ALIEN_TYPE_BOX = 0xFFFF;  // a box model made for the record alone
constexpr AlienHandle ALIEN_ARENA_HANDLE_BASE = ALIEN_POOL_SIZE + 1;
constexpr AlienHandle ALIEN_SCRATCH_HANDLE = 0xFFFFFFFEu;

enum : uint8_t {  // flags_a
    ALIEN_WOBBLE = 0x01,
    ALIEN_WALKER = 0x02,
    ALIEN_COLLIDES = 0x04,
    ALIEN_ANIM_LOOPS = 0x08,
    ALIEN_NONSOLID = 0x10,
    ALIEN_INERT = 0x20,
    ALIEN_ROLLING = 0x40,
    ALIEN_NO_ROLL = 0x80,
};
enum : uint8_t {  // flags_b
    ALIEN_PLATFORM = 0x01,
    ALIEN_PATH_PITCH = 0x02,
    ALIEN_PATH_ONCE = 0x04,
    ALIEN_INTANGIBLE = 0x08,
    ALIEN_SPECIAL = 0x10,
    ALIEN_KIND_PROGRAM = 0x20,
    ALIEN_DROP_WITH_ARENA = 0x40,
};
enum : uint8_t {  // flags_c
    ALIEN_DIRECT_FLIGHT = 0x01,
    ALIEN_ITEM_LANDED = 0x02,
    ALIEN_COLLECTING = 0x04,
    ALIEN_TRAVELLER = 0x08,
    ALIEN_DOOR = 0x10,
    ALIEN_WORLD_ITEM = 0x20,
    ALIEN_PENDULUM = 0x40,
    ALIEN_CARRIES_HERO = 0x80,
};
enum : uint8_t {  // flags_d
    ALIEN_CAMERA_KEEPS_OUT = 0x01,
    ALIEN_RIDEABLE = 0x02,
    ALIEN_RIDE_LOCK = 0x04,
    ALIEN_PATH_VELOCITY = 0x08,
    ALIEN_PATH_SPEED_BY_HERO = 0x10,
    ALIEN_BOUNCES = 0x20,
    ALIEN_HAZARD = 0x40,
    ALIEN_NO_ROOT_MOTION = 0x80,
};
enum : uint8_t {  // move_state
    MOVE_HIT_WALL = 0x01,
    MOVE_ON_GROUND = 0x02,
    MOVE_SHOT_TOUCHED_HERO = 0x04,
    MOVE_STUCK = 0x08,
    MOVE_CLEARED = 0x10,
};

struct __attribute__((packed)) AlienRecord {
    AlienHandle next;        // arena chain, or the free list while free
    uint16_t type_index;     // enemy table index; ALIEN_TYPE_BOX for a box model
    uint8_t live;
    uint8_t kind;
    int32_t health;
    ModelHandle model;
    float position[3];
    float home[3];
    float velocity[3];
    float speed;
    float max_speed;
    float acceleration;
    float deceleration;
    float friction;
    float gravity;
    float heading;
    float previous_heading;
    float roll;
    float scale;
    float z_offset;
    MemHandle arena;
    int32_t screen_left;
    int32_t screen_top;
    int32_t screen_right;
    int32_t screen_bottom;
    float depth_near;
    float depth_far;
    Matrix34 view_matrix;
    Matrix34 world_matrix;
    float anim_time;
    float anim_rate;
    int16_t anim_frame;
    int16_t path_stop;
    float path_speed;
    CmdAddr path;
    float path_time;
    float path_offset[3];
    float path_heading_offset;
    float path_side_offset;
    CmdAddr resume_point;
    CmdAddr command_program;
    CmdAddr death_program;
    CmdAddr animation;       // the animation cell; anim_resolve gives its data
    int16_t stop_frame;
    uint8_t rank;
    uint8_t rank_limit;
    int16_t spawn_ticks;
    uint8_t motion;
    uint8_t drive_on;
    float destination[3];
    float waypoint[3];
    AlienHandle leader;
    float pitch;
    CmdAddr cue_sound;
    int16_t cue_frame;
    int16_t id;
    uint8_t flags_a;
    uint8_t flags_b;
    uint8_t flags_c;
    uint8_t flags_d;
    uint8_t move_state;
    uint8_t reserved[3];
    CmdAddr hit_sound;
    CmdAddr death_sound;
    VoiceHandle voice;
    CmdAddr loop_sound;
    ChunkHandle chunks[8];
    float previous_position[3];
    float measured_velocity[3];
    float box[6];
    float attach_points[8][3];
    float hit_point[3];
    uint8_t hit_part;
    int8_t hit_kind;
    uint8_t hit_event;
    uint8_t invulnerable;
    int32_t hit_face;
    float hit_heading;
    float hit_pitch;
    float wait_timer;
    CmdAddr wait_resume;
    float variables[4];
    uint32_t script_flags;
    int32_t gosub_depth;
    CmdAddr return_points[4];
    CmdAddr saved_resume[4];
    uint16_t block_ticks[5];
    uint8_t own_attach;
    uint8_t leader_attach;
    AlienHandle attach_target;
    float region[6];
    float drive_velocity[3];
    uint8_t detour_tries;
    uint8_t stuck_ticks;
    int16_t full_health;
    float stuck_motion[3];
    MemHandle ground;
    MemHandle ground_normal;
    AlienHandle linked;
    MemHandle pending_arena;
    float area_scale;
    float blast_reach;
    uint32_t hidden_parts;
    uint32_t blown_parts;
    uint8_t kind_data[94];   // door, pendulum, rolling ball, beam, box model: by the flags
};
static_assert(sizeof(AlienRecord) == 814);
static_assert(offsetof(AlienRecord, type_index) == 4 && offsetof(AlienRecord, live) == 6);
static_assert(offsetof(AlienRecord, health) == 8 && offsetof(AlienRecord, model) == 12);
static_assert(offsetof(AlienRecord, position) == 16 && offsetof(AlienRecord, home) == 28);
static_assert(offsetof(AlienRecord, velocity) == 40 && offsetof(AlienRecord, speed) == 52);
static_assert(offsetof(AlienRecord, gravity) == 72 && offsetof(AlienRecord, heading) == 76);
static_assert(offsetof(AlienRecord, scale) == 88 && offsetof(AlienRecord, z_offset) == 92);
static_assert(offsetof(AlienRecord, arena) == 96 && offsetof(AlienRecord, screen_left) == 100);
static_assert(offsetof(AlienRecord, depth_near) == 116 && offsetof(AlienRecord, view_matrix) == 124);
static_assert(offsetof(AlienRecord, world_matrix) == 172 && offsetof(AlienRecord, anim_time) == 220);
static_assert(offsetof(AlienRecord, anim_frame) == 228 && offsetof(AlienRecord, path_stop) == 230);
static_assert(offsetof(AlienRecord, path) == 236 && offsetof(AlienRecord, path_offset) == 244);
static_assert(offsetof(AlienRecord, path_side_offset) == 260 && offsetof(AlienRecord, resume_point) == 264);
static_assert(offsetof(AlienRecord, death_program) == 272 && offsetof(AlienRecord, animation) == 276);
static_assert(offsetof(AlienRecord, stop_frame) == 280 && offsetof(AlienRecord, rank_limit) == 283);
static_assert(offsetof(AlienRecord, spawn_ticks) == 284 && offsetof(AlienRecord, motion) == 286);
static_assert(offsetof(AlienRecord, destination) == 288 && offsetof(AlienRecord, waypoint) == 300);
static_assert(offsetof(AlienRecord, leader) == 312 && offsetof(AlienRecord, cue_sound) == 320);
static_assert(offsetof(AlienRecord, cue_frame) == 324 && offsetof(AlienRecord, id) == 326);
static_assert(offsetof(AlienRecord, flags_a) == 328 && offsetof(AlienRecord, flags_d) == 331);
static_assert(offsetof(AlienRecord, move_state) == 332 && offsetof(AlienRecord, hit_sound) == 336);
static_assert(offsetof(AlienRecord, voice) == 344 && offsetof(AlienRecord, chunks) == 352);
static_assert(offsetof(AlienRecord, previous_position) == 384 && offsetof(AlienRecord, box) == 408);
static_assert(offsetof(AlienRecord, attach_points) == 432 && offsetof(AlienRecord, hit_point) == 528);
static_assert(offsetof(AlienRecord, hit_part) == 540 && offsetof(AlienRecord, invulnerable) == 543);
static_assert(offsetof(AlienRecord, hit_face) == 544 && offsetof(AlienRecord, wait_timer) == 556);
static_assert(offsetof(AlienRecord, wait_resume) == 560 && offsetof(AlienRecord, variables) == 564);
static_assert(offsetof(AlienRecord, script_flags) == 580 && offsetof(AlienRecord, gosub_depth) == 584);
static_assert(offsetof(AlienRecord, return_points) == 588 && offsetof(AlienRecord, saved_resume) == 604);
static_assert(offsetof(AlienRecord, block_ticks) == 620 && offsetof(AlienRecord, own_attach) == 630);
static_assert(offsetof(AlienRecord, attach_target) == 632 && offsetof(AlienRecord, region) == 636);
static_assert(offsetof(AlienRecord, drive_velocity) == 660 && offsetof(AlienRecord, detour_tries) == 672);
static_assert(offsetof(AlienRecord, full_health) == 674 && offsetof(AlienRecord, stuck_motion) == 676);
static_assert(offsetof(AlienRecord, ground) == 688 && offsetof(AlienRecord, linked) == 696);
static_assert(offsetof(AlienRecord, pending_arena) == 700 && offsetof(AlienRecord, area_scale) == 704);
static_assert(offsetof(AlienRecord, blast_reach) == 708 && offsetof(AlienRecord, hidden_parts) == 712);
static_assert(offsetof(AlienRecord, blown_parts) == 716 && offsetof(AlienRecord, kind_data) == 720);

// The alien's position copied out (the packed record's array is not aligned for a pointer).
inline void alien_position(const AlienRecord* a, float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = a->position[k];
}

// Offsets inside kind_data's bytes of the record (door, pendulum and box model users).
constexpr int KIND_DOOR_ARENA = 770;
constexpr int KIND_DOOR_RADIUS = 782;
constexpr int KIND_DOOR_STATE = 786;
constexpr int KIND_BOX_SIZE = 790;
constexpr int KIND_BOX_NAME = 802;
constexpr int KIND_DOOR_OPEN_ANIM = 774;
constexpr int KIND_DOOR_CLOSE_ANIM = 778;
constexpr int KIND_WORD_770 = 770;  // wobble direction, shot life, door arena...
constexpr int KIND_SPECIAL_CODE = 778;

// The four flag bytes as one little-endian word, and set from one.
inline uint32_t alien_flags_word(const AlienRecord& alien) {
    return uint32_t(alien.flags_a) | uint32_t(alien.flags_b) << 8 | uint32_t(alien.flags_c) << 16 |
           uint32_t(alien.flags_d) << 24;
}
inline void alien_set_flags_word(AlienRecord& alien, uint32_t word) {
    alien.flags_a = uint8_t(word);
    alien.flags_b = uint8_t(word >> 8);
    alien.flags_c = uint8_t(word >> 16);
    alien.flags_d = uint8_t(word >> 24);
}

// A 32-bit word or float of kind_data at its record offset (720 to 810), by value.
inline uint32_t kind_u32(const AlienRecord& alien, int offset) {
    uint32_t v;
    std::memcpy(&v, alien.kind_data + (offset - int(offsetof(AlienRecord, kind_data))), sizeof v);
    return v;
}
inline void set_kind_u32(AlienRecord& alien, int offset, uint32_t v) {
    std::memcpy(alien.kind_data + (offset - int(offsetof(AlienRecord, kind_data))), &v, sizeof v);
}
inline float kind_float(const AlienRecord& alien, int offset) {
    const uint32_t bits = kind_u32(alien, offset);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
inline void set_kind_float(AlienRecord& alien, int offset, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    set_kind_u32(alien, offset, bits);
}

extern AlienRecord alien_pool[ALIEN_POOL_SIZE];
extern AlienHandle alien_free_list;
// The record run_commands_once runs a program on.
extern AlienRecord alien_scratch;
// The alien whose point the interpreter aims at in place of the hero's; 0 for none.
extern AlienHandle target_override;

// Every slot zeroed and linked in order into the free list, the last link null.
void alien_pool_reset();
// The handle of a pool slot, an arena's embedded record or the scratch record; 0 for null
// or anything else.
AlienHandle alien_handle(const AlienRecord* alien);
// The record of a handle, or null for 0 and anything that names no record.
AlienRecord* alien_ref(AlienHandle handle);
