// The speed test: its pattern, its texture, and when it stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "datakit/texts.h"
#include "host/headless/headless.h"
#include "platform/fonttable.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/text.h"
#include "render/render_fixture.h"
#include "render/speedtest.h"

namespace {

class SpeedTest : public RenderTest {
protected:
    datakit::Bytes table;
    void SetUp() override {
        RenderTest::SetUp();
        table = datakit::text_table(datakit::game_table_items());
        font_table_install(table.data(), uint32_t(table.size()), "MISC\\ZULFONT.FTI");
        fonts_init();
        game_state.frame_limiter = 1;
        frame_clock_reset();
        frames = 0;
        seconds = 0;
    }
    void TearDown() override {
        fonts_forget();
        font_table_forget();
        RenderTest::TearDown();
    }
public:
    static int frames;
    static float seconds;
    static uint32_t frame_ms;
};
int SpeedTest::frames;
float SpeedTest::seconds;
uint32_t SpeedTest::frame_ms;

TEST_F(SpeedTest, ThePatternIsTexturedTrianglesBelowRow210) {
    speed_test_phase = 0;
    // The view keeps the last frame; the pattern moves 3 degrees a frame.
    speed_test_frame_hook = [] {
        frames++;
        headless_advance_time(50);
    };
    speed_test();
    EXPECT_EQ(speed_test_phase, 3.0f * float(frames));
    int pattern = 0, above = 0;
    for (int y = 0; y < VIEW_HEIGHT; ++y)
        for (int x = 0; x < VIEW_WIDTH; ++x) {
            const uint8_t p = at(x, y);
            if (p >= 240) (y >= 210 ? pattern : above)++;
        }
    EXPECT_GT(pattern, 20000);
    EXPECT_EQ(above, 0);
    if (std::getenv("ZUL_GOLDEN_PNG")) write_view_png("speed_test");
}

TEST_F(SpeedTest, ASteadyMachineStopsAfterThreeSecondsWithItsRating) {
    // 50 ms a frame: 6 units of 1/120 s, a step of 1.5 ticks, a rating of 125 / 1.5.
    frame_ms = 50;
    speed_test_frame_hook = [] {
        frames++;
        seconds += frame_timing.frame_time;
        headless_advance_time(frame_ms);
    };
    const float rating = speed_test();
    EXPECT_NEAR(rating, 125.0f / 1.5f, 2.0f);
    EXPECT_GT(seconds, 3.0f);
    EXPECT_LT(seconds, 4.5f);
}

TEST_F(SpeedTest, AMachineThatNeverSettlesStopsAfterTenSeconds) {
    // Every frame slower than the one before: the rating keeps falling.
    frame_ms = 5;
    speed_test_frame_hook = [] {
        frames++;
        seconds += frame_timing.frame_time;
        headless_advance_time(frame_ms);
        frame_ms += 2;
    };
    speed_test();
    EXPECT_GE(seconds, 9.8f);
    EXPECT_LT(seconds, 10.3f);
}

}  // namespace
