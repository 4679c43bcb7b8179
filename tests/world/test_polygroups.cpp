// The damage groups' hit, colour and shatter: which hits react and run a trigger program,
// the burst they leave, and a group broken into a counted number of flying triangles whose
// speed falls off with their distance from the burst.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "aliens/cmdfile.h"
#include "datakit/cmdasm.h"
#include "fight_fixture.h"
#include "world/polygroups.h"

namespace {

constexpr uint32_t GROUP_SHIFT = 24;
constexpr int FLAT_GROUP = 5, TEXTURED_GROUP = 6, TINY_GROUP = 7;
constexpr int16_t FLAT = -40;

class GroupTest : public FightTest {
protected:
    void SetUp() override {
        FightTest::SetUp();
        datakit::Scene s = room(0);
        // A flat square standing at y = 20 (two triangles of area 8), a textured one at
        // y = 30, and a third one at y = 10 that a test crushes to a point.
        s.add_quad({10, 20, 2}, {14, 20, 2}, {14, 20, 6}, {10, 20, 6}, FLAT, uint32_t(FLAT_GROUP) << GROUP_SHIFT);
        s.add_quad({10, 30, 2}, {14, 30, 2}, {14, 30, 6}, {10, 30, 6}, s.texture("WALLTEX"),
                   uint32_t(TEXTURED_GROUP) << GROUP_SHIFT);
        s.add_quad({10, 10, 2}, {14, 10, 2}, {14, 10, 6}, {10, 10, 6}, FLAT, uint32_t(TINY_GROUP) << GROUP_SHIFT);
        make_arenas({s});
        count_program = load_commands("count: add $1.0 1.0 | end\n").at("count");
    }
    std::vector<Polygon*> group(int g) {
        std::vector<Polygon*> out;
        Polygon* p = mem_ref<Polygon>(arena(0)->polygons, uint64_t(arena(0)->polygon_count));
        for (int32_t i = 0; i < arena(0)->polygon_count; ++i)
            if (polygon_group_of(p[i]) == uint32_t(g)) out.push_back(&p[i]);
        return out;
    }
    std::vector<ChunkRecord*> triangles() {
        std::vector<ChunkRecord*> out;
        for (ChunkRecord* c : ring(0))
            if (c->kind == ChunkKind::Triangle) out.push_back(c);
        return out;
    }
    GroupHit hit_on(int g, int damage, int kind) {
        GroupHit h{arena(0), group(g)[0], damage, kind, -1, {12, 19, 4}, {12, 0, 5}, {12, 150, 5}};
        return h;
    }
    CmdAddr count_program = 0;
};

TEST_F(GroupTest, HitsReactAndRunTheTriggerProgramByKind) {
    struct Case {
        const char* what;
        uint8_t reaction, mask;
        bool program;
        int kind, damage;
        int result;
        int32_t hits_after;   // the group's counter
        float runs;           // the program's count in the arena's first variable
        bool flashed;
    };
    const Case cases[] = {
        {"nothing set", 0, 0, true, 2, 1, 0, 0, 0, false},
        {"the mask runs the program", 0, 0x02, true, 2, 3, GROUP_HIT_RAN, 3, 1, false},
        {"another kind does not", 0, 0x02, true, 8, 3, 0, 0, 0, false},
        {"no program, nothing to run", 0, 0x02, false, 2, 3, 0, 0, 0, false},
        {"0xC2 by the gun: a flash, and the program whatever the mask, at least 1", 0xC2, 0, true, 2, 0,
         GROUP_HIT_RAN, 1, 1, true},
        {"0xC2 by the body: no reaction", 0xC2, 0, true, 8, 0, 0, 0, 0, false},
        {"bit 5 reports", 0x22, 0, false, 2, 1, GROUP_HIT_REACTED, 0, 0, false},
        {"bit 5 and the mask", 0x28, 0x08, true, 8, 2, GROUP_HIT_RAN | GROUP_HIT_REACTED, 2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArenaRecord* a = arena(0);
        const int e = FLAT_GROUP - 1;
        a->group_reaction[e] = c.reaction;
        a->group_hit_mask[e] = c.mask;
        a->group_program[e] = c.program ? count_program : 0;
        a->group_hits[e] = 0;
        a->flash_groups = 0;
        a->variables[0] = 0.0f;
        for (Polygon* p : group(FLAT_GROUP)) p->flags |= POLY_HIDDEN;
        EXPECT_EQ(polygon_group_hit(hit_on(FLAT_GROUP, c.damage, c.kind)), c.result);
        EXPECT_EQ(by_value(a->group_hits[e]), c.hits_after);
        EXPECT_FLOAT_EQ(by_value(a->variables[0]), c.runs);
        EXPECT_EQ(by_value(a->flash_groups), c.flashed ? 1u << FLAT_GROUP : 0u);
        for (Polygon* p : group(FLAT_GROUP)) EXPECT_EQ((p->flags & POLY_HIDDEN) == 0, c.flashed);
        if (c.flashed) {  // shown until the next frame's refresh
            polygon_groups_refresh(a, 0);
            for (Polygon* p : group(FLAT_GROUP)) EXPECT_NE(p->flags & POLY_HIDDEN, 0u);
        }
    }
    // Group 0 and groups past 16 report nothing and run nothing.
    ArenaRecord* a = arena(0);
    for (int e = 0; e < ARENA_GROUPS; ++e) {
        a->group_reaction[e] = 0xFF;
        a->group_hit_mask[e] = 0xFF;
        a->group_program[e] = count_program;
    }
    a->variables[0] = 0.0f;
    for (uint32_t g : {0u, 17u, 255u}) {
        Polygon p = *group(FLAT_GROUP)[0];
        p.flags = (p.flags & 0x00FFFFFFu) | g << GROUP_SHIFT;
        GroupHit h = hit_on(FLAT_GROUP, 1, 2);
        h.polygon = &p;
        EXPECT_EQ(polygon_group_hit(h), 0) << g;
    }
    EXPECT_FLOAT_EQ(by_value(a->variables[0]), 0.0f);
}

// The burst is where the hit landed, directed the way the hit came, in whichever order a
// caller passes its points.
TEST_F(GroupTest, TheBurstIsAtTheHitPointAlongTheHit) {
    ArenaRecord* a = arena(0);
    a->group_hit_mask[FLAT_GROUP - 1] = 0x02;
    a->group_program[FLAT_GROUP - 1] = count_program;
    ASSERT_EQ(polygon_group_hit(hit_on(FLAT_GROUP, 1, 2)), GROUP_HIT_RAN);
    const float centre[3] = {12, 19, 4}, direction[3] = {0, 150, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(group_burst.centre[k], centre[k]);
        EXPECT_FLOAT_EQ(group_burst.direction[k], direction[k]);
    }
    // The hero's hook passes the point, the direction's end and then its start.
    const float point[3] = {11, 19.5f, 3}, end[3] = {11, 22, 3}, start[3] = {11, 17, 3};
    ASSERT_EQ(polygon_group_hit_at(a, group(FLAT_GROUP)[0], 0, 2, -11, point, end, start), GROUP_HIT_RAN);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(group_burst.centre[k], point[k]);
        EXPECT_FLOAT_EQ(group_burst.direction[k], end[k] - start[k]);
    }
}

TEST_F(GroupTest, RecolouringTouchesOnlyItsGroup) {
    const int16_t textured = group(TEXTURED_GROUP)[0]->colour;
    polygon_group_set_colour(FLAT_GROUP, -77, arena(0));
    for (Polygon* p : group(FLAT_GROUP)) EXPECT_EQ(by_value(p->colour), -77);
    EXPECT_EQ(by_value(group(TEXTURED_GROUP)[0]->colour), textured);
    polygon_group_set_colour(0, -1, arena(0));  // no group: nothing
    polygon_group_set_colour(300, -1, arena(0));
    Polygon* p = mem_ref<Polygon>(arena(0)->polygons, uint64_t(arena(0)->polygon_count));
    for (int32_t i = 0; i < arena(0)->polygon_count; ++i) EXPECT_NE(by_value(p[i].colour), -1);
}

// A triangle of area 10 with a fragment size of 4 is split until each piece has an area of
// 1 or less: 16 pieces of 0.625.
TEST_F(GroupTest, AFragmentIsSplitUntilItIsSmallEnough) {
    Polygon poly{};
    poly.colour = FLAT;
    const float p0[3] = {0, 0, 1}, p1[3] = {5, 0, 1}, p2[3] = {0, 4, 1};  // area 10
    group_burst = GroupBurst{};
    polygon_group_shatter(1, 2.0f, 4.0f, arena(0), 1.0f);  // group 1 has no polygons: the state only
    ASSERT_EQ(shatter_flat_fragment(p0, p1, p2, poly), 1);
    const std::vector<ChunkRecord*> made = triangles();
    ASSERT_EQ(made.size(), 16u);
    for (ChunkRecord* c : made) {
        const float* v = &c->poly.vertices[0][0];
        const float a[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]}, b[3] = {v[3] - v[6], v[4] - v[7], v[5] - v[8]};
        const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        EXPECT_LE(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 4.0f + 1e-4f);
        EXPECT_EQ(c->poly.polygons[0].colour, FLAT);
        EXPECT_EQ(c->priority, 25);
    }
}

