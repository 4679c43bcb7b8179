// Questions the alien programs ask about the world: comparisons with a tolerance, boxes and
// segments against boxes, turning toward an angle, and lines of sight through the resident
// arenas.  A box is six floats: min x, y, z, max x, y, z.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"
#include "render/geometry.h"
#include "world/levelrec.h"

// The comparisons of the programs (kinds 1 to 8); any other kind is false.
int test_condition(int kind, float a, float b, float c);

// Touching boxes overlap.
int boxes_overlap(const float a[6], const float b[6]);
// The box scaled by factor about its centre.
void box_scale(float factor, float box[6]);
// Where the segment start..end enters the box: 1 with entry (and pressed, the end held on
// the face entered, when asked) when it enters from outside, 2 with entry = start when it
// starts inside, 0 when it misses.
int segment_box_entry(const float start[3], const float end[3], const float box[6], float entry[3], float* pressed);
// The same through the four vertical faces only; 0 when both ends lie below or above it.
int segment_box_entry_sides(const float start[3], const float end[3], const float box[6], float entry[3],
                            float* pressed);
// The bounds of the segment overlap the box (grown by margin on every side).
int segment_box_overlap(const float start[3], const float end[3], const float box[6]);
int segment_box_overlap_margin(const float start[3], const float end[3], const float box[6], const float margin[3]);

// One step of at most step degrees from current toward target, across 0/360 the short way.
float angle_approach(float target, float current, float step);

// The line a..b is blocked in the current arena, or else in the adjacent one (when there is
// one and no block is streaming).
int line_blocked(const float a[3], const float b[3]);
// The hero within range of the point and his eye in sight of it.
int point_sees_hero(const float point[3], float range);

// The resident arena the alien is not in: the adjacent one for an alien of the current
// arena, else the current one; none while a block is streaming.
ArenaRecord* other_resident_arena(const AlienRecord* alien);
// The segment a..b hits the geometry of the alien's own arena.
int alien_ray_blocked(const AlienRecord* alien, const float a[3], const float b[3]);

// The hero within range and inside the alien's view cone, which widens from 90 degrees
// each side at the alien to angle at the range, and his eye in sight of it.
int alien_sees_hero(AlienRecord* alien, int range, int angle);
// The alien between near and far from the hero and inside his view cone (angle at far), in
// sight of his eye.
int hero_sees_alien(const AlienRecord* alien, float near, float far, float angle);
// A wall within length of the alien in the direction heading + angle (from 4 up for walkers).
int probe_ray_ahead(const AlienRecord* alien, float angle, float length);
// The floor node below the point a behind and b beside the alien (depth down, or 3 below it
// for a depth of 0), null for none.
BspNode* probe_ray_down(const AlienRecord* alien, float a, float b, float depth);
// The world position of the centre of the vertices of the alien's part name; the alien's
// position when it has no such part or the part no vertices.
void alien_part_position(const AlienRecord* alien, const char* name, float out[3]);
// The first visible part of the alien whose world box overlaps box, its box copied to out.
int part_box_overlap(const float box[6], float out[6], const AlienRecord* alien);
