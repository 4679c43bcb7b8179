// The interpreter on single records: branches by chance, targets, banks, conditions on the
// record and the world, the limits it holds against bad numbers, and nested calls.
#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "aliens/alienhooks.h"
#include "datakit/geometry.h"
#include "interp_fixture.h"
#include "platform/input.h"
#include "platform/random.h"
#include "world/arena.h"

using testing::HasSubstr;

namespace {

// The random generator's next value after a fresh seed and n draws.
int rand_after(int n) {
    game_srand(77);
    for (int i = 0; i < n; ++i) game_rand();
    return game_rand();
}

TEST_F(InterpTest, RandomBranchesDrawOnlyWhenThereIsAChoice) {
    struct Case {
        const char* what;
        const char* program;
        int draws;
        float var0;  // 1: the branch was taken
    };
    const Case cases[] = {
        {"one entry: taken, no draw", "prog: rjump [t] | end\nt: set $1.0 1 | end", 0, 1},
        {"no entries: no branch, no draw", "prog: rjump [] | end\nt: set $1.0 1 | end", 0, 0},
        {"one gosub entry: taken, no draw", "prog: rgosub [t] | end\nt: set $1.0 1 | return", 0, 1},
        {"two entries: one draw", "prog: rjump [t t] | end\nt: set $1.0 1 | end", 1, 1},
        {"all weights 0: no branch, no draw", "prog: wjump [0:t 0:t] | end\nt: set $1.0 1 | end", 0, 0},
        {"weighted gosub, all 0: no branch, no draw", "prog: wgosub [0:t] | end\nt: set $1.0 1 | return", 0, 0},
        {"a weight: one draw", "prog: wjump [0:t 2:t] | end\nt: set $1.0 1 | end", 1, 1},
    };
    for (const Case& c : cases) {
        load(c.program);
        AlienRecord* a = spawn();
        arena_table[0].variables[0] = 0;
        game_srand(77);
        alien_run_commands(a);
        const int next = game_rand();
        EXPECT_EQ(next, by_value(rand_after(c.draws))) << c.what;
        EXPECT_EQ(var(0), c.var0) << c.what;
        EXPECT_EQ(by_value(a->gosub_depth), 0) << c.what;
        cmdfile_forget();
        alien_pool_reset();
        arena_table[0].aliens = 0;
    }
}

TEST_F(InterpTest, AnAlienOfKind2AimsAtTheHeroWhateverTheOverride) {
    load("prog: here | ifdist lt 1 goto near | end\nnear: set $1.0 1 | end");
    damp.position[0] = 100.0f;
    AlienRecord* other = spawn();
    other->position[0] = 0.5f;
    target_override = alien_handle(other);
    struct Case {
        uint8_t kind;
        float near;
    };
    for (const Case c : {Case{0, 1.0f}, Case{1, 1.0f}, Case{2, 0.0f}}) {
        arena_table[0].variables[0] = 0;
        AlienRecord* a = spawn();
        a->kind = c.kind;
        alien_run_commands(a);
        EXPECT_EQ(var(0), c.near) << "kind " << int(c.kind);
    }
    // A special object of kind 1 comes before the override.
    AlienRecord* special = spawn();
    special->position[0] = 50.0f;
    damp.special_object_1 = alien_handle(special);
    arena_table[0].variables[0] = 0;
    alien_run_commands(spawn());
    EXPECT_EQ(var(0), 0.0f);
    EXPECT_FLOAT_EQ(command_target.position[0], 50.0f);
}

// A call that runs inside a command of another call (an init program run by a spawn, a
// trigger) leaves the outer call aiming where it aimed.
TEST_F(InterpTest, ANestedCallKeepsTheOuterCallsTarget) {
    load("prog: here | ifsees 100 90 goto seen | end\nseen: ifdist lt 1 goto near | end\nnear: set $1.0 1 | end\n"
         "inner: end");
    damp.position[0] = 0.25f;
    AlienRecord* decoy = spawn();
    decoy->position[0] = 500.0f;
    target_override = alien_handle(decoy);
    static AlienRecord* nested;
    nested = spawn("inner");  // kind 0: it aims at the override
    alien_hooks.alien_sees_hero = [](AlienRecord*, int, int) {
        alien_run_commands(nested);
        return 1;
    };
    AlienRecord* outer = spawn();
    outer->kind = 2;  // aims at the hero
    alien_run_commands(outer);
    EXPECT_EQ(var(0), 1.0f);
    EXPECT_FLOAT_EQ(command_target.position[0], 0.25f);
}

TEST_F(InterpTest, CallsNestOnlySoDeep) {
    load("prog: here | ifsees 1 1 goto prog | end");
    static int depth_seen;
    depth_seen = 0;
    alien_hooks.alien_sees_hero = [](AlienRecord* a, int, int) {
        ++depth_seen;
        alien_run_commands(a);
        return 0;
    };
    alien_run_commands(spawn());
    EXPECT_EQ(depth_seen, ALIEN_MAX_NESTING);
    EXPECT_THAT(log(), HasSubstr("Alien init nested too deep"));
}

TEST_F(InterpTest, ADepthNoStackHasIsAStackError) {
    load("prog: rgosub [s] | end\ns: return");
    for (int32_t depth : {-1, 5, 1000000}) {
        AlienRecord* a = spawn();
        a->gosub_depth = depth;
        const uint32_t before = a->return_points[0];
        alien_run_commands(a);
        EXPECT_EQ(by_value(a->resume_point), 0u) << depth;
        EXPECT_EQ(by_value(a->gosub_depth), depth);
        EXPECT_EQ(by_value(a->return_points[0]), before);
    }
    EXPECT_THAT(log(), HasSubstr("Gosub overflow on ? ID 0"));
}

TEST_F(InterpTest, TheMessagesNameArenaAndModelWithinTheirFields) {
    load("prog: here | bad: op7");
    std::memcpy(arena_table[0].name, "TWELVECHARSX", 12);  // no NUL in the field
    arena_table[0].vertex_count = 1;                        // nor in the byte behind it
    AlienRecord* a = spawn();
    a->id = -3;
    alien_run_commands(a);
    EXPECT_THAT(log(), HasSubstr("TWELVECHARSX ? Unknown command opcode 7 "));
    EXPECT_THAT(log(), testing::Not(HasSubstr("TWELVECHARSX\x01")));
}

// Numbers no int holds are printed saturated, and no number as 0.
TEST_F(InterpTest, ThePrintTruncatesItsNumbersSaturating) {
    load("prog: print 0 \"here\" | print 1 \"quiet\" | end");
    AlienRecord* a = spawn();
    a->id = 7;
    a->position[0] = 3.0e9f;
    a->position[1] = -1.0e20f;
    a->position[2] = std::numeric_limits<float>::quiet_NaN();
    a->heading = 359.9f;
    alien_run_commands(a);
    EXPECT_EQ(log(), "?:7 (2147483647,-2147483648,0,359) \"here\"\n");
}

TEST_F(InterpTest, BlockTicksStopAtTheirTop) {
    load("prog: here | iftime 3000 goto done | end\ndone: end");
    AlienRecord* a = spawn();
    a->block_ticks[0] = 65533;
    frame_timing.frame_ticks = 4;
    alien_run_commands(a);
    EXPECT_EQ(by_value(a->block_ticks[0]), 65535);
    alien_run_commands(a);
    EXPECT_EQ(by_value(a->block_ticks[0]), 65535);
    EXPECT_EQ(by_value(a->resume_point), at("prog") + 1);
}

// Conditions on the record, the hero's records and the arena; each row is true.
TEST_F(InterpTest, ConditionsOnRecordsAndTheWorld) {
    struct Case {
        const char* condition;
        std::function<void(AlienRecord&)> setup;
    };
    const Case cases[] = {
        {"ifheading eq 330", [](AlienRecord& a) { a.heading = -30.0f; }},
        {"ifheading eq 10", [](AlienRecord& a) { a.heading = 370.0f; }},
        {"ifheading lt 360", [](AlienRecord& a) { a.heading = 1.0e30f; }},
        {"ifheading eq 0", [](AlienRecord& a) { a.heading = std::numeric_limits<float>::infinity(); }},
        {"ifangle eq 90", [](AlienRecord&) { damp.position[1] = 10.0f; }},
        {"ifsangle eq -90", [](AlienRecord&) { damp.position[1] = 10.0f; }},
        {"ifsangle eq 90", [](AlienRecord&) { damp.position[1] = -10.0f; }},
        {"ifangle eq 180", [](AlienRecord&) { damp.position[0] = -10.0f; }},
        {"ifdistxy eq 5", [](AlienRecord&) { damp.position[0] = 3.0f, damp.position[1] = 4.0f, damp.position[2] = 9.0f; }},
        {"ifdist eq 5", [](AlienRecord&) { damp.position[0] = 3.0f, damp.position[2] = 4.0f; }},
        {"iflinkdist eq 1", [](AlienRecord& a) {
             AlienRecord* b = alien_alloc(arena_ref(a.arena));
             b->position[0] = 0.5f;
             a.linked = alien_handle(b);
         }},
        {"iflinkdist eq 0", nullptr},
        {"iflinkangle eq 90", [](AlienRecord& a) {
             AlienRecord* b = alien_alloc(arena_ref(a.arena));
             b->position[1] = -4.0f;
             a.linked = alien_handle(b);
         }},
        {"ifheroaxis 1 eq 2", [](AlienRecord&) { damp.position[1] = -2.0f; }},
        {"ifheroaxis 129 eq -2", [](AlienRecord&) { damp.position[1] = -2.0f; }},
        {"ifheroxy 0 0 1 1 goto", [](AlienRecord&) { damp.position[0] = damp.position[1] = 1.0f; }},
        {"ifherobox 0 0 0 1 1 1 goto", [](AlienRecord&) { damp.position[2] = 1.0f; }},
        {"ifinbox -1 -1 -1 0 0 0 goto", nullptr},
        {"ifvz gt 1", [](AlienRecord& a) { a.velocity[2] = 2.0f; }},
        {"ifspeed ge 3", [](AlienRecord& a) { a.speed = 2.96f; }},
        {"ifhealth in 5 10", [](AlienRecord& a) { a.health = 10; }},
        {"ifaxis 7 eq 4", [](AlienRecord& a) { a.position[2] = 4.0f; }},
        {"ifcmds eq 2", nullptr},  // the condition is the second command of the call
        {"ifvar $2.3 eq 7", [](AlienRecord& a) { a.variables[3] = 7.0f; }},
        {"ifvar $2.9 eq 7", [](AlienRecord& a) { a.variables[0] = 7.0f; }},  // index past 3: variable 0
        {"ifvar $0.2 eq 1", [](AlienRecord&) { damp.global_variables[2] = 1.0f; }},
        {"ifvar $3.0 eq 0", nullptr},  // no linked alien: the spare variable
        {"ifflag %2.33 goto", [](AlienRecord& a) { a.script_flags = 2; }},  // bit 33 is bit 1
        {"ifnotflag %5.0 goto", [](AlienRecord&) { spare_flags = 0; }},
        {"ifflag %5.6 goto", [](AlienRecord& a) {
             a.flags_c |= ALIEN_DOOR;
             a.kind_data[66] = 0x40;  // the door state word from byte 786 on
         }},
        {"ifgroup 3 eq 12", [](AlienRecord& a) { arena_ref(a.arena)->group_hits[2] = 12; }},
        {"ifgroup 19 eq 12", [](AlienRecord& a) { arena_ref(a.arena)->group_hits[2] = 12; }},
        {"ifammo 2 eq 30", [](AlienRecord&) { play.ammo_counts[2] = 30; }},
        {"ifammo 200 eq 9", [](AlienRecord&) { play.ammo_counts[5] = 9; }},
        {"ifitem 4 eq 5", [](AlienRecord&) {
             play.slots_used = 2;
             play.slots[0] = {4, 2, 0, 0, 0, 0, 0, 0, 0};
             play.slots[1] = {4, 3, 0, 0, 0, 0, 0, 0, 0};
             play.slots[2] = {4, 100, 0, 0, 0, 0, 0, 0, 0};  // not in use
         }},
        {"ifherohealth eq 77", [](AlienRecord&) { play.health = 77; }},
        {"ifalarm goto", [](AlienRecord&) { damp.alarm_timer = 3; }},
        {"ifaway goto", [](AlienRecord&) { damp.current_arena = arena_handle(&arena_table[1]); }},
        {"iffloor goto", [](AlienRecord&) { damp.floor_polygon = 8; }},
        {"ifnospecial goto", nullptr},
        {"ifblowoff 1 goto", [](AlienRecord&) { game_state.blow_off = 1; }},
        {"ifhitkind -4 goto", [](AlienRecord& a) { a.hit_kind = -4; }},
        {"ifanimend goto", nullptr},  // no animation
        {"ifframe 3 goto", nullptr},
        {"ifnopath goto", nullptr},
        {"ifpathat 5 goto", nullptr},
        {"ifpathat 5 goto", [](AlienRecord& a) { a.path = 40, a.path_time = 4.5f; }},
        {"ifnoleader goto", nullptr},
        {"ifground goto", [](AlienRecord& a) { a.move_state = MOVE_ON_GROUND; }},
        {"ifnomotion goto", nullptr},
        {"ifdetoured goto", [](AlienRecord& a) { a.detour_tries = 2; }},
        {"ifcollecting goto", [](AlienRecord& a) { a.flags_c = ALIEN_COLLECTING; }},
        {"ifdestdist eq 5", [](AlienRecord& a) { a.destination[0] = 3, a.destination[2] = 4; }},
        {"ifdestdist eq 5", [](AlienRecord& a) {
             a.move_state = MOVE_ON_GROUND;
             a.destination[0] = 3, a.destination[1] = 4, a.destination[2] = 90;
         }},
        {"ifvoice 2 goto", nullptr},
        {"ifvoice 0 goto", [](AlienRecord& a) { a.voice = 3; }},
        {"ifridden goto", [](AlienRecord& a) { damp.ridden_object = alien_handle(&a); }},
        {"ifsniperplat goto", [](AlienRecord& a) { damp.sniper_platform = alien_handle(&a); }},
        {"ifdevkey goto", [](AlienRecord&) {
             game_state.dev_letter_d = 1;
             input_flags.keys.fkey_pressed[3] = 1;
         }},
    };
    for (const Case& c : cases) {
        std::string cond = c.condition;
        if (cond.find(" goto") == std::string::npos) cond += " goto";
        load("prog: here | " + cond + " yes | end\nyes: set $1.0 1 | end");
        arena_table[0].variables[0] = 0;
        AlienRecord* a = spawn();
        if (c.setup) c.setup(*a);
        alien_run_commands(a);
        EXPECT_EQ(var(0), 1.0f) << c.condition;
        EXPECT_EQ(by_value(a->resume_point), at("yes")) << c.condition;
        // Each case starts from clean records.
        cmdfile_forget();
        alien_pool_reset();
        arena_table[0].aliens = 0;
        std::memset(&damp, 0, sizeof damp);
        std::memset(&play, 0, sizeof play);
        damp.current_arena = arena_handle(&arena_table[0]);
        std::memset(arena_table[0].group_hits, 0, sizeof arena_table[0].group_hits);
        game_state.blow_off = 0;
        game_state.dev_letter_d = 0;
        spare_flags = 0;
    }
}

// Numbers from the file or a saved game that name nothing make the condition false.
TEST_F(InterpTest, ConditionsOnNothingAreFalse) {
    struct Case {
        const char* condition;
        std::function<void(AlienRecord&)> setup;
    };
    const Case cases[] = {
        // Group 0 names no entry (the entry before the first would be the last program word).
        {"ifgroup 0 eq 7", [](AlienRecord& a) { arena_ref(a.arena)->group_program[15] = 7; }},
        // Only six ammunition counts: the death count behind them is not one.
        {"ifammo 6 eq 77", [](AlienRecord&) { play.death_count = 77; }},
        // Only five inventory slots, whatever the saved count of those in use says.
        {"ifitem 6 eq 10", [](AlienRecord&) {
             play.slots_used = 6;  // a sixth slot would read this word as its code
             play.selected_slot = 10;
         }},
        // Only eight attachment points: a ninth would be the hit point.
        {"ifpointsees 8 100", [](AlienRecord& a) {
             a.hit_point[0] = damp.position[0];
             a.hit_point[1] = damp.position[1];
         }},
        {"ifsees 100 90", nullptr},     // no sight test built in
        {"ifnotsees 100 90", nullptr},  // nor its negation
        {"ifhitpart \"ANY\"", [](AlienRecord& a) { a.hit_event = 1; }},
        {"ifcovernear", nullptr},
        {"ifhit", [](AlienRecord& a) { a.hit_event = 253; }},
        {"ifblast", [](AlienRecord& a) { a.hit_event = 1; }},
        {"iflinkangle ne 0", nullptr},
        {"ifvoice 1 goto", [](AlienRecord& a) { a.voice = 3; }},  // no loop sound to compare
        {"ifinarea 1 2 0 0 1 1", nullptr},  // projectiles are not built in
    };
    for (const Case& c : cases) {
        std::string cond = c.condition;
        const bool voice = cond.find("ifvoice 1") == 0;
        if (cond.find(" goto") == std::string::npos) cond += " goto";
        load("prog: here | " + cond + " yes" + (voice ? " \"LOOP\"" : "") + " | end\nyes: set $1.0 1 | end");
        arena_table[0].variables[0] = 0;
        damp.position[0] = 5.0f;
        AlienRecord* a = spawn();
        if (c.setup) c.setup(*a);
        alien_run_commands(a);
        EXPECT_EQ(var(0), 0.0f) << c.condition;
        EXPECT_EQ(by_value(a->resume_point), at("prog") + 1) << c.condition;
        cmdfile_forget();
        alien_pool_reset();
        arena_table[0].aliens = 0;
        std::memset(&play, 0, sizeof play);
        std::memset(arena_table[0].group_program, 0, sizeof arena_table[0].group_program);
    }
}

TEST_F(InterpTest, VariablesAndFlagsByBank) {
    load("prog: set $0.1 2 | add $0.1 0.5 | set $1.2 4 | addrate $2.0 32 | set $3.3 9 | set $9.0 5 | "
         "fset %0.3 | fset %1.35 | ftoggle %2.0 | fclr %2.1 | fset %5.2 | end");
    AlienRecord* a = spawn();
    a->script_flags = 0x3;
    AlienRecord* linked = spawn();
    a->linked = alien_handle(linked);
    alien_run_commands(a);
    EXPECT_FLOAT_EQ(damp.global_variables[1], 2.5f);
    EXPECT_FLOAT_EQ(arena_table[0].variables[2], 4.0f);
    EXPECT_FLOAT_EQ(a->variables[0], 1.0f);  // 32 a second for 1/32 s
    EXPECT_FLOAT_EQ(linked->variables[3], 9.0f);
    EXPECT_FLOAT_EQ(linked->variables[0], 5.0f);  // any other bank is the linked alien's
    EXPECT_EQ(by_value(damp.global_flags), 0x8u);
    EXPECT_EQ(by_value(arena_table[0].script_flags), 0x8u);  // bit 35 is bit 3
    EXPECT_EQ(by_value(a->script_flags), 0x0u);
    EXPECT_EQ(spare_flags, 0x4u);  // not a door: the spare word
    // Without a linked alien the spare variable takes the writes.
    load("prog: set $3.1 6 | end");
    alien_run_commands(spawn());
    EXPECT_FLOAT_EQ(spare_variable, 6.0f);
}

TEST_F(InterpTest, TurnsAndDrivesOfTheConditionsThatAct) {
    struct Case {
        const char* what;
        const char* program;
        float heading_before, heading_after;
        float var0;
    };
    const Case cases[] = {
        {"turn only", "prog: here | ifturn 320 90 notail | set $1.0 1 | end", 80, 90, 1},
        {"turn, not there yet", "prog: here | ifturn 32 90 goto there | end\nthere: set $1.0 1 | end", 0, 1, 0},
        {"turn reaches it", "prog: here | ifturn 32 90 goto there | end\nthere: set $1.0 1 | end", 89.5f, 90, 1},
        {"turn across 0", "prog: here | ifturn 320 10 goto there | end\nthere: set $1.0 1 | end", 350, 0, 0},
    };
    for (const Case& c : cases) {
        load(c.program);
        arena_table[0].variables[0] = 0;
        AlienRecord* a = spawn();
        a->heading = c.heading_before;
        alien_run_commands(a);
        EXPECT_FLOAT_EQ(a->heading, c.heading_after) << c.what;
        EXPECT_EQ(var(0), c.var0) << c.what;
    }
    // A walker 0.3 short of the point in x: there, with the whole step as its drive.
    load("prog: here | ifmoveto 100 0.3 0 5 goto there | end\nthere: set $1.0 1 | end");
    AlienRecord* a = spawn();
    a->flags_a = ALIEN_WALKER;
    alien_run_commands(a);
    EXPECT_EQ(var(0), 1.0f);
    EXPECT_FLOAT_EQ(a->drive_velocity[0], 0.3f / FRAME_TIME);
    EXPECT_FLOAT_EQ(a->drive_velocity[1], 0.0f);
    EXPECT_FLOAT_EQ(a->drive_velocity[2], 0.0f);  // walkers keep their height
}

TEST_F(InterpTest, WaitsForAFrameOfTheAnimation) {
    // Without an animation the command goes on; it always makes itself the resume point.
    load("prog: here | waitframe 3 | set $1.0 1 | end");
    AlienRecord* a = spawn();
    alien_run_commands(a);
    EXPECT_EQ(var(0), 1.0f);
    EXPECT_EQ(by_value(a->resume_point), at("prog") + 1);
    // With one (a cell of data), it holds the call until the frame.
    load("prog: here | waitframe 3 | set $1.0 2 | end\ncell: .u32 1");
    a = spawn();
    a->animation = at("cell");
    a->anim_frame = 1;
    alien_run_commands(a);
    EXPECT_EQ(var(0), 1.0f);
    EXPECT_EQ(by_value(a->resume_point), at("prog") + 1);
    a->anim_frame = 3;
    alien_run_commands(a);
    EXPECT_EQ(var(0), 2.0f);
}

TEST_F(InterpTest, KindCommandsAndRemovalEndTheirWay) {
    load("prog: kind 2 | ifdist lt 1 goto near | end\nnear: set $1.0 1 | remove | set $1.1 1 | end");
    AlienRecord* decoy = spawn();
    decoy->position[0] = 300.0f;
    target_override = alien_handle(decoy);
    AlienRecord* a = spawn();
    alien_run_commands(a);
    EXPECT_EQ(var(0), 1.0f);
    EXPECT_EQ(var(1), 0.0f);  // removal ended the call
    EXPECT_EQ(by_value(a->live), 0);
    EXPECT_EQ(by_value(a->resume_point), 0u);
    // Kind 0 on the override gives the override up.
    load("prog: kind 0 | end");
    AlienRecord* b = spawn();
    target_override = alien_handle(b);
    alien_run_commands(b);
    EXPECT_EQ(target_override, 0u);
}

// A one-off program runs on the scratch record, which links may name until it is done.
TEST_F(InterpTest, AOneOffProgramRunsOnTheScratchRecord) {
    load("prog: here | ifhitkind 3 goto hit | end\nhit: set $1.0 1 | end");
    EXPECT_EQ(alien_ref(alien_handle(&alien_scratch)), &alien_scratch);
    EXPECT_EQ(alien_handle(&alien_scratch), ALIEN_SCRATCH_HANDLE);
    AlienRecord* follower = spawn();
    static AlienRecord* f;
    f = follower;
    // A hook inside the run links the follower to the scratch record.
    alien_hooks.alien_sees_hero = [](AlienRecord* s, int, int) {
        f->leader = alien_handle(s);
        f->linked = alien_handle(s);
        damp.boss_alien = alien_handle(s);
        return 0;
    };
    load("prog: here | ifsees 1 1 goto hit | ifhitkind 3 goto hit | end\nhit: set $1.0 1 | end");
    run_commands_once(at("prog"), &arena_table[0], 3);
    EXPECT_EQ(var(0), 1.0f);
    EXPECT_EQ(by_value(alien_scratch.hit_kind), 3);
    EXPECT_FLOAT_EQ(alien_scratch.max_speed, 50.0f);
    EXPECT_EQ(by_value(follower->leader), 0u);
    EXPECT_EQ(by_value(follower->linked), 0u);
    EXPECT_EQ(by_value(damp.boss_alien), 0u);
}

TEST_F(InterpTest, ArenaRecordsHaveHandles) {
    AlienRecord& own = arena_table[1].program;
    EXPECT_EQ(alien_handle(&own), ALIEN_ARENA_HANDLE_BASE + 1);
    EXPECT_EQ(alien_ref(ALIEN_ARENA_HANDLE_BASE + 1), &own);
    EXPECT_EQ(alien_ref(ALIEN_ARENA_HANDLE_BASE + ARENAS), nullptr);
    const auto* inside = reinterpret_cast<uint8_t*>(&arena_table[1]) + offsetof(ArenaRecord, variables);
    EXPECT_EQ(alien_handle(reinterpret_cast<const AlienRecord*>(inside)), 0u);
    EXPECT_EQ(alien_ref(ALIEN_POOL_SIZE), by_value(&alien_pool[ALIEN_POOL_SIZE - 1]));
}

TEST(SolveQuadratic, RootsAndNone) {
    float r1 = 7, r2 = 7;
    EXPECT_EQ(solve_quadratic(1, 0, 1, &r1, &r2), 0);
    EXPECT_EQ(r1, 7.0f);
    EXPECT_EQ(solve_quadratic(1, -3, 2, &r1, &r2), 1);
    EXPECT_FLOAT_EQ(r1, 2.0f);
    EXPECT_FLOAT_EQ(r2, 1.0f);
    EXPECT_EQ(solve_quadratic(1, -3, 2, nullptr, &r2), 1);
}

TEST(LocalToWorld, TurnsByTheHeading) {
    AlienRecord a{};
    a.position[0] = 10;
    a.heading = 90;
    const float local[3] = {1, 2, 3};
    float out[3];
    local_to_world(&a, local, out);
    EXPECT_NEAR(out[0], 10 - 2, 1e-5);
    EXPECT_NEAR(out[1], -1, 1e-5);
    EXPECT_NEAR(out[2], 3, 1e-5);
}

}  // namespace

