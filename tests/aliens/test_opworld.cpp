// The commands that act beyond the alien itself, each run on a grunt of the demo's types:
// orders to the other aliens of its arena, its sounds, the arena's damage groups, materials
// and lights, the view, the hero and the boss bar, teleports and the level's end, and the
// calls into cut-scenes, messages, fans and grenades.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "alien_fixture.h"
#include "aliens/drawalien.h"
#include "aliens/opworld.h"
#include "datakit/sounds.h"
#include "effect_hooks.h"
#include "platform/game_state.h"
#include "platform/memblock.h"
#include "platform/sound.h"
#include "platform/zulfopen.h"
#include "render/camera_record.h"
#include "render/materials.h"
#include "world/arena.h"
#include "world/polygroups.h"
#include "world/ruderuza.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Times the hook for leaving sniper view was called. Reset in SetUp, and again for each knock-back
// case.
int sniper_leaves;
// One line of text for each call to the level hooks, in call order. Floats are cut to whole
// numbers in the text, so a shake of 6.0 reads "shake 6".
std::vector<std::string> level_calls;

// Adds recorders for the sniper and level hooks to the effect fixture, so that a command's outward
// calls can be compared as counts and text.
class WorldCommandTest : public EffectCommandTest {
protected:
    void SetUp() override {
        // Comes first so that the recorders set below are the last word on these hooks.
        EffectCommandTest::SetUp();
        sniper_leaves = 0;
        level_calls.clear();
        alien_hooks.sniper_mode_leave = [] { ++sniper_leaves; };
        level_hooks.shake_screen = [](float amount) { level_calls.push_back("shake " + std::to_string(int(amount))); };
        level_hooks.message_show = [](const char* name, int flags, float seconds) {
            level_calls.push_back(std::string("message ") + name + " " + std::to_string(flags) + " " +
                                  std::to_string(int(seconds)));
            return 1;
        };
    }
    // Creates an alien at height 0 that has no program. Arena 0 is PLAZA and 1 is TOWER. The id
    // comes before the coordinates here, unlike in alien_create.
    AlienRecord* make(const char* type_name, int id, float x = 0, float y = 0, int arena = 0) {
        return alien_create(&arena_table[arena], x, y, 0, id, type(type_name), 0, 0);
    }
};

// ---- orders ----

class OrderTest : public WorldCommandTest {
protected:
    // The commander (rank 3) and the aliens of PLAZA it may or may not command.
    void scene(const std::string& program) {
        fresh_pool();
        load_program("prog: " + program + " | end\ng: here | end\nh: here | end");
        install_effect_fakes();
        make("XG", 1, 2, 0);
        make("BOLT", 2, 3, 0);
        AlienRecord* led = make("XG", 3, 4, 0);
        AlienRecord* boss = make("XG", 9, 50, 0);
        // Above the commander's 3, so a follower of this alien cannot be taken over. The boss
        // itself has no leader and can still be ordered.
        boss->rank = 5;
        AlienRecord* outranked = make("XG", 4, 5, 0);
        outranked->leader = alien_handle(boss);
        AlienRecord* low = make("XG", 5, 6, 0);
        low->rank_limit = 1;
        AlienRecord* dead = make("XG", 6, 7, 0);
        dead->health = 0;
        make("XG", 7, 0, 100);
        make("XG", 8, 0, 0, 1);  // in TOWER
        // Made last, so it heads PLAZA's chain and the selectors meet it first; it must not pick
        // itself.
        commander = grunt();
        commander->rank = 3;
        // Opens every other alien to rank 3 except id 5, so that the remaining refusals come from
        // leader, health or arena and not from this limit.
        for (AlienRecord& q : alien_pool)
            if (q.live && &q != commander) q.rank_limit = q.id == 5 ? 1 : 9;
        low->rank_limit = 1;
        // Possible only now that the commander exists. This is the one alien it leads from the
        // start, which selectors 7 and 8 look for.
        led->leader = alien_handle(commander);
    }
    // The ids of the aliens whose program is now the label's.
    std::set<int> given(const char* label) {
        std::set<int> ids;
        for (const AlienRecord& q : alien_pool)
            if (q.live && &q != commander && q.resume_point == at(label)) ids.insert(q.id);
        return ids;
    }
    // Null until scene() has run, and replaced by each further call to it.
    AlienRecord* commander = nullptr;
};

// Each case rebuilds the scene, since an order changes leaders and programs. The operand ^41200000
// is the bit pattern of 10.0: the XGs at x 2 and 4 are within it, those at 50 and 100 are not.
// ^42480000 is 50.0, and of the XGs only id 7, at y 100, lies beyond it.
TEST_F(OrderTest, SelectorsPickTheAliensTheRankRulesLetThemCommand) {
    struct Case {
        const char* what;
        const char* program;
        // For selector 4 this is id 7 because the chain runs newest first: after the commander,
        // the next XG of PLAZA is the last one scene() made there.
        std::set<int> ids;
    };
    const Case cases[] = {
        {"any type", "order 7 goto g 3", {1, 2, 3, 7, 9}},
        {"by type", "order 7 goto g 2 \"XG\"", {1, 3, 7, 9}},
        {"the first of the type in the chain", "order 7 goto g 4 \"XG\"", {7}},
        {"by id", "order 7 goto g 5 \"XG\" 3", {3}},
        {"the type's id only", "order 7 goto g 5 \"BOLT\" 3", {}},
        {"in reach and in sight", "order 7 goto g 6 ^41200000 \"XG\"", {1, 3}},
        {"led by it, of the type", "order 7 goto g 7 \"XG\"", {3}},
        {"led by it, any type", "order 7 goto g 8", {3}},
        {"its linked alien", "order 7 goto g 9", {2}},
        {"north of a line", "order 7 goto g 10 ^42480000 \"XG\"", {7}},
        {"a selector of no meaning", "order 7 goto g 11", {}},
        {"selector 0", "order 7 goto g 0", {}},
        {"selector 1", "order 7 goto g 1", {}},
        {"a return is no program", "order 7 return 3", {}},
    };
    for (const Case& c : cases) {
        scene(c.program);
        // Set after scene(), which makes a new commander each time. Selector 9 is the one that
        // follows this link.
        commander->linked = alien_handle(&alien_pool[1]);  // the bolt
        alien_run_commands(commander);
        EXPECT_EQ(given("g"), c.ids) << c.what;
    }
}

