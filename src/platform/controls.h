// Control mapping: keys, joystick and mouse merged into the one record the hero's
// control code reads, with each value already scaled for its control mode, and the
// steering values of the set pieces.
#pragma once

#include <cstddef>
#include <cstdint>

struct ControlValues {
    float turn_sniper;             // T x (fast ? 0.6 : 0.4)
    float turn_sniper_coarse;      // T x (fast ? 6.0 : 4.0)
    float look_sniper;             // Y x (fast_y ? 0.6 : 0.4)
    float look_sniper_coarse;      // Y x (fast_y ? 6.0 : 4.0)
    float zoom_rate_fine;          // -0.01, 0 or +0.01
    float zoom_rate;               // -0.15, 0 or +0.15
    float strafe;                  // S x (fast_s ? 0.0888889 : 0.0444444)
    float strafe_coarse;           // S x (fast_s ? 1.3333333 : 0.6666667)
    float turn;                    // on foot: X x (fast_x ? 1.3 : 0.9)
    float turn_coarse;             // X x (fast_x ? 6.0 : 4.0)
    float forward;                 // -F x (fast_y ? 0.0888889 : 0.0444444)
    float forward_coarse;          // -F x (fast_y ? 1.3333333 : 0.6666667)
    float slide_turn;              // -T x 45
    float slide_forward;           // -F x (Y < 0 ? 15 : 35)
    float vehicle_turn;            // X x 0.9 x 0.75
    float vehicle_turn_coarse;     // X x 4.0 x 0.75
    float vehicle_forward;         // -F x 0.0444444 x 0.5
    float vehicle_forward_coarse;  // -F x 0.6666667 x 0.5
    float board_turn;              // snowboard: T x 4
    float board_forward;           // -F x 0.05
    float bomb_turn;               // bombing run: T / 3
    float bomb_turn_coarse;        // T x 10
    float bomb_pitch;              // Y / 3
    float bomb_pitch_coarse;       // Y x 10
    float breakup_x, breakup_y;    // controls_steer_unit
    float skydive_x, skydive_x_coarse, skydive_y, skydive_y_coarse;  // controls_steer_scaled
    float tube_x, tube_y;          // controls_steer_degrees
    int32_t zoom_steps;            // the zoom step counter, -8 to 8
    int32_t mouse_steering;        // 1 when the mouse gave the turn this frame
    int32_t jump;
    int32_t sniper;
    int32_t fire;
    int32_t item_use;
    int32_t item_next, item_prev;
    int32_t look_up, look_down;
    int32_t weapon[10];
};
static_assert(sizeof(ControlValues) == 52 * 4);
static_assert(offsetof(ControlValues, zoom_steps) == 32 * 4);

extern ControlValues control_values;

// What the control mapping asks of modules above it; null answers "no".
struct ControlHooks {
    int (*hero_gliding)();  // the hero's glide flag
};
extern ControlHooks control_hooks;

// Bits of a joystick or mouse button's mask in the configuration.
enum ButtonAction : uint32_t {
    BUTTON_FIRE = 0x1,
    BUTTON_SNIPER = 0x2,
    BUTTON_JUMP = 0x4,
    BUTTON_LOOK_UP = 0x8,
    BUTTON_LOOK_DOWN = 0x10,
    BUTTON_ITEM_USE = 0x20,
    BUTTON_ITEM_NEXT = 0x40,
    BUTTON_ITEM_PREV = 0x80,
    BUTTON_ZOOM_IN = 0x100,
    BUTTON_ZOOM_OUT = 0x200,
    BUTTON_STRAFE = 0x400,
    BUTTON_STRAFE_LEFT = 0x800,
    BUTTON_STRAFE_RIGHT = 0x1000,
    BUTTON_FORWARD = 0x2000,  // F = -1, as the up key gives
    BUTTON_BACK = 0x4000,     // F = +1
    BUTTON_FAST = 0x8000,
};

constexpr int ZOOM_STEPS_MAX = 8;

// Once per level frame: the actions and the scaled analogue values of every mode.
void read_player_controls();
// The set pieces' steering, read from the keys or the joystick whether or not it is on.
void controls_steer_unit();
void controls_steer_scaled();
void controls_steer_degrees();
// With the hot keys on, J pressed this frame switches the joystick on or off.
void joystick_toggle();

// An unsigned decimal number read from text into a configuration value (as sscanf's
// "%u" reads it); the value keeps what it held when text starts with no number.  Returns
// whether a number was read.
bool controls_read_number(const char* text, uint32_t* value);
// Does nothing.
void controls_nothing();

// Forgets the turbo latch, the sniper button memory and the zoom steps (tests).
void controls_reset();
// Puts joystick_toggle into the main loop's table.
void controls_install();
// motion / scale, with whatever divisor the configuration holds: no motion is 0, and a
// value that is no number (damaged settings) is 0 too.  A divisor of 0 gives an endless
// value, which the callers' clamps hold at their largest.
float mouse_ratio(int32_t motion, float scale);
