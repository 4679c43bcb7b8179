// The hero's states, damage and death in the demo level through the main loop: the death
// in CDEAD's hole to the front end with the save made once, a death in mid-air, the
// damage by difficulty, the knock-down after five points and the time it keeps him safe,
// the footsteps, the landing and the parachute's sounds in their order, the sniper view's
// leaving and the gun loops.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "hero_fixture.h"
#include "platform/config.h"
#include "platform/framepace.h"
#include "platform/mainloop.h"
#include "render/camera_record.h"

namespace {

struct SaveCall {
    std::string path;
    int between_levels;
};
std::vector<SaveCall> saves;
int title_entries;

class HeroTest : public HeroLevelTest {
protected:
    void SetUp() override {
        HeroLevelTest::SetUp();
        saves.clear();
        title_entries = 0;
        hero_hooks.save_game = [](const char* path, const uint8_t*, int between) {
            saves.push_back({path, between});
            return 1;
        };
        game_modes[MODE_FRONT_END].enter = [](int) { ++title_entries; };
    }
};

// Into CDEAD's pit without a floor: 50 below the arena's lowest vertex his health is gone; he
// goes down (state 1002), the red flash climbs with the skull, and past 255 the game is
// saved as LASTGAME (between levels) once, the level ends and the front end opens.  The
// level frame of that pass goes no further.
TEST_F(HeroTest, AFallIntoTheHoleKillsHimAndTheGameGoesBackToTheTitle) {
    put(CDEAD, 20.0f, 8.0f, 0.0f, 90.0f);
    hold({KEY_RUN}, 20);
    int32_t turn_before_end = -1;
    int frames = 0;
    while (game_state.game_mode == MODE_LEVEL && frames < 600) {
        turn_before_end = damp.turn_counter;
        idle(1);
        ++frames;
    }
    ASSERT_EQ(game_state.game_mode, MODE_FRONT_END);
    EXPECT_EQ(title_entries, 1);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_NE(saves[0].path.find("LASTGAME.SAV"), std::string::npos);
    EXPECT_EQ(saves[0].between_levels, 1);
    EXPECT_EQ(by_value(play.death_count), 1);
    EXPECT_EQ(arena_table, nullptr);  // the level is gone
    EXPECT_EQ(damp.turn_counter, turn_before_end);  // no frame ran on the ended level
    EXPECT_TRUE(seen_state(HERO_FALL));
    EXPECT_TRUE(seen_state(HERO_DEAD));
    // Further passes of the loop run no level.
    pass();
    EXPECT_EQ(saves.size(), 1u);
}

// The death sequence frame by frame: the red flash climbs by the frame's share of 100 a
// second from the frame he goes down, the skull drawn with it.
TEST_F(HeroTest, TheRedFlashOfTheDeathClimbsEveryFrame) {
    put(PLAZA, 20.0f, -25.0f, 0.0f, 90.0f);
    play.health = 0;
    std::vector<int32_t> flashes;
    for (int i = 0; i < 200 && game_state.game_mode == MODE_LEVEL; ++i) {
        idle(1);
        if (damp.state_number == HERO_DEAD && game_state.game_mode == MODE_LEVEL) flashes.push_back(damp.red_flash);
    }
    ASSERT_GT(flashes.size(), 40u);
    for (size_t i = 1; i < flashes.size(); ++i) EXPECT_GT(flashes[i], flashes[i - 1]) << i;
    EXPECT_EQ(saves.size(), 1u);
    EXPECT_EQ(game_state.game_mode, MODE_FRONT_END);
}

// Killed in mid-air he falls on until a floor lies within 13 units under him; only then
// does he go down, falling at least 64 units a second.
TEST_F(HeroTest, KilledInMidAirHeFallsUntilTheFloorIsNear) {
    put(TOWER, -15.0f, 25.0f, 0.0f, 90.0f);
    teleport_hero(arena(TOWER), -15.0f, 25.0f, 22.0f, 90.0f);
    play.health = 0;
    idle(60);
    bool dead_seen = false;
    for (const HeroSample& s : trace) {
        if (s.state == HERO_DEAD && !dead_seen) {
            dead_seen = true;
            EXPECT_LT(s.z, 13.5f);
        }
        if (!dead_seen) {
            EXPECT_NE(s.state, HERO_DEAD);
        }
    }
    EXPECT_TRUE(dead_seen);
}

// Damage by the Skill setting: easy is two thirds (at least 1), hard doubles; the red flash
// rises by 25 a point and is held within 75..180.
TEST_F(HeroTest, DamageIsScaledByTheDifficulty) {
    const struct {
        int skill, points, lost, flash;
    } cases[] = {
        {0, 1, 1, 75}, {0, 3, 2, 75}, {0, 10, 6, 150}, {1, 1, 1, 75}, {1, 3, 3, 75},
        {1, 10, 10, 180}, {2, 1, 2, 75}, {2, 3, 6, 150}, {2, 10, 20, 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "skill " << c.skill << ", " << c.points << " points");
        config.skill = c.skill;
        play.health = 100;
        damp.red_flash = 0;
        damp.hurt_cooldown = 0.0f;
        damp.hurt_amount = 0.0f;
        damp.state_number = HERO_STILL;
        damage_player(c.points);
        EXPECT_EQ(play.health, 100 - c.lost);
        EXPECT_EQ(damp.red_flash, c.flash);
        EXPECT_FLOAT_EQ(damp.hurt_amount, float(c.lost));
        play.health = 100;
        damp.red_flash = 0;
        EXPECT_EQ(damage_player_plain(c.points), c.lost);
        EXPECT_EQ(play.health, 100 - c.lost);
    }
}

// Five points within a short time knock him down (901); for 3 seconds after, and while he
// is down, crashed or dead, damage is ignored.  Two hits of 3 two seconds apart do not
// knock him down: the hurt amount falls by 2 a second.
TEST_F(HeroTest, FivePointsKnockHimDownAndThenHeIsSafeForAWhile) {
    put(PLAZA, 20.0f, -25.0f, 0.0f, 90.0f);
    damage_player(3);
    idle(2);
    damage_player(3);
    idle(2);
    EXPECT_EQ(damp.state_number, HERO_KNOCKED);
    EXPECT_EQ(play.health, 94);
    EXPECT_GT(damp.hurt_cooldown, 2.8f);
    damage_player(10);
    EXPECT_EQ(play.health, 94);  // down: ignored
    idle(30);
    EXPECT_GT(damp.hurt_cooldown, 0.0f);
    damage_player(10);
    EXPECT_EQ(play.health, 94);  // still safe
    while (damp.hurt_cooldown > 0.0f) idle(1);
    damage_player(3);
    EXPECT_EQ(play.health, 91);

    put(PLAZA, 20.0f, -25.0f, 0.0f, 90.0f);
    damp.hurt_cooldown = 0.0f;
    damp.hurt_amount = 0.0f;
    damage_player(3);
    idle(80);  // two seconds and more
    damage_player(3);
    idle(3);
    EXPECT_FALSE(seen_state(HERO_KNOCKED));
}

// While he is safe after getting up, crashed, down or dying, a hit costs nothing and
// forgets what hurt him before; the plain damage of a crash or a bombing run still counts.
TEST_F(HeroTest, DamageIsIgnoredWhileHeIsSafeCrashedDownOrDying) {
    const struct {
        const char* what;
        int32_t state;
        float cooldown;
        int32_t death_timer;
        bool ignored;
    } cases[] = {
        {"standing", HERO_STILL, 0.0f, 0, false},
        {"just up again", HERO_STILL, 0.5f, 0, true},
        {"crashed", HERO_CRASH, 0.0f, 0, true},
        {"knocked down", HERO_KNOCKED, 0.0f, 0, true},
        {"dying", HERO_DEAD, 0.0f, 0, true},
        {"his last moment", HERO_FALL, 0.0f, 1, true},
        {"the death timer running", HERO_FALL, 0.0f, 100, false},
    };
    config.skill = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        play.health = 50;
        damp.state_number = c.state;
        damp.hurt_cooldown = c.cooldown;
        damp.death_timer = c.death_timer;
        damp.hurt_amount = 2.0f;
        damp.red_flash = 0;
        damage_player(3);
        EXPECT_EQ(play.health, c.ignored ? 50 : 47);
        EXPECT_FLOAT_EQ(damp.hurt_amount, c.ignored ? 0.0f : 5.0f);
        EXPECT_EQ(damp.red_flash, c.ignored ? 0 : 75);
        EXPECT_EQ(damage_player_plain(3), 3);
        EXPECT_EQ(play.health, c.ignored ? 47 : 44);
    }
    damp.death_timer = 0;
}

