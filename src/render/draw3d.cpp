/*
 * Draws an arena from back to front and takes triangles and lines from view space to the screen
 * fillers. A draw stores its arrays and the eye in bsp_draw, sends each moving node down the BSP
 * tree to a side list, then walks the tree, drawing lists and polygons in painter's order and
 * emptying each list as it is reached. Polygons pass through the clipper as a corner loop, come
 * out as a fan of screen triangles, and their colour code picks the filler. The side lists live
 * inside the BSP records and hold pool references, so a node must belong to a known pool before it
 * is hung.
 */
#include "render/draw3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "render/camera_record.h"
#include "render/raster.h"
#include "render/vertstack.h"
#include "render/view.h"

DrawHooks draw_hooks;
// The hero's node starts at -1 because 0 is a real node, the root.
BspDrawState bsp_draw = {nullptr, nullptr, nullptr, {}, nullptr, 0, 0, -1, 0};
int32_t wireframe_colour;
Material** fill_materials;
int32_t fill_material_count;
uint32_t* fill_profile_slot;
uint32_t fill_triangle_count;

namespace {

// The deepest walk a tree of 16-bit node indices can need.
constexpr int WALK_DEPTH = 32768;
// Shared by all calls of bsp_draw_node, which fills from slot 0, so a node's draw function must
// not start another walk.
int walk_stack[WALK_DEPTH];
bool walk_side[WALK_DEPTH];

// Positive in front of the plane, negative behind. It is a distance only if the normal has length
// one, which place_box relies on when it compares it with a radius.
float plane_value(const float plane[4], const float p[3]) {
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}

// The side lists live in the packed BSP records: read and written whole.
DisplayNodeRef list_head(int node, int front) {
    const BspNode& b = bsp_draw.nodes[node];
    return front ? b.front_items : b.back_items;
}

void set_list_head(int node, int front, DisplayNodeRef h) {
    BspNode& b = bsp_draw.nodes[node];
    if (front)
        b.front_items = h;
    else
        b.back_items = h;
}

void node_plane(int node, float plane[4]) {
    const BspNode& b = bsp_draw.nodes[node];
    for (int i = 0; i < 4; ++i) plane[i] = b.plane[i];
}

// A negative child means the tree ends on that side.
int16_t child_of(int node, bool front) {
    const BspNode& b = bsp_draw.nodes[node];
    return front ? b.front_child : b.back_child;
}

// ---- clipping ----

struct ClipCorner {
    ProjectedVertex p;
    float u, v;
};

// A stage adds at most one corner for each pair of crossings, and n corners have at most n
// crossings, rounded down to even. So three corners can grow to 4, 6, 9, 13 and 19 at worst, even
// if rounding has spoilt the convex shape.
constexpr int CLIP_CORNERS = 20;  // every corner five stages can make of three

struct ClipStage {
    int32_t bit;
    int32_t next_bits;  // the bits a crossing point may take after this stage
};
// The near plane comes first, so the side tests that follow see a positive z. A bit leaves
// next_bits once its plane is done, or when the new point cannot break it: a point on x = -z with
// z above 0 is not beyond x = z.
constexpr ClipStage CLIP_STAGES[5] = {
    {OUTCODE_NEAR, OUTCODE_LEFT | OUTCODE_RIGHT | OUTCODE_BELOW | OUTCODE_ABOVE},
    {OUTCODE_LEFT, OUTCODE_BELOW | OUTCODE_ABOVE},
    {OUTCODE_RIGHT, OUTCODE_BELOW | OUTCODE_ABOVE},
    {OUTCODE_BELOW, 0},
    {OUTCODE_ABOVE, 0},
};

// Where the edge from p to q meets the plane of bit, t measured from p.
float crossing_t(int32_t bit, const ProjectedVertex& p, const ProjectedVertex& q) {
    // Each case solves the plane's equation along the edge. For the left plane, x + z = 0: p at x
    // -3, z 1 and q at x 1, z 1 give t = (3 - 1) / (0 + 4) = 0.5, the point x -1, z 1. The ends
    // must lie on different sides, or the divisor may be zero.
    switch (bit) {
    case OUTCODE_NEAR: return (NEAR_PLANE_Z - p.z) / (q.z - p.z);
    case OUTCODE_LEFT: return (-p.x - p.z) / ((q.z - p.z) + (q.x - p.x));
    case OUTCODE_RIGHT: return (p.z - p.x) / ((q.x - p.x) - (q.z - p.z));
    case OUTCODE_BELOW: return (p.z - p.y) / ((q.y - p.y) - (q.z - p.z));
    default: return (-p.z - p.y) / ((q.y - p.y) + (q.z - p.z));
    }
}

// The first outside bit of bits that the point's position holds.
int32_t crossing_outcode(const ProjectedVertex& v, int32_t bits) {
    // One bit is enough, since the tests run in stage order: the stage of that bit drops the
    // point, and the crossings that replace it are tested against the later planes.
    if ((bits & OUTCODE_LEFT) && v.x < -v.z) return OUTCODE_LEFT;
    if ((bits & OUTCODE_RIGHT) && v.x > v.z) return OUTCODE_RIGHT;
    if ((bits & OUTCODE_BELOW) && v.y > v.z) return OUTCODE_BELOW;
    if ((bits & OUTCODE_ABOVE) && v.y < -v.z) return OUTCODE_ABOVE;
    return 0;
}

// Position and (u, v) are mixed linearly, which is right here because it happens in view space,
// before the division by z.
ClipCorner crossing(const ClipStage& stage, const ClipCorner& p, const ClipCorner& q, float* t_out = nullptr) {
    const float t = crossing_t(stage.bit, p.p, q.p);
    ClipCorner c;
    c.p.x = p.p.x + (q.p.x - p.p.x) * t;
    c.p.y = p.p.y + (q.p.y - p.p.y) * t;
    c.p.z = p.p.z + (q.p.z - p.p.z) * t;
    c.u = p.u + (q.u - p.u) * t;
    c.v = p.v + (q.v - p.v) * t;
    // Puts the point exactly on the plane, so that rounding in the mix cannot leave it a little
    // outside and project it past the view's edge.
    switch (stage.bit) {
    case OUTCODE_NEAR: c.p.z = NEAR_PLANE_Z; break;
    case OUTCODE_LEFT: c.p.z = -c.p.x; break;
    case OUTCODE_RIGHT: c.p.z = c.p.x; break;
    case OUTCODE_BELOW: c.p.z = c.p.y; break;
    default: c.p.z = -c.p.y; break;
    }
    // A point still outside a later plane gets no screen position; it must be cut away before a
    // filler sees it.
    c.p.sx = c.p.sy = 0.0f;
    c.p.outcode = crossing_outcode(c.p, stage.next_bits);
    if (c.p.outcode == 0) project_vertex(c.p);
    if (t_out) *t_out = t;
    return c;
}

// Cuts the closed loop of corners at one plane, keeping their order. A triangle with one corner
// outside becomes four corners, with two outside three, and with all outside none. out must not be
// the same buffer as in.
int clip_stage(const ClipStage& stage, const ClipCorner* in, int n, ClipCorner* out) {
    int k = 0;
    for (int i = 0; i < n; ++i) {
        const ClipCorner& p = in[i];
        const ClipCorner& q = in[i + 1 == n ? 0 : i + 1];
        const bool p_out = p.p.outcode & stage.bit, q_out = q.p.outcode & stage.bit;
        if (!p_out) out[k++] = p;
        // The crossing goes in after p and before q's own turn, which keeps the loop in order
        // whether the edge leaves or enters.
        if (p_out != q_out) out[k++] = crossing(stage, p, q);
    }
    return k;
}

ScreenCorner screen_corner(const ClipCorner& c) { return {c.p.sx, c.p.sy, c.p.z, c.u, c.v}; }

void fill_material(int code, const ScreenCorner& t, const ScreenCorner& m, const ScreenCorner& l) {
    // There is no test for a negative code: the caller passes only codes from 0 up.
    const Material* material = fill_materials && code < fill_material_count ? fill_materials[code] : nullptr;
    if (!material) {
        flat_triangle_fill(BAD_MATERIAL_COLOUR, t, m, l);
        return;
    }
    if (!material_texels(*material)) {
        // The name may fill its field without a terminator; the extra zero byte here ends it for
        // the log.
        char name[MATERIAL_NAME_SIZE + 1] = {};
        std::memcpy(name, material->name, MATERIAL_NAME_SIZE);
        debug_logf("Bad OBA/OB3/BSP color %s", name);
        flat_triangle_fill(BAD_MATERIAL_COLOUR, t, m, l);
        return;
    }
    tri_textured_persp(*material, t, m, l);
}

// ---- lines ----

// An end of a 3D line with its colour, which a cut carries to the cut point.
struct LineEnd {
    ClipCorner c;
    float colour;
};

// Clips a line to the view; false when nothing of it is left.  A cut end takes the colour
// of the line at the cut, between the colours the two ends have then.
bool clip_line(LineEnd& a, LineEnd& b) {
    // Both ends outside the same plane: no part of the line can be in view.
    if (a.c.p.outcode & b.c.p.outcode) return false;
    for (const ClipStage& stage : CLIP_STAGES) {
        const bool a_out = a.c.p.outcode & stage.bit, b_out = b.c.p.outcode & stage.bit;
        if (!a_out && !b_out) continue;
        // A cut at an earlier plane can give an end a new bit, so the two may share one here
        // though they did not at the start.
        if (a_out && b_out) return false;
        // From here a is the inside end and t runs from it. The ends can therefore come back
        // exchanged, each with its own colour. With 17 at a and 37 at b, a cut at t 0.25 leaves b
        // with 17 + 20 * 0.25 = 22.
        if (a_out) std::swap(a, b);
        float t = 1.0f;
        b.c = crossing(stage, a.c, b.c, &t);
        b.colour = a.colour + (b.colour - a.colour) * t;
    }
    return (a.c.p.outcode | b.c.p.outcode) == 0;
}

// Truncated to an int in 0..limit (a NaN gives 0).
int pixel_of(float v, int limit) {
    if (!(v >= 0.0f)) return 0;
    // The limit is compared as a float first, because converting a float too large for an int is
    // undefined.
    return v >= float(limit) ? limit : int(v);
}

// Screen position of a clipped end.  The bottom plane projects onto row 360, the guard
// row under the view: an end there keeps its row, so the line is not bent.
void end_pixel(const ProjectedVertex& p, int& x, int& y) {
    x = pixel_of(p.sx, VIEW_WIDTH - 1);
    y = pixel_of(p.sy, VIEW_HEIGHT);
}

// A colour truncated; one that is no number (or far out of range) gives fallback.
int colour_of(float c, int fallback) { return c > -1.0e6f && c < 1.0e6f ? int(c) : fallback; }

LineEnd line_end(const ProjectedVertex& p, int colour) { return {{p, 0.0f, 0.0f}, float(colour)}; }

}  // namespace

