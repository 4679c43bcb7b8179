// The bundle loader on any input, then every name of its directory looked up and read as a
// picture and as bytes.
#include <cstdint>
#include <cstring>

#include "fuzz_harness.h"

namespace {

void read_item(const char* name) {
    if (!bni_find(name)) __builtin_trap();  // a name from the directory is always found
    volatile uint32_t sum = 0;
    fuzz_run([&] {
        int w, h, n;
        uint8_t* pixels;
        bni_get_picture(name, &w, &h, &n, &pixels);
        for (int i = 0; i < n; ++i) sum = sum + pixels[i];
    });
    fuzz_run([&] {
        uint8_t* bytes;
        bni_get_bytes(name, &bytes);
        if (bni_item_extent(bytes - 4) < 4) __builtin_trap();  // the header it skipped
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_put_input("FUZZ.BNI", data, size)) return 0;
    level_area_reset();
    bni_clear();
    if (!fuzz_run([] { bni_load("FUZZ.BNI"); })) return 0;
    for (uint32_t i = 0; i < current_bundle.count; ++i) {
        char name[BNI_NAME_SIZE + 1] = {};
        std::memcpy(name, current_bundle.data + 4 + i * BNI_ENTRY_SIZE, BNI_NAME_SIZE);
        read_item(name);
    }
    bni_clear();
    return 0;
}