// The nameless alien passes the rank rules and is in the commander's arena, so the selector alone
// decides. Selector 3 takes it, which shows that the other cases are not refused for some
// different reason.
TEST_F(OrderTest, ASelectorOfNoMeaningPicksNotEvenAnAlienWithoutAName) {
    struct Case {
        const char* what;
        const char* program;
        bool picked;
    };
    // Such a selector reads no name: a model named "" must not pass the name test.
    const Case cases[] = {
        {"any type picks it", "order 7 goto g 3", true},
        {"selector 0", "order 7 goto g 0", false},
        {"selector 1", "order 7 goto g 1", false},
        {"selector 11", "order 7 goto g 11", false},
        {"selector 255", "order 7 goto g 255", false},
    };
    for (const Case& c : cases) {
        scene(c.program);
        AlienRecord* nameless = create_enemy_from_model(&arena_table[0], 1, 1, 0, 1, 1, 1, "", 0);
        ASSERT_NE(nameless, nullptr) << c.what;
        // Without this the rank limit could keep it out, and the cases that expect no pick would
        // prove nothing about the name.
        nameless->rank_limit = 9;
        alien_run_commands(commander);
        EXPECT_EQ(by_value(nameless->resume_point) == at("g"), c.picked) << c.what;
    }
}

// The alien is first given a running wait, a call depth and a block counter, so that each reset
// shows as a change and not as a field that was zero anyway.
TEST_F(OrderTest, AProgramGivenRestartsTheOtherUnderItsLeader) {
    scene("order 7 goto g 5 \"XG\" 1");
    AlienRecord* q = &alien_pool[0];
    ASSERT_EQ(by_value(q->id), 1);
    q->wait_timer = 3.0f;
    q->gosub_depth = 2;
    q->block_ticks[0] = 40;
    alien_run_commands(commander);
    EXPECT_EQ(by_value(q->resume_point), at("g"));
    // An alien that was waiting would otherwise carry on from its old place when the wait ended,
    // so this must move along with the resume point.
    EXPECT_EQ(by_value(q->wait_resume), at("g"));
    EXPECT_EQ(by_value(q->command_program), at("g"));
    EXPECT_EQ(by_value(q->leader), alien_handle(commander));
    EXPECT_EQ(by_value(q->wait_timer), 0.0f);
    EXPECT_EQ(by_value(q->gosub_depth), 0);
    EXPECT_EQ(by_value(q->block_ticks[0]), 0);
    // Already running it: it is passed over.
    q->resume_point = at("h");
    // The alien has moved on to h, but its command_program still names g. The repeated order
    // therefore leaves it at h; a commander that gives the same order every frame does not keep
    // restarting its followers.
    alien_run_commands(commander);
    EXPECT_EQ(by_value(q->resume_point), at("h"));
}

// From depth 1 the call stores h in slot 1, the old depth, and then runs g at depth 2 with that
// level's block counter cleared. The command_program stays 0, so a call is not noted as a program
// given.
TEST_F(OrderTest, ACallPushesTheOthersStackOrOnlyReportsItFull) {
    scene("order 7 gosub g 5 \"XG\" 1");
    AlienRecord* q = &alien_pool[0];
    q->resume_point = at("h");
    q->gosub_depth = 1;
    alien_run_commands(commander);
    EXPECT_EQ(by_value(q->gosub_depth), 2);
    EXPECT_EQ(by_value(q->resume_point), at("g"));
    EXPECT_EQ(by_value(q->return_points[1]), at("h"));
    EXPECT_EQ(by_value(q->saved_resume[1]), at("h"));
    EXPECT_EQ(by_value(q->block_ticks[2]), 0);
    EXPECT_EQ(by_value(q->command_program), 0u);
    // Four deep: the overflow is reported and its program goes on as it was.
    q->gosub_depth = 4;
    q->resume_point = at("h");
    alien_run_commands(commander);
    EXPECT_EQ(by_value(q->gosub_depth), 4);
    EXPECT_EQ(by_value(q->resume_point), at("h"));
    EXPECT_THAT(log(), HasSubstr("Gosub overflow on XG ID 1"));
}

// The hero is 100 away along x and 5 up, which makes a hundredth of the distance about 1.00125.
// The operands 10 and -20 then give a destination near (10.01, 20.03), with the hero's own height
// of 5.
TEST_F(OrderTest, AMoveGoesOnlyToAliensOfTheHerosArena) {
    damp.position[0] = 100.0f;
    damp.position[2] = 5.0f;
    scene("order 43 10.0 -20.0 5 \"XG\" 1");
    AlienRecord* q = &alien_pool[0];
    alien_run_commands(commander);
    EXPECT_EQ(by_value(q->motion), 43);
    EXPECT_EQ(by_value(q->leader), alien_handle(commander));
    // A hundredth of the way to the hero, 10 along it and 20 to its left.
    const float d = std::sqrt(100.0f * 100.0f + 25.0f) * 0.01f;
    EXPECT_NEAR(q->destination[0], 10.0f * d, 1e-4f);
    EXPECT_NEAR(q->destination[1], 20.0f * d, 1e-4f);
    EXPECT_EQ(by_value(q->destination[2]), 5.0f);
    scene("order 43 10.0 -20.0 5 \"XG\" 1");
    // The hero is now in TOWER while alien and commander are still in PLAZA, so the same order
    // must leave the motion at 0.
    damp.current_arena = arena_handle(&arena_table[1]);
    alien_run_commands(commander);
    EXPECT_EQ(by_value(alien_pool[0].motion), 0);
}

