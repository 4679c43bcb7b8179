// The connect pairing of a damaged level on any input, then portal crossings and triggers
// over moves taken from it: every connect left names another arena of the table, and no
// walk, show or preload reads outside it.
//
// Input: a count of arenas, then per arena 8 name bytes, an entry count and its 36-byte
// entries, as far as the input goes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_harness.h"
#include "platform/memmgr.h"
#include "world/arena.h"
#include "world/ruderuza.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(1, 2048);
    MemInit(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    level_area_reset();
    arena_state_reset();
    std::memset(&damp, 0, sizeof damp);
    const int32_t count = 1 + data[0] % 8;
    arena_count = count;
    arena_table = static_cast<ArenaRecord*>(level_alloc(uint32_t(count) * sizeof(ArenaRecord)));
    std::memset(static_cast<void*>(arena_table), 0, size_t(count) * sizeof(ArenaRecord));
    size_t at = 1;
    for (int32_t a = 0; a < count; ++a) {
        ArenaRecord& r = arena_table[a];
        if (at + 9 <= size) {
            std::memcpy(r.name, data + at, 8);
            const uint32_t m = data[at + 8];
            at += 9;
            const uint32_t fit = uint32_t(std::min<size_t>(m, (size - at) / sizeof(ArenaEntry)));
            if (fit) {
                auto* e = static_cast<uint8_t*>(level_alloc(fit * uint32_t(sizeof(ArenaEntry))));
                std::memcpy(e, data + at, fit * sizeof(ArenaEntry));
                r.entries = mem_handle(e);
                r.entry_count = int32_t(fit);
                at += fit * sizeof(ArenaEntry);
            }
        }
        if (r.name[0] != 'c' && r.name[0] != 'C') r.flags |= ARENA_STREAMED | ARENA_OWN_SOUNDS;
    }
    link_arena_connects();
    for (int32_t a = 0; a < count; ++a) {
        const ArenaEntry* e = arena_entries(arena_table[a]);
        for (int32_t i = 0; e && i < arena_table[a].entry_count; ++i)
            if (e[i].type == ENTRY_CONNECT && (e[i].target < 0 || e[i].target >= count || e[i].target == a))
                __builtin_trap();
    }
    // Moves between points of the input's floats through every arena, as the level frame
    // makes them; loads that need files that are not there end the program.
    std::vector<float> points((size + 3) / 4, 0.0f);
    std::memcpy(points.data(), data, size);
    damp.current_arena = arena_handle(&arena_table[0]);
    fuzz_run([&] {
        for (size_t i = 0; i + 6 <= points.size() && i < 60; i += 3) {
            std::memcpy(damp.previous_position, &points[i], 12);
            std::memcpy(damp.position, &points[i + 3], 12);
            ArenaRecord* now = arena_ref(damp.current_arena);
            if (ArenaRecord* to = find_portal_crossing(now, &points[i], &points[i + 3])) {
                damp.adjacent_arena = damp.current_arena;
                damp.current_arena = arena_handle(to);
                show_arena(to);
            }
            check_arena_triggers(arena_ref(damp.current_arena));
            if (!arena_ref(damp.current_arena)) __builtin_trap();
        }
    });
    for (int32_t a = 0; a < count; ++a) arena_free_material_table(&arena_table[a]);
    arena_table = nullptr;
    arena_count = 0;
    return 0;
}
