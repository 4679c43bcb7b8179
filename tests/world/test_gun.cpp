// The hero's gun: how a box is scored for aiming, which alien (or part of one) it hits and
// what the hit does to it, the wall ahead when nothing qualifies, the chain gun, the hit
// effects and their ricochets, and the frame-passed test of the animations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "aliens/allocenm.h"
#include "aliens/cmdfile.h"
#include "aliens/models.h"
#include "datakit/cmdasm.h"
#include "datakit/modelkit.h"
#include "datakit/sounds.h"
#include "fight_fixture.h"
#include "host/headless/headless.h"
#include "platform/random.h"
#include "platform/sound.h"
#include "world/gun.h"
#include "world/hero.h"
#include "world/polygroups.h"
#include "world/ruderuza.h"

namespace {

constexpr int MODEL_SLOT = 5;  // an enemy table entry the tests build their model into
constexpr int WALL_GROUP = 3;

struct Kill {
    AlienRecord* alien;
    float point[3];
    float angle;
};

class GunTest : public FightTest {
protected:
    void SetUp() override {
        FightTest::SetUp();
        datakit::Scene s = room(0);
        // The east wall (x = 40) is a damage group.
        for (datakit::SceneTriangle& t : s.triangles)
            if (t.p[0].x == 40 && t.p[1].x == 40 && t.p[2].x == 40) t.flags |= uint32_t(WALL_GROUP) << 24;
        datakit::Scene panel;  // the second arena: one wall panel at x = 34 and nothing else
        panel.add_quad({34, 15, 0}, {34, 25, 0}, {34, 25, 10}, {34, 15, 10}, -9);
        panel.add_quad({34, 25, 0}, {34, 15, 0}, {34, 15, 10}, {34, 25, 10}, -9);
        make_arenas({s, panel});
        damp.adjacent_shown = 0;
        labels = load_commands(R"(prefix: .str "XGP"
ting:   .str "TING"
count:  add $1.0 1.0 | end
)");
        alien_pool_reset();
        ASSERT_EQ(voices_init(1), 1);
        for (int i = 0; i < 3; ++i) {
            const char* name = i == 0 ? "RICO1" : i == 1 ? "RICO2" : "RICO3";
            level_sounds[SND_RICO1 + i] = SndAddSample(name, rico.data(), uint32_t(rico.size()), 0x7FFF, 0);
        }
        SndAddSample("TING", rico.data(), uint32_t(rico.size()), 0x7FFF, 0);
        kills.clear();
        counted_kills = 0;
        removed_slot = -1;
        hero_hooks.alien_kill_at = [](AlienRecord* alien, const float point[3], float angle) {
            kills.push_back({alien, {point[0], point[1], point[2]}, angle});
        };
        hero_hooks.stats_count_kill = [](AlienRecord*) { ++counted_kills; };
        hero_hooks.inventory_remove_slot = [](int slot) { removed_slot = slot; };
        stand(20, 20, 0.0f);
        damp.gun_firing = 1;
        damp.turn_counter = 1;
        play.health = 100;
    }
    void TearDown() override {
        models_release_all();
        SndShutdown();
        FightTest::TearDown();
    }
    static void stand(float x, float y, float heading) {
        damp.position[0] = x, damp.position[1] = y, damp.position[2] = 0.0f;
        damp.heading = heading;
    }
    // An alien in arena i whose box is 2 x 2 x 3 standing at (x, y).
    AlienRecord* alien_at(int i, float x, float y) {
        AlienRecord* a = alien_alloc(arena(i));
        a->health = 50;
        a->full_health = 50;
        const float box[6] = {x - 1, y - 1, 0, x + 1, y + 1, 3};
        for (int k = 0; k < 6; ++k) a->box[k] = box[k];
        a->position[0] = x, a->position[1] = y;
        return a;
    }
    // The model of the given part names, each a small box; the parts' world boxes stand
    // around (x, y) one above the other, lowest first.
    void give_parts(AlienRecord* a, const std::vector<std::string>& names, float x, float y) {
        datakit::ModelDesc m;
        for (const std::string& n : names) {
            datakit::ModelPartDesc p{n, {}, {}};
            datakit::add_part_box(p, {-0.2, -0.2, 0}, {0.2, 0.2, 0.4}, -30);
            m.parts.push_back(p);
        }
        const datakit::Bytes block = datakit::model_block(m);
        auto* in_pool = static_cast<uint8_t*>(level_alloc(uint32_t(block.size())));
        std::memcpy(in_pool, block.data(), block.size());
        model_build(in_pool + 4, block.size() - 4, 1, &enemy_table[MODEL_SLOT], "T");  // behind its named word
        a->model = enemy_model_handle(MODEL_SLOT);
        ModelPart* parts = model_parts(enemy_table[MODEL_SLOT]);
        for (size_t i = 0; i < names.size(); ++i) {
            const float z = 0.3f * float(i);
            const float box[6] = {x - 0.2f, y - 0.2f, z, x + 0.2f, y + 0.2f, z + 0.3f};
            std::memcpy(parts[i].world_box, box, sizeof box);
        }
        a->flags_b |= ALIEN_KIND_PROGRAM;
        set_kind_u32(*a, 770, labels.at("prefix") + 1);
        set_kind_u32(*a, 774, 3);
        for (int k = 0; k < 16; ++k) {
            a->kind_data[782 - 720 + 2 * k] = 10;
            a->kind_data[782 - 720 + 2 * k + 1] = 0;
        }
    }
    static int16_t part_health(const AlienRecord& a, int slot) {
        return int16_t(a.kind_data[782 - 720 + 2 * slot] | a.kind_data[782 - 720 + 2 * slot + 1] << 8);
    }
    static int plays() { return headless_sound_calls_of(HeadlessSoundOp::Play); }

