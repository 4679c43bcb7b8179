// Sweeps and ray casts against geometry compiled by the data kit and fixed up as the game
// installs it: a room seen from inside with a solid box, a ramp and a pane that does not
// stop anything.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "datakit/geometry.h"
#include "world/collide.h"
#include "world/loadmats.h"
#include "support/room_scene.h"
#include "world_support.h"

namespace {

// The geometry of a compiled scene, installed in the level pool as the game installs it.
BspGeometry install_scene(const datakit::Scene& s) {
    const BspLayout layout = install_scene_block(s);
    BspGeometry g{};
    g.nodes = bsp_nodes(layout);
    g.polygons = bsp_polygons(layout);
    g.vertices = bsp_vertices(layout);
    g.node_count = layout.node_count;
    g.polygon_count = layout.polygon_count;
    g.vertex_count = layout.vertex_count;
    return g;
}

class CollideTest : public WorldTest {
protected:
    CollideTest() : WorldTest(2048) {}
    void SetUp() override {
        WorldTest::SetUp();
        datakit::Scene s;
        s.add_room({0, 0, 0}, {40, 40, 10}, -2, -3, -4);
        s.add_box({10, 10, 0}, {14, 14, 4}, -5);
        s.add_ramp(20, 30, 0, 10, 0, 5, -6);
        // The pane across the room at y = 30, seen from both sides, passable.
        s.add_quad({0, 30, 0}, {40, 30, 0}, {40, 30, 10}, {0, 30, 10}, -7, POLY_NON_SOLID);
        s.add_quad({0, 30, 0}, {0, 30, 10}, {40, 30, 10}, {40, 30, 0}, -7, POLY_NON_SOLID);
        g = install_scene(s);
    }
    BspGeometry g{};
};

struct RayCase {
    const char* what;
    float from[3], to[3];
    int mode;
    bool hits;
    float at[3];
};

TEST_F(CollideTest, RaysFindTheirFirstHit) {
    const RayCase cases[] = {
        {"down onto the floor", {5, 5, 5}, {5, 5, -5}, RAY_ALL, true, {5, 5, 0}},
        {"up into the ceiling", {5, 5, 5}, {5, 5, 15}, RAY_ALL, true, {5, 5, 10}},
        {"inside the room, touching nothing", {5, 5, 5}, {6, 6, 6}, RAY_ALL, false, {}},
        {"the box before the wall behind it", {5, 12, 2}, {45, 12, 2}, RAY_ALL, true, {10, 12, 2}},
        {"the wall from the other way, the box in between", {45, 12, 2}, {5, 12, 2}, RAY_ALL, true, {40, 12, 2}},
        {"ending exactly on the floor", {5, 5, 5}, {5, 5, 0}, RAY_ALL, false, {}},
        {"over the box's top", {5, 12, 4.5f}, {20, 12, 4.5f}, RAY_ALL, false, {}},
        // Grazing: a point on an edge belongs to one side of it, so a ray level with the
        // box's top meets the side face whose top edge it runs into; one in a face's own
        // plane crosses no plane; one touching a corner edge from outside misses.
        {"grazing: level with the box's top", {5, 12, 4}, {20, 12, 4}, RAY_ALL, true, {10, 12, 4}},
        {"grazing: in the plane of the box's side", {10, 5, 2}, {10, 9, 2}, RAY_ALL, false, {}},
        {"grazing: touching a corner edge", {5, 15, 2}, {15, 5, 2}, RAY_ALL, false, {}},
        {"through the passable pane to the wall", {5, 25, 5}, {5, 45, 5}, RAY_ALL, true, {5, 40, 5}},
        {"onto the ramp", {25, 5, 9}, {25, 5, -1}, RAY_ALL, true, {25, 5, 2.5f}},
        {"floors only: not the wall", {35, 5, 2}, {45, 5, 2}, RAY_FLOORS, false, {}},
        {"floors only: the ramp is a floor", {25, 5, 9}, {25, 5, -1}, RAY_FLOORS, true, {25, 5, 2.5f}},
        {"floors only: not the ceiling, which faces down", {5, 5, 5}, {5, 5, 15}, RAY_FLOORS, false, {}},
        {"walls only: not the floor", {5, 5, 5}, {5, 5, -5}, RAY_WALLS, false, {}},
        {"walls only: the wall", {35, 5, 2}, {45, 5, 2}, RAY_WALLS, true, {40, 5, 2}},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.what);
        float hit[3] = {-1, -1, -1};
        BspNode* node = ray_cast_mode(c.from, c.to, g, hit, c.mode);
        ASSERT_EQ(node != nullptr, c.hits);
        if (!c.hits) continue;
        ASSERT_NE(ray_last_polygon(), nullptr);
        EXPECT_FALSE(ray_last_polygon()->flags & POLY_NON_SOLID);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(hit[i], c.at[i], 1e-3f) << i;
        // The hit lies on the plane of the node returned.
        EXPECT_NEAR(node->plane[0] * hit[0] + node->plane[1] * hit[1] + node->plane[2] * hit[2] + node->plane[3], 0,
                    1e-3f);
    }
    EXPECT_EQ(ray_cast_floors(cases[0].from, cases[0].to, g, nullptr) != nullptr, true);
}

