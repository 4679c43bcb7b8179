// The commands that make debris, bubbles, particles and jets, and those that act on the
// arena's damage groups.
#include <cmath>
#include <cstring>

#include "datakit/bytes.h"
#include "datakit/effectkit.h"
#include "datakit/materials.h"
#include "interp_fixture.h"
#include "platform/config.h"
#include "world/chunks.h"
#include "world/gun.h"
#include "world/loadmats.h"
#include "world/polygroups.h"

namespace {

constexpr uint32_t GROUP_SHIFT = 24;

class EffectCommandTest : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        chunks_install();
        gun_install();
        config.hduse = 2;
        config.cddata[0] = 0;
        config.hddata[0] = 0;
        ASSERT_TRUE(datakit::write_file("FX.MTI", datakit::material_list_file("FX.MTI", datakit::chunk_materials())));
        materials_load("FX.MTI", level_alloc);
        chunks_init();
        trail_pool_reset();
        // PLAZA's geometry: two triangles of group 5 and one of group 40, flat.
        ArenaRecord& a = arena_table[0];
        auto* v = static_cast<Vertex*>(level_alloc(sizeof(Vertex) * 4));
        const Vertex corners[4] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}};
        std::memcpy(v, corners, sizeof corners);
        auto* p = static_cast<Polygon*>(level_alloc(sizeof(Polygon) * 3));
        std::memset(p, 0, sizeof(Polygon) * 3);
        const uint16_t tris[3][3] = {{0, 1, 2}, {0, 2, 3}, {0, 1, 3}};
        const uint32_t groups[3] = {5, 5, 40};
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 3; ++k) p[i].corners[k] = tris[i][k];
            p[i].colour = -20;
            p[i].flags = groups[i] << GROUP_SHIFT;
        }
        a.vertices = mem_handle(v);
        a.vertex_count = 4;
        a.polygons = mem_handle(p);
        a.polygon_count = 3;
        polygons = p;
    }
    void TearDown() override {
        materials_reset();
        InterpTest::TearDown();
    }
    // Runs the program once on a record of PLAZA standing at (10, 10, 0).
    AlienRecord* run(const std::string& program) {
        load("prog: " + program + " | end");
        AlienRecord* a = spawn();
        a->position[0] = a->position[1] = 10.0f;
        for (int k = 0; k < 3; ++k) a->attach_points[2][k] = float(20 + k);
        alien_run_commands(a);
        return a;
    }
    std::vector<ChunkRecord*> ring() {
        ChunkRecord* list[CHUNK_POOL_SIZE];
        const int n = chunk_ring_list(&arena_table[0], list, CHUNK_POOL_SIZE);
        return std::vector<ChunkRecord*>(list, list + n);
    }
    int of_kind(ChunkKind k) {
        int n = 0;
        for (ChunkRecord* c : ring()) n += c->kind == k;
        return n;
    }
    Polygon* polygons = nullptr;
};

