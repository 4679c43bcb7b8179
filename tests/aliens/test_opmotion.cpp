// The commands that set an alien's motion command, velocities, drive, position, keyed path
// and links, each run once on a grunt of the demo's types.
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "alien_fixture.h"
#include "aliens/alienhooks.h"
#include "platform/random.h"

namespace {

// Counts the searches for a way round, so that a row can tell whether its command asked for one.
int detours;
// The path times the fake evaluator was asked for, in order of the calls.
std::vector<float> evaluated;

// Replaces the detour search and the spline evaluator with fakes that record their calls, so that
// the commands are tested apart from both.
class MotionCommandTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        detours = 0;
        evaluated.clear();
        alien_hooks.find_detour_point = [](AlienRecord*) { ++detours; };
        // Answers with x = 100 + t whatever the path is, so a position worked out from the answer
        // shows which time was asked for: time 20 gives 120.
        alien_hooks.spline_path_eval = [](CmdAddr, float t, float out[3]) {
            evaluated.push_back(t);
            out[0] = 100.0f + t;
            out[1] = out[2] = 0.0f;
            return 1;
        };
    }
};

// A keyed path of the given key times, its points along x.
std::string path_source(const char* label, const std::vector<int>& times) {
    // Writes the path in the program's own source form: the key count, then for each key its time
    // as an integer and nine floats, of which the first is x. The .align comes before the label so
    // that the label itself is aligned.
    std::string s = ".align 4\n" + std::string(label) + ": .i32 " + std::to_string(times.size()) + "\n";
    for (size_t k = 0; k < times.size(); ++k)
        s += ".i32 " + std::to_string(times[k]) + " | .f32 " + std::to_string(10.0 * double(k)) + " 0 0 0 0 0 0 0 0\n";
    return s;
}

