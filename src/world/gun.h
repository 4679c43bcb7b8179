// The hero's gun: while fire is held on foot it hits every frame, the best aimed alien in a
// cone in front of him (part by part for aliens with numbered parts), else the wall
// straight ahead; every hit throws debris and plays a ricochet or the target's own sound.
#pragma once

#include <cstdint>

#include "world/levelrec.h"

// Hit styles of spawn_hit_effect.
enum : int { HIT_STYLE_PLAIN = 0, HIT_STYLE_SPARKS = 1, HIT_STYLE_DEBRIS = 2 };

void hero_gun_hitscan();
// How well a box (centre, min and max in box) is aimed at from the muzzle, smaller being
// better; -1 when it cannot be hit or scores worse than best (when best is 0 or more).
// angle_out gets the direction from the muzzle to the centre.
float gun_target_score(const float box[6], const float centre[3], float best, float hit_out[3], const float muzzle[3],
                       float* angle_out);
// The sound (sound_name empty or null: a ricochet) and count debris chunks at point.
void spawn_hit_effect(ArenaRecord* arena, const float point[3], const char* sound_name, int count, int style);
// Whether an animation going from frame old to frame now in the direction of step passed
// frame (wrapping round).
int animation_frame_passed(int32_t frame, int32_t step, int32_t old, int32_t now);

// The slot of a numbered part's health: the digit after the alien's part prefix, 0..7; -1
// for a part whose name does not follow the prefix with one of those digits.
int gun_part_slot(const AlienRecord& alien, const char* part_name);

// Fills the level frame's gun step and the hero's damage-group hook.
void gun_install();