// ---- triangles ----

void draw_triangle(const ProjectedVertex& a, const ProjectedVertex& b, const ProjectedVertex& c, const float uv[3][2],
                   int colour) {
    if (!game_state.draw_frame) return;
    // Three corners beyond one plane cannot show. A triangle whose corners are outside different
    // planes may still cross the view and goes on to the clipper.
    if (a.outcode & b.outcode & c.outcode) return;
    // Refreshed on each call because the fill reads these globals; a direct call of
    // fill_triangle_by_colour uses whatever the last triangle left here.
    fill_materials = material_list;
    fill_material_count = material_list_count;
    // The stages read one buffer and write the other in turn. Corners with outcode 0 keep the
    // screen position they came with, so the caller must have projected them.
    ClipCorner buffers[2][CLIP_CORNERS];
    ClipCorner* corners = buffers[0];
    corners[0] = {a, uv[0][0], uv[0][1]};
    corners[1] = {b, uv[1][0], uv[1][1]};
    corners[2] = {c, uv[2][0], uv[2][1]};
    int n = 3;
    int32_t codes = a.outcode | b.outcode | c.outcode;
    if (codes) {
        for (const ClipStage& stage : CLIP_STAGES) {
            // Planes that no corner is outside are skipped. codes is rebuilt after each stage,
            // since a crossing can be outside a later plane that no original corner was marked
            // for.
            if (!(codes & stage.bit)) continue;
            ClipCorner* out = corners == buffers[0] ? buffers[1] : buffers[0];
            n = clip_stage(stage, corners, n, out);
            corners = out;
#ifdef CLIPDEBUG
            for (int i = 0; i < n; ++i) fprintf(stderr, "stage %d: %g %g %g code %d\n", stage.bit, corners[i].p.x, corners[i].p.y, corners[i].p.z, corners[i].p.outcode);
#endif
            if (n < 3) return;
            codes = 0;
            for (int i = 0; i < n; ++i) codes |= corners[i].p.outcode;
        }
        // A corner with a bit left may have no valid screen position, so the whole polygon is
        // dropped.
        if (codes) return;
    }
    // A convex loop of n corners makes a fan of n - 2 triangles around corner 0: five corners give
    // 0 1 2, 0 2 3 and 0 3 4.
    const ScreenCorner first = screen_corner(corners[0]);
    for (int i = 1; i + 1 < n; ++i)
        fill_triangle_by_colour(first, screen_corner(corners[i]), screen_corner(corners[i + 1]), colour);
}

