// The control mapping: keys, joystick and mouse into the values of every control mode.
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/config.h"
#include "platform/controls.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "support/test_support.h"

namespace {

// Puts keys, buttons, axes and mouse motion into the global input_flags, runs the mapping and
// compares the resulting control_values. A call of frame() stands for one frame: it maps the
// inputs, then clears those that last a single frame, while held keys and buttons stay until the
// test releases them. The turbo latch, the zoom counter and the last button state carry over
// between frames, so the order of the calls within a test matters. The set-piece steering
// functions are called on their own and read the inputs directly.
class ControlsTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // Starts the test at one tick and a step of 1.0 per frame. The expected rates below count
        // on this, and some tests change the timing themselves.
        reset_frame_timing(frame_timing);
        config.mouse_on = 0;  // the mouse only where a test turns it on
    }
    // Returns the live input block by reference, so a change made through it is what the next
    // mapping reads.
    static ActionValues& keys() { return input_flags.actions; }
    static ControlValues& c() { return control_values; }
    // One frame of the level: the inputs as they stand, then the mapping; the one-frame
    // inputs (pressed keys, mouse motion) are gone afterwards.
    static void frame() {
        // The mapping must run before the clearing below, or a pressed key would be gone before it
        // was seen.
        read_player_controls();
        ActionValues& a = input_flags.actions;
        a.sniper = a.sturbo = a.item_next = a.item_prev = a.item_use = 0;
        for (int32_t& w : a.weapon) w = 0;
        input_flags.mouse.motion_x = input_flags.mouse.motion_y = 0;
        input_flags.mouse.wheel_motion = 0;
    }
};

