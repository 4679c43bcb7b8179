// The view buffer and its 2D primitives, pixel for pixel.
#include <functional>
#include <string>

#include "datakit/sprites.h"
#include "platform/debuglog.h"
#include "platform/fatalexit.h"
#include "platform/game_state.h"
#include "render/camera_record.h"
#include "render_fixture.h"

namespace {

class ViewTest : public RenderTest {};

// ---- the buffer ----

TEST_F(ViewTest, BufferSitsBetweenGuardRowsThatClearingLeavesAlone) {
    ASSERT_NE(view_buffer_block, nullptr);
    EXPECT_EQ(view_buffer, view_buffer_block + VIEW_PITCH);
    view_buffer_fill_sky();
    EXPECT_EQ(at(0, 0), 16);
    EXPECT_EQ(at(599, 359), 16);
    view_buffer_clear();
    EXPECT_EQ(lit(), 0);
    for (int i = 0; i < VIEW_PITCH; ++i) {
        ASSERT_EQ(view_buffer_block[i], VIEW_GUARD_TOP) << i;
        ASSERT_EQ(view_buffer_block[VIEW_PITCH + VIEW_BYTES + i], VIEW_GUARD_BOTTOM) << i;
    }
}

TEST_F(ViewTest, FatalExitReleasesTheBuffer) {
    EXPECT_EQ(exit_code_of([] { fatal_error("boom"); }), 999);
    EXPECT_EQ(view_buffer, nullptr);
    EXPECT_EQ(view_buffer_block, nullptr);
    view_buffer_alloc();  // for the fixture's own release
}

TEST_F(ViewTest, ShadeRowsLiveInLevelMemoryAndGoWithIt) {
    uint8_t* rows = shade_table_reserve(8);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(shade_row(0), rows);
    EXPECT_EQ(shade_row(7), rows + 7 * 256);
    EXPECT_EQ(shade_row(8), nullptr);
    EXPECT_EQ(shade_row(-1), nullptr);
    level_area_reset();
    EXPECT_EQ(shade_table, nullptr);
    EXPECT_EQ(shade_row(0), nullptr);
}

// ---- lines ----

TEST_F(ViewTest, LinesStepInRunsAndCanComeOutOnePixelShort) {
    const struct {
        const char* name;
        int x0, y0, x1, y1;
        std::vector<std::string> expected;  // from (0, 0)
    } cases[] = {
        {"zero length", 1, 1, 1, 1, {"...", ".C.", "..."}},
        {"flat, whole", 0, 0, 3, 1, {"CC..", "..CC"}},
        // Slope 1.5 a row: both runs get 1 pixel and the end (2, 1) is missing.
        {"flat, one short", 0, 0, 2, 1, {"C..", ".C."}},
        {"flat, carry into the last run", 0, 0, 4, 2, {"C....", ".C...", "..CC."}},
        {"steep, one short", 0, 0, 1, 4, {"C.", "C.", ".C", ".C", ".."}},
        {"steep, upwards", 0, 4, 1, 0, {"..", ".C", ".C", "C.", "C."}},
        {"reversed ends", 1, 4, 0, 0, {"C.", "C.", ".C", ".C", ".."}},
    };
    for (const auto& c : cases) {
        view_buffer_clear();
        draw_line(12, c.x0, c.y0, c.x1, c.y1);
        EXPECT_TRUE(view_matches(0, 0, c.expected)) << c.name;
    }
}

TEST_F(ViewTest, ReversedLineDrawsTheSamePixels) {
    draw_line(12, 20, 5, 2, 11);
    const uint64_t forward = view_hash();
    view_buffer_clear();
    draw_line(12, 2, 11, 20, 5);
    EXPECT_EQ(view_hash(), forward);
    EXPECT_GT(lit(), 10);
}

TEST_F(ViewTest, RemappedLineReadsEachPixelThroughItsShadeRow) {
    uint8_t* rows = shade_table_reserve(3);
    for (int p = 0; p < 256; ++p) rows[2 * 256 + p] = uint8_t(p + 1);
    fill_box(4, 0, 0, 1, 0);
    draw_line_remap(2, 0, 0, 3, 0);
    EXPECT_TRUE(view_matches(0, 0, {"5511."}));
    draw_line_remap(3, 0, 0, 3, 0);  // no such row: nothing happens
    EXPECT_TRUE(view_matches(0, 0, {"5511."}));
}

TEST_F(ViewTest, ShadedLineMovesTowardTheSecondColourWithoutReachingIt) {
    draw_line_shaded_2d(10, 20, 0, 0, 9, 0);
    EXPECT_TRUE(view_matches(0, 0, {"ABCDEFGHIJ."}));
    // Walked from the left end, which is the second one: its colour starts.
    draw_line_shaded_2d(10, 20, 9, 1, 0, 1);
    EXPECT_TRUE(view_matches(0, 1, {"KJIHGFEDCB."}));
    // y leads; x steps by the error term.
    view_buffer_clear();
    draw_line_shaded_2d(1, 5, 0, 0, 1, 3);
    EXPECT_TRUE(view_matches(0, 0, {"1.", "2.", ".3", ".4"}));
}

// ---- boxes and pictures ----

TEST_F(ViewTest, BoxesFillOutlineAndRemap) {
    draw_box_outline(5, 1, 1, 4, 3);
    fill_box(7, 6, 1, 7, 2);
    EXPECT_TRUE(view_matches(0, 0, {"........", ".5555.77", ".5..5.77", ".5555...", "........"}));
    uint8_t table[256];
    for (int p = 0; p < 256; ++p) table[p] = uint8_t(p + 3);
    remap_box(table, 0, 1, 3, 2);
    EXPECT_TRUE(view_matches(0, 0, {"........", "38855.77", "383.5.77", ".5555..."}));
}

TEST_F(ViewTest, SkyFillRectFillsRowsOfTheWidth) {
    sky_fill_rect(view_buffer + 600 + 1, 3, 2);
    EXPECT_TRUE(view_matches(0, 0, {".....", ".GGG.", ".GGG.", "....."}));
}

TEST_F(ViewTest, PictureIsCopiedAndCutAtTheViewEdges) {
    const std::vector<uint8_t> pic = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 4 x 3
    blit_picture(1, 1, 4, 3, pic.data());
    EXPECT_TRUE(view_matches(0, 0, {"......", ".1234.", ".5678.", ".9ABC.", "......"}));
    view_buffer_clear();
    blit_picture(-2, -1, 4, 3, pic.data());
    EXPECT_TRUE(view_matches(0, 0, {"78.", "BC.", "..."}));
    blit_picture(598, 358, 4, 3, pic.data());
    EXPECT_TRUE(view_matches(597, 357, {"...", ".12", ".56"}));
    EXPECT_EQ(view_buffer_block[VIEW_PITCH + VIEW_BYTES], VIEW_GUARD_BOTTOM);
}

// ---- screen delta ----

TEST_F(ViewTest, DeltaCopiesSkipsAndMovesAtMostThreeSingleBytes) {
    fill_box(9, 0, 0, 12, 0);
    // Copy one group, skip 2 (bits 12-14 ignored), then 0xFF05: three bytes, not five.
    const std::vector<uint8_t> codes = {0x01, 0x00, 1, 2, 3, 4, 0x02, 0xF0, 0x05, 0xFF, 5, 6, 7, 0x00, 0xFF, 8, 8};
    draw_screen_delta(bytes(codes));
    EXPECT_TRUE(view_matches(0, 0, {"1234995679999."}));
}

TEST_F(ViewTest, DeltaStopsAtTheEndOfItsCodesAndOfTheView) {
    // Skips up to two bytes before the end, then a group of four: two fit.
    std::vector<uint8_t> codes;
    int left = VIEW_BYTES - 2;
    while (left > 0) {
        const int n = std::min(left, 0x0FFF);
        codes.push_back(uint8_t(n & 0xFF));
        codes.push_back(uint8_t(0x80 | (n >> 8)));
        left -= n;
    }
    for (uint8_t b : {0x01, 0x00, 5, 6, 7, 8}) codes.push_back(b);
    draw_screen_delta(bytes(codes));
    EXPECT_TRUE(view_matches(596, 359, {"..56"}));
    EXPECT_EQ(view_buffer_block[VIEW_PITCH + VIEW_BYTES], VIEW_GUARD_BOTTOM);
    // A copy whose bytes run out, and a code cut in half.
    view_buffer_clear();
    draw_screen_delta(bytes({0x02, 0x00, 1, 2, 3}));
    EXPECT_TRUE(view_matches(0, 0, {"123....."}));
    draw_screen_delta(bytes({0x01}));
    EXPECT_TRUE(view_matches(0, 0, {"123....."}));
}

TEST_F(ViewTest, DeltaFromTheKitTurnsOnePictureIntoTheOther) {
    std::vector<uint8_t> before(VIEW_BYTES), after(VIEW_BYTES);
    for (int i = 0; i < VIEW_BYTES; ++i) {
        before[size_t(i)] = uint8_t(i % 7);
        after[size_t(i)] = (i / 9) % 5 ? uint8_t(i % 7) : uint8_t(i * 13);
    }
    std::memcpy(view_buffer, before.data(), VIEW_BYTES);
    draw_screen_delta(bytes(datakit::screen_delta(before, after)));
    EXPECT_EQ(std::memcmp(view_buffer, after.data(), VIEW_BYTES), 0);
    view_buffer_clear();
    draw_screen_delta(bytes(datakit::demo_scope_delta()));
    EXPECT_EQ(at(0, 0), 1);          // the mask
    EXPECT_EQ(at(299, 219), 0);      // the scope's centre shows the scene
    EXPECT_EQ(at(299 + 129, 219), 8);  // its ring
}

// ---- backdrop ----

class SkyTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // 8 x 2: row 0 is 1..8, row 1 is 11..18, each with its 4 spare bytes.
        std::vector<uint8_t> px;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x) px.push_back(uint8_t(1 + x + 10 * y));
        pixels = datakit::panorama(8, 2, px);
        sky_panorama = SkyPanorama{};
        sky_panorama.width = 8;
        sky_panorama.height = 2;
        sky_panorama.colour_above = 0x21212121;  // 'X'
        sky_panorama.colour_below = 0x22222222;  // 'Y'
        sky_panorama.pixels = pixels.data();
        sky_panorama.pixel_bytes = uint32_t(pixels.size());
    }
    std::vector<uint8_t> pixels;
};