// Sorts the corners from top to bottom by sy with three swaps, (u, v) moving along, then chooses
// the filler by the range of the code. The order of the tests matters: the backdrop codes lie
// inside the wider range that is filled flat.
void fill_triangle_by_colour(ScreenCorner a, ScreenCorner b, ScreenCorner c, int colour) {
    if (b.sy < a.sy) std::swap(a, b);
    if (c.sy < b.sy) std::swap(b, c);
    if (b.sy < a.sy) std::swap(a, b);
    fill_triangle_count++;
    const uint32_t start = read_cycle_counter();
    if (colour >= 0) {
        fill_material(colour, a, b, c);
    } else if (colour >= -255) {
        flat_triangle_fill(-colour, a, b, c);
    } else if (colour >= COLOUR_BACKDROP_FIRST && colour <= COLOUR_BACKDROP_LAST) {
        // The filler gets the offset from the centre code, -10 to 10: code -1005 gives -5.
        background_triangle_fill(colour - COLOUR_BACKDROP_CENTRE, a, b, c);
    } else if (colour > COLOUR_SHADE_FIRST) {
        // The codes -256 to -1023 outside the backdrop range keep the low byte of their positive
        // value: -300 gives 300 & 255 = 44.
        flat_triangle_fill((-colour) & 0xFF, a, b, c);
    } else if (colour >= COLOUR_WAVE + 1) {
        // Codes -1024 to -1027: -1026 gives row 2.
        shade_triangle_fill(shade_row(COLOUR_SHADE_FIRST - colour), a, b, c);
    } else if (colour == COLOUR_WAVE) {
        wave_triangle_fill(a, b, c);
    } else {
        // Rows start again at 0 below the wave code: -1031 gives row 2.
        shade_triangle_fill(shade_row(COLOUR_SHADE_MORE - colour), a, b, c);
    }
    // The unsigned difference stays right when the counter wraps once during the fill.
    if (fill_profile_slot) *fill_profile_slot += read_cycle_counter() - start;
}

