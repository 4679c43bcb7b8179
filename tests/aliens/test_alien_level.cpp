// The demo level with its aliens, run through the main loop: the grunts are made when their
// arena is first shown, give their models back while their arena is not resident and take
// them again when it is, and the level gives back every block it took.
#include <gmock/gmock.h>

#include "aliens/allocenm.h"
#include "aliens/models.h"
#include "aliens/sensing.h"
#include "aliens/steer.h"
#include "aliens/tr_alcmd.h"
#include "platform/memmgr.h"
#include "world/frame_fixture.h"

using testing::HasSubstr;
using testing::Not;

namespace {

class AlienLevelTest : public LevelFrameTest {
protected:
    void SetUp() override {
        LevelFrameTest::SetUp();
        aliens_install();
    }
    // Live aliens of an arena but the bolts the grunts fire and the explosions they end in
    // (entry 0), and how many of them have a model.
    std::pair<int, int> census(int arena_index) {
        int live = 0, with_model = 0;
        const int bolt = enemy_type_find("BOLT");
        alien_chain_each(arena(arena_index), [&](AlienRecord* a) {
            if (a->type_index == bolt || a->type_index == 0) return true;
            live += a->live;
            with_model += a->live && a->model;
            return true;
        });
        return {live, with_model};
    }
};

TEST_F(AlienLevelTest, GruntsComeAndGoWithTheirArenas) {
    testing::internal::CaptureStdout();
    MemLeakReport();
    const std::string blocks_before = testing::internal::GetCapturedStdout();
    // PLAZA west into CLINK, north into TOWER, and back the same way.
    start_walk({{12.5f, -30.0f}, {12.5f, -22.0f}, {4.0f, -20.0f}, {-3.0f, -20.0f}, {-12.0f, -18.0f},
                {-15.0f, -8.0f}, {-15.0f, 6.0f}, {-15.0f, 18.0f}, {-22.0f, 34.0f}, {-15.0f, 14.0f},
                {-15.0f, 2.0f}, {-10.0f, -12.0f}, {-3.0f, -20.0f}, {6.0f, -20.0f}, {18.0f, -14.0f}});
    frame_fixture::script().pace = 0.75f;
    pass();
    // PLAZA's guard, watcher and health item, and the door its program put in place;
    // TOWER not shown yet.
    EXPECT_EQ(census(PLAZA), std::make_pair(4, 4));
    EXPECT_EQ(census(TOWER), std::make_pair(0, 0));
    bool saw_tower_grunt = false, saw_plaza_unloaded = false;
    for (int frame = 0; frame < 400 && !frame_fixture::script().done; ++frame) {
        pass();
        if (cur() == arena(TOWER)) saw_tower_grunt = saw_tower_grunt || census(TOWER) == std::make_pair(1, 1);
        // While TOWER's block holds the overlay, PLAZA is neither current nor adjacent (the
        // door went with the hero into CLINK).
        if (cur() == arena(TOWER) && adj() != arena(PLAZA))
            saw_plaza_unloaded = saw_plaza_unloaded || census(PLAZA) == std::make_pair(3, 0);
    }
    EXPECT_TRUE(frame_fixture::script().done);
    EXPECT_TRUE(saw_tower_grunt);
    EXPECT_TRUE(saw_plaza_unloaded);
    // Back in PLAZA: the same three and the door that came back with the hero, with their
    // models again; nothing was made twice.
    EXPECT_EQ(cur(), arena(PLAZA));
    EXPECT_EQ(census(PLAZA), std::make_pair(4, 4));
    const std::string log = read_text_file(dir / "debug.err");
    EXPECT_THAT(log, Not(HasSubstr("not found")));
    EXPECT_THAT(log, Not(HasSubstr("Failed to resolve")));
    EXPECT_THAT(log, Not(HasSubstr("not in material list")));
    end_level();
    EXPECT_EQ(model_copies_in_use(), 0);
    testing::internal::CaptureStdout();
    MemLeakReport();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), blocks_before);
}

// The hero stands still south-west of PLAZA's guard, behind its back: the guard turns to
// him, sees him, fires a bolt that flies to him, and the bolt takes its 5 off his health.
TEST_F(AlienLevelTest, AGruntTurnsToTheHeroItSeesAndItsBoltHurtsHim) {
    start_walk({{18.0f, -22.0f}, {18.0f, -22.0f}});
    frame_fixture::script().pace = 0.0f;
    AlienRecord* guard = nullptr;
    const int bolt = enemy_type_find("BOLT");
    alien_chain_each(arena(PLAZA), [&](AlienRecord* a) {
        if (a->live && a->id == 1 && a->type_index == enemy_type_find("XG")) guard = a;
        // The patroller keeps out of it.
        if (a->live && a->id == 3) {
            a->resume_point = 0;
            a->path = 0;
        }
        return true;
    });
    ASSERT_NE(guard, nullptr);
    const float g[3] = {guard->position[0], guard->position[1], guard->position[2]};
    const float hero[3] = {damp.position[0], damp.position[1], 0.0f};
    const float bearing = heading_to_point(g, hero);
    const auto off = [&] { return std::fabs(wrap360(guard->heading - bearing + 180.0f) - 180.0f); };
    guard->heading = wrap360(bearing + 150.0f);  // it starts looking away
    EXPECT_EQ(alien_sees_hero(guard, 120, 60), 0);
    EXPECT_EQ(by_value(play.health), 100);
    bool bolt_flew = false;
    float off_when_seen = 999.0f;
    int frames = 0;
    for (; frames < 120 && play.health == 100; ++frames) {
        pass();
        if (off_when_seen > 900.0f && alien_sees_hero(guard, 120, 60)) off_when_seen = off();
        alien_chain_each(arena(PLAZA), [&](AlienRecord* a) {
            bolt_flew = bolt_flew || (a->live && a->type_index == bolt && a->motion == MOTION_SHOT);
            return true;
        });
    }
    EXPECT_LT(frames, 120);
    EXPECT_TRUE(bolt_flew);
    EXPECT_LT(off_when_seen, 90.0f);  // it turned round to see him
    EXPECT_LT(off(), 15.0f);          // and aimed at him
    EXPECT_EQ(by_value(play.health), 95);
}

}  // namespace
