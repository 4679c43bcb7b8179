// Questions the alien programs ask about the world: comparisons with a tolerance, boxes and
// segments against boxes, turning toward an angle, and lines of sight through the resident
// arenas.  A box is six floats: min x, y, z, max x, y, z.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"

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