struct SweepCase {
    const char* what;
    float from[3], to[3], half[3];
    int passes;
    float slide;
    bool hits;
    float at[3];  // end_out
};

TEST_F(CollideTest, SweepsStopSlideAndPass) {
    const SweepCase cases[] = {
        {"falling onto the floor", {5, 5, 5}, {5, 5, -5}, {0.5f, 0.5f, 0.5f}, 0, 0.0f, true, {5, 5, 0.5f}},
        {"no move, no contact", {5, 5, 5}, {5, 5, 5}, {0.5f, 0.5f, 0.5f}, 2, 0.75f, false, {5, 5, 5}},
        {"a move that reaches nothing", {5, 5, 5}, {7, 6, 5}, {0.5f, 0.5f, 0.5f}, 2, 0.75f, false, {7, 6, 5}},
        {"straight into the wall stops", {35, 20, 5}, {45, 20, 5}, {0.5f, 0.5f, 0.5f}, 2, 0.75f, true, {39.5f, 20, 5}},
        {"into the box's side", {5, 12, 2}, {12, 12, 2}, {0.5f, 0.5f, 0.5f}, 0, 0.0f, true, {9.5f, 12, 2}},
        // Grazing: a box that only touches a face's edge meets it, whichever side of the
        // box touches: flush with the box's side it stops at the corner, as it does with
        // its bottom level with the box's top.
        {"grazing: flush with the box's side", {9.5f, 5, 2}, {9.5f, 20, 2}, {0.5f, 0.5f, 0.5f}, 0, 0.0f, true,
         {9.5f, 9.5f, 2}},
        {"grazing: level with the box's top", {5, 12, 4.5f}, {20, 12, 4.5f}, {0.5f, 0.5f, 0.5f}, 0, 0.0f, true,
         {9.5f, 12, 4.5f}},
        {"along the wall it slides, keeping its height", {37, 20, 5}, {41, 24, 5}, {0.5f, 0.5f, 0.5f}, 2, 0.75f,
         false, {39.49f, 24, 5}},
        {"through the passable pane", {5, 26, 5}, {5, 34, 5}, {0.5f, 0.5f, 0.5f}, 0, 0.0f, false, {5, 34, 5}},
        {"out of the solid box from inside", {12, 12, 2}, {18, 12, 2}, {0.1f, 0.1f, 0.1f}, 0, 0.0f, false,
         {18, 12, 2}},
        {"in the middle of a wide floor triangle", {20, 35, 3}, {20, 35, -3}, {0.5f, 0.5f, 0.5f}, 0, 0.0f, true,
         {20, 35, 0.5f}},
    };
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.what);
        float out[3] = {-1, -1, -1};
        BspNode* node = nullptr;
        Polygon* hit = sweep_collide(c.from, c.to, c.half, out, c.passes, g, c.slide, &node, nullptr);
        EXPECT_EQ(hit != nullptr, c.hits);
        if (hit) {
            EXPECT_EQ(node, sweep_last_node());
            EXPECT_FALSE(hit->flags & POLY_NON_SOLID);
        }
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.at[i], 0.02f) << i;
    }
}

