// The three slots of launched special weapons.  Saved games store a slot byte for byte,
// so its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aliens/alienrec.h"
#include "platform/maths.h"
#include "platform/memhandle.h"

constexpr int PROJECTILE_SLOTS = 3;

enum : uint32_t {  // ProjectileSlot::motion, the routine that moves the slot
    PROJECTILE_STRAIGHT = 0,
    PROJECTILE_HOMING = 1,
    PROJECTILE_LOBBED = 2,
    PROJECTILE_ON_PATH = 3,
    PROJECTILE_MOTIONS = 4,
};
constexpr int32_t PROJECTILE_KINDS = 5;  // plain, SW_HOME, SW_SGREN, SW_HGREN, SW_LGREN
constexpr uint8_t PROJECTILE_NO_HITS = 0x01;

struct __attribute__((packed)) ProjectileSlot {
    int32_t state;            // 0 free, 1 flying, 2 killed, 3 hit, 4 expired or wall, 5 exploded
    float yaw;
    float pitch;
    float spin;
    int32_t life;             // ticks
    int32_t linger;           // ticks the finished slot stays in its inset
    MemHandle arena;          // the ArenaRecord it was fired in
    ModelHandle model;
    float position[3];
    int32_t screen_box[4];
    float depth_range[2];
    Matrix34 view_matrix;
    Matrix34 world_matrix;
    float model_box[6];
    float tail_length;
    float tail_point[3];
    float scale;
    int32_t kind;
    uint32_t motion;          // PROJECTILE_STRAIGHT...
    AlienHandle target;
    MemHandle target_part;    // the ModelPart aimed at
    uint32_t part_index;      // the key path (a CmdAddr) while on a path
    float speed;              // the path time while on a path
    float yaw_turn_rate;
    uint8_t reserved_236[4];
    float vertical_speed;
    int32_t inset_frame;
    uint8_t flags;            // PROJECTILE_NO_HITS
    uint8_t reserved_249[3];
};
static_assert(sizeof(ProjectileSlot) == 252);
static_assert(offsetof(ProjectileSlot, life) == 16 && offsetof(ProjectileSlot, arena) == 24);
static_assert(offsetof(ProjectileSlot, model) == 28 && offsetof(ProjectileSlot, position) == 32);
static_assert(offsetof(ProjectileSlot, screen_box) == 44 && offsetof(ProjectileSlot, depth_range) == 60);
static_assert(offsetof(ProjectileSlot, view_matrix) == 68 && offsetof(ProjectileSlot, world_matrix) == 116);
static_assert(offsetof(ProjectileSlot, model_box) == 164 && offsetof(ProjectileSlot, tail_length) == 188);
static_assert(offsetof(ProjectileSlot, tail_point) == 192 && offsetof(ProjectileSlot, scale) == 204);
static_assert(offsetof(ProjectileSlot, kind) == 208 && offsetof(ProjectileSlot, motion) == 212);
static_assert(offsetof(ProjectileSlot, target) == 216 && offsetof(ProjectileSlot, target_part) == 220);
static_assert(offsetof(ProjectileSlot, part_index) == 224 && offsetof(ProjectileSlot, speed) == 228);
static_assert(offsetof(ProjectileSlot, yaw_turn_rate) == 232 && offsetof(ProjectileSlot, vertical_speed) == 240);
static_assert(offsetof(ProjectileSlot, inset_frame) == 244 && offsetof(ProjectileSlot, flags) == 248);

extern ProjectileSlot projectile_slots[PROJECTILE_SLOTS];

// All three slots zeroed (the level start's reset).
void projectile_slots_reset();
