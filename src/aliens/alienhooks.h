// Calls from the alien code into parts of the game that are not built in yet.  A null
// member does nothing or answers "none"; the part that provides the callee fills it, and
// tests install fakes that record their calls.  A condition whose question goes through a
// null member is false.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"
#include "world/levelrec.h"

struct AlienHooks {
    // A model copy given back (the enemy types own them).
    void (*model_free)(ModelHandle model);
    // A debris chunk attached to an alien given back to its ring.
    void (*chunk_free)(ChunkHandle chunk);
    // The one way to hurt the hero.
    void (*damage_player)(int amount);
    // The hero within range and the alien's view cone, and in sight.
    int (*alien_sees_hero)(AlienRecord* alien, int range, int angle);
    // The hero leaves the sniper view (the platform he used is one no longer).
    void (*sniper_mode_leave)();
    // An alien was made: the level's statistics count it.
    void (*stats_count_enemy)(AlienRecord* alien);
    // The steps of an alien's frame that other parts own, in the order the update runs them.
    void (*update_door)(AlienRecord* alien);
    void (*update_pendulum)(AlienRecord* alien);
    void (*update_mobile_hazard)(AlienRecord* alien);
    void (*alien_follow_path)(AlienRecord* alien);
    void (*alien_update_motion)(AlienRecord* alien);
    void (*alien_apply_gravity)(AlienRecord* alien);
    void (*alien_move)(AlienRecord* alien);
    void (*update_special_object)(AlienRecord* alien);
    void (*update_world_item)(AlienRecord* alien);
    void (*alien_roll_ball)(AlienRecord* alien);
    // The steering: the first waypoint of a move just started; a keyed path's point at a
    // time (1 with it, 0 for none); the alien put on its path where its path time says.
    void (*find_detour_point)(AlienRecord* alien);
    int (*spline_path_eval)(CmdAddr path, float time, float out[3]);
    void (*alien_place_on_path)(AlienRecord* alien);
    // The probes: a floor below a point beside the alien, a wall ahead of it (1 or 0).
    int (*probe_ray_down)(AlienRecord* alien, float a, float b, float depth);
    int (*probe_ray_ahead)(AlienRecord* alien, float angle, float length);
    // An alien's end: its death program, or its explosion (a spent or stopped shot, one
    // fallen out of its arena).  Without it a shot that ends just goes.
    void (*alien_kill)(AlienRecord* alien);
    void (*alien_fall_out)(AlienRecord* alien);
    // Debris (count chunks of a style) and a sound (null for none) where a ray hit.
    void (*spawn_hit_effect)(ArenaRecord* arena, const float point[3], const char* sound_name, int count, int style);
    // A projectile slot's turn (0-2) after each arena's aliens; the owner passes over a
    // slot whose state word is 0.
    void (*update_projectile)(int slot);
};
extern AlienHooks alien_hooks;