// A request of the same priority never replaces the state: falling after a jump asks for
// 700 at 7 while the jump (702 at 7) plays on until its own curve hands over.  The states
// of the run and the like give their priority up every frame, so letting go stands him.
TEST_F(HeroTest, ARequestOfEqualPriorityNeverReplacesTheState) {
    put(TOWER, -15.0f, 25.0f, 0.0f, 90.0f);
    hold({KEY_JUMP}, 1);
    idle(40);
    bool held_over = false;
    for (const HeroSample& s : trace)
        held_over = held_over || (s.requested == HERO_FALL && s.state == HERO_JUMP && s.priority == 7);
    EXPECT_TRUE(held_over);
    EXPECT_TRUE(seen_state(HERO_FALL));
    put(PLAZA, 20.0f, -25.0f, 0.0f, 90.0f);
    hold({KEY_RUN}, 10);
    ASSERT_EQ(damp.state_number, HERO_RUN);
    idle(12);
    EXPECT_TRUE(trace.back().state == HERO_STILL || trace.back().state == HERO_IDLE);
}

// Running: the footsteps come at frames 0 and 13 of the run, the strides alternating
// between FOOT1/FOOT2 and FOOT3/FOOT4; a jump ends with LAND.
TEST_F(HeroTest, FootstepsAlternateAndALandingIsHeard) {
    put(PLAZA, 3.0f, -38.0f, 0.0f, 90.0f);
    hold({KEY_RUN}, 70);
    const std::vector<std::string> steps = sounds_among({"FOOT1", "FOOT2", "FOOT3", "FOOT4"});
    ASSERT_GE(steps.size(), 5u);
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i], "FOOT" + std::to_string(int(i % 4) + 1)) << i;
    put(TOWER, -15.0f, 25.0f, 0.0f, 90.0f);
    hold({KEY_JUMP}, 2);
    idle(60);
    EXPECT_EQ(sounds_among({"LAND"}), std::vector<std::string>{"LAND"});
    EXPECT_TRUE(seen_state(HERO_LAND));
}