// Both types use the same model, so the wider spacing of XE can come only from its name. For XE
// the first place across is -5 * 4 = -20 and the distance ahead 4 * 2.5 = 10, which puts that
// alien at (-10, 30) around a leader at (10, 20).
TEST_F(WorldCommandTest, AFormationPlacesThreeAcrossAndAheadOfTheLeader) {
    for (const char* name : {"XG", "XE"}) {
        fresh_pool();
        load_file(std::string(".type \"SPRITE\" m_sprite\n.type \"") + name +
                      "\" m_xg\n.main \"PLAZA$XG_1\" prog\nprog: order 1 3 | end\n.align 4\nm_sprite: .blob m_sprite\n"
                      "m_xg: .blob m_xg\n",
                  datakit::demo_command_blobs());
        // Fills slots 0 to 2 before the leader is made, so that slot and id differ by one in the
        // checks below.
        for (int id = 1; id <= 3; ++id) make(name, id);
        AlienRecord* leader = alien_create(&arena_table[0], 10, 20, 1, 9, type(name), at("prog"), 0);
        // Turned so that ahead is positive y: the waypoint's -4 along y becomes +4 in the
        // destination, while the places across stay along x.
        leader->heading = 90.0f;
        alien_run_commands(leader);
        const float s1 = std::strcmp(name, "XE") == 0 ? 4.0f : 1.0f, s2 = std::strcmp(name, "XE") == 0 ? 2.5f : 1.0f;
        // Chain order, newest first: ids 3, 2, 1.
        const float across[3] = {-5.0f, 5.0f, -10.0f};
        for (int k = 0; k < 3; ++k) {
            // The newest alien takes the first place, so k = 0 reads slot 2, which holds id 3.
            const AlienRecord& q = alien_pool[2 - k];
            EXPECT_EQ(by_value(q.waypoint[0]), across[k] * s1) << name << k;
            EXPECT_EQ(by_value(q.waypoint[1]), -4.0f * s2) << name << k;
            EXPECT_EQ(by_value(q.waypoint[2]), 8.0f) << name << k;
            EXPECT_NEAR(q.destination[0], 10.0f + across[k] * s1, 1e-4f) << name << k;
            EXPECT_NEAR(q.destination[1], 20.0f + 4.0f * s2, 1e-4f) << name << k;
            // The leader's height of 1 plus the waypoint's 8.
            EXPECT_EQ(by_value(q.destination[2]), 9.0f) << name << k;
            EXPECT_EQ(by_value(q.motion), 1) << name << k;
            EXPECT_EQ(by_value(q.leader), alien_handle(leader)) << name << k;
        }
    }
}

// ---- sounds ----

class SoundCommandTest : public WorldCommandTest {
protected:
    // Both samples hold the same wave and loop, so they differ by name alone and a voice does not
    // run out by itself in the middle of a test. The voices must exist before a sample is added,
    // and both asserts stop a test that would otherwise compare null samples.
    void SetUp() override {
        WorldCommandTest::SetUp();
        ASSERT_EQ(voices_init(1), 1);
        const datakit::Bytes wave = datakit::wave_file(datakit::synth_tone(200.0, 0.5, 11025, 8, 6000));
        hum = SndAddSample("HUM", wave.data(), uint32_t(wave.size()), 0x7FFF, SAMPLE_LOOP);
        buzz = SndAddSample("BUZZ", wave.data(), uint32_t(wave.size()), 0x7FFF, SAMPLE_LOOP);
        ASSERT_TRUE(hum && buzz);
    }
    // Takes the sound down before the base fixture, the reverse of SetUp.
    void TearDown() override {
        SndShutdown();
        WorldCommandTest::TearDown();
    }
    // The active list is a ring whose head is not a voice, so the walk ends on coming back to it.
    // A stopped or finished voice can still be linked there and is left out of the count.
    int voices_of(SoundSample* s) {
        int n = 0;
        for (SoundVoice* v = sound_state.active.next; v != &sound_state.active; v = v->next)
            n += v->sample == s && !(v->status & (VOICE_FINISHED | VOICE_STOPPED));
        return n;
    }
    SoundSample* hum = nullptr;
    SoundSample* buzz = nullptr;
};

TEST_F(SoundCommandTest, ALoopingSoundIsHeldAndAnEmptyNameStopsIt) {
    AlienRecord* a = run("prog: loopsound \"HUM\" | end");
    ASSERT_NE(by_value(a->voice), 0u);
    EXPECT_EQ(voice_from_handle(a->voice)->sample, hum);
    // The record keeps a reference to the name, resolved here for 4 bytes: three letters and the
    // closing zero. BUZZ below needs 5.
    EXPECT_STREQ(reinterpret_cast<const char*>(cmd_resolve(a->loop_sound, 4)), "HUM");
    load_program("prog: loopsound ~ | end");
    // Loading another program does not move the alien to it, so the resume point is set by hand.
    // The record keeps its voice from the first run, and that is what the empty name has to stop.
    a->resume_point = at("prog");
    alien_run_commands(a);
    EXPECT_EQ(by_value(a->voice), 0u);
    EXPECT_EQ(by_value(a->loop_sound), 0u);
    EXPECT_EQ(voices_of(hum), 0);
}

// The record has one voice slot. If the first voice were not stopped when the second took it, the
// loop would have no owner left and would sound on after the alien was gone.
TEST_F(SoundCommandTest, AKeptVoiceGivesUpItsSlotBeforeTheNextIsTaken) {
    AlienRecord* a = run("prog: sound 0x04 \"HUM\" | sound 0x04 \"BUZZ\" | end");
    // The first is stopped: the record holds the second, which ends with the alien.
    EXPECT_EQ(voices_of(hum), 0);
    ASSERT_NE(by_value(a->voice), 0u);
    EXPECT_EQ(voice_from_handle(a->voice)->sample, buzz);
    EXPECT_STREQ(reinterpret_cast<const char*>(cmd_resolve(a->loop_sound, 5)), "BUZZ");
    // Removing the alien must end the voice it holds, since nothing else would stop a looping
    // sample.
    alien_remove(a);
    EXPECT_EQ(voices_of(buzz), 0);
}