// A group broken up: every triangle in pieces, each flying from the burst at the speed of
// its distance, full at the centre and nothing at the box's farthest corner.
TEST_F(GroupTest, AShatteredGroupFliesApartSlowerFartherOut) {
    struct Case {
        const char* what;
        int group;
        float centre[3];
        float direction[3];  // 0: outward from the centre
        size_t pieces;
    };
    const Case cases[] = {
        {"flat, the way of a shot", FLAT_GROUP, {12, 20, 4}, {0, 5, 0}, 32},
        {"flat, outward from a corner", FLAT_GROUP, {10, 20, 2}, {0, 0, 0}, 32},
        {"textured", TEXTURED_GROUP, {12, 30, 4}, {0, 0, 0}, 32},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        chunk_ring_free(arena(0));
        std::memcpy(group_burst.centre, k.centre, sizeof k.centre);
        std::memcpy(group_burst.direction, k.direction, sizeof k.direction);
        polygon_group_shatter(uint32_t(k.group), 2.0f, 2.0f, arena(0), 3.0f);
        const std::vector<ChunkRecord*> made = triangles();
        ASSERT_EQ(made.size(), k.pieces);
        // The farthest corner of the 4 x 4 square from the centre, squared.
        float reach = 0.0f;
        const float lo[3] = {10, k.centre[1], 2}, hi[3] = {14, k.centre[1], 6};
        for (int a = 0; a < 3; ++a)
            reach += std::max((k.centre[a] - lo[a]) * (k.centre[a] - lo[a]), (k.centre[a] - hi[a]) * (k.centre[a] - hi[a]));
        for (ChunkRecord* c : made) {
            float p[3];
            position(c, p);
            float d2 = 0.0f;
            for (int a = 0; a < 3; ++a) d2 += (p[a] - k.centre[a]) * (p[a] - k.centre[a]);
            const float f = 1.0f - d2 / reach;
            const float speed = std::sqrt(c->velocity[0] * c->velocity[0] + c->velocity[1] * c->velocity[1] +
                                          c->velocity[2] * c->velocity[2]);
            EXPECT_NEAR(speed, 3.0f * f, 1e-3f);
            EXPECT_EQ(c->life, 60);  // 2 seconds of ticks
            if (k.direction[1] != 0.0f) {
                EXPECT_NEAR(c->velocity[0], 0.0f, 1e-6f);
                EXPECT_GE(c->velocity[1], 0.0f);
            } else if (d2 > 0.0f) {
                // Outward: along the line from the centre.
                const float dot = ((p[0] - k.centre[0]) * c->velocity[0] + (p[1] - k.centre[1]) * c->velocity[1] +
                                   (p[2] - k.centre[2]) * c->velocity[2]);
                EXPECT_NEAR(dot, std::sqrt(d2) * speed, 1e-3f);
            }
            if (k.group == TEXTURED_GROUP) {
                EXPECT_EQ(c->poly.polygons[0].colour, 0);
                ASSERT_NE(c->poly.materials, nullptr);
                EXPECT_EQ(c->poly.materials[0], material_find("WALLTEX"));
            }
        }
    }
}

