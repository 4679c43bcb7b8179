// The blob readers on any input: into an area and onto the heap.
#include <cstdint>

#include "fuzz_harness.h"
#include "platform/memmgr.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_put_input("FUZZ.BIN", data, size)) return 0;
    level_area_reset();
    uint8_t* out = nullptr;
    fuzz_run([&] { read_blob_with("FUZZ.BIN", &out, level_alloc); });
    out = nullptr;
    fuzz_run([&] { read_blob_file("FUZZ.BIN", &out); });
    MEM_FREE(out);
    return 0;
}
