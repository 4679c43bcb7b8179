// The hero's animation lists on any input: byte 0 gives the fewest frames the list must
// have, bytes 1-4 where its sprites are drawn (two signed 16-bit words); the rest is the
// list.  A list that passes the check has each of its frames drawn with the next one as the
// muzzle flash beside it.  Input and view are heap blocks of their exact size, so a read or
// write past either is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_harness.h"
#include "render/rlesprite.h"
#include "render/view.h"
#include "world/hero.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin_exact_view();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const int32_t minimum = data[0] & 31;
    const int x = int16_t(read_le16(data + 1));
    const int y = int16_t(read_le16(data + 3));
    uint8_t* copy = fuzz_exact_copy(data + 5, size - 5);
    HeroAnimList list{};
    if (hero_list_take(list, copy, uint32_t(size - 5), minimum)) {
        view_buffer_clear();
        const int32_t frames = list.count < 64 ? list.count : 64;
        for (int32_t f = 0; f < frames; ++f)
            rle_sprite_draw_shadowed(x, y, hero_list_frame(list, f), hero_list_frame(list, (f + 1) % list.count), 8, 4);
        hero_list_frame(list, -1);
        hero_list_frame(list, list.count);
    }
    std::free(copy);
    return 0;
}