// Op 98 and 168 keep the masks the next install re-applies; groups past 31 have no bit
// there, and their commands leave the masks alone.
TEST_F(EffectCommandTest, GroupStateAndReactionsKeepTheirMasks) {
    struct Case {
        const char* program;
        uint32_t hidden, nonsolid;
        uint8_t flags0;  // the render flags of the first group-5 triangle
    };
    const Case cases[] = {
        {"group 5 0", 1u << 5, 1u << 5, POLY_HIDDEN | POLY_NON_SOLID},
        {"group 5 2 | group 5 3", 0, 0, 0},
        {"group 5 4", 0, 1u << 5, POLY_NON_SOLID},
        {"group 5 4 | group 5 5", 0, 0, 0},
        {"group 5 0 | group 5 9", 0, 0, 0},
        {"groupreact 5 0x80", 1u << 5, 0, POLY_HIDDEN},
        {"group 40 0", 0, 0, 0},
        {"groupreact 40 0x80", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ArenaRecord& a = arena_table[0];
        a.hidden_groups = a.nonsolid_groups = 0;
        for (int i = 0; i < 3; ++i) polygons[i].flags &= 0xFF000000u;
        run(c.program);
        EXPECT_EQ(by_value(a.hidden_groups), c.hidden);
        EXPECT_EQ(by_value(a.nonsolid_groups), c.nonsolid);
        EXPECT_EQ(polygons[0].flags & 0xFF, c.flags0);
    }
    // The group past 31 still has its polygons set.
    run("group 40 0");
    EXPECT_EQ(polygons[2].flags & 0xFF, POLY_HIDDEN | POLY_NON_SOLID);
}

TEST_F(EffectCommandTest, GroupEntriesCountFromOneModuloSixteen) {
    load("prog: grouphit 0x0A 3 prog | grouphits 19 -7 | groupreact 5 0x41 | groupcolour 5 -33 | "
         "grouphit 1 0 prog | grouphits 0 9 | groupreact 0 1 | end");
    AlienRecord* a = spawn();
    alien_run_commands(a);
    const ArenaRecord& r = arena_table[0];
    EXPECT_EQ(by_value(r.group_hit_mask[2]), 0x0A);
    EXPECT_EQ(by_value(r.group_program[2]), at("prog"));
    EXPECT_EQ(by_value(r.group_hits[2]), -7);  // group 19 is entry 2
    EXPECT_EQ(by_value(r.group_reaction[4]), 0x41);
    EXPECT_EQ(by_value(polygons[0].colour), -33);
    EXPECT_EQ(by_value(polygons[2].colour), -20);
    // Group 0 names no entry.
    for (int e = 0; e < ARENA_GROUPS; ++e) {
        if (e == 2 || e == 4) continue;
        EXPECT_EQ(by_value(r.group_hit_mask[e]), 0) << e;
        EXPECT_EQ(by_value(r.group_hits[e]), 0) << e;
        EXPECT_EQ(by_value(r.group_reaction[e]), 0) << e;
    }
}

// The shatter commands: with the burst a hit left, with a direction of their own, or
// outward from a centre.
TEST_F(EffectCommandTest, ShatterCommandsSetTheBurstFirst) {
    struct Case {
        const char* program;
        float centre[3], direction[3];
    };
    const Case cases[] = {
        {"shatter 5 1.0 2.0 1.0", {7, 8, 9}, {0, 0, 1}},  // the burst already stored (none: outward)
        {"shatterdir 5 1.0 2.0 1.0 1.0 2.0 3.0 0.0 3.0 4.0", {1, 2, 3}, {0, 0.6f, 0.8f}},
        {"shatterat 5 1.0 2.0 1.0 2.0 0.0 2.0", {2, 0, 2}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        chunk_ring_free(&arena_table[0]);
        group_burst = GroupBurst{};
        group_burst.centre[0] = 7, group_burst.centre[1] = 8, group_burst.centre[2] = 9;
        run(c.program);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(group_burst.centre[k], c.centre[k]) << k;
            EXPECT_NEAR(group_burst.direction[k], c.direction[k], 1e-6f) << k;
        }
        EXPECT_EQ(of_kind(ChunkKind::Triangle), 2 * 16);  // area 8 each, size 2
        for (ChunkRecord* t : ring()) EXPECT_EQ(t->life, 30);
    }
}

TEST_F(EffectCommandTest, BubbleAndDebrisByChance) {
    struct Case {
        const char* program;
        int bubbles, debris;
        float at[3];
    };
    const Case cases[] = {
        {"bubble 100 2", 1, 0, {20, 21, 22}},         {"bubble 100 255 1.0 2.0 3.0", 1, 0, {1, 2, 3}},
        {"bubble 100 9", 1, 0, {10, 10, 0}},          {"bubble 0 2", 0, 0, {}},
        {"bubble 250 2", 0, 1, {10, 10, 5}},          {"bubble 150 2", 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        chunk_ring_free(&arena_table[0]);
        run(c.program);
        EXPECT_EQ(of_kind(ChunkKind::Bubble), c.bubbles);
        EXPECT_EQ(of_kind(ChunkKind::Debris), c.debris);
        if (ring().empty()) continue;
        float p[3];
        chunk_position(ring()[0], p);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.at[k], 1.01f) << k;
        if (c.debris) {
            EXPECT_EQ(ring()[0]->poly.base_colour, 48);
            EXPECT_LE(ring()[0]->box_max[0], 0.25f * 0.75f + 1e-5f);
        }
    }
}

// Without the blow-off option a particle command makes one particle at the most.
TEST_F(EffectCommandTest, ParticlesAreFewWithoutTheBlowOffOption) {
    struct Case {
        int blow_off;
        int n;
        int made;
    };
    const Case cases[] = {{1, 5, 5}, {0, 5, 1}, {0, 1, 0}, {1, 1, 1}, {1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        chunk_ring_free(&arena_table[0]);
        game_state.blow_off = c.blow_off;
        run("particles " + std::to_string(c.n) + " 0.0 0.0 1.0 0.0 0 1.0 2.0 3.0 2.0");
        EXPECT_EQ(of_kind(ChunkKind::Particle), c.made);
        for (ChunkRecord* p : ring()) {
            EXPECT_FLOAT_EQ(p->transform.m[0][3], 11.0f);  // relative 0: from the alien
            EXPECT_FLOAT_EQ(p->transform.m[2][3], 3.0f);
            EXPECT_GE(p->sprite.size, 2.0f);
            EXPECT_NEAR(p->velocity[2], 1.0f, 1e-6f);  // no spread
        }
    }
    run("particles 1 0.0 0.0 0.0 0.0 1 1.0 2.0 3.0 2.0");  // relative 1: the point itself
    EXPECT_FLOAT_EQ(ring().back()->transform.m[0][3], 1.0f);
}

// A jet lives in its attachment point's slot; "OFF" frees it.  Only eight slots exist: a
// point number past them names none, and the command does nothing.
TEST_F(EffectCommandTest, JetsLiveInTheirAttachmentPointsSlot) {
    game_state.blow_off = 1;
    load("prog: jet \"ON\" 2 3 | end\noff: jet \"OFF\" 2 2 | end\nfar: jet \"OFF\" 9 9 | jet \"ON\" 8 1 | jet \"ON\" 1 8 | end");
    AlienRecord* a = spawn();
    alien_run_commands(a);
    ChunkRecord* jet = chunk_ref(a->chunks[2]);
    ASSERT_NE(jet, nullptr);
    EXPECT_EQ(jet->kind, ChunkKind::Jet);
    a->resume_point = at("prog");
    alien_run_commands(a);  // the slot is taken: no second jet
    EXPECT_EQ(of_kind(ChunkKind::Jet), 1);
    a->resume_point = at("off");
    alien_run_commands(a);
    EXPECT_EQ(by_value(a->chunks[2]), 0u);
    EXPECT_EQ(of_kind(ChunkKind::Jet), 0);
    // A point past the eight: the record's fields behind the slots stay as they are.
    a->previous_position[0] = 5.0f;
    a->previous_position[1] = 6.0f;
    a->resume_point = at("far");
    alien_run_commands(a);
    EXPECT_EQ(of_kind(ChunkKind::Jet), 0);
    EXPECT_FLOAT_EQ(by_value(a->previous_position[0]), 5.0f);
    EXPECT_FLOAT_EQ(by_value(a->previous_position[1]), 6.0f);
    // Without the option no jet starts.
    game_state.blow_off = 0;
    a->resume_point = at("prog");
    alien_run_commands(a);
    EXPECT_EQ(of_kind(ChunkKind::Jet), 0);
}

}  // namespace
