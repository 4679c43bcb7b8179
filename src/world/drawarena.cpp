/*
 * Draws an arena in three steps: its vertices are projected, the moving things in it are gathered
 * into one flat node list, and the tree walk gets both. The gathering functions take nodes from
 * draw_list_add and fill in a box, a depth, flags and a draw function. The list is shared state
 * that starts over with each arena, so its nodes hold only until the next draw_arena that gets
 * past its early returns. Hooks supply the transforms, the projectiles and the debris, and a hook
 * left null simply adds nothing.
 */
#include "world/drawarena.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/debuglog.h"
#include "platform/game_state.h"
#include "platform/maths.h"
#include "render/camera_record.h"
#include "render/materials.h"
#include "render/vertstack.h"
#include "world/camera.h"
#include "world/collide.h"
#include "world/ruderuza.h"

ArenaRecord* arena_being_drawn;
int32_t debug_entry_boxes;
DisplayNode arena_nodes[DISPLAY_NODE_MAX];
int32_t arena_node_count;
DrawArenaHooks draw_arena_hooks;

namespace {

constexpr float HERO_FLOAT_RAISE = 8.0f;
constexpr float BEAM_END_RAISE = 5.0f;
constexpr float SCREEN_LIMIT = 32767.0f;
constexpr int PROJECTILE_SLOTS = 3;
constexpr int BEAM_SEGMENTS = 4;
constexpr uint8_t BEAM_ALL = 255;
constexpr int BEAM_MASK_AT = 721 - 720;  // inside the record's kind data
constexpr int BEAM_ENDS_AT = 722 - 720;

// A screen coordinate as an integer: clamped first, so that a point far off the view or
// not a number at all gives a defined value.
int32_t screen_int(float v) {
    // The negated test also catches a value that is not a number, since comparisons with one are
    // false. So -40000 and NaN both give -32767.
    if (!(v >= -SCREEN_LIMIT)) return int32_t(-SCREEN_LIMIT);
    if (v > SCREEN_LIMIT) return int32_t(SCREEN_LIMIT);
    return int32_t(v);
}

void add_hero_node() {
    if (sniper_view_shown()) return;
    if (damp.ridden_object && (damp.ride_flags[0] & 0x20)) return;
    DisplayNode* n = draw_list_add();
    std::memcpy(n->point_one, damp.hero_box, 3 * sizeof(float));
    std::memcpy(n->point_two, damp.hero_box + 3, 3 * sizeof(float));
    // Only the second corner is raised, so the box grows while the hero floats and its first
    // corner stays put.
    if (damp.floating) n->point_two[2] += HERO_FLOAT_RAISE;
    n->object = nullptr;
    n->flags = NODE_PLAIN;
    n->draw = draw_hooks.hero_draw;

    const float feet[3] = {damp.position[0], damp.position[1], damp.position[2]};
    ProjectedVertex v;
    transform_and_project(camera.world_to_view, feet, v);
    std::memcpy(damp.hero_projected, &v, sizeof v);
    // A point off the view window still has its screen point (the hero's sprite follows
    // him past the edges); only one nearer than the near plane has none worth keeping.
    const bool feet_usable = !(v.outcode & OUTCODE_NEAR);
    // While the hero breaks up, the screen point stays at the last one stored.
    if (!damp.breakup_hero && feet_usable) {
        damp.hero_screen_x = screen_int(v.sx);
        damp.hero_screen_y = screen_int(v.sy);
    }
    n->depth = v.z;
    // Projecting a point one unit above the feet gives the scale at the hero's distance. With the
    // feet at row 200 and this point at 188.4 the difference is -11.6, stored as -11, so the sign
    // is kept.
    const float above[3] = {damp.position[0], damp.position[1], damp.position[2] + 1.0f};
    ProjectedVertex a;
    transform_and_project(camera.world_to_view, above, a);
    if (feet_usable && !(a.outcode & OUTCODE_NEAR))
        damp.pixels_per_unit = screen_int(a.sy - float(damp.hero_screen_y));
}

// A beam from one point to another; raise lifts the top of its box (where it is hung on
// the tree) but not the end it is drawn to, which the depth carries.
void add_beam(const AlienRecord& alien, const float from[3], const float to[3], float raise = 0.0f) {
    ProjectedVertex a, b;
    transform_and_project(camera.world_to_view, from, a);
    transform_and_project(camera.world_to_view, to, b);
    // A bit set in both outcodes means that both ends lie outside the same edge of the view, so no
    // part of the beam can show. Testing this first saves a list node.
    if (a.outcode & b.outcode) return;
    DisplayNode* n = draw_list_add();
    std::memcpy(n->point_one, from, 3 * sizeof(float));
    std::memcpy(n->point_two, to, 3 * sizeof(float));
    n->point_two[2] += raise;
    n->depth = to[2];
    n->flags = NODE_PLAIN | NODE_SEGMENT;
    n->extra = alien.kind_data[0];
    n->draw = beam_node_draw;
}

// The mask byte selects the layout of the four stored points. 255 makes each of them the end of a
// beam from attach points 1 to 4; otherwise bits 0 and 1 each turn on a beam between a pair of
// points. A mask of 2 draws one beam, from ends[2] to ends[3].
void add_beams(const AlienRecord& alien) {
    const uint8_t mask = alien.kind_data[BEAM_MASK_AT];
    if (!mask) return;
    float ends[BEAM_SEGMENTS][3];
    // The floats start at byte 722 of the record, which is not a multiple of four, so they are
    // copied out rather than read in place.
    std::memcpy(ends, alien.kind_data + BEAM_ENDS_AT, sizeof ends);
    if (mask == BEAM_ALL) {
        for (int g = 0; g < BEAM_SEGMENTS; ++g) {
            // An end at exactly the origin means that this attach point has no beam.
            if (ends[g][0] == 0.0f && ends[g][1] == 0.0f && ends[g][2] == 0.0f) continue;
            const float from[3] = {alien.attach_points[g + 1][0], alien.attach_points[g + 1][1],
                                   alien.attach_points[g + 1][2]};
            add_beam(alien, from, ends[g]);
        }
        return;
    }
    for (int beam = 0; beam < 2; ++beam) {
        if (!(mask & (1 << beam))) continue;
        add_beam(alien, ends[2 * beam], ends[2 * beam + 1], BEAM_END_RAISE);
    }
}

// The platform the sniper stands on: its platform part goes on a node of its own, drawn
// with the hero's list.
void split_sniper_platform(DisplayNode* n) {
    const uint32_t bit = damp.sniper_platform_bit;
    const bool others = (n->extra & ~bit) != 0;
    // The split needs other parts left to draw and a free node: on a full list draw_list_add would
    // hand back the last node, which may be n itself. With extra 0111 and bit 0010 the copy draws
    // 0010 and n keeps 0101. In the other cases the whole node goes to the hero's list.
    if ((n->extra & bit) && others && !(n->flags & NODE_HERO_LIST) && arena_node_count - 1 < DISPLAY_NODE_MAX - 2) {
        DisplayNode* copy = draw_list_add();
        *copy = *n;
        copy->extra = bit;
        copy->flags |= NODE_HERO_LIST;
        n->extra &= ~bit;
    } else {
        n->flags |= NODE_HERO_LIST;
    }
}

void add_alien_nodes(ArenaRecord* arena) {
    AlienHandle next = arena->aliens;
    // The pool size bounds the walk, so a list that loops back on itself still ends.
    for (int steps = 0; next && steps < ALIEN_POOL_SIZE; ++steps) {
        AlienRecord* alien = alien_ref(next);
        if (!alien) break;
        // Taken before the skips below, so that each of them still moves on to the next alien.
        next = alien->next;
        if (!alien->live) continue;
        // Special objects are marked in flags_b (0x10 of the byte at 329), where the thrown
        // items set it; 0x10 of flags_a is the non-solid bit and says nothing of drawing.
        if (alien->flags_b & ALIEN_SPECIAL) {
            // The transform still runs for a special object, but its result is ignored and no node
            // is made here.
            if (draw_arena_hooks.alien_transform) draw_arena_hooks.alien_transform(alien);
            continue;
        }
        const bool visible = draw_arena_hooks.alien_transform && draw_arena_hooks.alien_transform(alien);
        if (visible) {
            DisplayNode* n = draw_list_add();
            const bool sprite = alien->type_index == 0xFFFF;
            n->draw = sprite ? draw_arena_hooks.alien_sprite_draw : draw_hooks.alien_model_draw;
            n->flags = sprite ? NODE_PLAIN : 0;
            n->object = alien;
            std::memcpy(n->point_one, alien->box, 3 * sizeof(float));
            std::memcpy(n->point_two, alien->box + 3, 3 * sizeof(float));
            const AlienModel* model = collide_hooks.alien_model ? collide_hooks.alien_model(alien) : nullptr;
            n->extra = 0;
            if (game_state.split_models && !(alien->flags_b & 0x80) && model) {
                const int32_t part_count = model->part_count;  // packed: read by value
                const int parts = std::clamp<int32_t>(part_count, 0, 32);
                // Shifting a 32-bit value by 32 is undefined, so a full set of parts is handled
                // apart. Five parts give 0x1F, and with hidden_parts 0x04 the node draws 0x1B.
                const uint32_t all = parts >= 32 ? 0xFFFFFFFFu : (1u << parts) - 1;
                n->extra = all & ~alien->hidden_parts;
            }
            // This replaces the part mask and the flags set above, so it has to come before
            // NODE_HERO_LIST is added below, or that flag would be lost.
            if (level_start_hooks.enemy_model && alien->model == level_start_hooks.enemy_model(0)) {
                n->extra = 0;
                n->flags = NODE_PLAIN;
            }
            if (damp.ridden_object == alien_handle(alien) && (damp.ride_flags[2] & 0x02)) n->flags |= NODE_HERO_LIST;
            n->depth = (alien->depth_near + alien->depth_far) * 0.5f;
            // Left until last because the split copies the whole node: depth, box and flags must
            // be final by now.
            if (damp.sniper_platform == alien_handle(alien)) split_sniper_platform(n);
        }
        // Beams are added even when the alien itself is not visible, since a beam can reach into
        // view from outside; add_beam makes its own test.
        add_beams(*alien);
    }
}

}  // namespace

