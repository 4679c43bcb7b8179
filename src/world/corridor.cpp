#include "world/corridor.h"

#include "platform/memblock.h"
#include "platform/soundset.h"
#include "world/arena.h"
#include "world/loadmats.h"
#include "world/polygroups.h"

namespace {

void* take_slot(uint32_t size) { return corridor_alloc(size); }

}  // namespace

void corridor_model_load(ArenaRecord* corridor) {
    ArenaSide* side = arena_side(corridor);
    if (!corridor || !side) return;
    // A model of the same name in a slot already goes back first: the record keeps one.
    if (side->corridor_slot) corridor_model_free(corridor);
    char name[ARENA_NAME_SIZE + 1] = {};
    for (int i = 0; i < ARENA_NAME_SIZE; ++i) name[i] = corridor->name[i];
    uint32_t size = 0;
    uint8_t* block = overlay_sounds_read_entry(name, take_slot, &size);
    side->corridor_slot = block;
    BspLayout g{};
    bsp_block_fixup(block, size, overlay_sounds.path, &g);
    corridor->vertex_count = g.vertex_count;
    corridor->polygon_count = g.polygon_count;
    corridor->node_count = g.node_count;
    corridor->texture_name_count = g.texture_name_count;
    corridor->texture_names = g.texture_names;
    corridor->vertices = g.vertices;
    corridor->polygons = g.polygons;
    corridor->nodes = g.nodes;
    corridor->node_data = g.node_data;
    polygon_groups_refresh(corridor, 1);
    arena_compute_bounds(corridor);
}

void corridor_model_free(ArenaRecord* corridor) {
    ArenaSide* side = arena_side(corridor);
    if (!side) return;
    if (side->corridor_slot) corridor_release(side->corridor_slot);
    side->corridor_slot = nullptr;
    arena_clear_geometry(corridor);
}