TEST_F(SkyTest, RowsAboveAndBelowTakeTheFillColours) {
    sky_copy_rows(view_buffer, 0, -1, 8, 4);
    EXPECT_TRUE(view_matches(0, 0, {"XXXXXXXX.", "12345678.", "BCDEFGHI.", "YYYYYYYY.", "........."}));
    view_buffer_clear();
    sky_copy_rows(view_buffer, 0, -9, 4, 3);  // wholly above
    EXPECT_TRUE(view_matches(0, 0, {"XXXX", "XXXX", "XXXX", "...."}));
}

TEST_F(SkyTest, CopyPastTheStoredRowContinuesFromItsStart) {
    // The first part takes whole groups up to the stored row end (W + 4): 5678 and the
    // spare bytes 1234, then the start of the same row again.
    sky_copy_rows(view_buffer, 4, 0, 12, 1);
    EXPECT_TRUE(view_matches(0, 0, {"567812341234"}));
    // A first part that is not whole groups reads on into the next row...
    sky_copy_rows(view_buffer, 6, 0, 8, 1);
    EXPECT_TRUE(view_matches(0, 0, {"781234BC"}));
    // ...and on the last row, what lies past the panorama shows the colour below.
    sky_copy_rows(view_buffer, 6, 1, 8, 1);
    EXPECT_TRUE(view_matches(0, 0, {"HIBCDEYY"}));
}