TEST_F(SoundCommandTest, AKeptVoiceAskedForOnlyWhenSilentGoesOnWhilePlaying) {
    // A program that asks every frame for its loop unless it plays already.
    AlienRecord* a = run("prog: here | sound 0x06 \"HUM\" | end");
    // Mode 0x06 joins two bits seen apart in the table below: 0x04 ties the voice to the alien and
    // 0x02 plays the sample just when it is silent.
    ASSERT_NE(by_value(a->voice), 0u);
    SoundVoice* first = voice_from_handle(a->voice);
    ASSERT_NE(first, nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        alien_run_commands(a);
        EXPECT_EQ(voices_of(hum), 1) << frame;
        // The count alone would also be 1 if the loop were stopped and started again each frame.
        // The same voice pointer shows that it was left running.
        EXPECT_EQ(voice_from_handle(a->voice), first) << frame;
        EXPECT_FALSE(first->status & (VOICE_FINISHED | VOICE_STOPPED)) << frame;
    }
    // Another sample asked for the same way does take the slot, and the first stops.
    load_program("prog: sound 0x06 \"BUZZ\" | end");
    a->resume_point = at("prog");
    alien_run_commands(a);
    // HUM is playing but BUZZ is not, so the wish to play only when silent concerns the sample
    // asked for, not the slot.
    EXPECT_EQ(voices_of(hum), 0);
    ASSERT_NE(by_value(a->voice), 0u);
    EXPECT_EQ(voice_from_handle(a->voice)->sample, buzz);
}

// The point stored depends on the source. A turned voice keeps the bare offset (1, 0, 0), while
// the other positioned ones keep arena coordinates, such as (1, 2, 5.75) for an attachment point
// 2.75 above the grunt's position.
TEST_F(SoundCommandTest, SamplesPlayFromWhereTheModeSays) {
    struct Case {
        const char* what;
        const char* program;
        int voices;
        uint8_t source;
        float point[3];
    };
    // The grunt at (1, 2, 3).
    const Case cases[] = {
        {"at its position, fixed", "sound 0x00 \"HUM\"", 1, VOICE_AT_POINT, {1, 2, 3}},
        {"at its position, followed", "sound 0x04 \"HUM\"", 1, VOICE_FOLLOW, {1, 2, 3}},
        {"an offset turned with it", "sound 0x10 1.0 0.0 0.0 \"HUM\"", 1, VOICE_TURNED, {1, 0, 0}},
        {"at an attachment point", "sound 0x20 1 \"HUM\"", 1, VOICE_FOLLOW, {1, 2, 5.75f}},
        {"a fixed point", "sound 0x40 7.0 8.0 9.0 \"HUM\"", 1, VOICE_AT_POINT, {7, 8, 9}},
        {"restarted", "sound 0x00 \"HUM\" | sound 0x01 \"HUM\"", 1, VOICE_AT_POINT, {1, 2, 3}},
        {"only when not playing", "sound 0x00 \"HUM\" | sound 0x02 \"HUM\"", 1, VOICE_AT_POINT, {1, 2, 3}},
        {"twice", "sound 0x00 \"HUM\" | sound 0x00 \"HUM\"", 2, VOICE_AT_POINT, {1, 2, 3}},
        {"stopped, every voice", "sound 0x00 \"HUM\" | sound 0x00 \"HUM\" | sound 0x03 \"HUM\"", 0, 0, {}},
        {"without a position", "sound 0x80 \"HUM\"", 1, 0, {}},
        {"mode 3 without a position plays nothing", "sound 0x83 \"HUM\"", 0, 0, {}},
    };
    for (const Case& c : cases) {
        // Voices at fixed points are not held by their alien, so those of the case before must be
        // stopped or they would be counted here.
        SndStopAll();
        run("prog: " + std::string(c.program) + " | end", [](AlienRecord& r) {
            r.position[0] = 1, r.position[1] = 2, r.position[2] = 3;
            // The attachment point is worked out from the position, so it has to be brought up to
            // date after the move.
            alien_update_transform(&r);
        });
        EXPECT_EQ(voices_of(hum), c.voices) << c.what;
        // A source of 0 in the table stands for a voice without a position, whose point is not
        // compared.
        if (!c.voices || !c.source) continue;
        SoundVoice* v = SndFindVoice(hum);
        ASSERT_NE(v, nullptr) << c.what;
        EXPECT_EQ(v->source, c.source) << c.what;
        EXPECT_EQ(v->effects, 0x0E) << c.what;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(v->point[k], c.point[k], 1e-4f) << c.what << k;
    }
    SndStopAll();
    run("prog: sound 0x00 \"NOSUCH\" | end");
    EXPECT_THAT(log(), HasSubstr("XG #1 sfx not found: NOSUCH"));
}

// ---- damage groups, materials, lights ----

class GroupCommandTest : public WorldCommandTest {
protected:
    // The group number lives in the top byte of a polygon's flags, and the low byte starts at
    // zero. The arena gets a handle to the table, and the fixture keeps the plain pointer for
    // reading results.
    void SetUp() override {
        WorldCommandTest::SetUp();
        auto* p = static_cast<Polygon*>(level_alloc(sizeof(Polygon) * 4));
        std::memset(p, 0, sizeof(Polygon) * 4);
        const uint32_t groups[4] = {1, 2, 5, 5};
        for (int i = 0; i < 4; ++i) p[i].flags = groups[i] << 24;
        polygons = p;
        arena_table[0].polygons = mem_handle(p);
        arena_table[0].polygon_count = 4;
    }
    // Returns just the low byte, where 0x10 marks a hidden polygon and 0x20 a passable one; the
    // group number in the top byte is cut off.
    uint32_t flags(int i) const {
        const Polygon p = polygons[i];
        return p.flags & 0xFF;
    }
    Polygon* polygons = nullptr;
};

// The state is kept twice, as a bit per group in the arena's masks and as flags on each polygon,
// and both must agree. Operation 0 on group 5 sets bit 5 in both masks and 0x10 | 0x20 = 0x30 on
// the polygons; operation 5 then takes away the passable half.
TEST_F(GroupCommandTest, GroupStatesSetTheirPolygonsAndTheArenasMasks) {
    struct Case {
        const char* what;
        const char* program;
        uint32_t hidden, passable;
        uint32_t flags_of_5;
    };
    const Case cases[] = {
        {"hidden and passable", "group 5 0", 1u << 5, 1u << 5, 0x30},
        {"hidden, then shown again", "group 5 2 | group 5 3", 0, 0, 0x00},
        {"passable", "group 5 4", 0, 1u << 5, 0x20},
        {"passable, then solid", "group 5 0 | group 5 5", 1u << 5, 0, 0x10},
        {"an op of no meaning shows and blocks", "group 5 0 | group 5 9", 0, 0, 0x00},
        {"a group past the masks' 32", "group 40 0", 0, 0, 0x00},
    };
    for (const Case& c : cases) {
        ArenaRecord& arena = arena_table[0];
        arena.hidden_groups = arena.nonsolid_groups = 0;
        // Clears what the last case left on the polygons but keeps the top byte, without which
        // they would lose their group.
        for (int i = 0; i < 4; ++i) polygons[i].flags &= ~0xFFu;
        run("prog: " + std::string(c.program) + " | end");
        EXPECT_EQ(by_value(arena.hidden_groups), c.hidden) << c.what;
        EXPECT_EQ(by_value(arena.nonsolid_groups), c.passable) << c.what;
        EXPECT_EQ(flags(2), c.flags_of_5) << c.what;
        EXPECT_EQ(flags(3), c.flags_of_5) << c.what;
        // Polygons of groups 1 and 2 must stay untouched in every case, also for group 40, which
        // would shift past the end of a 32-bit mask.
        EXPECT_EQ(flags(0) | flags(1), 0u) << c.what;
    }
}

