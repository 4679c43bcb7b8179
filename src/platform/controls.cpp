/*
 * Merges the frame's keys, joystick and mouse into control_values, scaled for the different
 * control modes. read_player_controls takes the keys first, adds the buttons, settles turn, look,
 * forward and strafe into one number each, scales those, and last lets the mouse overwrite some of
 * the results. The turbo latch, the sniper button memory and the zoom counter carry over between
 * calls, so it has to run once per frame. The controls_steer functions keep no state and fill only
 * their own fields.
 */
#include "platform/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/config.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/mainloop.h"

ControlValues control_values;
ControlHooks control_hooks;

namespace {

constexpr int JOYSTICK_BUTTONS = 16;  // buttons that have a mask in the configuration
constexpr int MOUSE_BUTTONS = 4;
constexpr int MOUSE_MOTIONS = 3;  // x, y, wheel
// A mouse value closer to 0 than this gives no steering.
constexpr float MOUSE_DEAD_ZONE = 0.2f;
// Bounds the mouse value after the division by the frame step; an infinite ratio from a zero
// divisor ends here too. At 4 the coarse turn is 4 x 6 x 0.5 = 12, twice what a key gives with
// fast on.
constexpr float MOUSE_STEER_MAX = 4.0f;
// Steering factors of the skydive.
constexpr float SKYDIVE_FINE = 11.764706f;
constexpr float SKYDIVE_COARSE = 117.64706f;

bool turbo_latch = false;
// One memory shared by the joystick and mouse buttons: a second sniper button pressed while the
// first is held does not count as a new press.
bool sniper_button_was_on = false;

// What the pressed joystick and mouse buttons of this frame ask for.
struct ButtonState {
    bool strafe_modifier = false;
    bool fast = false;
    bool sniper = false;
    float strafe = 0.0f;   // -1, 0 or +1
    float forward = 0.0f;  // -1, 0 or +1
};

// Only sets flags and never clears them, so the keys must be assigned before it runs. A mask may
// hold several bits, and each acts; where left and right or forward and back meet, the last one
// applied wins. Zoom counts per button, so two held zoom-in buttons add 2 a frame.
void apply_button(uint32_t mask, ButtonState& b, ControlValues& c, int32_t& zoom_steps) {
    if (mask & BUTTON_FIRE) c.fire = 1;
    if (mask & BUTTON_SNIPER) b.sniper = true;
    if (mask & BUTTON_JUMP) c.jump = 1;
    if (mask & BUTTON_LOOK_UP) c.look_up = 1;
    if (mask & BUTTON_LOOK_DOWN) c.look_down = 1;
    if (mask & BUTTON_ITEM_USE) c.item_use = 1;
    if (mask & BUTTON_ITEM_NEXT) c.item_next = 1;
    if (mask & BUTTON_ITEM_PREV) c.item_prev = 1;
    if (mask & BUTTON_ZOOM_IN) zoom_steps++;
    if (mask & BUTTON_ZOOM_OUT) zoom_steps--;
    if (mask & BUTTON_STRAFE) b.strafe_modifier = true;
    if (mask & BUTTON_STRAFE_LEFT) b.strafe = -1.0f;
    if (mask & BUTTON_STRAFE_RIGHT) b.strafe = 1.0f;
    if (mask & BUTTON_FORWARD) b.forward = -1.0f;
    if (mask & BUTTON_BACK) b.forward = 1.0f;
    if (mask & BUTTON_FAST) b.fast = true;
}

// Buttons 0-11 take their masks from JoyWButtMapA-L, 12-15 from JoyDButtMapA-D.
uint32_t joystick_button_mask(int button) {
    return uint32_t(button < 12 ? config.joy_w_butt_masks[button]
                                : config.joy_d_butt_masks[button - 12]);
}

// The letter of item i of a configuration string, 0 past its end.
char letter_at(const char* map, int size, int i) {
    // Walks up from the start so that a NUL before item i ends the string: for "AB", item 3 gives
    // 0. Testing size first keeps a buffer without a NUL from being read past its end.
    for (int k = 0; k <= i; ++k)
        if (k >= size || map[k] == '\0') return 0;
    return map[i];
}

// The first joystick axis lettered plus or minus (or, with also, also_plus or
// also_minus) whose value is non-zero; minus letters negate it.  False when there is none.
bool joystick_axis(char plus, char minus, bool also, char also_plus, char also_minus,
                   float* value) {
    // Letter i of the map belongs to axis i. An axis at rest is passed over, so two axes may share
    // a letter and the first one moved counts. *value is written only when the result is true.
    const float* axes = input_flags.joystick.axes;
    for (int i = 0; i < JOYSTICK_AXES; ++i) {
        const char l = letter_at(config.joy_w_axes_map, CONFIG_JOY_AXES_SIZE, i);
        if (l == 0) break;
        float sign = 0.0f;
        if (l == plus || (also && l == also_plus)) sign = 1.0f;
        if (l == minus || (also && l == also_minus)) sign = -1.0f;
        if (sign == 0.0f || axes[i] == 0.0f) continue;
        *value = sign * axes[i];
        return true;
    }
    return false;
}

// The mouse motions x, y and wheel with the divisors the configuration gives them.
void mouse_motions(int32_t motion[MOUSE_MOTIONS], float scale[MOUSE_MOTIONS]) {
    const MouseRecord& m = input_flags.mouse;
    motion[0] = m.motion_x;
    motion[1] = m.motion_y;
    motion[2] = m.wheel_motion;
    scale[0] = config.mouse_w_x_scale;
    scale[1] = config.mouse_w_y_scale;
    scale[2] = config.mouse_w_z_scale;
}

// Zoom steps of one mouse motion: truncate(motion / scale +- 1), so any movement gives at
// least one step; more than the counter can hold counts as that much.
int32_t mouse_zoom_steps(int32_t motion, float scale) {
    // With a divisor of 10, motion 3 gives 0.3 + 1, so 1 step, and motion -25 gives -2.5 - 1, so
    // -3. The clamp must come before the conversion, because turning an infinite float into an
    // integer is undefined. The limit of 16 is enough to swing the counter from one end to the
    // other.
    const float v = mouse_ratio(motion, scale) + (motion < 0 ? -1.0f : 1.0f);
    const float limit = float(2 * ZOOM_STEPS_MAX);
    return int32_t(std::clamp(v, -limit, limit));
}

// Gives a plain 0 for an idle input, where a product such as -t * 45 would give negative zero.
float or_zero(bool on, float value) { return on ? value : 0.0f; }

}  // namespace

