/*
 * Tests movement against an arena's BSP tree and picks triangles of alien models. A test copies
 * its input into file-level state, then walks the tree with an explicit stack; at a node the plane
 * is tried first, and the triangles of one of its polygon runs decide whether the crossing is a
 * hit. The box sweep can repeat its walk, each time from the last contact toward an end slid along
 * the plane, while the ray stops at its first hit in front-to-back order. Both walks share one
 * stack, and their last results stay readable until a later test overwrites them, so a test must
 * finish before another begins.
 */
#include "world/collide.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/memhandle.h"

// While alien_model is null, model_segment_hit reports no hit for any alien.
CollideHooks collide_hooks;

namespace {

// Start value of best in each pass. Accepted contacts have a fraction of at most 1, so a best
// still at this value means the pass touched nothing.
constexpr float SWEEP_NO_CONTACT = 5000.0f;
constexpr float SWEEP_CONTACT_BELOW = 100.0f;
constexpr float STEEP_WALL_C = 0.75f;
// Added to the box's reach when a slid end is pushed off a plane, so that the next pass does not
// begin its slide exactly in touch with it.
constexpr float PUSH_CLEARANCE = 0.01f;
// An axis whose normal component is smaller than this is not projected along: the triangle would
// shrink to nearly a line there.
constexpr float OVERLAP_AXIS_MIN = 0.1f;
constexpr float FLOOR_C_MIN = 0.5f;
constexpr float WALL_C_MAX = 0.707f;

// One test at a time, as every caller runs on the one thread.
struct SweepState {
    // start, end and move are rewritten between passes; half, shallow_limit and margin hold for
    // the whole call.
    float start[3];
    float end[3];
    float half[3];
    float move[3];
    float shallow_limit;
    float margin;
    // Fraction of move at the accepted contact, 0 at the start and 1 at the end.
    float best;
    float contact[3];
    float slid_end[3];
    bool sliding_allowed;
    // Set by a contact shallow enough to slide; it is what asks sweep_collide for another pass.
    bool slid;
    // Kept from pass to pass, unlike polygon, so it still names the plane last touched after a
    // slide that ended free.
    BspNode* last_node;
    Polygon* polygon;
};
SweepState sweep;

struct RayState {
    float start[3];
    float end[3];
    int mode;
    float hit[3];
    Polygon* polygon;
};
RayState ray;

// Walk frames: the node and how far its visit has come.
struct WalkFrame {
    int32_t node;
    // The sweep counts 0 to 2, the ray only 0 and 1. ds and de are filled in phase 0 and reused
    // when the walk returns from a child.
    int32_t phase;
    float ds;
    float de;
};
// Reused between calls so that a sweep allocates nothing once the largest tree was seen.
std::vector<WalkFrame> walk_stack;

inline float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Signed distance from the plane, positive in front; it is a true distance only for a unit normal,
// which the box reach and the push-out rely on.
inline float plane_at(const BspNode& n, const float p[3]) {
    return n.plane[0] * p[0] + n.plane[1] * p[1] + n.plane[2] * p[2] + n.plane[3];
}
inline void corner(const Vertex* v, uint16_t i, float out[3]) {
    out[0] = v[i].x;
    out[1] = v[i].y;
    out[2] = v[i].z;
}

// Polygons are not required here: a tree without them is walked, but range_hit then finds nothing.
bool geometry_present(const BspGeometry& g) {
    return g.nodes && g.vertices && g.node_count > 0 && g.vertex_count > 0;
}

// Whether a child index names a node of the tree.
inline bool child_ok(const BspGeometry& g, int32_t child) { return child >= 0 && child < g.node_count; }

// ---- the sweep ----

// The first solid polygon of a node's run whose triangle passes test(normal, a, b, c).
template <typename Test>
Polygon* range_hit(const BspGeometry& g, const BspNode& node, int count, int first, Test test) {
    if (!g.polygons) return nullptr;
    // Clamped so that a run reaching past the polygon table is cut short instead of read beyond
    // its end.
    const int end = std::min(first + count, int(g.polygon_count));
    for (int i = first; i < end; ++i) {
        Polygon& poly = g.polygons[i];
        if (poly.flags & POLY_NON_SOLID) continue;
        float a[3], b[3], c[3];
        corner(g.vertices, poly.corners[0], a);
        corner(g.vertices, poly.corners[1], b);
        corner(g.vertices, poly.corners[2], c);
        // Every polygon of the run is tested with the node's normal, so a run is taken to lie in
        // its node's plane.
        const float normal[3] = {node.plane[0], node.plane[1], node.plane[2]};
        if (test(normal, a, b, c)) return &poly;
    }
    return nullptr;
}

// The first solid polygon of a node's run whose triangle the box at p overlaps.
Polygon* sweep_range_hit(const BspGeometry& g, const BspNode& node, int count, int first, const float p[3]) {
    return range_hit(g, node, count, first, [p](const float* n, const float* a, const float* b, const float* c) {
        return box_triangle_overlap(p, sweep.half, n, a, b, c);
    });
}

// The plane test of one node once its children on the start's sides were walked.
void sweep_plane(const BspGeometry& g, BspNode& node, float ds, float de, bool start_front, bool start_back,
                 bool end_front, bool end_back) {
    // The movement matters to this plane only when start and end, widened by the margin, reach
    // both sides between them and the box is not moving away.
    const bool covers = (start_front || end_front) && (start_back || end_back);
    const bool toward = (ds < 0.0f && ds <= de) || (ds >= 0.0f && de <= ds);
    if (!covers || !toward) return;
    const float a = node.plane[0], b = node.plane[1], c = node.plane[2];
    // The box's reach along the normal. With half (1, 1, 2) and normal (0, 0, 1), q is 2; a start
    // at ds = 10 moving with n = -16 touches at t = (10 - 2) / 16 = 0.5.
    const float q = std::fabs(sweep.half[0] * a) + std::fabs(sweep.half[1] * b) + std::fabs(sweep.half[2] * c);
    float offset = ds >= 0.0f ? q : -q;
    if (ds >= -q && ds <= q) offset = ds;  // already touching: the contact is where the box is
    const float normal[3] = {a, b, c};
    const float n = dot3(sweep.move, normal);
    // Movement parallel to the plane never reaches it, and the division below needs a nonzero n.
    if (n == 0.0f) return;
    float t = -(ds - offset) / n;
    // Written as a negation so that a NaN fraction is rejected as well. An equal t is accepted, so
    // of two contacts at the same fraction the later visited one wins.
    if (!(t <= sweep.best && t <= 1.0f)) return;

    // Only the run facing the start's side can stop the box.
    const int count = ds >= 0.0f ? node.front_count : node.back_count;
    const int first = ds >= 0.0f ? node.front_first : node.back_first;
    float s[3];
    for (int i = 0; i < 3; ++i) s[i] = sweep.start[i] + t * sweep.move[i];
    Polygon* hit = sweep_range_hit(g, node, count, first, s);
    if (!hit) {
        // At first touch the box may still lie beside the triangle and reach it only further on,
        // so a second try is made where the centre crosses the plane, or at the end if that comes
        // first. In the example above this is t2 = 10 / 16 = 0.625.
        const float t2 = std::min(-ds / n, 1.0f);
        float x[3];
        for (int i = 0; i < 3; ++i) x[i] = sweep.start[i] + t2 * sweep.move[i];
        hit = sweep_range_hit(g, node, count, first, x);
        if (!hit) return;
        t = t2;
    }
    sweep.polygon = hit;
    sweep.last_node = &node;
    sweep.best = t;
    // The contact is s, the place of first touch, even when the second try found the triangle;
    // only best takes t2.
    std::memcpy(sweep.contact, s, sizeof s);

    sweep.slid = false;
    if (!sweep.sliding_allowed) return;
    // n * n over the squared move length is the squared cosine of the angle to the normal. For a
    // first move of length 10 and slide_fraction 0.5 the limit is 50: n = -6 gives 36 and slides,
    // n = -8 gives 64 and stops.
    if (n * n <= sweep.shallow_limit) {
        // The part of the movement along the normal still left after the contact; taking it off
        // the end leaves the motion along the plane. With t = 0.5, n = -16 and c = 1, k is -8, so
        // an end 6 behind the plane comes to 2 in front, and the push then makes it 2.01.
        const float k = (1.0f - t) * n;
        sweep.slid_end[0] = sweep.end[0] - k * a;
        sweep.slid_end[1] = sweep.end[1] - k * b;
        // A steep plane pressed from the side its z component points to, or the mirrored case. The
        // end keeps its height and is corrected in x and y only, so that running into such a wall
        // does not lift or lower the box.
        const bool steep_pressed = (c >= 0.0f && c < STEEP_WALL_C && n <= 0.0f) ||
                                   (c > -STEEP_WALL_C && c <= 0.0f && n >= 0.0f);
        if (steep_pressed) {
            sweep.slid_end[2] = sweep.end[2];
            push_out_of_plane_xy(sweep.slid_end, node, q + PUSH_CLEARANCE);
        } else {
            sweep.slid_end[2] = sweep.end[2] - k * c;
            push_out_of_plane(sweep.slid_end, node, q + PUSH_CLEARANCE);
        }
        sweep.slid = true;
    } else {
        // Too direct a hit to slide: slid stays false, so this pass is the last unless a later
        // node replaces the contact.
        std::memcpy(sweep.slid_end, sweep.contact, sizeof sweep.contact);
    }
}

// One pass: a depth-first walk whose every node runs three phases: the front child when
// the start touches the front, the back child likewise, then the plane test and the
// child of the side only the end touches (taken in the node's own frame).
void sweep_walk(const BspGeometry& g) {
    // Sized before the loop and never inside it, which keeps the reference f valid while child
    // frames are written.
    walk_stack.resize(size_t(g.node_count));
    int32_t top = 0;
    int32_t visits = 1;
    walk_stack[0] = {0, 0, 0.0f, 0.0f};
    while (top >= 0) {
        WalkFrame& f = walk_stack[size_t(top)];
        BspNode& node = g.nodes[f.node];
        if (f.phase == 0) {
            f.ds = plane_at(node, sweep.start);
            f.de = plane_at(node, sweep.end);
        }
        // Derived again at each phase from the stored ds and de. The margin is at least twice the
        // box's reach for a unit normal, so a side the box merely brushes is walked too.
        const bool start_front = f.ds >= -sweep.margin, start_back = f.ds <= sweep.margin;
        const bool end_front = f.de >= -sweep.margin, end_back = f.de <= sweep.margin;
        int32_t next = -1;
        if (f.phase == 0) {
            f.phase = 1;
            if (start_front && child_ok(g, node.front_child)) next = node.front_child;
        } else if (f.phase == 1) {
            f.phase = 2;
            if (start_back && child_ok(g, node.back_child)) next = node.back_child;
        } else {
            sweep_plane(g, node, f.ds, f.de, start_front, start_back, end_front, end_back);
            // The side touched by the end alone comes after the plane test, when best may already
            // hold a nearer contact to compare with.
            int32_t onward = -1;
            if (end_front && !start_front && child_ok(g, node.front_child))
                onward = node.front_child;
            else if (end_back && !start_back && child_ok(g, node.back_child))
                onward = node.back_child;
            // Counting visits against node_count also ends the walk when child links form a loop.
            if (onward < 0 || visits >= g.node_count) {
                --top;
                continue;
            }
            // The node is done: its frame becomes the onward child's.
            ++visits;
            f = {onward, 0, 0.0f, 0.0f};
            continue;
        }
        if (next < 0) continue;
        if (visits >= g.node_count || top + 1 >= g.node_count) continue;  // a tree can hold no more
        ++visits;
        walk_stack[size_t(++top)] = {next, 0, 0.0f, 0.0f};
    }
}

// ---- the ray ----

bool ray_accepts(int mode, float c) {
    // The absolute value lets planes facing down pass as well as those facing up. The two ranges
    // overlap: c = 0.6 is accepted by both modes.
    if (mode == RAY_FLOORS) return std::fabs(c) >= FLOOR_C_MIN;
    if (mode == RAY_WALLS) return std::fabs(c) <= WALL_C_MAX;
    return true;
}

// p must already lie on the node's plane, since only its place within the triangle is tested.
Polygon* ray_range_hit(const BspGeometry& g, const BspNode& node, int count, int first, const float p[3]) {
    return range_hit(g, node, count, first, [p](const float* n, const float* a, const float* b, const float* c) {
        return ray_triangle_test(p, n, a, b, c);
    });
}

// The crossing of this node's plane, tested against its runs; null when none holds it.
Polygon* ray_plane(const BspGeometry& g, const BspNode& node, float h, float m) {
    // The product is negative only for ends strictly on opposite sides, so a segment that starts
    // or stops exactly on the plane does not cross it.
    if (!(h * m < 0.0f) || !ray_accepts(ray.mode, node.plane[2])) return nullptr;
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = ray.end[i] - ray.start[i];
    const float normal[3] = {node.plane[0], node.plane[1], node.plane[2]};
    const float denom = dot3(d, normal);
    float x[3];
    if (denom != 0.0f) {
        // For h = 3 and m = -1 the denominator is -4 and t is 0.75, three quarters of the way
        // along.
        const float t = -h / denom;
        for (int i = 0; i < 3; ++i) x[i] = ray.start[i] + d[i] * t;
    } else {
        std::memcpy(x, ray.end, sizeof x);
    }
    Polygon* hit = nullptr;
    if (ray.mode == RAY_FLOORS) {
        // Only the run on the upward side is tried: the front for a normal pointing up, the back
        // for one pointing down. ray_accepts has already turned away anything between.
        if (node.plane[2] >= FLOOR_C_MIN)
            hit = ray_range_hit(g, node, node.front_count, node.front_first, x);
        else
            hit = ray_range_hit(g, node, node.back_count, node.back_first, x);
    } else {
        // Outside floor mode both runs are tried, so a polygon is hit whichever side the ray comes
        // from.
        hit = ray_range_hit(g, node, node.front_count, node.front_first, x);
        if (!hit) hit = ray_range_hit(g, node, node.back_count, node.back_first, x);
    }
    if (hit) std::memcpy(ray.hit, x, sizeof x);
    return hit;
}

// Front to back: the start's side, the node's own plane, then the other side (taken in
// the node's frame, so the stack only grows with the depth).
BspNode* ray_walk(const BspGeometry& g) {
    walk_stack.resize(size_t(g.node_count));
    int32_t top = 0;
    int32_t visits = 1;
    walk_stack[0] = {0, 0, 0.0f, 0.0f};
    while (top >= 0) {
        WalkFrame& f = walk_stack[size_t(top)];
        BspNode& node = g.nodes[f.node];
        if (f.phase == 0) {
            f.ds = plane_at(node, ray.start);
            f.de = plane_at(node, ray.end);
            f.phase = 1;
            // The start's side is finished first, so a hit found there is returned before this
            // plane or anything behind it is looked at.
            const int32_t near = f.ds >= 0.0f ? node.front_child : node.back_child;
            if (child_ok(g, near) && visits < g.node_count && top + 1 < g.node_count) {
                ++visits;
                walk_stack[size_t(++top)] = {near, 0, 0.0f, 0.0f};
            }
            continue;
        }
        if (Polygon* hit = ray_plane(g, node, f.ds, f.de)) {
            ray.polygon = hit;
            return &node;
        }
        const int32_t far = f.ds >= 0.0f ? node.back_child : node.front_child;
        if (!child_ok(g, far) || visits >= g.node_count) {
            --top;
            continue;
        }
        ++visits;
        f = {far, 0, 0.0f, 0.0f};
    }
    return nullptr;
}

// Whether the point (0, 0) lies inside the triangle u[i], v[i] of one projection.
bool origin_in_triangle(const float u[3], const float v[3]) {
    // Counts the edges crossed by a line from the origin toward positive u; an odd count means
    // inside.
    int crossings = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        // Zero counts as not negative, so a corner lying on the line is not counted for both its
        // edges, and edges parallel to the line are skipped before the division.
        if ((v[i] < 0.0f) == (v[j] < 0.0f)) continue;
        const float cu = u[i] + (0.0f - v[i]) * (u[j] - u[i]) / (v[j] - v[i]);
        if (cu > 0.0f) ++crossings;
    }
    return crossings & 1;
}

