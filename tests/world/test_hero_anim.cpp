// The hero's animation lists and states: the checks of the lists at level load (too few
// frames, offsets outside, the optional slide lists of the bank), golden frames of every
// state drawn by the level frame, the free look's frames at any arena pitch, the knock-back
// that stops when he gets up, and the death's end at any frame rate.
//
// ZUL_GOLDEN_PRINT=1 prints the hashes found; ZUL_GOLDEN_PNG=1 writes every state's view
// as a PNG under golden-failures/.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datakit/herokit.h"
#include "datakit/levelkit.h"
#include "datakit/sounds.h"
#include "hero_fixture.h"
#include "render/camera_record.h"
#include "render/view.h"
#include "support/golden.h"
#include "world/camera.h"
#include "world_support.h"

using testing::HasSubstr;

namespace {

datakit::Bytes list_of(int frames) {
    std::vector<datakit::Bytes> sprites(size_t(frames), datakit::Bytes{1, 0, 1, 0, 0, 0, 0, 0, 0xFF});
    return datakit::animation_list(sprites);
}

TEST(HeroListTest, AListMustHoldTheFramesItsStatesIndexInsideItsBytes) {
    using datakit::patch_u32;
    struct Case {
        const char* what;
        datakit::Bytes list;
        uint32_t size;  // 0: the list's own
        int32_t minimum;
        bool taken;
    };
    datakit::Bytes far = list_of(14), negative = list_of(14), short_table = list_of(2), huge = list_of(2);
    patch_u32(far, 4 + 4 * 13, uint32_t(far.size()) - 4);  // a sprite that runs past the end
    patch_u32(negative, 4, 0x80000000u);
    patch_u32(short_table, 0, 1000);
    patch_u32(huge, 0, 0x7FFFFFFFu);
    const Case cases[] = {
        {"enough frames", list_of(14), 0, 14, true},
        {"one short", list_of(13), 0, 14, false},
        {"no frames", list_of(0), 0, 1, false},
        {"a frame past the end", far, 0, 14, false},
        {"a negative offset", negative, 0, 1, false},
        {"a count past the bytes", short_table, 0, 1, false},
        {"a count near 2^31", huge, 0, 1, false},
        {"shorter than its count", list_of(3), 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeroAnimList list{};
        const uint32_t size = c.size ? c.size : uint32_t(c.list.size());
        EXPECT_EQ(hero_list_take(list, c.list.data(), size, c.minimum), c.taken);
        EXPECT_EQ(list.block != nullptr, c.taken);
        if (c.taken) {
            EXPECT_EQ(list.count, 14);
            EXPECT_FALSE(hero_list_frame(list, 13).empty());
            EXPECT_TRUE(hero_list_frame(list, 14).empty());
            EXPECT_TRUE(hero_list_frame(list, -1).empty());
        }
    }
}

// The demo level with its sprite bundle or its sound bank damaged: the level start ends
// the game with "Error in data in" and the file; the slide lists may be missing.
class HeroDataTest : public DemoLevelTest {
protected:
    void SetUp() override {
        DemoLevelTest::SetUp();
        world_install();
        game_state.play_position = 0;
    }
    void write_bundle_with(const std::string& name, const datakit::Bytes& list) {
        std::vector<datakit::BundleItem> items = datakit::level_bundle_items();
        for (datakit::BundleItem& item : items)
            if (item.name == name) item.data = datakit::header_item(list);
        ASSERT_TRUE(datakit::write_bundle((dir / "RUDERUZA" / "RURIDEZI.BNI").string(), items));
    }
    void write_bank_with(std::vector<datakit::BankEntry> lists) {
        std::vector<datakit::BankEntry> entries = {
            {"AMBWIND", datakit::BANK_LOOP, 0x5000, datakit::wave_file(datakit::synth_tone(200.0, 0.2, 11025, 8))},
            {"AMBHUM", datakit::BANK_LOOP, 0x4000, datakit::wave_file(datakit::synth_tone(110.0, 0.2, 11025, 8))}};
        for (datakit::BankEntry& e : lists) entries.push_back(std::move(e));
        ASSERT_TRUE(datakit::write_sound_bank(level_file("LEVEL7S.SNI"), entries));
    }
    Ending start() {
        return ending_of([] { start_level(0); });
    }
};

TEST_F(HeroDataTest, ListsShortOfTheirStatesFramesEndTheGame) {
    const struct {
        const char* list;
        int frames;
    } cases[] = {{"K_RUN", 13}, {"K_RUNFIR", 17}, {"K_JUMP", 15}, {"K_RJMP", 15}, {"K_HANG", 15},
                 {"K_CHUTE", 4}, {"K_SPWEP", 8},  {"K_CRASHL", 4}, {"K_MUZZF", 3}, {"K_STILL", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        write_bundle_with(c.list, list_of(c.frames));
        const Ending e = start();
        EXPECT_EQ(e.code, 999);
        EXPECT_THAT(e.out, HasSubstr("Error in data in RUDERUZA\\RURIDEZI.BNI"));
        SndFreeAllSamples();
        level_area_reset();
    }
    write_bundle_with("K_RUN", list_of(14));  // just enough
    EXPECT_EQ(start().code, -1);
    end_level();
}

TEST_F(HeroDataTest, ADamagedSlideListInTheBankEndsTheGameAndMissingOnesDoNot) {
    datakit::Bytes bad = list_of(2);
    datakit::patch_u32(bad, 8, 0x00100000u);
    write_bank_with({{"K_SLIDE", datakit::BANK_RAW, 0, datakit::raw_block(bad)}});
    const Ending e = start();
    EXPECT_EQ(e.code, 999);
    EXPECT_THAT(e.out, HasSubstr("Error in data in RUDERUZA\\LEVEL7\\LEVEL7s.sni"));
    SndFreeAllSamples();
    level_area_reset();

    write_bank_with({});
    ASSERT_EQ(start().code, -1);
    for (HeroList k : {K_BSLIDE, K_FSLIDE, K_SLIDE, K_SLIP, K_SURF, K_SURFJ}) EXPECT_EQ(hero_lists[k].block, nullptr);
    EXPECT_NE(hero_lists[K_RUN].block, nullptr);
    player_start_slide();
    EXPECT_EQ(damp.slide, 0);
    end_level();
}

// The hero standing in PLAZA facing north, posed in each state by a stand-in for his
// control; one frame of the level draws him.
struct Pose {
    int32_t state, frame;
    int32_t firing = 0, floating = 0;
    float look = 0.0f;
    int32_t health = 100, red_flash = 0;
};
Pose pose;
void hold_pose() {
    damp.position[0] = 20.0f;
    damp.position[1] = -25.0f;
    damp.position[2] = 0.0f;
    damp.heading = 90.0f;
    damp.state_number = damp.state_drawn = pose.state;
    damp.animation_frame = pose.frame;
    damp.run_phase = float(pose.frame);
    damp.forward_speed = 0.5f;
    damp.run_direction = 1;
    damp.gun_firing = pose.firing;
    damp.floating = pose.floating;
    damp.look_pitch = pose.look;
    damp.vertical_speed = pose.state >= 700 && pose.state <= 703 ? -5.0f : 0.0f;
    damp.hero_flags = damp.vertical_speed == 0.0f ? HERO_ON_GROUND : 0;
    play.health = pose.health;
    damp.red_flash = pose.red_flash;
    damp.turn_counter = 1;  // odd: the muzzle flash shows
}

class HeroFrameTest : public LevelFrameTest {
protected:
    void SetUp() override {
        LevelFrameTest::SetUp();
        start_level(0);
        level_frame_hooks.update_player = hold_pose;
        pose = Pose{HERO_STILL, 0};
        for (int i = 0; i < 3; ++i) pass();  // the start arena settles
        camera.pitch = arena(PLAZA)->camera_pitch;  // and the camera with it
        vertical_lag = 0.0f;
    }
};

TEST_F(HeroFrameTest, EveryStateDrawsItsOwnFrame) {
    const bool print = std::getenv("ZUL_GOLDEN_PRINT") != nullptr;
    const bool png = std::getenv("ZUL_GOLDEN_PNG") != nullptr;
    const struct {
        const char* name;
        Pose pose;
        uint64_t view;
    } cases[] = {
        {"snowboard: no list, nothing drawn", {HERO_SURF, 0}, 0xc6c9a983b0c278aeull},
        {"no such state: nothing drawn", {555, 0}, 0xc6c9a983b0c278aeull},
        {"still", {HERO_STILL, 1}, 0xa858c97c4786e7e6ull},
        {"idle", {HERO_IDLE, 2}, 0xfdd8e501ac9de418ull},
        {"land", {HERO_LAND, 1}, 0x73b882cd7b6c380eull},
        {"shot", {HERO_SHOT, 0}, 0x1c52f288718804eaull},
        {"turn firing", {HERO_TURN, 0, 1}, 0x14d80073d2411cddull},
        {"side-step firing", {HERO_SIDE, 2, 1}, 0x2a07f7d39d1f0191ull},
        {"run", {HERO_RUN, 9}, 0xab24df68dcf5fa41ull},
        {"run firing", {HERO_RUN_FIRE, 5, 1}, 0xb1ebff8c6c2c0de2ull},
        {"fall firing", {HERO_FALL, 1, 1}, 0x675b1ba109654dd4ull},
        {"parachute opening", {HERO_CHUTE, 2}, 0x0d53ef8126147d75ull},
        {"parachute swaying", {HERO_CHUTE, 6, 0, 1}, 0x9086d4b0607d946dull},
        {"jump", {HERO_JUMP, 7}, 0x91da710071f8f4e1ull},
        {"running jump", {HERO_RUN_JUMP, 3}, 0xc7e99c20d23b76d2ull},
        {"climb", {HERO_CLIMB, 12}, 0xf52d4b449b195064ull},
        {"look up", {HERO_LOOK, 0, 0, 0, -40.0f}, 0x317b27cbbc7b076cull},
        {"look down", {HERO_LOOK, 0, 0, 0, 60.0f}, 0x83693815483eb8ccull},
        {"throw", {HERO_THROW, 6}, 0x7b69f40425989c18ull},
        {"crash", {HERO_CRASH, 4}, 0xb422002700c3bc32ull},
        {"slip", {HERO_SLIP, 0}, 0x4e401a07b466b9e0ull},
        {"slide", {HERO_SLIDE, 0}, 0x8e9f8bfe78f1e920ull},
        {"slide fast", {HERO_SLIDE_FAST, 0}, 0xb80dbd6dffc54f64ull},
        {"slide braking", {HERO_SLIDE_BRAKE, 1}, 0x7bce3c14bedae842ull},
        {"knocked down", {HERO_KNOCKED, 1}, 0xcebaa883a3a13603ull},
        {"getting up", {HERO_KNOCKED, 4}, 0x2237b7603a9436efull},
        {"take-off", {HERO_TAKE_OFF, 1}, 0x42269696125ec2b3ull},
        {"floating away", {HERO_FLOAT_AWAY, 1}, 0xd2aa1d87b6987f03ull},
        {"dead", {HERO_DEAD, 0}, 0xf3d349f492c0e67aull},
        {"dead with the skull", {HERO_DEAD, 2, 0, 0, 0.0f, 0, 200}, 0xfa91f83952587937ull},
    };
    std::vector<uint64_t> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pose = c.pose;
        pass();
        const uint64_t h = view_hash();
        if (print) std::printf("        {\"%s\", ..., 0x%016llxull},\n", c.name, (unsigned long long)h);
        if (png) write_view_png(std::string("hero-") + c.name);
        EXPECT_EQ(h, c.view);
        if (h != c.view && !png) write_view_png(std::string("hero-") + c.name);
        seen.push_back(h);
    }
    // The two without a list draw no hero at all, so they look alike; every other state
    // looks different from all the rest.
    EXPECT_EQ(seen[0], seen[1]);
    for (size_t i = 1; i < seen.size(); ++i)
        for (size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]) << cases[i].name << " " << cases[j].name;
}

// The free look's frame comes from the pitch over the limit, which is -60 less the arena's
// pitch: an arena pitch of -60 (or past it) must still give a frame of the list, and a look
// at or past the limit (any look that way once the limit is 0 or past it) the list's last.
TEST_F(HeroFrameTest, TheLookFrameStaysInItsListAtAnyArenaPitch) {
    for (float arena_pitch : {8.0f, -59.5f, -60.0f, -61.0f, 89.5f, 90.0f, 120.0f}) {
        for (float look : {-80.0f, -20.0f, 20.0f, 80.0f}) {
            SCOPED_TRACE(testing::Message() << "arena pitch " << arena_pitch << " look " << look);
            arena(PLAZA)->camera_pitch = arena_pitch;
            pose = Pose{HERO_LOOK, 0, 0, 0, look};
            pass();
            const HeroAnimList& list = hero_lists[look < 0 ? K_LOOKU : K_LOOKD];
            EXPECT_GE(damp.animation_frame, 0);
            EXPECT_LT(damp.animation_frame, list.count);
            const bool at_limit =
                look < 0 ? look <= std::min(-60.0f - arena_pitch, 0.0f) : look >= std::max(90.0f - arena_pitch, 0.0f);
            if (at_limit) {
                EXPECT_EQ(damp.animation_frame, list.count - 1);
            }
        }
    }
}

// The sprite is not drawn while the overhead camera is on, except in the first states of
// the sniper view.
TEST_F(HeroFrameTest, TheOverheadCameraHidesTheHeroButInTheSniperViewsFirstStates) {
    const struct {
        int32_t overhead, sniper_mode, sniper_state;
        bool drawn;
    } cases[] = {{0, 0, 0, true}, {1, 0, 0, false}, {1, 1, 0, true}, {1, 1, 1, true}, {1, 1, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "overhead " << c.overhead << " sniper " << c.sniper_mode << "/"
                                        << c.sniper_state);
        overhead_camera = c.overhead;
        damp.sniper_mode = c.sniper_mode;
        damp.sniper_state = c.sniper_state;
        damp.state_number = damp.state_drawn = HERO_STILL;
        damp.hero_screen_x = 300;
        damp.hero_screen_y = 300;
        damp.hero_sprite_dy = -101;
        view_buffer_clear();
        player_animation(nullptr);
        int lit = 0;
        for (int i = 0; i < VIEW_BYTES; ++i) lit += view_buffer[i] != 0;
        EXPECT_EQ(lit > 0, c.drawn) << lit;
    }
    overhead_camera = 0;
    damp.sniper_mode = damp.sniper_state = 0;
}

class HeroStateTest : public HeroLevelTest {};

// Knocked down with a push, he slides along while K_BANG plays and stops the moment
// K_BFLIP (the getting up) starts.
TEST_F(HeroStateTest, TheKnockBackStopsWhenHeGetsUp) {
    put(PLAZA, 10.0f, -25.0f, 0.0f, 90.0f);
    damp.knock_back[0] = 0.3f;
    damage_player(6);
    idle(12);
    const int32_t bang = hero_lists[K_BANG].count;
    bool moved_while_down = false, moved_after = false;
    for (size_t i = 1; i < trace.size(); ++i) {
        if (trace[i].state != HERO_KNOCKED) continue;
        const bool moved = trace[i].x != trace[i - 1].x;
        if (trace[i - 1].frame < bang) moved_while_down = moved_while_down || moved;
        if (trace[i - 1].frame >= bang) moved_after = moved_after || moved;
    }
    EXPECT_TRUE(moved_while_down);
    EXPECT_FALSE(moved_after);
    EXPECT_EQ(damp.knock_back[0], 0.0f);
}

// With the frame limiter off the frames come fast and the frame time dwindles; the red
// flash of the death still climbs a level a frame at least, so the death ends.
TEST_F(HeroStateTest, TheDeathEndsEvenAtAHighFrameRate) {
    int saved = 0;
    static int* count = nullptr;
    count = &saved;
    hero_hooks.save_game = [](const char*, const uint8_t*, int) {
        ++*count;
        return 1;
    };
    put(PLAZA, 20.0f, -25.0f, 0.0f, 90.0f);
    game_state.frame_limiter = 0;
    play.health = 0;
    float least = 1.0f;
    for (int i = 0; i < 2000 && game_state.game_mode == MODE_LEVEL; ++i) {
        least = std::min(least, frame_timing.frame_time);
        idle(1);
    }
    EXPECT_LT(least, 0.005f);
    EXPECT_EQ(game_state.game_mode, MODE_FRONT_END);
    EXPECT_EQ(saved, 1);
}

}  // namespace