// Each field against what the keys alone give.
TEST_F(ControlsTest, KeysGiveEveryModesValues) {
    // Expected values in the order the cases list them. Turbo raises turn from 0.9 to 1.3 and
    // doubles forward, but the vehicle values keep the normal rate: 0.9 * 0.75 even with turbo.
    // With KeySide the turn becomes a strafe, while turn_sniper, slide_turn and bomb_turn still
    // follow the left and right keys.
    struct Want {
        float turn, turn_coarse, strafe, strafe_coarse, forward, forward_coarse, turn_sniper,
            look_sniper, slide_turn, slide_forward, vehicle_turn, vehicle_forward_coarse,
            board_forward, bomb_turn, bomb_pitch_coarse;
    };
    struct Case {
        const char* keys;
        // Lambdas without captures convert to this plain function pointer, so a case can press
        // several keys at once.
        void (*press)(ActionValues&);
        Want want;
    } cases[] = {
        {"nothing", [](ActionValues&) {}, {}},
        {"KeyLeft",
         [](ActionValues& a) { a.left = 1; },
         {-0.9f, -4.0f, 0, 0, 0, 0, -0.4f, 0, 45.0f, 0, -0.9f * 0.75f, 0, 0, -1.0f / 3, 0}},
        {"KeyLeft with KeySide strafes instead of turning",
         [](ActionValues& a) { a.left = a.side = 1; },
         {0, 0, -0.0444444f, -0.6666667f, 0, 0, -0.4f, 0, 45.0f, 0, 0, 0, 0, -1.0f / 3, 0}},
        {"KeyRight with KeySide and turbo",
         [](ActionValues& a) { a.right = a.side = a.turbo = 1; },
         {0, 0, 0.0888889f, 1.3333333f, 0, 0, 0.6f, 0, -45.0f, 0, 0, 0, 0, 1.0f / 3, 0}},
        {"KeySideL alone",
         [](ActionValues& a) { a.side_left = 1; },
         {0, 0, -0.0444444f, -0.6666667f, 0, 0, -0.4f, 0, 45.0f, 0, 0, 0, 0, -1.0f / 3, 0}},
        {"KeyUp",
         [](ActionValues& a) { a.up = 1; },
         {0, 0, 0, 0, 0.0444444f, 0.6666667f, 0, -0.4f, 0, 15.0f, 0, 0.6666667f * 0.5f, 0.05f,
          0, -10.0f}},
        {"KeyDown with turbo",
         [](ActionValues& a) { a.down = a.turbo = 1; },
         {0, 0, 0, 0, -0.0888889f, -1.3333333f, 0, 0.6f, 0, -35.0f, 0, -0.6666667f * 0.5f,
          -0.05f, 0, 10.0f}},
        {"KeyRight and KeyUp with turbo",
         [](ActionValues& a) { a.right = a.up = a.turbo = 1; },
         {1.3f, 6.0f, 0, 0, 0.0888889f, 1.3333333f, 0.6f, -0.6f, -45.0f, 15.0f, 0.9f * 0.75f,
          0.6666667f * 0.5f, 0.05f, 1.0f / 3, -10.0f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.keys);
        // Held keys survive frame(), so the ones from the case before are released here.
        keys() = ActionValues{};
        k.press(keys());
        frame();
        const Want& w = k.want;
        EXPECT_FLOAT_EQ(c().turn, w.turn);
        EXPECT_FLOAT_EQ(c().turn_coarse, w.turn_coarse);
        EXPECT_FLOAT_EQ(c().strafe, w.strafe);
        EXPECT_FLOAT_EQ(c().strafe_coarse, w.strafe_coarse);
        EXPECT_FLOAT_EQ(c().forward, w.forward);
        EXPECT_FLOAT_EQ(c().forward_coarse, w.forward_coarse);
        EXPECT_FLOAT_EQ(c().turn_sniper, w.turn_sniper);
        EXPECT_FLOAT_EQ(c().look_sniper, w.look_sniper);
        EXPECT_FLOAT_EQ(c().slide_turn, w.slide_turn);
        EXPECT_FLOAT_EQ(c().slide_forward, w.slide_forward);
        EXPECT_FLOAT_EQ(c().vehicle_turn, w.vehicle_turn);
        EXPECT_FLOAT_EQ(c().vehicle_forward_coarse, w.vehicle_forward_coarse);
        EXPECT_FLOAT_EQ(c().board_forward, w.board_forward);
        EXPECT_FLOAT_EQ(c().bomb_turn, w.bomb_turn);
        EXPECT_FLOAT_EQ(c().bomb_pitch_coarse, w.bomb_pitch_coarse);
        // A group without input is 0 throughout, never -0.
        if (w.turn == 0.0f) {
            // EXPECT_FLOAT_EQ takes -0 and 0 as equal, so the sign has to be looked at separately.
            EXPECT_FALSE(std::signbit(c().vehicle_turn_coarse));
        }
        if (w.forward == 0.0f) {
            EXPECT_FALSE(std::signbit(c().vehicle_forward));
        }
    }
}

TEST_F(ControlsTest, DigitalActionsTurboLatchGlideAndTheDevelopmentOverride) {
    keys().jump = keys().fire = keys().look_down = keys().item_use = 1;
    keys().weapon[9] = 1;
    frame();
    EXPECT_EQ(c().jump, 1);
    EXPECT_EQ(c().fire, 1);
    EXPECT_EQ(c().look_down, 1);
    EXPECT_EQ(c().look_up, 0);
    EXPECT_EQ(c().item_use, 1);
    EXPECT_EQ(c().weapon[9], 1);
    // Nothing is pressed anew here: frame() cleared item_use and the weapon key, and the mapping
    // must write 0 over the 1 of the frame before.
    frame();
    EXPECT_EQ(c().item_use, 0);
    EXPECT_EQ(c().weapon[9], 0);
    keys() = ActionValues{};

    // KeySturbo flips the latch, which makes every move fast until it is pressed again.
    keys().left = 1;
    frame();
    EXPECT_FLOAT_EQ(c().turn, -0.9f);
    keys().sturbo = 1;
    frame();
    EXPECT_FLOAT_EQ(c().turn, -1.3f);
    // The press is over but the turn stays at 1.3, so the latch itself holds the speed and not the
    // key.
    frame();
    EXPECT_FLOAT_EQ(c().turn, -1.3f);
    keys().sturbo = 1;
    frame();
    EXPECT_FLOAT_EQ(c().turn, -0.9f);
    keys() = ActionValues{};

    // Gliding fast: the coarse forward value is the plain -F.
    control_hooks.hero_gliding = [] { return 1; };
    keys().up = keys().turbo = 1;
    frame();
    EXPECT_FLOAT_EQ(c().forward_coarse, 1.0f);
    keys().turbo = 0;
    frame();
    EXPECT_FLOAT_EQ(c().forward_coarse, 0.6666667f);

    // Development letter M with Tab held: the forward values are much faster.
    game_state.dev_letter_m = 1;
    // The up key is still held from above and turbo is off, so the jump from 0.6666667 to
    // 6.6666667 comes from the letter and Tab alone.
    input_flags.keys.tab_down = 1;
    frame();
    EXPECT_FLOAT_EQ(c().forward, 6.6666667f);
    EXPECT_FLOAT_EQ(c().forward_coarse, 6.6666667f);
}

TEST_F(ControlsTest, ZoomKeysAndTheWheelStepTheCounter) {
    // Held at one tick a frame: the counter rises to 1 and falls back to 0 each frame.
    keys().zoom_in = 1;
    // The rates are set while the counter stands at 1, before the tick takes it back to 0. So
    // zoom_steps reads 0 after the frame although the zoom is running.
    for (int f = 0; f < 3; ++f) {
        frame();
        EXPECT_FLOAT_EQ(c().zoom_rate_fine, -0.01f) << f;
        EXPECT_FLOAT_EQ(c().zoom_rate, -0.15f) << f;
        EXPECT_EQ(c().zoom_steps, 0) << f;
    }
    keys().zoom_in = 0;
    frame();
    EXPECT_EQ(c().zoom_rate_fine, 0.0f);
    EXPECT_EQ(c().zoom_rate, 0.0f);
    keys().zoom_out = 1;
    frame();
    EXPECT_FLOAT_EQ(c().zoom_rate, 0.15f);
    keys().zoom_out = 0;

    // The wheel through its letter G with a divisor of 50: every movement is at least
    // one step.
    config.mouse_on = 1;
    // A step count is the movement divided by the scale, moved one further from 0 and cut to a
    // whole number: -120 / 50 = -2.4, then -3.4, gives -3. It stops at 8 either way, which also
    // covers a scale of 0. H reverses G, and the letter counts only in third place, so GAB does
    // nothing.
    struct Case {
        const char* map;
        int32_t wheel;
        float scale;
        int steps;  // before this frame's tick is used up
    } cases[] = {
        {"ABG", -120, 50.0f, -3}, {"ABG", 30, 50.0f, 1},      {"ABG", 120, 50.0f, 3},
        {"ABH", -120, 50.0f, 3},  {"ABG", 12000, 50.0f, 8},   {"ABG", -12000, 50.0f, -8},
        {"ABG", 1, 0.0f, 8},      {"AB", -120, 50.0f, 0},     {"GAB", -120, 50.0f, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.map) + " " + std::to_string(k.wheel));
        // Steps left from the case before would otherwise add to this one: a count of 8 takes
        // eight ticks to run out.
        c().zoom_steps = 0;
        std::strcpy(config.mouse_w_axes_map, k.map);
        config.mouse_w_z_scale = k.scale;
        input_flags.mouse.wheel_motion = k.wheel;
        frame();
        // One tick moves the counter one step towards 0, from either side.
        const int after = k.steps > 0 ? k.steps - 1 : (k.steps < 0 ? k.steps + 1 : 0);
        EXPECT_EQ(c().zoom_steps, after);
        // Positive steps zoom in and give a negative rate, the same signs as the zoom keys. The
        // rate's size does not depend on how many steps are waiting.
        EXPECT_FLOAT_EQ(c().zoom_rate, k.steps > 0 ? -0.15f : (k.steps < 0 ? 0.15f : 0.0f));
    }

    // Steps left over are used up one per tick; a slow frame of three ticks uses three.
    config.mouse_w_z_scale = 50.0f;
    std::strcpy(config.mouse_w_axes_map, "ABG");
    c().zoom_steps = 0;
    input_flags.mouse.wheel_motion = -360;  // -8.2: -8 steps
    frame();
    EXPECT_EQ(c().zoom_steps, -7);
    frame_timing.frame_ticks = 3;
    frame();
    EXPECT_EQ(c().zoom_steps, -4);
    // Two more frames of three ticks: -4 becomes -1, then 0. The last frame has more ticks than
    // steps, and the counter must stop at 0 and not run on to 2.
    frame();
    frame();
    EXPECT_EQ(c().zoom_steps, 0);
    // The counter is empty now, but this frame began with one step left and so still zoomed.
    EXPECT_FLOAT_EQ(c().zoom_rate_fine, 0.01f);
}