// ---- lines ----

void draw_line_3d(const ProjectedVertex& a, const ProjectedVertex& b, int colour) {
    if (!view_buffer) return;
    // The line has one colour, so the end colours carried through the clipper are dummies.
    LineEnd p = line_end(a, 0), q = line_end(b, 0);
    if (!clip_line(p, q)) return;
    int x0, y0, x1, y1;
    end_pixel(p.c.p, x0, y0);
    end_pixel(q.c.p, x1, y1);
    // Shade codes remap the pixels already there, -1024 being 0 and -1026 being 2.
    if (colour <= COLOUR_SHADE_FIRST)
        draw_line_remap(COLOUR_SHADE_FIRST - colour, x0, y0, x1, y1);
    else
        draw_line(colour & 0xFF, x0, y0, x1, y1);
}

void draw_line_3d_shaded(const ProjectedVertex& a, const ProjectedVertex& b, int colour_a, int colour_b) {
    if (!view_buffer) return;
    LineEnd p = line_end(a, colour_a), q = line_end(b, colour_b);
    if (!clip_line(p, q)) return;
    const int c0 = colour_of(p.colour, colour_a);
    const int c1 = colour_of(q.colour, colour_b);
    int x0, y0, x1, y1;
    end_pixel(p.c.p, x0, y0);
    end_pixel(q.c.p, x1, y1);
    draw_line_shaded_2d(c0, c1, x0, y0, x1, y1);
}

// Here depth is both the sort key and the world z of the far end, so changing it for sorting also
// moves the beam. point_two[2] is not read.
void beam_node_draw(DisplayNode* node) {
    ProjectedVertex a, b;
    const float far_end[3] = {node->point_two[0], node->point_two[1], node->depth};
    const Matrix34 world_to_view = camera.world_to_view;
    transform_and_project(world_to_view, node->point_one, a);
    transform_and_project(world_to_view, far_end, b);
    draw_line_3d_shaded(a, b, 17, 37);
}

// A material code has no single colour, so its outline takes entry 1. A flat code gives its
// palette entry, -40 giving 40; lower codes pass unchanged for draw_line_3d to decode.
int outline_colour(int colour) {
    if (colour >= 0) return 1;
    if (colour >= -255) return -colour;
    return colour;
}

// value is the plane's value at first, and b is how much it changes on the way to second. With 2
// at first and -6 at second, b is -8 and t is 0.25. A segment parallel to the plane gives second
// itself.
void segment_plane_point(float value, const float first[3], const float second[3], const float plane[4], float out[3]) {
    const float d[3] = {second[0] - first[0], second[1] - first[1], second[2] - first[2]};
    const float b = plane[0] * d[0] + plane[1] * d[1] + plane[2] * d[2];
    const float t = b != 0.0f ? -value / b : 1.0f;
    for (int i = 0; i < 3; ++i) out[i] = first[i] + t * d[i];
}

// ---- side lists ----

namespace {

// A reference: the pool's number in the top bits, the record's index plus one below.
constexpr int POOL_SHIFT = 24;
// Indices start at 1 so that a reference of 0 can mean none. Record 4 of pool 2 is 0x02000005.
constexpr uint32_t INDEX_MASK = (1u << POOL_SHIFT) - 1;

struct DisplayPool {
    char* first;  // null: free
    uint32_t stride;
    int32_t count;
};
// Pool 0 is the draw in progress (bsp_draw), whose count grows as nodes are split.
DisplayPool display_pools[DISPLAY_POOL_MAX];

// Pool 0 is made afresh from bsp_draw on each call, so a node just appended by a split can be
// referred to at once.
DisplayPool pool_of(int number) {
    if (number == 0)
        return {reinterpret_cast<char*>(bsp_draw.display_nodes), uint32_t(sizeof(DisplayNode)), bsp_draw.display_count};
    return display_pools[number];
}

}  // namespace

