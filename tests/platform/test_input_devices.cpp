// The input devices on the headless host: the buffered keyboard and its frames, the
// window-message fallback, lost devices, the mouse, the joystick, demos and the wait for
// released keys.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "platform/config.h"
#include "platform/debuglog.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/window.h"
#include "support/test_support.h"

namespace {

class InputDeviceTest : public GameTest {
protected:
    // The window (full screen unless command_line says "debug") and the input devices.
    void open(const char* command_line = "") {
        ASSERT_EQ(init_platform(1, 0, command_line, 1), 1);
        init_directinput(1, window_handle);
        input_init();
        typed_chars_reset();
    }
    void TearDown() override {
        release_directinput();
        GameTest::TearDown();
    }

    static void frame() {
        pump_messages();
        input_poll();
    }
    static void tap(int scan, bool ext = false) {
        headless_key(scan, ext, true);
        headless_key(scan, ext, false);
    }
    static bool held(int code) { return (key_block[4 + (code >> 5)] >> (code & 31)) & 1u; }
    static std::string ring() {
        const char* end = typed_chars_take();
        return end ? std::string(end - TYPED_RING_SIZE) : std::string();
    }
    static std::string log_text() { return read_text_file("debug.err"); }
};

// How keys of one frame show in that frame and the next, as the keyboard device gives them.
TEST_F(InputDeviceTest, KeyboardFrameSemantics) {
    struct Case {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"a press and a release inside one frame: pressed and down in it, gone after",
         [] {
             tap(28);  // Enter
             frame();
             EXPECT_EQ(input_flags.keys.enter_pressed, 1);
             EXPECT_EQ(input_flags.keys.enter_down, 1);
             EXPECT_EQ(input_flags.keys.any_down, 1);
             EXPECT_FALSE(held(28));
             frame();
             EXPECT_EQ(input_flags.keys.enter_pressed, 0);
             EXPECT_EQ(input_flags.keys.enter_down, 0);
             EXPECT_EQ(input_flags.keys.any_down, 0);
         }},
        {"a held key: pressed in its first frame only, down in every one",
         [] {
             headless_key(28, false, true);
             for (int f = 0; f < 3; ++f) {
                 frame();
                 EXPECT_EQ(input_flags.keys.enter_pressed, f == 0 ? 1 : 0) << f;
                 EXPECT_EQ(input_flags.keys.enter_down, 1) << f;
                 EXPECT_EQ(key_held(28), 1) << f;
             }
             headless_key(28, false, false);
             frame();
             EXPECT_EQ(input_flags.keys.enter_down, 1);  // it was down when the frame began
             EXPECT_EQ(key_held(28), 0);                 // and is not now
             frame();
             EXPECT_EQ(input_flags.keys.enter_down, 0);
         }},
        {"right Ctrl counts as 29",
         [] {
             tap(29, true);
             frame();
             EXPECT_TRUE(key_held(KEY_LEFT_CTRL));
             EXPECT_TRUE(key_pressed(KEY_LEFT_CTRL));
             EXPECT_EQ(key_pressed(KEY_RIGHT_CTRL), 1);
             EXPECT_EQ(key_first_pressed(), KEY_LEFT_CTRL);
             EXPECT_EQ(input_flags.keys.pause_key, 0);
         }},
        {"two letters of one frame enter the ring in alphabetical order",
         [] {
             tap(48);  // B
             tap(30);  // A
             frame();
             EXPECT_EQ(ring(), std::string(30, ' ') + "ab");
         }},
        {"more events than one read takes spill into the next frame",
         [] {
             // 33 keys tapped: 66 events, of which a read takes 64.
             std::vector<int> codes;
             for (int c = 2; c <= 34; ++c) codes.push_back(c);
             for (int c : codes) tap(c);
             frame();
             for (int c : codes)
                 EXPECT_EQ(key_pressed(c) != 0, c != 34) << "first frame, code " << c;
             frame();
             for (int c : codes)
                 EXPECT_EQ(key_pressed(c) != 0, c == 34) << "second frame, code " << c;
         }},
        {"the device keeps 128 events; what comes after is dropped until the game reads",
         [] {
             for (int i = 0; i < 64; ++i) tap(2 + i % 20);
             headless_key(44, false, true);  // the 129th event: Z never arrives
             EXPECT_EQ(headless_input_state().keyboard_pending, KEYBOARD_BUFFER_EVENTS);
             frame();
             frame();
             frame();
             EXPECT_FALSE(held(44));
         }},
        {"extended keys through the table, unknown ones as 127",
         [] {
             tap(72, true);   // Up
             tap(93, true);   // the menu key: no code of its own
             tap(86, false);  // the ISO key beside left Shift
             frame();
             EXPECT_EQ(key_pressed(KEY_UP), 1);
             EXPECT_EQ(key_pressed(72), 0);
             EXPECT_EQ(key_pressed(127), 1);
             EXPECT_EQ(key_pressed(86), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        ASSERT_TRUE(input_keyboard_acquired());
        c.run();
        release_directinput();
        shutdown_platform();
        headless_reset();
        keys_clear();
        keys_reset();
        typed_chars_take();
    }
}

// While the keyboard device is acquired the same keys still come as window messages; the
// window procedure must leave them alone, or each key would be seen twice (and a message
// left over from an earlier frame could put a released key down again).
TEST_F(InputDeviceTest, KeyMessagesDoNotReachTheBitmapsWhileTheKeyboardIsAcquired) {
    open();
    ASSERT_TRUE(input_keyboard_acquired());
    headless_post({HostMsg::KeyDown, 0, host_key_lparam(16, false)});  // Q, a message only
    frame();
    EXPECT_EQ(key_held(16), 0);
    EXPECT_FALSE(held(16));

    // More key messages than one pump takes: the device has the key up already when the
    // last messages arrive, and the key stays up.
    for (int i = 0; i < 9; ++i) tap(2 + i);
    headless_key(17, false, true);  // W: its message is the 19th
    headless_key(17, false, false);
    frame();
    EXPECT_EQ(key_pressed(17), 1);
    frame();
    frame();
    EXPECT_FALSE(held(17));
    EXPECT_EQ(key_held(17), 0);
}

TEST_F(InputDeviceTest, DevicesThatCannotBeHadLeaveTheKeysToTheWindowMessages) {
    struct Case {
        const char* what;
        HostInputFault fault;
        const char* log;
        bool keyboard, mouse;
    } cases[] = {
        {"no input object", HostInputFault::InputOpen, "Cannot initialise directinput\n", false,
         false},
        {"no mouse", HostInputFault::MouseCreate, "Cannot initialise mouse from directinput\n",
         true, false},
        {"mouse not acquired", HostInputFault::MouseAcquire,
         "Cannot initialise mouse from directinput\n", true, false},
        {"no keyboard", HostInputFault::KeyboardCreate,
         "Cannot initialise keyboard from directinput\n", false, true},
        {"keyboard not acquired", HostInputFault::KeyboardAcquire,
         "Cannot initialise keyboard from directinput\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headless_reset();
        std::remove("debug.err");
        game_state.development_mode = 1;
        keys_clear();
        headless_input_fault(c.fault, true);
        open();
        EXPECT_EQ(log_text(), c.log);
        const HeadlessInputState st = headless_input_state();
        EXPECT_EQ(st.keyboard_exists, c.keyboard);
        EXPECT_EQ(st.mouse_exists, c.mouse);
        EXPECT_EQ(input_keyboard_acquired(), c.keyboard);
        EXPECT_EQ(input_mouse_acquired(), c.mouse);
        // A key as a person presses it: through the device where there is one, else
        // through the window message.
        tap(30);
        frame();
        EXPECT_EQ(key_pressed(30), 1);
        // The window's mouse where there is no device.
        headless_post({HostMsg::MouseMove, 0, host_mouse_lparam(330, 196)});
        headless_mouse_move(7, 7);
        frame();
        EXPECT_EQ(input_flags.mouse.motion_x, c.mouse ? 7 : 10);
        EXPECT_EQ(input_flags.mouse.motion_y, c.mouse ? 7 : -4);
        release_directinput();
        shutdown_platform();
    }
}

TEST_F(InputDeviceTest, DebugWindowHasNoMouseDeviceAndTheFullScreenAnExclusiveOne) {
    open("debug");
    EXPECT_FALSE(headless_input_state().mouse_exists);
    EXPECT_TRUE(input_keyboard_acquired());
    EXPECT_EQ(log_text(), "");
    release_directinput();
    EXPECT_FALSE(headless_input_state().input_open);
    shutdown_platform();

    headless_reset();
    open();
    const HeadlessInputState st = headless_input_state();
    EXPECT_TRUE(st.mouse_exclusive);
    EXPECT_TRUE(st.mouse_acquired);
    EXPECT_TRUE(st.pointer_taken);
    EXPECT_EQ(st.keyboard_buffer, KEYBOARD_BUFFER_EVENTS);
    release_directinput();
    EXPECT_FALSE(headless_input_state().pointer_taken);
    EXPECT_FALSE(input_keyboard_acquired());
    EXPECT_FALSE(input_mouse_acquired());
}

// The window may get the focus a moment after it opens: the devices are kept and acquired
// by the first read that has the focus.
TEST_F(InputDeviceTest, DevicesOpenedWithoutTheFocusAreAcquiredWhenItComes) {
    headless_set_focus(false);
    game_state.development_mode = 1;
    open();
    EXPECT_EQ(log_text(), "");
    EXPECT_TRUE(headless_input_state().keyboard_exists);
    EXPECT_FALSE(input_keyboard_acquired());
    EXPECT_FALSE(input_mouse_acquired());
    frame();
    EXPECT_FALSE(input_keyboard_acquired());
    headless_set_focus(true);
    frame();
    EXPECT_TRUE(input_keyboard_acquired());
    EXPECT_TRUE(input_mouse_acquired());
    tap(30);
    frame();
    EXPECT_EQ(key_pressed(30), 1);
}

TEST_F(InputDeviceTest, LostKeyboardLetsItsKeysGoAndIsAcquiredAgain) {
    open();
    headless_key(30, false, true);
    headless_key(72, true, true);
    frame();
    EXPECT_TRUE(held(30));
    EXPECT_TRUE(held(KEY_UP));

    // The player switches to another window while holding the keys.
    headless_set_focus(false);
    frame();
    EXPECT_FALSE(held(30));
    EXPECT_FALSE(held(KEY_UP));
    frame();
    EXPECT_FALSE(input_keyboard_acquired());
    const int acquires = headless_input_state().keyboard_acquires;
    frame();
    EXPECT_GT(headless_input_state().keyboard_acquires, acquires);  // tried every frame

    headless_set_focus(true);
    frame();
    EXPECT_TRUE(input_keyboard_acquired());
    tap(31);
    frame();
    EXPECT_EQ(key_pressed(31), 1);
}

TEST_F(InputDeviceTest, ExclusiveMouseGivesMotionWheelAndFourButtons) {
    open();
    headless_mouse_move(10, -4);
    headless_mouse_move(5, -1);
    headless_mouse_wheel(-120);
    for (int b = 0; b < 4; ++b) headless_mouse_button(b, true);
    headless_mouse_button(4, true);  // no fifth button
    frame();
    const MouseRecord& m = input_flags.mouse;
    EXPECT_EQ(m.motion_x, 15);
    EXPECT_EQ(m.motion_y, -5);
    EXPECT_EQ(m.wheel_motion, -120);
    EXPECT_EQ(m.wheel_total, -120);
    EXPECT_EQ(m.buttons, 0xF);
    EXPECT_EQ(m.x, 315);
    EXPECT_EQ(m.y, 175);
    headless_mouse_button(1, false);
    headless_mouse_wheel(360);
    frame();
    EXPECT_EQ(m.motion_x, 0);
    EXPECT_EQ(m.wheel_total, 240);
    EXPECT_EQ(m.buttons, 0xD);

    // The cursor stays inside the view whatever the motion.
    struct Move {
        int dx, dy, x, y;
    } moves[] = {{1000, 1000, 599, 359}, {-5000, 0, 0, 359}, {0, -5000, 0, 0},
                 {600, 360, 599, 359},   {-599, -359, 0, 0}, {1 << 30, -(1 << 30), 599, 0}};
    for (const Move& mv : moves) {
        headless_mouse_move(mv.dx, mv.dy);
        frame();
        EXPECT_EQ(m.x, mv.x) << mv.dx;
        EXPECT_EQ(m.y, mv.y) << mv.dy;
    }
}

// A mouse that cannot be read must not repeat an earlier frame's motion: the view would
// turn on by itself while the window has no focus.
TEST_F(InputDeviceTest, MouseThatCannotBeReadLeavesNoStaleMotion) {
    open();
    headless_mouse_move(25, 6);
    headless_mouse_button(0, true);
    frame();
    ASSERT_EQ(input_flags.mouse.motion_x, 25);
    ASSERT_EQ(input_flags.mouse.buttons, 1);
    headless_set_focus(false);
    for (int f = 0; f < 3; ++f) {
        headless_mouse_move(9, 9);  // the device sees nothing without the focus
        frame();
        EXPECT_EQ(input_flags.mouse.motion_x, 0) << f;
        EXPECT_EQ(input_flags.mouse.motion_y, 0) << f;
        EXPECT_EQ(input_flags.mouse.buttons, 0) << f;
    }
    EXPECT_FALSE(input_mouse_acquired());
    EXPECT_EQ(input_flags.mouse.x, 325);

    // Back in focus, the device takes over again; what the window gathered meanwhile is
    // not handed on later, and a button it saw go down (whose release the device then
    // had) does not stay held in the window's word.
    headless_post({HostMsg::MouseMove, HOST_MK_LBUTTON, host_mouse_lparam(330, 200)});
    pump_messages();
    ASSERT_EQ(window_mouse_buttons, uint32_t(HOST_MK_LBUTTON));
    headless_set_focus(true);
    input_poll();
    EXPECT_TRUE(input_mouse_acquired());
    EXPECT_EQ(window_mouse_buttons, 0u);
    headless_mouse_move(3, 0);
    frame();
    EXPECT_EQ(input_flags.mouse.motion_x, 3);
    headless_set_focus(false);
    frame();
    EXPECT_EQ(input_flags.mouse.motion_x, 0);
}

TEST_F(InputDeviceTest, WindowMouseGathersBoundedMotion) {
    open("debug");
    for (int i = 0; i < 100; ++i)
        window_proc({HostMsg::MouseMove, HOST_MK_RBUTTON, host_mouse_lparam(639, 0)});
    EXPECT_EQ(window_mouse_dx, WINDOW_MOUSE_LIMIT);
    EXPECT_EQ(window_mouse_dy, -WINDOW_MOUSE_LIMIT);
    input_poll();
    EXPECT_EQ(input_flags.mouse.motion_x, WINDOW_MOUSE_LIMIT);
    EXPECT_EQ(input_flags.mouse.buttons, 2);
    EXPECT_EQ(input_flags.mouse.x, 599);
    EXPECT_EQ(window_mouse_dx, 0);
    window_proc({HostMsg::MouseMove, HOST_MK_MBUTTON | HOST_MK_LBUTTON, host_mouse_lparam(320, 200)});
    input_poll();
    EXPECT_EQ(input_flags.mouse.buttons, 5);  // left and the third button
}

// ---- joystick ----------------------------------------------------------------------------

HostJoyCaps joystick_caps(int buttons, int axes, int32_t lo = 0, int32_t hi = 1000) {
    HostJoyCaps caps{};
    caps.buttons = buttons;
    caps.axes = axes;
    for (int i = 0; i < HOST_JOY_AXES; ++i) {
        caps.axis_min[i] = lo;
        caps.axis_max[i] = hi;
    }
    return caps;
}

TEST_F(InputDeviceTest, JoystickAxesHaveADeadZoneAndAreNotRescaledOutsideIt) {
    headless_joystick_plug(joystick_caps(4, 2));  // centre 500, half range 500
    config.joy_on = 1;
    open();
    EXPECT_EQ(input_flags.joystick.axis_mask, 3u);  // "AB"
    struct Case {
        int32_t position;
        float value;
    } cases[] = {
        {500, 0.0f},  {599, 0.0f},  {601, 0.202f}, {401, 0.0f},  {399, -0.202f},
        {1000, 1.0f}, {0, -1.0f},   {750, 0.5f},   {595, 0.0f},  {605, 0.21f},
    };
    for (const Case& c : cases) {
        headless_joystick_set(0, c.position);
        headless_joystick_set(1, 1000 - c.position);
        frame();
        EXPECT_NEAR(input_flags.joystick.axes[0], c.value, 1e-6) << c.position;
        EXPECT_NEAR(input_flags.joystick.axes[1], -c.value, 1e-6) << c.position;
        if (c.value == 0.0f) {
            EXPECT_EQ(input_flags.joystick.axes[0], 0.0f) << c.position;
        }
    }
    headless_joystick_buttons(0x5);
    frame();
    EXPECT_EQ(input_flags.joystick.buttons, 0x5u);

    // Off, the joystick is not read and keeps what it had.
    config.joy_on = 0;
    headless_joystick_set(0, 0);
    frame();
    EXPECT_NEAR(input_flags.joystick.axes[0], 0.21f, 1e-6);
}

TEST_F(InputDeviceTest, JoystickGoneReadsZeroWithTheErrorAndOnePluggedInLaterIsFound) {
    config.joy_on = 1;
    open();
    EXPECT_EQ(input_flags.joystick.axis_mask, 0u);
    int32_t buttons = -1, axes = -1;
    get_joystick_caps(&buttons, &axes);
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(axes, 0);
    float out[6];
    uint32_t out_buttons = 9;
    EXPECT_EQ(read_joystick(3, out, &out_buttons), int32_t(HOST_ERR_UNPLUGGED));
    EXPECT_EQ(out_buttons, 0u);

    // Plugged in while the game runs: the next look finds it.
    headless_joystick_plug(joystick_caps(10, 3));
    headless_joystick_set(0, 900);
    headless_joystick_buttons(0x200);
    frame();  // found; its axes are read from the next frame on
    EXPECT_EQ(input_flags.joystick.buttons, 0x200u);
    frame();
    EXPECT_EQ(input_flags.joystick.axis_mask, 3u);
    EXPECT_NEAR(input_flags.joystick.axes[0], 0.8f, 1e-6);
    EXPECT_EQ(input_flags.joystick.buttons, 0x200u);
    get_joystick_caps(&buttons, &axes);
    EXPECT_EQ(buttons, 10);
    EXPECT_EQ(axes, 3);

    headless_joystick_unplug();
    frame();
    EXPECT_EQ(input_flags.joystick.axes[0], 0.0f);
    EXPECT_EQ(input_flags.joystick.buttons, 0u);
    EXPECT_EQ(read_joystick(3, out, &out_buttons), int32_t(HOST_ERR_UNPLUGGED));
}

TEST_F(InputDeviceTest, JoystickWithMoreButtonsAndAxesThanTheRecordsHoldIsReadThatFar) {
    headless_joystick_plug(joystick_caps(40, 9, -32768, 32767));
    std::strcpy(config.joy_w_axes_map, "ABCDEF");
    config.joy_on = 1;
    open();
    int32_t buttons = 0, axes = 0;
    get_joystick_caps(&buttons, &axes);
    EXPECT_EQ(buttons, 32);
    EXPECT_EQ(axes, 6);
    EXPECT_EQ(input_flags.joystick.axis_mask, 0x3Fu);
    headless_joystick_set(5, 32767);
    headless_joystick_buttons(0x80000001u);
    frame();
    EXPECT_NEAR(input_flags.joystick.axes[5], 1.0f, 1e-4);
    EXPECT_EQ(input_flags.joystick.buttons, 0x80000001u);

    // The map's letters choose the axes; anything else leaves an axis out, and an axis
    // of zero range reads 0.
    struct Case {
        const char* map;
        uint32_t mask;
    } cases[] = {{"A1C", 0x5}, {"", 0}, {"abcdef", 0x3F}, {"-B", 0x2}, {"AB CD", 0x1B}};
    for (const Case& c : cases) {
        std::strcpy(config.joy_w_axes_map, c.map);
        joystick_select_axes();
        EXPECT_EQ(input_flags.joystick.axis_mask, c.mask) << c.map;
    }
    // A map without its terminating zero stops at the end of its field.
    std::memset(config.joy_w_axes_map, 'A', sizeof config.joy_w_axes_map);
    joystick_select_axes();
    EXPECT_EQ(input_flags.joystick.axis_mask, 0x3Fu);
}

TEST_F(InputDeviceTest, JoystickWhoseCapabilitiesCannotBeReadStaysUnusable) {
    headless_joystick_plug(joystick_caps(4, 2));
    headless_input_fault(HostInputFault::JoystickCaps, true);
    open();
    int32_t buttons = -1, axes = -1;
    get_joystick_caps(&buttons, &axes);
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(axes, 0);
    headless_input_fault(HostInputFault::JoystickCaps, false);
    get_joystick_caps(&buttons, &axes);
    EXPECT_EQ(buttons, 4);
}

// ---- demos -------------------------------------------------------------------------------

struct DemoScript {
    int recording = 0;
    int playing = 0;
    std::vector<std::vector<uint8_t>> written;
    std::vector<std::vector<uint8_t>> to_read;
    size_t next = 0;
    int closed = 0, stopped = 0;
};
DemoScript demo;

std::vector<uint8_t> keys_packet(uint32_t first, uint32_t w0, uint32_t w1 = 0, uint32_t w2 = 0,
                                 uint32_t w3 = 0) {
    std::vector<uint8_t> p;
    for (uint32_t w : {first, w0, w1, w2, w3})
        for (int i = 0; i < 4; ++i) p.push_back(uint8_t(w >> (8 * i)));
    return p;
}

class DemoInputTest : public InputDeviceTest {
protected:
    void SetUp() override {
        InputDeviceTest::SetUp();
        demo = DemoScript{};
        demo_key_hooks.recording = [] { return demo.recording; };
        demo_key_hooks.playing = [] { return demo.playing; };
        demo_key_hooks.write_keys = [](const uint8_t* p) {
            demo.written.emplace_back(p, p + DEMO_KEYS_SIZE);
        };
        demo_key_hooks.read_keys = [](uint8_t* p) {
            if (demo.next >= demo.to_read.size()) return 0;
            std::memcpy(p, demo.to_read[demo.next++].data(), DEMO_KEYS_SIZE);
            return 1;
        };
        demo_key_hooks.demo_close = [] {
            demo.closed++;
            demo.playing = 0;
        };
        demo_key_hooks.demo_stop = [] { demo.stopped++; };
    }
};

TEST_F(DemoInputTest, RecordingWritesEachFramesLatchedWordsAndZeroesMouseAndJoystick) {
    open();
    demo.recording = 1;
    tap(30);                    // A: bit 30 of word 0
    headless_key(72, true, true);  // Up (103): bit 7 of word 3
    headless_mouse_move(5, 5);
    input_flags.joystick.axes[0] = 0.5f;
    frame();
    frame();
    ASSERT_EQ(demo.written.size(), 2u);
    EXPECT_EQ(demo.written[0], keys_packet(1, 1u << 30, 0, 0, 1u << 7));
    EXPECT_EQ(demo.written[1], keys_packet(1, 0, 0, 0, 1u << 7));
    EXPECT_EQ(input_flags.mouse.motion_x, 0);
    EXPECT_EQ(input_flags.mouse.x, 0);  // the whole record
    EXPECT_EQ(input_flags.joystick.axes[0], 0.0f);
    EXPECT_EQ(key_pressed(KEY_UP), 0);
    EXPECT_EQ(key_held(KEY_UP), 1);
}

TEST_F(DemoInputTest, PlaybackReplacesTheLatchedWordsUntilThePacketsRunOut) {
    open();
    demo.playing = 1;
    const uint32_t enter_and_a = (1u << 28) | (1u << 30);
    demo.to_read = {keys_packet(1, enter_and_a), keys_packet(1, enter_and_a),
                    keys_packet(1, 0, 1u << (48 - 32))};
    frame();
    EXPECT_EQ(input_flags.keys.enter_pressed, 1);
    frame();
    EXPECT_EQ(input_flags.keys.enter_pressed, 0);
    EXPECT_EQ(input_flags.keys.enter_down, 1);
    frame();
    EXPECT_EQ(input_flags.keys.b_pressed, 1);
    EXPECT_EQ(ring().substr(30), "ab");
    EXPECT_EQ(game_state.demo_next_wanted, 0);
    frame();  // no packet left
    EXPECT_EQ(demo.closed, 1);
    EXPECT_EQ(demo.stopped, 0);
    EXPECT_EQ(game_state.demo_next_wanted, 1);
    for (uint32_t w : key_block) EXPECT_EQ(w, 0u);
}

TEST_F(DemoInputTest, DamagedKeysPacketEndsTheDemoAsItsEndDoes) {
    open();
    demo.playing = 1;
    demo.to_read = {keys_packet(2, 1u << 30)};
    frame();
    EXPECT_EQ(key_pressed(30), 0);
    EXPECT_EQ(demo.closed, 1);
    EXPECT_EQ(game_state.demo_next_wanted, 1);
}

TEST_F(DemoInputTest, RealKeyDuringPlaybackStopsTheDemosAndTheFrameIsReadForReal) {
    open();
    demo.playing = 1;
    demo.to_read = {keys_packet(1, 1u << 31), keys_packet(1, 1u << 31)};
    headless_mouse_move(4, 0);
    frame();
    EXPECT_EQ(input_flags.mouse.motion_x, 0);  // mouse reads as zero during playback
    tap(1);  // Esc
    headless_mouse_move(6, 0);
    frame();
    EXPECT_EQ(demo.closed, 1);
    EXPECT_EQ(demo.stopped, 1);
    EXPECT_EQ(demo.next, 1u);  // no packet read for this frame
    EXPECT_EQ(input_flags.keys.esc_pressed, 0);  // the key block was cleared
    EXPECT_EQ(input_flags.mouse.motion_x, 6);  // the poll ran again, for real, once
    frame();
    EXPECT_EQ(demo.closed, 1);
}

// ---- the wait for released keys -----------------------------------------------------------

TEST_F(InputDeviceTest, WaitForReleasedKeysEndsWhenTheyGoOrEscIsTappedOrTheWindowCloses) {
    open();
    game_state.development_mode = 1;

    // Nothing held: no wait at all.
    const uint64_t idle = headless_idle_total();
    print_key_bits();
    EXPECT_EQ(headless_idle_total(), idle);

    // A key let go during the wait.
    headless_key(16, false, true);
    frame();
    headless_key(16, false, false);
    print_key_bits();
    EXPECT_FALSE(held(16));
    EXPECT_EQ(log_text(), "");

    // Code 127 alone does not count as held.
    headless_key(93, true, true);  // an extended key without a code: 127
    frame();
    const uint64_t before = headless_idle_total();
    print_key_bits();
    EXPECT_EQ(headless_idle_total(), before);

    // Esc pressed and let go while Q is held: the held words are logged.
    headless_key(16, false, true);
    frame();
    tap(1);
    print_key_bits();
    EXPECT_EQ(log_text(), "KEYBITS 00010000 00000000 00000000 80000000\n");
    EXPECT_EQ(input_flags.keys.esc_pressed, 0);  // reset at the end

    // Q held for good: only the closed window ends the wait.
    headless_post({HostMsg::Destroy, 0, 0});
    print_key_bits();
    EXPECT_EQ(game_state.quit_requested, 1u);
    EXPECT_TRUE(held(16));
}

// The keyboard changes hands between the window messages and the device when the window
// gets or loses the focus.  A release that falls across the change must still let its key
// go, or the wait at level start never ends.  (Q is the key let go across the change; W,
// where a case has it, is still down after it and must stay held.)
TEST_F(InputDeviceTest, KeyLetGoAcrossAKeyboardHandOverIsNotLeftHeld) {
    struct Case {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"pressed before the device is had; let go as the focus comes, its message left "
         "behind a full pump until the device has the keys",
         [] {
             headless_key(16, false, true);
             headless_key(17, false, true);
             frame();
             ASSERT_TRUE(held(16));
             headless_set_focus(true);
             for (int c = 2; c <= 10; ++c) tap(c);  // more messages than one pump takes
             headless_key(16, false, false);
             frame();
             ASSERT_TRUE(input_keyboard_acquired());
             frame();
             EXPECT_TRUE(held(17));  // still down: a hand-over does not let it go
             headless_key(17, false, false);
             frame();
         }},
        {"pressed before the device is had; let go once the focus has gone again, before "
         "the messages are taken again",
         [] {
             headless_key(16, false, true);
             frame();
             headless_set_focus(true);
             frame();
             ASSERT_TRUE(input_keyboard_acquired());
             EXPECT_TRUE(held(16));
             // The device lets go only of the keys it saw go down.
             headless_set_focus(false);
             headless_key(16, false, false);
             frame();
             EXPECT_FALSE(input_keyboard_acquired());
             frame();
         }},
        {"pressed before the device is had; let go while the focus is away for a moment",
         [] {
             headless_key(16, false, true);
             frame();
             headless_set_focus(true);
             frame();
             ASSERT_TRUE(input_keyboard_acquired());
             headless_set_focus(false);
             headless_key(16, false, false);
             headless_set_focus(true);
             frame();
             EXPECT_TRUE(input_keyboard_acquired());
             frame();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headless_set_focus(false);
        open();
        ASSERT_FALSE(input_keyboard_acquired());
        c.run();
        EXPECT_EQ(key_block[4] | key_block[5] | key_block[6] | key_block[7], 0u);
        // Behind what the case left, the window closes after forty passes of the wait: a
        // key left held ends it that way instead of hanging the test.
        for (int i = 0; i < 40 * PUMP_MESSAGE_LIMIT; ++i) headless_post({HostMsg::Other, 0, 0});
        headless_post({HostMsg::Destroy, 0, 0});
        print_key_bits();
        EXPECT_EQ(game_state.quit_requested, 0u) << "the wait for released keys did not end";
        release_directinput();
        shutdown_platform();
        headless_reset();
        keys_clear();
        keys_reset();
        game_state.quit_requested = 0;
    }
}

// ---- action values ------------------------------------------------------------------------

TEST_F(InputDeviceTest, ActionValuesFollowTheBindingsAndIgnoreCodesNoKeyHas) {
    open();
    config.keys[BIND_FIRE] = 57;          // Space
    config.keys[BIND_JUMP] = 300;         // from a damaged configuration
    config.keys[BIND_SNIPER] = -7;
    config.keys[BIND_WEAPON_FIRST + 3] = KEY_RIGHT_CTRL;
    config.keys[BIND_SIDE] = KEY_LEFT_SHIFT;
    headless_key(57, false, true);
    headless_key(29, true, true);   // right Ctrl
    headless_key(54, false, true);  // right Shift: either Shift counts for 42
    frame();
    const ActionValues& a = input_flags.actions;
    EXPECT_EQ(a.fire, 1);
    EXPECT_EQ(a.jump, 0);
    EXPECT_EQ(a.sniper, 0);
    EXPECT_EQ(a.weapon[3], 1);
    EXPECT_NE(a.side, 0);
    frame();
    EXPECT_EQ(a.fire, 1);        // down: every frame
    EXPECT_EQ(a.weapon[3], 0);  // pressed: the first frame only
    // The defaults: the arrows, and the digits for the weapons.
    config = config_defaults;
    tap(75, true);
    tap(4);
    frame();
    EXPECT_EQ(a.left, 1);
    EXPECT_EQ(a.weapon[2], 1);
}

}  // namespace