TEST_F(ControlsTest, ButtonsApplyTheirMasksAndTheSniperCountsOnlyOnItsRisingEdge) {
    config.joy_on = 1;
    // The default masks are cleared first, so only the buttons set below can cause an action.
    std::memset(config.joy_w_butt_masks, 0, sizeof config.joy_w_butt_masks);
    std::memset(config.joy_d_butt_masks, 0, sizeof config.joy_d_butt_masks);
    config.joy_w_butt_masks[0] = BUTTON_FIRE;
    config.joy_w_butt_masks[11] = BUTTON_ITEM_NEXT;
    config.joy_d_butt_masks[0] = BUTTON_JUMP;                  // button 12
    config.joy_d_butt_masks[3] = BUTTON_STRAFE_RIGHT | BUTTON_FAST;  // button 15
    config.joy_d_butt_masks[4] = BUTTON_LOOK_UP;               // no button 16
    // Bits 12, 15 and 16 are held. The two mask tables follow one another: the first serves
    // buttons 0 to 11 and the second starts at 12, so its fifth entry would be bit 16, which is
    // not read.
    input_flags.joystick.buttons = (1u << 12) | (1u << 15) | (1u << 16);
    frame();
    EXPECT_EQ(c().jump, 1);
    EXPECT_EQ(c().fire, 0);
    EXPECT_EQ(c().look_up, 0);
    // Button 15 carries two actions at once; the fast bit doubles the strafe from 0.0444444.
    EXPECT_FLOAT_EQ(c().strafe, 0.0888889f);
    input_flags.joystick.buttons = 1u | (1u << 11);
    frame();
    EXPECT_EQ(c().fire, 1);
    EXPECT_EQ(c().item_next, 1);
    EXPECT_EQ(c().jump, 0);
    // With the joystick off its buttons are stale: they do nothing.
    config.joy_on = 0;
    // The button bits from before are left set on purpose; only joy_on has changed.
    frame();
    EXPECT_EQ(c().fire, 0);

    // Mouse buttons: the defaults fire, jump and sniper.
    input_flags.joystick.buttons = 0;
    // mouse_on is still 0 from SetUp, so the mouse buttons work even while the mouse does not
    // steer.
    input_flags.mouse.buttons = 0x4;  // third button: sniper
    frame();
    EXPECT_EQ(c().sniper, 1);
    frame();
    EXPECT_EQ(c().sniper, 0);
    frame();
    EXPECT_EQ(c().sniper, 0);
    // A frame with the button up is needed before the sniper can trigger again; holding it gave 1
    // only in the first frame.
    input_flags.mouse.buttons = 0;
    frame();
    EXPECT_EQ(c().sniper, 0);
    // Bits 0 and 2, so fire and sniper together: the edge rule of one button does not hold back
    // the other.
    input_flags.mouse.buttons = 0x5;
    frame();
    EXPECT_EQ(c().sniper, 1);
    EXPECT_EQ(c().fire, 1);

    // Forward and back buttons, and a strafe modifier turning the keys into strafes.
    input_flags.mouse.buttons = 0;
    config.mouse_w_butt_masks[3] = BUTTON_BACK | BUTTON_STRAFE;
    // Bit 3 selects the mask set above. Its strafe bit acts like KeySide, so the left key moves
    // into strafe and turn stays 0.
    input_flags.mouse.buttons = 0x8;
    keys().left = 1;
    frame();
    EXPECT_FLOAT_EQ(c().forward, -0.0444444f);
    EXPECT_FLOAT_EQ(c().slide_forward, -35.0f);
    EXPECT_FLOAT_EQ(c().strafe, -0.0444444f);
    EXPECT_EQ(c().turn, 0.0f);
}

