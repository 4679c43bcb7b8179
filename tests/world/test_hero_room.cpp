// The hero's movement steps called on their own in small compiled rooms: the frame time as
// a divisor, the parts of objects past the 32 bits of the masks, the death depth with and
// without geometry, the cushion and the crash landing, the end of a slide, a blocked slide
// near heading 0, the edge crossing and the ramps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "datakit/geometry.h"
#include "datakit/herokit.h"
#include "platform/controls.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "render/model_records.h"
#include "world/collide.h"
#include "world/hero.h"
#include "world/ruderuza.h"
#include "world_support.h"

namespace {

class HeroRoomTest : public WorldTest {
protected:
    HeroRoomTest() : WorldTest(2048) {}
    void SetUp() override {
        WorldTest::SetUp();
        reset_level_records();
        play.health = 100;
        timing(1.0f / 30.0f);
        std::memset(&control_values, 0, sizeof control_values);
    }
    void TearDown() override {
        arena_table = nullptr;
        arena_count = 0;
        WorldTest::TearDown();
    }
    static void timing(float seconds) {
        frame_timing.frame_time = seconds;
        frame_timing.frame_step = seconds * 30.0f;
        frame_timing.frame_ticks = 1;
    }
    static void at(float x, float y, float z) {
        const float p[3] = {x, y, z};
        std::memcpy(damp.position, p, sizeof p);
        std::memcpy(damp.previous_position, p, sizeof p);
    }
    // A room 40 x 40 x 20 from the origin with a floor at z 0.
    static ArenaRecord* plain_room() {
        datakit::Scene s;
        s.add_room({0, 0, 0}, {40, 40, 20}, -2, -3, -4);
        return scene_arena(s);
    }
    // Lists for the slide and the knock-down, of a few tiny sprites each.
    static void slide_lists() {
        static std::vector<datakit::Bytes> blocks;
        blocks.clear();
        for (HeroList k : {K_SLIP, K_SLIDE, K_BANG, K_BFLIP}) {
            const int frames = k == K_BANG ? 3 : 2;
            std::vector<datakit::Bytes> sprites(size_t(frames), datakit::Bytes{1, 0, 1, 0, 0, 0, 0, 0, 0xFF});
            blocks.push_back(datakit::animation_list(sprites));
            const datakit::Bytes& b = blocks.back();
            ASSERT_TRUE(hero_list_take(hero_lists[k], b.data(), uint32_t(b.size()), 1));
        }
    }
};

// A frame time that has decayed to nothing (the limiter off, a demo's frames) must not
// blow up the speeds it divides: the divisor never goes below 1/240 s.
TEST_F(HeroRoomTest, AFrameTimeOfNothingDividesNoSpeedToInfinity) {
    plain_room();
    timing(0.0f);
    // Rising into the last tick of a jump in mid-air: the tick takes him down.
    at(20, 20, 10);
    damp.vertical_speed = 1.0f;
    player_vertical();
    EXPECT_TRUE(std::isfinite(damp.vertical_speed));
    EXPECT_NEAR(damp.vertical_speed, (1.0f - 2.1333f) / 30.0f * 240.0f, 1e-3f);
    // Walking down a slope with the slope hold.
    datakit::Scene s;
    s.add_ramp(0, 40, 0, 40, 0, 20, -2);
    scene_arena(s);
    at(20, 20, 10.0f);
    damp.vertical_speed = 0.0f;
    damp.hero_flags = HERO_ON_GROUND;
    BspNode* plane = nullptr;
    player_move(0, 0, -0.5f, 0.5f, nullptr, &plane);
    ASSERT_NE(plane, nullptr);
    damp.floor_plane = mem_handle(plane);
    const float downhill[3] = {0.0f, -0.1f, 0.0f};
    player_jump_fall(downhill);
    EXPECT_TRUE(std::isfinite(damp.vertical_speed));
    EXPECT_LT(damp.vertical_speed, -1.0f);
    // Sliding down onto a floor a hair below him in a frame of a ten-thousandth of a
    // second: the speed he keeps is the drop over 1/240 s, not over that frame.
    plain_room();
    timing(1e-4f);
    at(20, 20, -0.0095f);
    damp.slide = 1;
    damp.vertical_speed = -20.0f;
    damp.hero_flags = 0;
    player_vertical();
    damp.slide = 0;
    const float drop = damp.position[2] + 0.0095f;
    ASSERT_NE(damp.floor_polygon, 0u);
    ASSERT_LT(drop, 0.0f);
    EXPECT_NEAR(damp.vertical_speed, drop * 240.0f, 1e-4f);
}

// The objects' hidden-part masks have 32 bits: a part at index 32 or more is always solid,
// whatever bit 1 (its index taken modulo 32) says.
AlienModel test_model;
AlienModel* test_model_of(const AlienRecord*) { return &test_model; }
int test_boxes_overlap(const float a[6], const float b[6]) {
    for (int i = 0; i < 3; ++i)
        if (a[i] > b[i + 3] || b[i] > a[i + 3]) return 0;
    return 1;
}
// The segment's entry through the box's x faces only (all the test needs).
int test_entry_sides(const float start[3], const float end[3], const float box[6], float entry[3], float* pressed) {
    const float dx = end[0] - start[0];
    if (dx <= 0.0f || start[0] > box[0] || end[0] < box[0]) return 0;
    const float t = (box[0] - start[0]) / dx;
    for (int i = 0; i < 3; ++i) entry[i] = start[i] + t * (end[i] - start[i]);
    std::memcpy(pressed, entry, 3 * sizeof(float));
    return 1;
}

TEST_F(HeroRoomTest, PartsPastTheMaskBitsAreSolid) {
    ArenaRecord* room = plain_room();
    constexpr int PARTS = 40;
    auto* parts = static_cast<ModelPart*>(level_alloc(PARTS * sizeof(ModelPart)));
    std::memset(static_cast<void*>(parts), 0, PARTS * sizeof(ModelPart));
    test_model = AlienModel{};
    test_model.part_count = PARTS;
    test_model.parts = mem_handle(parts);
    collide_hooks.alien_model = test_model_of;
    hero_hooks.boxes_overlap = test_boxes_overlap;
    hero_hooks.segment_box_entry_sides = test_entry_sides;
    alien_pool_reset();
    AlienRecord& a = alien_pool[0];
    a.live = 1;
    a.health = 10;
    const float whole[6] = {21, 15, 0, 23, 25, 10};
    std::memcpy(a.box, whole, sizeof whole);
    room->aliens = alien_handle(&a);
    const float part_box[6] = {21, 19, 0, 23, 21, 10};
    const struct {
        int part;
        uint32_t hidden;
        bool stops;
    } cases[] = {{1, 0, true}, {1, 0x2, false}, {33, 0, true}, {33, 0x2, true}, {33, 0xFFFFFFFF, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "part " << c.part << " hidden " << c.hidden);
        for (int i = 0; i < PARTS; ++i) std::memset(parts[i].world_box, 0, sizeof parts[i].world_box);
        std::memcpy(parts[c.part].world_box, part_box, sizeof part_box);
        a.hidden_parts = c.hidden;
        at(19, 20, 0);
        damp.touched_object = 0;
        player_move(3.0f, 0.0f, 0.0f, 0.75f, nullptr, nullptr);
        if (c.stops) {
            EXPECT_NEAR(damp.position[0], 21.0f - 0.6f, 1e-4f);
            EXPECT_EQ(damp.touched_object, alien_handle(&a));
        } else {
            EXPECT_FLOAT_EQ(damp.position[0], 22.0f);
        }
    }
}

// The death depth is 50 under the arena's lowest vertex, the bottom of its bounds; an
// arena without geometry has no depth to die at.
TEST_F(HeroRoomTest, TheDeathDepthIsFiftyUnderTheLowestVertex) {
    const struct {
        bool geometry;
        float z;
        bool dies;
    } cases[] = {{true, -49.5f, false}, {true, -50.0f, true}, {true, -80.0f, true}, {false, -1000.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "geometry " << c.geometry << " z " << c.z);
        ArenaRecord* room = plain_room();
        if (!c.geometry) arena_clear_geometry(room);
        play.health = 100;
        at(20, 20, c.z);
        damp.vertical_speed = 0.0f;
        damp.hero_flags = 0;
        damp.hero_collides = 0;  // he falls where no polygon is
        player_vertical();
        EXPECT_EQ(play.health, c.dies ? 0 : 100);
        if (c.dies) {
            EXPECT_EQ(damp.vertical_speed, 0.0f);
            EXPECT_TRUE(damp.hero_flags & HERO_ON_GROUND);
        }
    }
}

// Landing faster than 100 units a second is a crash (806, 10 points) unless the slide
// zone's cushion is set that frame or he rides a snowboard.
TEST_F(HeroRoomTest, AHardLandingCrashesUnlessCushioned) {
    const struct {
        const char* what;
        float speed;
        int cushion;
        bool snowboard;
        bool crash;
    } cases[] = {
        {"hard", -120.0f, 0, false, true},
        {"soft", -90.0f, 0, false, false},
        {"cushioned", -120.0f, 1, false, false},
        {"on a snowboard", -120.0f, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plain_room();
        play.health = 100;
        at(20, 20, 1.0f);
        damp.vertical_speed = c.speed;
        damp.fall_time = 30.0f;
        damp.slide_cushion = c.cushion;
        damp.ridden_object = c.snowboard ? 1 : 0;
        damp.ride_flags[2] = c.snowboard ? 0x02 : 0;
        damp.state_priority = 7;
        request_state(0, 0);
        player_vertical();
        EXPECT_TRUE(damp.hero_flags & HERO_ON_GROUND);
        EXPECT_EQ(damp.vertical_speed, 0.0f);
        EXPECT_EQ(requested_state, c.crash ? HERO_CRASH : 0);
        EXPECT_EQ(play.health, c.crash ? 90 : 100);
        EXPECT_EQ(damp.hurt_amount, 0.0f);
        if (c.crash || c.snowboard) {
            EXPECT_EQ(damp.fall_time, 0.0f);
        }
    }
}

// On flat ground a slide runs down until the smoothed slope and the velocity are both
// exactly nothing; then it ends in the get-up of the knock-down (901 from K_BFLIP).
TEST_F(HeroRoomTest, ASlideEndsInTheGetUpOnlyWhenSlopeAndSpeedAreBothNothing) {
    plain_room();
    slide_lists();
    at(20, 20, 0);
    damp.hero_flags = HERO_ON_GROUND;
    player_start_slide();
    ASSERT_EQ(damp.slide, 1);
    EXPECT_EQ(damp.state_number, HERO_SLIP);
    damp.slide_velocity[0] = 0.4f;
    damp.slope_normal[0] = 0.05f;
    int frames = 0;
    float last_normal = 1.0f, last_speed = 1.0f;
    while (damp.slide && frames < 5000) {
        last_normal = std::fabs(damp.slope_normal[0]) + std::fabs(damp.slope_normal[1]);
        last_speed = std::fabs(damp.slide_velocity[0]) + std::fabs(damp.slide_velocity[1]);
        request_state(0, 0);
        player_slide();
        if (damp.slide) player_jump_fall(nullptr);
        ++frames;
    }
    ASSERT_EQ(damp.slide, 0);
    EXPECT_GT(frames, 100);
    EXPECT_TRUE(last_normal > 0.0f || last_speed > 0.0f);  // not both nothing the frame before
    EXPECT_EQ(damp.slope_normal[0], 0.0f);
    EXPECT_EQ(damp.slope_normal[1], 0.0f);
    EXPECT_EQ(damp.slide_velocity[0], 0.0f);
    EXPECT_EQ(damp.slide_velocity[1], 0.0f);
    EXPECT_EQ(requested_state, HERO_KNOCKED);
    EXPECT_EQ(request_priority, 9);
    EXPECT_EQ(damp.state_drawn, HERO_KNOCKED);
    EXPECT_EQ(damp.animation_frame, hero_lists[K_BANG].count);
}

// Without its lists in the bank the slide does not start.
TEST_F(HeroRoomTest, WithoutItsListsTheSlideDoesNotStart) {
    plain_room();
    player_start_slide();
    EXPECT_EQ(damp.slide, 0);
    EXPECT_NE(damp.state_number, HERO_SLIP);
}

// A slide at 340 degrees into a wall that runs along 20 degrees is blocked and turned to
// the middle of the two, 0 degrees: along the shorter arc, not to 180.
TEST_F(HeroRoomTest, ABlockedSlideTurnsHalfwayAlongTheShorterArc) {
    datakit::Scene s;
    const double c = std::cos(20.0 * 3.14159265358979 / 180.0), sn = std::sin(20.0 * 3.14159265358979 / 180.0);
    const datakit::Vec3 a{2 - 30 * c, -30 * sn, -5}, b{2 + 30 * c, 30 * sn, -5};
    s.add_quad(b, a, {a.x, a.y, 15}, {b.x, b.y, 15}, -3);  // facing him
    scene_arena(s);
    slide_lists();
    at(0, 0, 0);
    player_start_slide();
    damp.state_number = HERO_SLIDE;
    damp.slide_top_speed = 80.0f;
    damp.slide_velocity[0] = 80.0f * std::cos(340.0f * 3.14159265f / 180.0f);
    damp.slide_velocity[1] = 80.0f * std::sin(340.0f * 3.14159265f / 180.0f);
    for (int i = 0; i < 8; ++i) player_slide();
    const float heading = atan2_deg(damp.slide_velocity[1], damp.slide_velocity[0]);
    EXPECT_TRUE(heading < 25.0f || heading > 335.0f) << heading;
}

// Crossing a portal while sliding leaves 15 ticks of slide; when they run out, or when he
// has fallen for more than 20 ticks, the slide ends and he falls (700).
TEST_F(HeroRoomTest, ASlideEndsAfterAPortalsDelayOrALongFall) {
    plain_room();
    slide_lists();
    at(20, 20, 0);
    player_start_slide();
    damp.slide = -3;
    for (int i = 0; i < 2; ++i) player_slide();
    EXPECT_EQ(damp.slide, -1);
    player_slide();
    EXPECT_EQ(damp.slide, 0);
    EXPECT_EQ(requested_state, HERO_FALL);
    EXPECT_EQ(request_priority, 7);
    damp.slide = 1;
    damp.fall_time = 21.0f;
    request_state(0, 0);
    player_slide();
    EXPECT_EQ(damp.slide, 0);
    EXPECT_EQ(requested_state, HERO_FALL);
}

TEST_F(HeroRoomTest, SegmentCrossParameter) {
    const struct {
        float p[3], q[3], a[3], b[3];
        float t;
    } cases[] = {
        {{0, 0, 0}, {10, 0, 0}, {5, -1, 0}, {5, 1, 0}, 0.5f},     // crossing at the middle
        {{0, 0, 0}, {10, 0, 0}, {12, -1, 0}, {12, 1, 0}, -1.0f},  // the line beyond q
        {{0, 0, 0}, {10, 0, 0}, {0, 1, 0}, {10, 1, 0}, -1.0f},    // parallel
        {{0, 0, 0}, {10, 0, 0}, {10, -5, 0}, {10, 5, 0}, 1.0f},   // at q itself
        {{0, 0, 9}, {0, 4, 9}, {-3, 1, 0}, {3, 1, 0}, 0.25f},     // z plays no part
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(segment_cross_param(c.p, c.q, c.a, c.b), c.t);
}

TEST_F(HeroRoomTest, TheRampsOfTheSpeeds) {
    frame_timing.frame_step = 0.5f;
    const struct {
        const char* what;
        int kind;  // 0 decay, 1 two-rate, 2 toward limit, 3 per frame
        float value, rate, limit_or_fast, split;
        float result;
    } cases[] = {
        {"decay stops at 0", 0, 0.1f, 1.0f, 0, 0, 0.0f},
        {"decay of a negative", 0, -2.0f, 1.0f, 0, 0, -1.5f},
        {"two-rate fast above the split", 1, 3.0f, 0.1f, 1.0f, 2.0f, 2.5f},
        {"two-rate slow below it", 1, 1.0f, 0.1f, 1.0f, 2.0f, 0.95f},
        {"ramp adds", 2, 0.5f, 1.0f, 5.0f, 0, 1.0f},
        {"ramp to the limit", 2, 4.8f, 1.0f, 5.0f, 0, 5.0f},
        {"ramp of the other sign starts over", 2, -3.0f, 1.0f, 5.0f, 0, 0.5f},
        {"a negative rate to its limit", 2, -4.8f, -1.0f, -5.0f, 0, -5.0f},
        {"per frame adds the rate", 3, 0.5f, 1.0f, 5.0f, 0, 1.5f},
        {"per frame starts over", 3, 2.0f, -1.0f, -5.0f, 0, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float v = c.value;
        switch (c.kind) {
        case 0: decay_toward_zero(&v, c.rate); break;
        case 1: decay_two_rate(&v, c.rate, c.limit_or_fast, c.split); break;
        case 2: ramp_toward_limit(&v, c.rate, c.limit_or_fast); break;
        default: ramp_per_frame(&v, c.rate, c.limit_or_fast); break;
        }
        EXPECT_FLOAT_EQ(v, c.result);
    }
}

}  // namespace