float mouse_ratio(int32_t motion, float scale) {
    // Returning early keeps 0 / 0 from arising, so only a divisor that is itself NaN reaches the
    // test below.
    if (motion == 0) return 0.0f;
    const float v = float(motion) / scale;
    return std::isnan(v) ? 0.0f : v;
}

void read_player_controls() {
    ControlValues& c = control_values;
    const ActionValues& a = input_flags.actions;
    const bool joy_on = config.joy_on != 0;
    const bool mouse_on = config.mouse_on != 0;
    const bool joy_fast = config.joy_type != 0;
    const bool gliding = control_hooks.hero_gliding && control_hooks.hero_gliding();
    // A frame always lasts some time; the step divides the mouse values.
    const float step = frame_timing.frame_step > 0.0f ? frame_timing.frame_step : 1.0f;
    // A negative tick count would make the zoom counter grow instead of run down.
    const int32_t ticks = std::max(frame_timing.frame_ticks, 0);

    // Flips on every call that sees the flag; a second call with the same input would undo the
    // first.
    if (a.sturbo) turbo_latch = !turbo_latch;

    // Keys.
    c.jump = a.jump ? 1 : 0;
    // The key's flag passes through as it is, while the sniper buttons add theirs further down
    // only on the frame they go down.
    c.sniper = a.sniper ? 1 : 0;
    c.fire = a.fire ? 1 : 0;
    c.item_use = a.item_use ? 1 : 0;
    c.item_next = a.item_next ? 1 : 0;
    c.item_prev = a.item_prev ? 1 : 0;
    c.look_up = a.look_up ? 1 : 0;
    c.look_down = a.look_down ? 1 : 0;
    for (int i = 0; i < 10; ++i) c.weapon[i] = a.weapon[i] ? 1 : 0;
    // Starts from the steps left over from the last frame; the new total is clamped, used and
    // stored back at the end.
    int32_t zoom_steps = c.zoom_steps;
    if (a.zoom_in) zoom_steps++;
    if (a.zoom_out) zoom_steps--;

    // Buttons.  The joystick's values are left as they were while it is off, so its
    // buttons count only while it is on.
    ButtonState b;
    if (joy_on)
        for (int i = 0; i < JOYSTICK_BUTTONS; ++i)
            if (input_flags.joystick.buttons & (1u << i))
                apply_button(joystick_button_mask(i), b, c, zoom_steps);
    // The mouse buttons count even when mouse_on is false; that setting governs only the motions
    // and the wheel.
    for (int i = 0; i < MOUSE_BUTTONS; ++i)
        if (input_flags.mouse.buttons & (1 << i))
            apply_button(uint32_t(config.mouse_w_butt_masks[i]), b, c, zoom_steps);
    if (b.sniper && !sniper_button_was_on) c.sniper = 1;
    sniper_button_was_on = b.sniper;

    // While this is set, left and right strafe instead of turning, and so do the A and D axes of
    // the joystick and mouse.
    const bool side = a.side || b.strafe_modifier;
    const bool fast = a.turbo || turbo_latch || b.fast;
    // Kept apart per direction because joy_type makes only the direction the joystick supplied
    // fast.
    bool fast_x = fast, fast_y = fast, fast_s = fast;
    float v = 0.0f;

    // X: turn.
    float x = 0.0f;
    if (a.left && !side) {
        x = -1.0f;
    } else if (a.right && !side) {
        x = 1.0f;
    } else if (joy_on && !side && joystick_axis('A', 'D', false, 0, 0, &v)) {
        x = v;
        fast_x = fast_x || joy_fast;
    }

    // Y: forward and look; F: forward, also from the buttons.
    float y = 0.0f;
    // Buttons feed f but not y, so a forward button moves the hero without tilting the view.
    float f = b.forward;
    if (a.up) {
        y = f = -1.0f;
    } else if (a.down) {
        y = f = 1.0f;
    } else if (joy_on && joystick_axis('B', 'E', false, 0, 0, &v)) {
        y = v;
        fast_y = fast_y || joy_fast;
        // The stronger input wins: a forward button (-1) with the stick at 0.4 leaves f at -1
        // while y becomes 0.4.
        if (std::fabs(y) > std::fabs(f)) f = y;
    }

    // S: strafe.
    float s = b.strafe;
    if ((a.left && side) || a.side_left) {
        s = -1.0f;
    } else if ((a.right && side) || a.side_right) {
        s = 1.0f;
    } else if (joy_on && joystick_axis('C', 'F', side, 'A', 'D', &v)) {
        s = v;
        fast_s = fast_s || joy_fast;
    }

    // One sideways value for the modes that do not tell turning from strafing; the larger wins and
    // strafe takes a tie. With x = -1 and s = 0.5, t is -1.
    const float t = std::fabs(s) >= std::fabs(x) ? s : x;

    int32_t motion[MOUSE_MOTIONS];
    float scale[MOUSE_MOTIONS];
    mouse_motions(motion, scale);
    if (mouse_on) {
        for (int i = 0; i < MOUSE_MOTIONS; ++i) {
            const char l = letter_at(config.mouse_w_axes_map, CONFIG_MOUSE_AXES_SIZE, i);
            if (l == 0) break;
            // Only the first G or H in the map is used, even if its motion is 0 this frame.
            if (l != 'G' && l != 'H') continue;
            if (motion[i] != 0)
                zoom_steps += (l == 'G' ? 1 : -1) * mouse_zoom_steps(motion[i], scale[i]);
            break;
        }
    }
    // The counter's range, whatever added to it this frame.
    zoom_steps = std::clamp(zoom_steps, -ZOOM_STEPS_MAX, ZOOM_STEPS_MAX);

    // Every mode's values; a group whose input is 0 is 0 throughout.
    const bool fast_t = fast_x || fast_s;
    // fast_t holds if either source is fast, whichever of them supplied t.
    c.turn_sniper = or_zero(t != 0.0f, t * (fast_t ? 0.6f : 0.4f));
    c.turn_sniper_coarse = or_zero(t != 0.0f, t * (fast_t ? 6.0f : 4.0f));
    c.slide_turn = or_zero(t != 0.0f, -t * 45.0f);
    c.board_turn = or_zero(t != 0.0f, t * 4.0f);
    c.bomb_turn = or_zero(t != 0.0f, t / 3.0f);
    c.bomb_turn_coarse = or_zero(t != 0.0f, t * 10.0f);

    c.turn = or_zero(x != 0.0f, x * (fast_x ? 1.3f : 0.9f));
    c.turn_coarse = or_zero(x != 0.0f, x * (fast_x ? 6.0f : 4.0f));
    c.vehicle_turn = or_zero(x != 0.0f, x * 0.9f * 0.75f);
    c.vehicle_turn_coarse = or_zero(x != 0.0f, x * 4.0f * 0.75f);

    c.strafe = or_zero(s != 0.0f, s * (fast_s ? 0.0888889f : 0.0444444f));
    c.strafe_coarse = or_zero(s != 0.0f, s * (fast_s ? 1.3333333f : 0.6666667f));

    const bool moving = f != 0.0f;
    c.look_sniper = or_zero(moving, y * (fast_y ? 0.6f : 0.4f));
    c.look_sniper_coarse = or_zero(moving, y * (fast_y ? 6.0f : 4.0f));
    // Up is -1 in f but forward is positive here, so the up key gives +0.0444444, or +0.0888889
    // when fast.
    c.forward = or_zero(moving, -f * (fast_y ? 0.0888889f : 0.0444444f));
    c.forward_coarse =
        or_zero(moving, (fast_y && gliding) ? -f : -f * (fast_y ? 1.3333333f : 0.6666667f));
    // The factor follows y, not f: the up key gives 15 and the down key -35, while a forward
    // button alone, with y at 0, gives 35.
    c.slide_forward = or_zero(moving, -f * (y < 0.0f ? 15.0f : 35.0f));
    c.vehicle_forward = or_zero(moving, -f * 0.0444444f * 0.5f);
    c.vehicle_forward_coarse = or_zero(moving, -f * 0.6666667f * 0.5f);
    c.board_forward = or_zero(moving, -f * 0.05f);
    c.bomb_pitch = or_zero(moving, y / 3.0f);
    c.bomb_pitch_coarse = or_zero(moving, y * 10.0f);
    // Ten times the normal coarse speed, written to both values; mouse forward motion further down
    // still replaces it.
    if (game_state.dev_letter_m && input_flags.keys.tab_down)
        c.forward = c.forward_coarse = -f * 6.6666667f;

    // The mouse steers over whatever the keys and the joystick gave.
    c.mouse_steering = 0;
    // Replaces only the values whose motion is non-zero. The sniper and bomb values are not
    // touched here and keep what the keys and joystick gave.
    if (mouse_on) {
        float mx = 0.0f, my = 0.0f, ms = 0.0f;
        for (int i = 0; i < MOUSE_MOTIONS; ++i) {
            const char l = letter_at(config.mouse_w_axes_map, CONFIG_MOUSE_AXES_SIZE, i);
            if (l == 0) break;
            if (l < 'A' || l > 'F') continue;
            float value = mouse_ratio(motion[i], scale[i]);
            // D, E and F are the reversed forms of A, B and C.
            if (l >= 'D') value = -value;
            // Tested on the ratio before the frame step divides it, so the frame's length does not
            // shift the dead zone.
            if (std::fabs(value) < MOUSE_DEAD_ZONE) continue;
            value = std::clamp(value / step, -MOUSE_STEER_MAX, MOUSE_STEER_MAX);
            float* target = &ms;
            if (l == 'A' || l == 'D') target = side ? &ms : &mx;
            if (l == 'B' || l == 'E') target = &my;
            // The first motion to give a target a value keeps it; later letters for the same
            // target are ignored.
            if (*target == 0.0f) *target = value;
        }
        if (mx != 0.0f) {
            c.turn_coarse = mx * 6.0f * 0.5f;
            // The mouse's fine value is the coarse one divided by the step, not a separate factor
            // as for keys: mx = 1 and a step of 2 give 3 coarse and 1.5 fine.
            c.turn = c.turn_coarse / step;
            c.vehicle_turn = c.turn * 0.75f;
            c.vehicle_turn_coarse = c.turn_coarse * 0.75f;
            c.mouse_steering = 1;
        }
        const float mt = std::fabs(ms) >= std::fabs(mx) ? ms : mx;
        if (mt != 0.0f) {
            c.board_turn = mt * 4.0f;
            c.slide_turn = -mt * 45.0f;
        }
        if (ms != 0.0f) {
            c.strafe_coarse = ms * 1.3333333f * 0.5f;
            c.strafe = c.strafe_coarse / step;
        }
        if (my != 0.0f) {
            c.forward_coarse = gliding ? -my * 0.5f : -my * 1.3333333f * 0.5f;
            c.vehicle_forward_coarse = -my * 0.6666667f * 0.25f;
            c.board_forward = -my * 0.05f * 0.5f;
            c.slide_forward = -f * (my >= 0.0f ? 35.0f : 15.0f) * 0.5f;
            c.forward = c.forward_coarse / step;
            c.vehicle_forward = c.vehicle_forward_coarse / step;
        }
    }

    // Zoom rates: one step used up per tick.
    if (zoom_steps > 0) {
        // The counter sets how long the zoom runs, not how fast. With 3 steps and 2 ticks a frame,
        // this frame and the next zoom at full rate, then it stops.
        c.zoom_rate_fine = -0.01f;
        c.zoom_rate = -0.15f;
        zoom_steps = std::max(zoom_steps - ticks, 0);
    } else if (zoom_steps < 0) {
        c.zoom_rate_fine = 0.01f;
        c.zoom_rate = 0.15f;
        // Stops at 0, since -1 step plus 3 ticks would otherwise leave 2 steps zooming the other
        // way.
        zoom_steps = std::min(zoom_steps + ticks, 0);
    } else {
        c.zoom_rate_fine = 0.0f;
        c.zoom_rate = 0.0f;
    }
    c.zoom_steps = zoom_steps;
}