// Also returns 0 for a null array, a stride too short for a DisplayNode, or a count that is not
// positive or whose indices would not fit under the pool number.
int display_pool_register(void* first, uint32_t stride, int count) {
    if (!first || stride < sizeof(DisplayNode) || count <= 0 || uint32_t(count) >= INDEX_MASK) return 0;
    for (int p = 1; p < DISPLAY_POOL_MAX; ++p) {
        if (display_pools[p].first) continue;
        display_pools[p] = {static_cast<char*>(first), stride, count};
        return p;
    }
    return 0;
}

// References into the pool resolve to null from now on, which ends a list at the first of them.
// The slot may be given out again, and an old reference would then name the new pool's record, so
// the nodes must be off the lists first.
void display_pool_unregister(int pool) {
    if (pool > 0 && pool < DISPLAY_POOL_MAX) display_pools[pool] = DisplayPool{};
}

DisplayNode* display_node_of(DisplayNodeRef ref) {
    const uint32_t number = ref >> POOL_SHIFT, index = ref & INDEX_MASK;
    if (index == 0 || number >= uint32_t(DISPLAY_POOL_MAX)) return nullptr;
    const DisplayPool p = pool_of(int(number));
    // The index is one-based, so one equal to the count still names the last record.
    if (!p.first || index > uint32_t(p.count)) return nullptr;
    return reinterpret_cast<DisplayNode*>(p.first + size_t(index - 1) * p.stride);
}

DisplayNodeRef display_node_ref(const DisplayNode* node) {
    if (!node) return 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(node);
    for (int number = 0; number < DISPLAY_POOL_MAX; ++number) {
        const DisplayPool p = pool_of(number);
        const uintptr_t first = reinterpret_cast<uintptr_t>(p.first);
        if (!p.first || at < first) continue;
        const uintptr_t offset = at - first;
        // The address must be the exact start of a record; a pointer into the middle of one gives
        // no reference.
        if (offset % p.stride != 0 || offset / p.stride >= uintptr_t(p.count)) continue;
        return (uint32_t(number) << POOL_SHIFT) | (uint32_t(offset / p.stride) + 1);
    }
    return 0;
}

void display_node_insert(DisplayNode* node, DisplayNodeRef* head) {
    DisplayNode* first = display_node_of(*head);
    // When the sort list will order things later, the node simply goes on the front. It must
    // already belong to a pool, since a reference of 0 stored as the head would lose the list.
    if (game_state.sort_polygons || !first || first->depth <= node->depth) {
        node->next = *head;
        *head = display_node_ref(node);
        return;
    }
    // Farthest first: after the leading run of nodes deeper than this one.
    DisplayNode* prev = first;
    // Stops at the first node of equal or smaller depth: 50 put into 90, 50, 20 lands before the
    // old 50, which is then drawn after it.
    for (DisplayNode* n = display_node_of(prev->next); n && n->depth > node->depth; n = display_node_of(n->next))
        prev = n;
    node->next = prev->next;
    prev->next = display_node_ref(node);
}

void display_list_draw(DisplayNodeRef head, int key_mode) {
    if (game_state.sort_polygons) {
        sort_list_set_key_mode(key_mode);
        sort_list_clear();
        vertex_stack_push();
        for (DisplayNode* n = display_node_of(head); n;) {
            // next is fetched before the draw call, so the walk does not depend on what the
            // function leaves in the node.
            DisplayNode* next = display_node_of(n->next);
            if (n->flags & NODE_PLAIN)
                sort_list_add_node(n);
            else if (n->draw)
                n->draw(n);
            n = next;
        }
        sort_list_flush();
        vertex_stack_pop();
        sort_list_clear();
    } else {
        for (DisplayNode* n = display_node_of(head); n;) {
            DisplayNode* next = display_node_of(n->next);
            // Without sorting NODE_PLAIN has no effect: list order is draw order, and a node
            // without a draw function is passed over.
            if (n->draw) n->draw(n);
            n = next;
        }
    }
}

