// The hero: the player control dispatch, the hero's states and their sprite animations,
// damage, knock-down and death (hero.cpp, heroanim.cpp), and his movement on foot: run,
// side-step, turn, jump, fall, parachute, ledge grab, free look and the butt slide
// (heromove.cpp).
//
// Movement never chooses an animation: every part posts a state request (a state number
// and a priority), and the dispatcher applies it at the end of the hero's frame when its
// priority beats the current state's.  All movement state lives in `damp`.
#pragma once

#include <cstdint>
#include <span>

#include "render/draw3d.h"
#include "render/geometry.h"
#include "world/levelrec.h"

// ---- states ----

enum : int32_t {
    HERO_STILL = 100,
    HERO_IDLE = 101,
    HERO_LAND = 200,
    HERO_SURF = 201,
    HERO_SHOT = 300,
    HERO_TURN = 400,
    HERO_SIDE = 500,
    HERO_RUN = 600,
    HERO_RUN_FIRE = 601,
    HERO_FALL = 700,
    HERO_CHUTE = 701,
    HERO_JUMP = 702,
    HERO_RUN_JUMP = 703,
    HERO_CLIMB = 800,
    HERO_SURF_JUMP = 801,
    HERO_SNIPER_ON = 803,
    HERO_LOOK = 804,
    HERO_THROW = 805,
    HERO_CRASH = 806,
    HERO_SLIP = 807,
    HERO_SLIDE = 808,
    HERO_SLIDE_FAST = 809,
    HERO_SLIDE_BRAKE = 810,
    HERO_SNIPER_OFF = 900,
    HERO_KNOCKED = 901,
    HERO_TAKE_OFF = 1000,
    HERO_FLOAT_AWAY = 1001,
    HERO_DEAD = 1002,
};

// This frame's request: cleared when the dispatcher starts, applied when it ends.  A
// request overwrites any earlier one of the same frame.
extern int32_t requested_state;
extern int32_t request_priority;
inline void request_state(int32_t state, int32_t priority) {
    requested_state = state;
    request_priority = priority;
}

// hero_flags
constexpr uint8_t HERO_ON_GROUND = 0x01;
constexpr uint8_t HERO_ON_PLATFORM = 0x02;

// ---- the animation lists ----

// A list: a 32-bit frame count n, then n 32-bit offsets from the list's first byte, each to
// a run-length sprite.  The first 23 come from the level sprite bundle and must be there;
// the last six are raw entries of the level's sound bank and may be missing.
enum HeroList : int {
    K_BANG, K_BFLIP, K_CHUTE, K_CHUTEC, K_CRASHL, K_FALL, K_FLOATC, K_HANG, K_IDLE, K_JUMP, K_LAND, K_LOOKD,
    K_LOOKU, K_MUZZF, K_RJMP, K_RUN, K_RUNFIR, K_SHOT, K_SIDE, K_SPWEP, K_STILL, K_TAKEOF, K_TRN45,
    K_BSLIDE, K_FSLIDE, K_SLIDE, K_SLIP, K_SURF, K_SURFJ,
    HERO_LIST_COUNT
};
constexpr int HERO_BUNDLE_LISTS = K_BSLIDE;

struct HeroAnimList {
    const uint8_t* block;  // null: the list is missing
    uint32_t size;         // bytes from block on that belong to it
    int32_t count;
};
extern HeroAnimList hero_lists[HERO_LIST_COUNT];
extern const char* const hero_list_names[HERO_LIST_COUNT];
// The fewest frames each list must have: the frames its states index.
extern const int32_t hero_list_minimum[HERO_LIST_COUNT];

// Frame f of a list; empty when the list is missing or f lies outside 0..count-1.
std::span<const uint8_t> hero_list_frame(const HeroAnimList& list, int32_t frame);
// A list found at block with size bytes: checked against its minimum (count and every
// offset inside the bytes); false when it fails.
bool hero_list_take(HeroAnimList& list, const uint8_t* block, uint32_t size, int32_t minimum);

