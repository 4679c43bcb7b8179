// The debris chunks: the pool and its stealing, the rings and their order, the walk of an
// update, the bouncing, smoking, bubbling, jetting and homing kinds, and the sprite strips
// the effects are drawn from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "aliens/alienhooks.h"
#include "aliens/allocenm.h"
#include "fight_fixture.h"
#include "platform/random.h"
#include "support/room_scene.h"
#include "world/drawarena.h"
#include "world/hero.h"

namespace {

class ChunkTest : public FightTest {
protected:
    void SetUp() override {
        FightTest::SetUp();
        make_arenas({room(0), room(100)});
        alien_pool_reset();
        game_srand(7);
    }
    // A debris chunk at p moving at v that neither spins nor scatters.
    ChunkRecord* debris(int i, float x, float y, float z, float vx, float vy, float vz) {
        ChunkRecord* c = chunk_alloc(arena_chunk_ring(arena(i)), 0);
        const float p[3] = {x, y, z};
        chunk_init_debris(c, p, 0.5f, 48, 16);
        c->transform.m[0][3] = x, c->transform.m[1][3] = y, c->transform.m[2][3] = z;
        c->spin = Matrix34{};
        c->spin.m[0][0] = c->spin.m[1][1] = c->spin.m[2][2] = 1.0f;
        c->velocity[0] = vx, c->velocity[1] = vy, c->velocity[2] = vz;
        c->update = chunk_update_bounce;
        c->life = 100;
        return c;
    }
    AlienRecord* alien_at(int i, float x, float y, float z) {
        AlienRecord* a = alien_alloc(arena(i));
        a->health = 10;
        const float box[6] = {x - 1, y - 1, z, x + 1, y + 1, z + 3};
        for (int k = 0; k < 6; ++k) a->box[k] = box[k];
        a->position[0] = x, a->position[1] = y, a->position[2] = z;
        return a;
    }
    void fill_pool(int i, int32_t priority) {
        for (int k = 0; k < CHUNK_POOL_SIZE; ++k) ASSERT_NE(counted_chunk(i, priority, 1000 + k), nullptr);
        ASSERT_EQ(free_chunks(), 0);
    }
};

TEST_F(ChunkTest, APoolOf96InAFreeRingThenTheRingsOfTheArenas) {
    EXPECT_EQ(free_chunks(), CHUNK_POOL_SIZE);
    ChunkRecord* a = chunk_alloc(arena_chunk_ring(arena(0)), 3);
    ChunkRecord* b = chunk_alloc(arena_chunk_ring(arena(0)), 4);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a, &chunk_pool[0]);  // taken from the front, in address order
    EXPECT_EQ(chunk_owner(a), arena(0));
    EXPECT_EQ(ring(0), (std::vector<ChunkRecord*>{a, b}));  // appended at the tail
    // A chunk given as the place puts the new one at the tail of its arena's ring too.
    ChunkRecord* c = chunk_alloc(&a->link, 5);
    EXPECT_EQ(ring(0), (std::vector<ChunkRecord*>{a, b, c}));
    // Without an owner: right after the place, or a ring of its own.
    ChunkRecord* alone = chunk_alloc(nullptr, 1);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(chunk_owner(alone), nullptr);
    EXPECT_EQ(alone->link.next, mem_handle(alone));
    chunk_free(b);
    EXPECT_EQ(ring(0), (std::vector<ChunkRecord*>{a, c}));
    EXPECT_EQ(chunk_alloc(arena_chunk_ring(arena(1)), 0), b);  // the freed one comes first again
    EXPECT_EQ(chunk_ref(chunk_handle(a)), a);
    chunk_free(a);
    EXPECT_EQ(chunk_ref(chunk_handle(a)), nullptr);  // a handle of a free chunk names none
    EXPECT_EQ(free_chunks(), CHUNK_POOL_SIZE - 3);
}

