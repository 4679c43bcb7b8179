// The hero's gun in the demo level, through the main loop with the fire key held on the
// headless keyboard: sparks and ricochets at a wall, a grunt shot part by part until it
// dies, the glass pane burst into falling pieces; and golden frames of the effects (sparks
// at the wall, the pane ten frames on, smoke, a seeker's ribbon).
//
// ZUL_GOLDEN_PRINT=1 prints the hashes found; ZUL_GOLDEN_PNG=1 writes every frame checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "aliens/allocenm.h"
#include "aliens/tr_alcmd.h"
#include "hero_fixture.h"
#include "support/golden.h"
#include "world/chunks.h"
#include "world/gun.h"
#include "world/polygroups.h"

namespace {

constexpr int PANE_GROUP = 2;

struct Killed {
    AlienRecord* alien;
    float angle;
    int frame;
};

class FightLevelTest : public HeroLevelTest {
protected:
    void before_start() override { aliens_install(); }
    void SetUp() override {
        HeroLevelTest::SetUp();
        kills.clear();
        hero_hooks.alien_kill_at = [](AlienRecord* a, const float*, float angle) {
            // What a death program's switch does of it here: it is hit no more.
            a->flags_a |= ALIEN_INERT;
            kills.push_back({a, angle, frame_now});
        };
        frame_now = 0;
        damp.hurt_cooldown = 1000.0f;  // the grunts' bolts do the hero no harm here
    }
    // Fire held for n passes (or until done says so), the frame number counted.
    template <typename F>
    void fire(int n, F&& each) {
        for (int i = 0; i < n; ++i) {
            hold({KEY_FIRE}, 1);
            ++frame_now;
            if (!each()) break;
        }
    }
    void fire(int n) {
        fire(n, [] { return true; });
    }
    std::vector<ChunkRecord*> plaza_ring() {
        ChunkRecord* list[CHUNK_POOL_SIZE];
        const int n = chunk_ring_list(arena(PLAZA), list, CHUNK_POOL_SIZE);
        return std::vector<ChunkRecord*>(list, list + n);
    }
    int count(ChunkKind kind) {
        ChunkRecord* list[CHUNK_POOL_SIZE];
        const int n = chunk_ring_list(arena(PLAZA), list, CHUNK_POOL_SIZE);
        int found = 0;
        for (int i = 0; i < n; ++i) found += list[i]->kind == kind;
        return found;
    }
    int ricochets() {
        int n = 0;
        for (const std::string& s : sounds_played()) n += s.rfind("RICO", 0) == 0;
        return n;
    }
    static void expect_frame(const char* name, uint64_t want) {
        const uint64_t found = view_hash();
        if (std::getenv("ZUL_GOLDEN_PRINT")) std::printf("%s 0x%016llxull\n", name, (unsigned long long)found);
        if (std::getenv("ZUL_GOLDEN_PNG") || found != want) write_view_png(name);
        EXPECT_EQ(found, want) << name;
    }
    AlienRecord* alien_near(float x, float y) {
        AlienRecord* found = nullptr;
        alien_chain_each(arena(PLAZA), [&](AlienRecord* a) {
            if (a->live && std::fabs(a->home[0] - x) < 0.5f && std::fabs(a->home[1] - y) < 0.5f) found = a;
            return !found;
        });
        return found;
    }
    static std::vector<Killed> kills;
    static int frame_now;
};
std::vector<Killed> FightLevelTest::kills;
int FightLevelTest::frame_now;

// Facing PLAZA's south wall, fire held for 30 frames: a spark a frame the gun fires, the
// ricochet on its first frame and then only every fourth, the loop sound throughout,
// every tick a shot.  (The key is read a frame late: the gun starts on the second.)
TEST_F(FightLevelTest, FireHeldAtAWallSparksAndRicochets) {
    put(PLAZA, 12.5f, -36.0f, 0.0f, 270.0f);
    int32_t ticks = 0;
    std::vector<int> ricochet_frames, quarter_frames;
    bool first = true;
    for (int f = 0; f < 30; ++f) {
        const int32_t turn = damp.turn_counter, shots = damp.stats[0];
        const int before = ricochets();
        hold({KEY_FIRE}, 1);
        if (damp.stats[0] == shots) continue;
        ticks += trace.back().ticks;
        if (ricochets() > before) ricochet_frames.push_back(f);
        if (first || turn % 4 == 0) quarter_frames.push_back(f);
        first = false;
    }
    EXPECT_EQ(damp.gun_firing, 1);
    EXPECT_EQ(ricochet_frames, quarter_frames);
    EXPECT_GE(ricochet_frames.size(), 8u);
    EXPECT_EQ(damp.stats[0], ticks);
    EXPECT_GE(ticks, 29);
    EXPECT_EQ(damp.stats[1], 0);  // no alien was hit
    EXPECT_TRUE(SndIsPlaying(level_sounds[SND_MULTIFIRE]));
    const std::vector<ChunkRecord*> sparks = plaza_ring();
    ASSERT_GT(sparks.size(), 10u);
    for (ChunkRecord* c : sparks) {
        EXPECT_EQ(c->kind, ChunkKind::Debris);
        EXPECT_EQ(c->poly.base_colour, 37);
        float p[3];
        chunk_position(c, p);
        EXPECT_LT(p[1], -30.0f);  // by the wall, some flying back past the hero
    }
    expect_frame("fight_sparks_at_a_wall", 0x94b521da398dd65full);
    // Let go, the gun stops and its loop sound with it.
    idle(3);
    EXPECT_EQ(damp.gun_firing, 0);
    EXPECT_FALSE(SndIsPlaying(level_sounds[SND_MULTIFIRE]));
}

// The guard grunt shot from in front: its armour comes off piece by piece, each shown on
// the boss bar while it goes, and then the grunt dies.
TEST_F(FightLevelTest, AGruntShotLosesItsArmourPieceByPieceThenDies) {
    AlienRecord* grunt = alien_near(28.0f, -12.0f);
    ASSERT_NE(grunt, nullptr);
    grunt->max_speed = 0.0f;  // it stands where it was put
    grunt->health = 90;       // as its init program makes it
    put(PLAZA, 28.0f, -24.0f, 0.0f, 90.0f);
    const uint32_t armour = 0x38;  // parts 3, 4 and 5
    std::vector<int> came_off;
    uint32_t hidden = grunt->hidden_parts & armour;
    bool part_on_bar = false;
    fire(200, [&] {
        const uint32_t now = grunt->hidden_parts & armour;
        if (now != hidden) came_off.push_back(frame_now);
        hidden = now;
        if (alien_ref(damp.boss_alien) == &arena(PLAZA)->program && damp.boss_bar_time > 0.0f) part_on_bar = true;
        return kills.empty();
    });
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0].alien, grunt);
    EXPECT_NEAR(kills[0].angle, 270.0f, 5.0f);  // the blast turned back toward the hero
    EXPECT_EQ(hidden, armour);
    ASSERT_EQ(came_off.size(), 3u);
    EXPECT_LT(came_off.back(), kills[0].frame);
    EXPECT_TRUE(part_on_bar);
    EXPECT_LE(grunt->health, 0);
    EXPECT_EQ(damp.stats[1], damp.stats[0]);  // every shot hit it
    EXPECT_GT(count(ChunkKind::Debris), 0);
    // Its hit sound, not ricochets.
    int hits = 0;
    for (const std::string& s : sounds_played()) hits += s == "XGHIT";
    EXPECT_GT(hits, 0);
    EXPECT_EQ(ricochets(), 0);
}

