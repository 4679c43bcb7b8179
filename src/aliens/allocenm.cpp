/*
 * Moves alien records between the free list, the arenas' chains and the dead state, and clears
 * what points at a record before its slot is used again. Ending an alien takes two steps:
 * alien_remove gives back what it holds and leaves a zeroed record in the chain, and release_alien
 * later unlinks that and puts it on the free list. Normally the sweep does the second step; an
 * allocation that finds the list empty does both at once on a record it reclaims. Debris models
 * wait in a cache that ages with the sweeps of the current arena.
 */
#include "aliens/allocenm.h"

#include <cstdio>
#include <cstring>

#include "aliens/alienhooks.h"
#include "platform/debuglog.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/sound.h"
#include "world/collide.h"
#include "world/ruderuza.h"

AlienHooks alien_hooks;

namespace {

struct CacheEntry {
    ModelHandle model;  // 0: the entry is free
    uint8_t countdown;
};
// The countdown lives beside the entry, never inside the model.
CacheEntry model_cache[MODEL_CACHE_SIZE];

bool is_current(const ArenaRecord* arena) { return arena && arena_ref(damp.current_arena) == arena; }
bool is_resident(const ArenaRecord* arena) {
    return arena_ref(damp.current_arena) == arena || arena_ref(damp.adjacent_arena) == arena;
}

bool name_is(const char* name, const char* want) { return name && std::strcmp(name, want) == 0; }

// Grunts and bolts of an arena nobody can see may be given up for a new alien.
bool reclaimable(const AlienRecord& alien) {
    const uint16_t type = alien.type_index;
    // A box record needs its own test, as alien_type_name would take 0xFFFF for entry 0.
    if (type == 0 || type == ALIEN_TYPE_BOX) return false;
    const char* name = alien_type_name(&alien);
    if (name_is(name, "BOLT") || name_is(name, "BIGBOLT")) return true;
    if (!name_is(name, "XG") && !name_is(name, "XF")) return false;
    // A grunt goes only when no death program would be lost and it is neither inert nor at 65000
    // health or more; bolts skip these tests.
    return alien.death_program == 0 && !(alien.flags_a & ALIEN_INERT) && alien.health < 65000;
}

AlienRecord* find_reclaimable() {
    for (int32_t a = 0; arena_table && a < arena_count; ++a) {
        ArenaRecord* arena = &arena_table[a];
        if (is_resident(arena)) continue;
        AlienRecord* found = nullptr;
        alien_chain_each(arena, [&](AlienRecord* alien) {
            if (reclaimable(*alien)) found = alien;
            return found == nullptr;
        });
        if (found) return found;
    }
    return nullptr;
}

ModelHandle entry_model(int index) {
    return level_start_hooks.enemy_model ? level_start_hooks.enemy_model(index) : 0;
}

void forget_links(AlienRecord& record, AlienHandle handle) {
    if (record.leader == handle) record.leader = 0;
    if (record.attach_target == handle) record.attach_target = 0;
    if (record.linked == handle) record.linked = 0;
    // A hazard's target and a world item's owner are alien handles in the kind data.
    const int word = (record.flags_d & ALIEN_HAZARD) ? 770 : (record.flags_c & ALIEN_WORLD_ITEM) ? 786 : 0;
    // Other records may keep something else in the same bytes, so without either flag they are
    // left alone.
    if (word) {
        uint8_t* p = record.kind_data + (word - int(offsetof(AlienRecord, kind_data)));
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        if (v == handle) std::memset(p, 0, sizeof v);
    }
}

}  // namespace

const char* alien_type_name(const AlienRecord* alien) {
    if (!alien || !level_start_hooks.enemy_type_name) return nullptr;
    uint32_t index = alien->type_index;
    // A type index from a saved game that the table cannot hold names entry 0.
    if (index >= uint32_t(ENEMY_TABLE_SIZE)) index = 0;
    return level_start_hooks.enemy_type_name(int(index));
}

