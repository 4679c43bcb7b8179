// Polygon damage groups: sets of an arena's polygons, marked by the top byte of their flag
// word, that scripts and hits hide, show, make passable, recolour and shatter as a whole.
// The arena record keeps each group's state (the masks re-applied whenever its geometry is
// installed, the flash mask of groups shown for one frame, the reactions, trigger programs
// and hit counters of groups 1-16); the polygons carry the render flags the drawing and
// the ray casts read.
#pragma once

#include <cstdint>

#include "render/geometry.h"
#include "render/materials.h"
#include "world/levelrec.h"

// A group's number: byte 3 of the flag word, 1..255 (0: no group).
inline uint32_t polygon_group_of(const Polygon& p) { return p.flags >> 24; }

// The bit of a group in a 32-bit mask; groups from 32 on have none.
inline uint32_t polygon_group_bit(uint32_t group) { return group < 32 ? 1u << group : 0u; }

enum : int {  // polygon_group_set_state ops
    GROUP_HIDE_AND_PASS = 0,  // hidden and non-solid
    GROUP_SHOW_AND_BLOCK = 1,
    GROUP_HIDE = 2,
    GROUP_SHOW = 3,
    GROUP_PASS = 4,
    GROUP_BLOCK = 5,
};

// Rewrites the render flags of every polygon of group; groups outside 1..255 do nothing,
// unknown ops show and block.
void polygon_group_set_state(uint32_t group, int op, int32_t count, Polygon* polygons);
// full: the start-hidden polygons and the stored hidden and non-solid masks applied to the
// arena's resident geometry (nothing is cleared); else this frame's flashes end.
void polygon_groups_refresh(ArenaRecord* arena, int full);
// Groups outside 1..255 do nothing.
void polygon_group_set_colour(uint32_t group, int colour, ArenaRecord* arena);

// The burst a hit leaves for a shatter its trigger program may start.
struct GroupBurst {
    float centre[3];
    float direction[3];
};
extern GroupBurst group_burst;

enum : int {  // polygon_group_hit result bits
    GROUP_HIT_RAN = 0x1,      // the trigger program ran
    GROUP_HIT_REACTED = 0x2,  // the group reports its reaction
};

// A hit on a polygon: kind is the bit the reactions test (2 the gun, 8 the hero's body, 16
// aliens, ...), code the byte the trigger program sees; the burst centre is the hit point
// and its direction the way the hit came, to minus from.
struct GroupHit {
    ArenaRecord* arena;
    Polygon* polygon;
    int damage;
    int kind;
    int code;
    float point[3];
    float from[3];
    float to[3];
};
int polygon_group_hit(const GroupHit& hit);
// The same with the points in the order the hero's hooks pass them.
int polygon_group_hit_at(ArenaRecord* arena, Polygon* polygon, int damage, int kind, int code, const float point[3],
                         const float direction_end[3], const float direction_start[3]);

// Breaks the group into flying triangles: life in seconds, the fragments at most about
// size across, speed falling off from the burst centre.
void polygon_group_shatter(uint32_t group, float life, float size, ArenaRecord* arena, float speed);
// One fragment of a flat polygon (colour below 0) and of a textured one, split until it is
// small enough; 0 once the pool has run out.
int shatter_flat_fragment(const float p0[3], const float p1[3], const float p2[3], const Polygon& polygon);
int shatter_textured_fragment(const float p0[3], const float p1[3], const float p2[3], const Polygon& polygon,
                              const float uv0[2], const float uv1[2], const float uv2[2], Material** table,
                              int32_t table_count);

// Forgets the burst and the shatter in progress (tests start clean).
void polygroups_state_reset();