namespace {

// A file of damaged programs, each a directory entry: every one stops as an opcode without
// a command does, and none reads a byte outside the file (the body lies in a block of
// exactly its size, so the sanitizer build would see any such read).
TEST_F(InterpTest, DamagedProgramsStopInsideTheFile) {
    const char* const source = R"(.main "PLAZA$O0" o0
.main "PLAZA$O7" o7
.main "PLAZA$O30" o30
.main "PLAZA$O254" o254
.main "PLAZA$JUMP" far
.main "PLAZA$CALL" call
.main "PLAZA$TAIL" tailfar
.main "PLAZA$NOEND" noend
.main "PLAZA$LONG" long
.main "PLAZA$GOSUB" gsb
.main "PLAZA$OFF" off
.main "PLAZA$CUT" cut
o0:     here | op0
o7:     here | op7
o30:    here | op30
o254:   here | op254
far:    here | jump 0x7FFFFFF0
call:   here | ifhit call 0 o0
tailfar: here | ifhit goto 1000000
noend:  here | .byte 77 0 3 65 66 67 255
long:   here | .byte 25 200 65 0
gsb:    here | rgosub [0x10000]
off:    here | jump end_of_file
ret:    return
; a set whose float runs past the end of the file
cut:    here | .byte 65 2 0 0 0
end_of_file:
)";
    const datakit::CmdAssembly a = datakit::assemble_commands(source, "T.CMI");
    ASSERT_TRUE(a.ok) << a.error;
    labels = a.labels;
    // The last program runs to the file's end; "off" jumps to the byte just past it.
    body = a.body;
    ASSERT_EQ(labels.at("end_of_file"), by_value(body.size()));
    std::vector<uint8_t> exact(body.begin(), body.end());
    cmdfile_take(exact.data(), uint32_t(exact.size()), "T.CMI");
    for (const char* name : {"o0", "o7", "o30", "o254", "far", "call", "tailfar", "noend", "long", "gsb", "off", "cut"}) {
        AlienRecord* r = spawn(name);
        arena_table[0].variables[0] = 0;
        r->hit_event = 1;
        for (int f = 0; f < 3; ++f) alien_run_commands(r);
        EXPECT_EQ(by_value(r->resume_point), 0u) << name;
        EXPECT_EQ(by_value(r->gosub_depth), 0) << name;
    }
    // A return to a point (from a saved game) just past the file.
    AlienRecord* r = spawn("ret");
    r->gosub_depth = 1;
    r->return_points[0] = uint32_t(exact.size());
    r->saved_resume[0] = labels.at("o0");
    alien_run_commands(r);
    EXPECT_EQ(by_value(r->resume_point), 0u);
    // One report for each, and no other line.
    const std::string text = log();
    size_t reports = 0;
    for (size_t p = 0; (p = text.find("Unknown command opcode", p)) != std::string::npos; ++p) ++reports;
    EXPECT_EQ(reports, 13u) << text;
    EXPECT_THAT(text, HasSubstr("PLAZA ? Unknown command opcode 7 "));
    EXPECT_THAT(text, HasSubstr("PLAZA ? Unknown command opcode 30 "));
    EXPECT_THAT(text, HasSubstr("PLAZA ? Unknown command opcode -1 "));  // nothing to fetch past the end
    cmdfile_forget();
}

}  // namespace