// The glass pane takes five frames of fire; on the sixth its program bursts it into pieces
// that fly the shot's way, and the gun then reaches the wall behind it.  Ten frames later
// the pieces are falling.
TEST_F(FightLevelTest, TheGlassPaneBurstsIntoFallingPieces) {
    put(PLAZA, 33.0f, -14.0f, 0.0f, 90.0f);
    ArenaRecord* plaza = arena(PLAZA);
    fire(10, [&] { return by_value(plaza->group_hits[PANE_GROUP - 1]) < 5; });
    EXPECT_EQ(by_value(plaza->group_hits[PANE_GROUP - 1]), 5);
    EXPECT_EQ(count(ChunkKind::Triangle), 0);
    EXPECT_EQ(plaza_ring().size(), 5u);  // a piece of debris a shot, no more
    fire(1);
    const int pieces = count(ChunkKind::Triangle);
    EXPECT_GT(pieces, 20);
    EXPECT_TRUE(plaza->hidden_groups & (1u << PANE_GROUP));
    EXPECT_TRUE(plaza->nonsolid_groups & (1u << PANE_GROUP));
    float z_then = 0.0f;
    for (ChunkRecord* c : plaza_ring())
        if (c->kind == ChunkKind::Triangle) {
            EXPECT_GE(c->velocity[1], 0.0f);  // the shot's way
            EXPECT_EQ(c->poly.polygons[0].colour, -1025);  // glass
            z_then += c->transform.m[2][3];
        }
    // Every hit on the pane ran its program: debris, not sparks.  Through the gap, sparks at
    // the north wall.
    const auto sparks = [this] {
        int n = 0;
        for (ChunkRecord* c : plaza_ring()) n += c->kind == ChunkKind::Debris && c->poly.base_colour == 37;
        return n;
    };
    EXPECT_EQ(sparks(), 0);
    fire(1);
    EXPECT_EQ(sparks(), 1);
    idle(10);
    float z_now = 0.0f;
    int left = 0;
    for (ChunkRecord* c : plaza_ring())
        if (c->kind == ChunkKind::Triangle) {
            z_now += c->transform.m[2][3];
            ++left;
        }
    EXPECT_EQ(left, pieces);
    EXPECT_LT(z_now / float(left), z_then / float(pieces));
    expect_frame("fight_pane_ten_frames_on", 0xbbf1ce14bc6833e7ull);
}

// Smoking debris tumbling in front of the hero, and a seeker spiralling out with its
// ribbon behind it.
TEST_F(FightLevelTest, SmokeAndASeekersRibbon) {
    put(PLAZA, 12.5f, -30.0f, 0.0f, 90.0f);
    for (int i = 0; i < 4; ++i) {
        ChunkRecord* c = chunk_alloc(arena_chunk_ring(arena(PLAZA)), 0);
        const float at[3] = {9.0f + 2.5f * float(i), -20.0f, 3.0f};
        chunk_init_debris(c, at, 1.5f, 48, 16);
        c->update = chunk_update_smoking;
        c->smoke_interval = c->smoke_timer = 1 + (i & 1);
    }
    idle(8);
    EXPECT_GT(count(ChunkKind::Smoke), 8);
    expect_frame("fight_smoke", 0xb6a60507c4095a18ull);
    chunk_ring_free(arena(PLAZA));
    const float from[3] = {12.5f, -24.0f, 3.0f};
    ChunkRecord* s = chunk_spawn_seeker(arena(PLAZA), from);
    ASSERT_NE(s, nullptr);
    idle(20);
    EXPECT_EQ(s->update, chunk_update_seeker_circle);
    EXPECT_EQ(s->seeker.trail->sample_count, 5);
    expect_frame("fight_seeker_ribbon", 0x2564807411aa9c79ull);
}

}  // namespace
