// The FLIC player on any file: opened from memory, from the file, or loaded into memory
// piece by piece, then stepped until it stops.  The first byte chooses (bits 0-1: 0
// memory, 1 file, 2 piece by piece; bit 2: loop).
#include <cstdint>
#include <vector>

#include "fuzz_harness.h"
#include "movie/flic.h"

namespace {

uint8_t image[FLIC_IMAGE_WIDTH * FLIC_IMAGE_HEIGHT];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 2048);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const uint8_t mode = data[0];
    // Exactly the file's bytes, so a read past them is seen.
    std::vector<uint8_t> file(data + 1, data + size);
    level_area_reset();
    flic_forget_buffer();
    FlicPlayer player{};
    int opened = FLIC_ERR_FILE;
    if ((mode & 3) == 0) {
        opened = flic_open_memory(file.data(), uint32_t(file.size()), &player, 0);
    } else if (fuzz_put_input("FUZZ.FLC", file.data(), file.size())) {
        fuzz_run([&] { opened = flic_open_file("FUZZ.FLC", &player, 0, (mode & 3) == 2 ? FLIC_IN_MEMORY : 0); });
    }
    if (opened == FLIC_OK) {
        if (mode & 4) player.flags |= FLIC_LOOP;
        player.image = image;
        player.pitch = FLIC_IMAGE_WIDTH;
        for (int i = 0; i < 64 && flic_next_frame(&player) >= 0; ++i) {
        }
    }
    flic_close(&player);
    return 0;
}