// ---- calls into the parts that are not built in ----
// A null member does nothing (or answers none); their owners fill them in.
struct HeroHooks {
    // The ride branch of the dispatch while an object is ridden (vehicle, snowboard,
    // bombing run, or leaving the ride).
    void (*ride_control)();
    // A touched object with its control flag: it becomes the ridden object, set up by its model.
    void (*ride_take)(AlienRecord* alien);
    // The hero's part of the end-of-level break-up, in place of his update.
    void (*breakup_hero_step)();
    // Sniper view: the aim and zoom step and its ammunition keys; the development keys.
    void (*sniper_step)();
    void (*sniper_ammo_select_keys)();
    void (*debug_keys_step)();
    // Pickups and the inventory strip.
    void (*inventory_select_keys)();
    void (*collect_pickups)();
    void (*throw_pickup)();
    void (*trigger_special_object)();
    // A body hit on a polygon's damage group; the result bits.
    int (*polygon_group_hit)(ArenaRecord* arena, Polygon* polygon, int damage, int kind, int hit_byte,
                             const float point[3], const float direction_end[3], const float direction_start[3]);
    // Fans: 1 when a lift fan of the arena acts on the point (velocity changed).
    int (*arena_fans_apply)(ArenaRecord* arena, const float point[3], float velocity[3], int class_bit);
    // Conveyors: the push of the ones running under polygon added to push.
    void (*arena_conveyors_apply)(ArenaRecord* arena, float push[3], Polygon* polygon);
    int (*arena_conveyor_under)(ArenaRecord* arena, Polygon* polygon);
    // Boxes (min x, y, z, max x, y, z) and segments: whether two boxes touch, and where a
    // segment enters a box through its sides (1 entering, 2 starting inside, 0 missing)
    // with the entry point and the end pressed out onto the face.
    int (*boxes_overlap)(const float a[6], const float b[6]);
    int (*segment_box_entry_sides)(const float start[3], const float end[3], const float box[6], float entry[3],
                                   float* pressed);
    void (*alien_kill)(AlienRecord* alien);
    // A kill with the blast at point and the explosion turned to angle; a kill counted for
    // the statistics; an inventory slot given up (the ones after it close the gap).
    void (*alien_kill_at)(AlienRecord* alien, const float point[3], float angle);
    void (*stats_count_kill)(AlienRecord* alien);
    void (*inventory_remove_slot)(int slot);
    // Saved games: the thumbnail of the view and the save itself (1 on success).
    void (*save_thumbnail_grab)(uint8_t* thumbnail);
    int (*save_game)(const char* path, const uint8_t* thumbnail, int between_levels);
};
extern HeroHooks hero_hooks;
constexpr int SAVE_THUMBNAIL_BYTES = 3648;

// ---- the dispatcher, damage and the sniper view's leaving (hero.cpp) ----

void update_player();
void damage_player(int points);
// Without the state checks and the ridden object; the points after scaling.
int damage_player_plain(int points);
void hero_fire_sound(int on);
void sniper_mode_leave();
void player_tear_down();
// The swing of the follow camera was driven this frame (it does not settle).
extern int32_t camera_swing_driven;

// ---- the animation (heroanim.cpp) ----

void player_animation(DisplayNode* node);
// Steps the frame by ticks forward (wrapping to 0) or backward (wrapping to n - 1), from 0
// on a new state; the sprite of the frame.
std::span<const uint8_t> player_frame_step(const HeroAnimList& list, int direction, int32_t* frame);
std::span<const uint8_t> player_run_frame(const HeroAnimList& list);
void load_player_anims();
void hero_anim_reset();

// ---- on foot (heromove.cpp) ----

void player_on_foot();
// Moves the hero by at most (dx, dy, dz) against the arenas and the objects' parts; half is
// the box's half extents (null: the default box), plane_out gets the plane node hit (null
// when nothing was hit).  The polygon hit, or null.
Polygon* player_move(float dx, float dy, float dz, float slide, const float* half, BspNode** plane_out);
void player_move_hit(BspNode* node);
void player_jump_fall(const float* displacement);
void player_vertical();
void player_ledge_grab();
float segment_cross_param(const float p[3], const float q[3], const float a[3], const float b[3]);
void player_look();
void player_start_slide();
void player_slide_steer(float gx, float gy);
void player_slide();
void decay_toward_zero(float* value, float rate);
void decay_two_rate(float* value, float slow, float fast, float split);
void ramp_toward_limit(float* value, float rate, float limit);
void ramp_per_frame(float* value, float rate, float limit);
void hero_move_reset();

// Fills the level frame's, the level start's, the camera's and the loop's hooks.
void hero_install();
// Forgets the hero's state and hooks (tests start clean).
void hero_state_reset();