// Down the ramp's slope and into it: the slide follows the slope instead of keeping z.
TEST_F(CollideTest, SlidingOnASlopeFollowsIt) {
    const float from[3] = {25, 2, 3}, to[3] = {25, 8, 1}, half[3] = {0.2f, 0.2f, 0.2f};
    float out[3];
    const float ramp_z = 8 * 0.5f;
    sweep_collide(from, to, half, out, 3, g, 0.9f, nullptr, nullptr);
    EXPECT_NE(out[2], to[2]);
    EXPECT_GE(out[2], out[1] * 0.5f);  // above the ramp surface where it ended
    EXPECT_LT(out[1], 8.01f);
    EXPECT_LE(out[2], ramp_z + 1.0f);
}

// The callback hears of a pass only when it slid or hit something: a slide along the wall
// is one call (the pass after it, from the wall to the slid end, touches nothing), a hit
// that may not slide is one, a move that touches nothing is none.
TEST_F(CollideTest, APassCallsBackOnlyAfterASlideOrAHit) {
    static std::vector<BspNode*> seen;
    const struct {
        const char* what;
        float from[3], to[3];
        int passes;
        size_t calls;
    } cases[] = {
        {"sliding along the wall", {37, 20, 5}, {41, 24, 5}, 2, 1},
        {"stopped by the wall", {35, 20, 5}, {45, 20, 5}, 0, 1},
        {"touching nothing", {5, 5, 5}, {7, 6, 5}, 2, 0},
    };
    const float half[3] = {0.5f, 0.5f, 0.5f};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        float out[3];
        sweep_collide(c.from, c.to, half, out, c.passes, g, 0.75f, nullptr, [](BspNode* n) { seen.push_back(n); });
        ASSERT_EQ(seen.size(), c.calls);
        for (BspNode* n : seen) {
            ASSERT_NE(n, nullptr);
            EXPECT_NEAR(std::fabs(n->plane[0]), 1.0f, 1e-5f);  // the wall at x = 40
        }
    }
}

