/*
 * Compiles one room holding a box and a ramp, then writes three collide fuzz inputs that share
 * this geometry block and differ in their segment, pass count and mode.
 */
#include "datakit/collidekit.h"

#include <cstring>

#include "datakit/bytes.h"
#include "datakit/geometry.h"

namespace datakit {

namespace {

// The target's input: start, end, half extents, slide fraction, passes, mode, two spare
// bytes, then the geometry block.
Bytes collide_input(const float f[10], uint8_t passes, uint8_t mode, const Bytes& block) {
    Bytes in;
    for (int i = 0; i < 10; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &f[i], 4);
        put_u32(in, bits);
    }
    put_u8(in, passes);
    put_u8(in, mode);
    // These two zero bytes bring the fixed part to 44 bytes, 40 of floats and 4 more, so the block
    // starts at a multiple of four.
    put_u16(in, 0);
    put_bytes(in, block);
    return in;
}

}  // namespace

bool write_collide_seeds(const std::string& dir) {
    Scene s;
    s.add_room({0, 0, 0}, {40, 40, 10}, -2, -3, -4);
    s.add_box({10, 10, 0}, {14, 14, 4}, -5);
    s.add_ramp(20, 30, 0, 10, 0, 5, -6);
    const Bytes room = compile_geometry(s);
    // z runs from 5 to -5, so the segment crosses the room's lower bound at z 0.
    const float fall[10] = {5, 5, 5, 5, 5, -5, 0.5f, 0.5f, 0.5f, 0.75f};
    const float slide[10] = {37, 20, 5, 41, 24, 5, 0.5f, 0.5f, 0.5f, 0.75f};
    const float ramp[10] = {25, 2, 3, 25, 8, 1, 0.2f, 0.2f, 0.2f, 0.9f};
    bool ok = write_file(dir + "/collide/fall", collide_input(fall, 2, 0, room));
    ok = write_file(dir + "/collide/slide", collide_input(slide, 3, 2, room)) && ok;
    ok = write_file(dir + "/collide/ramp", collide_input(ramp, 3, 1, room)) && ok;
    return ok;
}

}  // namespace datakit
