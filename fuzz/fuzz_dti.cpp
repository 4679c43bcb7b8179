// Level data on any input: checked, then built into the arena table, and every entry and
// every byte of the backdrop the renderer may read touched.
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
        level_data_build(body, uint32_t(size));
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
    for (int32_t w = 0; w < warp_count; ++w) sum = sum + warp_table[w * 24 + 23];
    return 0;
}
