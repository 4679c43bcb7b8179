// The bitmap reader on any input.
#include <cstdint>

#include "fuzz_harness.h"
#include "platform/memmgr.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_put_input("FUZZ.LBB", data, size)) return 0;
    int width = 0, height = 0;
    uint8_t* pixels = nullptr;
    uint8_t palette[768];
    fuzz_run([&] {
        read_bitmap_file("FUZZ.LBB", &width, &height, &pixels, palette);
        // Every pixel the reader promises must be there.
        volatile uint32_t sum = 0;
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i) sum = sum + pixels[i];
    });
    MEM_FREE(pixels);
    return 0;
}
