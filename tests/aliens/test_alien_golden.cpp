// Golden frames of the demo level's grunts: standing where PLAZA places them, the guard
// turned toward the hero, walking on the spot; then posed (one at the recoil of its shot,
// one sunk halfway into its death, one with its head hidden).  Then a grunt with a bullet
// hole in its chest, sinking in its death and blowing up, and the door to the corridor
// open once PLAZA is clear.  The same hashes on every
// compiler, with and without the sanitizers; ZUL_GOLDEN_PNG=1 writes the frames as PNGs
// (a failing frame is always written), ZUL_GOLDEN_PRINT=1 prints the hashes found.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "aliens/allocenm.h"
#include "aliens/models.h"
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
    for (int i = 0; i < 12; ++i) pass();
    AlienRecord* guard = grunt(1);
    AlienRecord* watcher = grunt(3);
    ASSERT_TRUE(guard && watcher);
    EXPECT_EQ(by_value(guard->animation), labels.at("a_walk"));
    EXPECT_GT(by_value(guard->anim_frame), 0);
    // The door to the corridor shows at the left edge.
    expect_frame("grunts_standing", 0x775bf8c9f2e0c6f8ull);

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
    expect_frame("grunts_posed", 0x518ac83f3dd0ad34ull);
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
    expect_frame("grunt_hit", 0xd1f2371fdf2527aeull);

    hero_hooks.alien_kill(guard);
    for (int i = 0; i < 5; ++i) pass();
    expect_frame("grunt_dying", 0xb9244cf6cd6be508ull);
    while (guard->live) pass();
    for (int i = 0; i < 3; ++i) pass();
    expect_frame("grunt_exploding", 0x3e7ca1f8bf471ed4ull);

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
    expect_frame("door_open", 0xda8568010dbf24fcull);
}

}  // namespace