// With the pool full, a request steals the least important chunk of its own arena (after
// the re-sort, the ring's head) when that one's priority is below its own.
TEST_F(ChunkTest, AFullPoolStealsByPriorityFromTheSameArena) {
    fill_pool(0, 10);
    chunks_update(arena(0));
    ChunkRecord* head = ring(0).front();
    EXPECT_EQ(head->life, 1000);
    struct Case {
        const char* what;
        int place;  // 0 the ring head of arena 0, 1 of arena 1, 2 the head chunk itself, 3 none
        int32_t priority;
        bool current_is_head;
        int victim;  // index in the ring, -1 none
    };
    const Case cases[] = {
        {"equal priority: nothing", 0, 10, false, -1},
        {"priority 0 never steals", 0, 0, false, -1},
        {"a higher one takes the head", 0, 11, false, 0},
        {"never the chunk it goes after", 2, 11, false, 1},
        {"never the chunk whose update runs", 0, 11, true, 1},
        {"another arena has nothing to give", 1, 100, false, -1},
        {"nor a request without a place", 3, 100, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ChunkRecord*> before = ring(0);
        ChunkLink* place = c.place == 0 ? arena_chunk_ring(arena(0))
                           : c.place == 1 ? arena_chunk_ring(arena(1))
                           : c.place == 2 ? &before[0]->link
                                          : nullptr;
        chunk_current = c.current_is_head ? before[0] : nullptr;
        ChunkRecord* got = chunk_alloc(place, c.priority);
        chunk_current = nullptr;
        if (c.victim < 0) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(ring(0), before);
            continue;
        }
        ASSERT_EQ(got, before[size_t(c.victim)]);  // the stolen record is the one handed out
        EXPECT_EQ(got->priority, c.priority);
        EXPECT_EQ(ring(0).back(), got);
        // The record keeps its life: the ring is as it was once sorted again.
        got->priority = 10;
        chunks_update(arena(0));
        EXPECT_EQ(ring(0), before);
    }
}

TEST_F(ChunkTest, RingsAreSortedByPriorityThenByTicksLeftKeepingTies) {
    const int32_t made[][2] = {{20, 5}, {0, 50}, {20, 1}, {0, 50}, {5, 9}, {0, 3}};
    std::vector<ChunkRecord*> chunks;
    for (const auto& m : made) chunks.push_back(counted_chunk(0, m[0], m[1]));
    chunks_update(arena(0));
    // The counting update leaves their lives alone.
    const std::vector<ChunkRecord*> want = {chunks[5], chunks[1], chunks[3], chunks[4], chunks[2], chunks[0]};
    EXPECT_EQ(ring(0), want);
    for (ChunkRecord* c : chunks) EXPECT_EQ(c->smoke_timer, 1) << "each updated once";
}

