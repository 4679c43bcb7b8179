// The aliens with a behaviour of their own: doors that open as the hero comes near and shut
// as he leaves (with their locks, sounds, parts and the arena behind them), pendulums that
// swing and turn their plane toward the hero, and mobile hazards that hurt once and then
// blow up on the ground.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "alien_fixture.h"
#include "aliens/death.h"
#include "aliens/doors.h"
#include "datakit/sounds.h"
#include "effect_hooks.h"
#include "platform/sound.h"

namespace {

// These tests step the update functions by hand: one call of `update_door`, `update_pendulum` or
// `update_mobile_hazard` stands for one frame, and the checks read the record right after it. The
// hero is no object here but a position in `damp`, so it has to be written before the update that
// should react to it. `aliens_frame` takes the place of the single update where an animation must
// advance or a door must change arena. `DoorTest` loads the command program and can start the
// sound, and the pendulum and hazard fixtures build on it. Each kind keeps its own state in the
// record's kind data, reached through the `KIND_` offsets.
class DoorTest : public EffectCommandTest {
protected:
    void SetUp() override {
        EffectCommandTest::SetUp();
        // Timed motion below counts on full frames: the expected drifts, turns and fuse times are
        // worked out from one FRAME_TIME per update.
        frame_timing.frame_step = 1.0f;
        // The program makes the door and ends; the strings after `end` are never run and serve as
        // sample names that a test can point a door's sound fields at.
        load_program(R"(prog: makedoor 0.0 0.0 0.0 90.0 1 "DOOR" "TOWER" 0 | end
up: .str "DUP"
open: .str "DOPEN"
shut: .str "DSHUT"
down: .str "DDOWN")");
    }
    // Sound is shut down only if the test called `sounds()`, and before the base fixture takes the
    // rest apart.
    void TearDown() override {
        if (sound_on) SndShutdown();
        EffectCommandTest::TearDown();
    }
    // PLAZA's door to TOWER at the origin: reach 5, no animations unless asked for.
    AlienRecord* door(uint8_t options = 0) {
        // A command needs a record to run on, so a short-lived alien runs `makedoor` and is
        // removed as soon as the door exists.
        AlienRecord* maker = alien_alloc(&arena_table[0]);
        maker->resume_point = at("prog");
        alien_run_commands(maker);
        alien_remove(maker);
        // The newest record need not be the door, since the maker came from the same arena, so the
        // walk goes on along `next` to the first live record flagged as a door.
        AlienRecord* d = newest();
        while (d && !(d->live && (d->flags_c & ALIEN_DOOR))) d = alien_ref(d->next);
        EXPECT_NE(d, nullptr);
        set_kind_float(*d, KIND_DOOR_RADIUS, 5.0f);
        // The whole state word is replaced, which also clears the option byte above the low eight
        // bits. That matters when a test calls `door()` again: the command finds the door already
        // there, so the same record comes back with the marks of the round before.
        set_kind_u32(*d, KIND_DOOR_STATE, uint32_t(DOOR_CLOSED | options));
        return d;
    }
    // Loads the four samples in the order in which `heard()` lists their names; the two lists are
    // matched by index and must be changed together.
    void sounds() {
        ASSERT_EQ(voices_init(1), 1);
        sound_on = true;
        const datakit::Bytes wave = datakit::wave_file(datakit::synth_tone(300.0, 0.5, 11025, 8, 6000));
        for (const char* n : {"DUP", "DOPEN", "DSHUT", "DDOWN"})
            samples.push_back(SndAddSample(n, wave.data(), uint32_t(wave.size()), 0x7FFF, 0));
    }
    // The names of the samples playing, stopped again.
    std::string heard() {
        static const char* const names[] = {"DUP", "DOPEN", "DSHUT", "DDOWN"};
        std::string out;
        for (size_t i = 0; i < samples.size(); ++i)
            if (SndFindVoice(samples[i])) out += std::string(out.empty() ? "" : " ") + names[i];
        // Stopping everything makes each call report just what started since the last one; a
        // sample still sounding would otherwise show up again in the next frame.
        SndStopAll();
        return out;
    }
    // With y and z at 0 and the door at the origin, x alone is the distance to compare with the
    // reach of 5.
    void hero_at(float x) {
        damp.position[0] = x;
        damp.position[1] = 0.0f;
        damp.position[2] = 0.0f;
    }
    // The cast keeps the low byte, state and option flags together, and drops the option byte in
    // bits 8 to 15.
    uint8_t state(const AlienRecord* d) { return uint8_t(kind_u32(*d, KIND_DOOR_STATE)); }
    bool sound_on = false;
    std::vector<SoundSample*> samples;
};

TEST_F(DoorTest, ADoorMadeByItsCommandJoinsTheTwoArenas) {
    AlienRecord* d = door();
    EXPECT_EQ(by_value(d->arena), arena_handle(&arena_table[0]));
    EXPECT_EQ(kind_u32(*d, KIND_DOOR_ARENA), arena_handle(&arena_table[1]));
    EXPECT_EQ(alien_flags_word(*d), 0x01108000u);
    EXPECT_EQ(by_value(d->heading), 90.0f);
    // DOORL, DOORR, LOCK, HCLAMP.
    EXPECT_EQ(kind_u32(*d, KIND_DOOR_MASK_LOCKED), 1u << 2);
    EXPECT_EQ(kind_u32(*d, KIND_DOOR_MASK_MOVING), 1u << 3);
    // One record serves both directions: the link is found from either arena, but not for a third
    // arena or for another model type.
    EXPECT_EQ(find_arena_link(&arena_table[0], &arena_table[1], type("DOOR")), d);
    EXPECT_EQ(find_arena_link(&arena_table[1], &arena_table[0], type("DOOR")), d);
    EXPECT_EQ(find_arena_link(&arena_table[0], &arena_table[2], type("DOOR")), nullptr);
    EXPECT_EQ(find_arena_link(&arena_table[0], &arena_table[1], type("XG")), nullptr);
}

TEST_F(DoorTest, ADoorWithoutAnimationsOpensAndShutsTheFrameAfter) {
    sounds();
    AlienRecord* d = door();
    // The sound fields take the address one past the label, not the label itself.
    set_kind_u32(*d, KIND_DOOR_SOUND_OPENING, at("up") + 1);
    set_kind_u32(*d, KIND_DOOR_SOUND_OPENED, at("open") + 1);
    set_kind_u32(*d, KIND_DOOR_SOUND_CLOSED, at("shut") + 1);
    set_kind_u32(*d, KIND_DOOR_SOUND_CLOSING, at("down") + 1);
    struct Step {
        float hero_x;
        uint8_t state;
        const char* sounds;
        MemHandle adjacent;
    };
    // The adjacent arena is set in the frame the door starts to open and stays set while it
    // closes; it is cleared in the frame the door is shut, so the room behind is never gone while
    // the door stands ajar.
    const MemHandle tower = arena_handle(&arena_table[1]);
    const Step steps[] = {
        {10.0f, DOOR_CLOSED, "", 0},
        {3.0f, DOOR_OPENING, "DUP", tower},  // the arena behind comes into view
        {3.0f, DOOR_OPEN, "DOPEN", tower},
        {3.0f, DOOR_OPEN, "", tower},
        {10.0f, DOOR_CLOSING, "DDOWN", tower},
        {10.0f, DOOR_CLOSED, "DSHUT", 0},  // and goes again
        {10.0f, DOOR_CLOSED, "", 0},
    };
    int frame = 0;
    for (const Step& s : steps) {
        ++frame;
        hero_at(s.hero_x);
        // Each step is a single update, so a step that gives the same hero position twice shows
        // the state moving on by itself: at 3 the door is opening in frame 2 and open in frame 3.
        update_door(d);
        EXPECT_EQ(state(d), s.state) << "frame " << frame;
        EXPECT_EQ(heard(), s.sounds) << "frame " << frame;
        EXPECT_EQ(by_value(damp.adjacent_arena), s.adjacent) << "frame " << frame;
    }
}

TEST_F(DoorTest, LocksKeepADoorShutOrOpen) {
    struct Case {
        const char* what;
        uint8_t options;
        uint8_t start;
        float hero_x;
        uint8_t after;  // the state after ten frames, options left out
    };
    const Case cases[] = {
        {"a locked door never opens", DOOR_LOCKED, DOOR_CLOSED, 1.0f, DOOR_CLOSED},
        {"one that never closes stays open", DOOR_NEVER_CLOSES, DOOR_OPEN, 10.0f, DOOR_OPEN},
        {"unlocked, it opens", 0, DOOR_CLOSED, 1.0f, DOOR_OPEN},
        {"left, it shuts", 0, DOOR_OPEN, 10.0f, DOOR_CLOSED},
    };
    for (const Case& c : cases) {
        AlienRecord* d = door();
        // `door()` hands back a shut door, so the case's own start state has to be written over
        // it.
        set_kind_u32(*d, KIND_DOOR_STATE, uint32_t(c.start | c.options));
        hero_at(c.hero_x);
        // Without an animation a full change takes two frames, so ten leave ample time for a wrong
        // move to show.
        for (int i = 0; i < 10; ++i) update_door(d);
        // The options are expected back unchanged beside the state: moving the door must not clear
        // its lock or its other flags.
        EXPECT_EQ(state(d), uint8_t(c.after | c.options)) << c.what;
    }
}

TEST_F(DoorTest, APassableDoorLetsTheHeroThroughOnlyWhileFullyOpen) {
    AlienRecord* d = door(DOOR_PASSABLE_OPEN);
    // With no animation to wait for, opening and closing last one frame each, which fixes the
    // sequence of six below.
    d->animation = 0;
    std::vector<std::pair<uint8_t, bool>> seen;
    for (float x : {10.0f, 1.0f, 1.0f, 1.0f, 10.0f, 10.0f}) {
        hero_at(x);
        update_door(d);
        // The low four bits hold the state alone; the mask takes off the passable option, which
        // would otherwise be in every entry.
        seen.push_back({uint8_t(state(d) & 0x0F), (d->flags_a & ALIEN_NONSOLID) != 0});
    }
    const std::vector<std::pair<uint8_t, bool>> expected = {
        {DOOR_CLOSED, false}, {DOOR_OPENING, false}, {DOOR_OPEN, true},
        {DOOR_OPEN, true},    {DOOR_CLOSING, false}, {DOOR_CLOSED, false}};
    EXPECT_EQ(seen, expected);
    // Without the option the flag is left as it is.
    AlienRecord* plain = door();
    // This is the same record as `d`, now without the option, so the flag is set by hand to see
    // whether the update touches it.
    plain->flags_a |= ALIEN_NONSOLID;
    hero_at(10.0f);
    update_door(plain);
    EXPECT_TRUE(plain->flags_a & ALIEN_NONSOLID);
}

TEST_F(DoorTest, TheLockShowsOnlyOnAShutLockedDoorAndTheLampWhileItIsNotShut) {
    struct Case {
        const char* what;
        uint8_t state;
        uint8_t option_byte;
        bool lock_shown, lamp_shown;
    };
    const Case cases[] = {
        {"shut and locked", DOOR_CLOSED | DOOR_LOCKED, 0, true, false},
        {"shut and locked, the other parts chosen", DOOR_CLOSED | DOOR_LOCKED, DOOR_ALT_LOCK_PARTS, false, false},
        {"shut", DOOR_CLOSED, 0, false, false},
        {"open, locked since", DOOR_OPEN | DOOR_LOCKED, 0, false, true},
        {"opening", DOOR_OPENING, 0, false, true},
    };
    for (const Case& c : cases) {
        AlienRecord* d = door();
        // The option byte goes into bits 8 to 15 of the state word, above the state and its flags.
        set_kind_u32(*d, KIND_DOOR_STATE, uint32_t(c.state) | uint32_t(c.option_byte) << 8);
        d->hidden_parts = c.lock_shown ? 1u << 2 : 1u << 3;  // the opposite of what is wanted
        // The hero stands where the state is already right, at 1 for an open or opening door and
        // at 10 for a shut one, so the update does not start a change that would alter which parts
        // show.
        hero_at((c.state & (DOOR_OPEN | DOOR_OPENING)) ? 1.0f : 10.0f);
        if (c.state & DOOR_OPENING) d->stop_frame = 0;  // an animation still running
        // Set in every round, to 0 as well, because the same door record is used again and would
        // keep the animation of an earlier case.
        d->animation = (c.state & DOOR_OPENING) ? at("a_open") : 0;
        update_door(d);
        EXPECT_EQ(!(d->hidden_parts & (1u << 2)), c.lock_shown) << c.what;
        EXPECT_EQ(!(d->hidden_parts & (1u << 3)), c.lamp_shown) << c.what;
        EXPECT_EQ(d->hidden_parts & 3u, 0u) << c.what;  // the panels are never hidden
    }
}

TEST_F(DoorTest, AnAnimatedDoorOpensWhenItsAnimationHasEnded) {
    AlienRecord* d = door();
    set_kind_u32(*d, KIND_DOOR_OPEN_ANIM, at("a_open"));
    set_kind_u32(*d, KIND_DOOR_CLOSE_ANIM, at("a_close"));
    // The left panel's box is the measure of real movement: it must shift by 4.5 when open and
    // return to this value when shut.
    const float left_before = parts_of(d)[0].local_box[1];
    hero_at(1.0f);
    int frames = 0;
    // The limit of 40 only keeps a door that never opens from hanging the test; the exact count is
    // checked after the loop.
    while (!(state(d) & DOOR_OPEN) && frames < 40) {
        // The whole arena frame is run, as the door waits for its animation and `update_door`
        // alone is not what advances it.
        aliens_frame(&arena_table[0]);
        ++frames;
    }
    // Eight frames of 1/32 s at 30 a second, and the frame that sees the end.
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(by_value(d->animation), at("a_open"));
    EXPECT_EQ(by_value(d->anim_rate), 30.0f);
    EXPECT_NEAR(parts_of(d)[0].local_box[1], left_before - 4.5f, 1e-3f);
    hero_at(20.0f);
    frames = 0;
    while (!(state(d) & DOOR_CLOSED) && frames < 40) {
        aliens_frame(&arena_table[0]);
        ++frames;
    }
    EXPECT_EQ(frames, 10);
    EXPECT_NEAR(parts_of(d)[0].local_box[1], left_before, 1e-3f);
}

TEST_F(DoorTest, ADoorFollowsTheHeroIntoTheArenaBehindIt) {
    AlienRecord* d = door();
    // The door is still in PLAZA's chain while the hero is already in TOWER, with the two arenas'
    // roles in `damp` exchanged.
    damp.current_arena = arena_handle(&arena_table[1]);  // he went through into TOWER
    damp.adjacent_arena = arena_handle(&arena_table[0]);
    damp.adjacent_shown = 1;
    hero_at(20.0f);
    aliens_frame(&arena_table[0]);
    EXPECT_EQ(by_value(d->arena), arena_handle(&arena_table[1]));
    EXPECT_EQ(kind_u32(*d, KIND_DOOR_ARENA), arena_handle(&arena_table[0]));
    // The door now belongs to TOWER and leads to PLAZA, so it is turned half round: 90 + 180 =
    // 270.
    EXPECT_EQ(by_value(d->heading), 270.0f);
    EXPECT_EQ(find_arena_link(&arena_table[0], &arena_table[1], type("DOOR")), d);
}

TEST_F(DoorTest, TheDoorCommandBringsAnExistingDoorToTheOtherSide) {
    AlienRecord* d = door();
    // A second command finds it and, its arena being current, leaves it there.
    AlienRecord* maker = alien_alloc(&arena_table[0]);
    maker->resume_point = at("prog");
    alien_run_commands(maker);
    int doors = 0;
    // Both arenas are searched, since a second door could have been made on either side.
    for (int a : {0, 1})
        alien_chain_each(&arena_table[a], [&](AlienRecord* q) {
            doors += q->live && (q->flags_c & ALIEN_DOOR);
            return true;
        });
    EXPECT_EQ(doors, 1);
    EXPECT_EQ(by_value(d->arena), arena_handle(&arena_table[0]));
    // Its arena out of use: the command from the other side moves it over.
    damp.current_arena = arena_handle(&arena_table[2]);
    // The program has run to its end, so the maker must be pointed at its start again before it
    // can repeat the command.
    maker->resume_point = at("prog");
    alien_run_commands(maker);
    EXPECT_EQ(by_value(d->arena), arena_handle(&arena_table[1]));
    EXPECT_EQ(by_value(d->heading), 270.0f);
}

class PendulumTest : public DoorTest {
protected:
    // Makes a pendulum at rest in speed, `theta` degrees off the vertical. Its pivot is at height
    // 10 and its length 6, so it hangs at height 4; the plane starts equal to the heading, so no
    // turn is pending.
    AlienRecord* pendulum(float theta, float heading = 0.0f) {
        AlienRecord* p = alien_create(&arena_table[0], 0, 0, 4, 1, type("PEND"), 0, 0);
        p->heading = heading;
        p->home[0] = p->home[1] = 0.0f;
        p->home[2] = 10.0f;
        p->flags_c |= ALIEN_PENDULUM;
        set_kind_float(*p, KIND_PENDULUM_LENGTH, 6.0f);
        set_kind_float(*p, KIND_PENDULUM_GAIN, 1.0f);
        set_kind_float(*p, KIND_PENDULUM_SPEED, 0.0f);
        set_kind_float(*p, KIND_PENDULUM_PLANE, heading);
        p->pitch = theta;
        return p;
    }
};

TEST_F(PendulumTest, AtRestItHangsUnderItsPivot) {
    hero_at(30.0f);
    AlienRecord* p = pendulum(0.0f);
    for (int i = 0; i < 100; ++i) update_pendulum(p);
    EXPECT_EQ(by_value(p->pitch), 0.0f);
    EXPECT_EQ(by_value(p->position[0]), 0.0f);
    EXPECT_EQ(by_value(p->position[1]), 0.0f);
    EXPECT_EQ(by_value(p->position[2]), 4.0f);
    // The line from the pivot down to the bob.
    EXPECT_EQ(by_value(p->kind_data[0]), 1);
    EXPECT_EQ(by_value(p->kind_data[1]), 1);
    // These offsets hold the heights of the line's two ends: 4 at the bob and, 12 bytes or three
    // floats further on, 10 at the pivot.
    EXPECT_EQ(kind_float(*p, 730), 4.0f);
    EXPECT_EQ(kind_float(*p, 742), 10.0f);
}

TEST_F(PendulumTest, StartedAt30ItSwingsToAbout30TheOtherWayAndBack) {
    hero_at(0.001f);  // right under the pivot: the plane keeps still
    damp.position[1] = 0.0f;
    AlienRecord* p = pendulum(30.0f);
    // Both start values lie on the far side of what is expected, so the first angle seen in each
    // half swing replaces them.
    float lowest = 0.0f, back = -90.0f;
    int turned = 0;
    float w_before = 0.0f;
    for (int i = 0; i < 400 && turned < 2; ++i) {
        update_pendulum(p);
        const float w = kind_float(*p, KIND_PENDULUM_SPEED);
        // A change of sign in the speed marks the end of a half swing. The first frame is left out
        // because `w_before` is still 0 there and the product would count as a turn.
        if (i > 0 && w * w_before <= 0.0f) ++turned;
        w_before = w;
        if (turned == 0) lowest = std::min(lowest, p->pitch);
        if (turned == 1) back = std::max(back, p->pitch);
        // The bob stays 6 from the pivot.
        const float d[3] = {p->position[0], p->position[1], p->position[2] - 10.0f};
        EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 6.0f, 1e-4f) << i;
    }
    EXPECT_EQ(turned, 2);
    // The swing is computed in steps, so its ends may miss 30 degrees by a little; 1.5 degrees are
    // allowed.
    EXPECT_NEAR(lowest, -30.0f, 1.5f);
    EXPECT_NEAR(back, 30.0f, 1.5f);
}

