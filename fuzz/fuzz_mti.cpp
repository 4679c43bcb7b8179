// A material list on any input: parsed in level memory, then every texture read as far as
// its masks reach and every animation stepped absolutely and relatively.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fuzz_harness.h"
#include "world/loadmats.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* blob = fuzz_level_copy(data, size);
    if (!blob) return 0;
    int32_t count = 0;
    Material* array = nullptr;
    if (!fuzz_run([&] { materials_parse(blob, uint32_t(size), "FUZZ.MTI", &count, &array, level_alloc); })) return 0;
    if (count && !array) __builtin_trap();
    volatile uint32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        Material& m = array[i];
        if (m.flags == MATERIAL_FLAT) continue;
        const uint8_t* texels = material_texels(m);
        if (!texels) __builtin_trap();  // every texture has storage for all its masks reach
        const uint64_t reach = material_texel_reach(m);
        for (uint64_t at = 0; at < reach; at += 61) sum = sum + texels[at];
        sum = sum + texels[reach - 1];
        for (const float p : {-0.5f, 2.75f, 1e9f, -INFINITY}) material_anim_step(&m, 0, p);
        material_anim_step(&m, 1, 1.0f);
    }
    return 0;
}