// Whether the edge (a0, b0)-(a1, b1) crosses the line a = bound within -hb..hb of b.
bool edge_meets_side(float a0, float b0, float a1, float b1, float bound, float hb) {
    if ((a0 < bound) == (a1 < bound) || a0 == a1) return false;
    // The edge (-2, 0) to (2, 4) meets a = -1 at b = 1, inside hb = 2, but meets a = 1 at b = 3,
    // outside it.
    const float cb = b0 + (bound - a0) * (b1 - b0) / (a1 - a0);
    return cb >= -hb && cb <= hb;
}

// One projection of the box test: the rectangle hu x hv around the origin against the
// triangle u, v.  Every edge is tried against all four sides, so an edge that runs
// through the rectangle from top to bottom (or side to side) with no corner of the
// triangle inside it still counts; a gap narrower than the box therefore stops it.
bool rectangle_triangle(float hu, float hv, const float u[3], const float v[3]) {
    bool left[3], right[3], below[3], above[3];
    for (int i = 0; i < 3; ++i) {
        left[i] = u[i] < -hu;
        right[i] = u[i] > hu;
        below[i] = v[i] < -hv;
        above[i] = v[i] > hv;
        // The comparisons above are strict, so a corner exactly on the rectangle's border is
        // inside.
        if (!left[i] && !right[i] && !below[i] && !above[i]) return true;
    }
    // With all three corners beyond one side the triangle cannot reach the rectangle, and the edge
    // tests are spared.
    if ((left[0] && left[1] && left[2]) || (right[0] && right[1] && right[2]) || (below[0] && below[1] && below[2]) ||
        (above[0] && above[1] && above[2]))
        return false;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        for (float bound : {-hu, hu})
            if (edge_meets_side(u[i], v[i], u[j], v[j], bound, hv)) return true;
        for (float bound : {-hv, hv})
            if (edge_meets_side(v[i], u[i], v[j], u[j], bound, hu)) return true;
    }
    // A rectangle wholly inside a large triangle crosses none of its edges.
    return origin_in_triangle(u, v);
}

}  // namespace

