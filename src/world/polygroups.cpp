#include "world/polygroups.h"

namespace {

uint32_t state_bits(int op, uint32_t* clear) {
    *clear = 0;
    switch (op) {
        case GROUP_HIDE_AND_PASS: return POLY_HIDDEN | POLY_NON_SOLID;
        case GROUP_HIDE: return POLY_HIDDEN;
        case GROUP_SHOW: *clear = POLY_HIDDEN; return 0;
        case GROUP_PASS: return POLY_NON_SOLID;
        case GROUP_BLOCK: *clear = POLY_NON_SOLID; return 0;
        default: *clear = POLY_HIDDEN | POLY_NON_SOLID; return 0;
    }
}

}  // namespace

void polygon_group_set_state(uint32_t group, int op, int32_t count, Polygon* polygons) {
    if (group < 1 || group > 255 || !polygons) return;
    uint32_t clear;
    const uint32_t set = state_bits(op, &clear);
    for (int32_t i = 0; i < count; ++i) {
        Polygon& p = polygons[i];
        if (polygon_group_of(p) == group) p.flags = (p.flags & ~clear) | set;
    }
}

void polygon_groups_refresh(ArenaRecord* arena, int full) {
    if (!arena) return;
    Polygon* polygons = mem_ref<Polygon>(arena->polygons, uint64_t(arena->polygon_count > 0 ? arena->polygon_count : 0));
    if (!polygons) {
        if (!full) arena->flash_groups = 0;
        return;
    }
    const int32_t count = arena->polygon_count;
    if (!full) {
        const uint32_t flashes = arena->flash_groups;
        if (!flashes) return;
        // Group 0 is no group, so its bit hides nothing.
        for (int32_t i = 0; i < count; ++i) {
            Polygon& p = polygons[i];
            const uint32_t g = polygon_group_of(p);
            if (g >= 1 && g < 32 && (flashes >> g & 1)) p.flags |= POLY_HIDDEN;
        }
        arena->flash_groups = 0;
        return;
    }
    const uint32_t hidden = arena->hidden_groups, passable = arena->nonsolid_groups;
    for (int32_t i = 0; i < count; ++i) {
        Polygon& p = polygons[i];
        if (p.flags & POLY_HIDDEN_AT_START) p.flags |= POLY_HIDDEN | POLY_NON_SOLID;
        const uint32_t g = polygon_group_of(p);
        if (g < 1 || g >= 32) continue;
        if (hidden >> g & 1) p.flags |= POLY_HIDDEN;
        if (passable >> g & 1) p.flags |= POLY_NON_SOLID;
    }
}
