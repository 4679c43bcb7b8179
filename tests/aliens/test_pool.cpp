// The alien pool: taking records, reclaiming disposable ones from arenas nobody sees, dead
// records waiting in their chains for the sweep, forgetting every reference to an ended
// alien, and the debris-model cache.
#include <gmock/gmock.h>

#include <vector>

#include "aliens/alienhooks.h"
#include "interp_fixture.h"
#include "world/ruderuza.h"

using testing::HasSubstr;

namespace {

// Enemy types by index; the indices asked for are noted.
const char* const type_names[] = {"SPRITE", "XG", "XF", "BOLT", "BIGBOLT", "XGX", "xg", "GRUNT"};
enum { T_SPRITE, T_XG, T_XF, T_BOLT, T_BIGBOLT, T_XGX, T_XG_LOWER, T_GRUNT };
std::vector<int> names_asked;
const char* type_name(int index) {
    names_asked.push_back(index);
    return index >= 0 && index < int(std::size(type_names)) ? type_names[index] : nullptr;
}

std::vector<ModelHandle> models_freed;
std::vector<ChunkHandle> chunks_freed;
std::vector<int> damage_done;

class PoolTest : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        names_asked.clear();
        models_freed.clear();
        chunks_freed.clear();
        damage_done.clear();
        level_start_hooks.enemy_type_name = type_name;
        level_start_hooks.enemy_model = [](int index) { return ModelHandle(index == 0 ? 11 : index == 1 ? 12 : 99); };
        alien_hooks.model_free = [](ModelHandle m) { models_freed.push_back(m); };
        alien_hooks.chunk_free = [](ChunkHandle c) { chunks_freed.push_back(c); };
        alien_hooks.damage_player = [](int amount) { damage_done.push_back(amount); };
    }
    ArenaRecord* arena(int i) { return &arena_table[i]; }
    // Records in chains (live and dead) and on the free list.
    struct Census {
        int live = 0, dead = 0, free = 0;
    };
    Census census() {
        Census c;
        for (int a = 0; a < arena_count; ++a)
            alien_chain_each(arena(a), [&](AlienRecord* r) {
                (r->live ? c.live : c.dead)++;
                return true;
            });
        for (AlienHandle h = alien_free_list; h && c.free <= ALIEN_POOL_SIZE; h = alien_ref(h)->next) ++c.free;
        return c;
    }
    AlienRecord* make(int arena_index, uint16_t type, int id) {
        AlienRecord* r = alien_alloc(arena(arena_index));
        r->type_index = type;
        r->id = int16_t(id);
        r->health = 10;
        return r;
    }
};

TEST_F(PoolTest, AFreshRecordIsZeroButLiveNextAndArena) {
    AlienRecord* first = alien_alloc(arena(2));
    AlienRecord* second = alien_alloc(arena(2));
    EXPECT_EQ(by_value(arena(2)->aliens), alien_handle(second));  // new records go to the front
    EXPECT_EQ(by_value(second->next), alien_handle(first));
    EXPECT_EQ(by_value(first->next), 0u);
    EXPECT_EQ(arena_ref(second->arena), arena(2));
    const AlienRecord* r = second;
    EXPECT_EQ(by_value(r->live), 1);
    EXPECT_EQ(by_value(r->health), 0);
    EXPECT_EQ(by_value(r->scale), 0.0f);
    EXPECT_EQ(by_value(r->model), 0u);
    EXPECT_EQ(alien_alloc(nullptr), nullptr);
}