TEST_F(ControlsTest, JoystickAxesSteerOnlyWhileOnButTheSetPiecesAlwaysReadThem) {
    float* axes = input_flags.joystick.axes;
    axes[0] = 0.5f;
    axes[1] = -0.25f;
    frame();
    EXPECT_EQ(c().turn, 0.0f);
    EXPECT_EQ(c().forward, 0.0f);
    // joy_on is still 0 here. These three read the axes all the same, unlike the mapping in
    // frame().
    controls_steer_unit();
    controls_steer_scaled();
    controls_steer_degrees();
    EXPECT_FLOAT_EQ(c().breakup_x, 0.5f);
    EXPECT_FLOAT_EQ(c().breakup_y, -0.25f);
    EXPECT_FLOAT_EQ(c().skydive_x, 0.5f * 11.764706f);
    EXPECT_FLOAT_EQ(c().skydive_x_coarse, 0.5f * 117.64706f);
    // The vertical axis is negative when pushed forward, so the sign turns: -0.25 gives +0.25
    // times the scale. breakup_y above keeps the sign of the axis.
    EXPECT_FLOAT_EQ(c().skydive_y, 0.25f * 11.764706f);
    EXPECT_FLOAT_EQ(c().skydive_y_coarse, 0.25f * 117.64706f);
    // Both tube angles are the axis times -180: 0.5 gives -90 and -0.25 gives 45.
    EXPECT_FLOAT_EQ(c().tube_x, -90.0f);
    EXPECT_FLOAT_EQ(c().tube_y, 45.0f);

    config.joy_on = 1;
    frame();
    // Half of the key's 0.9, as the axis stands at 0.5: an axis scales the same rates that the
    // keys use in full.
    EXPECT_FLOAT_EQ(c().turn, 0.45f);
    EXPECT_FLOAT_EQ(c().forward, 0.25f * 0.0444444f);
    EXPECT_FLOAT_EQ(c().slide_forward, 0.25f * 15.0f);
    config.joy_type = 1;  // the axes count as fast
    frame();
    // The fast rate of 1.3 at half deflection, without any turbo key.
    EXPECT_FLOAT_EQ(c().turn, 0.65f);
    EXPECT_FLOAT_EQ(c().look_sniper, -0.25f * 0.6f);
    config.joy_type = 0;

    // Letters: D is the turn negated, C the strafe; A strafes while the modifier is held.
    std::strcpy(config.joy_w_axes_map, "DC");
    frame();
    EXPECT_FLOAT_EQ(c().turn, -0.45f);
    EXPECT_FLOAT_EQ(c().strafe, -0.25f * 0.0444444f);
    EXPECT_FLOAT_EQ(c().turn_sniper, -0.5f * 0.4f);  // |S| < |X|: T is the turn
    std::strcpy(config.joy_w_axes_map, "AB");
    keys().side = 1;
    frame();
    EXPECT_EQ(c().turn, 0.0f);
    EXPECT_FLOAT_EQ(c().strafe, 0.5f * 0.0444444f);
    keys().side = 0;

    // Keys win over the axes.
    keys().left = 1;
    keys().down = 1;
    frame();
    // The axes still point right and forward, so the negative signs show that the keys replace
    // them and are not added.
    EXPECT_FLOAT_EQ(c().turn, -0.9f);
    EXPECT_FLOAT_EQ(c().forward, -0.0444444f);
    controls_steer_unit();
    controls_steer_scaled();
    controls_steer_degrees();
    EXPECT_EQ(c().breakup_x, -1.0f);
    EXPECT_EQ(c().breakup_y, 1.0f);
    EXPECT_FLOAT_EQ(c().skydive_x_coarse, -117.64706f);
    EXPECT_FLOAT_EQ(c().skydive_y, -11.764706f);
    EXPECT_EQ(c().tube_x, 180.0f);
    EXPECT_EQ(c().tube_y, -180.0f);
    keys() = ActionValues{};
    keys().right = keys().up = 1;
    // No frame() comes between the new keys and these calls, so the steering functions must take
    // the keys from input_flags and not from the last mapping.
    controls_steer_scaled();
    controls_steer_degrees();
    EXPECT_FLOAT_EQ(c().skydive_x, 11.764706f);
    EXPECT_FLOAT_EQ(c().skydive_y_coarse, 117.64706f);
    EXPECT_EQ(c().tube_x, -180.0f);
    EXPECT_EQ(c().tube_y, 180.0f);
}