// The walk goes over the ring as it was when it started: a chunk an update frees or
// steals is not walked into, and the rest of the ring is still updated once each.
TEST_F(ChunkTest, TheUpdateWalkSkipsWhatAnUpdateFreedOrTook) {
    struct Case {
        const char* what;
        ChunkUpdate first;  // the first chunk's update, which acts on the second
    };
    static ChunkRecord* second;
    static ChunkUpdate counting;
    const Case cases[] = {
        {"frees the next", [](ChunkRecord*) {
             chunk_free(second);
             return 0;
         }},
        {"steals the next for a chunk of its own", [](ChunkRecord* self) {
             ChunkRecord* made = chunk_alloc(&self->link, 50);
             if (made) made->update = counting;
             return 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chunk_ring_free(arena(0));
        fill_pool(0, 10);
        std::vector<ChunkRecord*> before = ring(0);
        counting = before[2]->update;
        before[0]->update = c.first;
        second = before[1];
        chunks_update(arena(0));
        EXPECT_EQ(second->smoke_timer, 0) << "the freed or taken chunk was not updated";
        for (size_t i = 2; i < before.size(); ++i) EXPECT_EQ(before[i]->smoke_timer, 1) << i;
        EXPECT_EQ(int(ring(0).size()) + free_chunks(), CHUNK_POOL_SIZE);
        for (ChunkRecord* k : before) k->smoke_timer = 0;
    }
}

// A chunk that flies into another resident arena's geometry moves into that arena's ring.
TEST_F(ChunkTest, AChunkThatHitsTheOtherArenaMovesIntoItsRing) {
    ChunkRecord* c = debris(0, 120, 20, 0.5f, 0, 0, -2);
    ChunkRecord* stays = debris(1, 110, 10, 5, 0, 0, 0);
    chunks_update(arena(0));
    EXPECT_TRUE(ring(0).empty());
    EXPECT_EQ(ring(1).front(), c);  // at the front of its new ring
    EXPECT_EQ(chunk_owner(c), arena(1));
    EXPECT_EQ(c->pending_arena, 0u);
    EXPECT_NE(std::find(ring(1).begin(), ring(1).end(), stays), ring(1).end());
}

// A bounce keeps the part along the surface and 40% of the part into it, reversed, and
// costs 20 ticks of life besides the frame's.
TEST_F(ChunkTest, DebrisBouncesAtFortyPercentAndLosesTwentyTicks) {
    struct Case {
        const char* what;
        float p[3], v[3];
        float v_after[3];
        float where[3];  // after the step
    };
    const Case cases[] = {
        {"onto the floor", {20, 20, 1}, {0, 0, -2}, {0, 0, 0.8f}, {20, 20, 0}},
        {"into the east wall", {39, 20, 5}, {3, 1, 0}, {-1.2f, 1, 0}, {40, 20.333334f, 5}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ChunkRecord* c = debris(0, k.p[0], k.p[1], k.p[2], k.v[0], k.v[1], k.v[2]);
        EXPECT_EQ(chunk_update_bounce(c), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(c->velocity[i], k.v_after[i], 1e-4f) << i;
            EXPECT_NEAR(c->transform.m[i][3], k.where[i], 1e-4f) << i;
        }
        EXPECT_EQ(c->life, 100 - 20 - 1);
        chunk_free(c);
    }
    // In the air: the fall's pull, the whole step.
    ChunkRecord* c = debris(0, 20, 20, 10, 0.5f, 0, 0);
    frame_timing.frame_step = 2.0f;
    chunk_update_bounce(c);
    EXPECT_FLOAT_EQ(c->transform.m[0][3], 21.0f);
    EXPECT_FLOAT_EQ(c->velocity[2], -2.0f * 0.2844444f * 0.25f);
    EXPECT_EQ(c->life, 99);
    c->life = 1;
    EXPECT_EQ(chunk_update_bounce(c), 1);  // out of life: done
}

TEST_F(ChunkTest, TetrahedronDebrisIsMadeAroundItsPoint) {
    const float at[3] = {20, 20, 5};
    int smoking = 0;
    for (int n = 0; n < 200; ++n) {
        ChunkRecord* c = chunk_alloc(arena_chunk_ring(arena(0)), 0);
        const float size = n < 100 ? 0.5f : 1.5f;
        chunk_init_debris(c, at, size, 48, 16);
        EXPECT_EQ(c->kind, ChunkKind::Debris);
        EXPECT_EQ(c->poly.polygon_count, 4);
        EXPECT_EQ(c->poly.base_colour, 48);
        EXPECT_GE(c->life, 60);
        EXPECT_LE(c->life, 60 + 63);
        EXPECT_NEAR(c->transform.m[0][3], 20.0f, 1.0f);
        EXPECT_NEAR(c->transform.m[2][3], 5.0f, 0.5f);
        EXPECT_LE(c->velocity[2], 2.0f);
        EXPECT_GE(c->velocity[2], -0.13f);  // mostly upward
        const float s = c->box_max[0] * 2.0f;
        EXPECT_GE(s, size * 0.5f - 1e-4f);
        EXPECT_LE(s, size * 1.5f + 1e-4f);
        // Under a unit across it only bounces; larger, one in four smokes.
        if (s < 1.0f) {
            EXPECT_EQ(c->update, chunk_update_bounce);
        }
        smoking += c->update == chunk_update_smoking;
        chunk_free(c);
    }
    EXPECT_GT(smoking, 10);
    EXPECT_LT(smoking, 45);
}

TEST_F(ChunkTest, SmokingDebrisLeavesAPuffEveryInterval) {
    ChunkRecord* c = debris(0, 20, 20, 10, 0, 0, 0);
    c->update = chunk_update_smoking;
    c->smoke_interval = c->smoke_timer = 2;
    std::vector<int> puffs;
    for (int f = 0; f < 6; ++f) {
        chunks_update(arena(0));
        int n = 0;
        for (ChunkRecord* k : ring(0)) n += k->kind == ChunkKind::Smoke;
        puffs.push_back(n);
    }
    EXPECT_EQ(puffs, (std::vector<int>{0, 1, 1, 2, 2, 3}));
    for (ChunkRecord* k : ring(0))
        if (k->kind == ChunkKind::Smoke) {
            EXPECT_EQ(k->priority, 10);
            EXPECT_FLOAT_EQ(k->sprite.size, 4.0f);
            EXPECT_EQ(k->sprite.width, 64);
            EXPECT_EQ(k->sprite.frame_count, 12);
        }
}

// A body part that hits the geometry ends in the same frame, leaving a smoke puff and
// eight pieces of debris; the puff's frames are never more than the texture holds.
TEST_F(ChunkTest, ABodyPartEndsInSmokeAndDebrisThatTheTextureHolds) {
    struct Case {
        int side, frames;
        int want_side, want_frames;
    };
    const Case cases[] = {{64, 12, 64, 12}, {16, 4, 16, 4}, {128, 2, 64, 8}, {32, 20, 32, 12}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.side);
        load_materials({}, k.side, k.frames);
        make_arenas({room(0), room(100)});
        AlienRecord* a = alien_at(0, 20, 20, 0);
        a->measured_velocity[2] = -3.0f;
        ModelPart part{};
        std::memcpy(part.name, "xg1_body", 9);
        ChunkRecord* body = chunk_alloc(arena_chunk_ring(arena(0)), 30);
        chunk_init_alien_part(body, a, &part, nullptr, 0);
        EXPECT_EQ(body->flags, CHUNK_BODY_PART);
        EXPECT_EQ(body->update, chunk_update_smoking);  // a body part always smokes
        body->update = chunk_update_bounce;
        chunks_update(arena(0));
        int smoke = 0, pieces = 0;
        for (ChunkRecord* c : ring(0)) {
            EXPECT_NE(c, body);
            if (c->kind == ChunkKind::Smoke && c->sprite.size == 16.0f) {
                ++smoke;
                EXPECT_EQ(c->sprite.width, k.want_side);
                EXPECT_EQ(c->sprite.frame_count, k.want_frames);
                EXPECT_LE(int64_t(c->sprite.frame_size) * c->sprite.frame_count, int64_t(k.side) * k.side * k.frames);
                EXPECT_EQ(c->life, 11);
            }
            pieces += c->kind == ChunkKind::Debris && c->priority == 0;
        }
        EXPECT_EQ(smoke, 1);
        EXPECT_EQ(pieces, 8);
        alien_pool_reset();
    }
}

TEST_F(ChunkTest, ABubbleRisesAndPopsAtTheFirstSurfaceOrWhenItsLifeEnds) {
    struct Case {
        const char* what;
        float x, z;
        int min_frames, max_frames;  // until it pops
    };
    // Between the two rooms nothing is in its way.
    const Case cases[] = {{"under the ceiling", 20.0f, 19.5f, 1, 10}, {"in the open", 70.0f, 2.0f, 64, 64}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const float at[3] = {k.x, 20, k.z};
        ChunkRecord* b = chunk_spawn_bubble(at, arena(0));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->priority, 5);
        EXPECT_EQ(b->life, 64);
        EXPECT_EQ(b->sprite.texels, chunk_textures[TEX_BUBB].texels);
        int frames = 0;
        float last_z = k.z;
        while (!b->sprite.popped && frames < 100) {
            EXPECT_EQ(chunk_update_bubble(b), 0);
            EXPECT_GE(z_of(b), last_z);  // it only rises
            last_z = z_of(b);
            ++frames;
        }
        EXPECT_GE(frames, k.min_frames);
        EXPECT_LE(frames, k.max_frames);
        if (k.x < 40.0f) {
            EXPECT_LE(z_of(b), 20.0f);
        }
        EXPECT_EQ(b->sprite.texels, chunk_textures[TEX_BUBB_POP].texels);
        EXPECT_EQ(b->life, 2 * chunk_textures[TEX_BUBB_POP].frame_count - 1);
        const float popped_at = z_of(b);
        // The pop shows once, standing still, and ends.
        int shown = 0;
        while (chunk_update_bubble(b) == 0) ++shown;
        EXPECT_EQ(shown, 2 * chunk_textures[TEX_BUBB_POP].frame_count - 2);
        if (k.z > 19.0f) {
            EXPECT_FLOAT_EQ(z_of(b), popped_at);
        }
        chunk_free(b);
    }
}

// A jet's bursts of particles get rarer as its strength falls by 128 to 255 each turn of
// its animation; at 0 no burst starts, and the jet stays until it is freed.
TEST_F(ChunkTest, AJetDecaysToNothingAndStaysUntilFreed) {
    AlienRecord* a = alien_at(0, 20, 20, 0);
    for (int k = 0; k < 3; ++k) {
        a->attach_points[1][k] = float(20 + (k == 2 ? 3 : 0));
        a->attach_points[2][k] = float(20 + (k == 2 ? 6 : 0));
    }
    const float at[3] = {20, 20, 3};
    ChunkRecord* jet = chunk_attach_jet(a, at, 1, 2);
    ASSERT_NE(jet, nullptr);
    EXPECT_EQ(jet->priority, 50);
    EXPECT_EQ(jet->sprite.strength, 32767);
    const int cycle = 2 * jet->sprite.frame_count;
    int32_t strength = 32767, bursts = 0, late_bursts = 0;
    for (int f = 0; f < cycle * 400; ++f) {
        const int32_t burst = jet->sprite.burst;
        const bool spent = strength == 0;
        ASSERT_EQ(chunk_update_jet(jet), 0);
        if (burst == 0 && jet->sprite.burst > 0) {
            ++bursts;
            if (f > cycle * 300) ++late_bursts;
        }
        const int32_t drop = strength - jet->sprite.strength;
        if (drop) {
            EXPECT_TRUE((drop >= 128 || jet->sprite.strength == 0) && drop <= 255) << drop;
            strength = jet->sprite.strength;
        }
        if (spent) {
            EXPECT_EQ(drop, 0);
        }
        // Its particles go to the arena's ring; the ring is kept from filling up.
        for (ChunkRecord* c : ring(0))
            if (c->kind == ChunkKind::Particle) chunk_free(c);
        EXPECT_FLOAT_EQ(jet->transform.m[2][3], 23.0f);  // at the attachment point it comes from
    }
    EXPECT_EQ(strength, 0);
    EXPECT_GT(bursts, 3);
    EXPECT_EQ(late_bursts, 0);
    EXPECT_EQ(jet->sprite.burst, 0);
}

// A jet lives in its alien's slot and in the ring: freed through either, the other no
// longer names it, so a record handed out again is never freed in its place.
TEST_F(ChunkTest, AJetFreedWithItsRingLeavesTheAliensSlotEmpty) {
    chunks_install();
    AlienRecord* a = alien_at(0, 20, 20, 0);
    const float at[3] = {20, 20, 3};
    ChunkRecord* jet = chunk_attach_jet(a, at, 0, 1);
    a->chunks[0] = chunk_handle(jet);
    chunk_ring_free(arena(0));
    EXPECT_EQ(by_value(a->chunks[0]), 0u);
    ChunkRecord* next = chunk_alloc(arena_chunk_ring(arena(1)), 0);
    ASSERT_EQ(next, jet);  // the same record, another chunk now
    alien_remove(a);
    EXPECT_NE(next->kind, ChunkKind::Free);
    EXPECT_EQ(ring(1), std::vector<ChunkRecord*>{next});
    // And an alien that died takes its jet with it; a jet whose alien is gone ends.
    AlienRecord* b = alien_at(0, 10, 10, 0);
    ChunkRecord* other = chunk_attach_jet(b, at, 2, 3);
    b->live = 0;
    EXPECT_EQ(chunk_update_jet(other), 1);
}

// Seekers spiral out for four turns in two seconds, then one homes on each live alien of
// their arena, clones made for all but the first.
TEST_F(ChunkTest, SeekersSpiralFourTurnsThenOneHomesOnEachAlien) {
    AlienRecord* one = alien_at(0, 10, 30, 0);
    AlienRecord* two = alien_at(0, 30, 30, 0);
    AlienRecord* inert = alien_at(0, 20, 35, 0);
    inert->flags_a = ALIEN_INERT;
    AlienRecord* three = alien_at(0, 30, 10, 0);
    const float at[3] = {20, 20, 2};
    ChunkRecord* s = chunk_spawn_seeker(arena(0), at);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->priority, 100);
    EXPECT_EQ(s->seeker.trail->anchor_parts, 1);
    int frames = 0;
    while (s->update == chunk_update_seeker_circle && frames < 100) {
        damp.special_active = 0;
        chunks_update(arena(0));
        EXPECT_EQ(damp.special_active, 1);
        ++frames;
    }
    EXPECT_NEAR(frames, 60, 1);  // 1440 degrees at 720 a second
    std::vector<AlienHandle> targets;
    for (ChunkRecord* c : ring(0)) {
        EXPECT_EQ(c->kind, ChunkKind::Seeker);
        EXPECT_EQ(c->update, chunk_update_seeker_home);
        EXPECT_EQ(c->life, 150);
        targets.push_back(c->seeker.target);
    }
    std::sort(targets.begin(), targets.end());
    std::vector<AlienHandle> want = {alien_handle(one), alien_handle(two), alien_handle(three)};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(targets, want);
    // Each clone has a trail of its own.
    std::vector<TrailRecord*> trails;
    for (ChunkRecord* c : ring(0)) trails.push_back(c->seeker.trail);
    std::sort(trails.begin(), trails.end());
    EXPECT_EQ(std::unique(trails.begin(), trails.end()), trails.end());
}

