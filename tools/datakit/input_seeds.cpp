/*
 * Turns control frames into the fuzz target's bytes and back, and builds two seed inputs. The
 * writer and the reader go through the fields in the same order, so they have to change together,
 * along with CONTROLS_FUZZ_FRAME_SIZE. The writer puts one byte ahead of the frames that the
 * reader does not skip, so its data must already point past it.
 */
#include "datakit/input_seeds.h"

#include <cstring>

namespace datakit {

namespace {

int32_t get_i32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

ControlsFuzzFrame demo_frame(uint32_t word0, uint32_t word3) {
    ControlsFuzzFrame f{};
    Bytes keys;
    // Five 4-byte words fill the 20 bytes of keys exactly; with fewer, the memcpy would read past
    // the buffer.
    for (uint32_t w : {1u, word0, 0u, 0u, word3}) put_u32(keys, w);
    std::memcpy(f.keys, keys.data(), sizeof f.keys);
    f.ticks = 1;
    f.flags = 1;
    return f;
}

}  // namespace

Bytes controls_fuzz_input(const std::vector<ControlsFuzzFrame>& frames) {
    Bytes out;
    // Bit 0 is clear, so no settings block follows and the frames start at byte 1.
    put_u8(out, 0);
    for (const ControlsFuzzFrame& f : frames) {
        out.insert(out.end(), f.keys, f.keys + sizeof f.keys);
        for (int32_t m : f.mouse) put_u32(out, uint32_t(m));
        put_u8(out, f.mouse_buttons);
        put_u32(out, f.joystick_buttons);
        for (int16_t a : f.axes) put_u16(out, uint16_t(a));
        put_u8(out, f.ticks);
        put_u8(out, f.flags);
    }
    return out;
}

bool controls_fuzz_frame(const uint8_t* data, size_t size, size_t i, ControlsFuzzFrame* out) {
    // Dividing avoids the overflow that multiplying a large i could cause, and ignores a cut-off
    // last frame: 110 bytes hold frames 0 and 1 of 51 bytes. On false, out is left untouched.
    if (size / CONTROLS_FUZZ_FRAME_SIZE <= i) return false;
    const uint8_t* p = data + i * CONTROLS_FUZZ_FRAME_SIZE;
    std::memcpy(out->keys, p, sizeof out->keys);
    p += sizeof out->keys;
    for (int32_t& m : out->mouse) {
        m = get_i32(p);
        p += 4;
    }
    out->mouse_buttons = *p++;
    out->joystick_buttons = uint32_t(get_i32(p));
    p += 4;
    for (int16_t& a : out->axes) {
        a = int16_t(uint16_t(p[0] | p[1] << 8));
        p += 2;
    }
    out->ticks = *p++;
    out->flags = *p++;
    return true;
}

std::vector<Bytes> controls_fuzz_seeds() {
    // Left and the strafe key from the demo; then the mouse, the wheel and the buttons.
    ControlsFuzzFrame mouse{};
    mouse.mouse[0] = 40;
    mouse.mouse[1] = -25;
    mouse.mouse[2] = -120;
    mouse.mouse_buttons = 0x5;
    mouse.ticks = 2;
    ControlsFuzzFrame joystick{};
    joystick.joystick_buttons = 0x9001;
    joystick.axes[0] = 20000;
    joystick.axes[1] = -9000;
    joystick.axes[2] = 32767;
    joystick.ticks = 1;
    // The mouse and joystick frames keep flags 0, so their zeroed words count as key events.
    return {
        controls_fuzz_input({demo_frame(1u << 13, 1u << 9), demo_frame(0, 1u << 10)}),
        controls_fuzz_input({mouse, joystick, mouse}),
    };
}

}  // namespace datakit