// A size of nothing (or no number) would split without end: it is taken as the finest,
// whose pieces the pool bounds.  A size below 0 counts as its square, as any other.
TEST_F(GroupTest, ASizeOfNothingStillEnds) {
    struct Case {
        float size;
        size_t pieces;
    };
    const Case cases[] = {{0.0f, CHUNK_POOL_SIZE}, {1e-30f, CHUNK_POOL_SIZE}, {std::nanf(""), CHUNK_POOL_SIZE},
                          {3.0f, 32}, {-3.0f, 32}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        chunk_ring_free(arena(0));
        group_burst = GroupBurst{};
        group_burst.centre[0] = 12, group_burst.centre[1] = 20, group_burst.centre[2] = 4;
        polygon_group_shatter(FLAT_GROUP, 1.0f, k.size, arena(0), 1.0f);
        EXPECT_EQ(triangles().size(), k.pieces);
        for (ChunkRecord* c : triangles())
            for (float v : c->velocity) EXPECT_TRUE(std::isfinite(v));
    }
}

// A group that is all one point, burst from that point: no reach to divide by.
TEST_F(GroupTest, AGroupWithoutExtentFliesAtFullSpeed) {
    const uint16_t corner = group(TINY_GROUP)[0]->corners[0];
    for (Polygon* p : group(TINY_GROUP))
        for (int k = 0; k < 3; ++k) p->corners[k] = corner;
    const Vertex v = mem_ref<Vertex>(arena(0)->vertices, uint64_t(arena(0)->vertex_count))[corner];
    group_burst = GroupBurst{};
    group_burst.centre[0] = v.x, group_burst.centre[1] = v.y, group_burst.centre[2] = v.z;
    polygon_group_shatter(TINY_GROUP, 1.0f, 1.0f, arena(0), 2.0f);
    const std::vector<ChunkRecord*> made = triangles();
    ASSERT_EQ(made.size(), 2u);
    for (ChunkRecord* c : made) {
        EXPECT_FLOAT_EQ(c->velocity[0], 0.0f);
        EXPECT_FLOAT_EQ(c->velocity[2], 2.0f);  // straight up, full speed
    }
}

