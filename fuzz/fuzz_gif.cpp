// The GIF reader on any file; an image it reads is written again and must read back the
// same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/gifread.h"
#include "fuzz_harness.h"
#include "platform/memmgr.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_put_input("FUZZ.GIF", data, size)) return 0;
    std::FILE* f = std::fopen((fuzz_temp_dir + "/FUZZ.GIF").c_str(), "rb");
    if (!f) return 0;
    int left, top, width, height;
    uint8_t *palette, *pixels;
    const int result = gif_read(f, &left, &top, &width, &height, &palette, &pixels);
    std::fclose(f);
    // Neither pointer is initialised above, so gif_read must null both on every failing path;
    // nothing is left to free here.
    if (result != GIF_READ_OK) {
        if (palette || pixels) std::abort();
        return 0;
    }
    // Widened before multiplying, so large dimensions cannot overflow int.
    const size_t count = size_t(width) * size_t(height);
    // Only images of 1 to 65536 pixels make the round trip: 256 by 256 does, 257 by 256 goes
    // straight to the frees below.
    if (count > 0 && count <= 1 << 16) {
        std::FILE* t = std::tmpfile();
        if (t && gif_write(t, width, height, palette, pixels)) {
            std::rewind(t);
            int l2, t2, w2, h2;
            uint8_t *palette2, *pixels2;
            // The order matters: pixels are compared only once the second read succeeded with
            // equal dimensions, so count fits both buffers.
            if (gif_read(t, &l2, &t2, &w2, &h2, &palette2, &pixels2) != GIF_READ_OK || w2 != width || h2 != height ||
                std::memcmp(palette2, palette, 768) != 0 || std::memcmp(pixels2, pixels, count) != 0)
                std::abort();
            MEM_FREE(palette2);
            MEM_FREE(pixels2);
        }
        if (t) std::fclose(t);
    }
    MEM_FREE(palette);
    MEM_FREE(pixels);
    return 0;
}