namespace {

// A taken branch to address 0 goes nowhere: the program ends there.
TEST_F(InterpTest, ABranchToNoAddressEndsTheProgram) {
    for (const char* program : {"prog: here | jump 0 | set $1.0 1 | end", "prog: here | rgosub [0] | set $1.0 1 | end",
                                "prog: here | ifvar $1.1 eq 0 goto 0 | set $1.0 1 | end"}) {
        load(program);
        AlienRecord* a = spawn();
        alien_run_commands(a);
        EXPECT_EQ(by_value(a->resume_point), 0u) << program;
        EXPECT_EQ(by_value(a->gosub_depth), 0) << program;
        EXPECT_EQ(var(0), 0.0f) << program;
    }
    EXPECT_EQ(log(), "");
}

// One scratch record: a one-off program started inside another waits its turn (it is not run).
TEST_F(InterpTest, OneOffProgramsDoNotNest) {
    load("prog: here | ifsees 1 1 goto prog | add $1.0 1 | end");
    static CmdAddr program;
    program = at("prog");
    static int calls;
    calls = 0;
    alien_hooks.alien_sees_hero = [](AlienRecord*, int, int) {
        if (++calls == 1) run_commands_once(program, &arena_table[0], 0);
        return 0;
    };
    run_commands_once(program, &arena_table[0], 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(var(0), 1.0f);
}

}  // namespace

namespace {

// Lines of sight through the geometry of the resident arenas: PLAZA (current) has a wall
// across x = 10 (up to z = 20), TOWER (adjacent) one across y = 10.
class SightTest : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        datakit::Scene current;
        current.add_box({9, -50, 0}, {11, 50, 20}, -2);
        install(current, arena_table[0]);
        datakit::Scene adjacent;
        adjacent.add_box({-50, 9, 0}, {50, 11, 20}, -3);
        install(adjacent, arena_table[1]);
        damp.adjacent_arena = arena_handle(&arena_table[1]);
    }
    // The compiled scene in the level pool, taken as the arena's geometry.
    static void install(const datakit::Scene& scene, ArenaRecord& arena) {
        const datakit::Bytes block = datakit::compile_geometry(scene);
        auto* in_pool = static_cast<uint8_t*>(level_alloc(uint32_t(block.size())));
        std::memcpy(in_pool, block.data(), block.size());
        arena_take_geometry(&arena, in_pool, uint32_t(block.size()), "ROOM");
    }
};

