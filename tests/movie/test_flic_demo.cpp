// The demo's title animation, opened as the menu opens it: the whole file into memory,
// loaded piece by piece behind its first frame.  ZUL_GOLDEN_PNG=1 writes every frame as
// a PNG into golden-failures/ to look at.
#include <cstdlib>
#include <filesystem>

#include "datakit/demo.h"
#include "datakit/frontkit.h"
#include "datakit/texts.h"
#include "flic_fixture.h"
#include "platform/display.h"
#include "support/golden.h"

namespace {

TEST_F(FlicTest, TheDemoTitleAnimationPlaysFromItsFile) {
    ASSERT_TRUE(datakit::build_demo(dir.string()));
    const auto size = std::filesystem::file_size(dir / "MISC" / "FLIC" / "ZUL12.FLC");
    // Large enough that the menu loads it in pieces.
    EXPECT_GT(size, FLIC_PIECE_SIZE);
    std::memset(&player, 0, sizeof player);
    ASSERT_EQ(flic_open_file("MISC\\FLIC\\ZUL12.FLC", &player, 0, FLIC_IN_MEMORY), FLIC_OK);
    EXPECT_EQ(player.width, 600u);
    EXPECT_EQ(player.height, 360u);
    EXPECT_GE(player.frame_count, 8u);
    EXPECT_LE(player.frame_count, 12u);
    give_image(600, 360);

    const auto pictures = datakit::title_movie_pictures();
    ASSERT_EQ(pictures.size(), player.frame_count);
    const datakit::Bytes system = datakit::system_palette();
    const bool png = std::getenv("ZUL_GOLDEN_PNG") != nullptr;
    int loading_calls = 0;
    for (uint32_t f = 0; f < player.frame_count; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f + 1));
        ASSERT_EQ(flic_next_frame(&player), FLIC_OK);
        while (player.frame_no == f && loading_calls < 100) {
            ASSERT_EQ(flic_next_frame(&player), FLIC_OK);
            ++loading_calls;
        }
        ASSERT_EQ(player.frame_no, f + 1);
        ASSERT_EQ(shown(), pictures[f].pixels);
        const datakit::Bytes pal = screen_palette();
        // The menu's text keeps the system colours.
        EXPECT_TRUE(std::equal(system.begin(), system.end(), pal.begin()));
        EXPECT_EQ(pal, pictures[f].palette);
        if (png) {
            view_buffer = image.data();
            write_view_png("title_animation_" + std::to_string(f + 1));
            view_buffer = nullptr;
        }
    }
    EXPECT_GT(loading_calls, 0);
    EXPECT_EQ(flic_finished(&player), 1);
}

}  // namespace