BspGeometry arena_geometry(const ArenaRecord* arena) {
    BspGeometry g{};
    if (!arena) return g;
    g.node_count = arena->node_count;
    g.polygon_count = arena->polygon_count;
    g.vertex_count = arena->vertex_count;
    g.nodes = g.node_count > 0 ? mem_ref<BspNode>(arena->nodes, uint64_t(g.node_count)) : nullptr;
    g.polygons = g.polygon_count > 0 ? mem_ref<Polygon>(arena->polygons, uint64_t(g.polygon_count)) : nullptr;
    g.vertices = g.vertex_count > 0 ? mem_ref<Vertex>(arena->vertices, uint64_t(g.vertex_count)) : nullptr;
    // Missing nodes or vertices empty the whole result, so callers see no geometry instead of half
    // of it. Missing polygons alone leave the tree in place.
    if (!g.nodes || !g.vertices) g = BspGeometry{};
    return g;
}

// Moves a point closer than distance out to exactly that distance, on the side it is already on;
// points further away stay put. With distance 2, e = 0.5 moves it by 1.5 and e = -0.5 by -1.5. A
// point on the plane goes to the front.
void push_out_of_plane(float point[3], const BspNode& node, float distance) {
    const float e = plane_at(node, point);
    if (e < -distance || e > distance) return;
    const float by = e >= 0.0f ? distance - e : -distance - e;
    for (int i = 0; i < 3; ++i) point[i] += by * node.plane[i];
}