TEST_F(SightTest, ConditionsThatLookThroughTheArenas) {
    struct Case {
        const char* what;
        const char* condition;
        std::function<void(AlienRecord&)> setup;
        bool want;
    };
    // The special object of kind 2, standing at (x, y, z).
    const auto special_at = [](float x, float y, float z) {
        return [=](AlienRecord& a) {
            AlienRecord* s = alien_alloc(arena_ref(a.arena));
            s->position[0] = x, s->position[1] = y, s->position[2] = z;
            damp.special_object_2 = alien_handle(s);
        };
    };
    const Case cases[] = {
        {"no special object", "ifspecialseen", nullptr, false},
        {"a special object in plain sight", "ifspecialseen", special_at(5, 0, 0), true},
        {"behind the wall", "ifspecialseen", special_at(20, 0, 0), false},
        {"both raised by 5 over the wall", "ifspecialseen",
         [&](AlienRecord& a) {
             a.position[2] = 16;
             special_at(20, 0, 16)(a);
         },
         true},
        {"behind the adjacent arena's wall", "ifspecialseen", special_at(0, 20, 0), false},
        {"the adjacent arena streaming is not looked through", "ifspecialseen",
         [&](AlienRecord& a) {
             special_at(0, 20, 0)(a);
             damp.streaming = 1;
         },
         true},
        {"no adjacent arena", "ifspecialseen",
         [&](AlienRecord& a) {
             special_at(0, 20, 0)(a);
             damp.adjacent_arena = 0;
         },
         true},
        {"the hero's eye seen from an attachment point", "ifpointsees 0 100", [](AlienRecord&) { damp.position[0] = 5; },
         true},
        {"the hero behind the wall", "ifpointsees 0 100", [](AlienRecord&) { damp.position[0] = 20; }, false},
        {"the hero out of range", "ifpointsees 0 3", [](AlienRecord&) { damp.position[0] = 5; }, false},
        {"the wall's top within the depth below", "ifdrop 10", [](AlienRecord& a) { a.position[0] = 10, a.position[2] = 25; },
         true},
        {"nothing within the depth below", "ifdrop 3", [](AlienRecord& a) { a.position[0] = 10, a.position[2] = 25; },
         false},
    };
    for (const Case& c : cases) {
        load(std::string("prog: here | ") + c.condition + " goto yes | end\nyes: set $1.0 1 | end");
        arena_table[0].variables[0] = 0;
        AlienRecord* a = spawn();
        if (c.setup) c.setup(*a);
        alien_run_commands(a);
        EXPECT_EQ(var(0), c.want ? 1.0f : 0.0f) << c.what;
        cmdfile_forget();
        alien_pool_reset();
        arena_table[0].aliens = 0;
        damp.special_object_2 = 0;
        damp.streaming = 0;
        damp.adjacent_arena = arena_handle(&arena_table[1]);
        std::memset(damp.position, 0, sizeof damp.position);
    }
}

}  // namespace
