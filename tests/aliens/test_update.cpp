// One frame of an arena's aliens in its fixed order, an alien carried from one arena's
// chain into another's, models given back and taken again with their arena, and the
// explosion sprite.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "alien_fixture.h"
#include "aliens/alienhooks.h"
#include "aliens/animate.h"
#include "datakit/sounds.h"
#include "platform/sound.h"
#include "render/camera_record.h"

using testing::HasSubstr;

namespace {

// What the recording hooks saw, in call order, as the hook's word and the alien's id ("move 2").
// It sits at file level because the hooks are lambdas without captures; SetUp clears it, so
// nothing is left over from the test before.
std::vector<std::string> steps;
std::vector<int> projectile_turns;

void note(const char* what, AlienRecord* a) { steps.push_back(std::string(what) + " " + std::to_string(a->id)); }

class UpdateTest : public AlienTest {
protected:
    void SetUp() override {
        AlienTest::SetUp();
        steps.clear();
        projectile_turns.clear();
        // These recorders do no work, so an alien keeps the place and heading a test gives it. A
        // test that needs real motion replaces alien_move afterwards, and the next SetUp puts the
        // recorder back.
        AlienHooks& h = alien_hooks;
        h.alien_follow_path = [](AlienRecord* a) { note("path", a); };
        h.alien_update_motion = [](AlienRecord* a) { note("motion", a); };
        h.alien_apply_gravity = [](AlienRecord* a) { note("gravity", a); };
        h.alien_move = [](AlienRecord* a) { note("move", a); };
        h.update_projectile = [](int slot) { projectile_turns.push_back(slot); };
        load_demo();
    }
    // The id is also passed as the first coordinate, so aliens made one after another stand apart.
    // Tests in which a bearing matters therefore overwrite position[0].
    AlienRecord* grunt(int id, int arena = 0, CmdAddr program = 0) {
        AlienRecord* a = alien_create(&arena_table[arena], float(id), 0, 0, id, type("XG"), program, 0);
        return a;
    }
};

// Both arenas hold an alien, and the list is not cleared between the frames. Each aliens_frame
// call goes through slots 0, 1 and 2 again, whichever arena it was given.
TEST_F(UpdateTest, TheProjectilesRunAfterEachArenasChain) {
    grunt(1);
    grunt(2, 1);
    aliens_frame(&arena_table[0]);
    EXPECT_EQ(projectile_turns, (std::vector<int>{0, 1, 2}));
    aliens_frame(&arena_table[1]);
    EXPECT_EQ(projectile_turns, (std::vector<int>{0, 1, 2, 0, 1, 2}));
}

TEST_F(UpdateTest, AKindOneAlienIsTheTargetFromItsTurnOn) {
    // Loading this file comes first because at() and the new records need its labels and its
    // model. Both looking programs turn to face the current target once in their turn.
    load_file(R"(.type "SPRITE" m
.type "XG" m
.main "PLAZA$XG_1" look
look: here | face | end
.align 4
m: .blob m
)",
              {{"m", datakit::model_block(datakit::demo_enemy_types()[1].model)}});
    // New records go to the front: made last, the first looker runs first.
    AlienRecord* late = grunt(3, 0, at("look"));
    AlienRecord* decoy = grunt(2);
    AlienRecord* early = grunt(1, 0, at("look"));
    // With x at 0 for the lookers and the decoy, the bearings are exact: a target at (10, 0) gives
    // heading 0 and one at (0, 10) gives 90.
    late->position[0] = early->position[0] = 0.0f;
    decoy->kind = 1;
    decoy->position[0] = 0.0f;
    decoy->position[1] = 10.0f;  // north of the lookers
    AlienRecord* other = grunt(4);
    other->position[0] = 10.0f;  // east: the override the frame starts with
    // The chain runs other, early, decoy, late. Early still faces this override to the east; the
    // decoy's turn then puts its own handle here, so late faces north and the decoy remains the
    // target after the frame.
    target_override = alien_handle(other);
    aliens_frame(&arena_table[0]);
    EXPECT_FLOAT_EQ(early->heading, 0.0f);
    EXPECT_FLOAT_EQ(late->heading, 90.0f);
    EXPECT_EQ(target_override, alien_handle(decoy));
}

