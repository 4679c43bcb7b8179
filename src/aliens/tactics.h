// The choices an alien's program asks the world for: a marker to take cover at, a roam
// point to head for, a leap to its destination, a lane spot near the hero, a heading that
// leads the hero, a step away from an alien it stands in, the follow camera tilted up at
// a tall alien, and another alien to link to.
#pragma once

#include "aliens/alienrec.h"

// A marker (entry type 5) of the alien's arena nearer it than the hero is and hidden from
// the hero's eye: destination and waypoint, motion 43; motion 0 when there is none.
void find_cover_near(AlienRecord* alien);
// A marker between the alien and the hero by horizontal distance: motion 197, or 0.
void find_cover_far(AlienRecord* alien);
// A roam point (entry type 8) weighted by the distances to the alien and the hero as the
// destination, motion 221; mode 1 takes only the points numbered one to three away from
// the one nearest the alien.  Motion 0 when none qualifies.
void choose_patrol_point(int mode, AlienRecord* alien);
// Turns toward the destination at rate degrees a second; once facing it, a ballistic jump
// there (motion 229).  A gravity or flight time that is not above 0 gives motion 0.
void start_ballistic_jump(AlienRecord* alien, float turn_rate);
// The alien's x on a lane from low to high: at random, on the hero's x or leading him,
// clear of the other aliens of its row.  Nothing unless high is above low.
void choose_random_spot(AlienRecord* alien, float low, float high, float y_limit);
// The heading along the hero's predicted x or along a lane of aliens facing 270 degrees;
// 1 when the alien should fire.
int predictive_aim(AlienRecord* alien, float y, float z);
// A quarter turn away from the first alien whose box overlaps the alien's.
void alien_overlap_check(AlienRecord* alien);
// The follow camera's pitch eased toward a tall alien in front of the hero.
void camera_tilt_to_alien(const AlienRecord* alien, int mode, float height);
// The alien's linked alien: one of the other aliens of that model name at random (mode 0),
// the nearest (mode 1), or the nearest special object in reach and sight (mode 2).
void pick_random_alien(int mode, const char* name, AlienRecord* alien);
