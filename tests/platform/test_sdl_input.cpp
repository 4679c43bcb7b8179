// Input through a real X window: keys and mouse moves sent by xdotool, as a person's
// keyboard and mouse would, reach the key bitmaps and the mouse reading.  Runs only
// where there is an X server and xdotool (CI runs it under Xvfb).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "host/host.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/window.h"
#include "support/test_support.h"

namespace {

class SdlInputTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        if (!x_window_and_xdotool()) GTEST_SKIP() << "needs an X server (SDL_VIDEODRIVER=x11) and xdotool";
        host_shutdown();
        host_use_sdl();
        opened = true;
    }
    void TearDown() override {
        if (opened) {
            // Nothing the test held down stays down on the shared X server.
            xdotool("keyup a Home Right KP_Enter Pause F12");
            xdotool("mouseup 1");
            xdotool("mouseup 3");
            release_directinput();
            shutdown_platform();
            host_shutdown();
        }
        GameTest::TearDown();
    }

    // Opens the game's window and input devices and waits until the window has the
    // focus and every device there is has been acquired.
    void open(const char* command_line) {
        ASSERT_EQ(init_platform(1, 0, command_line, 1), 1);
        init_directinput(1, window_handle);
        input_init();
        window_id = xdotool("search --sync --onlyvisible --name '^ZUL$'");
        ASSERT_FALSE(window_id.empty()) << "the window was never mapped";
        ASSERT_FALSE(xdotool("windowfocus --sync " + window_id).empty());
        const bool mouse_device = !windowed;
        ASSERT_TRUE(poll_until([&] {
            return input_keyboard_acquired() && (input_mouse_acquired() || !mouse_device);
        })) << "the devices were never acquired";
    }

    // Runs frames (messages, then input) until done() holds or ten seconds pass.
    template <typename F>
    bool poll_until(F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            frame();
            if (done()) return true;
            host_idle(5);
        }
        return false;
    }

    // One frame; keeps the codes pressed in it and the mouse motion.
    void frame() {
        pump_messages();
        input_poll();
        for (int code = 0; code < KEY_CODES; ++code)
            if (key_pressed_bits[code >> 5] & (1u << (code & 31))) pressed.insert(code);
        moved_x += input_flags.mouse.motion_x;
        moved_y += input_flags.mouse.motion_y;
        wheel += input_flags.mouse.wheel_motion;
        buttons_seen |= input_flags.mouse.buttons;
        if (input_flags.keys.pause_key) pause_seen = true;
    }

    static bool held(int code) { return (key_block[4 + (code >> 5)] >> (code & 31)) & 1u; }
    // By the host's key index: the scan code, plus 0x80 for an extended key.
    static bool system_has_down(int index) {
        uint32_t down[HOST_KEY_INDEXES / 32];
        host_keys_down(down);
        return (down[index >> 5] >> (index & 31)) & 1u;
    }

    // Sends keys and checks the codes they were pressed as.
    void keys_reach_the_bitmaps() {
        pressed.clear();
        ASSERT_FALSE(xdotool("keydown a Home").empty());
        ASSERT_TRUE(poll_until([] { return held(30) && held(KEY_HOME); }))
            << "A and Home never went down";
        // The system's own key state, which a hand-over of the keys is checked against.
        EXPECT_TRUE(system_has_down(30));
        EXPECT_TRUE(system_has_down(0x80 | 71));
        ASSERT_FALSE(xdotool("keyup a Home").empty());
        ASSERT_TRUE(poll_until([] { return !held(30) && !held(KEY_HOME); }))
            << "A and Home never went up";
        EXPECT_FALSE(system_has_down(30));
        EXPECT_FALSE(system_has_down(0x80 | 71));
        // Extended keys get their codes from the table; Pause comes as left Ctrl with
        // code 69.  (Modifier keys are left out: xdotool presses left Ctrl with right Ctrl.)
        for (const char* key : {"Right", "KP_Enter", "Pause", "F12"}) {
            ASSERT_FALSE(xdotool(std::string("key ") + key).empty());
            ASSERT_TRUE(poll_until([] { return key_first_pressed() != 0; })) << key;
            ASSERT_TRUE(poll_until([] { return !input_flags.keys.any_down; })) << key;
        }
        EXPECT_EQ(pressed, (std::set<int>{30, KEY_HOME, KEY_RIGHT, 96, KEY_LEFT_CTRL, KEY_NUMLOCK,
                                          KEY_F12}));
        EXPECT_TRUE(pause_seen);
        const char* typed = typed_chars_take();
        ASSERT_NE(typed, nullptr);
        EXPECT_EQ(typed[-1], 'a');
    }

    bool opened = false;
    std::string window_id;
    std::set<int> pressed;
    bool pause_seen = false;
    int64_t moved_x = 0, moved_y = 0, wheel = 0;
    int32_t buttons_seen = 0;
};