TEST_F(PendulumTest, ItsPlaneTurnsAtMost15DegreesAHalfSwingTheNearerWay) {
    struct Case {
        const char* what;
        float hero_bearing;
        float target;
    };
    // A swing plane points two ways, so the hero's bearing and its opposite both count and the
    // nearer one is taken. From plane 0, bearing 100 has its opposite at -80, which is nearer, so
    // the plane goes to -15. Bearing 260 is -100 the short way and its opposite is 80, so it goes
    // to +15.
    const Case cases[] = {
        {"toward the hero", 40.0f, 15.0f},
        {"all the way when he is near it", 10.0f, 10.0f},
        {"toward his opposite when that is nearer", 170.0f, -10.0f},
        {"the opposite, at most 15", 100.0f, -15.0f},
        {"across 0", 260.0f, 15.0f},
    };
    for (const Case& c : cases) {
        float s, co;
        sincos_deg(c.hero_bearing, s, co);
        damp.position[0] = 50.0f * co;
        damp.position[1] = 50.0f * s;
        AlienRecord* p = pendulum(30.0f);
        // Its speed starts at 0: the first frame is the end of a swing.
        update_pendulum(p);
        EXPECT_NEAR(kind_float(*p, KIND_PENDULUM_PLANE), c.target, 1e-4f) << c.what;
        // It moves there at 10 degrees a second at most.
        const float heading = p->heading;
        update_pendulum(p);
        // At 10 degrees a second a frame of 1/32 s allows about 0.31 degrees; the small addition
        // covers rounding.
        EXPECT_LE(std::fabs(p->heading - heading), 10.0f * FRAME_TIME + 1e-4f) << c.what;
        // The product is positive only if the heading moved, and moved to the same side as the
        // target.
        EXPECT_GT((p->heading - heading) * c.target, 0.0f) << c.what;
        EXPECT_NEAR(kind_float(*p, KIND_PENDULUM_PLANE), c.target, 1e-4f) << c.what;  // set once a half swing
    }
}