TEST_F(GroupCommandTest, GroupEntriesCountFromOneAndGroupZeroNamesNone) {
    ArenaRecord& arena = arena_table[0];
    // Groups count from 1 and entries from 0, so group 5 uses entry 4. Sixteen entries exist for
    // this purpose: 17 - 1 = 16 wraps to entry 0.
    run("prog: groupreact 5 0x83 | grouphit 0x12 5 prog | grouphits 5 -7 | groupreact 17 4 | end");
    EXPECT_EQ(by_value(arena.group_reaction[4]), 0x83);
    EXPECT_EQ(by_value(arena.group_hit_mask[4]), 0x12);
    EXPECT_EQ(by_value(arena.group_program[4]), at("prog"));
    EXPECT_EQ(by_value(arena.group_hits[4]), -7);
    EXPECT_EQ(by_value(arena.group_reaction[0]), 4);  // group 17 wraps onto group 1's entry
    // Bit 0x80 of a reaction hides the group.
    EXPECT_EQ(flags(2), 0x10u);
    EXPECT_EQ(by_value(arena.hidden_groups), 1u << 5);

    // Group 0: nothing anywhere, the record around the arrays untouched.
    std::vector<uint8_t> before(sizeof arena);
    std::memcpy(before.data(), &arena, sizeof arena);
    run("prog: groupreact 0 0x83 | grouphit 0xFF 0 prog | grouphits 0 99 | bossbar 0 0 100 | end",
        [](AlienRecord&) { damp.gun_firing = 1; });
    const AlienHandle chain = arena.aliens;  // the run made a grunt: the chain head moved
    std::memcpy(before.data() + offsetof(ArenaRecord, aliens), &chain, sizeof chain);
    EXPECT_EQ(std::memcmp(before.data(), &arena, sizeof arena), 0);
    EXPECT_EQ(by_value(damp.boss_alien), 0u);
}

// The operands are the operation, the lowest and highest group, and how many groups below and
// above the floor's get the inverse. With 2, 1, 8, 1, 1 and the floor in group 5, groups 4 to 6
// are shown and 1, 2, 3, 7 and 8 hidden.
TEST_F(GroupCommandTest, TheFloorsGroupAndItsNeighboursTakeTheInverseOp) {
    ArenaRecord& arena = arena_table[0];
    damp.floor_polygon = mem_handle(&polygons[2]);  // group 5
    // Hide groups 1 to 8 but 4 to 6 (around the floor's 5), which are shown.
    arena.hidden_groups = (1u << 4) | (1u << 6);
    run("prog: floorgroups 2 1 8 1 1 | end");
    uint32_t expected = 0;
    for (int g : {1, 2, 3, 7, 8}) expected |= 1u << g;
    EXPECT_EQ(by_value(arena.hidden_groups), expected);
    EXPECT_EQ(flags(0), 0x10u);  // group 1
    EXPECT_EQ(flags(2), 0x00u);  // group 5: shown
    // The floor's group outside low..high: nothing.
    arena.hidden_groups = 0;
    // Group 5 lies below 6, so the command does nothing at all; it does not go on to hide 6 to 8.
    run("prog: floorgroups 2 6 8 1 1 | end");
    EXPECT_EQ(by_value(arena.hidden_groups), 0u);
    // No floor: nothing.
    damp.floor_polygon = 0;
    run("prog: floorgroups 2 1 8 1 1 | end");
    EXPECT_EQ(by_value(arena.hidden_groups), 0u);
}

// Plain shatter passes no burst, while the two forms with a point set the burst first and then
// shatter the group. The form without a direction passes zeros for it.
TEST_F(GroupCommandTest, ColoursAndShattersGoToTheDamageGroups) {
    run("prog: groupcolour 3 -77 | shatter 2 1.5 4.0 9.0 | shatterdir 2 1.5 4.0 9.0 1.0 2.0 3.0 0.0 0.0 -1.0 | "
        "shatterat 5 2.0 3.0 4.0 7.0 8.0 9.0 | end");
    EXPECT_THAT(effects.calls, ElementsAre("colour 3 -77", "shatter 2 life 1.5 size 4.0 speed 9.0",
                                           "burst 1.0 2.0 3.0 dir 0.0 0.0 -1.0",
                                           "shatter 2 life 1.5 size 4.0 speed 9.0",
                                           "burst 7.0 8.0 9.0 dir 0.0 0.0 0.0",
                                           "shatter 5 life 2.0 size 3.0 speed 4.0"));
}

// A fade of one second advances by 65536 / 30 = 2184 a tick, where 65536 is the whole way. A time
// of 0 gives the whole way at once instead of a division by zero. Light 4 is refused with a
// message.
TEST_F(WorldCommandTest, LightFadesStartFromTheLightsColour) {
    // Values the fade has to pick up as its start. They differ from the target's 1 and 4, so from
    // and to cannot be confused.
    light_colours[2][0] = 10;
    light_colours[2][3] = 200;
    run("prog: lightfade 2 1 2 3 4 1.0 | lightfade 1 5 6 7 8 0.0 | lightfade 4 1 1 1 1 1.0 | end");
    EXPECT_EQ(light_fades.active[2] & 1, 1);
    EXPECT_EQ(light_fades.fade[2].rate, 65536 / 30);
    EXPECT_EQ(light_fades.fade[2].accumulator, 0);
    EXPECT_EQ(light_fades.fade[2].from[0], 10);
    EXPECT_EQ(light_fades.fade[2].from[3], 200);
    EXPECT_EQ(light_fades.fade[2].to[0], 1);
    EXPECT_EQ(light_fades.fade[2].to[3], 4);
    EXPECT_EQ(light_fades.fade[1].rate, 0x10000);  // done by the next tick
    EXPECT_THAT(log(), HasSubstr("Illegal transparency fade"));
}

