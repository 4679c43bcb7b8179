// The error screen in a real window: its text in the game's font, and its end on a key
// or on the window closing.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datakit/texts.h"
#include "host/sdl/sdl_backend.h"
#include "platform/display.h"
#include "platform/fonttable.h"
#include "platform/game_state.h"
#include "platform/text.h"
#include "platform/window.h"
#include "support/test_support.h"

namespace {

class SdlErrorScreenTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        host_shutdown();
        if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);
        host_use_sdl();
        // The table without the system colours, as when "SYS_PAL" is missing.
        std::vector<datakit::BundleItem> items;
        for (const datakit::BundleItem& item : datakit::game_table_items())
            if (item.name != "SYS_PAL") items.push_back(item);
        table = datakit::text_table(items);
        font_table_install(table.data(), uint32_t(table.size()), "MISC\\ZULFONT.FTI");
        ASSERT_EQ(init_platform(1, 0, "debug", 1), 1);
    }
    void TearDown() override {
        shutdown_platform();
        view_buffer = nullptr;
        GameTest::TearDown();
    }
    datakit::Bytes table;
};

// What the screen should show, drawn the same way into a view of the test's own.
std::vector<uint8_t> expected_view(const char* message) {
    std::vector<uint8_t> view(size_t(VIEW_WIDTH) * VIEW_HEIGHT, 0);
    view_buffer = view.data();
    text_draw_big_centred(0, 31, font_table_text("ERR_M1"));
    text_draw_big_centred(0, 67, font_table_text("ERR_M2"));
    text_draw_small_centred(0, 125, message);
    view_buffer = nullptr;
    return view;
}

TEST_F(SdlErrorScreenTest, ShowsTheMessageInTheGameFontUntilEnter) {
    const char* message = "Error finding SYS_PAL";
    sdl_push_key("Return", true, false);
    show_error_screen(message);
    EXPECT_EQ(game_state.quit_requested, 0u);

    WindowShot shot;
    ASSERT_TRUE(sdl_read_window(&shot));
    ASSERT_EQ(shot.width, HOST_SCREEN_WIDTH);
    const std::vector<uint8_t> view = expected_view(message);
    int text_pixels = 0, wrong = 0;
    for (int y = 0; y < VIEW_HEIGHT; ++y)
        for (int x = 0; x < VIEW_WIDTH; ++x) {
            // Without system colours each index shows as a grey of (index & 15) x 17.
            const uint32_t grey = uint32_t((view[size_t(y * VIEW_WIDTH + x)] & 15) * 17);
            wrong += shot.rgb(VIEW_X + x, VIEW_Y + y) != (grey << 16 | grey << 8 | grey);
            text_pixels += view[size_t(y * VIEW_WIDTH + x)] != 0;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(text_pixels, 1000);
    // The message's own row holds bright text.
    int bright = 0;
    for (int x = 0; x < VIEW_WIDTH; ++x) bright += (shot.rgb(VIEW_X + x, VIEW_Y + 120) & 0xFF) > 200;
    EXPECT_GT(bright, 10);
}

TEST_F(SdlErrorScreenTest, EndsWhenTheWindowIsClosed) {
    sdl_push_close_event();
    show_error_screen("Error finding SYS_PAL");
    EXPECT_EQ(game_state.quit_requested, 1u);
    // Closed, nothing waits again.
    show_error_screen("Error finding SYS_PAL");
}

}  // namespace