const char* alien_model_name(const AlienRecord* alien, char out[10]) {
    const bool has_model = alien && alien->model && collide_hooks.alien_model;
    const AlienModel* model = has_model ? collide_hooks.alien_model(alien) : nullptr;
    if (!model) return "?";
    // The precision stops the read after nine characters, leaving room for the NUL. Without a
    // model the caller's buffer is not written, so the returned pointer is the one to use.
    std::snprintf(out, 10, "%.9s", model->name);
    return out;
}

namespace {

// A record off the free list (a disposable one reclaimed when the list is empty), not yet
// in any chain; its bytes are the caller's to set.
AlienRecord* alien_take(ArenaRecord* arena) {
    if (!arena) return nullptr;
    // alien_ref also resolves arena and scratch handles, so the range is tested as well: a list
    // head outside the pool counts as an empty list.
    if (!alien_ref(alien_free_list) || alien_free_list > uint32_t(ALIEN_POOL_SIZE)) {
        alien_free_list = 0;
        if (AlienRecord* old = find_reclaimable()) {
            // The order matters: alien_remove keeps next and arena, which release_alien needs to
            // unlink the record and make it the new head of the list.
            alien_remove(old);
            release_alien(old);
        }
    }
    AlienRecord* alien = alien_free_list <= uint32_t(ALIEN_POOL_SIZE) ? alien_ref(alien_free_list) : nullptr;
    if (!alien) {
        std::snprintf(message_text, sizeof message_text, "No Aliens available!");
        debug_log(message_text);
        return nullptr;
    }
    alien_free_list = alien->next;
    // The next record's link is what the next allocation reads first: asked for now, it
    // comes in while this record is filled, and aliens made in a run do not wait on each
    // link in turn.
    if (alien_free_list && alien_free_list <= uint32_t(ALIEN_POOL_SIZE))
        __builtin_prefetch(&alien_pool[alien_free_list - 1].next);
    return alien;
}

void alien_link(ArenaRecord* arena, AlienRecord* alien) {
    alien->next = arena->aliens;
    arena->aliens = alien_handle(alien);
}

}  // namespace

AlienRecord* alien_alloc(ArenaRecord* arena) {
    AlienRecord* alien = alien_take(arena);
    if (!alien) return nullptr;
    // Cleared before linking, since alien_link writes next and a later clear would cut the chain
    // behind this record.
    std::memset(alien, 0, sizeof *alien);
    alien->live = 1;
    alien_link(arena, alien);
    alien->arena = arena_handle(arena);
    return alien;
}

AlienRecord* alien_alloc_unfilled(ArenaRecord* arena) {
    AlienRecord* alien = alien_take(arena);
    if (!alien) return nullptr;
    // The arena field is still unset here, and release_alien finds the chain through it, so the
    // caller has to fill it before the record can be released.
    alien_link(arena, alien);
    return alien;
}

bool alien_chain_unlink(ArenaRecord* arena, AlienRecord* alien) {
    const AlienHandle handle = alien_handle(alien);
    if (!arena || !handle || handle > uint32_t(ALIEN_POOL_SIZE)) return false;
    // Find the record in front of it (none when it heads the chain).
    AlienRecord* before = nullptr;
    AlienHandle at = arena->aliens;
    // The step limit ends the search in a chain that loops, and a link that leaves the pool ends
    // it below.
    for (int steps = 0; at && steps < ALIEN_POOL_SIZE; ++steps) {
        if (at == handle) {
            if (before)
                before->next = alien->next;
            else
                arena->aliens = alien->next;
            return true;
        }
        before = at <= uint32_t(ALIEN_POOL_SIZE) ? alien_ref(at) : nullptr;
        if (!before) break;
        at = before->next;
    }
    return false;
}

void release_alien(AlienRecord* alien) {
    // A record that is not in its chain is left as it is; freeing it anyway could put one slot on
    // the free list twice. The program is asked to quit instead.
    if (!alien_chain_unlink(arena_ref(alien->arena), alien)) {
        debug_log("Cannot delete alien from chain because its not in it!!");
        game_state.quit_requested = 1;
        return;
    }
    const AlienHandle handle = alien_handle(alien);
    std::memset(alien, 0, sizeof *alien);
    alien->next = alien_free_list;
    alien_free_list = handle;
}