namespace {

// Hangs a node on the list of BSP node index, side front, and notes the hero's list.
void hang(DisplayNode& node, int index, int front) {
    // The head is worked on as a local copy and stored back, because the insert needs a pointer
    // and the field sits in a packed record.
    DisplayNodeRef head = list_head(index, front);
    display_node_insert(&node, &head);
    set_list_head(index, front, head);
    // Remembered for later nodes flagged NODE_HERO_LIST and for the sort key this list is drawn
    // with.
    if (draw_hooks.hero_draw && node.draw == draw_hooks.hero_draw) {
        bsp_draw.hero_node = index;
        bsp_draw.hero_side = front;
    }
}

// Walks from the root: side(n) gives the side at BSP node n; the node hangs where the
// walk leaves the tree.
template <typename Side>
void place_from_root(DisplayNode& node, Side side) {
    int n = 0;
    // The step limit ends the walk even if the child links form a loop; the node is then left off
    // the lists.
    for (int steps = 0; steps < WALK_DEPTH; ++steps) {
        const int front = side(n) ? 1 : 0;
        const int16_t child = child_of(n, front);
        if (child < 0) {
            hang(node, n, front);
            return;
        }
        n = child;
    }
}

// A copy of node appended to the draw's array, or null when there is no room.
DisplayNode* append_copy(const DisplayNode& node) {
    BspDrawState& s = bsp_draw;
    // The copy needs no placing by the caller: the loop in display_nodes_to_leaves reads the count
    // again each time and sends the copy down from the root in its turn.
    if (s.display_count >= DISPLAY_NODE_SPLIT_LIMIT || s.display_count >= s.display_capacity) return nullptr;
    DisplayNode* copy = &s.display_nodes[s.display_count++];
    *copy = node;
    return copy;
}

void place_segment(DisplayNode& node) {
    place_from_root(node, [&node](int n) {
        float plane[4];
        node_plane(n, plane);
        const float q1 = plane_value(plane, node.point_one), q2 = plane_value(plane, node.point_two);
        // Opposite signs mean the segment crosses this plane.
        if (q1 * q2 < 0.0f) {
            DisplayNode* copy = (node.flags & NODE_SEGMENT_SPLIT) ? append_copy(node) : nullptr;
            if (copy) {
                float x[3];
                segment_plane_point(q1, node.point_one, node.point_two, plane, x);
                // The copy takes the piece from the cut to point two and the node keeps the piece
                // from point one, so the node goes on to the side of q1.
                std::memcpy(copy->point_one, x, sizeof x);
                std::memcpy(node.point_two, x, sizeof x);
                node.depth = (node.point_one[2] + node.point_two[2]) * 0.5f;
                copy->depth = (copy->point_one[2] + copy->point_two[2]) * 0.5f;
                return q1 >= 0.0f;
            }
            // An uncut segment goes to the side of the end farther from the plane: values 2 and -5
            // send it to the back.
            return std::fabs(q2) >= std::fabs(q1) ? q2 >= 0.0f : q1 >= 0.0f;
        }
        // An end lying on the plane leaves the choice to the other; with both on it the segment
        // goes to the front.
        if (q1 != 0.0f) return q1 > 0.0f;
        return q2 >= 0.0f;
    });
}

// The box of the parts in mask, from their world boxes.
void parts_box(const ModelPart* parts, int count, uint32_t mask, float lo[3], float hi[3]) {
    // The box starts inside out, so the first part sets both corners; an empty mask would leave it
    // that way.
    for (int i = 0; i < 3; ++i) {
        lo[i] = 9e7f;
        hi[i] = -9e7f;
    }
    for (int j = 0; j < count && j < 32; ++j) {
        if (!((mask >> j) & 1)) continue;
        for (int i = 0; i < 3; ++i) {
            const float part_lo = parts[j].world_box[i], part_hi = parts[j].world_box[3 + i];
            lo[i] = std::min(lo[i], part_lo);
            hi[i] = std::max(hi[i], part_hi);
        }
    }
}

// A sphere around a node's box, the radius being half its diagonal: sides 2, 4 and 4 give sqrt(1 +
// 4 + 4) = 3.
struct Box {
    float centre[3];
    float radius;
};

Box box_of(const DisplayNode& node) {
    Box b;
    float h2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        b.centre[i] = (node.point_one[i] + node.point_two[i]) * 0.5f;
        const float h = (node.point_two[i] - node.point_one[i]) * 0.5f;
        h2 += h * h;
    }
    b.radius = std::sqrt(h2);
    return b;
}