TEST_F(MotionCommandTest, MotionCommandsAndTheirDestinations) {
    struct Case {
        const char* program;
        std::function<void(AlienRecord&)> setup;
        std::function<void(MotionCommandTest&, const AlienRecord&)> check;
    };
    // Where the old state matters, the setup gives the field a value the command must replace. A
    // path of 5 is such a value: it just has to be nonzero so that its removal shows.
    const Case cases[] = {
        {"motion6", nullptr, [](MotionCommandTest&, const AlienRecord& a) { EXPECT_EQ(by_value(a.motion), 6); }},
        {"alarm", nullptr, [](MotionCommandTest&, const AlienRecord& a) { EXPECT_EQ(by_value(a.motion), 15); }},
        {"nomotion", [](AlienRecord& a) { a.motion = 43; },
         [](MotionCommandTest&, const AlienRecord& a) { EXPECT_EQ(by_value(a.motion), 0); }},
        {"cruise 1", [](AlienRecord& a) { a.path = 5; }, [](MotionCommandTest&, const AlienRecord& a) {
             // Starting to cruise switches the drive on and gives up any path. The next row is the
             // way back: from motion 88, operand 2 clears the motion and the speed.
             EXPECT_EQ(by_value(a.motion), 88);
             EXPECT_EQ(by_value(a.drive_on), 1);
             EXPECT_EQ(by_value(a.path), 0u);
         }},
        {"cruise 2", [](AlienRecord& a) { a.motion = 88, a.speed = 9.0f; }, [](MotionCommandTest&, const AlienRecord& a) {
             EXPECT_EQ(by_value(a.motion), 0);
             EXPECT_EQ(by_value(a.speed), 0.0f);
         }},
        {"moveto 1 2 3", [](AlienRecord& a) { a.path = 5, a.detour_tries = 2, a.move_state = MOVE_STUCK | MOVE_HIT_WALL; },
         [](MotionCommandTest&, const AlienRecord& a) {
             EXPECT_EQ(by_value(a.motion), 78);
             EXPECT_EQ(by_value(a.destination[2]), 3.0f);
             EXPECT_EQ(by_value(a.path), 0u);
             EXPECT_EQ(by_value(a.detour_tries), 0);
             // Of the two move bits set beforehand, the stuck one goes, since a new destination
             // starts afresh, and the wall bit stays.
             EXPECT_EQ(by_value(a.move_state), MOVE_HIT_WALL);
             EXPECT_EQ(detours, 1);
         }},
        // A quarter of the way to the hero and a tenth to its right.
        {"movenear 25 10", [](AlienRecord& a) { damp.position[1] = 40.0f, a.z_offset = 1.0f; },
         [](MotionCommandTest&, const AlienRecord& a) {
             // The hero is 40 away along y, so 25 percent of the way is y 10 and 10 percent to the
             // right is x 4. The height is the hero's 0 plus the alien's z offset of 1. In the
             // next row the hero is in another arena and no motion is set.
             EXPECT_EQ(by_value(a.motion), 43);
             EXPECT_NEAR(a.destination[0], 4.0f, 1e-4f);
             EXPECT_NEAR(a.destination[1], 10.0f, 1e-4f);
             EXPECT_EQ(by_value(a.destination[2]), 1.0f);
         }},
        {"movenear 25 10", [](AlienRecord&) { damp.current_arena = arena_handle(&arena_table[1]); },
         [](MotionCommandTest&, const AlienRecord& a) { EXPECT_EQ(by_value(a.motion), 0); }},
        {"dodgespecial 5", [](AlienRecord& a) {
             AlienRecord* thrown = alien_alloc(arena_ref(a.arena));
             thrown->position[0] = -10.0f;
             thrown->position[2] = 1.0f;
             damp.special_object_2 = alien_handle(thrown);
             // Fixes the draw behind the sideways step. The check below still relies just on its
             // bound, 5 either way, and not on the value drawn.
             game_srand(3);
         },
         [](MotionCommandTest&, const AlienRecord& a) {
             EXPECT_EQ(by_value(a.motion), 78);
             EXPECT_FLOAT_EQ(a.destination[0], -5.0f);  // the sideways step is along y
             EXPECT_LE(std::fabs(a.destination[1]), 5.0f);
             EXPECT_FLOAT_EQ(a.destination[2], 3.5f);
         }},
        {"dodgespecial 5", nullptr, [](MotionCommandTest&, const AlienRecord& a) { EXPECT_EQ(by_value(a.motion), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // Hero position, arena and thrown object are globals that earlier rows change. The last
        // row in particular needs no thrown object to be there.
        std::memset(damp.position, 0, sizeof damp.position);
        damp.current_arena = arena_handle(&arena_table[0]);
        damp.special_object_2 = 0;
        detours = 0;
        const AlienRecord* a = run(std::string("prog: ") + c.program + " | end", c.setup);
        c.check(*this, *a);
    }
}

TEST_F(MotionCommandTest, VelocitiesDriveAndPosition) {
    struct Case {
        const char* program;
        std::function<void(AlienRecord&)> setup;
        // The expected velocity, with the separate drive velocity below it. Both are compared in
        // each row, so a command that writes the wrong one of the two fails.
        float v[3];
        float drive[2];
    };
    // Some numbers worked out: hitpush with 1 scales by the frame time, 64 / 32 = 2, and with 0
    // takes 4 as it is. Herothrust 0.5 turns the vertical 4 into 2 and the forward 2 into 30, a
    // further factor of 30. A pull of 0 0 0 leaves the old velocity alone. Drive uses the alien's
    // heading and drivedir its own operand.
    const Case cases[] = {
        {"push 1 2 3", [](AlienRecord& a) { a.heading = 90.0f; }, {-2.0f, -1.0f, 3.0f}, {0, 0}},
        {"hitpush 0 #4", [](AlienRecord& a) { a.hit_heading = 90.0f; }, {0.0f, 4.0f, 0.0f}, {0, 0}},
        {"hitpush 1 #64", [](AlienRecord& a) { a.hit_heading = 0.0f; }, {2.0f, 0.0f, 0.0f}, {0, 0}},
        {"pull 6 3 0 -3", nullptr, {3.0f, 0.0f, -3.0f}, {0, 0}},
        {"pull 6 0 0 0", [](AlienRecord& a) { a.velocity[0] = 1.0f; }, {1.0f, 0.0f, 0.0f}, {0, 0}},
        {"stopvel", [](AlienRecord& a) { a.velocity[0] = a.velocity[2] = 5.0f; }, {0, 0, 0}, {0, 0}},
        {"herothrust 0.5", [](AlienRecord&) { damp.forward_speed = 2.0f, damp.vertical_speed = 4.0f; },
         {30.0f, 0.0f, 2.0f}, {0, 0}},
        {"drive #5", [](AlienRecord& a) { a.heading = 90.0f; }, {0, 0, 0}, {0.0f, 5.0f}},
        {"drivedir 5 90", nullptr, {0, 0, 0}, {0.0f, 5.0f}},
        {"fling \"DOOR\" -1 3", [](AlienRecord& a) {
             // A door with id 7 at x -4, so being flung from it at 3 means +3 along x. The id -1
             // accepts any door, while the next row asks for id 8, finds none and leaves the alien
             // at rest.
             AlienRecord* door = alien_create(arena_ref(a.arena), -4, 0, 0, 7, 4, 0, 0);
             ASSERT_NE(door, nullptr);
         }, {3.0f, 0.0f, 0.0f}, {0, 0}},
        {"fling \"DOOR\" 8 3", [](AlienRecord& a) { alien_create(arena_ref(a.arena), -4, 0, 0, 7, 4, 0, 0); },
         {0, 0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // Clears the hero's whole state, including the arena, which is why that is set again right
        // after.
        std::memset(&damp, 0, sizeof damp);
        damp.current_arena = arena_handle(&arena_table[0]);
        alien_pool_reset();
        // Clears the list head along with the pool. A door left by one row could otherwise be
        // found by the next.
        arena_table[0].aliens = 0;
        const AlienRecord* a = run(std::string("prog: ") + c.program + " | end", c.setup);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a->velocity[k], c.v[k], 1e-4f) << k;
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(a->drive_velocity[k], c.drive[k], 1e-4f) << k;
    }
    const AlienRecord* moved = run("prog: position 1 2 3 | end");
    EXPECT_EQ(by_value(moved->position[2]), 3.0f);
    // A scatter of 10 across and 4 up: within its reach, the draws as the formula takes them.
    for (int i = 0; i < 20; ++i) {
        const AlienRecord* s = run("prog: scatter 10 4 | end");
        // The bounds are half to one and a half times the operands: across at most 1.5 * 10 = 15,
        // up from 0.5 * 4 = 2 to 1.5 * 4 = 6. Twenty runs are made because the values are drawn at
        // random.
        EXPECT_LE(by_value(std::hypot(s->velocity[0], s->velocity[1])), 15.0f);
        EXPECT_GE(by_value(s->velocity[2]), 2.0f);
        EXPECT_LE(by_value(s->velocity[2]), 6.0f);
    }
}

TEST_F(MotionCommandTest, ALeapNeedsAHeroBelowOrLevelAndRoomToCoverIt) {
    struct Case {
        const char* what;
        float hero[3];
        // The alien's upward speed before the command, which decides how long it will be in the
        // air.
        float vz;
        bool leaps;
    };
    const Case cases[] = {
        {"the hero ahead and level", {10, 0, 0}, 8.0f, true},
        {"the hero higher up", {10, 0, 4}, 8.0f, false},
        {"straight above the hero", {0, 0, -4}, 8.0f, false},
        {"no time in the air", {10, 0, 0}, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AlienRecord* a = run("prog: leap 1 40 | end", [&](AlienRecord& r) {
            for (int k = 0; k < 3; ++k) damp.position[k] = c.hero[k];
            r.velocity[2] = c.vz;
        });
        // Two of the rows have no distance or no time to divide by. A refused leap must leave
        // finite numbers behind, not an infinity or a NaN.
        EXPECT_TRUE(std::isfinite(a->velocity[0]) && std::isfinite(a->velocity[1]));
        EXPECT_EQ(by_value(a->velocity[0] > 0.0f), c.leaps);
        // With the row's numbers the air time is 8 / 32 up and as much down, 0.5 s, so the sum
        // below is 16 + 20 = 36.
        if (c.leaps) {
            // Up at 8 and down under 32: half a second in the air, friction's share and the way.
            EXPECT_NEAR(a->velocity[0], 64.0f * 0.5f * 0.5f + 10.0f / 0.5f, 1e-3f);
        }
    }
}

TEST_F(MotionCommandTest, PathsNeedTwoRisingKeysInsideTheFile) {
    struct Case {
        const char* what;
        std::vector<int> times;
        // In order: flags, mode, start time, and whether the path is relative. An offset of three
        // numbers follows just when it is not relative.
        const char* operands;
        bool taken;
        float path_time;
    };
    // Mode 2 runs backwards from one before the last key time, 80 - 1 = 79. The last two rows are
    // refused, one for having a single key and one because its last two times do not rise.
    const Case cases[] = {
        {"a path from its start", {0, 40, 80}, "3 1 0 0 1 2 3", true, 0.0f},
        {"backwards from its end", {0, 40, 80}, "0 2 0 0 0 0 0", true, 79.0f},
        {"relative to where the alien stands", {0, 40, 80}, "0 0 20 1", true, 20.0f},
        {"one key", {0}, "0 0 0 0 0 0 0", false, 0.0f},
        {"keys at the same time", {0, 40, 40}, "0 0 0 0 0 0 0", false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        evaluated.clear();
        const AlienRecord* a =
            run(std::string("prog: path p ") + c.operands + " | end\n" + path_source("p", c.times),
                [](AlienRecord& r) { r.position[0] = 7.0f; });
        EXPECT_EQ(by_value(a->path != 0), c.taken);
        // A refused path leaves nothing more to compare.
        if (!c.taken) continue;
        EXPECT_EQ(by_value(a->path), at("p"));
        EXPECT_EQ(by_value(a->path_time), c.path_time);
        EXPECT_EQ(by_value(a->path_stop), -1);
    }
    const AlienRecord* forward = run("prog: path p 3 1 0 0 1 2 3 | end\n" + path_source("p", {0, 40}));
    // The first operand, 3, sets the pitch and velocity bits, and mode 1 makes the path run once.
    EXPECT_TRUE(forward->flags_b & ALIEN_PATH_PITCH);
    EXPECT_TRUE(forward->flags_d & ALIEN_PATH_VELOCITY);
    EXPECT_TRUE(forward->flags_b & ALIEN_PATH_ONCE);
    EXPECT_EQ(by_value(forward->path_offset[2]), 3.0f);
    const AlienRecord* relative = run("prog: path p 0 0 20 1 | end\n" + path_source("p", {0, 40}),
                                      [](AlienRecord& r) { r.position[0] = 7.0f; });
    // Exactly one evaluation, at the start time. The list was last emptied before the final row of
    // the loop, so this also shows that the refused path and the one with a given offset asked for
    // no point.
    EXPECT_EQ(evaluated, (std::vector<float>{20.0f}));
    // The offset moves the path so that its point at time 20, x 120, falls on the alien at x 7: 7
    // - 120 = -113.
    EXPECT_EQ(by_value(relative->path_offset[0]), 7.0f - 120.0f);
    const AlienRecord* back = run("prog: path p 0 2 0 0 0 0 0 | end\n" + path_source("p", {0, 40}));
    EXPECT_EQ(by_value(back->path_speed), -1.0f);
    const AlienRecord* held = run("prog: pathstop -2 | nopath | end", [](AlienRecord& r) {
        r.path = 9;
        r.path_time = 12.75f;
    });
    // The operand -2 stops the path at the present time with the fraction dropped, 12.75 to 12.
    // The stop stays set after nopath has cleared the path.
    EXPECT_EQ(by_value(held->path_stop), 12);
    EXPECT_EQ(by_value(held->path), 0u);
}

TEST_F(MotionCommandTest, LinksBetweenAliens) {
    // 228 with an empty name and the byte 0 unlinks only this alien.
    const AlienRecord* single = run("prog: pair ~ 0 | end", [](AlienRecord& a) {
        AlienRecord* b = alien_alloc(arena_ref(a.arena));
        a.linked = alien_handle(b);
        b->linked = alien_handle(&a);
    });
    EXPECT_EQ(by_value(single->linked), 0u);
    // The head of the list is the alien made last, here the partner, whose own link back is
    // untouched.
    EXPECT_NE(by_value(alien_ref(arena_table[0].aliens)->linked), 0u);

    // Pairs of bolts near each other, in chain order; one too far away stays alone.
    alien_pool_reset();
    arena_table[0].aliens = 0;
    load_program("prog: pair \"BOLT\" | end");
    std::vector<AlienRecord*> bolts;
    for (const float x : {0.0f, 150.0f, 5.0f, 8.0f})
        bolts.push_back(alien_create(&arena_table[0], x, 0, 0, 1, type("BOLT"), 0, 0));
    // Made after the bolts, so it comes first in the chain, but it is of another type and takes no
    // part in the pairing.
    AlienRecord* a = grunt();
    alien_run_commands(a);
    // The chain runs newest first: 8, 5, 150, 0.
    EXPECT_EQ(by_value(bolts[3]->linked), alien_handle(bolts[2]));
    EXPECT_EQ(by_value(bolts[2]->linked), alien_handle(bolts[3]));
    EXPECT_EQ(by_value(bolts[1]->linked), 0u);
    // The bolt at 0 is near enough to the one at 5, but that one is already paired with the bolt
    // at 8, so it stays alone.
    EXPECT_EQ(by_value(bolts[0]->linked), 0u);

    // To the linked alien, with an offset; attached to the last alien of a name and id.
    const AlienRecord* follower = run("prog: tolinked 1 1 2 3 | attach 2 5 \"BOLT_4\" | end", [](AlienRecord& r) {
        // Type 3 with id 4 is what the program calls "BOLT_4". Two of them exist, at x 10 and x
        // 20, so that the check can tell which one attach picks.
        AlienRecord* b = alien_create(arena_ref(r.arena), 10, 0, 0, 4, 3, 0, 0);
        r.linked = alien_handle(b);
        alien_create(arena_ref(r.arena), 20, 0, 0, 4, 3, 0, 0);
    });
    // The linked alien at x 10 plus the offset's 1. The move comes before the attaching and uses
    // the link, not the name.
    EXPECT_EQ(by_value(follower->position[0]), 11.0f);
    EXPECT_EQ(by_value(follower->position[2]), 3.0f);
    EXPECT_EQ(by_value(follower->motion), 74);
    EXPECT_EQ(by_value(follower->own_attach), 2);
    EXPECT_EQ(by_value(follower->leader_attach), 5);
    // In chain order the one made last comes first; the match found last is the first made.
    EXPECT_EQ(by_value(alien_ref(follower->attach_target)->position[0]), 10.0f);
    EXPECT_EQ(by_value(follower->leader), by_value(follower->attach_target));
}

TEST_F(MotionCommandTest, ADodgeBesideTheLinkedAlienStepsAsideAndGoesOn) {
    // The rank tells which label the program went on from: 1 for near, 2 for far, and 0 if it ran
    // on to its end.
    const std::string program = "prog: dodge near far | end\nnear: rank 1 | stop\nfar: rank 2 | stop";
    // The linked alien 30 degrees away as the hero sees them: always aside, then far.
    const AlienRecord* a = run(program, [](AlienRecord& r) {
        r.position[0] = 10.0f;
        AlienRecord* b = alien_alloc(arena_ref(r.arena));
        // Puts the linked alien on a circle of radius 10 around the origin, 30 degrees round from
        // this one at (10, 0).
        b->position[0] = 10.0f * std::cos(30.0f * 3.14159265f / 180.0f);
        b->position[1] = 10.0f * std::sin(30.0f * 3.14159265f / 180.0f);
        r.linked = alien_handle(b);
    });
    EXPECT_EQ(by_value(a->rank), 2);
    EXPECT_EQ(by_value(a->motion), 43);
    // A step of 20 at heading 60, on the linked alien's side: 20 * 0.5 = 10 along x and 20 * 0.866
    // = 17.32 along y.
    EXPECT_NEAR(a->destination[0], 10.0f + 20.0f * 0.5f, 1e-3f);
    EXPECT_NEAR(a->destination[1], 20.0f * 0.8660254f, 1e-3f);
    // Past 120 degrees nothing happens.
    const AlienRecord* none = run(program, [](AlienRecord& r) {
        r.position[0] = 10.0f;
        AlienRecord* b = alien_alloc(arena_ref(r.arena));
        // Directly opposite, 180 degrees round. Neither label is taken and no motion is set.
        b->position[0] = -10.0f;
        r.linked = alien_handle(b);
    });
    EXPECT_EQ(by_value(none->rank), 0);
    EXPECT_EQ(by_value(none->motion), 0);
}

}  // namespace
