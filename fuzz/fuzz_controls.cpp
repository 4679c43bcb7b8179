// The input and control-mapping code on any settings block and any demo keys, motion,
// buttons and axes: nothing may index outside its tables, and every control value stays
// a number within its range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "datakit/input_seeds.h"
#include "fuzz_harness.h"
#include "platform/controls.h"
#include "platform/framepace.h"
#include "platform/input.h"
#include "platform/window.h"

namespace {

// Non-null only while keyboard_update runs on a demo frame; the playing hook reports a demo
// exactly when it is set.
const uint8_t* demo_payload = nullptr;

void check_controls() {
    // Copies 128 raw bytes, so control_values must stay at least that large, with a finite float
    // in each of the 32 slots.
    float values[32];
    std::memcpy(values, &control_values, sizeof values);
    for (float v : values)
        if (!std::isfinite(v)) std::abort();
    if (std::abs(control_values.zoom_steps) > ZOOM_STEPS_MAX) std::abort();
    if (input_flags.mouse.x < 0 || input_flags.mouse.x > 599) std::abort();
    if (input_flags.mouse.y < 0 || input_flags.mouse.y > 359) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 0);
    demo_key_hooks.playing = [] { return demo_payload ? 1 : 0; };
    demo_key_hooks.read_keys = [](uint8_t* p) {
        std::memcpy(p, demo_payload, DEMO_KEYS_SIZE);
        return 1;
    };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Settings outlive a run, so each input starts from the defaults, and bit 0 of its first byte
    // may then overwrite them with raw bytes, unclamped.
    config = config_defaults;
    const uint8_t* frames = data + 1;
    size_t left = size - 1;
    if (data[0] & 1) {
        if (left < sizeof config) return 0;
        std::memcpy(&config, frames, sizeof config);
        frames += sizeof config;
        left -= sizeof config;
    }
    keys_release();
    input_init();
    controls_reset();
    reset_frame_timing(frame_timing);
    datakit::ControlsFuzzFrame f;
    for (size_t i = 0; datakit::controls_fuzz_frame(frames, left, i, &f); ++i) {
        // Keeps ticks within 4 and the step within 4.0: a ticks value of 22 gives 2 ticks and a
        // step of 1.25.
        frame_timing.frame_ticks = f.ticks % 5;
        frame_timing.frame_step = float(f.ticks % 17) * 0.25f;
        if (f.flags & 1) {
            demo_payload = f.keys;
            keyboard_update();
            demo_payload = nullptr;
        } else {
            // One byte gives both arguments: the top bit is the first, the whole byte the second,
            // so codes of 128 and above are tried too.
            for (int k = 0; k < 20; ++k) key_event(f.keys[k] >> 7, f.keys[k], k & 1);
            window_mouse_dx = f.mouse[0];
            window_mouse_dy = f.mouse[1];
            window_mouse_buttons = f.mouse_buttons;
            input_poll();
        }
        // Set after either branch, so the frame's own values replace whatever the key or poll code
        // left here before the controls are read.
        MouseRecord& m = input_flags.mouse;
        m.motion_x = f.mouse[0];
        m.motion_y = f.mouse[1];
        m.wheel_motion = f.mouse[2];
        m.buttons = f.mouse_buttons;
        input_flags.joystick.buttons = f.joystick_buttons;
        for (int a = 0; a < 6; ++a) input_flags.joystick.axes[a] = float(f.axes[a]) / 32767.0f;
        read_player_controls();
        controls_steer_unit();
        controls_steer_scaled();
        controls_steer_degrees();
        joystick_toggle();
        // Checked after every frame, because a bad value may build up over several and a later
        // frame could hide it.
        check_controls();
    }
    joystick_select_axes();
    return 0;
}
