// The window shell: set-up order and messages, the window procedure, the pump, the cursor.
#include <cstring>

#include "host/headless/headless.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/window.h"
#include "support/test_support.h"

namespace {

class WindowTest : public GameTest {};

// Only the first five characters count and their case does not matter, so "debugging" still
// selects a window, while a leading space or another switch in front prevents it.
TEST_F(WindowTest, CommandLineSelectsWindowOnlyWhenDebugStandsFirst) {
    struct Case {
        const char* line;
        bool window;
    } cases[] = {
        {"debug", true},          {"DEBUG", true},         {"Debug -x", true},
        {"debugging", true},      {"-x debug", false},     {" debug", false},
        {"", false},              {"debu", false},         {"deb ug", false},
    };
    for (const Case& c : cases) EXPECT_EQ(command_line_wants_window(c.line), c.window) << c.line;
    // A null command line means no window was asked for.
    EXPECT_FALSE(command_line_wants_window(nullptr));
}

TEST_F(WindowTest, FullScreenSetUpCreatesTopmostWindowFlippingDisplayAndClearedScreen) {
    ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    const HeadlessState& st = headless_state();
    EXPECT_TRUE(st.window_created);
    EXPECT_TRUE(st.window_topmost);
    EXPECT_FALSE(st.window_windowed);
    EXPECT_EQ(st.window_w, 640);
    EXPECT_EQ(st.window_h, 480);
    EXPECT_EQ(windowed, 0);
    EXPECT_EQ(game_state.page_flipping, 1);
    EXPECT_TRUE(st.mode_set);
    // The flag word is compared whole, so an extra flag fails the test just as a missing one does.
    EXPECT_EQ(st.cooperative_flags, uint32_t(HOST_COOP_EXCLUSIVE | HOST_COOP_FULLSCREEN | HOST_COOP_ALLOWMODEX));
    EXPECT_TRUE(st.palette_attached);
    EXPECT_GE(st.fills, 2);  // both buffers cleared
    // 320,200 is the point from which the window procedure later measures mouse motion, so the
    // cursor has to start there. The y value is not half of the height of 480.
    EXPECT_EQ(st.cursor_x, 320);
    EXPECT_EQ(st.cursor_y, 200);
    EXPECT_LT(st.cursor_count, 0);
    EXPECT_TRUE(st.cursor_shape_none);
}

TEST_F(WindowTest, DebugCommandLineGivesNormalWindowWithoutModeChange) {
    ASSERT_EQ(init_platform(1, 0, "DEBUG -s", 1), 1);
    const HeadlessState& st = headless_state();
    EXPECT_EQ(windowed, 1);
    EXPECT_FALSE(st.window_topmost);
    EXPECT_TRUE(st.window_windowed);
    EXPECT_FALSE(st.mode_set);
    EXPECT_EQ(st.cooperative_flags, uint32_t(HOST_COOP_NORMAL));
    EXPECT_EQ(st.primary_caps, uint32_t(HOST_CAPS_PRIMARYSURFACE));
    EXPECT_EQ(game_state.page_flipping, 0);
}

TEST_F(WindowTest, EachFailingStepLogsItsLineAndStopsTheLaterSteps) {
    // Rows follow the order of set-up: the window exists before the display is tried, so only the
    // last row expects one. That row logs two lines, first the call that failed and then the step
    // that contained it.
    struct Case {
        HostFault fault;
        const char* message;
        bool window_made;
        bool display_made;
    } cases[] = {
        {HostFault::RegisterClass, "init_application failed", false, false},
        {HostFault::CreateWindow, "init_instance failed", false, false},
        {HostFault::DisplayCreate, "DirectDrawCreate failed\ninit_dd failed", true, false},
    };
    for (const Case& c : cases) {
        headless_reset();
        // The log is compared whole, so lines from the row before must be gone.
        std::remove("debug.err");
        game_state.development_mode = 1;
        headless_fault(c.fault, true);
        EXPECT_EQ(init_platform(1, 0, "", 1), 0);
        EXPECT_EQ(read_text_file("debug.err"), std::string(c.message) + "\n");
        EXPECT_EQ(headless_state().window_created, c.window_made);
        EXPECT_EQ(headless_state().display_created, c.display_made);
        EXPECT_EQ(headless_state().primary_attempts, 0);
    }
}

TEST_F(WindowTest, FailuresAreSilentOutsideDevelopmentMode) {
    headless_fault(HostFault::CreateWindow, true);
    EXPECT_EQ(init_platform(1, 0, "", 1), 0);
    EXPECT_EQ(read_text_file("debug.err"), "");
}

TEST_F(WindowTest, PumpHandlesAtMostSeventeenMessagesPerCall) {
    ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    // Eighteen is one more than a single call may handle, so exactly one message is left for the
    // second call.
    for (int i = 0; i < 18; ++i)
        headless_post({HostMsg::KeyDown, 0, host_key_lparam(30, false)});
    pump_messages();
    EXPECT_EQ(headless_pending_messages(), 1);
    pump_messages();
    EXPECT_EQ(headless_pending_messages(), 0);
}

TEST_F(WindowTest, WindowCloseSetsQuitRequestedAndPostsQuit) {
    ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    headless_post({HostMsg::Destroy, 0, 0});
    pump_messages();
    EXPECT_EQ(game_state.quit_requested, 1u);
    EXPECT_EQ(headless_state().quit_posted, 1);
}

TEST_F(WindowTest, KeyMessagesReachTheKeyBitsWithExtendedCodes) {
    // Space (57) down, the Up arrow (extended 72 -> code 103) down, then Space up.
    window_proc({HostMsg::KeyDown, 0, host_key_lparam(57, false)});
    window_proc({HostMsg::SysKeyDown, 0, host_key_lparam(72, true)});
    window_proc({HostMsg::KeyUp, 0, host_key_lparam(57, false)});
    // Each word holds 32 keys: words 0 to 3 keep the latched bits and words 4 to 7 the held ones.
    // Code 103 is bit 7 of word 3, and its held bit is in word 7.
    auto latched = [](int code) { return (key_block[code >> 5] >> (code & 31)) & 1; };
    auto held = [](int code) { return (key_block[4 + (code >> 5)] >> (code & 31)) & 1; };
    // Releasing the key clears the held bit but leaves the latched one, so a short press between
    // two reads is not lost.
    EXPECT_EQ(latched(57), 1u);
    EXPECT_EQ(held(57), 0u);
    EXPECT_EQ(latched(103), 1u);
    EXPECT_EQ(held(103), 1u);
    EXPECT_EQ(latched(72), 0u);
}

TEST_F(WindowTest, MouseMessagesGatherMotionAndRecentreTheCursor) {
    // Both positions are measured from 320,200 because the cursor is put back after each message:
    // +10,-5 and then 0,+10 add up to 10,5. Measuring the second from the first would give 0,10 as
    // the total.
    window_proc({HostMsg::MouseMove, 0, host_mouse_lparam(330, 195)});
    window_proc({HostMsg::LButtonDown, HOST_MK_LBUTTON, host_mouse_lparam(320, 210)});
    EXPECT_EQ(window_mouse_dx, 10);
    EXPECT_EQ(window_mouse_dy, 5);
    EXPECT_EQ(window_mouse_buttons, uint32_t(HOST_MK_LBUTTON));
    EXPECT_EQ(headless_state().cursor_x, 320);
    EXPECT_EQ(headless_state().cursor_y, 200);
}

TEST_F(WindowTest, HideCursorLeavesTheCountAtMinusOne) {
    // From a visible count the cursor ends hidden at exactly -1.
    for (int start : {0, 2}) {
        headless_reset();
        for (int i = 0; i < start; ++i) host_show_cursor(true);
        hide_cursor();
        EXPECT_EQ(headless_state().cursor_count, -1) << start;
        EXPECT_TRUE(headless_state().cursor_shape_none);
    }
    // A count already below -1 is brought one step back up.
    headless_reset();
    for (int i = 0; i < 4; ++i) host_show_cursor(false);
    hide_cursor();
    // The result is -4 and not -1: a count this low is not walked all the way back up.
    EXPECT_EQ(headless_state().cursor_count, -4);
}

TEST_F(WindowTest, ShutdownReleasesTheDisplayAndShowsTheCursorAndIsSafeTwice) {
    ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    // Taken after set-up, because the tests below look only at the change. Each shutdown raises
    // the count by one, even the second, which finds the display already released.
    int count = headless_state().cursor_count;
    shutdown_platform();
    EXPECT_TRUE(headless_state().flipped_to_gdi);
    EXPECT_FALSE(headless_state().display_created);
    EXPECT_EQ(headless_state().cursor_count, count + 1);
    EXPECT_EQ(primary_surface, 0u);
    shutdown_platform();
    EXPECT_EQ(headless_state().cursor_count, count + 2);
}

TEST_F(WindowTest, ClockComesFromTheHost) {
    headless_set_time(123456);
    EXPECT_EQ(get_time_ms(), 123456u);
    // A value close to the 32-bit wrap must come through unchanged, with no sign or scaling
    // applied.
    headless_set_time(0xFFFFFFF0u);
    EXPECT_EQ(get_time_ms(), 0xFFFFFFF0u);
}

}  // namespace
