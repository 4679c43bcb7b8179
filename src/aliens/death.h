// How an alien dies and what hurts it besides the weapons: a kill hands the alien to its
// death program or blows it up (its sound, a flash, the debris of its type's "D" variant,
// particles and an explosion sprite); an alien that falls out of its arena; damage by
// overlapping boxes against the hero and other aliens; named parts of its model blown off
// as one flying mesh; and a bullet hole painted into the texture of the face last hit.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"
#include "render/model_records.h"

// The kill at the alien's position raised by 3.0, facing the bearing from there to the hero.
void alien_kill(AlienRecord* alien);
// With a death program the program takes over (the alien stays live, inert, at health 0);
// without one it explodes.  A record that is not live is left alone.
void alien_kill_at(AlienRecord* alien, const float point[3], float angle);
void alien_explode(AlienRecord* alien, const float point[3], float angle);
// More than 200 below its arena's lowest point: removed, or handed to its death program
// and held 150 below that point.
void alien_fall_out(AlienRecord* alien);

enum : int {  // alien_area_damage targets and options
    AREA_HERO = 0x1,
    AREA_ALIENS = 0x2,
    AREA_SELF_KILL = 0x1,  // options: the alien dies when it hit something
};
// The alien's box scaled by its area_scale against the hero's box (one damage a visible
// part that touches him) and the boxes of the other aliens of its arena; 1 when it hit.
int alien_area_damage(AlienRecord* alien, int targets, int damage, int options);

// The names at list (a count byte, then length-prefixed names, extent bytes at most) blown
// off as one mesh: the matching parts hidden for good, their faces copied into a block of
// their own around their first part's centre and given to a chunk; with flag set the
// chunk leaves an explosion sprite.  Returns the bytes the list takes.
uint64_t blow_off_parts(AlienRecord* alien, const uint8_t* list, uint64_t extent, int flag);
// The same while the blow-off option is on; otherwise the names are only stepped over.
uint64_t blow_off_parts_or_skip(AlienRecord* alien, const uint8_t* list, uint64_t extent, int flag);
// A blown-off mesh's block given back (its chunk owns it).
void blowoff_free(ModelPart* block);

// The bullet hole at hit_point in the texture of face hit_face of part hit_part; nothing
// for a face without a texture of its own or a hit that does not name one.
void paint_hit_decal(AlienRecord* alien);
// Where the line from r through s crosses the edge p->q, as the parameter along p->q, on
// the axes i and j; -1.0 when they run parallel.
float edge_parameter_2d(const float p[3], const float q[3], const float r[3], const float s[3], int i, int j);