TEST_F(UpdateTest, AnAlienKilledByItsProgramNeitherMovesNorAnimates) {
    load_file(R"(.type "SPRITE" m
.type "XG" m
gone: remove
stay: here | end
.align 4
m: .blob m
a: .blob a
)",
              {{"m", datakit::model_block(datakit::demo_enemy_types()[1].model)},
               {"a", datakit::anim_block(datakit::demo_grunt_animations()[0].second)}});
    AlienRecord* gone = grunt(1, 0, at("gone"));
    AlienRecord* stay = grunt(2, 0, at("stay"));
    stay->path = 1;
    // Both aliens get the same animation state, so any difference after the frame comes from their
    // programs alone.
    for (AlienRecord* a : {gone, stay}) {
        a->animation = at("a");
        a->flags_a |= ALIEN_ANIM_LOOPS;
        a->anim_frame = a->stop_frame = -1;
        a->anim_time = -0.5f;  // the first step enters frame 0
    }
    aliens_frame(&arena_table[0]);
    // The exact list checks two things: the order path, motion, gravity, move for the alien that
    // stays, and that no step at all was taken for the one its program removed.
    EXPECT_EQ(steps, (std::vector<std::string>{"path 2", "motion 2", "gravity 2", "move 2"}));
    EXPECT_EQ(by_value(stay->anim_frame), 0);
    EXPECT_EQ(by_value(gone->live), 0);
}

TEST_F(UpdateTest, TheHeroOnAPlatformMovesAndTurnsWithIt) {
    AlienRecord* lift = grunt(1);
    alien_hooks.alien_move = [](AlienRecord* a) {
        a->position[0] += 1.5f;
        a->position[2] += 0.5f;
        a->heading = wrap360(a->heading + 20.0f);
    };
    // Start and previous heading must agree, or the frame would count the difference as a turn.
    // The move goes from 350 to 370, wrapped to 10; the change of -340 has to be read as +20,
    // which takes the hero from 100 to 120.
    lift->heading = lift->previous_heading = 350.0f;
    damp.sniper_platform = alien_handle(lift);
    damp.position[0] = 4.0f;
    damp.heading = 100.0f;
    aliens_frame(&arena_table[0]);
    // The hero is shifted by the lift's own displacement, 4 + 1.5, and is not swung around it:
    // standing 3 units away, a 20 degree swing would have given another x.
    EXPECT_FLOAT_EQ(damp.position[0], 5.5f);
    EXPECT_FLOAT_EQ(damp.position[2], 0.5f);
    EXPECT_FLOAT_EQ(damp.heading, 120.0f);
    // The previous values catch up at the end of the frame, so the same movement is not handed to
    // the hero again in the next one.
    EXPECT_EQ(by_value(lift->previous_position[0]), by_value(lift->position[0]));
    EXPECT_EQ(by_value(lift->previous_heading), by_value(lift->heading));
}

TEST_F(UpdateTest, MeasuredVelocityStaysANumberWithAStepOfZero) {
    AlienRecord* a = grunt(1);
    alien_hooks.alien_move = [](AlienRecord* r) { r->position[0] += 1.0f; };
    // A step of zero is replaced by a smallest step before the division. The expected 8 means that
    // step is an eighth of a tick: 1 / 0.125 = 8. With a full step the same move gives 1 / 1 = 1.
    frame_timing.frame_step = 0.0f;
    aliens_frame(&arena_table[0]);
    EXPECT_TRUE(std::isfinite(a->measured_velocity[0]));
    EXPECT_FLOAT_EQ(a->measured_velocity[0], 8.0f);  // one unit in a 240th of a second, in ticks
    frame_timing.frame_step = 1.0f;
    aliens_frame(&arena_table[0]);
    EXPECT_FLOAT_EQ(a->measured_velocity[0], 1.0f);
}

TEST_F(UpdateTest, ADoorCarriedIntoAnotherArenaTurnsAbout) {
    struct Case {
        const char* what;
        float heading;
        bool door;
        int to;
        float turned;
        bool has_model;
    };
    // A door is turned by half a circle and wrapped: 350 + 180 = 530 becomes 170, and 180 + 180 =
    // 360 becomes 0. Other aliens keep their heading. Arena 2 is not shown, so the model is given
    // back on arrival there.
    const Case cases[] = {
        {"a door into the hero's arena", 350.0f, true, 0, 170.0f, true},
        {"a door at 180", 180.0f, true, 0, 0.0f, true},
        {"a grunt into an arena nobody sees", 350.0f, false, 2, 350.0f, false},
    };
    for (const Case& c : cases) {
        AlienRecord* a = grunt(1, 1);
        if (c.door) a->flags_c |= ALIEN_DOOR;
        a->heading = c.heading;
        // The move is only a request until alien_change_arena carries it out and clears the field.
        a->pending_arena = arena_handle(&arena_table[c.to]);
        EXPECT_EQ(alien_change_arena(a), 1) << c.what;
        EXPECT_EQ(by_value(arena_ref(a->arena)), by_value(&arena_table[c.to])) << c.what;
        // The newcomer goes to the front of the chain. The second case shows this, since the first
        // case's door is already in arena 0.
        EXPECT_EQ(by_value(arena_table[c.to].aliens), alien_handle(a)) << c.what;
        EXPECT_EQ(by_value(a->pending_arena), 0u) << c.what;
        EXPECT_FLOAT_EQ(a->heading, c.turned) << c.what;
        if (c.door) {
            // A door remembers the arena it came from, not the one it entered.
            EXPECT_EQ(kind_u32(*a, KIND_DOOR_ARENA), arena_handle(&arena_table[1])) << c.what;
        }
        EXPECT_EQ(by_value(a->model != 0), c.has_model) << c.what;
    }
}