class HazardTest : public DoorTest {
protected:
    // Makes a hazard on the floor with 0.1 s of fuse. `target` is an alien's handle,
    // `HAZARD_TARGET_HERO`, or 0 for none.
    AlienRecord* hazard(float x, float y, AlienHandle target) {
        AlienRecord* h = alien_create(&arena_table[0], x, y, 0, 9, type("XG"), 0, 0);
        h->flags_d |= ALIEN_HAZARD;
        h->health = 65000;
        set_kind_u32(*h, KIND_HAZARD_TARGET, target);
        set_kind_float(*h, KIND_HAZARD_FUSE, 0.1f);
        return h;
    }
};

TEST_F(HazardTest, ItHurtsAnAlienAndTheHeroInTheSameFrameAndThenNothingMore) {
    AlienRecord* victim = alien_create(&arena_table[0], 0.5f, 0, 0, 1, type("XG"), 0, 0);
    victim->health = 30;
    AlienRecord* h = hazard(0, 0, 0);
    const float hero_box[6] = {-1, -1, -1, 1.5f, 1.5f, 3};
    // The hero is hit through his box, not his position, so the box is laid around the hazard at
    // the origin.
    for (int k = 0; k < 6; ++k) damp.hero_box[k] = hero_box[k];
    update_mobile_hazard(h);
    EXPECT_EQ(by_value(victim->live), 0);  // 1000 points
    EXPECT_EQ(effects.damage, std::vector<int>(6, 10));  // each of its six parts touches him
    EXPECT_TRUE(h->flags_a & ALIEN_INERT);
    // A new alien in the same place, with 10 health, shows that the spent hazard hurts nobody in
    // the next frame.
    AlienRecord* next = alien_create(&arena_table[0], 0.5f, 0, 0, 2, type("XG"), 0, 0);
    update_mobile_hazard(h);
    EXPECT_EQ(by_value(next->health), 10);
    EXPECT_EQ(effects.damage.size(), 6u);
}