// A run starts at its first frame whichever way he runs: that frame passes one step frame
// at most, so a run (and a run while firing) never starts with two footsteps at once, and
// no frame of it holds two.
TEST_F(HeroTest, EachFrameOfARunPlaysOneFootstepAtMost) {
    const struct {
        const char* what;
        std::vector<HeroKey> keys;
        float heading;
    } cases[] = {
        {"forward", {KEY_RUN}, 90.0f},
        {"back", {KEY_BACK}, 270.0f},
        {"forward firing", {KEY_RUN, KEY_FIRE}, 90.0f},
        {"back firing", {KEY_BACK, KEY_FIRE}, 270.0f},
    };
    const std::set<std::string> feet = {"FOOT1", "FOOT2", "FOOT3", "FOOT4"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(PLAZA, 3.0f, -25.0f, 0.0f, c.heading);
        size_t before = 0;
        for (int i = 0; i < 40; ++i) {
            hold(c.keys, 1);
            const size_t now = sounds_among(feet).size();
            EXPECT_LE(now - before, 1u) << "frame " << i << ", state " << damp.state_number;
            before = now;
        }
        EXPECT_GE(before, 3u);
    }
}

// Leaving the sniper view puts the follow camera and the hero back as they were.
TEST_F(HeroTest, LeavingTheSniperViewRestoresTheCameraAndTheHero) {
    put(PLAZA, 20.0f, -25.0f, 0.0f, 90.0f);
    damp.sniper_mode = 1;
    damp.sniper_state = 3;
    game_state.camera_mode = 1;
    camera.focal = 0.5f;
    damp.camera_height = 4.0f;
    damp.camera_distance = 0.0f;
    damp.hero_sprite_dy = -140;
    damp.look_pitch = 12.0f;
    damp.forward_speed = 1.0f;
    sniper_mode_leave();
    EXPECT_EQ(damp.sniper_mode, 0);
    EXPECT_EQ(damp.sniper_state, 0);
    EXPECT_EQ(game_state.camera_mode, 0);
    EXPECT_FLOAT_EQ(camera.focal, 2.4f);
    EXPECT_FLOAT_EQ(camera.pitch, arena(PLAZA)->camera_pitch);
    EXPECT_FLOAT_EQ(damp.camera_height, 4.5f);
    EXPECT_FLOAT_EQ(damp.camera_distance, 8.0f);
    EXPECT_EQ(damp.hero_sprite_dy, -101);
    EXPECT_FLOAT_EQ(damp.look_pitch, 0.0f);
    EXPECT_FLOAT_EQ(damp.forward_speed, 0.0f);
    EXPECT_EQ(damp.state_number, HERO_STILL);
    EXPECT_EQ(sound_state.state & SOUND_MODE_MASK, uint32_t(SOUND_MODE_NORMAL));
    // Off already: nothing changes.
    damp.camera_height = 3.0f;
    sniper_mode_leave();
    EXPECT_FLOAT_EQ(damp.camera_height, 3.0f);
}

// Fire held: the gun loop plays, GATTFIRE while there are chain-gun rounds, else
// MULTIFIRE; letting go stops it.
TEST_F(HeroTest, TheGunLoopFollowsTheFireKeyAndTheChainGunRounds) {
    put(PLAZA, 20.0f, -25.0f, 0.0f, 90.0f);
    hold({KEY_FIRE}, 5);
    EXPECT_EQ(damp.gun_firing, 1);
    EXPECT_TRUE(SndIsPlaying(level_sounds[SND_MULTIFIRE]));
    EXPECT_FALSE(SndIsPlaying(level_sounds[SND_GATTFIRE]));
    play.ammo_counts[0] = 50;
    hero_fire_sound(1);
    EXPECT_TRUE(SndIsPlaying(level_sounds[SND_GATTFIRE]));
    EXPECT_FALSE(SndIsPlaying(level_sounds[SND_MULTIFIRE]));
    idle(4);
    EXPECT_EQ(damp.gun_firing, 0);
    EXPECT_FALSE(SndIsPlaying(level_sounds[SND_GATTFIRE]));
    EXPECT_FALSE(SndIsPlaying(level_sounds[SND_MULTIFIRE]));
}

}  // namespace