TEST_F(UpdateTest, AMoveThatCannotBeMadeIsLoggedAndForgotten) {
    AlienRecord* a = grunt(1);
    // Asking for the arena it is already in is refused. The request is cleared all the same, so it
    // does not come up again on later frames.
    a->pending_arena = a->arena;
    EXPECT_EQ(alien_change_arena(a), 0);
    EXPECT_EQ(by_value(a->pending_arena), 0u);
    EXPECT_THAT(log(), HasSubstr("Alien has NOT changed arenas"));
    // A record whose arena field names another chain than its own.
    a->arena = arena_handle(&arena_table[2]);
    a->pending_arena = arena_handle(&arena_table[1]);
    EXPECT_EQ(alien_change_arena(a), 0);
    EXPECT_EQ(by_value(a->pending_arena), 0u);
    EXPECT_THAT(log(), HasSubstr("Alien is not in linked list it should be in"));
    // The failed search left the real chain alone: the record is still at the head of arena 0.
    EXPECT_EQ(by_value(arena_table[0].aliens), alien_handle(a));
}

TEST_F(UpdateTest, AFinishedOneShotIsPlayedToItsEndAgainAfterTheReload) {
    AlienRecord* a = grunt(1);
    a->animation = at("a_die");
    a->flags_a &= uint8_t(~ALIEN_ANIM_LOOPS);
    a->anim_frame = -1;
    a->anim_time = -1.0f;
    a->stop_frame = -1;
    for (int i = 0; i < 10; ++i) alien_step_animation(a);
    ASSERT_EQ(by_value(a->stop_frame), ANIM_STOP_FINISHED);
    ASSERT_EQ(by_value(a->anim_frame), 5);
    // Taken before the unload, because the parts belong to the model; the reload is judged by
    // comparing the same box value of the new parts.
    const float sunk = by_value(parts_of(a)[0].local_box[5]);

    alien_unload_model(a);
    EXPECT_EQ(by_value(a->model), 0u);
    EXPECT_EQ(by_value(a->anim_frame), -1);
    EXPECT_EQ(by_value(a->stop_frame), -1);
    alien_load_model(a);
    ASSERT_NE(by_value(a->model), 0u);
    // The pose of the last frame comes back without root motion; the one-shot then ends again.
    EXPECT_EQ(by_value(a->anim_frame), 5);
    EXPECT_FLOAT_EQ(by_value(parts_of(a)[0].local_box[5]), sunk);
    EXPECT_EQ(by_value(a->drive_velocity[0]), 0.0f);
    // The limit of ten steps makes a one-shot that never ends fail the checks below instead of
    // hanging the test.
    for (int i = 0; i < 10 && a->stop_frame != ANIM_STOP_FINISHED; ++i) alien_step_animation(a);
    EXPECT_EQ(by_value(a->stop_frame), ANIM_STOP_FINISHED);
    EXPECT_EQ(by_value(a->anim_frame), 5);
}

TEST_F(UpdateTest, ASavedTimeReplaysAtMostOneTurnOfTheAnimation) {
    AlienRecord* a = grunt(1);
    a->animation = at("a_walk");  // 8 frames
    alien_unload_model(a);
    // Set between unload and load, so that the load finds it as the saved time. The replay stops
    // on the last frame, 7, after one pass through the 8 frames, however large the time is.
    a->anim_time = 100.0f;
    alien_load_model(a);
    EXPECT_EQ(by_value(a->anim_frame), 7);
}

TEST_F(UpdateTest, ALoopingSoundStopsWithTheArenaAndStartsAgainWithIt) {
    ASSERT_EQ(voices_init(1), 1);
    const datakit::Bytes wave = datakit::wave_file(datakit::synth_tone(110.0, 0.5, 11025, 8, 6000));
    SoundSample* hum = SndAddSample("HUM", wave.data(), uint32_t(wave.size()), 0x7FFF, SAMPLE_LOOP);
    ASSERT_NE(hum, nullptr);
    load_file(R"(.type "SPRITE" m
.type "XG" m
hum: .str "HUM"
.align 4
m: .blob m
)",
              {{"m", datakit::model_block(datakit::demo_enemy_types()[1].model)}});
    // The second record of the pool: its voice field lies on no 4-byte boundary.
    grunt(1);
    AlienRecord* a = grunt(2);
    ASSERT_EQ(a, &alien_pool[1]);
    // The sound is named only after the alien was created, so the explicit load below is what
    // starts it.
    a->loop_sound = at("hum") + 1;
    alien_load_model(a);
    ASSERT_NE(by_value(a->voice), 0u);
    EXPECT_EQ(voice_from_handle(a->voice)->sample, hum);
    alien_unload_model(a);
    EXPECT_EQ(by_value(a->voice), 0u);
    // Looks the voice up by its sample as well: a cleared handle alone would not show that the
    // sound really stopped.
    EXPECT_EQ(SndFindVoice(hum), nullptr);
    alien_load_model(a);
    EXPECT_NE(by_value(a->voice), 0u);
    EXPECT_NE(SndFindVoice(hum), nullptr);
    alien_remove(a);  // stops it and forgets it
    EXPECT_EQ(SndFindVoice(hum), nullptr);
    SndShutdown();
}

