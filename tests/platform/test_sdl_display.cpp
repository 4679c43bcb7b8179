// The display code on the SDL backend: the view and its palette as a person sees them.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/headless/headless.h"
#include "host/sdl/sdl_backend.h"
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

}  // namespace