TEST_F(ControlsTest, MouseMotionSteersScaledByTheFrame) {
    config.mouse_on = 1;  // "ABG", divisors 16, 16 and 50
    // Motion over the divisor gives units: 32 / 16 = 2, and 3 a unit makes turn_coarse 6. With a
    // step of 2.0 the motion is spread over the longer frame: one unit, so 3, and turn is that
    // over the step again, 1.5. 3 / 16 is inside the dead zone, and -1000 / 16 = -62.5 stops at -4
    // units, giving -12.
    struct Case {
        const char* what;
        int32_t dx, dy;
        float step;
        float turn_coarse, turn, forward_coarse;
        int32_t steering;
    } cases[] = {
        {"still", 0, 0, 1.0f, 0.0f, 0.0f, 0.0f, 0},
        {"inside the dead zone", 3, -3, 1.0f, 0.0f, 0.0f, 0.0f, 0},
        {"two units right, two back", 32, 32, 1.0f, 6.0f, 6.0f, -1.3333333f, 1},
        {"a slow frame", 32, 0, 2.0f, 3.0f, 1.5f, 0.0f, 1},
        {"too fast is four units", -1000, 0, 1.0f, -12.0f, -12.0f, 0.0f, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        frame_timing.frame_step = k.step;
        input_flags.mouse.motion_x = k.dx;
        input_flags.mouse.motion_y = k.dy;
        frame();
        EXPECT_FLOAT_EQ(c().turn_coarse, k.turn_coarse);
        EXPECT_FLOAT_EQ(c().turn, k.turn);
        EXPECT_FLOAT_EQ(c().vehicle_turn, k.turn * 0.75f);
        EXPECT_FLOAT_EQ(c().forward_coarse, k.forward_coarse);
        // Holds for the fine and coarse pair in every case: the fine value is the coarse one
        // divided by the step.
        EXPECT_FLOAT_EQ(c().forward, k.forward_coarse / k.step);
        EXPECT_EQ(c().mouse_steering, k.steering);
    }

    // The strafe modifier turns the mouse's turn into a strafe.
    frame_timing.frame_step = 1.0f;
    keys().side = 1;
    input_flags.mouse.motion_x = 32;
    frame();
    // The flag tells of turning by the mouse; motion spent on a strafe does not set it.
    EXPECT_EQ(c().mouse_steering, 0);
    EXPECT_FLOAT_EQ(c().strafe_coarse, 2.0f * 1.3333333f * 0.5f);
    // board_turn and slide_turn follow the motion even with the strafe modifier held.
    EXPECT_FLOAT_EQ(c().board_turn, 8.0f);
    EXPECT_FLOAT_EQ(c().slide_turn, -90.0f);
}

// Divisors from a damaged configuration: whatever they are, every value stays a number.
TEST_F(ControlsTest, MouseDivisorsThatAreNoNumbersGiveFiniteValues) {
    config.mouse_on = 1;
    const float bad[] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), 1e-30f};
    for (float scale : bad) {
        SCOPED_TRACE(scale);
        config.mouse_w_x_scale = config.mouse_w_y_scale = config.mouse_w_z_scale = scale;
        c().zoom_steps = 0;
        // The smallest 32-bit integer has no positive counterpart, so it tests code that negates a
        // motion or takes its absolute value. 0 matters too, because 0 divided by 0 is not a
        // number.
        for (int32_t motion : {0, 5, -5, std::numeric_limits<int32_t>::min()}) {
            input_flags.mouse.motion_x = input_flags.mouse.motion_y = motion;
            input_flags.mouse.wheel_motion = motion;
            frame();
            float f[32];
            // Takes the first 32 floats of the block, so control_values must begin with its float
            // fields. One added or moved there changes what this loop checks.
            std::memcpy(f, &control_values, sizeof f);
            for (int i = 0; i < 32; ++i) EXPECT_TRUE(std::isfinite(f[i])) << "field " << i + 1;
            EXPECT_LE(std::abs(c().zoom_steps), ZOOM_STEPS_MAX);
        }
    }
}

