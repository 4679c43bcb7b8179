// The hero on foot in the demo level, through the main loop with keys held on the
// headless keyboard: running, turning and side-stepping and the states they ask for, a run
// into a wall, the turn latch, the jump's hold ticks, the parachute, the crash landing in
// TOWER's shaft, the ledge grab at TOWER's platform, free look, the slippery patch in
// PLAZA, the slope of TOWER's ramp and its slide zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hero_fixture.h"

namespace {

constexpr float GRAVITY_TICK = 2.1333f;
constexpr float HOLD_CUT = 20.0f / 6.0f;

class HeroMoveTest : public HeroLevelTest {};

TEST_F(HeroMoveTest, EachInputAsksForItsState) {
    const struct {
        const char* what;
        std::vector<HeroKey> keys;
        int32_t state;
    } cases[] = {
        {"nothing", {}, HERO_STILL},
        {"run", {KEY_RUN}, HERO_RUN},
        {"run back", {KEY_BACK}, HERO_RUN},
        {"turn alone", {KEY_TURN_LEFT}, HERO_TURN},
        {"side-step", {KEY_SIDE_LEFT}, HERO_SIDE},
        {"side-step while turning", {KEY_SIDE_LEFT, KEY_TURN_LEFT}, HERO_SIDE},
        {"run while turning", {KEY_RUN, KEY_TURN_RIGHT}, HERO_RUN},
        {"run while side-stepping", {KEY_RUN, KEY_SIDE_RIGHT}, HERO_RUN},
        {"fire standing", {KEY_FIRE}, HERO_SHOT},
        {"fire running", {KEY_RUN, KEY_FIRE}, HERO_RUN_FIRE},
        {"fire turning", {KEY_TURN_LEFT, KEY_FIRE}, HERO_TURN},
        {"fire side-stepping", {KEY_SIDE_RIGHT, KEY_FIRE}, HERO_SIDE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(PLAZA, 20.0f, -25.0f, 0.0f, 90.0f);
        hold(c.keys, 8);
        EXPECT_EQ(trace.back().state, c.state);
        if (c.state != HERO_STILL) {
            EXPECT_EQ(trace.back().requested, c.state);
        }
    }
}

TEST_F(HeroMoveTest, RunningTurningAndSideSteppingMoveTheWayTheyShould) {
    put(PLAZA, 20.0f, -25.0f, 0.0f, 90.0f);
    hold({KEY_RUN}, 10);
    EXPECT_GT(damp.position[1], -25.0f + 1.0f);  // north, the way he faces
    EXPECT_NEAR(damp.position[0], 20.0f, 1e-4f);
    put(PLAZA, 20.0f, -25.0f, 0.0f, 90.0f);
    hold({KEY_SIDE_LEFT}, 10);
    EXPECT_LT(damp.position[0], 20.0f - 1.0f);  // west is his left
    EXPECT_NEAR(damp.position[1], -25.0f, 1e-2f);
    EXPECT_FLOAT_EQ(damp.heading, 90.0f);
    put(PLAZA, 20.0f, -25.0f, 0.0f, 90.0f);
    hold({KEY_TURN_LEFT}, 10);
    EXPECT_GT(damp.heading, 100.0f);  // turning left turns counter-clockwise
    EXPECT_FLOAT_EQ(damp.position[0], 20.0f);
    EXPECT_FLOAT_EQ(damp.position[1], -25.0f);
}

// Against PLAZA's south wall the run moves him only until his box touches it; from then on
// his x and y stay exactly where they are and the run is withdrawn, so he stands.
TEST_F(HeroMoveTest, ARunIntoAWallIsWithdrawnOnceHeStopsMoving) {
    put(PLAZA, 20.0f, -37.0f, 0.0f, 270.0f);
    hold({KEY_RUN}, 30);
    int first_still = -1;
    for (size_t i = 1; i < trace.size(); ++i)
        if (trace[i].x == trace[i - 1].x && trace[i].y == trace[i - 1].y) {
            first_still = int(i);
            break;
        }
    ASSERT_GT(first_still, 0) << "he never stopped";
    EXPECT_NEAR(trace.back().y, -40.0f + 0.6f, 0.02f);
    for (size_t i = size_t(first_still) + 1; i < trace.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(trace[i].y, trace[first_still].y);
        EXPECT_NE(trace[i].requested, HERO_RUN);
        EXPECT_NE(trace[i].state, HERO_RUN);
    }
    EXPECT_TRUE(seen_state(HERO_RUN));  // he ran up to the wall
}

// After a vehicle the turn stays blocked while the player keeps turning the way he last
// turned; letting go frees it.  Turning the other way frees it at once.
TEST_F(HeroMoveTest, TheTurnLatchBlocksTheLastTurnUntilItIsLetGo) {
    const struct {
        int32_t latch;
        HeroKey key;
        bool blocked;
    } cases[] = {
        {1, KEY_TURN_LEFT, true},
        {2, KEY_TURN_RIGHT, true},
        {1, KEY_TURN_RIGHT, false},
        {2, KEY_TURN_LEFT, false},
        {3, KEY_TURN_LEFT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "latch " << c.latch << " key " << c.key.scan);
        put(PLAZA, 20.0f, -25.0f, 0.0f, 90.0f);
        hold({c.key}, 1);  // the key is read for the next frame, as the ride ends
        damp.turn_latch = c.latch;
        const float before = damp.heading;
        hold({c.key}, 10);
        if (c.blocked) {
            EXPECT_FLOAT_EQ(damp.heading, before);
            EXPECT_EQ(damp.turn_latch, c.latch);
            idle(3);
            EXPECT_EQ(damp.turn_latch, 0);
            hold({c.key}, 10);
        }
        EXPECT_NE(damp.heading, before);
    }
}

// The jump leaves at 40 units a second; the 6 hold ticks are used up while jump stays held,
// and each one left when it is let go takes 20/6 off the speed.  A key let go is seen a
// frame late, so one frame of the key spends two ticks.
TEST_F(HeroMoveTest, LettingGoOfJumpEarlyTakesTheTicksLeftOffTheJump) {
    const struct {
        int key_frames;
        int32_t ticks_left;
    } cases[] = {{1, 4}, {2, 3}, {4, 1}, {5, 0}, {9, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key_frames);
        put(TOWER, -15.0f, 25.0f, 0.0f, 90.0f);  // high enough not to meet the ceiling
        hold({KEY_JUMP}, 1);  // the key is read for the next frame
        trace.clear();
        hold({KEY_JUMP}, c.key_frames);
        idle(12);
        trace.resize(10);  // still rising
        ASSERT_EQ(trace[0].requested, HERO_JUMP);
        EXPECT_EQ(trace[0].state, HERO_JUMP);
        EXPECT_NEAR(trace[0].vertical_speed, 40.0f - GRAVITY_TICK * float(trace[0].ticks), 1e-3f);
        size_t release = 0;
        for (size_t i = 1; i < trace.size() && !release; ++i)
            if (trace[i - 1].jump_held && !trace[i].jump_held) release = i;
        for (size_t i = 1; i < trace.size(); ++i) {
            const float drop = trace[i - 1].vertical_speed - trace[i].vertical_speed;
            const float cut = i == release ? float(trace[i - 1].hold_ticks) * HOLD_CUT : 0.0f;
            EXPECT_NEAR(drop, GRAVITY_TICK * float(trace[i].ticks) + cut, 1e-3f) << "frame " << i;
        }
        EXPECT_EQ(release ? trace[release - 1].hold_ticks : 0, c.ticks_left);
    }
}

// Falling from high in TOWER with jump held: the parachute opens only once he falls
// faster than 16 units a second (the fall time starts), then brakes him to 8 units a second
// and holds him there; letting go closes it and he falls again.
TEST_F(HeroMoveTest, TheParachuteOpensOnceTheFallStartsAndSinksAtEight) {
    put(TOWER, -15.0f, 25.0f, 0.0f, 90.0f);
    teleport_hero(arena(TOWER), -15.0f, 25.0f, 22.0f, 90.0f);
    hold({KEY_JUMP}, 60);
    size_t opened = 0;
    for (size_t i = 0; i < trace.size() && !opened; ++i)
        if (trace[i].requested == HERO_CHUTE) opened = i;
    ASSERT_GT(opened, 0u);
    EXPECT_LT(trace[opened - 1].vertical_speed, -16.0f);
    for (size_t i = 0; i + 1 < opened; ++i) EXPECT_GE(trace[i].vertical_speed, -16.0f) << i;
    EXPECT_EQ(trace[opened].state, HERO_CHUTE);
    for (size_t i = opened + 12; i < trace.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(trace[i].state, HERO_CHUTE);
        EXPECT_NEAR(trace[i].vertical_speed, -8.0f, 1e-3f);
    }
    trace.clear();
    idle(10);
    EXPECT_LT(trace.back().vertical_speed, -8.5f);
    EXPECT_EQ(trace.back().state, HERO_FALL);
    EXPECT_EQ(sounds_among({"CHUTEOUT", "CHUTEON", "CHUTEIN"}),
              (std::vector<std::string>{"CHUTEOUT", "CHUTEON", "CHUTEIN"}));
}

// The gap by TOWER's north wall drops him 90 units to the shaft's floor: faster than 100
// units a second at the bottom, a crash landing that costs 10 points and knocks him down.
TEST_F(HeroMoveTest, AFallDownTheShaftIsACrashLanding) {
    put(TOWER, -14.0f, 41.0f, 0.0f, 90.0f);
    hold({KEY_RUN}, 20);
    idle(150);
    EXPECT_TRUE(seen_state(HERO_FALL));
    EXPECT_TRUE(seen_state(HERO_CRASH));
    EXPECT_NEAR(damp.position[2], -90.01f, 0.02f);
    EXPECT_EQ(play.health, 90);
    float fastest = 0.0f;
    for (const HeroSample& s : trace) fastest = std::min(fastest, s.vertical_speed);
    EXPECT_LT(fastest, -100.0f);
    EXPECT_GT(fastest, -250.0f);
    EXPECT_EQ(trace.back().state, HERO_STILL);  // up again
}

// At TOWER's platform, 10 high: a jump of medium height while running at its west face
// grabs the ledge and climbs onto it, when he faces the edge within 30 degrees and nothing
// hangs low over it.  A full running jump clears the face without a grab.  Standing
// before the face, a jump grabs only while forward is held.
TEST_F(HeroMoveTest, TheLedgeIsGrabbedFacingItAndNotUnderTheSlab) {
    const struct {
        const char* what;
        float x, y, heading;
        int jump_frames;
        bool forward, grabbed, on_top;
    } cases[] = {
        {"facing the edge", -9.5f, 35.0f, 0.0f, 3, true, true, true},
        {"at 25 degrees", -9.5f, 35.0f, 25.0f, 3, true, true, true},
        {"at 40 degrees", -9.5f, 35.0f, 40.0f, 3, true, false, false},
        {"under the slab", -9.5f, 42.0f, 0.0f, 3, true, false, false},
        {"a full jump", -9.5f, 35.0f, 0.0f, 8, true, false, true},
        {"standing, forward held", -8.7f, 35.0f, 0.0f, 3, true, true, true},
        {"standing, forward not held", -8.7f, 35.0f, 0.0f, 3, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(TOWER, c.x, c.y, 0.0f, c.heading);
        if (c.forward) {
            hold({KEY_RUN, KEY_JUMP}, c.jump_frames);
            hold({KEY_RUN}, 80);
        } else {
            hold({KEY_JUMP}, c.jump_frames);
            idle(80);
        }
        EXPECT_EQ(seen_state(HERO_CLIMB), c.grabbed);
        if (c.on_top) {
            EXPECT_GT(damp.position[2], 9.0f);
            EXPECT_GT(damp.position[0], -8.0f);
        } else {
            EXPECT_LT(damp.position[2], 1.0f);
        }
        if (c.grabbed) {
            EXPECT_NEAR(damp.heading, 0.0f, 1e-3f);  // turned to the ledge
        }
    }
}

// Free look on the ground: 90 degrees a second up to the arena's limit (-60 less its pitch
// of 8 in PLAZA), back at 200 a second when let go; in the air it does nothing.
TEST_F(HeroMoveTest, FreeLookTurnsTheViewOnTheGroundOnly) {
    // Each frame moves the pitch by the rate times the frame's time, up to where it stops;
    // a key is seen from the frame after it went down or up.
    const auto check_rate = [this](float rate, float stop) {
        for (size_t i = 2; i < trace.size(); ++i) {
            SCOPED_TRACE(i);
            const float step = std::fabs(trace[i].look_pitch - trace[i - 1].look_pitch);
            const float left = std::fabs(stop - trace[i - 1].look_pitch);
            EXPECT_NEAR(step, std::min(rate * trace[i].frame_time, left), 1e-3f);
        }
    };
    put(PLAZA, 20.0f, -25.0f, 0.0f, 90.0f);
    hold({KEY_LOOK_UP}, 100);
    EXPECT_FLOAT_EQ(damp.look_pitch, -68.0f);
    EXPECT_EQ(trace.back().state, HERO_LOOK);
    check_rate(90.0f, -68.0f);
    trace.clear();
    idle(40);
    check_rate(200.0f, 0.0f);
    EXPECT_FLOAT_EQ(damp.look_pitch, 0.0f);
    EXPECT_TRUE(trace.back().state == HERO_STILL || trace.back().state == HERO_IDLE);
    put(PLAZA, 20.0f, -25.0f, 0.0f, 90.0f);
    hold({KEY_LOOK_DOWN}, 100);
    EXPECT_FLOAT_EQ(damp.look_pitch, 90.0f - 8.0f);
    put(TOWER, -15.0f, 25.0f, 0.0f, 90.0f);
    teleport_hero(arena(TOWER), -15.0f, 25.0f, 22.0f, 90.0f);
    hold({KEY_LOOK_UP}, 10);
    EXPECT_FLOAT_EQ(damp.look_pitch, 0.0f);
    EXPECT_FALSE(seen_state(HERO_LOOK) && trace.back().state == HERO_LOOK);
}

// On PLAZA's slippery patch his speed dies away a tenth as fast once he lets go.
TEST_F(HeroMoveTest, OnTheSlipperyPatchHeSlidesOnAfterLettingGo) {
    const auto coast = [this](float x, float y) {
        put(PLAZA, x, y, 0.0f, 90.0f);
        hold({KEY_RUN}, 12);
        const float at = damp.position[1];
        idle(60);
        return damp.position[1] - at;
    };
    const float floor = coast(12.0f, -25.0f);
    const float patch = coast(27.0f, -19.5f);
    EXPECT_GT(floor, 0.5f);
    EXPECT_LT(floor, 4.0f);
    EXPECT_GT(patch, 5.0f * floor);
}

// Down TOWER's ramp the slope hold keeps him on it: he stays close over it and never falls,
// where gravity alone would let him fly off its top.
TEST_F(HeroMoveTest, RunningDownTheRampKeepsHimOnIt) {
    put(TOWER, -4.0f, 29.0f, 9.5f, 270.0f);
    ASSERT_TRUE(damp.hero_flags & HERO_ON_GROUND);
    hold({KEY_RUN}, 40);
    for (const HeroSample& s : trace) {
        SCOPED_TRACE(s.y);
        const float ramp = std::clamp((s.y - 14.0f) / 16.0f * 10.0f, 0.0f, 10.0f);
        EXPECT_LT(s.z - ramp, 0.4f);
        EXPECT_EQ(s.fall_time, 0.0f);
        EXPECT_NE(s.state, HERO_FALL);
    }
    EXPECT_LT(damp.position[1], 16.0f);
}

// What the level's slide command does each frame while the arena program has it on: in the
// first slide zone (entry type 9) that holds the hero, the cushion, and with a floor under
// him the slide, started and pushed the given way.
void slide_command_on(ArenaRecord* arena) {
    const ArenaEntry* e = arena_entries(*arena);
    for (int32_t i = 0; e && i < arena->entry_count; ++i) {
        const ArenaEntry& zone = e[i];
        if (zone.type != ENTRY_SLIDE) continue;
        const float x = damp.position[0], y = damp.position[1], z = damp.position[2];
        if (x < zone.x0 || x > zone.x1 || y < zone.y0 || y > zone.y1 || z < zone.z0 || z > zone.z1) continue;
        damp.slide_cushion = 1;
        if (damp.slide || damp.floor_plane) {
            player_start_slide();
            damp.heading = 270.0f;
            player_slide_steer(0.0f, -20.0f);
        } else {
            damp.vertical_speed -= frame_timing.frame_time * 128.0f;
        }
        return;
    }
}

// TOWER's ramp is a slide zone: the slide starts with its lead-in (807), then slides
// (808) down the ramp with the scrape; forward speeds it up (809, the scrape higher), back
// brakes (810, the brake's sound).
TEST_F(HeroMoveTest, TheRampsSlideZoneSlidesHimDown) {
    put(TOWER, -4.0f, 28.0f, 8.75f, 270.0f);
    level_frame_hooks.aliens_update = slide_command_on;
    idle(4);
    ASSERT_EQ(trace[0].state, HERO_SLIP);
    EXPECT_TRUE(seen_state(HERO_SLIDE));
    EXPECT_LT(damp.position[1], 27.0f);
    hold({KEY_RUN}, 4);
    EXPECT_EQ(trace.back().state, HERO_SLIDE_FAST);
    hold({KEY_BACK}, 4);
    EXPECT_EQ(trace.back().state, HERO_SLIDE_BRAKE);
    EXPECT_EQ(damp.slide, 1);
    const std::vector<std::string> sounds = sounds_among({"BUTSLIDE", "BUTBRAKE"});
    ASSERT_FALSE(sounds.empty());
    EXPECT_EQ(sounds.front(), "BUTSLIDE");
    EXPECT_EQ(sounds.back(), "BUTBRAKE");
    EXPECT_TRUE(SndIsPlaying(SndFindSample("BUTBRAKE")));
    EXPECT_FALSE(SndIsPlaying(SndFindSample("BUTSLIDE")));
}

}  // namespace
