// The display code on the SDL backend: the view and its palette as a person sees them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "host/sdl/sdl_backend.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/game_state.h"
#include "platform/window.h"
#include "support/test_support.h"

namespace {

class SdlDisplayTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        host_shutdown();
        if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);
        host_use_sdl();
    }
    void TearDown() override {
        shutdown_platform();
        GameTest::TearDown();
    }
};

TEST_F(SdlDisplayTest, ViewAppearsAt20And60InItsPaletteColours) {
    ASSERT_EQ(init_platform(1, 0, "debug", 1), 1);
    std::vector<uint8_t> view(size_t(VIEW_WIDTH) * VIEW_HEIGHT);
    for (int y = 0; y < VIEW_HEIGHT; ++y)
        for (int x = 0; x < VIEW_WIDTH; ++x) view[size_t(y) * VIEW_WIDTH + x] = x < 300 ? 1 : 2;
    view_buffer = view.data();
    const uint8_t rgb[9] = {0, 0, 0, 250, 10, 20, 30, 200, 90};
    pal_set_range(0, 3, rgb);
    present_view();

    WindowShot shot;
    ASSERT_TRUE(sdl_read_window(&shot));
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    EXPECT_EQ(shot.rgb(19, 60), 0x000000u);
    EXPECT_EQ(shot.rgb(20, 59), 0x000000u);
    EXPECT_EQ(shot.rgb(20, 60), 0xFA0A14u);
    EXPECT_EQ(shot.rgb(319, 419), 0xFA0A14u);
    EXPECT_EQ(shot.rgb(320, 60), 0x1EC85Au);
    EXPECT_EQ(shot.rgb(619, 419), 0x1EC85Au);
    EXPECT_EQ(shot.rgb(620, 419), 0x000000u);
    EXPECT_EQ(shot.rgb(619, 420), 0x000000u);

    // A fade touches only the palette; the screen follows by itself.
    const uint8_t dark[3] = {5, 6, 7};
    pal_set_range(2, 1, dark);
    ASSERT_TRUE(sdl_read_window(&shot));
    EXPECT_EQ(shot.rgb(400, 200), 0x050607u);
    view_buffer = nullptr;
}

// A player's machine without a display server: no DISPLAY, no WAYLAND_DISPLAY, and an
// empty runtime folder so that no default Wayland socket is found either.
class SdlNoDisplayTest : public SdlDisplayTest {
protected:
    void SetUp() override {
        for (Saved& s : saved) {
            const char* v = std::getenv(s.name);
            if (v) s.value = v;
        }
        SdlDisplayTest::SetUp();
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        // No GL on the off-screen driver: SDL loads Mesa for it and unloads it when video
        // stops, leaving leaks that LeakSanitizer cannot place in any library.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    }
    void TearDown() override {
        SdlDisplayTest::TearDown();
        host_shutdown();
        for (const Saved& s : saved) {
            if (s.value)
                setenv(s.name, s.value->c_str(), 1);
            else
                unsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    } saved[6] = {{"SDL_VIDEODRIVER", {}},   {"DISPLAY", {}},
                  {"WAYLAND_DISPLAY", {}},   {"XDG_RUNTIME_DIR", {}},
                  {"SDL_RENDER_DRIVER", {}}, {"SDL_FRAMEBUFFER_ACCELERATION", {}}};
};

// SDL falls back to a driver that shows nothing; the game must not run invisibly then,
// unless that driver was asked for (as the tests do).
TEST_F(SdlNoDisplayTest, WindowFailsUnlessADriverThatShowsNothingWasAskedFor) {
    struct Case {
        const char* driver;  // SDL_VIDEODRIVER, or null for none
        bool opens;
    } cases[] = {
        {nullptr, false},  // SDL falls back to its off-screen driver
        {"x11", false},
        // A list, and names in any case, as SDL takes them.
        {"x11,Offscreen", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver ? c.driver : "(unset)");
        if (c.driver)
            setenv("SDL_VIDEODRIVER", c.driver, 1);
        else
            unsetenv("SDL_VIDEODRIVER");
        std::remove("debug.err");
        game_state.development_mode = 1;
        testing::internal::CaptureStderr();
        const int ok = init_platform(1, 0, "debug", 1);
        const std::string console = testing::internal::GetCapturedStderr();
        // A machine with a console display (KMS) has a display even without these.
        if (ok && !c.opens && std::strcmp(sdl_video_driver(), "KMSDRM") == 0)
            GTEST_SKIP() << "this machine has a console display";
        EXPECT_EQ(ok, c.opens ? 1 : 0);
        if (c.opens) {
            EXPECT_EQ(read_text_file("debug.err"), "");
        } else {
            EXPECT_EQ(read_text_file("debug.err"), "init_instance failed\n");
            EXPECT_NE(console.find("zul: no display could be opened"), std::string::npos)
                << console;
        }
        shutdown_platform();
        host_shutdown();
        host_use_sdl();
    }
}

}  // namespace