TEST_F(HazardTest, ItDriftsToItsTargetAndBlowsUpOnceItsFuseHasRunOnTheGround) {
    hero_at(100.0f);
    // `hero_at` sets y to 0, so this must come after it. A step is 50/32, about 1.56: less than
    // the 100 to go in x but more than the 1 in y, which tests the stop at the target.
    damp.position[1] = 1.0f;
    AlienRecord* h = hazard(0, 0, HAZARD_TARGET_HERO);
    h->flags_a |= ALIEN_INERT;  // spent: it only drifts
    update_mobile_hazard(h);
    EXPECT_FLOAT_EQ(h->position[0], 50.0f * FRAME_TIME);
    EXPECT_FLOAT_EQ(h->position[1], 1.0f);  // not past the target
    h->move_state |= MOVE_ON_GROUND;
    const float x = h->position[0];
    update_mobile_hazard(h);
    EXPECT_EQ(by_value(h->position[0]), x);  // landed, it stays
    EXPECT_EQ(by_value(h->live), 1);
    // One frame on the ground has passed. Three frames make 0.094 s, short of the fuse, and the
    // fourth makes 0.125 s, past it; the test of `live` ends the loop at the blast.
    for (int i = 0; i < 3 && h->live; ++i) update_mobile_hazard(h);
    EXPECT_EQ(by_value(h->live), 0);  // 0.1 s of fuse: the fourth frame on the ground
    // The blast leaves a sprite as the newest record, 3 above the spot where the hazard lay.
    AlienRecord* s = newest();
    EXPECT_TRUE(alien_is_sprite(s));
    EXPECT_FLOAT_EQ(s->position[2], 3.0f);
}