TEST_F(PoolTest, AFullPoolReclaimsGruntsAndBoltsNobodySees) {
    // Resident arenas keep theirs whatever they are.
    damp.adjacent_arena = arena_handle(arena(1));
    make(0, T_XG, 900);
    make(1, T_BOLT, 901);
    // CDEAD's chain from its head: the records that must be passed over, then the first
    // that may go (chains are built back to front).
    make(2, T_XG, 7);                                              // reclaimed first
    make(2, T_SPRITE, 6);                                          // type 0
    make(2, 300, 5);                                               // a saved index past the table: entry 0
    make(2, T_XG_LOWER, 4)->health = 1;                            // names compare exactly
    make(2, T_XGX, 3);                                             // only the name itself
    make(2, T_XF, 2)->health = 65000;                              // cannot be hurt
    make(2, T_XG, 1)->flags_a = ALIEN_INERT;                       // dying already
    make(2, T_XG, 0)->death_program = 40;                          // has a death of its own
    make(3, T_BIGBOLT, 11);                                        // bolts go whatever they hold
    make(3, ALIEN_TYPE_BOX, 10);                                   // a box model is never taken
    make(3, T_BOLT, 12)->death_program = 40;
    while (alien_free_list) make(3, T_GRUNT, 100);

    std::vector<int> reclaimed;
    for (int i = 0; i < 4; ++i) {
        const Census before = census();
        ASSERT_EQ(by_value(before.live + before.dead + before.free), ALIEN_POOL_SIZE);
        // Note the ids in the non-resident chains, so the one that went is known.
        std::vector<int> ids;
        for (int a : {2, 3})
            alien_chain_each(arena(a), [&](AlienRecord* r) {
                ids.push_back(r->id);
                return true;
            });
        AlienRecord* fresh = alien_alloc(arena(0));
        if (!fresh) {
            reclaimed.push_back(-1);
            continue;
        }
        fresh->id = 500;
        std::vector<int> after;
        for (int a : {2, 3})
            alien_chain_each(arena(a), [&](AlienRecord* r) {
                after.push_back(r->id);
                return true;
            });
        for (int id : ids)
            if (std::count(after.begin(), after.end(), id) < std::count(ids.begin(), ids.end(), id)) {
                reclaimed.push_back(id);
                break;
            }
        EXPECT_EQ(by_value(arena(0)->aliens), alien_handle(fresh));
    }
    // The grunt of CDEAD, then CLINK's bolts in chain order (its head first), then nothing.
    EXPECT_EQ(reclaimed, (std::vector<int>{7, 12, 11, -1}));
    EXPECT_THAT(log(), HasSubstr("No Aliens available!"));
    for (int index : names_asked) EXPECT_LT(index, ENEMY_TABLE_SIZE);
    const Census end = census();
    EXPECT_EQ(by_value(end.live + end.dead + end.free), ALIEN_POOL_SIZE);
}

// Aliens end themselves at different frames; the dead wait in their chain for the sweep.
TEST_F(PoolTest, TheDeadStayInTheirChainUntilTheSweep) {
    load("prog: here | add $2.0 1 | ifvar $2.0 ge 5 goto die | end\ndie: remove");
    for (int i = 0; i < 6; ++i) spawn()->variables[0] = float(i);
    int dead_seen = 0;
    for (int frame = 0; frame < 8; ++frame) {
        // A new alien every other frame.
        if (frame % 2 == 0) spawn()->variables[0] = 3.0f;
        alien_chain_each(arena(0), [&](AlienRecord* a) {
            if (a->live && a->resume_point) alien_run_commands(a);
            return true;
        });
        Census c = census();
        EXPECT_EQ(c.live + c.dead + c.free, ALIEN_POOL_SIZE) << "frame " << frame;
        dead_seen += c.dead;
        // A dead record keeps its link and its arena, and nothing else.
        alien_chain_each(arena(0), [&](AlienRecord* a) {
            if (!a->live) {
                EXPECT_EQ(arena_ref(a->arena), arena(0));
                EXPECT_EQ(by_value(a->resume_point), 0u);
                EXPECT_EQ(by_value(a->variables[0]), 0.0f);
            }
            return true;
        });
        sweep_dead_aliens(arena(0));
        c = census();
        EXPECT_EQ(c.dead, 0);
        EXPECT_EQ(c.live + c.free, ALIEN_POOL_SIZE);
    }
    EXPECT_GT(dead_seen, 0);
    EXPECT_EQ(by_value(census().live), 0);
}

