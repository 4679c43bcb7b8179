/*
 * Holds the level world's shared records and turns the handles stored in them into pointers and
 * back, checking sample and arena handles against their tables so that a bad one gives null.
 */
#include "world/levelrec.h"

#include <cstring>

DampRecord damp;
PlayRecord play;
ArenaRecord* arena_table;
int32_t arena_count;

SampleHandle sample_handle(const SoundSample* sample) {
    const SoundSample* first = sound_state.samples;
    if (sample < first || sample >= first + SOUND_SAMPLE_COUNT) return 0;
    return SampleHandle(sample - first) + 1;
}

SoundSample* sample_ref(SampleHandle handle) {
    if (handle == 0 || handle > uint32_t(SOUND_SAMPLE_COUNT)) return nullptr;
    return &sound_state.samples[handle - 1];
}

int32_t arena_entry_enemy_type(const ArenaEntry& entry) {
    int32_t index = -1;
    // The shift is unsigned, so no sign bits come down: a target of -1 gives 65535 here, not -1.
    if (entry.type == ENTRY_HOTGEN)
        index = int32_t(uint32_t(entry.target) >> 16);
    else if (entry.type == ENTRY_HOTPICK)
        index = entry.target;
    return index >= 0 && index < ENEMY_TABLE_SIZE ? index : -1;
}

ArenaRecord* arena_ref(MemHandle handle) {
    auto* p = reinterpret_cast<ArenaRecord*>(mem_resolve(handle, sizeof(ArenaRecord)));
    // The upper end is exclusive: with 3 arenas, a handle to where record 3 would start gives
    // null.
    if (!p || !arena_table || p < arena_table || p >= arena_table + arena_count) return nullptr;
    // A handle into the middle of a record names none.
    if ((reinterpret_cast<uint8_t*>(p) - reinterpret_cast<uint8_t*>(arena_table)) % sizeof(ArenaRecord)) return nullptr;
    return p;
}

MemHandle arena_handle(const ArenaRecord* arena) { return arena ? mem_handle(arena) : MEM_HANDLE_NULL; }

ArenaEntry* arena_entries(const ArenaRecord& arena) {
    if (arena.entry_count <= 0) return nullptr;
    return mem_ref<ArenaEntry>(arena.entries, uint64_t(arena.entry_count));
}

void play_reset_new_game() {
    std::memset(&play, 0, sizeof play);
    // Set after the clearing, which would wipe it.
    play.health = 100;
}
