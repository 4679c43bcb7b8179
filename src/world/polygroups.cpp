/*
 * Hides, shows, recolours, hits and shatters the numbered polygon groups of an arena, by writing
 * to the polygons' own flags and colours. A hit can flash a group, which the next partial refresh
 * hides again, and can run the group's command program after leaving the hit point and direction
 * in group_burst. A shatter reads that burst, so it has to be set beforehand. It fills the shared
 * shatter settings, then halves each triangle of the group recursively until the pieces are small
 * enough to become flying chunks, or until no more chunks can be had.
 */
#include "world/polygroups.h"

#include <algorithm>
#include <cmath>

#include "aliens/tr_alcmd.h"
#include "platform/maths.h"
#include "render/draw3d.h"
#include "world/chunks.h"

namespace {

// Returns the flag bits to set and puts the bits to remove in clear. An op without a case of its
// own removes both bits, leaving the group visible and solid.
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

// Touches only the polygons' flags, not the arena's hidden_groups and nonsolid_groups. A later
// full refresh therefore sets again whatever those masks still hold.
void polygon_group_set_state(uint32_t group, int op, int32_t count, Polygon* polygons) {
    if (group < 1 || group > 255 || !polygons) return;
    uint32_t clear;
    const uint32_t set = state_bits(op, &clear);
    for (int32_t i = 0; i < count; ++i) {
        Polygon& p = polygons[i];
        if (polygon_group_of(p) == group) p.flags = (p.flags & ~clear) | set;
    }
}

// A full refresh sets flags from the start flag and the two group masks, and never clears one. A
// partial refresh only ends flashes: it hides the groups noted in flash_groups and empties that
// mask.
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
            // The masks have 32 bits, so a shift by 32 or more would be undefined; groups 32 to
            // 255 have no bit here. For example, flashes of 0x8 hides group 3.
            if (g >= 1 && g < 32 && (flashes >> g & 1)) p.flags |= POLY_HIDDEN;
        }
        arena->flash_groups = 0;
        return;
    }
    const uint32_t hidden = arena->hidden_groups, passable = arena->nonsolid_groups;
    for (int32_t i = 0; i < count; ++i) {
        Polygon& p = polygons[i];
        // Stands before the group test so that polygons outside the masks' range, group 0
        // included, also get their starting state.
        if (p.flags & POLY_HIDDEN_AT_START) p.flags |= POLY_HIDDEN | POLY_NON_SOLID;
        const uint32_t g = polygon_group_of(p);
        if (g < 1 || g >= 32) continue;
        if (hidden >> g & 1) p.flags |= POLY_HIDDEN;
        if (passable >> g & 1) p.flags |= POLY_NON_SOLID;
    }
}

// ---- colour, hits and shattering ----

GroupBurst group_burst;