DisplayNode* draw_list_add() {
    // The list hands out at most DISPLAY_NODE_MAX - 1 nodes, so the last one sits at
    // DISPLAY_NODE_MAX - 2. On overflow that node is cleared and overwritten, and callers get a
    // usable pointer without having to test for null.
    if (arena_node_count >= DISPLAY_NODE_MAX - 1) {
        if (game_state.development_mode) fatal_error("Overflowed MaxObjects in draw_arena");
        DisplayNode* last = &arena_nodes[DISPLAY_NODE_MAX - 2];
        *last = DisplayNode{};
        return last;
    }
    DisplayNode* n = &arena_nodes[arena_node_count++];
    *n = DisplayNode{};
    return n;
}

void draw_wire_box(const float a[3], const float b[3]) {
    const float x[2] = {a[0], b[0]}, y[2] = {a[1], b[1]}, z[2] = {a[2], b[2]};
    // The two bits of i pick one of four corner pairs, and each pass draws one edge along x, one
    // along y and one along z: twelve edges in all.
    for (int i = 0; i < 4; ++i) {
        const int p = i & 1, q = i >> 1;
        draw_world_line(x[0], y[p], z[q], x[1], y[p], z[q]);
        draw_world_line(x[p], y[0], z[q], x[p], y[1], z[q]);
        draw_world_line(x[p], y[q], z[0], x[p], y[q], z[1]);
    }
}

