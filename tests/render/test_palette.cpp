// The palette effects as the screen shows them.
#include "host/headless/headless.h"
#include "platform/config.h"
#include "platform/display.h"
#include "platform/window.h"
#include "render/palette.h"
#include "support/test_support.h"

namespace {

class PaletteTest : public GameTest {};

TEST_F(PaletteTest, ApplyUploadsTheWholeScenePaletteWithTheBrightness) {
    ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    for (int i = 0; i < 768; ++i) scene_palette[i] = uint8_t(i / 3);
    config.brightness = 2;
    palette_apply();
    EXPECT_EQ(headless_state().last_upload_first, 0);
    EXPECT_EQ(headless_state().last_upload_count, 256);
    HostColour hw[256];
    headless_read_palette(hw);
    EXPECT_EQ(hw[10].red, 42);
    EXPECT_EQ(hw[255].blue, 255);
    EXPECT_EQ(palette_shadow[10][0], 10);
}

}  // namespace
