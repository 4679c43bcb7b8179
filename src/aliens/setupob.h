// Making aliens: by enemy type, as a box of three sizes, and from an arena's placement
// list, each ending in alien_init, which sets the defaults and runs the type's init
// program once.
#pragma once

#include "aliens/alienrec.h"
#include "world/levelrec.h"

// The largest id among the live aliens of the arena whose model is named name; -1 for none.
int highest_alien_id(const char* name, const ArenaRecord* arena);
// door_preset 1 starts a closed door with nothing assigned.  Null when the pool has no
// record, or when the init program ended the alien; a type whose model cannot be copied
// gives a live record with the sprite model, at the origin, never initialised.
AlienRecord* alien_create(ArenaRecord* arena, float x, float y, float z, int id, int type, CmdAddr program,
                          int door_preset);
AlienRecord* create_enemy_from_model(ArenaRecord* arena, float x, float y, float z, float sx, float sy, float sz,
                                     const char* name, CmdAddr program);
void alien_init(AlienRecord* alien);
// The aliens and world items of the arena's placements that are not there already.
void spawn_arena_aliens(ArenaRecord* arena);
// The name at kind-data offset 802 of a box-model alien, with its NUL.
constexpr int BOX_NAME_SIZE = 12;
void alien_box_name(const AlienRecord* alien, char out[BOX_NAME_SIZE + 1]);