TEST_F(ChunkTest, AHomingSeekerHurtsWhatItFliesThroughAndMayKill) {
    static std::vector<std::pair<AlienRecord*, float>> kills;
    static int counted;
    kills.clear();
    counted = 0;
    hero_hooks.alien_kill_at = [](AlienRecord* a, const float*, float angle) { kills.push_back({a, angle}); };
    hero_hooks.stats_count_kill = [](AlienRecord*) { ++counted; };
    damp.position[0] = 0, damp.position[1] = 20;
    struct Case {
        const char* what;
        int32_t health;
        int32_t health_after;
        bool killed;
    };
    const Case cases[] = {{"hurt", 10, 8, false}, {"killed", 2, 0, true}, {"invulnerable", 65000, 65000, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        kills.clear();
        counted = 0;
        AlienRecord* a = alien_at(0, 20, 20, 0);
        a->health = k.health;
        const float at[3] = {19.5f, 20, 1};
        ChunkRecord* s = chunk_spawn_seeker(arena(0), at);
        s->update = chunk_update_seeker_home;
        s->velocity[0] = 3.0f;  // units a second: it stays in the box
        EXPECT_EQ(chunk_update_seeker_home(s), 0);
        EXPECT_EQ(a->health, k.health_after);
        EXPECT_EQ(by_value(a->hit_event), 255);
        EXPECT_FLOAT_EQ(by_value(a->hit_heading), 0.0f);  // from the hero
        EXPECT_EQ(s->life, 150 - 2);  // a tick for the frame, one for the alien
        EXPECT_EQ(int(kills.size()), k.killed ? 1 : 0);
        EXPECT_EQ(counted, k.killed ? 1 : 0);
        if (k.killed) {
            EXPECT_FLOAT_EQ(kills[0].second, 180.0f);
        }
        chunk_free(s);
        alien_remove(a);
        sweep_dead_aliens(arena(0));
    }
}

// The target is a handle checked for life: a seeker whose alien is gone flies straight on.
TEST_F(ChunkTest, ASeekerWhoseTargetIsGoneFliesStraightOn) {
    AlienRecord* a = alien_at(0, 30, 30, 0);
    const float at[3] = {10, 10, 5};
    ChunkRecord* s = chunk_spawn_seeker(arena(0), at);
    s->update = chunk_update_seeker_home;
    s->velocity[0] = 30.0f;
    s->seeker.target = alien_handle(a);
    chunk_update_seeker_home(s);
    EXPECT_GT(s->velocity[1], 0.0f) << "steered toward the alien";
    alien_remove(a);
    const float v[3] = {s->velocity[0], s->velocity[1], s->velocity[2]};
    chunk_update_seeker_home(s);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(s->velocity[k], v[k]) << k;
    EXPECT_EQ(s->seeker.target, 0u);
}

// The sprite kinds read strips of square frames: as many as the height holds.
TEST_F(ChunkTest, SpriteTexturesAreStripsOfSquareFrames) {
    struct Case {
        const char* name;
        int width, height;
        int frames;  // 0: not usable
    };
    const Case cases[] = {{"STRIP4", 16, 64, 4}, {"SQUARE", 16, 16, 1}, {"SHORT", 16, 8, 0}, {"ODD", 8, 20, 2}};
    std::vector<datakit::MtiEntry> extra;
    for (const Case& c : cases)
        extra.push_back(datakit::plain_material(c.name, c.width, c.height, datakit::Bytes(size_t(c.width * c.height), 3)));
    extra.push_back(datakit::flat_material("FLAT", 9));
    extra.push_back(datakit::animated_material("ANIM", 8, 8, {datakit::Bytes(64, 1), datakit::Bytes(64, 2)}));
    load_materials(extra);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChunkTexture t = chunk_texture_of(material_find(c.name));
        if (!c.frames) {
            EXPECT_EQ(t.texels, nullptr);
            continue;
        }
        EXPECT_NE(t.texels, nullptr);
        EXPECT_EQ(t.frame_count, c.frames);
    }
    EXPECT_EQ(chunk_texture_of(material_find("FLAT")).texels, nullptr);
    // A texture animated by patches holds one square frame, not its patch count.
    EXPECT_EQ(chunk_texture_of(material_find("ANIM")).frame_count, 1);
    // The kit's strips.
    EXPECT_EQ(chunk_textures[TEX_TRAIL].frame_count, 12);
    EXPECT_EQ(chunk_textures[TEX_SL_BIG].frame_count, 8);
    EXPECT_EQ(chunk_textures[TEX_BUBB].frame_count, 4);
    EXPECT_EQ(trail_texture.width, 16);
}