// The same shift with the height left alone. The point gains by * (a² + b²) from the plane, which
// is the full amount only for a vertical one.
void push_out_of_plane_xy(float point[3], const BspNode& node, float distance) {
    const float e = plane_at(node, point);
    if (e < -distance || e > distance) return;
    const float by = e >= 0.0f ? distance - e : -distance - e;
    point[0] += by * node.plane[0];
    point[1] += by * node.plane[1];
}

// Looks along each usable axis and needs an overlap in every such view. The distance from the
// plane is not measured: for normal (0, 0, 1) only x and y are compared, so the caller must pass a
// point where the box meets the plane.
int box_triangle_overlap(const float point[3], const float half[3], const float normal[3], const float p0[3],
                         const float p1[3], const float p2[3]) {
    const float* p[3] = {p0, p1, p2};
    int tested = 0;
    for (int drop = 0; drop < 3; ++drop) {
        if (std::fabs(normal[drop]) < OVERLAP_AXIS_MIN) continue;
        // The two axes that remain: y and z without x, x and z without y, x and y without z.
        const int ua = drop == 0 ? 1 : 0;
        const int va = drop == 2 ? 1 : 2;
        float u[3], v[3];
        for (int i = 0; i < 3; ++i) {
            u[i] = p[i][ua] - point[ua];
            v[i] = p[i][va] - point[va];
        }
        if (!rectangle_triangle(std::fabs(half[ua]), std::fabs(half[va]), u, v)) return 0;
        ++tested;
    }
    // A plane without a usable axis (a zero normal) overlaps nothing.
    return tested > 0;
}

