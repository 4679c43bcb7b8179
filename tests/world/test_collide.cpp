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
        const datakit::Bytes block = datakit::compile_geometry(s);
        auto* in_pool = static_cast<uint8_t*>(level_alloc(uint32_t(block.size())));
        std::memcpy(in_pool, block.data(), block.size());
        BspLayout layout{};
        bsp_block_fixup(in_pool, uint32_t(block.size()), "ROOM", &layout);
        g.nodes = bsp_nodes(layout);
        g.polygons = bsp_polygons(layout);
        g.vertices = bsp_vertices(layout);
        g.node_count = layout.node_count;
        g.polygon_count = layout.polygon_count;
        g.vertex_count = layout.vertex_count;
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
        // Grazing: flush along a face it never crosses, it goes on; its bottom level with
        // the box's top, it touches the side's top edge and stops there.
        {"grazing: flush past the box's side", {9.5f, 5, 2}, {9.5f, 20, 2}, {0.5f, 0.5f, 0.5f}, 0, 0.0f, false,
         {9.5f, 20, 2}},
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

TEST_F(CollideTest, EachSlidingPassCallsBack) {
    static std::vector<BspNode*> seen;
    seen.clear();
    const float from[3] = {37, 20, 5}, to[3] = {41, 24, 5}, half[3] = {0.5f, 0.5f, 0.5f};
    float out[3];
    sweep_collide(from, to, half, out, 2, g, 0.75f, nullptr, [](BspNode* n) { seen.push_back(n); });
    ASSERT_FALSE(seen.empty());
    EXPECT_NEAR(std::fabs(seen[0]->plane[0]), 1.0f, 1e-5f);  // the wall at x = 40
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
