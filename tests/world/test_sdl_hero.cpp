// The hero in the real window: the demo level started in the game's SDL window, the run
// and turn keys held for a second through xdotool, as a player's keyboard would, and the
// window's pixels read back: the view moved; then jump, and it changes again.  Runs only
// where there is an X server and xdotool (CI runs it under Xvfb).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datakit/demo.h"
#include "datakit/texts.h"
#include "host/host.h"
#include "host/sdl/sdl_backend.h"
#include "platform/config.h"
#include "platform/display.h"
#include "platform/fonttable.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/readbin.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/sound.h"
#include "platform/window.h"
#include "render/colourtree.h"
#include "render/view.h"
#include "support/test_support.h"
#include "world/hero.h"
#include "world/ruderuza.h"

namespace {

// Runs xdotool with these arguments; its first line of output, or "" when it failed or
// did not end within ten seconds.
std::string xdotool(const std::string& args) {
    const std::string command = "timeout 10 xdotool " + args + " 2>/dev/null";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    char line[256] = "";
    if (!std::fgets(line, sizeof line, p)) line[0] = '\0';
    const int status = pclose(p);
    std::string out = line;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return status == 0 ? (out.empty() ? "ok" : out) : "";
}

class SdlHeroTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (!driver || std::strcmp(driver, "x11") != 0 || !std::getenv("DISPLAY") ||
            std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs an X server (SDL_VIDEODRIVER=x11) and xdotool";
        ASSERT_TRUE(datakit::build_demo(dir.string()));
        std::snprintf(config.cddata, sizeof config.cddata, "%s", dir.c_str());
        std::snprintf(config.hddata, sizeof config.hddata, "%s", (dir / "hd").c_str());
        config.hduse = 2;
        game_state.data_folder = "RUDERUZA";
        font_table_loaded = true;
        MemResetForTests();
        MemInit(MEM_FLAG_LEAKS);
        memory_pool = MemoryPool{};
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        memblock_init();
        colour_pool_init();
        host_shutdown();
        host_use_sdl();
        opened = true;
    }
    void TearDown() override {
        if (opened) {
            xdotool("keyup Up Left alt");  // nothing stays down on the shared X server
            if (game_state.game_mode == MODE_LEVEL) end_level();
            SndShutdown();
            view_buffer_free();
            release_directinput();
            shutdown_platform();
            host_shutdown();
            colour_pool_release();
            memblock_free();
            MemResetForTests();
            font_table_loaded = false;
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
        view_buffer_alloc();
        const datakit::Bytes colours = datakit::system_palette();
        std::memcpy(scene_palette, colours.data(), 64 * 3);
        pal_set_range(0, 64, colours.data());
        play_reset_new_game();
        world_install();
        game_state.play_position = 0;
        game_state.frame_limiter = 1;
        game_state.game_mode = MODE_LOAD_LEVEL;  // the loop loads the level
        for (int i = 0; i < 3 && game_state.game_mode != MODE_LEVEL; ++i) game_loop_pass();
        ASSERT_EQ(game_state.game_mode, MODE_LEVEL);
    }

    // Passes of the main loop for about this long.
    static void run_for(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            game_loop_pass();
            if (damp.state_number == HERO_RUN_JUMP || damp.state_number == HERO_JUMP) jumped = true;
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

    bool opened = false;
    std::string window_id;
    static bool jumped;
};
bool SdlHeroTest::jumped = false;

TEST_F(SdlHeroTest, RunAndTurnKeysMoveTheViewAndJumpChangesItAgain) {
    start();
    if (HasFatalFailure()) return;
    run_for(1500);  // the level settles: nothing held, the camera comes to the arena's pitch
    const WindowShot still = shot();
    run_for(200);
    // Standing, only his breathing and the HUD change.
    EXPECT_LT(changed(still, shot()), 0.05) << "the view moves with no key held";

    const float x0 = damp.position[0], y0 = damp.position[1], heading0 = damp.heading;
    ASSERT_FALSE(xdotool("keydown Up Left").empty());
    run_for(1000);
    ASSERT_FALSE(xdotool("keyup Up Left").empty());
    run_for(300);
    const WindowShot moved = shot();
    EXPECT_GT(changed(still, moved), 0.2) << "the view did not move";
    EXPECT_TRUE(damp.position[0] != x0 || damp.position[1] != y0);
    EXPECT_NE(damp.heading, heading0);

    jumped = false;
    ASSERT_FALSE(xdotool("keydown alt").empty());
    run_for(250);
    ASSERT_FALSE(xdotool("keyup alt").empty());
    run_for(100);
    EXPECT_TRUE(jumped) << "no jump";
    EXPECT_GT(changed(moved, shot()), 0.05) << "the jump did not change the view";
}

}  // namespace