TEST_F(ControlsTest, JoystickToggleNeedsTheHotKeysAndJ) {
    controls_install();
    ASSERT_EQ(loop_hooks.joystick_toggle, &joystick_toggle);
    game_state.hot_keys = 1;
    input_flags.keys.j_pressed = 1;
    // The toggle does not clear j_pressed, so the second call with the same flag switches back.
    joystick_toggle();
    EXPECT_EQ(config.joy_on, 1);
    joystick_toggle();
    EXPECT_EQ(config.joy_on, 0);
    // J is still pressed here and the hot keys are on again below, so each condition is shown to
    // block the toggle by itself.
    game_state.hot_keys = 0;
    joystick_toggle();
    EXPECT_EQ(config.joy_on, 0);
    game_state.hot_keys = 1;
    input_flags.keys.j_pressed = 0;
    joystick_toggle();
    EXPECT_EQ(config.joy_on, 0);
}

TEST_F(ControlsTest, ANumberIsReadFromTheStartOfATextOrTheValueKept) {
    const struct {
        const char* text;
        bool read;
        uint32_t value;
    } cases[] = {
        {"42", true, 42}, {"  7 more", true, 7}, {"4294967295", true, 4294967295u}, {"12abc", true, 12},
        {"abc", false, 99}, {"", false, 99}, {nullptr, false, 99},
    };
    for (const auto& c : cases) {
        // 99 stands in before the call, so a failed read that wrote 0 would be seen. Leading
        // blanks and text after the digits are allowed; a text without a leading number, an empty
        // one and null are not.
        uint32_t value = 99;
        EXPECT_EQ(controls_read_number(c.text, &value), c.read) << (c.text ? c.text : "null");
        EXPECT_EQ(value, c.value) << (c.text ? c.text : "null");
    }
    // A null target is refused even though the text holds a number.
    EXPECT_FALSE(controls_read_number("5", nullptr));
}

}  // namespace
