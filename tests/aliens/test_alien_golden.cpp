// Golden frames of the demo level's grunts: standing where PLAZA places them, the guard
// turned toward the hero, walking on the spot; then posed (one at the recoil of its shot,
// one sunk halfway into its death, one with its head hidden).  The same hashes on every
// compiler, with and without the sanitizers; ZUL_GOLDEN_PNG=1 writes the frames as PNGs
// (a failing frame is always written), ZUL_GOLDEN_PRINT=1 prints the hashes found.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "aliens/allocenm.h"
#include "aliens/models.h"
#include "aliens/tr_alcmd.h"
#include "datakit/cmdasm.h"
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
    expect_frame("grunts_standing", 0xf49892346bea60eaull);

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
    expect_frame("grunts_posed", 0xadc8d24c66fc4350ull);
}

}  // namespace