TEST_F(ChunkTest, EveryChunkOfTheRingGetsANodeWithItsBoxAndDepth) {
    const float eye[3] = {20, 0, 5};
    room_camera(eye, 90.0f, 0.0f);
    ChunkRecord* d = debris(0, 20, 10, 5, 0, 0, 0);
    ChunkRecord* mesh = chunk_alloc(arena_chunk_ring(arena(0)), 30);
    AlienRecord* a = alien_at(0, 20, 30, 0);
    ModelPart part{};
    chunk_init_alien_part(mesh, a, &part, nullptr, 0);
    arena_node_count = 0;
    chunk_nodes(arena(0));
    ASSERT_EQ(arena_node_count, 2);
    const DisplayNode& n0 = arena_nodes[0];
    EXPECT_EQ(n0.object, d);
    EXPECT_EQ(n0.flags, NODE_PLAIN);
    EXPECT_EQ(n0.draw, chunk_draw_polygons);
    EXPECT_FLOAT_EQ(n0.point_one[1], 10.0f + d->box_min[1]);
    EXPECT_FLOAT_EQ(n0.point_two[2], 5.0f + d->box_max[2]);
    EXPECT_NEAR(n0.depth, 10.0f, 1e-4f);  // ten ahead of the eye
    EXPECT_EQ(arena_nodes[1].flags, 0u);  // a mesh is not a plain item
    EXPECT_EQ(arena_nodes[1].draw, chunk_draw_mesh);
}

}  // namespace