TEST_F(SkyTest, DrawTurnsWithTheYawAndRisesWithThePitch) {
    sky_panorama.base_column = 3;
    camera.sky_yaw = -1.0f;         // 359 degrees: column (3 + 1795) mod 8 - 2 = 4
    camera.total_pitch_sin = 0.5f;  // row offset 1, row 1 - 2/2 = 0
    sky_draw(nullptr, 4, 2);
    EXPECT_TRUE(view_matches(0, 0, {"5678.", "FGHI.", "....."}));
    EXPECT_EQ(sky_panorama.column, 4);
    EXPECT_EQ(sky_panorama.row, 0);
    EXPECT_EQ(sky_panorama.row_offset, 1);
    // The product is taken whole before it is truncated: 10 x 0.7f is just below 7, where a
    // float product would round up to 7.
    sky_panorama.height = 10;
    camera.total_pitch_sin = 0.7f;
    sky_draw(nullptr, 4, 2);
    EXPECT_EQ(sky_panorama.row_offset, 6);
    sky_panorama.height = 2;
    camera.total_pitch_sin = 0.5f;
    view_buffer_clear();
    const int origin[2] = {10, 20};
    view_buffer_clear();
    sky_draw(origin, 4, 2);
    EXPECT_TRUE(view_matches(10, 20, {"5678", "FGHI"}));
}

TEST_F(SkyTest, ModeOneFillsWithColour16AndOtherModesDrawNothing) {
    game_state.sky_mode = 1;
    sky_draw(nullptr, VIEW_WIDTH, VIEW_HEIGHT);
    for (int i = 0; i < VIEW_BYTES; ++i) ASSERT_EQ(view_buffer[i], 16) << i;
    view_buffer_clear();
    const int origin[2] = {1, 1};
    sky_draw(origin, 2, 1);
    EXPECT_TRUE(view_matches(0, 0, {"....", ".GG.", "...."}));
    game_state.sky_mode = 2;
    fill_box(3, 0, 0, 599, 359);
    const uint64_t before = view_hash();
    sky_draw(nullptr, VIEW_WIDTH, VIEW_HEIGHT);
    EXPECT_EQ(view_hash(), before);
}

TEST_F(SkyTest, DamagedPanoramaSettingsReadNothingOutsideThePixels) {
    // Width 0: no column to wrap at, so only the fill colours show.
    sky_panorama.width = 0;
    sky_panorama.height = 5;
    sky_panorama.base_row = 2;
    sky_draw(nullptr, 4, 8);
    EXPECT_TRUE(view_matches(0, 0, {"XXXX", "XXXX", "YYYY", "YYYY", "YYYY", "YYYY", "YYYY", "YYYY"}));
    // A negative base column with a panorama narrower than half the rectangle still
    // starts inside the row.
    sky_panorama = SkyPanorama{8, 2, -1, 0, 0x21212121, 0x22222222, pixels.data(),
                               uint32_t(pixels.size()), 0, 0, 0, 0, 0, 0};
    sky_draw(nullptr, 40, 2);
    EXPECT_GE(sky_panorama.column, 0);
    EXPECT_LT(sky_panorama.column, 8);
    // Taller than its pixels: rows past them show the colour below.
    sky_panorama.height = 50;
    sky_draw(nullptr, 600, 360);
    EXPECT_EQ(at(0, 359), 0x22);
}

}  // namespace
