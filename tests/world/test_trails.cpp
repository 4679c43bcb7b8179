// Ribbon trails: the pool, the anchors picked from a part, the ring of samples and the
// ribbon drawn through them (textured for the seekers, in remap colours for missiles).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fight_fixture.h"
#include "render/draw3d.h"
#include "support/golden.h"
#include "support/room_scene.h"

namespace {

class TrailTest : public FightTest {
protected:
    void SetUp() override {
        FightTest::SetUp();
        game_state.draw_frame = 1;
    }
    // A part of the given vertices, in the pool so that its handle resolves.
    ModelPart* part_of(const std::vector<Vertex>& v) {
        auto* p = static_cast<ModelPart*>(level_alloc(sizeof(ModelPart)));
        std::memset(p, 0, sizeof *p);
        p->vertex_count = int32_t(v.size());
        if (!v.empty()) {
            auto* store = static_cast<Vertex*>(level_alloc(uint32_t(sizeof(Vertex) * v.size())));
            std::memcpy(store, v.data(), sizeof(Vertex) * v.size());
            p->vertices = mem_handle(store);
        }
        return p;
    }
    static void identity_at(Matrix34& m, float x, float y, float z) {
        m = Matrix34{};
        m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
        m.m[0][3] = x, m.m[1][3] = y, m.m[2][3] = z;
    }
};

TEST_F(TrailTest, ThePoolHandsOutSixtyFourAndTakesThemBackFirst) {
    std::vector<TrailRecord*> taken;
    while (TrailRecord* t = trail_alloc()) {
        EXPECT_EQ(t->next, nullptr);
        taken.push_back(t);
    }
    ASSERT_EQ(taken.size(), size_t(TRAIL_POOL_SIZE));
    EXPECT_EQ(taken[0], &trail_pool[0]);
    EXPECT_EQ(taken[63], &trail_pool[63]);
    trail_free(taken[10]);
    trail_free(taken[20]);
    EXPECT_EQ(trail_alloc(), taken[20]);
    EXPECT_EQ(trail_alloc(), taken[10]);
    EXPECT_EQ(trail_alloc(), nullptr);
}

// The anchors are the part's lowest and highest vertex on the axis (the first of equal
// ones); a second call adds whichever of its two lies farther from the last anchor, the
// largest when they are equally far.
TEST_F(TrailTest, AnchorsAreThePartsExtremesOnTheAxis) {
    struct Case {
        const char* what;
        std::vector<Vertex> vertices;
        int axis, second_axis;  // -1: one call only
        std::vector<int> want;  // vertex index of each anchor
    };
    const Case cases[] = {
        {"on z", {{0, 0, 3}, {0, 0, -1}, {0, 0, 5}, {0, 0, 2}}, 2, -1, {1, 2}},
        {"the first of equal values", {{1, 0, 0}, {1, 0, 0}, {4, 0, 0}, {4, 0, 0}}, 0, -1, {0, 2}},
        {"a vertex below the smallest is never the largest", {{5, 0, 0}, {3, 0, 0}, {1, 0, 0}}, 0, -1, {2, 0}},
        {"then the farther one", {{0, 0, 0}, {0, 0, 2}, {1, 0, 1}, {-6, 0, 1}}, 2, 0, {0, 1, 3}},
        {"equally far: the largest", {{0, 0, 0}, {0, 0, 2}, {1, 0, 2}, {-1, 0, 2}}, 2, 0, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrailRecord* t = trail_alloc();
        Matrix34 m;
        identity_at(m, 0, 0, 0);
        trail_attach_data(t, part_of(c.vertices), &m, 5);
        trail_add_anchor(t, nullptr, c.axis);
        if (c.second_axis >= 0) trail_add_anchor(t, nullptr, c.second_axis);
        ASSERT_EQ(t->anchor_parts, c.second_axis >= 0 ? 2 : 1);
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(t->anchors[i].vertex, c.want[i]) << i;
        if (c.second_axis >= 0) {
            trail_add_anchor(t, nullptr, 1);  // two already: nothing more
            EXPECT_EQ(t->anchor_parts, 2);
        }
        trail_free(t);
    }
}

// A part without vertices gives no anchor (it would read a vertex that is not there).
TEST_F(TrailTest, APartWithoutVerticesAddsNoAnchor) {
    TrailRecord* t = trail_alloc();
    Matrix34 m;
    identity_at(m, 0, 0, 0);
    trail_attach_data(t, part_of({}), &m, 5);
    trail_add_anchor(t, nullptr, 2);
    EXPECT_EQ(t->anchor_parts, 0);
    trail_update(t);
    EXPECT_EQ(t->sample_count, 0);
}

// The ring keeps the newest length samples; a length past the ring's 32 is held to 32.
TEST_F(TrailTest, TheRingKeepsTheNewestSamples) {
    struct Case {
        int32_t length;
        int updates;
        int32_t kept;
    };
    const Case cases[] = {{5, 3, 3}, {5, 8, 5}, {32, 40, 32}, {40, 50, 32}, {1000, 100, 32}, {-3, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        TrailRecord* t = trail_alloc();
        Matrix34 m;
        identity_at(m, 0, 0, 0);
        trail_attach_data(t, part_of({{0, 0, -1}, {0, 0, 1}}), &m, c.length);
        trail_add_anchor(t, nullptr, 2);
        for (int i = 0; i < c.updates; ++i) {
            m.m[0][3] = float(i);  // the object moves along x
            trail_update(t);
        }
        EXPECT_EQ(t->sample_count, c.kept);
        // The oldest kept is sample updates - kept, the newest updates - 1.
        const TrailSample& oldest = t->ring[t->oldest_index];
        const TrailSample& newest = t->ring[(t->write_index + TRAIL_RING - 1) % TRAIL_RING];
        EXPECT_FLOAT_EQ(oldest.centre[0], float(c.updates - c.kept));
        EXPECT_FLOAT_EQ(newest.centre[0], float(c.updates - 1));
        // Points relative to the centre.
        EXPECT_FLOAT_EQ(newest.points[0][2], -1.0f);
        EXPECT_FLOAT_EQ(newest.points[1][2], 1.0f);
        trail_free(t);
    }
}

// One anchor part draws one strip (two triangles a pair of samples), two parts two strips;
// one sample or no anchor draws nothing.
TEST_F(TrailTest, TheRibbonHasAStripBetweenEachPairOfAnchorPoints) {
    const float eye[3] = {0, -20, 0};
    room_camera(eye, 90.0f, 0.0f);
    struct Case {
        const char* what;
        int parts, samples;
        uint32_t triangles;
    };
    const Case cases[] = {{"one part", 1, 4, 2 * 3}, {"two parts", 2, 4, 4 * 3}, {"one sample", 1, 1, 0},
                          {"no anchors", 0, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrailRecord* t = trail_alloc();
        Matrix34 m;
        identity_at(m, 0, 0, 0);
        ModelPart* p = part_of({{0, 0, -1}, {0, 0, 1}, {0, 0, 3}});
        trail_attach_data(t, p, &m, 10);
        for (int i = 0; i < c.parts; ++i) trail_add_anchor(t, nullptr, 2);
        for (int i = 0; i < c.samples; ++i) {
            m.m[0][3] = float(i) * 2.0f - 3.0f;
            trail_update(t);
        }
        fill_triangle_count = 0;
        trail_draw(t, camera.world_to_view);
        EXPECT_EQ(fill_triangle_count, c.triangles);
        fill_triangle_count = 0;
        trail_draw_textured(t, camera.world_to_view);
        EXPECT_EQ(fill_triangle_count, c.triangles);
        trail_free(t);
    }
}

// A seeker's trail of five samples shows only its newest three: the older ones fold onto
// the centre line, so the ribbon tapers from the third-newest sample to full width at the
// second-newest.
TEST_F(TrailTest, ASeekersRibbonTapersOverItsNewestThreeSamples) {
    const float eye[3] = {0, -20, 0};
    room_camera(eye, 90.0f, 0.0f);
    TrailRecord* t = trail_alloc();
    Matrix34 m;
    identity_at(m, 0, 0, 0);
    trail_attach_data(t, part_of({{0, 0, -1}, {0, 0, 1}}), &m, 5);
    trail_add_anchor(t, nullptr, 2);
    for (int i = 0; i < 8; ++i) {
        m.m[0][3] = float(i) * 2.0f - 10.0f;  // x -10 .. 4; the kept five from -4 to 4
        trail_update(t);
    }
    std::memset(view_buffer, 0, VIEW_BYTES);
    trail_draw_textured(t, camera.world_to_view);
    // Columns of the view that the ribbon covers, and its height in each.
    const auto column = [](float x) {
        ProjectedVertex v;
        const float p[3] = {x, 0, 0};
        transform_and_project(camera.world_to_view, p, v);
        return int(v.sx);
    };
    const auto height = [](int x) {
        int n = 0;
        for (int y = 0; y < VIEW_HEIGHT; ++y) n += view_buffer[y * VIEW_WIDTH + x] != 0;
        return n;
    };
    const int x2 = column(0.0f), x3 = column(2.0f), x4 = column(4.0f);
    EXPECT_EQ(height(column(-2.0f) + 1), 0);  // nothing before the third-newest
    EXPECT_GT(height(x2 + 2), 0);
    EXPECT_LT(height(x2 + 2), height(x3));  // narrow at the third-newest, full at the second
    EXPECT_GT(height(x3), 0);
    EXPECT_NEAR(height((x3 + x4) / 2), height(x3), 2);  // full width from there to the newest
    EXPECT_EQ(height(x4 + 3), 0);
}

}  // namespace
