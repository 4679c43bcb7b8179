// The run-length sprite draws and the screen delta on any input: byte 0 chooses the draw
// (bits 0-2), bytes 1-4 give the position (two signed 16-bit words), the rest is the
// sprite (with its header) or the delta.  Input and view are heap blocks of their exact
// size, so a read or write past either is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "fuzz_harness.h"
#include "render/rlesprite.h"
#include "render/view.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin_exact_view();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const int kind = data[0] & 7;
    const int x = int16_t(read_le16(data + 1));
    const int y = int16_t(read_le16(data + 3));
    uint8_t* copy = fuzz_exact_copy(data + 5, size - 5);
    const std::span<const uint8_t> item(copy, size - 5);
    view_buffer_clear();
    switch (kind) {
    case 0: rle_sprite_draw_at(x, y, item); break;
    case 1: rle_sprite_draw_mirrored(x, y, 0, 0, item); break;
    case 2: rle_sprite_draw_mirrored(x, y, 1, 0, item); break;
    case 3: rle_sprite_draw_mirrored(x, y, 0, 1, item); break;
    case 4: rle_sprite_draw_mirrored(x, y, 1, 1, item); break;
    case 5: {
        RleHeader h{};
        if (rle_sprite_header(item, &h)) {
            SpriteBox box;
            rle_sprite_bounds(x, y, &box, h.width, h.height, item.subspan(RLE_HEADER_BYTES));
        }
        break;
    }
    default: draw_screen_delta(item); break;
    }
    std::free(copy);
    return 0;
}
