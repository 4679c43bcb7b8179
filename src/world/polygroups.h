// Polygon damage groups: sets of an arena's polygons, marked by the top byte of their flag
// word, that scripts and hits hide, show and make passable as a whole.  The arena record
// keeps each group's state (the masks re-applied whenever its geometry is installed, the
// flash mask of groups shown for one frame); the polygons carry the render flags the
// drawing and the ray casts read.
#pragma once

#include <cstdint>

#include "render/geometry.h"
#include "world/levelrec.h"

// A group's number: byte 3 of the flag word, 1..255 (0: no group).
inline uint32_t polygon_group_of(const Polygon& p) { return p.flags >> 24; }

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
