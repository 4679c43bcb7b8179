// The commands that set an alien's own fields (identity, flags, tunables, kind data,
// heading and pitch), choose its animation, hide and show its parts, and make new aliens,
// each run once on a grunt of the demo's types; and the conditions on its parts.
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "alien_fixture.h"
#include "aliens/alienhooks.h"
#include "aliens/animate.h"
#include "aliens/drawalien.h"
#include "platform/debuglog.h"
#include "platform/random.h"

using testing::HasSubstr;

namespace {

// Counts calls of the sniper_mode_leave hook. The lambda put into the hook captures nothing, so
// the count sits at namespace scope, where the lambda can reach it.
int sniper_leaves;

// Puts a counting hook in place once the shared set-up has run, and starts the count at zero so
// that a test does not inherit calls from an earlier one.
class FieldCommandTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        sniper_leaves = 0;
        alien_hooks.sniper_mode_leave = [] { ++sniper_leaves; };
    }
};

// The flag bytes read as one word, flags_a lowest and flags_d highest. The clrflags row shows the
// layout: 0x0E in flags_a and 0x81 in flags_d make 0x8100000E, and taking 0x8000000A away leaves
// 0x01000004, the collide bit plus 0x01000000.
uint32_t flag_word(const AlienRecord& a) { return alien_flags_word(a); }