// Splits a straddling alien model node by its parts at plane; the side the node goes to,
// or -1 when it cannot be split.
int split_model(DisplayNode& node, const float plane[4], float dm, Box& box) {
    if (!game_state.split_models || !draw_hooks.alien_model_draw || node.draw != draw_hooks.alien_model_draw ||
        node.extra == 0 || !draw_hooks.node_model)
        return -1;
    if (bsp_draw.display_count >= DISPLAY_NODE_SPLIT_LIMIT || bsp_draw.display_count >= bsp_draw.display_capacity)
        return -1;
    const AlienModel* model = draw_hooks.node_model(&node);
    const ModelPart* parts = model ? model_parts(*model) : nullptr;
    if (!parts) return -1;
    const int32_t part_count = model->part_count;
    const int count = std::min(part_count, 32);
    const bool positive = dm >= 0.0f;
    uint32_t moved = 0;
    for (int j = 0; j < count; ++j) {
        if (!((node.extra >> j) & 1)) continue;
        float centre[3];
        for (int i = 0; i < 3; ++i) centre[i] = (parts[j].world_box[i] + parts[j].world_box[3 + i]) * 0.5f;
        // Parts are not cut: each goes by the centre of its world box. moved gathers those on the
        // other side from the whole node's centre.
        if ((plane_value(plane, centre) >= 0.0f) != positive) moved |= 1u << j;
    }
    // The anchor part keeps its group with it.
    if (model->body_part < 32) {
        // The drawn parts in head_parts follow body_part as one group, whichever side their own
        // centres are on.
        const uint32_t group = model->head_parts & node.extra;
        if ((moved >> model->body_part) & 1)
            moved |= group;
        else
            moved &= ~group;
    }
    // If all the parts or none would move there is nothing to split, and the node goes whole to
    // the side where they are.
    if (moved == node.extra) return positive ? 0 : 1;
    if (moved == 0) return positive ? 1 : 0;
    // Room was checked above, so the copy is not null.
    DisplayNode* copy = append_copy(node);
    copy->extra = moved;
    node.extra &= ~moved;
    parts_box(parts, count, copy->extra, copy->point_one, copy->point_two);
    parts_box(parts, count, node.extra, node.point_one, node.point_two);
    // The walk in progress holds this sphere by reference, so the planes further down test just
    // the parts that remain.
    box = box_of(node);
    return positive ? 1 : 0;
}

void place_box(DisplayNode& node) {
    Box box = box_of(node);
    place_from_root(node, [&node, &box](int n) {
        float plane[4];
        node_plane(n, plane);
        const float dm = plane_value(plane, box.centre);
        // The sphere settles the clear cases cheaply; the box corner below is tried only when the
        // sphere touches the plane.
        if (dm >= box.radius) return true;
        if (dm <= -box.radius) return false;
        float corner[3];
        // Picks, axis by axis, the corner reaching farthest toward the side opposite the centre.
        // If even that one is on the centre's side, the box does not cross.
        for (int i = 0; i < 3; ++i) corner[i] = plane[i] * dm < 0.0f ? node.point_two[i] : node.point_one[i];
        const float dc = plane_value(plane, corner);
        if (dm * dc >= 0.0f) return dm >= 0.0f;
        const int side = split_model(node, plane, dm, box);
        if (side >= 0) return side == 1;
        // If the corner reaches farther past the plane than the centre stands from it, the box
        // goes to the eye's side, to be drawn after this node's polygons. With dm 1 and dc -3 the
        // ratio is -0.33 and it does; with 4 and -1 it stays on the centre's side.
        if (dm / dc > -1.0f) return plane_value(plane, bsp_draw.eye) > 0.0f;
        return dm >= 0.0f;
    });
}

}  // namespace

void display_node_hang(DisplayNode* node, int index, int front) {
    // index has no upper check, and the node must be in a registered pool or in the current draw's
    // array.
    if (!node || !bsp_draw.nodes || index < 0) return;
    hang(*node, index, front ? 1 : 0);
}

int display_nodes_to_leaves(BspNode* nodes, int count, DisplayNode* display_nodes, int capacity) {
    BspDrawState& s = bsp_draw;
    s.nodes = nodes;
    s.display_nodes = display_nodes;
    s.display_capacity = std::max(capacity, 0);
    s.display_count = std::clamp(count, 0, s.display_capacity);
    s.hero_node = -1;
    s.hero_side = 0;
    if (!nodes || !display_nodes) return s.display_count;
    // The count can grow while this runs, as splits append nodes. The side lists are not cleared
    // first, so things hung before the call stay on them.
    for (int i = 0; i < s.display_count; ++i) {
        DisplayNode& node = display_nodes[i];
        node.next = 0;
        // Works only for nodes after the hero in the array; an earlier one is placed by its own
        // segment or box.
        if ((node.flags & NODE_HERO_LIST) && s.hero_node >= 0) {
            hang(node, s.hero_node, s.hero_side);
        } else if (node.flags & (NODE_SEGMENT | NODE_SEGMENT_SPLIT)) {
            place_segment(node);
        } else {
            place_box(node);
        }
    }
    return s.display_count;
}

// ---- the walk ----

