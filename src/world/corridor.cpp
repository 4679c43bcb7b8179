/*
 * Loads a corridor's model into a pool slot and gives it back, with the slot's start kept in the
 * arena's side record so that loading and freeing pair up.
 */
#include "world/corridor.h"

#include "platform/memblock.h"
#include "platform/soundset.h"
#include "world/arena.h"

namespace {

void* take_slot(uint32_t size) { return corridor_alloc(size); }

}  // namespace

void corridor_model_load(ArenaRecord* corridor) {
    ArenaSide* side = arena_side(corridor);
    if (!corridor || !side) return;
    // A model of the same name in a slot already goes back first: the record keeps one.
    if (side->corridor_slot) corridor_model_free(corridor);
    // The extra zero byte ends a name that fills its whole field.
    char name[ARENA_NAME_SIZE + 1] = {};
    for (int i = 0; i < ARENA_NAME_SIZE; ++i) name[i] = corridor->name[i];
    uint32_t size = 0;
    uint8_t* block = overlay_sounds_read_entry(name, take_slot, &size);
    side->corridor_slot = block;
    arena_take_geometry(corridor, block, size, overlay_sounds.path);
}

void corridor_model_free(ArenaRecord* corridor) {
    ArenaSide* side = arena_side(corridor);
    if (!side) return;
    if (side->corridor_slot) corridor_release(side->corridor_slot);
    // Cleared so that a second free does not release the slot again.
    side->corridor_slot = nullptr;
    arena_clear_geometry(corridor);
}