void alien_stop_voice(AlienRecord* alien) {
    if (!alien->voice) return;
    if (SoundVoice* voice = voice_from_handle(alien->voice)) SndStop(voice);
    alien->voice = 0;
}

void alien_free_chunks(AlienRecord* alien) {
    for (int i = 0; i < 8; ++i) {
        if (const ChunkHandle chunk = alien->chunks[i]) call_hook(alien_hooks.chunk_free, chunk);
        alien->chunks[i] = 0;
    }
}

// What the record holds is given back first, because the clear further down wipes the handles
// needed for it.
void alien_remove(AlienRecord* alien) {
    alien_free_chunks(alien);
    if (alien->voice) {
        alien_stop_voice(alien);
        alien->loop_sound = 0;
    }
    const AlienHandle handle = alien_handle(alien);
    if (handle && target_override == handle) target_override = 0;
    if (alien->motion == 15) damp.alarm_end_timer = 10;
    const ModelHandle model = alien->model;
    if (model && model != entry_model(0) && model != entry_model(1)) call_hook(alien_hooks.model_free, model);
    // Both survive the clear so that a walk can still pass the dead record and release_alien can
    // find its chain.
    const AlienHandle next = alien->next;
    const MemHandle arena = alien->arena;
    std::memset(alien, 0, sizeof *alien);
    alien->next = next;
    alien->arena = arena;
    clear_alien_references(alien);
}

void clear_alien_references(AlienRecord* alien) {
    const AlienHandle handle = alien_handle(alien);
    // Handle 0 has to stop here: it would match empty fields, and an empty ridden_object would
    // then hurt the hero.
    if (!handle) return;
    for (AlienRecord& record : alien_pool) forget_links(record, handle);
    for (int32_t a = 0; arena_table && a < arena_count; ++a) forget_links(arena_table[a].program, handle);
    forget_links(alien_scratch, handle);
    if (target_override == handle) target_override = 0;
    // The hero's record holds its references by value in packed fields.
#define FORGET(field) \
    if (damp.field == handle) damp.field = 0
    FORGET(platform_alien);
    FORGET(target_alien);
    FORGET(sniper_platform);
    FORGET(special_object_1);
    FORGET(special_object_2);
    FORGET(boss_alien);
    FORGET(touched_object);
#undef FORGET
    if (damp.ridden_object == handle) {
        damp.ridden_object = 0;
        call_hook(alien_hooks.damage_player, 50);
    }
}

void sweep_dead_aliens(ArenaRecord* arena) {
    if (!arena) return;
    if (is_current(arena)) {
        for (CacheEntry& e : model_cache) {
            if (!e.model) continue;
            // An entry added at 255 is counted down by 254 sweeps and freed by the next one.
            if (e.countdown <= 1) {
                const ModelHandle model = e.model;
                e = CacheEntry{};
                call_hook(alien_hooks.model_free, model);
            } else {
                --e.countdown;
            }
        }
    }
    alien_chain_each(arena, [](AlienRecord* alien) {
        // The walk has read next before this call, so the record can be released even though that
        // overwrites its link.
        if (!alien->live) release_alien(alien);
        return true;
    });
}

bool model_cache_add(ModelHandle model) {
    if (!model) return false;
    for (CacheEntry& e : model_cache)
        if (!e.model) {
            e = {model, MODEL_CACHE_LIFE};
            return true;
        }
    return false;
}

void model_cache_free() {
    for (CacheEntry& e : model_cache) {
        if (const ModelHandle model = e.model) call_hook(alien_hooks.model_free, model);
        e = CacheEntry{};
    }
}

int model_cache_count() {
    int n = 0;
    for (const CacheEntry& e : model_cache) n += e.model != 0;
    return n;
}

// The handles are dropped without a call to model_free; to give the models back, model_cache_free
// has to run before this, while the hooks are still set.
void alien_pool_state_reset() {
    std::memset(model_cache, 0, sizeof model_cache);
    alien_hooks = AlienHooks{};
}