// Frames count from 1: frame 3 changes the texels, and frame 1 brings back those the material
// started with. A name that no material has is passed over.
TEST_F(WorldCommandTest, AnArenasMaterialIsAnimatedByName) {
    load_program("prog: matanim \"EXPLO\" 0 3.0 | end\nback: matanim \"EXPLO\" 0 1.0 | matanim \"NONE\" 0 2.0 | end");
    Material* explo = material_find("EXPLO");
    ASSERT_NE(explo, nullptr);
    // A material is looked up through the arena's own table, so it needs an entry there even
    // though material_find already knows it.
    auto** table = static_cast<Material**>(level_alloc(sizeof(Material*)));
    table[0] = explo;
    arena_table[0].material_table = mem_handle(table);
    arena_table[0].texture_name_count = 1;
    const uint8_t* texels = material_texels(*explo);
    // Copied before any command runs, because the animation rewrites the texels in place and the
    // pointer would then show the new ones.
    const std::vector<uint8_t> first(texels, texels + 32 * 32);
    AlienRecord* a = grunt();
    alien_run_commands(a);
    EXPECT_NE(std::memcmp(first.data(), texels, first.size()), 0);
    a->resume_point = at("back");
    alien_run_commands(a);
    EXPECT_EQ(std::memcmp(first.data(), texels, first.size()), 0);
}

// ---- the view and the hero ----

TEST_F(WorldCommandTest, ViewAndHeroFields) {
    struct Case {
        const char* what;
        const char* program;
        std::function<void()> setup;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"the camera's pitch, and the call ends", "campitch #12 | rank 5",
         [] { damp.current_arena = arena_handle(&arena_table[1]); },
         [&] {
             // The pitch goes to the arena the hero is in, TOWER here, not to the alien's PLAZA.
             // The rank stays 0 because campitch ends the call before the next command.
             EXPECT_EQ(by_value(arena_table[1].camera_pitch), 12.0f);
             EXPECT_EQ(by_value(newest()->rank), 0);
         }},
        {"the sky", "sky -3", nullptr, [] { EXPECT_EQ(game_state.sky_mode, -3); }},
        {"zoom in sniper view", "zoomto 5.0 | zoomto 3.0",
         [] {
             damp.sniper_mode = 1, damp.sniper_state = 1;
             // The first zoomto raises this to 5, and the 3 that follows does not bring it down
             // again.
             camera.focal = 2.4f;
         },
         [] { EXPECT_EQ(by_value(camera.focal), 5.0f); }},
        {"no zoom out of sniper view", "zoomto 5.0", [] { camera.focal = 2.4f; },
         [] { EXPECT_EQ(by_value(camera.focal), 2.4f); }},
        {"the flash only rises", "flash #40.7 | flash #10", nullptr, [] { EXPECT_EQ(damp.flash, 40); }},
        {"the hurt amount 1 is 5", "hurtamount 1", nullptr, [] { EXPECT_EQ(by_value(damp.hurt_amount), 5.0f); }},
        {"not while the hero is still hurt", "hurtamount 1", [] { damp.hurt_cooldown = 0.5f; },
         [] { EXPECT_EQ(by_value(damp.hurt_amount), 0.0f); }},
        {"other amounts always", "hurtamount 7", [] { damp.hurt_cooldown = 0.5f; },
         [] { EXPECT_EQ(by_value(damp.hurt_amount), 7.0f); }},
        {"the hurt cooldown set, then added to", "hurtcool 0 2.5 | hurtcool 1 1.0", nullptr,
         [] { EXPECT_EQ(by_value(damp.hurt_cooldown), 3.5f); }},
        {"a statistic", "stat 1 5 | stat 0 9", [] { damp.stats[4] = 2; }, [] { EXPECT_EQ(by_value(damp.stats[4]), 7); }},
        // A program's own numbers: the counter wraps round as a 32-bit number.
        {"a statistic past the largest", "stat 1 2000000000", [] { damp.stats[4] = 2000000000; },
         [] { EXPECT_EQ(by_value(damp.stats[4]), int32_t(4000000000u)); }},
        {"a shake", "shake 6.0", nullptr, [] { EXPECT_THAT(level_calls, ElementsAre("shake 6")); }},
        {"a message", "message 3 \"HELLO\" 4.0", nullptr, [] { EXPECT_THAT(level_calls, ElementsAre("message HELLO 3 4")); }},
        {"the level's end", "endlevel 50", nullptr,
         [] {
             // Code 50 ends the level by way of the teleport request and calls no cut-scene. In
             // the next row 51 does the reverse.
             EXPECT_EQ(by_value(damp.teleport_arena), TELEPORT_END_LEVEL);
             EXPECT_TRUE(effects.calls.empty());
         }},
        {"a cut-scene code", "endlevel 51", nullptr,
         [] {
             EXPECT_EQ(by_value(damp.teleport_arena), 0u);
             EXPECT_THAT(effects.calls, ElementsAre("cutscene 51"));
         }},
        {"a grenade's path", "projpath 0", nullptr, [] { EXPECT_THAT(effects.calls, ElementsAre("grenade path 0")); }},
    };
    for (const Case& c : cases) {
        level_calls.clear();
        // Gives each row fresh fakes, so a row that expects no calls is not upset by those of the
        // row before.
        install_effect_fakes();
        damp = DampRecord{};
        // Clearing the record also wiped the hero's arena, which has to be put back before the
        // setup, as that may choose another.
        damp.current_arena = arena_handle(&arena_table[0]);
        game_state.sky_mode = 0;
        run("prog: " + std::string(c.program) + " | end", [&](AlienRecord&) {
            if (c.setup) c.setup();
        });
        SCOPED_TRACE(c.what);
        c.check();
    }
}