// Runs one short program per row, then reads the record. The numbers given to kind_u32 and
// kind_float are byte offsets into the whole record, not into kind_data, which begins at 720:
// offset 813 is kind_data[93].
TEST_F(FieldCommandTest, FieldsFlagsAndTunables) {
    struct Case {
        const char* program;
        // Changes the record before the commands run, so that a row can show a bit being cleared
        // or part of an old value being kept. Null leaves the alien as it was made.
        std::function<void(AlienRecord&)> setup;
        std::function<void(const AlienRecord&)> check;
    };
    const Case cases[] = {
        {"rank 7 | ranklimit 9", nullptr, [](const AlienRecord& a) { EXPECT_EQ(by_value(a.rank * 100 + a.rank_limit), 709); }},
        {"id 70000", nullptr, [](const AlienRecord& a) { EXPECT_EQ(by_value(a.id), int16_t(70000 & 0xFFFF)); }},
        {"invulnerable 1", nullptr, [](const AlienRecord& a) { EXPECT_EQ(by_value(a.invulnerable), 1); }},
        {"wobble 1", nullptr, [](const AlienRecord& a) {
             // Switching the wobble on also writes 1 at 770. Switching it off, in the next row,
             // clears the bit and brings a roll of 6 back to 0, so the alien is not left tilted.
             EXPECT_TRUE(a.flags_a & ALIEN_WOBBLE);
             EXPECT_EQ(kind_u32(a, 770), 1u);
         }},
        {"wobble 0", [](AlienRecord& a) { a.flags_a |= ALIEN_WOBBLE, a.roll = 6.0f; },
         [](const AlienRecord& a) { EXPECT_EQ(by_value(a.flags_a & ALIEN_WOBBLE), 0); EXPECT_EQ(by_value(a.roll), 0.0f); }},
        {"walker 0 | collides 0", [](AlienRecord& a) { a.flags_a = ALIEN_WALKER | ALIEN_COLLIDES; },
         [](const AlienRecord& a) { EXPECT_EQ(by_value(a.flags_a & (ALIEN_WALKER | ALIEN_COLLIDES)), 0); }},
        {"solid 0", nullptr, [](const AlienRecord& a) { EXPECT_TRUE(a.flags_a & ALIEN_NONSOLID); }},
        {"solid 1", [](AlienRecord& a) { a.flags_a |= ALIEN_NONSOLID; },
         [](const AlienRecord& a) { EXPECT_FALSE(a.flags_a & ALIEN_NONSOLID); }},
        {"allowroll 0", [](AlienRecord& a) { a.roll = 4.0f; },
         [](const AlienRecord& a) { EXPECT_TRUE(a.flags_a & ALIEN_NO_ROLL); EXPECT_EQ(by_value(a.roll), 0.0f); }},
        {"platform 2", nullptr, [](const AlienRecord& a) {
             // The operand picks one of three states: 2 sets both bits, 1 drops the carrying bit,
             // and 0 drops the platform bit. Sniper mode is left when the alien that stops being a
             // platform is the one in damp.sniper_platform, so the row with 0 expects one hook
             // call and the row with 1 expects none.
             EXPECT_TRUE(a.flags_b & ALIEN_PLATFORM);
             EXPECT_TRUE(a.flags_c & ALIEN_CARRIES_HERO);
         }},
        {"platform 1", [](AlienRecord& a) { a.flags_c |= ALIEN_CARRIES_HERO; },
         [](const AlienRecord& a) { EXPECT_FALSE(a.flags_c & ALIEN_CARRIES_HERO); EXPECT_EQ(sniper_leaves, 0); }},
        {"platform 0", [](AlienRecord& a) { damp.sniper_platform = alien_handle(&a); },
         [](const AlienRecord& a) { EXPECT_FALSE(a.flags_b & ALIEN_PLATFORM); EXPECT_EQ(sniper_leaves, 1); }},
        {"setflags 0x40000102", [](AlienRecord& a) { a.flags_a = ALIEN_COLLIDES; },
         [](const AlienRecord& a) { EXPECT_EQ(flag_word(a), uint32_t(ALIEN_COLLIDES) | 0x40000102u); }},
        {"clrflags 0x8000000A", [](AlienRecord& a) { a.flags_a = 0x0E, a.flags_d = 0x81; },
         [](const AlienRecord& a) { EXPECT_EQ(flag_word(a), uint32_t(ALIEN_COLLIDES) | 0x01000000u); }},
        {"maxspeed #7 | accel #8 | decel #9 | speed #10 | gravity #11 | friction #12", nullptr,
         [](const AlienRecord& a) {
             // The operands 7 + 8 + 9 + 10 + 11 + 12 add up to 57 once each has landed in its own
             // field.
             EXPECT_EQ(by_value(a.max_speed + a.acceleration + a.deceleration + a.speed + a.gravity + a.friction), 57.0f);
         }},
        {"zoffset $2.1 | pathspeed #-1 | areascale #2 | blastreach #5 | pathside #3 | ballradius #0.5",
         [](AlienRecord& a) { a.variables[1] = 1.5f; },
         [](const AlienRecord& a) {
             // An operand written $2.1 is read from variables[1], which the setup made 1.5, while
             // one such as #-1 is the number itself.
             EXPECT_EQ(by_value(a.z_offset), 1.5f);
             EXPECT_EQ(by_value(a.path_speed), -1.0f);
             EXPECT_EQ(by_value(a.area_scale), 2.0f);
             EXPECT_EQ(by_value(a.blast_reach), 5.0f);
             EXPECT_EQ(by_value(a.path_side_offset), 3.0f);
             EXPECT_EQ(kind_float(a, 806), 0.5f);
         }},
        {"kind770 1.5 | pitch 12 | pitch2 13 | pathheading 14 | radius 6", nullptr, [](const AlienRecord& a) {
             EXPECT_EQ(kind_float(a, 770), 1.5f);
             // Both pitch and pitch2 write this one field, so the later command's 13 replaces the
             // 12.
             EXPECT_EQ(by_value(a.pitch), 13.0f);
             EXPECT_EQ(by_value(a.path_heading_offset), 14.0f);
             EXPECT_EQ(kind_float(a, KIND_DOOR_RADIUS), 6.0f);
         }},
        {"scale $2.0", [](AlienRecord& a) { a.variables[0] = 3.0f; },
         [](const AlienRecord& a) { EXPECT_EQ(by_value(a.scale), 3.0f); }},
        {"doorstate 0x1234 | doorsounds \"UP\" \"NONE\" \"OPEN\" \"SHUT\"",
         [](AlienRecord& a) { set_kind_u32(a, KIND_DOOR_STATE, 0xABCD); },
         [](const AlienRecord& a) {
             // The low four bits of the old state survive and the bits above them come from the
             // operand: 0x1234 over 0xABCD gives 0x1230 | 0xD = 0x123D.
             EXPECT_EQ(kind_u32(a, KIND_DOOR_STATE), 0x123Du);
             // The four names are not stored in the order they are written. The first goes to 794,
             // the second to 802, the third to 790 and the fourth to 798.
             EXPECT_NE(kind_u32(a, 794), 0u);
             EXPECT_EQ(kind_u32(a, 802), 0u);  // "NONE" is none
             // The field holds a command address rather than a pointer, so cmd_resolve has to turn
             // it into one. The size passed is that of the text with its terminator, 5 for "OPEN".
             EXPECT_STREQ(reinterpret_cast<const char*>(cmd_resolve(kind_u32(a, 790), 5)), "OPEN");
             EXPECT_STREQ(reinterpret_cast<const char*>(cmd_resolve(kind_u32(a, 798), 5)), "SHUT");
         }},
        {"pathbyhero 1 1 2 3 4", nullptr, [](const AlienRecord& a) {
             // After the leading 1 that switches it on come four speeds, 1 + 2 + 3 + 4 = 10, kept
             // side by side from 770. The path speed itself starts at the third of them.
             EXPECT_EQ(kind_float(a, 770) + kind_float(a, 774) + kind_float(a, 778) + kind_float(a, 782), 10.0f);
             EXPECT_EQ(by_value(a.path_speed), 3.0f);
             EXPECT_TRUE(a.flags_d & ALIEN_PATH_SPEED_BY_HERO);
         }},
        // Off reads no speeds: the next command follows at once.
        {"pathbyhero 0 | rank 3", [](AlienRecord& a) { a.flags_d |= ALIEN_PATH_SPEED_BY_HERO; },
         [](const AlienRecord& a) { EXPECT_FALSE(a.flags_d & ALIEN_PATH_SPEED_BY_HERO); EXPECT_EQ(by_value(a.rank), 3); }},
        {"pendulum 1 2 10 30 0.5", [](AlienRecord& a) { a.position[2] = 4.0f, a.heading = 45.0f; },
         [](const AlienRecord& a) {
             // The fixed height 10 goes into home, and the length is the height between it and the
             // alien: 10 - 4 = 6. The heading at the time of the command, 45, is saved at 782
             // along with the other swing values.
             EXPECT_EQ(by_value(a.home[2]), 10.0f);
             EXPECT_EQ(kind_float(a, 770), 30.0f);
             EXPECT_EQ(kind_float(a, 774), 6.0f);  // the swing's length
             EXPECT_EQ(kind_float(a, 778), 0.5f);
             EXPECT_EQ(kind_float(a, 782), 45.0f);
             EXPECT_TRUE(a.flags_c & ALIEN_PENDULUM);
         }},
        {"rollball 1", [](AlienRecord& a) { a.world_matrix.m[1][2] = 0.25f; }, [](const AlienRecord& a) {
             EXPECT_TRUE(a.flags_a & ALIEN_ROLLING);
             // The matrix is copied as rows of three floats from 770 on, so row 1, term 2 lies at
             // 770 + (1 * 3 + 2) * 4 = 790. The odd value 0.25 there tells a row-wise copy from a
             // transposed one.
             EXPECT_EQ(kind_float(a, 770), 1.0f);
             EXPECT_EQ(kind_float(a, 790), 0.25f);  // row 1, term 2
         }},
        {"beam 1 1 2 3 4 5 6 7 8 9 10 11 12", nullptr, [](const AlienRecord& a) {
             // Two bytes come first, then twelve floats from 722, which puts the last at 722 + 11
             // * 4 = 766. Switching the beam off, in the next row, brings the second byte from 255
             // to 0.
             EXPECT_EQ(by_value(a.kind_data[0]), 1);
             EXPECT_EQ(by_value(a.kind_data[1]), 255);
             EXPECT_EQ(kind_float(a, 766), 12.0f);
         }},
        {"beam 0", [](AlienRecord& a) { a.kind_data[1] = 255; }, [](const AlienRecord& a) { EXPECT_EQ(by_value(a.kind_data[1]), 0); }},
        {"region 1 2 3 4 5 6", nullptr, [](const AlienRecord& a) { EXPECT_EQ(by_value(a.region[5]), 6.0f); }},
        {"kindprog \"SPAWNED\" 3 0x12345 2.5", nullptr, [](const AlienRecord& a) {
             EXPECT_TRUE(a.flags_b & ALIEN_KIND_PROGRAM);
             EXPECT_STREQ(reinterpret_cast<const char*>(cmd_resolve(kind_u32(a, 770), 8)), "SPAWNED");
             // The operands are not stored in program order: the 2.5 written last sits at 778,
             // before the pattern that starts at 782.
             EXPECT_EQ(kind_u32(a, 774), 3u);
             EXPECT_EQ(kind_float(a, 778), 2.5f);
             // Just the low 16 bits of 0x12345 are used, and they are repeated: 0x2345 twice makes
             // 0x23452345. From 782 to 813 there is room for sixteen such words, so the final byte
             // is the high half of one, 0x23.
             EXPECT_EQ(kind_u32(a, 782), 0x23452345u);
             EXPECT_EQ(by_value(a.kind_data[813 - 720]), 0x23);  // the record's last byte
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // The platform handle and the hook count are globals that outlive a row. Without this
        // reset, the handle set by the "platform 0" row would still be there for the rows after
        // it.
        damp.sniper_platform = 0;
        sniper_leaves = 0;
        const AlienRecord* a = run(std::string("prog: ") + c.program + " | end", c.setup);
        c.check(*a);
    }
}

TEST_F(FieldCommandTest, HeadingAndPitch) {
    struct Case {
        const char* program;
        std::function<void(AlienRecord&)> setup;
        // Expected angles in degrees after one run of the program. A row that should leave an
        // angle alone names its starting value.
        float heading, pitch;
    };
    // Makes a setup that places the hero and leaves the alien as it is. The coordinates are
    // captured by copy because the returned lambda outlives this call. Rows that also change the
    // alien call the result inside their own setup.
    const auto hero_at = [](float x, float y, float z) {
        return [=](AlienRecord&) {
            damp.position[0] = x;
            damp.position[1] = y;
            damp.position[2] = z;
        };
    };
    // A frame lasts 1/32 s, so a rate of 32 moves an angle by 1 degree and 320 by 10. Turns go the
    // short way: aimnear takes 80 to 81 on its way to 90, and pitchto, heading for 350, takes 5
    // down to 4 or to -5. The pitch rows fit a height offset of 3: with the hero at x 10, z 7 the
    // rise is 7 + 3 = 10 over a distance of 10, so 45 degrees, and at z -3 the rise is 0.
    const Case cases[] = {
        {"heading -30", nullptr, 330.0f, 0.0f},
        {"turn #320", [](AlienRecord& a) { a.heading = 350.0f; }, 0.0f, 0.0f},  // 10 more a frame of 1/32 s
        {"rollrate #-64", [](AlienRecord& a) { a.heading = 5.0f; }, 5.0f, 0.0f},
        {"face", hero_at(0, -10, 0), 270.0f, 0.0f},
        {"facepitch", hero_at(10, 0, 7), 0.0f, 45.0f},
        {"facepitch", [hero_at](AlienRecord& a) { hero_at(1, 1, -3)(a), a.heading = 100.0f; }, 100.0f, 0.0f},
        {"aimpitch", [hero_at](AlienRecord& a) { hero_at(-5, 0, 2)(a), a.heading = 20.0f; }, 20.0f, 45.0f},
        {"aim 100", hero_at(0, 8, -3), 90.0f, 0.0f},
        {"aimnear 32 100 0 0 0", [hero_at](AlienRecord& a) { hero_at(0, 8, 0)(a), a.heading = 80.0f; }, 81.0f, 0.0f},
        {"aimturn 320 100 2 0", [hero_at](AlienRecord& a) { hero_at(10, 0, 0)(a), a.heading = 350.0f; }, 0.0f, 0.0f},
        {"pitchto 32 350", [](AlienRecord& a) { a.pitch = 5.0f; }, 0.0f, 4.0f},
        {"pitchto 320 350", [](AlienRecord& a) { a.pitch = 5.0f; }, 0.0f, -5.0f},
        {"faceby 1", [](AlienRecord& a) { a.velocity[0] = 3, a.heading = 45.0f; }, 45.0f, 0.0f},
        {"faceby 2", [](AlienRecord& a) { a.velocity[0] = -1, a.velocity[1] = -1, a.velocity[2] = 1.4142135f; },
         225.0f, 45.0f},
        {"faceby 3 \"DOOR\"", [](AlienRecord& a) {
             // Type 4 is the one the program finds as "DOOR", and faceby 3 takes over its heading.
             // The row before uses the velocity instead: (-1, -1) points to 225, and a climb of
             // 1.4142135 over a level length of the square root of 2 is 45 degrees.
             AlienRecord* d = alien_create(arena_ref(a.arena), 0, 0, 0, 1, 4, 0, 0);
             d->heading = 123.0f;
         }, 123.0f, 0.0f},
        {"turnlinked 129 64", [](AlienRecord& a) {
             AlienRecord* b = alien_alloc(arena_ref(a.arena));
             // From the grunt this spot is at heading 90 and higher up, further than one frame's
             // turn on both axes, so heading and pitch each move by the full 64 / 32 = 2 degrees.
             b->position[1] = 10.0f;
             b->position[2] = 10.0f;
             a.linked = alien_handle(b);
         }, 2.0f, 2.0f},
        {"turnlinked 0 64", [](AlienRecord& a) { a.linked = alien_handle(alien_alloc(arena_ref(a.arena))); }, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // The hero's position is global too, and several rows move it. Rows without hero_at count
        // on the origin.
        std::memset(damp.position, 0, sizeof damp.position);
        const AlienRecord* a = run(std::string("prog: ") + c.program + " | end", c.setup);
        // The tolerance is for the trigonometry. It does not excuse a missing wrap: 350 + 10 has
        // to come out as 0, not 360.
        EXPECT_NEAR(a->heading, c.heading, 1e-3f);
        EXPECT_NEAR(a->pitch, c.pitch, 1e-3f);
    }
}

TEST_F(FieldCommandTest, AnExactAimDrawsNoRandomNumberAndAPoorOneStepsByTheAccuracy) {
    load_program("prog: aim 100 | end\nloose: aim 50 | end");
    damp.position[0] = 10.0f;
    // Notes the first number that follows seed 7, then seeds again. If the exact aim drew a
    // number, the draw after it would be the second of the sequence and would differ from this
    // one.
    game_srand(7);
    const int next = game_rand();
    game_srand(7);
    AlienRecord* a = grunt();
    alien_run_commands(a);
    EXPECT_EQ(by_value(a->heading), 0.0f);
    EXPECT_EQ(game_rand(), next);
    // Off by (k - 10) x 50 / D degrees, k from 0 to 19, with D = 10.1.
    const float d = 10.1f, step = 50.0f / d;
    // One step is 50 / 10.1, about 4.95 degrees, so the heading may be off by -49.5 to about 44.6.
    // Forty draws sample the twenty possible values without asking for any one of them.
    for (int i = 0; i < 40; ++i) {
        // Points the alien back at the start of "loose", so that every pass aims once more.
        a->resume_point = at("loose");
        alien_run_commands(a);
        // Headings run from 0 to 360, so an aim below the true direction shows up as a large
        // angle: 310.5 is read as -49.5 before it is compared.
        const float off = a->heading > 180.0f ? a->heading - 360.0f : a->heading;
        EXPECT_GE(off, -10 * step - 1e-3f);
        EXPECT_LE(off, 9 * step + 1e-3f);
        // The error has to be a whole number of steps, which tells draws in fixed steps from a
        // continuous spread over the same range.
        const float k = off / step;
        EXPECT_NEAR(k, std::round(k), 1e-3f);
    }
}

TEST_F(FieldCommandTest, ScaleGrowsTowardItsTargetAndShrinksHalfAsFast) {
    load_program("prog: scale 255 2.0 1.0 | end\nshrink: scale 255 1.0 1.0 | end");
    // The counts 22 and 42 below hold for this frame time, because the change per frame is a share
    // of the current scale.
    frame_timing.frame_time = 1.0f / 30.0f;
    AlienRecord* a = grunt();
    a->resume_point = at("prog");
    int frames = 0;
    // The limit of 100 makes a scale that never gets there fail the test instead of hanging it.
    // The resume point is set once before the loop, and each call must carry the scaling on from
    // there.
    for (; a->scale < 2.0f && frames < 100; ++frames) {
        const float before = a->scale;
        alien_run_commands(a);
        // Leaves out the last frame, which is cut short at the target. After 21 frames the scale
        // is about 1.991, so the 22nd grows it by less than a thirtieth.
        if (a->scale < 2.0f) {
            EXPECT_NEAR(a->scale / before, 1.0f + 1.0f / 30.0f, 1e-5f);
        }
    }
    EXPECT_EQ(by_value(a->scale), 2.0f);
    // Doubling by a thirtieth a frame takes ln 2 / ln(31/30), about 21.1 frames, so the 22nd
    // arrives.
    EXPECT_EQ(frames, 22);
    a->resume_point = at("shrink");
    int down = 0;
    for (; a->scale > 1.0f && down < 100; ++down) alien_run_commands(a);
    EXPECT_EQ(by_value(a->scale), 1.0f);
    // At half the rate, about a sixtieth a frame, halving the scale takes between 41 and 42
    // frames, and the last is again cut short at the target.
    EXPECT_EQ(down, 42);
}

TEST_F(FieldCommandTest, AnimationCommands) {
    struct Case {
        const char* program;
        // The fixture is passed in so that a row can look up labels with at() when it runs, not
        // when the table is built.
        std::function<void(FieldCommandTest&, AlienRecord&)> setup;
        std::function<void(FieldCommandTest&, const AlienRecord&)> check;
    };
    // The rows on parts use one bit per part. "XG_GUN" is bit 2, the unknown "NOPART" adds
    // nothing, and "ALL" gives 63, the six bits of this model. In the last row part 1 has been
    // blown off, so "show" brings back the others and leaves 1 << 1 hidden.
    const Case cases[] = {
        // Starting the running animation only drops its loop bit.
        {"playonce a_walk",
         [](FieldCommandTest& t, AlienRecord& a) {
             a.animation = t.at("a_walk"), a.anim_frame = 4, a.anim_time = 4.5f;
             a.flags_a |= ALIEN_ANIM_LOOPS;
         },
         [](FieldCommandTest&, const AlienRecord& a) {
             EXPECT_EQ(by_value(a.anim_frame), 4);
             EXPECT_EQ(by_value(a.anim_time), 4.5f);
             EXPECT_FALSE(a.flags_a & ALIEN_ANIM_LOOPS);
         }},
        {"playonce a_walk",
         [](FieldCommandTest& t, AlienRecord& a) {
             // The same animation as the one asked for, but already finished. That counts as a new
             // start, so frame, time and stop frame all go back to -1, whereas the running one
             // above kept its place.
             a.animation = t.at("a_walk"), a.anim_frame = 7, a.stop_frame = ANIM_STOP_FINISHED;
         },
         [](FieldCommandTest&, const AlienRecord& a) {
             EXPECT_EQ(by_value(a.anim_frame), -1);
             EXPECT_EQ(by_value(a.anim_time), -1.0f);
             EXPECT_EQ(by_value(a.stop_frame), -1);
         }},
        {"loopanim a_walk",
         [](FieldCommandTest& t, AlienRecord& a) { a.animation = t.at("a_walk"), a.stop_frame = 3, a.anim_frame = 2; },
         [](FieldCommandTest&, const AlienRecord& a) {
             // Asking for the running animation keeps its frame but lifts the stop at frame 3,
             // which would otherwise end the loop.
             EXPECT_EQ(by_value(a.anim_frame), 2);
             EXPECT_EQ(by_value(a.stop_frame), -1);
             EXPECT_TRUE(a.flags_a & ALIEN_ANIM_LOOPS);
         }},
        {"loopanim a_fire", nullptr, [](FieldCommandTest& t, const AlienRecord& a) {
             EXPECT_EQ(by_value(a.animation), t.at("a_fire"));
             EXPECT_EQ(by_value(a.anim_frame), -1);
         }},
        {"animdone", nullptr, [](FieldCommandTest&, const AlienRecord& a) { EXPECT_EQ(by_value(a.stop_frame), ANIM_STOP_FINISHED); }},
        {"holdframe 1", nullptr, [](FieldCommandTest&, const AlienRecord& a) { EXPECT_EQ(by_value(a.stop_frame), 0); }},
        {"cue 2 \"GRUNTFIRE\"", nullptr, [](FieldCommandTest&, const AlienRecord& a) {
             // Programs count frames from 1 and the record from 0, so cue 2 is stored as 1, just
             // as holdframe 1 stores 0.
             EXPECT_EQ(by_value(a.cue_frame), 1);
             EXPECT_STREQ(reinterpret_cast<const char*>(cmd_resolve(a.cue_sound, 10)), "GRUNTFIRE");
         }},
        {"cue 1 ~", nullptr, [](FieldCommandTest&, const AlienRecord& a) { EXPECT_EQ(by_value(a.cue_sound), 0u); }},
        {"animrate $2.2", [](FieldCommandTest&, AlienRecord& a) { a.variables[2] = 12.0f; },
         [](FieldCommandTest&, const AlienRecord& a) { EXPECT_EQ(by_value(a.anim_rate), 12.0f); }},
        {"deathprog prog | deathsound \"BANG\" | hitsound \"TING\"", nullptr,
         [](FieldCommandTest& t, const AlienRecord& a) {
             EXPECT_EQ(by_value(a.death_program), t.at("prog"));
             EXPECT_STREQ(reinterpret_cast<const char*>(cmd_resolve(a.death_sound, 5)), "BANG");
             EXPECT_STREQ(reinterpret_cast<const char*>(cmd_resolve(a.hit_sound, 5)), "TING");
         }},
        {"hide [\"XG_GUN\" \"NOPART\"]", nullptr,
         [](FieldCommandTest&, const AlienRecord& a) { EXPECT_EQ(by_value(a.hidden_parts), 1u << 2); }},
        {"hide [\"ALL\"]", nullptr, [](FieldCommandTest&, const AlienRecord& a) { EXPECT_EQ(by_value(a.hidden_parts), 63u); }},
        {"hide [\"ALL\"] | show [\"ALL\"]", [](FieldCommandTest&, AlienRecord& a) { a.blown_parts = 1u << 1; },
         [](FieldCommandTest&, const AlienRecord& a) { EXPECT_EQ(by_value(a.hidden_parts), 1u << 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const AlienRecord* a = run(std::string("prog: ") + c.program + " | end", [&](AlienRecord& r) {
            // Rows without a setup hold an empty std::function, and calling one throws, hence the
            // test before the call.
            if (c.setup) c.setup(*this, r);
        });
        c.check(*this, *a);
    }
}

TEST_F(FieldCommandTest, AMaterialFrameIsSetThroughTheModelsTable) {
    // The second command names a material that does not exist. It has to be passed over without
    // stopping the program or disturbing the frame set by the first.
    load_program("prog: matframe \"EXPLO\" 4 | matframe \"NOSUCH\" 2 | end");
    AlienRecord* s = alien_create(&arena_table[0], 0, 0, 0, 1, type("SPRITE"), at("prog"), 0);
    alien_run_commands(s);
    Material* m = material_find("EXPLO");
    float position;
    // The animation position is a float kept right behind the width * height bytes of texels. That
    // address need not be aligned for a float, so it is copied out rather than read through a
    // cast.
    std::memcpy(&position, material_texels(*m) + m->width * m->height, sizeof position);
    // Frame 4 in the program is position 3, counted from 0.
    EXPECT_EQ(position, 3.0f);
}

TEST_F(FieldCommandTest, SpawningByTypeAndAsBoxes) {
    struct Case {
        const char* program;
        std::function<void(AlienRecord&)> setup;
        // Takes the fixture for its look-ups by type, log and newest alien, and the alien that ran
        // the program for rows that compare the two.
        std::function<void(FieldCommandTest&, AlienRecord&)> check;
    };
    const Case cases[] = {
        {"spawn 1 2 3 \"BOLT\" 0 | spawn 1 2 3 \"BOLT\" 0", nullptr, [](FieldCommandTest& t, AlienRecord&) {
             EXPECT_EQ(by_value(t.live_of("BOLT")), 2);
             EXPECT_EQ(by_value(t.newest()->id), 1);  // the highest of the type plus one
             EXPECT_EQ(by_value(t.newest()->home[2]), 3.0f);
         }},
        {"spawn 0 0 0 \"NOSUCH\" 0", nullptr, [](FieldCommandTest& t, AlienRecord&) {
             EXPECT_THAT(t.log(), HasSubstr("ENEMY name NOSUCH not found"));
             EXPECT_EQ(by_value(t.newest()->type_index), t.type("XG"));
         }},
        {"spawnrel 2 1 3 \"BOLT\" 0", [](AlienRecord& a) { a.heading = 90.0f, a.position[0] = 10.0f; },
         [](FieldCommandTest& t, AlienRecord&) {
             // At heading 90 the first operand runs down y and the second down x: 10 - 1 = 9 and 0
             // - 2 = -2. The height is added without being turned.
             EXPECT_NEAR(t.newest()->position[0], 9.0f, 1e-5f);
             EXPECT_NEAR(t.newest()->position[1], -2.0f, 1e-5f);
             EXPECT_EQ(by_value(t.newest()->position[2]), 3.0f);
         }},
        {"spawnat 0 \"BOLT\" 0", nullptr, [](FieldCommandTest& t, AlienRecord& a) {
             EXPECT_EQ(by_value(t.newest()->position[0]), by_value(a.attach_points[0][0]));
             // Makes sure the point is a real one: if the attachment points had never been filled
             // in, the comparison above would hold with zero on both sides.
             EXPECT_NE(by_value(t.newest()->position[0]), 0.0f);
         }},
        // Only eight attachment points: a ninth is the alien's own position.
        {"spawnat 8 \"BOLT\" 0", [](AlienRecord& a) { a.position[1] = 4.0f, a.hit_point[1] = 77.0f; },
         [](FieldCommandTest& t, AlienRecord&) { EXPECT_EQ(by_value(t.newest()->position[1]), 4.0f); }},
        {"spawnlinked \"BOLT\" 0", nullptr, [](FieldCommandTest& t, AlienRecord& a) {
             // The link must run both ways, since either alien may need to find the other.
             EXPECT_EQ(by_value(a.linked), alien_handle(t.newest()));
             EXPECT_EQ(by_value(t.newest()->linked), alien_handle(&a));
         }},
        {"spawnid 1 2 3 45 9 \"BOLT\" 0 | spawnid 0 0 0 0 -4 \"BOLT\" 0", nullptr,
         [](FieldCommandTest& t, AlienRecord&) {
             // The fourth operand is the heading and the fifth the id. A negative id such as -4
             // asks for the next free one, the highest in use, 9, plus one. The chain puts new
             // aliens first, so the earlier spawn follows the newest.
             EXPECT_EQ(by_value(t.newest()->id), 10);
             EXPECT_EQ(by_value(alien_ref(t.newest()->next)->id), 9);
             EXPECT_EQ(by_value(alien_ref(t.newest()->next)->heading), 45.0f);
         }},
        {"makebox 0 2 4 6 \"PLAINBOX\" 0", [](AlienRecord& a) { a.position[0] = 7.0f; },
         [](FieldCommandTest& t, AlienRecord&) {
             // The first operand says where the box goes and so how many operands follow. With 0
             // it stands at the alien, with 1 at an offset turned by the heading, with 2 at a
             // point in the world. The three sizes come next, the third of them 8 bytes past
             // KIND_BOX_SIZE.
             EXPECT_EQ(by_value(t.newest()->type_index), ALIEN_TYPE_BOX);
             EXPECT_EQ(by_value(t.newest()->position[0]), 7.0f);
             EXPECT_EQ(by_value(kind_float(*t.newest(), KIND_BOX_SIZE + 8)), 6.0f);
         }},
        {"makebox 1 1 0 0 2 2 2 \"B\" 0", [](AlienRecord& a) { a.heading = 90.0f; },
         [](FieldCommandTest& t, AlienRecord&) { EXPECT_NEAR(t.newest()->position[1], -1.0f, 1e-5f); }},
        {"makebox 2 5 6 7 2 2 2 \"B\" 0", nullptr,
         [](FieldCommandTest& t, AlienRecord&) { EXPECT_EQ(by_value(t.newest()->position[2]), 7.0f); }},
        {"makebox 3 2 2 2 \"B\" 0", nullptr,
         [](FieldCommandTest& t, AlienRecord& a) { EXPECT_EQ(t.newest(), &a); }},  // no point: nothing
        {"spawnbox 1 2 3 \"SW_HVZ\" 0", nullptr, [](FieldCommandTest& t, AlienRecord&) {
             AlienRecord* b = t.newest();
             EXPECT_EQ(by_value(b->type_index), ALIEN_TYPE_BOX);
             // The size is not among the operands; it goes with the name. A name that belongs to
             // an alien type, as in the "BOLT" row, makes that alien instead, with the same flag
             // word.
             EXPECT_EQ(kind_float(*b, KIND_BOX_SIZE), 6.0f);
             EXPECT_EQ(flag_word(*b), 0x2008A6u);
             EXPECT_THAT(t.log(), testing::Not(HasSubstr("ENEMY name")));
         }},
        {"spawnbox 1 2 3 \"TARKFLC\" 0", nullptr,
         [](FieldCommandTest& t, AlienRecord&) { EXPECT_EQ(by_value(kind_float(*t.newest(), KIND_BOX_SIZE + 8)), 6.0f); }},
        {"spawnbox 1 2 3 \"BOLT\" 0", nullptr, [](FieldCommandTest& t, AlienRecord&) {
             EXPECT_EQ(by_value(t.newest()->type_index), t.type("BOLT"));
             EXPECT_EQ(by_value(flag_word(*t.newest())), 0x2008A6u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // The log is a file that rows add to. Unless it is cleared, the "NOSUCH" message would
        // still be there when a later row checks that no such message was written.
        std::remove("debug.err");
        debug_log_reset();
        // Resetting the pool does not touch the arena's list, so its head is cleared as well.
        // Aliens left from an earlier row would change the count of bolts and the next free id.
        alien_pool_reset();
        arena_table[0].aliens = 0;
        AlienRecord* a = run(std::string("prog: ") + c.program + " | end", [&](AlienRecord& r) {
            // Brings the transform up to date before the row's own setup, because the spawnat row
            // needs attachment points that are already in place.
            alien_update_transform(&r);
            if (c.setup) c.setup(r);
        });
        c.check(*this, *a);
    }
}

TEST_F(FieldCommandTest, ConditionsOnTheModelsParts) {
    struct Case {
        const char* condition;
        std::function<void(AlienRecord&)> setup;
        bool taken;
        // The hit event after the condition has run, compared just in rows that take the branch.
        uint8_t hit_after;
    };
    // Hit events count parts from 1 and hidden_parts counts bits from 0, so the gun is hit 3 and
    // bit 2, value 4. A hit of 7 or 253 is none of the six parts and does not match "ANY". A
    // condition that holds uses the hit up, leaving 0, except in the last row.
    const Case cases[] = {
        {"ifhidden \"XG_GUN\"", [](AlienRecord& a) { a.hidden_parts = 4, a.hit_event = 2; }, true, 0},
        {"ifhidden \"XG_GUN\"", [](AlienRecord& a) { a.hidden_parts = 3, a.hit_event = 2; }, false, 2},
        {"ifhidden \"NOPART\"", [](AlienRecord& a) { a.hidden_parts = ~0u; }, false, 0},
        {"ifhitpart \"XG1_HEAD\"", [](AlienRecord& a) { a.hit_event = 2; }, true, 0},
        {"ifhitpart \"XG1_HEAD\"", [](AlienRecord& a) { a.hit_event = 1; }, false, 1},
        {"ifhitpart \"ANY\"", [](AlienRecord& a) { a.hit_event = 3; }, true, 0},
        {"ifhitpart \"ANY\"", [](AlienRecord& a) { a.hit_event = 7; }, false, 7},  // six parts
        {"ifhitpart \"ANY\"", [](AlienRecord& a) { a.hit_event = 253; }, false, 253},
        // An empty first name: the second is used and the hit stays for later.
        {"ifhitpart ~ \"XG_GUN\"", [](AlienRecord& a) { a.hit_event = 3; }, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        // The rank reports the path taken: 1 if the branch reached "yes", and the starting 0 if
        // the program fell through to its end.
        AlienRecord* a = run(std::string("prog: ") + c.condition + " goto yes | end\nyes: rank 1 | stop", c.setup);
        EXPECT_EQ(by_value(a->rank), c.taken ? 1 : 0);
        // The block did not reach its end byte when the branch was taken: the hit is what the
        // condition left.
        if (c.taken) {
            EXPECT_EQ(by_value(a->hit_event), c.hit_after);
        }
    }
}

}  // namespace