// The life in ticks saturates: a script's huge life is the longest, not a wrapped one, and
// a life below nothing is none, so the pieces end at their first step instead of counting
// down past the smallest number into a huge life.
TEST_F(GroupTest, AHugeLifeIsTheLongest) {
    struct Case {
        float seconds;
        int32_t ticks;
        bool outlives_a_frame;
    };
    const Case cases[] = {
        {1e20f, INT32_MAX, true}, {-1e20f, 0, false}, {-1.0f, 0, false}, {0.5f, 15, true}, {std::nanf(""), 0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.seconds);
        chunk_ring_free(arena(0));
        polygon_group_shatter(FLAT_GROUP, k.seconds, 4.0f, arena(0), 1.0f);
        ASSERT_FALSE(triangles().empty());
        for (ChunkRecord* c : triangles()) EXPECT_EQ(c->life, k.ticks);
        chunks_update(arena(0));
        EXPECT_EQ(triangles().empty(), !k.outlives_a_frame);
    }
}

// The shatter stops at the first piece the pool cannot give; pieces of priority 25 take
// the places of lesser debris of the arena.
TEST_F(GroupTest, AShatterStopsWhenThePoolIsSpent) {
    for (int i = 0; i < CHUNK_POOL_SIZE - 10; ++i) counted_chunk(0, 30, 100);
    for (int i = 0; i < 10; ++i) counted_chunk(0, 0, 100);
    chunks_update(arena(0));
    polygon_group_shatter(FLAT_GROUP, 1.0f, 0.5f, arena(0), 1.0f);
    EXPECT_EQ(triangles().size(), 10u);
    EXPECT_EQ(free_chunks(), 0);
}

}  // namespace