// Operands and pushes are speeds per second, while the record holds the step for one frame, hence
// FRAME_TIME in the checks. With the hero 10 along y from the alien, a push of 6 away from it is
// (0, 6). A hero already in state 901, or in 800, keeps his state and is not pushed.
TEST_F(WorldCommandTest, KnockBack) {
    struct Case {
        const char* what;
        const char* program;
        int32_t priority, state;
        float heading;
        float push[2];
        float rise;
        int32_t state_after;
    };
    // The grunt at the origin, the hero at (0, 10).
    const Case cases[] = {
        {"along the alien's heading", "knock 0 3.0 4.0 2.0", 0, 100, 0.0f, {-3.0f, -4.0f}, 2.0f, 901},
        {"turned", "knock 0 3.0 4.0 2.0", 0, 100, 90.0f, {-4.0f, -3.0f}, 2.0f, 901},
        {"away from the alien", "knock 1 6.0 1.0", 0, 100, 0.0f, {0.0f, 6.0f}, 1.0f, 901},
        {"already knocked back", "knock 1 6.0 1.0", 9, 901, 0.0f, {0.0f, 0.0f}, 0.0f, 901},
        {"climbing", "knock 1 6.0 1.0", 0, 800, 0.0f, {0.0f, 0.0f}, 0.0f, 800},
    };
    for (const Case& c : cases) {
        damp = DampRecord{};
        damp.current_arena = arena_handle(&arena_table[0]);
        damp.position[1] = 10.0f;
        damp.state_priority = c.priority;
        damp.state_number = c.state;
        // Set in each case because the command leaves sniper view even when it then refuses to
        // push the hero.
        damp.sniper_mode = 1;
        damp.gun_firing = 1;
        sniper_leaves = 0;
        run("prog: " + std::string(c.program) + " | end", [&](AlienRecord& r) { r.heading = c.heading; });
        EXPECT_EQ(sniper_leaves, 1) << c.what;  // sniper view is left in every case
        EXPECT_NEAR(damp.knock_back[0], c.push[0] * FRAME_TIME, 1e-5f) << c.what;
        EXPECT_NEAR(damp.knock_back[1], c.push[1] * FRAME_TIME, 1e-5f) << c.what;
        EXPECT_EQ(by_value(damp.vertical_speed), c.rise) << c.what;
        EXPECT_EQ(by_value(damp.state_number), c.state_after) << c.what;
        // Every case that pushes the hero has a rise above 0 and the refused ones have 0, so the
        // rise also tells which other fields must have changed.
        const bool knocked = c.rise != 0.0f;
        EXPECT_EQ(by_value(damp.state_priority), knocked ? 9 : c.priority) << c.what;
        EXPECT_EQ(by_value(damp.gun_firing), knocked ? 0 : 1) << c.what;
    }
}

// The zone is a box from -5 to 5 around the origin, where the hero stands. In the air he is pulled
// down by a frame's share of 128; on a floor plane he is turned to 90 and given speed along it
// instead. Mode 0 ends the slide.
TEST_F(WorldCommandTest, ASlideZoneCushionsAndSteersOrPullsDown) {
    auto* entry = static_cast<ArenaEntry*>(level_alloc(sizeof(ArenaEntry)));
    *entry = ArenaEntry{ENTRY_SLIDE, 0, 0, -5, -5, -5, 5, 5, 5};
    arena_table[0].entries = mem_handle(entry);
    arena_table[0].entry_count = 1;
    run("prog: slidezone 1 90.0 10.0 | end");
    EXPECT_EQ(by_value(damp.slide_cushion), 1);
    EXPECT_EQ(by_value(damp.vertical_speed), -FRAME_TIME * 128.0f);
    // Cushion and fall speed are cleared so that the second run's values are its own, and the 0
    // checked for the speed shows that a hero on the floor is not pulled.
    damp.slide_cushion = 0;
    damp.vertical_speed = 0.0f;
    damp.floor_plane = 1;
    run("prog: slidezone 1 90.0 10.0 | end");
    EXPECT_EQ(by_value(damp.heading), 90.0f);
    EXPECT_EQ(by_value(damp.vertical_speed), 0.0f);
    EXPECT_GT(by_value(damp.slide_velocity[1]), 0.0f);  // steered along 90
    // A slide under way, with a state priority, for mode 0 to end; both must fall back to 0.
    damp.slide = 1;
    damp.state_priority = 5;
    run("prog: slidezone 0 | end");
    EXPECT_EQ(by_value(damp.slide), 0);
    EXPECT_EQ(by_value(damp.state_priority), 0);
    // Outside every zone nothing happens.
    damp.position[0] = 50.0f;
    damp.slide_cushion = 0;
    run("prog: slidezone 1 90.0 10.0 | end");
    EXPECT_EQ(by_value(damp.slide_cushion), 0);
}

// A group's bar is the full amount less its hits: 100 - 30 = 70 for group 2, and 10 - 15 = -5 for
// group 3. A variable counts down its range: 25 of 0 to 100 leaves three quarters of 200, which is
// 150. For -100 the sum gives 400, held at 200.
TEST_F(GroupCommandTest, TheBossBarShowsAGroupsHitsOrAVariablesRange) {
    struct Case {
        const char* what;
        const char* program;
        int gun;
        // A 0 in the table means no bar was asked for. The row with -5 still names the boss and
        // stores the health, but sets no time.
        int32_t health;
        float time;
    };
    const Case cases[] = {
        {"a group's hits", "bossbar 0 2 100", 1, 70, 1.0f},
        {"an arena variable", "bossbar 1 1 0.0 100.0 200", 1, 150, 1.0f},
        {"a variable past the four reads the first", "bossbar 1 7 0.0 100.0 200", 1, 100, 1.0f},
        {"never more than full", "bossbar 1 2 0.0 100.0 200", 1, 200, 1.0f},
        {"empty: no bar", "bossbar 0 3 10", 1, -5, 0.0f},
        {"only while the gun fires", "bossbar 0 2 100", 0, 0, 0.0f},
        {"a mode of no meaning", "bossbar 2 | rank 5", 1, 0, 0.0f},
    };
    for (const Case& c : cases) {
        ArenaRecord& arena = arena_table[0];
        // The arena's own program record carries the bar's health and is made live for it, so it
        // is blanked before each case.
        arena.program = AlienRecord{};
        arena.group_hits[1] = 30;
        arena.group_hits[2] = 15;
        arena.variables[0] = 50.0f;
        arena.variables[1] = 25.0f;
        arena.variables[2] = -100.0f;
        arena.script_flags = 0x40000000;  // what lies past the variables
        damp = DampRecord{};
        damp.current_arena = arena_handle(&arena_table[0]);
        damp.gun_firing = c.gun;
        run("prog: " + std::string(c.program) + " | end");
        EXPECT_EQ(by_value(damp.boss_bar_time), c.time) << c.what;
        const bool shown = c.gun && c.health != 0;
        // When nothing is shown the handle must be 0, not the one left by an earlier case.
        EXPECT_EQ(by_value(damp.boss_alien), shown ? alien_handle(&arena.program) : 0u) << c.what;
        if (!shown) continue;
        EXPECT_EQ(by_value(arena.program.live), 1) << c.what;
        EXPECT_EQ(by_value(arena.program.health), c.health) << c.what;
    }
}

