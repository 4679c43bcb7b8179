// The demo level run frame by frame through the main loop with a scripted hero who walks
// through every arena and both corridors, past the grunts of PLAZA and TOWER: golden frames
// (view and palette) at fixed points of the walk, and which arenas are current there.  At
// the start he shoots PLAZA's two grunts as the hero's gun will (a bullet hole in the
// guard's chest; both sink and blow up), so the door to the corridor unlocks and opens
// before him.
//
// ZUL_WALK_FRAMES=DIR writes every frame of the walk as DIR/frame-NNNN.png (the README's
// scripts/walk-frames.sh does it); ZUL_GOLDEN_PRINT=1 prints the hashes found.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "aliens/demo_aliens.h"
#include "aliens/tr_alcmd.h"
#include "frame_fixture.h"
#include "support/golden.h"

namespace {

uint64_t palette_hash() {
    uint64_t h = 1469598103934665603ull;
    for (const auto& e : palette_shadow)
        for (int c = 0; c < 3; ++c) {
            h ^= e[c];
            h *= 1099511628211ull;
        }
    return h;
}

// PLAZA (start) west into CLINK, north past the preload trigger while TOWER streams, into
// TOWER and around it, back south through CLINK, east into PLAZA, north into CDEAD and back.
const std::vector<WalkPoint> demo_walk = {
    {12.5f, -30.0f}, {12.5f, -22.0f}, {4.0f, -20.0f},  {-3.0f, -20.0f}, {-12.0f, -18.0f}, {-15.0f, -8.0f},
    {-15.0f, 6.0f},  {-15.0f, 18.0f}, {-22.0f, 34.0f}, {-30.0f, 40.0f}, {-18.0f, 30.0f},  {-15.0f, 14.0f},
    {-15.0f, 2.0f},  {-10.0f, -12.0f}, {-3.0f, -20.0f}, {6.0f, -20.0f},  {18.0f, -14.0f},  {20.0f, -4.0f},
    {20.0f, 8.0f},   {20.0f, -6.0f},  {14.0f, -24.0f},
};

struct Checkpoint {
    int frame;
    const char* arena;     // current there
    uint64_t view;
    uint64_t palette;
};

const std::vector<Checkpoint> checkpoints = {
    {1, "PLAZA", 0x9fae36500af78620ull, 0x5fae6880c44548beull},
    {20, "PLAZA", 0xeb4d16a78972454aull, 0x5fae6880c44548beull},
    {40, "CLINK", 0xc2db5b2d5de7233eull, 0x5fae6880c44548beull},
    {57, "CLINK", 0xd8b6abe8efbd98c2ull, 0x5fae6880c44548beull},
    {75, "CLINK", 0xf31023e0835b0c92ull, 0xab61df4c6fc90d18ull},
    {95, "TOWER", 0x35f20da1cdb6ef90ull, 0xab61df4c6fc90d18ull},
    {130, "TOWER", 0xbb761e511e905f65ull, 0xab61df4c6fc90d18ull},
    {165, "TOWER", 0x0fba52d27ca373c4ull, 0xab61df4c6fc90d18ull},
    {200, "CLINK", 0xfda2e6ef87aba8f5ull, 0xab61df4c6fc90d18ull},
    {240, "PLAZA", 0x7b833ef72d7ace9full, 0x5fae6880c44548beull},
    {280, "CDEAD", 0x9ea7a9135f678e9aull, 0x5fae6880c44548beull},
    {320, "PLAZA", 0x7902f993ec2f2118ull, 0x5fae6880c44548beull},
};

// The walk meets the demo's grunts: the alien code is put in as the program's start puts it.
class LevelWalkTest : public LevelFrameTest {
protected:
    void SetUp() override {
        LevelFrameTest::SetUp();
        aliens_install();
    }
};

TEST_F(LevelWalkTest, DemoLevelWalkedFrameByFrame) {
    const char* frames_dir = std::getenv("ZUL_WALK_FRAMES");
    const bool print = std::getenv("ZUL_GOLDEN_PRINT") != nullptr;
    if (frames_dir) std::filesystem::create_directories(frames_dir);
    start_walk(demo_walk);
    frame_fixture::script().pace = 0.75f;
    std::map<std::string, int> visited;
    std::map<int, std::pair<uint64_t, uint64_t>> hashes;
    int frame = 0;
    std::string last;
    int32_t was_streaming = 0;
    for (; frame < 400 && !frame_fixture::script().done; ++frame) {
        AlienRecord* guard = demo_alien(arena(PLAZA), "XG", 1);
        AlienRecord* watcher = demo_alien(arena(PLAZA), "XG", 3);
        if (frame == 2) {
            ASSERT_TRUE(guard && demo_shoot(guard));
        }
        if (frame == 4) {
            for (AlienRecord* grunt : {guard, watcher}) hero_hooks.alien_kill(grunt);
        }
        pass();
        ASSERT_EQ(game_state.game_mode, MODE_LEVEL);
        if (print && cur_name() != last) std::printf("frame %d: in %s\n", frame + 1, cur_name().c_str());
        if (print && damp.streaming != was_streaming) std::printf("frame %d: streaming %d\n", frame + 1, damp.streaming);
        last = cur_name();
        was_streaming = damp.streaming;
        ++visited[cur_name()];
        hashes[frame + 1] = {view_hash(), palette_hash()};
        if (frames_dir) {
            char name[64];
            std::snprintf(name, sizeof name, "frame-%04d.png", frame + 1);
            write_view_png_at((std::filesystem::path(frames_dir) / name).string());
        }
        for (const Checkpoint& c : checkpoints) {
            if (c.frame != frame + 1) continue;
            EXPECT_EQ(cur_name(), c.arena) << "frame " << c.frame;
            if (print) std::printf("    {%d, \"%s\", 0x%016llxull, 0x%016llxull},\n", c.frame, cur_name().c_str(),
                                   (unsigned long long)view_hash(), (unsigned long long)palette_hash());
        }
    }
    EXPECT_TRUE(frame_fixture::script().done);
    if (print) std::printf("%d frames\n", frame);
    for (const char* name : {"PLAZA", "CLINK", "TOWER", "CDEAD"}) EXPECT_GT(visited[name], 0) << name;
    for (const Checkpoint& c : checkpoints) {
        if (!c.view) continue;  // not recorded yet
        ASSERT_TRUE(hashes.count(c.frame)) << c.frame;
        EXPECT_EQ(hashes[c.frame].first, c.view) << "view of frame " << c.frame;
        EXPECT_EQ(hashes[c.frame].second, c.palette) << "palette of frame " << c.frame;
    }
}

}  // namespace