// Full screen: the keyboard device and the exclusive mouse, which reports raw motion.
TEST_F(SdlInputTest, FullScreenDevicesGetKeysMotionWheelAndButtons) {
    open("");
    ASSERT_TRUE(input_mouse_acquired());
    keys_reach_the_bitmaps();

    moved_x = moved_y = 0;
    ASSERT_FALSE(xdotool("mousemove_relative -- 40 25").empty());
    ASSERT_FALSE(xdotool("mousemove_relative -- -15 -5").empty());
    ASSERT_TRUE(poll_until([&] { return moved_x == 25 && moved_y == 20; }))
        << "moved " << moved_x << ", " << moved_y;
    // The cursor of the menus follows, from the middle of the view.
    EXPECT_EQ(input_flags.mouse.x, 300 + 25);
    EXPECT_EQ(input_flags.mouse.y, 180 + 20);

    wheel = 0;
    ASSERT_FALSE(xdotool("click 4").empty());  // the wheel turned away from the player
    ASSERT_TRUE(poll_until([&] { return wheel == 120; })) << "wheel " << wheel;
    ASSERT_FALSE(xdotool("click 5 click 5").empty());
    ASSERT_TRUE(poll_until([&] { return wheel == -120; })) << "wheel " << wheel;

    ASSERT_FALSE(xdotool("mousedown 3").empty());
    ASSERT_TRUE(poll_until([] { return input_flags.mouse.buttons == 2; }));
    ASSERT_FALSE(xdotool("mouseup 3").empty());
    ASSERT_FALSE(xdotool("mousedown 1").empty());
    ASSERT_TRUE(poll_until([] { return input_flags.mouse.buttons == 1; }));
    ASSERT_FALSE(xdotool("mouseup 1").empty());
    ASSERT_TRUE(poll_until([] { return input_flags.mouse.buttons == 0; }));
}

// The "debug" window: no mouse device; the window messages give the mouse, the pointer
// pulled back to the middle after every move.
TEST_F(SdlInputTest, DebugWindowGetsKeysAndMotionFromTheWindowMessages) {
    open("debug");
    EXPECT_FALSE(input_mouse_acquired());
    keys_reach_the_bitmaps();

    // The pointer starts where the game puts it: the window's middle.  (Without --sync,
    // which waits for ever when the game has put it there already.)
    ASSERT_FALSE(xdotool("mousemove --window " + window_id + " 320 200").empty());
    for (int i = 0; i < 5; ++i) frame();
    moved_x = moved_y = 0;
    ASSERT_FALSE(xdotool("mousemove_relative -- 30 -12").empty());
    ASSERT_TRUE(poll_until([&] { return moved_x == 30 && moved_y == -12; }))
        << "moved " << moved_x << ", " << moved_y;
    ASSERT_FALSE(xdotool("mousemove_relative -- -7 4").empty());
    ASSERT_TRUE(poll_until([&] { return moved_x == 23 && moved_y == -8; }))
        << "moved " << moved_x << ", " << moved_y;
}

}  // namespace