// Naming an arena just files a request with place and heading. teleportrel without offsets keeps
// the hero's own place and heading; with them it adds to these, so x goes from 1 to 1 + 1 = 2 and
// the heading from 30 to 30 + 15 = 45.
TEST_F(WorldCommandTest, TeleportsMoveTheHeroOrAskForTheArena) {
    damp.position[0] = 1.0f;
    damp.heading = 30.0f;
    run("prog: teleport \"TOWER\" 4.0 5.0 6.0 90.0 | end");
    EXPECT_EQ(by_value(damp.teleport_arena), arena_handle(&arena_table[1]));
    EXPECT_EQ(by_value(damp.teleport_position[2]), 6.0f);
    EXPECT_EQ(by_value(damp.teleport_heading), 90.0f);
    EXPECT_EQ(by_value(damp.position[0]), 1.0f);  // the level frame carries it out

    run("prog: teleportrel \"CDEAD\" | end");
    EXPECT_EQ(by_value(damp.teleport_arena), arena_handle(&arena_table[2]));
    EXPECT_EQ(by_value(damp.teleport_position[0]), 1.0f);
    EXPECT_EQ(by_value(damp.teleport_heading), 30.0f);
    run("prog: teleportrel ~ \"CLINK\" 1.0 2.0 3.0 15.0 | end");
    EXPECT_EQ(by_value(damp.teleport_arena), arena_handle(&arena_table[3]));
    EXPECT_EQ(by_value(damp.teleport_position[0]), 2.0f);
    EXPECT_EQ(by_value(damp.teleport_position[2]), 3.0f);
    EXPECT_EQ(by_value(damp.teleport_heading), 45.0f);

    // A missing arena stops the program.
    damp.teleport_arena = 0;
    AlienRecord* a = run("prog: teleport \"MARS\" 4.0 5.0 6.0 90.0 | rank 5 | end");
    // A resume point of 0 means the program is over for good, and the rank still at 0 shows that
    // the command after the teleport was not reached.
    EXPECT_EQ(by_value(a->resume_point), 0u);
    EXPECT_EQ(by_value(a->rank), 0);
    EXPECT_EQ(by_value(damp.teleport_arena), 0u);
    EXPECT_THAT(log(), HasSubstr("Teleport MARS not found"));
    a = run("prog: teleportrel ~ \"VENUS\" 1.0 2.0 3.0 15.0 | rank 5 | end");
    EXPECT_EQ(by_value(a->rank), 0);
    EXPECT_THAT(log(), HasSubstr("Teleport VENUS not found"));

    // An empty name moves him at once.
    run("prog: teleport ~ 4.0 5.0 6.0 90.0 | end");
    EXPECT_EQ(by_value(damp.position[0]), 4.0f);
    // The previous position moves along with the position, so the jump does not look like a
    // stretch travelled within one frame.
    EXPECT_EQ(by_value(damp.previous_position[1]), 5.0f);
    EXPECT_EQ(by_value(damp.heading), 90.0f);
}

// Both commands fill the same field for the neighbouring arena and differ in whether it is shown.
// An unknown name clears the field.
TEST_F(WorldCommandTest, ArenasAreShownAndPreloadedByName) {
    run("prog: bspshow \"TOWER\" | end");
    EXPECT_EQ(by_value(damp.adjacent_arena), arena_handle(&arena_table[1]));
    EXPECT_EQ(by_value(damp.adjacent_shown), 1);
    run("prog: bspshow \"NONE\" | end");
    EXPECT_EQ(by_value(damp.adjacent_arena), 0u);
    // Follows a run that set the shown mark, so the 0 checked below has to come from preload
    // itself.
    run("prog: preload \"CDEAD\" | end");
    EXPECT_EQ(by_value(damp.adjacent_arena), arena_handle(&arena_table[2]));
    EXPECT_EQ(by_value(damp.adjacent_shown), 0);
}

// fanoff and fanoff2 end in the same call, as do fanpower and fanpower2. The recorded text gives
// floats one decimal, which is why the conveyor's 0.25 reads 0.2, and puts the fan's name before
// fanhero's number.
TEST_F(WorldCommandTest, FanCommandsCallTheFans) {
    run("prog: fan 3 \"LIFT\" 1 2 5.5 | fanbox \"BOX\" 1 2 3 4 5 6 0 1 2.0 | conveyor 4 \"BELT\" 1.5 1 0 0 0.5 0.25 | "
        "fanoff \"LIFT\" | fanoff2 \"BOX\" | fanpower \"BELT\" 2.0 3.0 | fanpower2 \"BELT\" 4.0 0.0 | fanhero 1 \"BELT\" | end");
    EXPECT_THAT(effects.calls,
                ElementsAre("fan 3 LIFT 1 2 5.5", "fan box BOX 1 2 3 4 5 6 0 1 2.0", "conveyor 4 BELT 1.5 1 0 0 0.5 0.2",
                            "fan off LIFT", "fan off BOX", "fan power BELT 2.0 3.0", "fan power BELT 4.0 0.0",
                            "fan hero BELT 1"));
}

}  // namespace
