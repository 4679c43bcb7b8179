// Calls from the alien code into parts of the game that are not built in yet.  A null
// member does nothing or answers "none"; the part that provides the callee fills it, and
// tests install fakes that record their calls.  A condition whose question goes through a
// null member is false.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"

struct AlienHooks {
    // A model copy given back (the enemy types own them).
    void (*model_free)(ModelHandle model);
    // A debris chunk attached to an alien given back to its ring.
    void (*chunk_free)(ChunkHandle chunk);
    // The one way to hurt the hero.
    void (*damage_player)(int amount);
    // The hero within range and the alien's view cone, and in sight.
    int (*alien_sees_hero)(AlienRecord* alien, int range, int angle);
};
extern AlienHooks alien_hooks;
