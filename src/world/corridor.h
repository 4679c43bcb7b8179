// Corridor models: the geometry of a corridor arena, stored as an entry of the level's
// overlay-sound file under the corridor's name and read into one of the two corridor slots
// of the memory pool.
#pragma once

#include "world/levelrec.h"

// Reads the corridor's model into a slot, lays it out into the record, applies its polygon
// groups and computes its bounds; the overlay sounds' stream goes on where it stopped.  A
// missing entry ends the game ("Error finding %s"), a damaged one with "Error in data in".
void corridor_model_load(ArenaRecord* corridor);
// Gives the slot back by the start it was taken at and clears the corridor's geometry.
void corridor_model_free(ArenaRecord* corridor);