void controls_steer_unit() {
    const ActionValues& a = input_flags.actions;
    const float* axes = input_flags.joystick.axes;
    // A key beats the stick, and left beats right. The axes are taken by number, without the
    // letters of joy_w_axes_map.
    control_values.breakup_x = a.left ? -1.0f : (a.right ? 1.0f : axes[0]);
    control_values.breakup_y = a.up ? -1.0f : (a.down ? 1.0f : axes[1]);
}

void controls_steer_scaled() {
    const ActionValues& a = input_flags.actions;
    const float* axes = input_flags.joystick.axes;
    ControlValues& c = control_values;
    const float x = a.left ? -1.0f : (a.right ? 1.0f : axes[0]);
    // Up is positive here, the opposite of controls_steer_unit, so the stick's axis is negated to
    // match the keys.
    const float y = a.up ? 1.0f : (a.down ? -1.0f : -axes[1]);
    c.skydive_x = x * SKYDIVE_FINE;
    c.skydive_x_coarse = x * SKYDIVE_COARSE;
    c.skydive_y = y * SKYDIVE_FINE;
    c.skydive_y_coarse = y * SKYDIVE_COARSE;
}

void controls_steer_degrees() {
    const ActionValues& a = input_flags.actions;
    const float* axes = input_flags.joystick.axes;
    // The stick scales the same range: half a tilt, 0.5, gives -90.
    control_values.tube_x = a.left ? 180.0f : (a.right ? -180.0f : axes[0] * -180.0f);
    control_values.tube_y = a.up ? 180.0f : (a.down ? -180.0f : axes[1] * -180.0f);
}

void joystick_toggle() {
    // Changes the setting itself, so a later config_write can save it. Any non-zero value becomes
    // 0, and 0 becomes 1.
    if (game_state.hot_keys && input_flags.keys.j_pressed) config.joy_on = !config.joy_on;
}

bool controls_read_number(const char* text, uint32_t* value) {
    if (!text || !value) return false;
    unsigned number = 0;
    // Leading blanks are skipped and trailing text is ignored, so "12abc" reads as 12. A minus
    // sign is accepted too, and "-1" wraps to the largest unsigned value.
    if (std::sscanf(text, "%u", &number) != 1) return false;
    *value = number;
    return true;
}

void controls_nothing() {}

void controls_reset() {
    control_values = ControlValues{};
    // Drops the glide hook as well, so the hero counts as not gliding until it is set again. The
    // entry controls_install made in loop_hooks stays.
    control_hooks = ControlHooks{};
    turbo_latch = false;
    sniper_button_was_on = false;
}

void controls_install() { loop_hooks.joystick_toggle = joystick_toggle; }