// Expects p in the triangle's plane and answers 1 for inside. The normal need not have unit
// length, as only its largest component is looked for.
int ray_triangle_test(const float p[3], const float n[3], const float p0[3], const float p1[3], const float p2[3]) {
    const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    int drop;
    // Dropping the largest component gives the widest projection, so a triangle seen edge-on does
    // not collapse to a line. Ties go to z, then to y.
    if (az >= std::max(ax, ay))
        drop = 2;
    else
        drop = ax > ay ? 0 : 1;
    const int ua = drop == 0 ? 1 : 0;
    const int va = drop == 2 ? 1 : 2;
    const float* c[3] = {p0, p1, p2};
    float u[3], v[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = c[i][ua] - p[ua];
        v[i] = c[i][va] - p[va];
    }
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        if ((v[i] < 0.0f) == (v[j] < 0.0f)) continue;
        // Both ends lie to the right of the point, so the crossing does too and needs no division.
        if (u[i] >= 0.0f && u[j] >= 0.0f) {
            ++count;
            continue;
        }
        const float cu = u[i] - v[i] * (u[j] - u[i]) / (v[j] - v[i]);
        if (cu > 0.0f) ++count;
    }
    return count & 1;
}

// Makes at most passes + 1 walks: with passes = 2, two may slide and the third must stop at its
// contact. A negative count gives a single walk. Without geometry it returns null and leaves
// end_out and node_out unwritten.
Polygon* sweep_collide(const float start[3], const float end[3], const float half[3], float end_out[3], int passes,
                       const BspGeometry& g, float slide_fraction, BspNode** node_out, SweepCallback callback) {
    if (!geometry_present(g)) return nullptr;
    std::memcpy(sweep.start, start, sizeof sweep.start);
    std::memcpy(sweep.end, end, sizeof sweep.end);
    std::memcpy(sweep.half, half, sizeof sweep.half);
    for (int i = 0; i < 3; ++i) sweep.move[i] = end[i] - start[i];
    // Taken from the whole requested movement and kept for later passes, whose moves are usually
    // shorter.
    sweep.shallow_limit = slide_fraction * dot3(sweep.move, sweep.move);
    sweep.margin = 2.0f * (std::fabs(half[0]) + std::fabs(half[1]) + std::fabs(half[2]));
    sweep.last_node = nullptr;
    sweep.polygon = nullptr;
    sweep.slid = false;

    bool first = true;
    while (first || (passes >= 0 && sweep.slid)) {
        first = false;
        sweep.best = SWEEP_NO_CONTACT;
        sweep.polygon = nullptr;
        sweep.slid = false;
        sweep.sliding_allowed = passes != 0;
        for (int i = 0; i < 3; ++i) sweep.move[i] = sweep.end[i] - sweep.start[i];
        sweep_walk(g);
        if (sweep.slid) {
            // The next pass covers only the rest of the way, from the contact to the slid end.
            std::memcpy(sweep.start, sweep.contact, sizeof sweep.start);
            std::memcpy(sweep.end, sweep.slid_end, sizeof sweep.end);
            // Called once for each pass that made contact. It runs inside the loop, which reads
            // the sweep state again afterwards, so it must not start another sweep.
            if (callback) callback(sweep.last_node);
        } else if (sweep.polygon && callback) {
            callback(sweep.last_node);
        }
        --passes;
    }
    // Judges the last pass only. A slide that then ran free gives null and its slid end, so null
    // does not mean that nothing was touched; sweep_last_node still tells.
    if (sweep.best < SWEEP_CONTACT_BELOW) {
        std::memcpy(end_out, sweep.contact, sizeof sweep.contact);
        if (node_out) *node_out = sweep.last_node;
        return sweep.polygon;
    }
    std::memcpy(end_out, sweep.end, sizeof sweep.end);
    return nullptr;
}