TEST_F(PoolTest, AnEndedAlienIsForgottenEverywhere) {
    AlienRecord* x = make(0, T_XG, 1);
    const AlienHandle h = alien_handle(x);
    AlienRecord* other = make(0, T_XG, 2);
    other->leader = other->attach_target = other->linked = h;
    AlienRecord& own = arena(1)->program;
    own.leader = own.linked = h;
    alien_scratch.attach_target = h;
    AlienRecord* hazard = make(2, T_XG, 3);
    hazard->flags_d = ALIEN_HAZARD;
    std::memcpy(hazard->kind_data + 50, &h, 4);  // its target, at 770
    AlienRecord* item = make(2, T_XG, 4);
    item->flags_c = ALIEN_WORLD_ITEM;
    std::memcpy(item->kind_data + 66, &h, 4);  // its owner, at 786
    damp.platform_alien = damp.target_alien = damp.sniper_platform = h;
    damp.special_object_1 = damp.special_object_2 = damp.boss_alien = damp.touched_object = h;
    damp.ridden_object = h;
    target_override = h;
    x->chunks[2] = 21;
    x->chunks[7] = 22;
    x->motion = 15;
    x->model = 40;

    alien_remove(x);
    EXPECT_EQ(other->leader | other->attach_target | other->linked, 0u);
    EXPECT_EQ(own.leader | own.linked, 0u);
    EXPECT_EQ(by_value(alien_scratch.attach_target), 0u);
    uint32_t w;
    std::memcpy(&w, hazard->kind_data + 50, 4);
    EXPECT_EQ(w, 0u);
    std::memcpy(&w, item->kind_data + 66, 4);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(damp.platform_alien | damp.target_alien | damp.sniper_platform, 0u);
    EXPECT_EQ(damp.special_object_1 | damp.special_object_2 | damp.boss_alien | damp.touched_object, 0u);
    EXPECT_EQ(by_value(damp.ridden_object), 0u);
    EXPECT_EQ(target_override, 0u);
    // The ridden object's end costs the hero 50; its chunks and model go back; an alarm
    // ends in 10 ticks.
    EXPECT_EQ(damage_done, std::vector<int>{50});
    EXPECT_EQ(chunks_freed, (std::vector<ChunkHandle>{21, 22}));
    EXPECT_EQ(models_freed, std::vector<ModelHandle>{40});
    EXPECT_EQ(by_value(damp.alarm_end_timer), 10);
    EXPECT_EQ(by_value(x->live), 0);
    EXPECT_EQ(alien_ref(arena(0)->aliens), other);
    EXPECT_EQ(by_value(other->next), h);  // still in the chain
    // The shared models of entries 0 and 1 are never freed.
    for (ModelHandle m : {11u, 12u}) {
        AlienRecord* y = make(0, T_XG, 5);
        y->model = m;
        alien_remove(y);
    }
    EXPECT_EQ(models_freed, std::vector<ModelHandle>{40});
}

TEST_F(PoolTest, ARecordOutsideItsChainCannotBeReleased) {
    AlienRecord* a = make(2, T_XG, 1);
    a->arena = arena_handle(arena(3));  // its arena's chain does not hold it
    release_alien(a);
    EXPECT_THAT(log(), HasSubstr("Cannot delete alien from chain because its not in it!!"));
    EXPECT_EQ(game_state.quit_requested, 1u);
    EXPECT_EQ(by_value(a->live), 1);
    EXPECT_EQ(alien_ref(arena(2)->aliens), a);
}

// The cache's countdown lives beside its entries: the models are only handed back.
TEST_F(PoolTest, DebrisModelsAgeOnlyWithTheCurrentArenasSweep) {
    ASSERT_TRUE(model_cache_add(70));
    ASSERT_TRUE(model_cache_add(71));
    for (int i = 0; i < 300; ++i) sweep_dead_aliens(arena(1));  // not current
    EXPECT_EQ(model_cache_count(), 2);
    for (int i = 0; i < 254; ++i) sweep_dead_aliens(arena(0));
    EXPECT_EQ(model_cache_count(), 2);
    EXPECT_TRUE(models_freed.empty());
    sweep_dead_aliens(arena(0));  // the 255th
    EXPECT_EQ(model_cache_count(), 0);
    EXPECT_EQ(models_freed, (std::vector<ModelHandle>{70, 71}));
    model_cache_add(72);
    model_cache_free();
    EXPECT_EQ(model_cache_count(), 0);
    EXPECT_EQ(by_value(models_freed.back()), 72u);
}

TEST_F(PoolTest, TheLevelStartAndEndCallThePool) {
    aliens_install();
    EXPECT_EQ(by_value(level_start_hooks.alien_remove), alien_remove);
    EXPECT_EQ(by_value(level_start_hooks.sweep_dead_aliens), sweep_dead_aliens);
    EXPECT_EQ(by_value(level_start_hooks.model_cache_free), model_cache_free);
    make(2, T_XG, 1);
    make(3, T_XG, 2);
    free_level_objects(1);
    const Census c = census();
    EXPECT_EQ(c.live + c.dead, 0);
    EXPECT_EQ(c.free, ALIEN_POOL_SIZE);
}

}  // namespace