// Edges, gaps and open geometry, each piece apart from the others: a floor slab with
// nothing round it, a lone pillar, two pillars 2 apart, a one-sided pane facing -x, a
// solid pane seen from both sides and a steep ramp.
class EdgeSceneTest : public WorldTest {
protected:
    EdgeSceneTest() : WorldTest(2048) {}
    void SetUp() override {
        WorldTest::SetUp();
        datakit::Scene s;
        s.add_quad({0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, -2);
        s.add_box({20, 0, 0}, {24, 4, 10}, -3);
        s.add_box({30, 0, 0}, {34, 4, 10}, -3);
        s.add_box({36, 0, 0}, {40, 4, 10}, -3);
        s.add_quad({60, 0, 0}, {60, 0, 10}, {60, 10, 10}, {60, 10, 0}, -4);
        s.add_quad({0, 30, 0}, {10, 30, 0}, {10, 30, 10}, {0, 30, 10}, -5);
        s.add_quad({0, 30, 0}, {0, 30, 10}, {10, 30, 10}, {10, 30, 0}, -5);
        s.add_ramp(80, 90, 0, 2, 0, 10, -6);
        g = install_scene(s);
    }
    BspGeometry g{};
};

// The hero's box is 2.5 wide and 4.25 high; the one that walks into pillars floats clear
// of their tops and bottoms, so no corner of a face lies inside it.
TEST_F(EdgeSceneTest, BoxesOverlappingAnEdgeStopAndClearOnesPass) {
    const float hero[3] = {1.25f, 1.25f, 2.125f}, walker[3] = {1.25f, 1.25f, 1.0f}, slim[3] = {0.9f, 0.9f, 1.0f};
    const float small[3] = {0.5f, 0.5f, 0.5f};
    const struct {
        const char* what;
        float from[3], to[3];
        const float* half;
        bool hits;
        float at[3];
    } cases[] = {
        {"feet 0.2 past the slab's edge along y", {10.2f, 5, 5}, {10.2f, 5, -5}, hero, true, {10.2f, 5, 2.125f}},
        {"feet 0.2 past the slab's edge along x", {5, 10.2f, 5}, {5, 10.2f, -5}, hero, true, {5, 10.2f, 2.125f}},
        {"feet wholly past the slab", {11.3f, 5, 5}, {11.3f, 5, -5}, hero, false, {11.3f, 5, -5}},
        {"into a pillar with 0.3 of its width", {15, 4.95f, 5}, {22, 4.95f, 5}, walker, true, {18.75f, 4.95f, 5}},
        {"past a pillar 0.1 clear of it", {15, 5.35f, 5}, {22, 5.35f, 5}, walker, false, {22, 5.35f, 5}},
        {"into a gap narrower than the box", {35, -5, 5}, {35, 8, 5}, walker, true, {35, -1.25f, 5}},
        {"through a gap wider than the box", {35, -5, 5}, {35, 8, 5}, slim, false, {35, 8, 5}},
        // At the first contact the box is past the pane's edge; only where its centre
        // reaches the plane does it overlap the pane, and the contact is still the first.
        {"onto the pane's edge: the second point", {58, 14, 5}, {61, 8, 5}, small, true, {59.5f, 11, 5}},
        // Whichever way the node faces, one of the two comes from its back.
        {"into the solid pane going +y", {5, 25, 5}, {5, 35, 5}, small, true, {5, 29.5f, 5}},
        {"into the solid pane going -y", {5, 35, 5}, {5, 25, 5}, small, true, {5, 30.5f, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float out[3] = {-1, -1, -1};
        BspNode* node = nullptr;
        const Polygon* hit = sweep_collide(c.from, c.to, c.half, out, 0, g, 0.0f, &node, nullptr);
        EXPECT_EQ(hit != nullptr, c.hits);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.at[i], 0.02f) << i;
    }
}

// Pressing into a slope too steep to follow (0 < c < 0.75), the slide keeps the height of
// the move and is pushed off the slope sideways only.
TEST_F(EdgeSceneTest, SlidingAlongASteepSlopeKeepsTheHeight) {
    const float from[3] = {85, -4, 3}, to[3] = {89, 1, 3}, half[3] = {0.5f, 0.5f, 0.5f};
    float out[3];
    static BspNode* slid_on = nullptr;
    slid_on = nullptr;
    sweep_collide(from, to, half, out, 2, g, 0.75f, nullptr, [](BspNode* n) {
        if (!slid_on) slid_on = n;
    });
    ASSERT_NE(slid_on, nullptr);
    const float a = slid_on->plane[0], b = slid_on->plane[1], c = slid_on->plane[2], d = slid_on->plane[3];
    ASSERT_GT(std::fabs(c), 0.1f);
    ASSERT_LT(std::fabs(c), 0.75f);
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_NEAR(out[0], 89.0f, 1e-4f);
    // Pushed level, it ends clear of the slope but by less than the push's clearance,
    // which is measured along the slope's normal.
    const float q = std::fabs(half[0] * a) + std::fabs(half[1] * b) + std::fabs(half[2] * c);
    const float clear = std::fabs(a * out[0] + b * out[1] + c * out[2] + d);
    EXPECT_GT(clear, q);
    EXPECT_LT(clear, q + 0.01f);
}

TEST_F(CollideTest, NoGeometryIsNoHit) {
    const float from[3] = {5, 5, 5}, to[3] = {5, 5, -5}, half[3] = {0.5f, 0.5f, 0.5f};
    float out[3] = {7, 7, 7};
    const BspGeometry none{};
    EXPECT_EQ(sweep_collide(from, to, half, out, 2, none, 0.75f, nullptr, nullptr), nullptr);
    EXPECT_EQ(out[0], 7.0f);  // left as it was
    EXPECT_EQ(ray_cast(from, to, none, out), nullptr);
    EXPECT_EQ(arena_geometry(nullptr).nodes, nullptr);
}

// A tree whose children lead back up (which no installed block can hold) still ends: each
// walk visits at most as many nodes as the tree has, and as every node there is the root,
// the walks give what the root alone gives.
TEST_F(CollideTest, WalksAreBoundedByTheNodeCount) {
    std::vector<BspNode> nodes(size_t(g.node_count));
    std::memcpy(nodes.data(), g.nodes, nodes.size() * sizeof(BspNode));
    for (BspNode& n : nodes) n.front_child = n.back_child = 0;
    BspGeometry loop = g;
    loop.nodes = nodes.data();
    BspNode root = g.nodes[0];
    root.front_child = root.back_child = -1;
    BspGeometry alone = g;
    alone.nodes = &root;
    alone.node_count = 1;
    const float cases[][2][3] = {{{5, 5, 5}, {45, 45, -5}}, {{5, 5, 5}, {5, 5, -5}}, {{35, 20, 5}, {45, 20, 5}}};
    const float half[3] = {0.5f, 0.5f, 0.5f};
    for (const auto& c : cases) {
        float hit_loop[3] = {-1, -1, -1}, hit_alone[3] = {-1, -1, -1};
        const BspNode* a = ray_cast(c[0], c[1], loop, hit_loop);
        const BspNode* b = ray_cast(c[0], c[1], alone, hit_alone);
        ASSERT_EQ(a != nullptr, b != nullptr);
        if (a) {
            EXPECT_EQ(a, &nodes[0]);
            for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(hit_loop[i], hit_alone[i]);
        }
        float out_loop[3], out_alone[3];
        const Polygon* p = sweep_collide(c[0], c[1], half, out_loop, 2, loop, 0.75f, nullptr, nullptr);
        const Polygon* q = sweep_collide(c[0], c[1], half, out_alone, 2, alone, 0.75f, nullptr, nullptr);
        EXPECT_EQ(p, q);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out_loop[i], out_alone[i]);
    }
}

// The rectangle of the box against a triangle in one projection, with no corner of the
// triangle inside the box and the box's centre outside the triangle: an edge through it
// either way, a corner clipped, and near misses.
TEST(TrianglePrimitives, BoxOverlapFindsEdgesThroughTheBox) {
    const float up[3] = {0, 0, 1}, side[3] = {1, 0, 0};
    const float hero[3] = {1.25f, 1.25f, 2.125f};
    const struct {
        const char* what;
        float point[3];
        const float* normal;
        float p[3][3];
        int overlaps;
    } cases[] = {
        {"floor edge along y, 0.2 past it", {10.2f, 5, 0}, up, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 1},
        {"floor edge along x, 0.2 past it", {5, -0.2f, 0}, up, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 1},
        {"floor edge along y, out of reach", {11.3f, 5, 0}, up, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 0},
        {"wall edge upright, 0.3 of the box over it", {0, 14.95f, 5}, side, {{0, 10, 0}, {0, 14, 0}, {0, 14, 10}}, 1},
        {"wall edge upright, 0.1 clear of it", {0, 15.35f, 5}, side, {{0, 10, 0}, {0, 14, 0}, {0, 14, 10}}, 0},
        {"a corner of the box clipped", {0, 0, 0}, up, {{20, -18, 0}, {20, 20, 0}, {-18, 20, 0}}, 1},
        {"past the corner of the box", {0, 0, 0}, up, {{20, -16.5f, 0}, {20, 20, 0}, {-16.5f, 20, 0}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(box_triangle_overlap(c.point, hero, c.normal, c.p[0], c.p[1], c.p[2]), c.overlaps);
        // The corners in any order give the same answer.
        EXPECT_EQ(box_triangle_overlap(c.point, hero, c.normal, c.p[2], c.p[0], c.p[1]), c.overlaps);
        EXPECT_EQ(box_triangle_overlap(c.point, hero, c.normal, c.p[1], c.p[0], c.p[2]), c.overlaps);
    }
}

TEST(TrianglePrimitives, BoxOverlapAndPointInTriangle) {
    const float half[3] = {0.5f, 0.5f, 0.5f};
    const float up[3] = {0, 0, 1};
    const float a[3] = {-100, -100, 0}, b[3] = {100, -100, 0}, c[3] = {0, 100, 0};
    const float centre[3] = {0, 0, 0.2f}, away[3] = {300, 0, 0.2f};
    EXPECT_EQ(box_triangle_overlap(centre, half, up, a, b, c), 1);  // wholly inside a big one
    EXPECT_EQ(box_triangle_overlap(away, half, up, a, b, c), 0);
    const float zero[3] = {0, 0, 0};
    EXPECT_EQ(box_triangle_overlap(centre, half, zero, a, b, c), 0);  // no usable axis
    const float p[3] = {0.25f, 0.25f, 0}, q[3] = {0.3f, 0.2f, 0}, r[3] = {0.2f, 0.3f, 0};
    EXPECT_EQ(box_triangle_overlap(centre, half, up, p, q, r), 1);  // a small one inside the box
    EXPECT_EQ(ray_triangle_test(centre, up, a, b, c), 1);
    EXPECT_EQ(ray_triangle_test(away, up, a, b, c), 0);
}

TEST(TrianglePrimitives, ASegmentEndingOnTheTrianglesPlaneHitsIt) {
    const Vertex v[3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    Polygon t{};
    t.corners[0] = 0, t.corners[1] = 1, t.corners[2] = 2;
    const float from[3] = {2, 2, 5};
    float end[3] = {2, 2, 0};
    EXPECT_EQ(segment_triangle_hit(from, end, t, v), 1);
    float short_end[3] = {2, 2, 1};
    EXPECT_EQ(segment_triangle_hit(from, short_end, t, v), 0);
    float through[3] = {3, 3, -5};
    EXPECT_EQ(segment_triangle_hit(from, through, t, v), 1);
    EXPECT_NEAR(through[2], 0.0f, 1e-5f);
    EXPECT_NEAR(through[0], 2.5f, 1e-5f);
}

TEST(TrianglePrimitives, PushOutOfPlane) {
    BspNode n{};
    n.plane[0] = 1, n.plane[3] = -10;  // x = 10, front toward +x
    float p[3] = {10.2f, 5, 5};
    push_out_of_plane(p, n, 0.5f);
    EXPECT_NEAR(p[0], 10.5f, 1e-5f);
    float behind[3] = {9.9f, 5, 5};
    push_out_of_plane_xy(behind, n, 0.5f);
    EXPECT_NEAR(behind[0], 9.5f, 1e-5f);
    float far[3] = {12, 5, 5};
    push_out_of_plane(far, n, 0.5f);
    EXPECT_EQ(far[0], 12.0f);
}

AlienModel* segment_model = nullptr;

// A model of two stacked boxes, drawn twice its size at (20, 20): segments find the
// nearest face of the parts not hidden, and the hit comes back in world space.
TEST_F(CollideTest, SegmentsHitTheNearestVisiblePartOfAModel) {
    RoomModel m;
    m.parts = static_cast<ModelPart*>(level_alloc(2 * sizeof(ModelPart)));
    std::memset(m.parts, 0, 2 * sizeof(ModelPart));
    const float lo0[3] = {-1, -1, 0}, hi0[3] = {1, 1, 2}, lo1[3] = {-1, -1, 3}, hi1[3] = {1, 1, 4};
    room_scene_detail::box_part(m.parts[0], lo0, hi0, -5, 1.0f);
    room_scene_detail::box_part(m.parts[1], lo1, hi1, -5, 1.0f);
    m.model.part_count = 2;
    m.model.parts = mem_handle(m.parts);
    segment_model = &m.model;
    collide_hooks.alien_model = [](const AlienRecord*) { return segment_model; };
    AlienRecord alien{};
    alien.scale = 2.0f;
    Matrix34 to_world;
    build_matrix_zx_scaled(0, 0, 2.0f, 20, 20, 0, to_world);
    alien.world_matrix = to_world;

    struct Case {
        const char* what;
        float from[3], to[3];
        uint32_t hidden;
        int part;
        float end[3];
    } cases[] = {
        {"through the lower box", {20, 10, 1}, {20, 30, 1}, 0, 0, {20, 18, 1}},
        {"down onto both: the upper one's top", {20, 20, 20}, {20, 20, -1}, 0, 1, {20, 20, 8}},
        {"the upper one hidden", {20, 20, 20}, {20, 20, -1}, 2, 0, {20, 20, 4}},
        {"between the two", {20, 10, 5}, {20, 30, 5}, 0, -1, {20, 30, 5}},
        {"short of the model", {20, 10, 1}, {20, 15, 1}, 0, -1, {20, 15, 1}},
    };
    for (const Case& c : cases) {
        alien.hidden_parts = c.hidden;
        float end[3] = {c.to[0], c.to[1], c.to[2]};
        int part = 7, triangle = -1;
        model_segment_hit(c.from, end, &alien, &part, &triangle);
        EXPECT_EQ(part, c.part) << c.what;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(end[i], c.end[i], 1e-4f) << c.what << " " << i;
        if (c.part >= 0) {
            EXPECT_GE(triangle, 0) << c.what;
        }
    }
    collide_hooks.alien_model = nullptr;
}

}  // namespace