void draw_polygon_range(int count, int first) {
    const BspDrawState& s = bsp_draw;
    if (!s.polygons || !s.vertices) return;
    for (int i = first; i < first + count; ++i) {
        const Polygon& p = s.polygons[i];
        const uint32_t flags = p.flags;
        if (flags & POLY_HIDDEN) continue;
        float uv[3][2];
        polygon_uv(p, uv);
        const int colour = p.colour;
        const ProjectedVertex &a = s.vertices[p.corners[0]], &b = s.vertices[p.corners[1]], &c = s.vertices[p.corners[2]];
        // Set anew for each polygon, because it is global state that would otherwise carry over
        // from the one before.
        game_state.perspective_polygon = (flags & POLY_SPAN_END_PERSPECTIVE) && game_state.perspective_allowed;
        draw_triangle(a, b, c, uv, colour);
        if (wireframe_colour) {
            draw_line_3d(a, b, wireframe_colour);
            draw_line_3d(b, c, wireframe_colour);
            draw_line_3d(c, a, wireframe_colour);
        }
        // POLY_OUTLINE turns outlining on, and the three edge bits then choose the sides to draw.
        if ((flags & POLY_OUTLINE) && game_state.draw_frame) {
            const int outline = outline_colour(colour);
            if (flags & POLY_OUTLINE_01) draw_line_3d(a, b, outline);
            if (flags & POLY_OUTLINE_12) draw_line_3d(b, c, outline);
            if (flags & POLY_OUTLINE_02) draw_line_3d(a, c, outline);
        }
    }
}

namespace {

void draw_side_list(int node, int front) {
    const DisplayNodeRef head = list_head(node, front);
    // Emptied before drawing, so the records are ready for the next draw; a list that is not
    // reached keeps its nodes.
    set_list_head(node, front, 0);
    if (!head) return;
    const bool hero = node == bsp_draw.hero_node && front == bsp_draw.hero_side;
    display_list_draw(head, hero ? SORT_KEY_FARTHEST : SORT_KEY_SUM);
}

// An eye exactly on the plane counts as behind it.
bool eye_in_front(int node) {
    float plane[4];
    node_plane(node, plane);
    return plane_value(plane, bsp_draw.eye) > 0.0f;
}

}  // namespace

void bsp_draw_node(int index) {
    if (!bsp_draw.nodes) return;
    // In order: the far subtree, the node's own polygons and items, then the near one.
    // The eye's side of each node is found once, on the way down.
    int depth = 0;
    int n = index;
    for (;;) {
        // Goes down the far side, stacking nodes, until the tree ends. With the eye in front of
        // root 0, back child 1 and front child 2, the order drawn is 1, 0, 2.
        while (n >= 0 && depth < WALK_DEPTH) {
            const bool front = eye_in_front(n);
            walk_side[depth] = front;
            walk_stack[depth++] = n;
            n = child_of(n, !front);
        }
        if (depth == 0) return;
        n = walk_stack[--depth];
        const bool front = walk_side[depth];
        const BspNode& b = bsp_draw.nodes[n];
        // Only the polygon range for the eye's side is drawn; the items beyond the plane go before
        // it and those on the eye's side after.
        if (front) {
            draw_side_list(n, 0);
            draw_polygon_range(b.front_count, b.front_first);
            draw_side_list(n, 1);
        } else {
            draw_side_list(n, 1);
            draw_polygon_range(b.back_count, b.back_first);
            draw_side_list(n, 0);
        }
        n = child_of(n, front);
    }
}

void draw_bsp_world(const float eye[3], BspNode* nodes, const Polygon* polygons, const ProjectedVertex* vertices,
                    int count, DisplayNode* display_nodes, int capacity) {
    if (!vertices || !nodes) return;
    BspDrawState& s = bsp_draw;
    s.nodes = nodes;
    s.polygons = polygons;
    s.vertices = vertices;
    // The eye must be in place before nodes are hung, since place_box uses it as well as the walk.
    std::memcpy(s.eye, eye, sizeof s.eye);
    // The break-up's fragments go on the lists before this draw's own nodes are known.
    s.display_nodes = nullptr;
    // With pool 0 empty, fragments hung by the hook can be referred to only through a registered
    // pool.
    s.display_count = 0;
    if (draw_hooks.endlev_sort_fragments) draw_hooks.endlev_sort_fragments();
    display_nodes_to_leaves(nodes, count, display_nodes, capacity);
    bsp_draw_node(0);
}

void draw3d_reset() {
    bsp_draw = BspDrawState{};
    for (int p = 1; p < DISPLAY_POOL_MAX; ++p) display_pool_unregister(p);
    // The cleared state has 0 here, which would name the root as the hero's node.
    bsp_draw.hero_node = -1;
    wireframe_colour = 0;
    fill_materials = nullptr;
    fill_material_count = 0;
    fill_profile_slot = nullptr;
    fill_triangle_count = 0;
}
