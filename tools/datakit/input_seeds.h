// The input of the control-mapping fuzz target: one byte whose bit 0 says that a whole
// settings block follows (else the defaults hold), then frames of CONTROLS_FUZZ_FRAME_SIZE
// bytes: a demo "KEYS" payload, mouse motion x, y and wheel, mouse buttons, joystick
// buttons, six joystick axes (-32768..32767 of the full range), the frame's ticks and a
// flags byte (bit 0: the keys come from the demo, else its words are key events).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "datakit/bytes.h"

namespace datakit {

struct ControlsFuzzFrame {
    uint8_t keys[20];
    int32_t mouse[3];
    uint8_t mouse_buttons;
    uint32_t joystick_buttons;
    int16_t axes[6];
    uint8_t ticks;
    uint8_t flags;
};
constexpr size_t CONTROLS_FUZZ_FRAME_SIZE = 20 + 12 + 1 + 4 + 12 + 1 + 1;

Bytes controls_fuzz_input(const std::vector<ControlsFuzzFrame>& frames);
// Reads frame i of a fuzz input whose frames begin at data; false past the last.
bool controls_fuzz_frame(const uint8_t* data, size_t size, size_t i, ControlsFuzzFrame* out);
// Seed inputs: keys, buttons, motion and the demo's words in a few frames.
std::vector<Bytes> controls_fuzz_seeds();

}  // namespace datakit