void draw_world_line(float x1, float y1, float z1, float x2, float y2, float z2) {
    const float a[3] = {x1, y1, z1}, b[3] = {x2, y2, z2};
    ProjectedVertex pa, pb;
    transform_and_project(camera.world_to_view, a, pa);
    transform_and_project(camera.world_to_view, b, pb);
    draw_line_3d(pa, pb, 1);
}

void draw_arena(ArenaRecord* arena) {
    const BspGeometry g = arena_geometry(arena);
    // An arena evicted, streaming or not yet loaded has nothing to draw.
    if (!g.nodes || !g.vertices || !g.polygons) return;
    // Taken from a shared stack and given back after the tree walk with the same count. A return
    // added between the two would have to release it as well.
    ProjectedVertex* projected = vertex_stack_alloc(g.vertex_count);
    if (!projected) return;
    for (int32_t i = 0; i < g.vertex_count; ++i) {
        const float p[3] = {g.vertices[i].x, g.vertices[i].y, g.vertices[i].z};
        transform_and_project(camera.world_to_view, p, projected[i]);
    }
    const int32_t texture_names = arena->texture_name_count;  // packed: read by value
    // The table is looked up for at least one entry, while material_list_count keeps the record's
    // own count, or 0 when there is no table.
    const int32_t names = std::max<int32_t>(texture_names, 1);
    material_list = mem_ref<Material*>(arena->material_table, uint64_t(names));
    material_list_count = material_list ? arena->texture_name_count : 0;
    arena_node_count = 0;

    if (arena_handle(arena) == damp.current_arena) add_hero_node();
    if (damp.aliens_active) {
        add_alien_nodes(arena);
        for (int slot = 0; slot < PROJECTILE_SLOTS; ++slot) {
            if (!draw_arena_hooks.projectile_node) break;
            // The hook fills a local node first, so a slot with nothing flying in this arena uses
            // up no place in the list.
            DisplayNode node{};
            if (!draw_arena_hooks.projectile_node(slot, arena, &node)) continue;
            DisplayNode* n = draw_list_add();
            *n = node;
            n->draw = draw_arena_hooks.projectile_draw;
        }
    }
    if (draw_arena_hooks.chunk_nodes) draw_arena_hooks.chunk_nodes(arena);

    // Set before the walk and left set after it, until another arena is drawn or the state is
    // reset.
    arena_being_drawn = arena;
    const float eye[3] = {camera.eye[0], camera.eye[1], camera.eye[2]};
    draw_bsp_world(eye, g.nodes, g.polygons, projected, arena_node_count, arena_nodes);
    vertex_stack_release(projected, g.vertex_count);

    // The boxes project their own corners, so they can be drawn after the vertex stack has been
    // released.
    if (debug_entry_boxes) {
        const ArenaEntry* e = arena_entries(*arena);
        for (int32_t i = 0; e && i < arena->entry_count; ++i) {
            const ArenaEntry& en = e[i];
            if (en.type == ENTRY_SHOW || en.type == ENTRY_PRELOAD || en.type == ENTRY_CONNECT) {
                const float a[3] = {en.x0, en.y0, en.z0}, b[3] = {en.x1, en.y1, en.z1};
                draw_wire_box(a, b);
            } else if (en.type == ENTRY_MARKER || en.type == ENTRY_ROAM) {
                // Only the first corner is used for these entries, shown as a unit cube standing
                // on it: a marker at (10, 20, 0) spans 9.5 to 10.5, 19.5 to 20.5 and 0 to 1.
                const float a[3] = {en.x0 - 0.5f, en.y0 - 0.5f, en.z0}, b[3] = {en.x0 + 0.5f, en.y0 + 0.5f, en.z0 + 1};
                draw_wire_box(a, b);
            }
        }
        if (draw_arena_hooks.fan_debug_boxes) draw_arena_hooks.fan_debug_boxes(arena);
    }
}

void draw_arena_reset() {
    arena_being_drawn = nullptr;
    debug_entry_boxes = 0;
    arena_node_count = 0;
    // The hooks are cleared too, so they have to be set again before the next draw.
    draw_arena_hooks = DrawArenaHooks{};
}
