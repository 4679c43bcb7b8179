// The alien pool: taking a record for an arena (reclaiming a disposable one from an arena
// that is not resident when the pool is empty), ending an alien, returning the dead records
// of a chain to the pool, forgetting every reference to an ended alien, and the cache of
// debris models.
//
// A record is free (on alien_free_list), live (live 1, in its arena's chain) or dead (live
// 0, still in the chain with only next and arena kept, until its arena is swept).
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"
#include "world/levelrec.h"

// A record for the arena, all zero but live, next and arena; null when none can be had.
AlienRecord* alien_alloc(ArenaRecord* arena);
// A record linked into the arena as alien_alloc links one, but neither cleared nor marked:
// all of it but next is the caller's to fill before anything reads it (a saved game's load
// overwrites it whole).  Null when none can be had.
AlienRecord* alien_alloc_unfilled(ArenaRecord* arena);
// Takes the record out of the arena's chain (its next is kept); false when it is not there.
bool alien_chain_unlink(ArenaRecord* arena, AlienRecord* alien);
// Unlinks the record from its arena's chain, zeroes it and frees it.
void release_alien(AlienRecord* alien);
// Gives back the eight chunks attached to the alien.
void alien_free_chunks(AlienRecord* alien);
// Stops the voice the alien holds and forgets it (its sound's name stays).
void alien_stop_voice(AlienRecord* alien);
// Ends an alien at once; it stays dead in its chain until the sweep.
void alien_remove(AlienRecord* alien);
// Returns the dead records of the arena's chain to the pool; for the current arena the
// debris-model cache ages one step first.
void sweep_dead_aliens(ArenaRecord* arena);
// Forgets every reference to the alien: the links of every record, the hero's and the
// arenas' references to it.
void clear_alien_references(AlienRecord* alien);

// ---- the debris-model cache ----

constexpr int MODEL_CACHE_SIZE = 64;
constexpr uint8_t MODEL_CACHE_LIFE = 255;  // sweeps of the current arena an entry lasts
// Adds a debris copy; false when the cache is full (the caller frees the copy).
bool model_cache_add(ModelHandle model);
// Frees every entry.
void model_cache_free();
int model_cache_count();

// The enemy type name of a record's type index, null for none; an index past the table
// counts as entry 0.
const char* alien_type_name(const AlienRecord* alien);
// The record's model name (at most 9 characters and its NUL), "?" when it has none.
const char* alien_model_name(const AlienRecord* alien, char out[10]);
// A chain walk: the records of an arena's chain, live and dead, stopping on a broken or
// looping link.
template <typename F>
void alien_chain_each(const ArenaRecord* arena, F&& each) {
    AlienHandle next = arena ? arena->aliens : 0;
    for (int steps = 0; next && steps < ALIEN_POOL_SIZE; ++steps) {
        AlienRecord* alien = alien_ref(next);
        if (!alien || next > uint32_t(ALIEN_POOL_SIZE)) return;
        next = alien->next;
        if (!each(alien)) return;
    }
}

// Forgets the cache (tests start clean).
void alien_pool_state_reset();
