// The demo level in the game's real SDL window: the platform set up as the program sets
// it up, the level loaded by the main loop, passes of the loop for a while, and the
// window's pixels read back.  Runs only where there is an X server and xdotool (CI runs it
// under Xvfb).
#pragma once

#include <chrono>
#include <string>

#include "frame_fixture.h"
#include "host/sdl/sdl_backend.h"
#include "platform/input.h"
#include "platform/window.h"
#include "world/hero.h"

class SdlLevelTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        each_pass = [] {};
        if (!x_window_and_xdotool()) GTEST_SKIP() << "needs an X server (SDL_VIDEODRIVER=x11) and xdotool";
        ASSERT_TRUE(use_demo_data(dir));
        level_pools_take();
        host_shutdown();
        host_use_sdl();
        opened = true;
    }
    void TearDown() override {
        if (opened) {
            xdotool("keyup Up Left alt Control_L");  // nothing stays down on the shared X server
            if (game_state.game_mode == MODE_LEVEL) end_level();
            SndShutdown();
            view_buffer_free();
            release_directinput();
            shutdown_platform();
            host_shutdown();
            level_pools_give_back();
        }
        GameTest::TearDown();
    }

    // The window, its input and the demo level as the main loop starts it.
    void start() {
        ASSERT_EQ(init_platform(1, 0, "debug", 1), 1);
        init_directinput(1, window_handle);
        input_init();
        window_id = xdotool("search --sync --onlyvisible --name '^ZUL$'");
        ASSERT_FALSE(window_id.empty()) << "the window was never mapped";
        ASSERT_FALSE(xdotool("windowfocus --sync " + window_id).empty());
        voices_init(1);  // without a sound device the game runs silent
        game_start_up();
        game_state.game_mode = MODE_LOAD_LEVEL;  // the loop loads the level
        for (int i = 0; i < 3 && game_state.game_mode != MODE_LEVEL; ++i) game_loop_pass();
        ASSERT_EQ(game_state.game_mode, MODE_LEVEL);
    }

    // Passes of the main loop for about this long.
    static void run_for(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            game_loop_pass();
            each_pass();
        }
    }

    static WindowShot shot() {
        WindowShot s;
        EXPECT_TRUE(sdl_read_window(&s));
        return s;
    }
    // The share of the window's pixels that differ between two shots.
    static double changed(const WindowShot& a, const WindowShot& b) {
        if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 0.0;
        size_t n = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
        return double(n) / double(a.pixels.size());
    }

    // Called after each pass of run_for.
    static inline void (*each_pass)() = [] {};
    bool opened = false;
    std::string window_id;
};
