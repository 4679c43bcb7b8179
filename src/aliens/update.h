// One frame of an arena's aliens, in the fixed order of their behaviours; an alien moved
// from one arena's chain into another's; an alien's model and looping sound given back
// while its arena is not resident and taken again when it is; and the camera-facing
// explosion sprite.
#pragma once

#include "aliens/alienrec.h"
#include "world/levelrec.h"

// Every live alien of the arena's chain, then the three projectile slots.
void update_arena_aliens(ArenaRecord* arena);
// The arena's update, then its dead records back to the pool (the level frame's step).
void aliens_frame(ArenaRecord* arena);
// Into the arena its pending_arena names: 1 when it moved, 0 (logged) when it did not.
int alien_change_arena(AlienRecord* alien);
void alien_unload_model(AlienRecord* alien);
void alien_load_model(AlienRecord* alien);
// The model half of the unload: a copy freed (the animation to be replayed on the reload).
void alien_drop_model(AlienRecord* alien);
// The record's voice field as the owner slot of a voice, and its position as the point a
// voice follows (both may lie unaligned: the sound code copies through them).
VoiceHandle* alien_voice_slot(AlienRecord* alien);
const float* alien_position_source(const AlienRecord* alien);
// A loop of the sample held in the alien's voice slot, following it.
void alien_play_loop(AlienRecord* alien, SoundSample* sample);
// A sprite of the explosion at point facing the camera, with the explosion sound; the
// record, or null when the pool has none.
AlienRecord* spawn_explosion_sprite(ArenaRecord* arena, const float point[3], float size);
// The box of count points of three floats; count 0 leaves it unchanged.
void points_box(float box[6], const float* points, int count);

