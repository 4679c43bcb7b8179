// The commands that deal and take damage, each run on a grunt of the demo's types: health
// and the kill, area damage, the blast of a death, explosion sprites and blasts at points,
// bubbles, debris, particles and jets, and the door between two arenas.
#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alien_fixture.h"
#include "aliens/doors.h"
#include "aliens/drawalien.h"
#include "effect_hooks.h"
#include "platform/game_state.h"
#include "platform/random.h"

using testing::ElementsAre;

namespace {

class CombatCommandTest : public EffectCommandTest {
protected:
    // Counts the live sprites among the records of arena 0, the one these tests use. The visitor
    // returns true for each record so that the count does not depend on where a sprite stands in
    // the chain.
    int sprites() {
        int n = 0;
        alien_chain_each(&arena_table[0], [&](AlienRecord* q) {
            n += q->live && alien_is_sprite(q);
            return true;
        });
        return n;
    }
};

TEST_F(CombatCommandTest, HealthAndHurtKillAndEndTheCall) {
    struct Case {
        const char* what;
        const char* program;
        int32_t health_before;
        bool live;
        int32_t health;
        uint8_t rank;  // 5 when the commands behind ran
        uint8_t invulnerable;
    };
    // "rank 5" behind the command is the marker: it shows whether the call went on. hurt adds its
    // signed operand, so 3 becomes 1 with -2 and 23 with 20, and a result of 0 or less kills. The
    // invulnerable alien keeps its 65000 through the hurt of -5.
    const Case cases[] = {
        {"health sets both", "health 40 | rank 5", 10, true, 40, 5, 0},
        {"65000 makes it invulnerable", "health 65000 | hurt -5 | rank 5", 10, true, 65000, 5, 1},
        {"health 0 kills", "health 0 | rank 5", 10, false, 0, 0, 0},
        {"hurt past 0 kills", "hurt -5 | rank 5", 3, false, 0, 0, 0},
        {"hurt to exactly 0 kills", "hurt -3 | rank 5", 3, false, 0, 0, 0},
        {"hurt that leaves some", "hurt -2 | rank 5", 3, true, 1, 5, 0},
        {"a gain", "hurt 20 | rank 5", 3, true, 23, 5, 0},
    };
    for (const Case& c : cases) {
        // A fresh pool for each case, or the explosion sprites of earlier cases would be counted
        // too.
        fresh_pool();
        AlienRecord* a = run("prog: " + std::string(c.program) + " | end",
                             [&](AlienRecord& r) { r.health = c.health_before; });
        EXPECT_EQ(by_value(a->live == 1), c.live) << c.what;
        if (!c.live) {
            EXPECT_EQ(sprites(), 1) << c.what;  // it exploded
            // The health, rank and invulnerable columns of the killing cases are not compared.
            continue;
        }
        EXPECT_EQ(by_value(a->health), c.health) << c.what;
        EXPECT_EQ(by_value(a->rank), c.rank) << c.what;
        EXPECT_EQ(by_value(a->invulnerable), c.invulnerable) << c.what;
        // Only the health command sets the full health along with the current one; hurt changes
        // the current one alone, so its cases are left out. The field is compared as 16 bits,
        // where 65000 reads as -536, while health itself holds 65000.
        if (std::strncmp(c.program, "health", 6) == 0) {
            EXPECT_EQ(by_value(a->full_health), int16_t(c.health)) << c.what;
        }
    }
}

TEST_F(CombatCommandTest, AKillWithADeathProgramEndsTheCallAndTheProgramTakesOver) {
    // With a death program set, health 0 does not take the alien out. The call ends before "rank
    // 5", the record stays live and its resume point moves to the label, so the next call of
    // alien_run_commands runs the program there.
    AlienRecord* a = run("prog: deathprog last | health 0 | rank 5 | end\nlast: rank 7 | end");
    EXPECT_EQ(by_value(a->live), 1);
    EXPECT_EQ(by_value(a->rank), 0);
    EXPECT_EQ(by_value(a->resume_point), at("last"));
    alien_run_commands(a);
    EXPECT_EQ(by_value(a->rank), 7);
}

TEST_F(CombatCommandTest, AreaDamageBranchesOnAHitAndEndsWithTheAlien) {
    struct Case {
        const char* what;
        const char* program;
        bool other_near;
        bool live;
        uint8_t rank;
    };
    // The third number holds the options: with 0 no label follows, with 2 a hit jumps to the
    // label, and with 3 the alien dies as well, which ends the call before the jump can matter.
    const Case cases[] = {
        {"a hit takes the branch", "areadamage 2 5 2 hit | rank 5 | end\nhit: rank 6 | end", true, true, 6},
        {"no hit goes on", "areadamage 2 5 2 hit | rank 5 | end\nhit: rank 6 | end", false, true, 5},
        {"without the option no branch", "areadamage 2 5 0 | rank 5 | end", true, true, 5},
        {"the self-kill ends the call", "areadamage 2 5 3 hit | rank 5 | end\nhit: rank 6 | end", true, false, 0},
    };
    for (const Case& c : cases) {
        fresh_pool();
        load_program(std::string("prog: ") + c.program);
        install_effect_fakes();
        // Half a unit away is hit, 50 units away is not. The target starts with 10 health and
        // loses 5.
        AlienRecord* other = alien_create(&arena_table[0], c.other_near ? 0.5f : 50.0f, 0, 0, 2, type("XG"), 0, 0);
        AlienRecord* a = grunt();
        alien_run_commands(a);
        EXPECT_EQ(by_value(a->live == 1), c.live) << c.what;
        if (c.live) {
            EXPECT_EQ(by_value(a->rank), c.rank) << c.what;
        }
        // Checked in the self-kill case too: the damage reaches the other alien even though the
        // one dealing it dies.
        EXPECT_EQ(by_value(other->health), c.other_near ? 5 : 10) << c.what;
    }
}

TEST_F(CombatCommandTest, ADeathsBlastSqueezesTheBoxAndKills) {
    struct Case {
        const char* what;
        const char* program;
        std::vector<std::string> blasts;
        float sprite_scale;
    };
    // The grunt is 2.75 tall, the sprite 2: the sprite's scale tells the box's height.
    const Case cases[] = {
        {"a blast with damage and reach", "die 30.7 12.0 1.0",
         {"blast at 0.00 0.00 0.00 damage 30 radius 12.00 counts 0 direct 0 classes ffffffff code -5"},
         2.75f / 2.0f * 1.5f},
        {"half the height", "die 0.0 12.0 0.5", {}, 2.75f / 2.0f * 0.5f * 1.5f},
        {"no reach, no blast", "die 30.0 0.0 1.0", {}, 2.75f / 2.0f * 1.5f},
    };
    // The sprite's scale is the box height over the sprite's height of 2, times 1.5: 2.0625 for
    // the full 2.75, and 1.03125 when the last operand of die halves the box. The blast needs both
    // damage and reach to be above zero, and its damage loses the fraction: 30.7 is dealt as 30.
    for (const Case& c : cases) {
        install_effect_fakes();
        AlienRecord* a = run("prog: " + std::string(c.program) + " | rank 5 | end");
        std::vector<std::string> blasts;
        // rfind with position 0 tests whether the text starts with "blast", so other recorded
        // calls do not disturb the comparison.
        for (const std::string& call : effects.calls)
            if (call.rfind("blast", 0) == 0) blasts.push_back(call);
        EXPECT_EQ(blasts, c.blasts) << c.what;
        EXPECT_EQ(by_value(a->live), 0) << c.what;
        ASSERT_TRUE(alien_is_sprite(newest())) << c.what;
        EXPECT_FLOAT_EQ(newest()->scale, c.sprite_scale) << c.what;
    }
}

TEST_F(CombatCommandTest, SpritesAndBlastsAtTheirPoints) {
    struct Case {
        const char* what;
        const char* program;
        float point[3];
        float size;
        // Null when the command makes a sprite only; the list of effect calls must then be empty.
        const char* blast;
    };
    // The grunt at (10, 20, 1) facing 90: its muzzle (attachment point 0) lies 1.3 ahead.
    const Case cases[] = {
        {"a point of its own", "sprite 0 1.0 2.0 3.0 4.0", {1, 2, 3}, 4.0f, nullptr},
        {"beside the alien", "sprite 1 1.0 2.0 3.0 4.0", {11, 22, 4}, 4.0f, nullptr},
        {"turned with it", "sprite 2 1.0 2.0 3.0 4.0", {8, 19, 4}, 4.0f, nullptr},
        {"at an attachment point", "sprite 3 0 2.5", {10.65f, 21.3f, 2.55f}, 2.5f, nullptr},
        {"a point past the eight", "sprite 3 9 2.5", {10, 20, 1}, 2.5f, nullptr},
        {"a blast beside it", "blast 1 1.0 2.0 3.0 2.0 40.9 8.0 6", {11, 22, 4}, 2.0f,
         "blast at 11.00 22.00 4.00 damage 40 radius 8.00 counts 1 direct 0 classes 6 code -5"},
        {"a blast at a point", "blast 3 9 2.0 10.0 5.0 1", {10, 20, 1}, 2.0f,
         "blast at 10.00 20.00 1.00 damage 10 radius 5.00 counts 1 direct 0 classes 1 code -5"},
    };
    // The first operand picks how the point is read. With the alien at (10, 20, 1), the offset (1,
    // 2, 3) gives (11, 22, 4) when it is just added and (8, 19, 4) when it is turned with the
    // alien. Point 9 is past the eight attachment points and falls back to the alien's own
    // position.
    for (const Case& c : cases) {
        install_effect_fakes();
        // The position and both headings are set first and the transform is updated after them,
        // because the turned offset and the attachment point depend on it.
        AlienRecord* a = run("prog: " + std::string(c.program) + " | end", [](AlienRecord& r) {
            r.position[0] = 10.0f, r.position[1] = 20.0f, r.position[2] = 1.0f;
            r.heading = r.previous_heading = 90.0f;
            alien_update_transform(&r);
        });
        AlienRecord* s = newest();
        // If the command made nothing, the newest record would be the alien itself.
        ASSERT_NE(s, a) << c.what;
        ASSERT_TRUE(alien_is_sprite(s)) << c.what;
        // A small tolerance, as turning by 90 degrees leaves rounding errors. The scale below is
        // compared exactly, since it is handed on unchanged.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(s->position[k], c.point[k], 1e-4f) << c.what << " " << k;
        EXPECT_EQ(by_value(s->scale), c.size) << c.what;
        EXPECT_EQ(effects.calls, c.blast ? std::vector<std::string>{c.blast} : std::vector<std::string>{}) << c.what;
    }
}

TEST_F(CombatCommandTest, BubblesAndDebrisByChance) {
    struct Case {
        const char* what;
        const char* program;
        int bubbles, debris;
    };
    // Each command draws one number whatever it does.
    const Case cases[] = {
        {"a sure bubble at an attachment point", "bubble 100 1", 1, 0},
        {"a sure bubble at a point", "bubble 100 255 1.0 2.0 3.0", 1, 0},
        {"a bubble that never comes", "bubble 0 1", 0, 0},
        {"sure debris", "bubble 250 0", 0, 1},
        {"debris that never comes", "bubble 150 0", 0, 0},
    };
    // The first operand is the chance. For a bubble 100 always succeeds and 0 never does; 250
    // gives debris and 150 gives neither. Point 255 means that three coordinates follow in the
    // command.
    for (const Case& c : cases) {
        install_effect_fakes();
        game_srand(77);
        run("prog: " + std::string(c.program) + " | end");
        EXPECT_EQ(effects.count("bubble"), c.bubbles) << c.what;
        EXPECT_EQ(effects.count("debris"), c.debris) << c.what;
        // Takes the second number of the seeded sequence, then seeds again and runs the program.
        // If the next number is the same one, the command drew exactly once, even when nothing
        // came of it, and the numbers drawn afterwards do not shift with the outcome.
        game_srand(77);
        game_rand();
        const int next = game_rand();
        game_srand(77);
        run("prog: " + std::string(c.program) + " | end");
        EXPECT_EQ(game_rand(), next) << c.what;
    }
    install_effect_fakes();
    // The alien stands at height 2 and its debris starts at 7, five above it. The bubble has
    // coordinates of its own and ignores the alien's height.
    run("prog: bubble 255 0 | bubble 100 255 1.0 2.0 3.0 | end", [](AlienRecord& r) { r.position[2] = 2.0f; });
    EXPECT_THAT(effects.calls, ElementsAre("alloc 0", "debris 1 at 0.00 0.00 7.00 size 0.25 colours 48 16",
                                           "bubble at 1.00 2.00 3.00"));
}

TEST_F(CombatCommandTest, ParticlesComeOneWhenBlowOffIsOff) {
    struct Case {
        const char* what;
        int blow_off;
        const char* program;
        int particles;
    };
    const Case cases[] = {
        {"five with blow-off", 1, "particles 5 0.0 0.0 1.0 0.0 1 1.0 2.0 3.0 0.5", 5},
        {"five without: one", 0, "particles 5 0.0 0.0 1.0 0.0 1 1.0 2.0 3.0 0.5", 1},
        {"one without: none", 0, "particles 1 0.0 0.0 1.0 0.0 1 1.0 2.0 3.0 0.5", 0},
    };
    for (const Case& c : cases) {
        install_effect_fakes();
        game_state.blow_off = c.blow_off;
        run("prog: " + std::string(c.program) + " | end");
        // The text searched for stops at the word "size", so the size itself is not compared.
        EXPECT_EQ(effects.count("particle from 1.00 2.00 3.00 v 0.000 0.000 1.000 size"), c.particles) << c.what;
    }
    // From the alien when relative is 0; the spread scatters about the velocity given.
    install_effect_fakes();
    // Set again because the last case above left the option off, where a single particle is not
    // made at all.
    game_state.blow_off = 1;
    run("prog: particles 1 0.0 0.0 0.0 32768.0 0 1.0 0.0 0.0 0.5 | end", [](AlienRecord& r) { r.position[0] = 5.0f; });
    // An assertion that stops the test, because the lines below read the first call. Position 5
    // plus the offset 1 gives 6. The velocity is scattered at random here, so only its presence is
    // checked.
    ASSERT_EQ(effects.calls.size(), 1u);
    EXPECT_EQ(effects.calls[0].rfind("particle from 6.00 0.00 0.00", 0), 0u) << effects.calls[0];
    EXPECT_NE(effects.calls[0].find(" v "), std::string::npos);
}

TEST_F(CombatCommandTest, JetsStayInTheirSlotsAndPointsPastTheEightDoNothing) {
    struct Case {
        const char* what;
        const char* program;
        int blow_off;
        std::vector<std::string> calls;
        // What the alien's slot 1 holds at the end: the number of the jet made by the fakes, or 0
        // when the slot is empty.
        uint32_t slot_1;
    };
    const Case cases[] = {
        {"a jet from point 1 to 0", "jet \"ON\" 1 0", 1, {"jet 1 0 at 0.00 0.00 2.75"}, 1},
        {"a second jet in the same slot", "jet \"ON\" 1 0 | jet \"ON\" 1 2", 1, {"jet 1 0 at 0.00 0.00 2.75"}, 1},
        {"switched off", "jet \"ON\" 1 0 | jet \"OFF\" 1 1", 1, {"jet 1 0 at 0.00 0.00 2.75", "free 1"}, 0},
        {"blow-off off", "jet \"ON\" 1 0", 0, {}, 0},
        {"from a point past the eight", "jet \"ON\" 200 0 | jet \"OFF\" 200 200", 1, {}, 0},
        {"to a point past the eight", "jet \"ON\" 1 200", 1, {}, 0},
    };
    // The first operand is both the starting point and the slot, the second is the target. While
    // the slot is taken, another "ON" records no call, and "OFF" frees the jet and clears the
    // slot. A number past the eight on either side means that no call is made.
    for (const Case& c : cases) {
        fresh_pool();
        load_program("prog: " + std::string(c.program) + " | end");
        install_effect_fakes();
        game_state.blow_off = c.blow_off;
        AlienRecord* a = grunt();
        // The record behind it in the pool, live, must be left alone.
        AlienRecord* next_in_pool = alien_alloc(&arena_table[0]);
        // The check on the neighbour is worth something only if it lies directly behind the alien
        // in memory, where a write past the slots could land.
        ASSERT_EQ(next_in_pool, a + 1);
        // A value other than zero, set before the snapshot, so that clearing this field would show
        // up as a change.
        next_in_pool->heading = 12.0f;
        std::vector<uint8_t> before(sizeof *next_in_pool);
        std::memcpy(before.data(), next_in_pool, before.size());
        alien_run_commands(a);
        EXPECT_EQ(effects.calls, c.calls) << c.what;
        EXPECT_EQ(by_value(a->chunks[1]), c.slot_1) << c.what;
        // Compares the whole record byte by byte, so a stray write to any field is caught, not
        // just one to a field named here.
        EXPECT_EQ(std::memcmp(before.data(), next_in_pool, before.size()), 0) << c.what;
    }
}

TEST_F(CombatCommandTest, TheJetCommandsCallsInOrder) {
    install_effect_fakes();
    run("prog: jet \"ON\" 1 0 | jet \"ON\" 1 2 | jet \"OFF\" 1 1 | jet \"ON\" 3 3 | end");
    // The second "ON" leaves no trace, as slot 1 was still taken, and freeing slot 1 does not keep
    // slot 3 from starting a jet of its own.
    EXPECT_THAT(effects.calls, ElementsAre("jet 1 0 at 0.00 0.00 2.75", "free 1", "jet 3 3 at 0.00 0.00 0.00"));
}

TEST_F(CombatCommandTest, ADoorWhoseModelCannotBeMadeIsNotMade) {
    // Each of the three doors lacks one thing: GATE is listed with 0 where the other types have
    // the label of a model, NOTYPE is not listed at all, and the last has a listed type with a
    // model but names NONE in place of TOWER.
    load_file(R"(.type "SPRITE" m_sprite
.type "XG" m_xg
.type "GATE" 0
.main "PLAZA$XG_1" prog
prog: makedoor 0.0 0.0 0.0 0.0 1 "GATE" "TOWER" 0 | makedoor 0.0 0.0 0.0 0.0 1 "NOTYPE" "TOWER" 0 | makedoor 0.0 0.0 0.0 0.0 1 "XG" "NONE" 0 | end
.align 4
m_sprite: .blob m_sprite
m_xg: .blob m_xg
)",
              datakit::demo_command_blobs());
    // The alien is created by hand, standing at the label prog, so it should be the only live
    // record in the arena after the three commands.
    AlienRecord* a = alien_create(&arena_table[0], 0, 0, 0, 1, type("XG"), at("prog"), 0);
    alien_run_commands(a);
    int others = 0;
    // Counts live records of any kind besides the alien, so a half-made door would be noticed as
    // well as a complete one.
    alien_chain_each(&arena_table[0], [&](AlienRecord* q) {
        others += q->live && q != a;
        return true;
    });
    EXPECT_EQ(others, 0);
}

}  // namespace
