// A palette fade in the real window: every step shows on screen by the palette alone.
#include <cstdlib>
#include <vector>

#include "host/sdl/sdl_backend.h"
#include "platform/config.h"
#include "platform/window.h"
#include "render/palette.h"
#include "render_fixture.h"

namespace {

std::vector<uint32_t> seen;

// What the window shows in the middle of the view, read after every present.
void record_centre() {
    WindowShot shot;
    if (sdl_read_window(&shot)) seen.push_back(shot.rgb(shot.width / 2, shot.height / 2));
}

class SdlFadeTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        host_shutdown();
        if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);
        host_use_sdl();
        seen.clear();
    }
    void TearDown() override {
        sdl_set_present_hook(nullptr);
        shutdown_platform();
        RenderTest::TearDown();
    }
};

uint32_t rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

TEST_F(SdlFadeTest, FadeOutShowsEachIntermediateColourInTheWindow) {
    ASSERT_EQ(init_platform(1, 0, "debug", 1), 1);
    config.brightness = 0;
    fill_box(1, 0, 0, VIEW_WIDTH - 1, VIEW_HEIGHT - 1);
    uint8_t pal[768] = {};
    pal[3] = 200;
    pal[4] = 100;
    pal[5] = 50;
    pal_set_range(0, 256, pal);
    present_view();
    record_centre();
    ASSERT_EQ(seen, std::vector<uint32_t>{rgb(200, 100, 50)});

    sdl_set_present_hook(record_centre);
    palette_fade_out(30);  // 9 a step: 200 is 0 after 23 steps
    sdl_set_present_hook(nullptr);

    std::vector<uint32_t> expected = {rgb(200, 100, 50)};
    for (int k = 1; k <= 23; ++k)
        expected.push_back(rgb(std::max(200 - 9 * k, 0), std::max(100 - 9 * k, 0), std::max(50 - 9 * k, 0)));
    EXPECT_EQ(seen, expected);

    // Fading in walks up until 140 channels are there (the blue ones after 6 steps), then
    // shows the palette.
    for (int i = 0; i < 256; ++i) {
        pal[3 * i] = 200;
        pal[3 * i + 1] = 100;
        pal[3 * i + 2] = 50;
    }
    seen.clear();
    sdl_set_present_hook(record_centre);
    palette_fade_in(30, pal);
    sdl_set_present_hook(nullptr);
    expected.clear();
    for (int k = 1; k <= 5; ++k) expected.push_back(rgb(9 * k, 9 * k, 9 * k));
    expected.push_back(rgb(54, 54, 50));
    expected.push_back(rgb(200, 100, 50));
    EXPECT_EQ(seen, expected);
}

}  // namespace