namespace {

// Also bounds the arena's per-group arrays, which are indexed by group minus 1.
constexpr uint32_t HIT_GROUPS = ARENA_GROUPS;  // groups 1..16 react to hits
// These flags share the reaction byte with the hit kinds, and count only when the byte also
// matches the kind of the hit.
constexpr uint8_t REACT_FLASH = 0x80, REACT_ALWAYS = 0x40, REACT_REPORT = 0x20;
constexpr float SHATTER_MIN_SIZE = 0.05f;  // a size of 0 would split without end
constexpr int SHATTER_MAX_DEPTH = 24;       // midpoints that round onto corners stop shrinking

// Settings of the current shatter, kept outside the recursion so that fragment and spawn_fragment
// need not pass them down.
struct Shatter {
    ArenaRecord* arena;
    int32_t life;  // ticks
    float speed;
    float limit;   // |n|^2 a fragment may keep
    float reach;   // squared, from the burst centre to the farthest corner of the box
    bool radial;
    bool stop;     // the pool ran out
};
Shatter shatter;

// A null arena or a negative count gives a count of 0 and null. The count can be positive while
// the pointer is null, so callers test the pointer too.
Polygon* arena_polygons(ArenaRecord* arena, int32_t* count) {
    const int32_t n = arena ? arena->polygon_count : 0;
    *count = n > 0 ? n : 0;
    return n > 0 ? mem_ref<Polygon>(arena->polygons, uint64_t(n)) : nullptr;
}

// A small enough fragment flies off from the burst: full speed at its centre, none at the
// farthest corner of the group's box.
int spawn_fragment(const float* const p[3], const float* const uv[3], int colour, Material** table, int32_t count) {
    float centroid[3], d[3];
    for (int k = 0; k < 3; ++k) {
        centroid[k] = (p[0][k] + p[1][k] + p[2][k]) / 3.0f;
        d[k] = centroid[k] - group_burst.centre[k];
    }
    const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // The factor falls with the squared distance: with reach 4, a centroid 1 away gets 1 - 1/4 =
    // 0.75. A reach of 0, when the whole box is the burst centre, would divide by zero.
    const float f = shatter.reach > 0.0f ? 1.0f - d2 / shatter.reach : 1.0f;
    float v[3];
    const float s = shatter.speed * f;
    if (!shatter.radial) {
        for (int k = 0; k < 3; ++k) v[k] = group_burst.direction[k] * s;
    } else if (d2 > 0.0f) {
        const float l = std::sqrt(d2);
        for (int k = 0; k < 3; ++k) v[k] = d[k] / l * s;
    } else {
        // A centroid exactly on the burst centre has no outward direction, so it goes along z.
        v[0] = v[1] = 0.0f;
        v[2] = s;
    }
    ChunkRecord* c = chunk_spawn_triangle(arena_chunk_ring(shatter.arena), p[0], p[1], p[2], colour, v, f, uv[0], uv[1],
                                          uv[2], table, count);
    if (!c) {
        shatter.stop = true;
        return 0;
    }
    c->life = shatter.life;
    return 1;
}

// Returns 0 once the chunk pool has run out, which unwinds the whole recursion without trying the
// remaining halves.
int fragment(const float* const p[3], const float* const uv[3], int colour, Material** table, int32_t count, int depth) {
    if (shatter.stop) return 0;
    const float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const float e2[3] = {p[1][0] - p[2][0], p[1][1] - p[2][1], p[1][2] - p[2][2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // n is twice the triangle's area in length, and each halving quarters n2. With size 1 the
    // limit is 0.25: a right triangle with legs of 1 has n2 = 1 and is split, its halves have 0.25
    // and are spawned. The negated test also spawns a NaN triangle instead of splitting it.
    if (!(n2 > shatter.limit) || depth >= SHATTER_MAX_DEPTH) return spawn_fragment(p, uv, colour, table, count);
    const float l02 = distance_sq_3d(p[2], p[0]), l12 = distance_sq_3d(p[2], p[1]),
                l01 = distance_sq_3d(p[1], p[0]);
    // The split edge (a, b) and the corner opposite it (o): halves (a, m, o) and (m, b, o).
    int a = 0, b = 1, o = 2;
    // Only a strictly longest edge replaces the default edge 0-1, so ties stay with the default.
    // Halving any edge halves the area, so the recursion still shrinks.
    if (l02 > l12 && l02 > l01) {
        a = 0, b = 2, o = 1;
    } else if (l12 > l02 && l12 > l01) {
        a = 2, b = 1, o = 0;
    }
    float m[3], muv[2];
    for (int k = 0; k < 3; ++k) m[k] = (p[a][k] + p[b][k]) * 0.5f;
    for (int k = 0; k < 2; ++k) muv[k] = (uv[a][k] + uv[b][k]) * 0.5f;
    const float* first[3] = {p[a], m, p[o]};
    const float* first_uv[3] = {uv[a], muv, uv[o]};
    if (!fragment(first, first_uv, colour, table, count, depth + 1)) return 0;
    const float* second[3] = {m, p[b], p[o]};
    const float* second_uv[3] = {muv, uv[b], uv[o]};
    return fragment(second, second_uv, colour, table, count, depth + 1);
}

}  // namespace

void polygon_group_set_colour(uint32_t group, int colour, ArenaRecord* arena) {
    if (group < 1 || group > 255) return;
    int32_t count = 0;
    Polygon* polygons = arena_polygons(arena, &count);
    for (int32_t i = 0; polygons && i < count; ++i)
        if (polygon_group_of(polygons[i]) == group) polygons[i].colour = int16_t(colour);
}

// Returns GROUP_HIT_REACTED and GROUP_HIT_RAN bits, or 0 when nothing happened. The reaction and
// the program are judged separately, so a program can run on its hit mask alone.
int polygon_group_hit(const GroupHit& hit) {
    ArenaRecord* arena = hit.arena;
    if (!arena || !hit.polygon) return 0;
    const uint32_t g = polygon_group_of(*hit.polygon);
    if (g == 0 || g > HIT_GROUPS) return 0;
    const uint32_t i = g - 1;
    const uint8_t reaction = arena->group_reaction[i];
    int result = 0;
    int damage = hit.damage;
    bool always = false;
    if (reaction & hit.kind) {
        if (reaction & REACT_FLASH) {
            arena->flash_groups |= 1u << g;
            int32_t count = 0;
            // Shows the group now; its bit in flash_groups makes the next partial refresh hide it.
            if (Polygon* polygons = arena_polygons(arena, &count)) polygon_group_set_state(g, GROUP_SHOW, count, polygons);
        }
        if (reaction & REACT_ALWAYS) {
            always = true;
            // A hit without damage still counts as one, so group_hits moves on.
            if (damage == 0) damage = 1;
        }
        if (reaction & REACT_REPORT) result |= GROUP_HIT_REACTED;
    }
    const CmdAddr program = arena->group_program[i];
    if (program && ((arena->group_hit_mask[i] & hit.kind) || always)) {
        for (int k = 0; k < 3; ++k) {
            // Burst and hit total are stored before the program runs, so that its commands find
            // this hit's values.
            group_burst.direction[k] = hit.to[k] - hit.from[k];
            group_burst.centre[k] = hit.point[k];
        }
        // Summed in 64 bits and clamped, since a 32-bit overflow would be undefined.
        const int64_t hits = int64_t(arena->group_hits[i]) + damage;
        arena->group_hits[i] = int32_t(std::clamp<int64_t>(hits, INT32_MIN, INT32_MAX));
        run_commands_once(program, arena, hit.code);
        result |= GROUP_HIT_RAN;
    }
    return result;
}

// Takes the end of the direction before its start; swapping the two would reverse the burst.
int polygon_group_hit_at(ArenaRecord* arena, Polygon* polygon, int damage, int kind, int code, const float point[3],
                         const float direction_end[3], const float direction_start[3]) {
    GroupHit h{arena, polygon, damage, kind, code, {}, {}, {}};
    for (int k = 0; k < 3; ++k) {
        h.point[k] = point[k];
        h.from[k] = direction_start[k];
        h.to[k] = direction_end[k];
    }
    return polygon_group_hit(h);
}

// Relies on the shatter settings that polygon_group_shatter fills in. With a limit of 0, a
// triangle would be split down to the depth limit.
int shatter_flat_fragment(const float p0[3], const float p1[3], const float p2[3], const Polygon& polygon) {
    static const float zero[2] = {0.0f, 0.0f};
    const float* p[3] = {p0, p1, p2};
    const float* uv[3] = {zero, zero, zero};
    return fragment(p, uv, polygon.colour, material_list, material_list_count, 0);
}

int shatter_textured_fragment(const float p0[3], const float p1[3], const float p2[3], const Polygon& polygon,
                              const float uv0[2], const float uv1[2], const float uv2[2], Material** table,
                              int32_t table_count) {
    const float* p[3] = {p0, p1, p2};
    const float* uv[3] = {uv0, uv1, uv2};
    return fragment(p, uv, polygon.colour, table, table_count, 0);
}

// Spawns the pieces but leaves the group's polygons as they are, neither hidden nor made passable.
void polygon_group_shatter(uint32_t group, float life, float size, ArenaRecord* arena, float speed) {
    if (group < 1 || group > 255 || !arena) return;
    // Left set by a shatter that emptied the pool; fragment would then refuse every triangle of
    // this one.
    shatter.stop = false;
    shatter.arena = arena;
    // Saturates: a life past the counter's range is the longest.  One below nothing is none,
    // as counting it down further would wrap it round into the longest.
    shatter.life = std::max(ftoi(double(life) * 30.0), 0);
    shatter.speed = speed;
    // The negated test also catches NaN. A negative size of enough magnitude passes, as squaring
    // drops its sign.
    if (!(std::fabs(size) >= SHATTER_MIN_SIZE)) size = SHATTER_MIN_SIZE;
    shatter.limit = size * size * 0.25f;
    float* dir = group_burst.direction;
    normalize_vector(dir);
    // No direction means the pieces fly outward from the centre instead of all one way.
    shatter.radial = !(dir[0] != 0.0f || dir[1] != 0.0f || dir[2] != 0.0f);
    if (shatter.radial) {
        dir[0] = dir[1] = 0.0f;
        dir[2] = 1.0f;
    }
    int32_t count = 0;
    Polygon* polygons = arena_polygons(arena, &count);
    const int32_t vertex_count = arena->vertex_count;
    const Vertex* vertices = vertex_count > 0 ? mem_ref<Vertex>(arena->vertices, uint64_t(vertex_count)) : nullptr;
    if (!polygons || !vertices) return;
    const auto corner = [&](const Polygon& p, int k, float out[3]) {
        const uint16_t i = p.corners[k];
        if (i >= vertex_count) return false;
        out[0] = vertices[i].x, out[1] = vertices[i].y, out[2] = vertices[i].z;
        return true;
    };
    // The box must cover the whole group before the first piece is spawned, because each piece's
    // speed depends on reach.
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        if (polygon_group_of(polygons[i]) != group) continue;
        for (int k = 0; k < 3; ++k) {
            float c[3];
            if (!corner(polygons[i], k, c)) continue;
            for (int a = 0; a < 3; ++a) {
                lo[a] = any ? std::min(lo[a], c[a]) : c[a];
                hi[a] = any ? std::max(hi[a], c[a]) : c[a];
            }
            any = true;
        }
    }
    if (!any) return;
    shatter.reach = 0.0f;
    for (int a = 0; a < 3; ++a) {
        // On each axis the farther side counts. With the centre at 1 and a box from 0 to 4, that
        // is 9, not 1.
        const float to_lo = group_burst.centre[a] - lo[a], to_hi = group_burst.centre[a] - hi[a];
        shatter.reach += std::max(to_lo * to_lo, to_hi * to_hi);
    }
    const int32_t table_count = std::max<int32_t>(arena->texture_name_count, 0);
    Material** table = table_count > 0 ? mem_ref<Material*>(arena->material_table, uint64_t(table_count)) : nullptr;
    for (int32_t i = 0; i < count && !shatter.stop; ++i) {
        const Polygon& p = polygons[i];
        if (polygon_group_of(p) != group) continue;
        float c[3][3];
        // One bad vertex index drops the whole polygon, whereas the box above only skips that
        // corner.
        if (!corner(p, 0, c[0]) || !corner(p, 1, c[1]) || !corner(p, 2, c[2])) continue;
        // A negative colour is a flat colour without texture coordinates; others are looked up in
        // the arena's own material table.
        if (p.colour < 0) {
            shatter_flat_fragment(c[0], c[1], c[2], p);
        } else {
            float uv[3][2];
            polygon_uv(p, uv);
            shatter_textured_fragment(c[0], c[1], c[2], p, uv[0], uv[1], uv[2], table, table ? table_count : 0);
        }
    }
}

// Also drops the arena pointer, which shatter keeps after a shatter has finished.
void polygroups_state_reset() {
    group_burst = GroupBurst{};
    shatter = Shatter{};
}