BspNode* sweep_last_node() { return sweep.last_node; }
Polygon* sweep_last_polygon() { return sweep.polygon; }

// hit_out may be null and is written only on a hit. The polygon is cleared before the geometry
// check, so ray_last_polygon is null after any miss.
BspNode* ray_cast_mode(const float start[3], const float end[3], const BspGeometry& g, float hit_out[3], int mode) {
    ray.polygon = nullptr;
    if (!geometry_present(g)) return nullptr;
    std::memcpy(ray.start, start, sizeof ray.start);
    std::memcpy(ray.end, end, sizeof ray.end);
    ray.mode = mode;
    BspNode* node = ray_walk(g);
    if (node && hit_out) std::memcpy(hit_out, ray.hit, sizeof ray.hit);
    return node;
}

BspNode* ray_cast(const float start[3], const float end[3], const BspGeometry& g, float hit_out[3]) {
    return ray_cast_mode(start, end, g, hit_out, RAY_ALL);
}

BspNode* ray_cast_floors(const float start[3], const float end[3], const BspGeometry& g, float hit_out[3]) {
    return ray_cast_mode(start, end, g, hit_out, RAY_FLOORS);
}

Polygon* ray_last_polygon() { return ray.polygon; }

// end is both input and output: a hit pulls it back to the crossing, a miss leaves it as it was.
int segment_triangle_hit(const float start[3], float end[3], const Polygon& triangle, const Vertex* vertices) {
    float p0[3], p1[3], p2[3];
    corner(vertices, triangle.corners[0], p0);
    corner(vertices, triangle.corners[1], p1);
    corner(vertices, triangle.corners[2], p2);
    const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    // The normal is not scaled to unit length, since only the signs of ms and me and the ratio t
    // are used.
    const float d = -dot3(n, p0);
    const float ms = dot3(n, start) + d, me = dot3(n, end) + d;
    // Unlike the ray against the tree, an end lying exactly on the plane still counts as reaching
    // it.
    if ((ms > 0.0f && me > 0.0f) || (ms < 0.0f && me < 0.0f)) return 0;
    const float dir[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const float denom = dot3(n, dir);
    // A segment within the plane has no single crossing, so its start is tested instead.
    const float t = denom != 0.0f ? -ms / denom : 0.0f;
    const float x[3] = {start[0] + dir[0] * t, start[1] + dir[1] * t, start[2] + dir[2] * t};
    if (!ray_triangle_test(x, n, p0, p1, p2)) return 0;
    std::memcpy(end, x, sizeof x);
    return 1;
}

void model_segment_hit(const float start[3], float end[3], const AlienRecord* alien, int* part_out,
                       int* triangle_out) {
    *part_out = -1;
    if (!alien || !collide_hooks.alien_model) return;
    const AlienModel* model = collide_hooks.alien_model(alien);
    ModelPart* parts = model ? model_parts(*model) : nullptr;
    if (!parts) return;
    const Matrix34 m = alien->world_matrix;
    const float scale_sq = alien->scale * alien->scale;
    if (scale_sq == 0.0f) return;
    // Into model space: the translation off, the rotation's transpose, the scale twice
    // over (the matrix carries it once).
    auto to_model = [&](const float w[3], float out[3]) {
        const float r[3] = {w[0] - m.m[0][3], w[1] - m.m[1][3], w[2] - m.m[2][3]};
        // With scale 2 and no rotation, an offset of 2 along x becomes 2 * 2 / 4 = 1 in model
        // space.
        for (int i = 0; i < 3; ++i) out[i] = (m.m[0][i] * r[0] + m.m[1][i] * r[1] + m.m[2][i] * r[2]) / scale_sq;
    };
    float s[3], e[3];
    to_model(start, s);
    to_model(end, e);
    const int32_t part_count = model->part_count;  // packed: read by value
    // hidden_parts has one bit per part, and shifting by 32 or more would be undefined.
    const int count = std::min<int32_t>(part_count, 32);
    for (int p = 0; p < count; ++p) {
        if (alien->hidden_parts & (1u << p)) continue;
        const ModelPart& part = parts[p];
        const Vertex* v = part.vertex_count > 0 ? mem_ref<Vertex>(part.vertices, uint64_t(part.vertex_count)) : nullptr;
        const Polygon* faces = part.face_count > 0 ? mem_ref<Polygon>(part.faces, uint64_t(part.face_count)) : nullptr;
        if (!v || !faces) continue;
        for (int f = 0; f < part.face_count; ++f) {
            const Polygon& tri = faces[f];
            // A triangle naming a vertex outside its part is skipped before its corners are read.
            if (tri.corners[0] >= part.vertex_count || tri.corners[1] >= part.vertex_count ||
                tri.corners[2] >= part.vertex_count)
                continue;
            // Each hit shortens e, so later triangles are tested against what is left of the
            // segment and the last one recorded is the nearest.
            if (segment_triangle_hit(s, e, tri, v)) {
                *part_out = p;
                if (triangle_out) *triangle_out = f;
            }
        }
    }
    // The shortened end goes back to world space only after a hit; otherwise the caller's end and
    // triangle_out keep their values.
    if (*part_out >= 0) transform_point(m, e, end);
}

// The hooks are cleared along with the results, so alien_model must be set again before models can
// be hit.
void collide_reset() {
    sweep = SweepState{};
    ray = RayState{};
    collide_hooks = CollideHooks{};
}