    std::map<std::string, uint32_t> labels;
    const datakit::Bytes rico = datakit::wave_file(datakit::synth_tone(900, 0.05, 11025, 8, 9000));
    static std::vector<Kill> kills;
    static int counted_kills;
    static int removed_slot;
};
std::vector<Kill> GunTest::kills;
int GunTest::counted_kills;
int GunTest::removed_slot;

// The box scores its squared distance, height counting twice; -1 out of range, out of the
// cone (wider for nearer and larger boxes, boxes counted at least 10 across), worse than
// the best, or behind a wall of the current arena or of the other one.  The muzzle is at
// (20, 20, 5), the hero's feet at z 0; the far cases face -y in the arena that is only
// the panel, the others +x in the room.
TEST_F(GunTest, TargetScoresTable) {
    struct Case {
        const char* what;
        bool open;
        float ahead, turn;  // the centre: this far, this many degrees off the heading
        float z, half;      // of the centre, and half the box's side
        float best;
        bool streaming;
        float score;
    };
    const Case cases[] = {
        {"straight ahead", false, 8, 0, 5, 1, -1, false, 64 + 4 * 25},
        {"its height counts twice", false, 8, 0, 8, 1, -1, false, 64 + 4 * 64},
        {"a small box reaches 150 as a box of 10", true, 149, 0, 5, 1, -1, false, 149 * 149 + 4 * 25},
        {"past it", true, 151, 0, 5, 1, -1, false, -1},
        {"a big box reaches farther", true, 151, 0, 5, 10, -1, false, 151 * 151 + 4 * 25},
        {"inside the cone (18 degrees at 32)", true, 32, 17, 5, 1, -1, false, 32 * 32 + 4 * 25},
        {"outside it", true, 32, 19, 5, 1, -1, false, -1},
        {"a big box has a wider cone", true, 32, 30, 5, 10, -1, false, 32 * 32 + 4 * 25},
        {"worse than the best", false, 8, 0, 5, 1, 63, false, -1},
        {"as good as the best", false, 8, 0, 5, 1, 164, false, 164},
        {"behind the other arena's panel", false, 16, 0, 5, 1, -1, false, -1},
        {"which is not looked at while streaming", false, 16, 0, 5, 1, -1, true, 256 + 100},
    };
    const float muzzle[3] = {20, 20, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        damp.streaming = c.streaming;
        damp.current_arena = arena_handle(arena(c.open ? 1 : 0));
        damp.adjacent_arena = c.open ? 0 : arena_handle(arena(1));
        damp.heading = c.open ? 270.0f : 0.0f;
        float sn, cs;
        sincos_deg(damp.heading + c.turn, sn, cs);
        const float centre[3] = {20 + c.ahead * cs, 20 + c.ahead * sn, c.z};
        const float box[6] = {centre[0] - c.half, centre[1] - c.half, centre[2] - c.half,
                              centre[0] + c.half, centre[1] + c.half, centre[2] + c.half};
        float hit[3], angle = -1.0f;
        const float score = gun_target_score(box, centre, c.best, hit, muzzle, &angle);
        if (c.score < 0) {
            EXPECT_EQ(score, -1.0f);
        } else {
            EXPECT_NEAR(score, c.score, c.score * 1e-4f);
        }
        if (c.score >= 0) {
            EXPECT_NEAR(angle, wrap360(damp.heading + c.turn), 1e-2f);
        }
    }
    damp.streaming = 0;
    damp.current_arena = arena_handle(arena(0));
    damp.adjacent_arena = arena_handle(arena(1));
    // At distance 0 the cone is (all but) 90 degrees on each side.
    const float at[3] = {20.01f, 20, 5}, box[6] = {19, 19, 4, 21, 21, 6};
    float hit[3], angle;
    damp.heading = 89.0f;
    EXPECT_GE(gun_target_score(box, at, -1, hit, muzzle, &angle), 0.0f);
    damp.heading = 91.0f;
    EXPECT_EQ(gun_target_score(box, at, -1, hit, muzzle, &angle), -1.0f);
}

TEST_F(GunTest, AnAnimationPassesAFrameBetweenTwoFramesInItsDirection) {
    struct Case {
        int32_t frame, step, old, now;
        int passed;
    };
    const Case cases[] = {
        {3, 1, 2, 5, 1},  {2, 1, 2, 5, 0},  {5, 1, 2, 5, 1}, {6, 1, 2, 5, 0},   // forward
        {1, 1, 6, 1, 1},  {7, 1, 6, 1, 1},  {3, 1, 6, 1, 0}, {6, 1, 6, 1, 0},   // forward, wrapped
        {3, 1, 3, 3, 0},  {3, -1, 3, 3, 0},                                     // no move
        {2, -1, 5, 2, 1}, {5, -1, 5, 2, 0}, {3, 0, 5, 2, 1}, {1, -1, 5, 2, 0},  // backward
        {7, -1, 1, 6, 1}, {0, -1, 1, 6, 1}, {6, -1, 1, 6, 1}, {3, 0, 1, 6, 0},  // backward, wrapped
    };
    for (const Case& c : cases)
        EXPECT_EQ(animation_frame_passed(c.frame, c.step, c.old, c.now), c.passed)
            << c.frame << " " << c.step << " " << c.old << " " << c.now;
}

// The sound of a hit plays when the arena has no debris yet, for more than one piece, or
// on every fourth frame: a busy arena ricochets four times more rarely.
TEST_F(GunTest, RicochetsInABusyArenaPlayEveryFourthFrame) {
    const float at[3] = {39, 20, 5};
    struct Case {
        const char* what;
        bool busy;
        int turn, count;
        const char* name;
        bool sound;
    };
    const Case cases[] = {
        {"a quiet arena", false, 1, 1, nullptr, true},   {"busy", true, 1, 1, nullptr, false},
        {"busy, fourth frame", true, 8, 1, nullptr, true}, {"busy, two pieces", true, 3, 2, nullptr, true},
        {"busy, its own sound", true, 3, 1, "TING", false}, {"its own sound", true, 4, 1, "TING", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chunk_ring_free(arena(0));
        if (c.busy) counted_chunk(0, 0, 100);
        damp.turn_counter = c.turn;
        headless_sound_clear_calls();
        const size_t before = ring(0).size();
        spawn_hit_effect(arena(0), at, c.name, c.count, HIT_STYLE_SPARKS);
        EXPECT_EQ(plays() > 0, c.sound);
        EXPECT_EQ(ring(0).size(), before + size_t(c.count));
        if (c.sound && c.name) {
            EXPECT_TRUE(SndIsPlaying(SndFindSample("TING")));
        }
    }
}

TEST_F(GunTest, HitStylesGiveTheirColoursAndSpeeds) {
    struct Case {
        int style;
        int blow_off;
        int base, range;
        float speed;
    };
    const Case cases[] = {{HIT_STYLE_PLAIN, 1, 3, 3, 1.0f}, {HIT_STYLE_PLAIN, 0, 13, 3, 1.0f},
                          {HIT_STYLE_SPARKS, 1, 37, -16, 0.5f}, {HIT_STYLE_DEBRIS, 1, 10, 3, 1.0f}, {7, 0, 10, 3, 1.0f}};
    const float at[3] = {20, 20, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        game_state.blow_off = c.blow_off;
        chunk_ring_free(arena(0));
        game_srand(3);
        spawn_hit_effect(arena(0), at, nullptr, 1, c.style);
        ASSERT_EQ(ring(0).size(), 1u);
        const ChunkRecord* d = ring(0)[0];
        EXPECT_EQ(d->kind, ChunkKind::Debris);
        EXPECT_EQ(d->priority, 0);
        EXPECT_EQ(d->poly.base_colour, c.base);
        EXPECT_EQ(d->poly.shade_range, c.range);
        EXPECT_LE(d->box_max[0], 0.5f * 1.5f * 0.5f + 1e-5f);  // size 0.5
        // The same draws as a plain piece, at the style's speed.
        ChunkRecord* same = chunk_alloc(arena_chunk_ring(arena(0)), 0);
        game_srand(3);
        random_below(3);  // the ricochet's pick
        chunk_init_debris(same, at, 0.5f, c.base, c.range);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(d->velocity[k], same->velocity[k] * c.speed) << k;
    }
}

// Nothing in the cone: the wall ahead is hit a unit short, its group told (the burst
// there, along the shot), sparks where no program ran and debris where one did.
TEST_F(GunTest, TheWallAheadIsHitAndItsGroupTold) {
    struct Case {
        const char* what;
        float heading;
        bool program;
        float point[3];
        int base;  // of the debris: the style
    };
    const Case cases[] = {
        {"a plain wall", 90.0f, false, {20, 39, 5}, 37},
        {"the group wall without a program", 0.0f, false, {39, 20, 5}, 37},
        {"the group wall's program", 0.0f, true, {39, 20, 5}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chunk_ring_free(arena(0));
        stand(20, 20, c.heading);
        ArenaRecord* a = arena(0);
        a->group_hit_mask[WALL_GROUP - 1] = 0x02;
        a->group_program[WALL_GROUP - 1] = c.program ? labels.at("count") : 0;
        a->variables[0] = 0.0f;
        group_burst = GroupBurst{};
        const int32_t shots = damp.stats[0];
        hero_gun_hitscan();
        EXPECT_EQ(damp.stats[0], shots + 1);
        ASSERT_EQ(ring(0).size(), 1u);
        const ChunkRecord* d = ring(0)[0];
        EXPECT_EQ(d->poly.base_colour, c.base);
        float p[3];
        position(d, p);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.point[k], 1.01f) << k;
        EXPECT_FLOAT_EQ(by_value(a->variables[0]), c.program ? 1.0f : 0.0f);
        if (c.program) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(group_burst.centre[k], c.point[k], 1e-4f) << k;
            EXPECT_FLOAT_EQ(group_burst.direction[0], 150.0f);  // muzzle to the ray's end
            EXPECT_FLOAT_EQ(group_burst.direction[1], 0.0f);
            EXPECT_EQ(by_value(a->group_hits[WALL_GROUP - 1]), 1);
        }
    }
    // Not firing, or riding something that does not let the gun fire: nothing.
    chunk_ring_free(arena(0));
    damp.gun_firing = 0;
    hero_gun_hitscan();
    damp.gun_firing = 1;
    AlienRecord* ridden = alien_at(1, 130, 20);
    damp.ridden_object = alien_handle(ridden);
    hero_gun_hitscan();
    EXPECT_TRUE(ring(0).empty());
    damp.ride_flags[0] = 0x02;
    hero_gun_hitscan();
    EXPECT_EQ(ring(0).size(), 1u);
}

// The chain gun hits six times as hard while its rounds last, the frame they run out
// included; then the slot of the rounds goes and the plain loop sound comes back.
TEST_F(GunTest, TheChainGunHitsSixTimesAsHardUntilItsRoundsAreGone) {
    AlienRecord* a = alien_at(0, 30, 20);
    a->health = 1000;
    play.ammo_counts[0] = 2;
    play.slots_used = 2;
    play.slots[0].code = 3;
    play.slots[1].code = 6;
    std::vector<int32_t> damage, kinds;
    for (int f = 0; f < 3; ++f) {
        const int32_t before = a->health;
        hero_gun_hitscan();
        damage.push_back(before - a->health);
        kinds.push_back(a->hit_kind);
    }
    EXPECT_EQ(damage, (std::vector<int32_t>{6, 6, 1}));
    EXPECT_EQ(kinds, (std::vector<int32_t>{-2, -2, -1}));
    EXPECT_EQ(by_value(play.ammo_counts[0]), 0);
    EXPECT_EQ(removed_slot, 1);
    EXPECT_EQ(damp.stats[0], 13);
    EXPECT_EQ(damp.stats[1], 3);
}

// The best target in the cone: the nearest counting height twice, in the current arena and
// in the shown adjacent one; passed over: the ridden object, the dead and the ended, the
// non-solid and the inert.
TEST_F(GunTest, TheBestAimedAlienIsHit) {
    AlienRecord* near = alien_at(0, 28, 20);
    AlienRecord* far = alien_at(0, 32, 20);
    struct Case {
        const char* what;
        void (*change)(AlienRecord* near);
        bool near_hit;
    };
    const Case cases[] = {
        {"the nearer", [](AlienRecord*) {}, true},
        {"not one ridden", [](AlienRecord* n) { damp.ridden_object = alien_handle(n), damp.ride_flags[0] = 2; }, false},
        {"not one without health", [](AlienRecord* n) { n->health = 0; }, false},
        {"not a non-solid one", [](AlienRecord* n) { n->flags_a = ALIEN_NONSOLID; }, false},
        {"not an inert one", [](AlienRecord* n) { n->flags_a = ALIEN_INERT; }, false},
        {"not an ended one", [](AlienRecord* n) { n->live = 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        near->health = far->health = 50;
        near->live = 1;
        near->flags_a = 0;
        damp.ridden_object = 0;
        c.change(near);
        const int32_t n = near->health, f = far->health;
        hero_gun_hitscan();
        EXPECT_EQ(near->health != n, c.near_hit);
        EXPECT_EQ(far->health != f, !c.near_hit);
    }
    // One in the adjacent arena counts only while that arena is shown.
    near->health = 0;
    far->health = 0;
    AlienRecord* other = alien_at(1, 28, 22);
    hero_gun_hitscan();
    EXPECT_EQ(other->health, 50);
    damp.adjacent_shown = 1;
    hero_gun_hitscan();
    EXPECT_EQ(other->health, 49);
}

// A hit on a whole alien: its hit fields, the boss bar for a small one, the hit effect on
// the side of its box that faces the hero; at the end of its health the kill, with the
// blast at its centre turned back toward the hero.
TEST_F(GunTest, AHitAlienTakesTheDamageAndDies) {
    game_state.blow_off = 1;
    AlienRecord* a = alien_at(0, 30, 20);
    a->health = 2;
    a->hit_sound = labels.at("ting") + 1;
    hero_gun_hitscan();
    EXPECT_EQ(a->health, 1);
    EXPECT_EQ(by_value(a->hit_event), 255);
    EXPECT_EQ(by_value(a->hit_kind), -1);
    EXPECT_FLOAT_EQ(by_value(a->hit_heading), 0.0f);
    EXPECT_EQ(alien_ref(damp.boss_alien), a);
    EXPECT_FLOAT_EQ(damp.boss_bar_time, 1.0f);
    ASSERT_EQ(ring(0).size(), 1u);
    float p[3];
    position(ring(0)[0], p);
    EXPECT_NEAR(p[0], 29.0f, 1.01f);  // the near face of the box
    EXPECT_EQ(ring(0)[0]->poly.base_colour, 3);  // plain debris
    EXPECT_TRUE(SndIsPlaying(SndFindSample("TING")));
    EXPECT_TRUE(kills.empty());
    hero_gun_hitscan();
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0].alien, a);
    EXPECT_FLOAT_EQ(kills[0].point[0], 30.0f);
    EXPECT_FLOAT_EQ(kills[0].point[2], 1.5f);
    EXPECT_FLOAT_EQ(kills[0].angle, 180.0f);
    EXPECT_EQ(counted_kills, 1);
    EXPECT_EQ(ring(0).size(), 1u);  // a kill makes no hit effect
    // The chain gun also pushes it along the shot.
    AlienRecord* b = alien_at(0, 30, 20);
    b->health = 3;
    a->health = 0;
    play.ammo_counts[0] = 10;
    hero_gun_hitscan();
    EXPECT_FLOAT_EQ(by_value(b->velocity[0]), 20.0f);
    // An invulnerable one takes no damage but shows the hit.
    b->health = 65000;
    b->hit_event = 0;
    hero_gun_hitscan();
    EXPECT_EQ(by_value(b->health), 65000);
    EXPECT_EQ(by_value(b->hit_event), 255);
}

// An alien with numbered parts is hit part by part: the parts named by its prefix and a
// digit, each with the health of its digit's slot (eight of them in the record), and the
// whole box once none of its parts can be hit.
TEST_F(GunTest, NumberedPartsAreHitPartByPart) {
    AlienRecord* a = alien_at(0, 30, 20);
    give_parts(a, {"BODY", "XGP0", "XGP7", "XGP9", "XGPX", "XG0"}, 30, 20);
    // Only XGP0 and XGP7 qualify; XGP0 lies lower, so it scores better.
    for (int f = 0; f < 10; ++f) hero_gun_hitscan();
    EXPECT_EQ(part_health(*a, 0), 0);
    EXPECT_EQ(part_health(*a, 7), 10);
    EXPECT_EQ(by_value(a->hit_part), 2);  // the model's part index + 1
    EXPECT_EQ(by_value(a->hit_event), 2);
    EXPECT_EQ(by_value(a->hit_kind), 0);
    EXPECT_EQ(a->health, 40);
    // The boss bar shows the part through the arena's own record.
    EXPECT_EQ(alien_ref(damp.boss_alien), &arena(0)->program);
    EXPECT_EQ(by_value(arena(0)->program.full_health), 10);
    EXPECT_EQ(by_value(arena(0)->program.health), 0);
    // The shot-off part hidden, the next one is hit; with neither left, the whole box.
    a->hidden_parts = 1u << 1;
    hero_gun_hitscan();
    EXPECT_EQ(part_health(*a, 7), 9);
    EXPECT_EQ(by_value(a->hit_event), 255);
    a->hidden_parts |= 1u << 2;
    a->hit_event = 0;
    hero_gun_hitscan();
    EXPECT_EQ(part_health(*a, 7), 9);
    EXPECT_EQ(by_value(a->hit_event), 255);
    EXPECT_EQ(a->health, 38);
}

// Part healths are kept by digit: a numbered part late in the model (index 16 here) uses
// its digit's slot and writes nothing past the record.
TEST_F(GunTest, APartLateInTheModelUsesItsDigitsSlot) {
    AlienRecord* a = alien_at(0, 30, 20);
    AlienRecord* next_record = a + 1;
    ASSERT_EQ(alien_alloc(arena(1)), next_record);  // the record after it in the pool
    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i) names.push_back("BOX" + std::to_string(i));
    names.push_back("XGP3");
    give_parts(a, names, 30, 20);
    next_record->next = 300;  // a link to a free record: what a stray write would change
    uint8_t after[16];
    std::memcpy(after, next_record, sizeof after);
    hero_gun_hitscan();
    EXPECT_EQ(part_health(*a, 3), 9);
    EXPECT_EQ(std::memcmp(after, next_record, sizeof after), 0);
    for (int s = 0; s < 8; ++s)
        if (s != 3) {
            EXPECT_EQ(part_health(*a, s), 10) << s;
        }
}

}  // namespace
