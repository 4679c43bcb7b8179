// The overlay file on any input: opened, its buffer reserved, then every block of its
// directory and one missing name selected and read in pieces.
#include <cstdint>
#include <cstring>

#include "fuzz_harness.h"
#include "world/loadmats.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 2048);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_put_input("FUZZ.MTO", data, size)) return 0;
    level_area_reset();
    if (!fuzz_run([] {
            overlay_open("FUZZ.MTO", "TFUZZ.MTO");
            overlay_reserve();
        })) {
        overlay_close();
        return 0;
    }
    for (uint32_t i = 0; i <= overlay.count; ++i) {
        char name[9] = "MISSING";
        if (i < overlay.count) std::memcpy(name, overlay.directory + 12 * i, 8);
        fuzz_run([&] {
            const uint32_t got = overlay_select(name);
            int pieces = 0;
            while (overlay_read_chunk()) ++pieces;
            if (overlay_remaining() != 0 || got > overlay.buffer_size) __builtin_trap();
            if (got && overlay.read_position != overlay_buffer() + got) __builtin_trap();
        });
    }
    overlay_close();
    return 0;
}
