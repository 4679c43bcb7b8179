// Golden frames of the demo level's grunts: standing where PLAZA places them, the guard
// turned toward the hero, walking on the spot; then posed (one at the recoil of its shot,
// one sunk halfway into its death, one with its head hidden); the patroller on its loop, a
// bolt in flight and the rover going round TOWER's column.  Then a grunt with a bullet hole
// in its chest, sinking in its death and blowing up, and the door to the corridor open once
// PLAZA is clear.  The same hashes on every
// compiler, with and without the sanitizers; ZUL_GOLDEN_PNG=1 writes the frames as PNGs
// (a failing frame is always written), ZUL_GOLDEN_PRINT=1 prints the hashes found.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "aliens/allocenm.h"
#include "aliens/models.h"
#include "aliens/steer.h"
#include "aliens/tr_alcmd.h"
#include "aliens/doors.h"
#include "datakit/cmdasm.h"
#include "demo_aliens.h"
#include "support/golden.h"
#include "world/frame_fixture.h"

namespace {

class AlienGoldenTest : public LevelFrameTest {
protected:
    void SetUp() override {
        LevelFrameTest::SetUp();
        aliens_install();
        labels = datakit::demo_command_assembly().labels;
    }
    // The hero stands south-west of PLAZA's guard, facing it.
    void stand_before_the_guard() {
        start_walk({{18.0f, -22.0f}, {18.0f, -21.0f}});
        frame_fixture::script().pace = 0.0f;
        damp.heading = 90.0f;
    }
    AlienRecord* grunt(int id) {
        AlienRecord* found = nullptr;
        alien_chain_each(arena(PLAZA), [&](AlienRecord* a) {
            if (a->live && a->id == id && alien_model_of(a) && std::strcmp(alien_model_of(a)->name, "XG") == 0)
                found = a;
            return true;
        });
        return found;
    }
    // The grunt's program and path stopped, standing at (x, y).
    static void hold(AlienRecord* a, float x, float y) {
        a->resume_point = 0;
        a->path = 0;
        a->motion = 0;
        a->position[0] = a->previous_position[0] = x;
        a->position[1] = a->previous_position[1] = y;
    }
    AlienRecord* first_bolt() {
        AlienRecord* found = nullptr;
        alien_chain_each(arena(PLAZA), [&](AlienRecord* a) {
            if (a->live && a->motion == MOTION_SHOT) found = a;
            return found == nullptr;
        });
        return found;
    }
    void expect_frame(const char* name, uint64_t want) {
        const uint64_t found = view_hash();
        if (std::getenv("ZUL_GOLDEN_PRINT")) std::printf("%s 0x%016llxull\n", name, (unsigned long long)found);
        if (std::getenv("ZUL_GOLDEN_PNG") || found != want) write_view_png(name);
        EXPECT_EQ(found, want) << name;
    }
    std::map<std::string, uint32_t> labels;
};

TEST_F(AlienGoldenTest, TheGruntsStandAndArePosed) {
    stand_before_the_guard();
    // The patroller held where it can be seen beside the guard.
    AlienRecord* watcher = grunt(3);
    ASSERT_NE(watcher, nullptr);
    hold(watcher, 8.0f, -8.0f);
    for (int i = 0; i < 12; ++i) pass();
    AlienRecord* guard = grunt(1);
    ASSERT_TRUE(guard);
    EXPECT_EQ(by_value(guard->animation), labels.at("a_walk"));
    EXPECT_GT(by_value(guard->anim_frame), 0);
    // The door to the corridor shows at the left edge.
    expect_frame("grunts_standing", 0xf4bbe77f43f908f1ull);

    // The guard held at the kick of its shot, the watcher halfway down, its head gone.
    for (AlienRecord* a : {guard, watcher}) {
        a->resume_point = 0;  // their programs would start the walk again
        a->flags_a &= uint8_t(~ALIEN_ANIM_LOOPS);
        a->anim_frame = -1;
        a->anim_time = -1.0f;
    }
    guard->animation = labels.at("a_fire");
    guard->stop_frame = 1;
    watcher->animation = labels.at("a_die");
    watcher->stop_frame = 3;
    watcher->hidden_parts = 1u << 1;
    for (int i = 0; i < 8; ++i) pass();
    EXPECT_EQ(by_value(guard->anim_frame), 1);
    EXPECT_EQ(by_value(watcher->anim_frame), 3);
    expect_frame("grunts_posed", 0x842cfbc06d21ada5ull);
}

// The patroller halfway round its loop, the guard's bolt on its way to the hero, and the
// guard sent across the row of pillars going round the one in its way.
TEST_F(AlienGoldenTest, TheGruntsPatrolShootAndGoRoundPillars) {
    start_walk({{38.0f, -29.0f}, {38.0f, -29.0f}});
    frame_fixture::script().pace = 0.0f;
    damp.heading = 240.0f;
    AlienRecord* guard = grunt(1);
    AlienRecord* patroller = grunt(3);
    ASSERT_TRUE(guard && patroller);
    hold(guard, 28.0f, -12.0f);
    // On along its path without turning to fight, from a little before halfway.
    patroller->resume_point = 0;
    patroller->path = labels.at("p_plaza");
    patroller->path_time = 96.0f;
    patroller->path_stop = -1;
    for (int i = 0; i < 8; ++i) pass();
    EXPECT_GT(by_value(patroller->path_time), 100.0f);
    EXPECT_LT(by_value(patroller->position[1]), -36.0f);
    expect_frame("grunt_halfway_round_its_loop", 0xa96595eb9e65e257ull);

    // Before the guard, the patroller out of the way: a bolt leaves the gun for the hero.
    end_level();
    stand_before_the_guard();
    hold(grunt(3), 8.0f, -8.0f);
    grunt(3)->heading = 90.0f;
    AlienRecord* bolt = nullptr;
    for (int i = 0; i < 60 && !bolt; ++i) {
        pass();
        bolt = first_bolt();
    }
    ASSERT_NE(bolt, nullptr);
    pass();
    pass();
    ASSERT_TRUE(bolt->live);
    EXPECT_LT(by_value(bolt->position[0]), 28.0f);
    expect_frame("bolt_in_flight", 0xc33fdaa131072b0dull);

    // In TOWER, the rover sent from its first roam point to its last, round the column.
    end_level();
    start_walk({{12.5f, -30.0f}, {12.5f, -22.0f}, {4.0f, -20.0f}, {-3.0f, -20.0f}, {-12.0f, -18.0f},
                {-15.0f, -8.0f}, {-15.0f, 6.0f}, {-16.0f, 16.0f}});
    frame_fixture::script().pace = 0.75f;
    for (int i = 0; i < 200 && !frame_fixture::script().done; ++i) pass();
    ASSERT_EQ(cur(), arena(TOWER));
    AlienRecord* rover = nullptr;
    alien_chain_each(arena(TOWER), [&](AlienRecord* a) {
        if (a->live && a->id == 2) rover = a;
        return true;
    });
    ASSERT_NE(rover, nullptr);
    hold(rover, -12.0f, 16.0f);
    rover->heading = 90.0f;
    for (int k = 0; k < 3; ++k) rover->destination[k] = (const float[3]){-10.0f, 38.0f, 0.0f}[k];
    rover->motion = MOTION_PUSH_THROUGH;
    find_detour_point(rover);
    EXPECT_LT(by_value(rover->waypoint[0]), -12.0f);  // by the column's west side
    float nearest = 99.0f;
    int i = 0;
    for (; i < 200 && rover->position[1] < 26.5f; ++i) {
        pass();
        nearest = std::fmin(nearest, std::fabs(rover->position[0] + 11.0f));
    }
    EXPECT_LT(i, 200);
    EXPECT_GT(nearest, 0.75f);  // never into the column
    expect_frame("grunt_round_a_pillar", 0x3c73cb4a4e218bd4ull);
}

TEST_F(AlienGoldenTest, AGruntIsHitDiesAndTheDoorOpens) {
    game_state.blow_off = 1;  // the torn bullet hole
    start_walk({{25.5f, -15.5f}, {25.5f, -15.4f}});
    frame_fixture::script().pace = 0.0f;
    damp.heading = 80.0f;  // the guard a little to the right
    for (int i = 0; i < 70; ++i) pass();  // it has turned to face the hero
    AlienRecord* guard = grunt(1);
    ASSERT_NE(guard, nullptr);
    ASSERT_TRUE(demo_shoot(guard));
    pass();
    pass();
    expect_frame("grunt_hit", 0x01f19d091fc329d7ull);

    hero_hooks.alien_kill(guard);
    for (int i = 0; i < 5; ++i) pass();
    expect_frame("grunt_dying", 0x898ff2e10526ef3aull);
    while (guard->live) pass();
    for (int i = 0; i < 3; ++i) pass();
    expect_frame("grunt_exploding", 0x07bb20285a6838eaull);

    AlienRecord* watcher = grunt(3);
    ASSERT_NE(watcher, nullptr);
    hero_hooks.alien_kill(watcher);
    for (int i = 0; i < 40 && watcher->live; ++i) pass();
    // Before the door, facing it: it opens.
    frame_fixture::Script& s = frame_fixture::script();
    s.path = {{25.5f, -15.5f}, {5.0f, -20.0f}};
    s.next = 1;
    s.pace = 0.75f;
    s.done = false;
    AlienRecord* door = nullptr;
    alien_chain_each(arena(PLAZA), [&](AlienRecord* a) {
        if (a->live && (a->flags_c & ALIEN_DOOR)) door = a;
        return door == nullptr;
    });
    ASSERT_NE(door, nullptr);
    for (int i = 0; i < 60 && !(kind_u32(*door, KIND_DOOR_STATE) & DOOR_OPEN); ++i) pass();
    ASSERT_TRUE(kind_u32(*door, KIND_DOOR_STATE) & DOOR_OPEN);
    damp.heading = 180.0f;
    for (int i = 0; i < 4; ++i) pass();
    expect_frame("door_open", 0x9cf655a636a4586dull);
}

}  // namespace