TEST_F(UpdateTest, SpecialObjectsAreRemovedWithTheirArena) {
    AlienRecord* thrown = grunt(1);
    thrown->flags_b |= ALIEN_SPECIAL;
    // Code 2 ties the record to the hero's special_object_2, which must be emptied when the record
    // goes, or it would hold the handle of a removed alien.
    set_kind_u32(*thrown, KIND_SPECIAL_CODE, 2);
    damp.special_object_2 = alien_handle(thrown);
    AlienRecord* keep = grunt(2);
    target_override = alien_handle(keep);
    alien_unload_model(thrown);
    EXPECT_EQ(by_value(thrown->live), 0);
    EXPECT_EQ(by_value(damp.special_object_2), 0u);
    // An ordinary alien survives the loss of its model and stays live, but it can no longer be the
    // target, so the override is cleared.
    alien_unload_model(keep);
    EXPECT_EQ(by_value(keep->live), 1);
    EXPECT_EQ(target_override, 0u);
}

TEST_F(UpdateTest, TheExplosionSpriteFacesTheCamera) {
    struct Case {
        const char* what;
        float point[3];
        float heading, pitch;
    };
    camera.eye[0] = 0.0f;
    camera.eye[1] = 0.0f;
    camera.eye[2] = 10.0f;
    // The expected pitches fit an aim 3 units above eye[2], at height 13. From (-20, 0, 0) that is
    // 13 up over 20 across, and atan(13 / 20) is 33.02 degrees; from height 13 it is level. With
    // no horizontal distance, heading and pitch are both 0.
    const Case cases[] = {
        {"right below the eye", {0.0f, 0.0f, 5.0f}, 0.0f, 0.0f},
        {"east of the eye, below it", {-20.0f, 0.0f, 0.0f}, 0.0f, 33.02387f},
        {"north of it", {0.0f, -30.0f, 13.0f}, 90.0f, 0.0f},
    };
    for (const Case& c : cases) {
        AlienRecord* s = spawn_explosion_sprite(&arena_table[0], c.point, 2.5f);
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(by_value(s->model), enemy_model_handle(0)) << c.what;
        EXPECT_EQ(by_value(s->type_index), 0) << c.what;
        EXPECT_EQ(by_value(s->health), 0) << c.what;
        EXPECT_TRUE(s->flags_a & ALIEN_INERT) << c.what;
        EXPECT_EQ(by_value(s->scale), 2.5f) << c.what;
        // No frame has been entered yet; the first aliens_frame brings in frame 0.
        EXPECT_EQ(by_value(s->anim_frame), -1) << c.what;
        EXPECT_NEAR(s->heading, c.heading, 1e-3f) << c.what;
        EXPECT_NEAR(s->pitch, c.pitch, 1e-3f) << c.what;
    }
}

TEST_F(UpdateTest, TheSpriteShowsItsFramesAndThenGoes) {
    camera.eye[2] = 10.0f;
    const float at_point[3] = {5, 5, 0};
    AlienRecord* s = spawn_explosion_sprite(&arena_table[0], at_point, 1.0f);
    AlienRecord* held = spawn_explosion_sprite(&arena_table[0], at_point, 1.0f);
    // The flag keeps this sprite from being removed when its animation ends, so it rests on frame
    // 7 while the other one goes.
    held->flags_b |= ALIEN_DROP_WITH_ARENA;
    frame_timing.frame_step = 1.0f;
    std::vector<int> frames;
    // One pass more than the 8 frames: passes one to eight show 0 to 7, and the ninth removes the
    // sprite, recorded as -9, which is no frame number.
    for (int i = 0; i < 9; ++i) {
        aliens_frame(&arena_table[0]);
        frames.push_back(s->live ? s->anim_frame : -9);
    }
    // EXPLO has 8 frames.
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, -9}));
    EXPECT_EQ(by_value(held->live), 1);
    EXPECT_EQ(by_value(held->anim_frame), 7);
}

}  // namespace