TEST_F(HazardTest, ItsTargetIsForgottenWithTheAlienItFollowed) {
    AlienRecord* prey = alien_create(&arena_table[0], 30, 0, 0, 1, type("XG"), 0, 0);
    AlienRecord* h = hazard(0, 0, alien_handle(prey));
    h->flags_a |= ALIEN_INERT;
    update_mobile_hazard(h);
    EXPECT_GT(by_value(h->position[0]), 0.0f);
    alien_remove(prey);
    EXPECT_EQ(kind_u32(*h, KIND_HAZARD_TARGET), 0u);
    // The sweep gives the removed record back, so that the next alien made takes the same one and
    // has the same handle the hazard once held.
    sweep_dead_aliens(&arena_table[0]);
    // The record is taken again by another alien: the hazard does not follow it.
    AlienRecord* other = alien_create(&arena_table[0], -30, 0, 0, 2, type("XG"), 0, 0);
    // The rest proves nothing unless the record really was reused, so the test stops here if it
    // was not.
    ASSERT_EQ(other, prey);
    const float x = h->position[0];
    update_mobile_hazard(h);
    // The new alien stands at -30, on the other side, so a hazard still holding the old handle
    // would have moved back toward it.
    EXPECT_EQ(by_value(h->position[0]), x);
}

}  // namespace
