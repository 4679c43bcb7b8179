// Calls from the alien code into parts of the game that are not built in yet.  A null
// member does nothing or answers "none"; the part that provides the callee fills it, and
// tests install fakes that record their calls.  A condition whose question goes through a
// null member is false.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"
#include "world/levelrec.h"

struct ArenaRecord;
struct Material;
struct ModelPart;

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

    // What deaths, blasts and the world commands set off in other parts.
    // Debris chunks: one from the arena's ring at a priority (0 when none is given);
    // tumbling debris at a point; a bubble; a particle leaving a frame; a jet between two
    // attachment points of an alien; a part of a dead alien's debris model with that
    // model's material table; a blown-off mesh (the chunk owns the block and gives it back
    // with blowoff_free) that leaves an explosion sprite when sprite_at_end is set.
    ChunkHandle (*chunk_alloc)(ArenaRecord* arena, int priority);
    void (*chunk_init_debris)(ChunkHandle chunk, const float point[3], float size, int base_colour, int shade_range);
    ChunkHandle (*chunk_spawn_bubble)(const float point[3], ArenaRecord* arena);
    ChunkHandle (*chunk_spawn_particle)(const Matrix34& source, const float velocity[3], ArenaRecord* arena,
                                        float size);
    ChunkHandle (*chunk_attach_jet)(AlienRecord* alien, const float point[3], int from, int to);
    void (*chunk_init_alien_part)(ChunkHandle chunk, AlienRecord* alien, ModelPart* part, Material** materials,
                                  int32_t material_count);
    void (*chunk_init_blowoff)(ChunkHandle chunk, AlienRecord* alien, ModelPart* block, const float offset[3],
                               int sprite_at_end);
    // The one blast: point, damage, radius, whether kills count, the object hit directly
    // (or null), the classes it reaches (1 hero, 2 objects, 4 wall groups) and its hit code.
    void (*apply_blast)(const float point[3], int damage, float radius, int counts, AlienRecord* direct,
                        uint32_t classes, int code);
    // Damage groups of an arena: a group's colour code, the burst the next shatter flies
    // from (a zero direction bursts outward), and the shatter.
    void (*polygon_group_set_colour)(int group, int colour, ArenaRecord* arena);
    void (*polygon_group_burst)(const float centre[3], const float direction[3]);
    void (*polygon_group_shatter)(int group, float life, float size, ArenaRecord* arena, float speed);
    // A cut-scene code (51 and up) given by an alien; the last bounced lobbed grenade put
    // on a keyed path.
    void (*cutscene_command)(AlienRecord* alien, int code);
    void (*projectile_set_path)(CmdAddr path);
    // Fans of an arena, by name (ignoring case).
    void (*fan_create_at_hotspot)(int id, const char* name, ArenaRecord* arena, int uniform, int kind, float strength);
    void (*fan_create_box)(const char* name, ArenaRecord* arena, const float box[6], int uniform, int kind,
                           float strength);
    void (*fan_create_conveyor)(int id, const char* name, ArenaRecord* arena, float strength,
                                const float direction[3], float u_rate, float v_rate);
    void (*fan_remove)(const char* name, ArenaRecord* arena);
    void (*fan_set_strength)(const char* name, ArenaRecord* arena, float strength, float seconds);
    void (*fan_set_affects_hero)(ArenaRecord* arena, const char* name, int on);
};
extern AlienHooks alien_hooks;
