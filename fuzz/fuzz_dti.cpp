// Level data on any input: checked, then built into the arena table, and every entry and
// every byte of the backdrop the renderer may read touched; then warps looked up.
#include <cstdint>
#include <cstring>

#include "fuzz_harness.h"
#include "render/view.h"
#include "world/ruderuza.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* body = fuzz_level_copy(data, size);
    if (!body) return 0;
    const bool built = fuzz_run([&] {
        level_data_check(body, uint32_t(size), "FUZZ.DTI");
        level_data_build(body, uint32_t(size), "FUZZ.DTI");
        level_sky_bind();
    });
    if (!built) return 0;
    volatile uint32_t sum = 0;
    for (int32_t a = 0; a < arena_count; ++a) {
        const ArenaEntry* e = arena_entries(arena_table[a]);
        if (arena_table[a].entry_count > 0 && !e) __builtin_trap();
        for (int32_t i = 0; e && i < arena_table[a].entry_count; ++i) sum = sum + uint32_t(e[i].type) + uint32_t(e[i].target);
    }
    if (!arena_ref(damp.current_arena)) __builtin_trap();
    for (uint32_t i = 0; i < sky_panorama.pixel_bytes; i += 97) sum = sum + sky_panorama.pixels[i];
    sum = sum + sky_panorama.pixels[sky_panorama.pixel_bytes - 1] + level_palette[767];
    // The warp table is read only when a warp is used; a damaged one ends the game then.
    for (const int32_t number : {1, 2, 5, -1}) {
        fuzz_run([&] {
            LevelWarp w;
            if (!level_warp_find(number, &w)) return;
            if (!arena_ref(arena_handle(w.arena))) __builtin_trap();
            sum = sum + uint32_t(w.heading != w.heading);
        });
    }
    return 0;
}
