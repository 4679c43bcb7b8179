// Run-length sprites: decoding, clipping at both edges, the mirrored family and the box.
#include <string>

#include "datakit/demo.h"
#include "datakit/sprites.h"
#include "platform/config.h"
#include "platform/readbin.h"
#include "render/rlesprite.h"
#include "render_fixture.h"

namespace {

// Draws small run-length sprites into the view buffer and compares the result with pictures
// written as text, where a dot is 0 and letters go on from A = 10. After the header, a code below
// 0x80 is a literal of code + 1 pixels, 0x80 to 0xFD a run of code - 124 copies of the next byte,
// 0xFE ends a row and 0xFF the sprite. Draws that place the hotspot take header and codes; those
// given a corner and a size take the codes alone. Drawing adds to what the view holds, so tests
// clear or refill it where old pixels could hide a miss.
class RleTest : public RenderTest {};

// A sprite of hand-written codes behind its header.
std::vector<uint8_t> sprite(int w, int h, int hx, int hy, std::vector<uint8_t> codes) {
    // Each header field is 16 bits, low byte first: a width of 300 is stored as 0x2C, 0x01.
    const uint8_t head[RLE_HEADER_BYTES] = {uint8_t(w),  uint8_t(w >> 8),  uint8_t(h),  uint8_t(h >> 8),
                                            uint8_t(hx), uint8_t(hx >> 8), uint8_t(hy), uint8_t(hy >> 8)};
    codes.insert(codes.begin(), head, head + RLE_HEADER_BYTES);
    return codes;
}

// The span points into s, so s must outlive it and hold at least a whole header. Passing a
// temporary would leave the span dangling.
std::span<const uint8_t> codes_of(const std::vector<uint8_t>& s) {
    return std::span<const uint8_t>(s).subspan(RLE_HEADER_BYTES);
}

// One literal row of width pixels 1, 2, 3 ... (values wrap at 35 so they stay readable).
std::vector<uint8_t> counting_rows(int width, int rows) {
    // No value is 0, so every pixel is opaque and its colour tells its source column: column 0 is
    // 1, column 34 is 35, and column 35 is 1 again.
    std::vector<uint8_t> px;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) px.push_back(uint8_t(1 + x % 35));
    return datakit::rle_sprite(width, rows, 0, 0, px);
}

TEST_F(RleTest, TransparentRunsAndLiteralZerosKeepThePixel) {
    // The 9s make untouched pixels visible. The codes give 4 transparent pixels, then 5, a hole
    // and 6, then four 7s. That is 11 of the 12 columns, so the last one keeps its 9 as well.
    fill_box(9, 0, 0, 11, 0);
    const auto s = sprite(12, 1, 0, 0, {0x80, 0, 0x02, 5, 0, 6, 0x80, 7, 0xFF});
    rle_sprite_draw_at(0, 0, bytes(s));
    EXPECT_TRUE(view_matches(0, 0, {"999959677779", "............"}));
}

TEST_F(RleTest, RowThatEndsEarlyLeavesTheRestAndMirroredTheLeft) {
    // The first row codes only 2 of its 4 pixels before 0xFE.
    const auto s = sprite(4, 2, 0, 0, {0x01, 1, 2, 0xFE, 0x03, 1, 2, 3, 4, 0xFF});
    fill_box(9, 0, 0, 4, 1);
    rle_sprite_draw_mirrored(0, 0, 0, 0, bytes(s));
    EXPECT_TRUE(view_matches(0, 0, {"12999", "12349"}));
    // Refilled because the draw before has overwritten the 9s. Mirrored, source pixel i lands at
    // left + width - 1 - i, so the short row fills columns 3 and 2 and leaves 0 and 1.
    fill_box(9, 0, 0, 4, 1);
    rle_sprite_draw_mirrored(4, 0, 1, 0, bytes(s));  // left = 4 + 0 - 4
    EXPECT_TRUE(view_matches(0, 0, {"99219", "43219"}));
}

TEST_F(RleTest, EachMirroredDrawPlacesTheHotspotAndOrdersTheRows) {
    // Rows 1, 2., 3.. of a 3 x 3 sprite with its hotspot at (1, 0).
    const auto s = sprite(3, 3, 1, 0, {0x00, 1, 0xFE, 0x01, 2, 2, 0xFE, 0x02, 3, 3, 3, 0xFF});
    // Unmirrored, the corner is (5 - 1, 5 - 0) = (4, 5). Mirroring moves left to 5 + 1 - 3 = 3,
    // and flipping moves top to 5 + 0 - 3 = 2, with the sprite's first row at the bottom, on row
    // 4.
    const struct {
        int mirror, flip;
        std::vector<std::string> expected;  // around (5, 5), from (2, 2)
    } cases[] = {
        {0, 0, {"......", "......", "......", "..1...", "..22..", "..333."}},
        {1, 0, {"......", "......", "......", "...1..", "..22..", ".333.."}},
        {0, 1, {"..333.", "..22..", "..1...", "......", "......", "......"}},
        {1, 1, {".333..", "..22..", "...1..", "......", "......", "......"}},
    };
    for (const auto& c : cases) {
        view_buffer_clear();
        rle_sprite_draw_mirrored(5, 5, c.mirror, c.flip, bytes(s));
        EXPECT_TRUE(view_matches(2, 2, c.expected)) << c.mirror << c.flip;
    }
}

TEST_F(RleTest, LeftEdgeDropsColumnsOnEveryRow) {
    const auto s = counting_rows(20, 2);
    // Columns 0 to 9 fall left of the view, so the first pixel shown is source column 10 with
    // value 11, written B. The second row shows that the skip starts afresh on each row.
    rle_sprite_draw_clipped(-10, 0, 20, 2, codes_of(s));
    EXPECT_TRUE(view_matches(0, 0, {"BCDEFGHIJK.", "BCDEFGHIJK."}));
    // A run that straddles the edge is shortened.
    view_buffer_clear();
    // 0x88 is a run of 136 - 124 = 12 pixels. Ten lie left of the view and two remain.
    const auto run = sprite(12, 1, 0, 0, {0x80 + 8, 5, 0xFF});
    rle_sprite_draw_clipped(-10, 0, 12, 1, codes_of(run));
    EXPECT_TRUE(view_matches(0, 0, {"55."}));
}

TEST_F(RleTest, RightEdgeIsLeftOutByTheClippedDrawAndCutByThePlainOne) {
    const auto s = counting_rows(20, 1);
    // The box starts inside the view and ends at 610, past 600. The clipped draw leaves such a
    // sprite out whole instead of cutting it.
    rle_sprite_draw_clipped(590, 10, 20, 1, codes_of(s));
    EXPECT_EQ(lit(), 0);
    rle_sprite_draw(590, 10, 20, 1, codes_of(s));
    EXPECT_TRUE(view_matches(589, 10, {".123456789A"}));
    EXPECT_EQ(at(0, 11), 0);  // nothing spilled into the next row
    EXPECT_EQ(lit(), 10);
}

TEST_F(RleTest, SpriteWiderThanTheViewFromTheLeftEdgeStaysInItsRows) {
    // Left of 0 and past 600 at once: the clipped draw cuts both edges.
    std::vector<uint8_t> px(700, 7);
    const auto s = datakit::rle_sprite(700, 1, 0, 0, px);
    // Row 359 is the last of the view, so a spill here would reach the guard bytes checked below.
    // Both draws start at or left of column 0, which is why they are cut and not left out; each
    // fills 600 pixels.
    rle_sprite_draw_clipped(-5, 359, 700, 1, codes_of(s));
    rle_sprite_draw_clipped(0, 0, 700, 1, codes_of(s));
    EXPECT_EQ(at(599, 359), 7);
    EXPECT_EQ(at(599, 0), 7);
    EXPECT_EQ(at(0, 1), 0);
    EXPECT_EQ(lit(), 1200);
    EXPECT_EQ(view_buffer_block[VIEW_PITCH + VIEW_BYTES], VIEW_GUARD_BOTTOM);
}

TEST_F(RleTest, RowsOffTheTopOrBottomArePassedOver) {
    const auto s = counting_rows(3, 3);
    // Rows 0 and 1 must still be decoded to find where row 2 starts, which lands on row 0 of the
    // view.
    rle_sprite_draw_clipped(0, -2, 3, 3, codes_of(s));
    EXPECT_TRUE(view_matches(0, 0, {"123", "..."}));
    rle_sprite_draw_clipped(0, 358, 3, 3, codes_of(s));
    EXPECT_TRUE(view_matches(0, 357, {"...", "123", "123"}));
    // The flipped draw should give the same picture as the one before, so without clearing it
    // would pass even if it drew nothing.
    view_buffer_clear();
    rle_sprite_draw_flip_y(0, 358, 3, 3, codes_of(s));  // rows 360, 359, 358 upwards
    EXPECT_TRUE(view_matches(0, 357, {"...", "123", "123"}));
    // An end code above the view ends the draw.
    const auto ended = sprite(1, 2, 0, 0, {0xFF, 0x00, 4});
    // The end code sits in the row at -1. Were it taken for a mere row end, the pixel 4 behind it
    // would show at (0, 0).
    rle_sprite_draw_clipped(0, -1, 1, 2, codes_of(ended));
    EXPECT_EQ(at(0, 0), 0);
}

TEST_F(RleTest, MirroredRowsKeepAtMostTheirBufferAndTheViewsEdges) {
    // A 300-pixel row: the 256 of the row buffer land, right-aligned.
    std::vector<uint8_t> px(300, 6);
    const auto wide = datakit::rle_sprite(300, 1, 0, 0, px);
    // Source pixel i lands at 299 - i. Pixels 0 to 255 are kept, so columns 299 down to 44 are set
    // and 0 to 43 stay empty.
    rle_sprite_draw_mirror_x(0, 0, 300, 1, codes_of(wide));
    EXPECT_EQ(at(43, 0), 0);
    EXPECT_EQ(at(44, 0), 6);
    EXPECT_EQ(at(299, 0), 6);
    EXPECT_EQ(lit(), 256);
    // Cut at the right edge: the first pixels of the row fall beyond it.
    view_buffer_clear();
    const auto s = counting_rows(20, 1);
    // Source pixel 0 would land at 609. The first one inside is pixel 10, value B, at column 599,
    // and the last is pixel 19, value K, at 590.
    rle_sprite_draw_mirror_x(590, 0, 20, 1, codes_of(s));
    EXPECT_TRUE(view_matches(589, 0, {".KJIHGFEDCB"}));
    EXPECT_EQ(at(0, 1), 0);
    // And at the left edge.
    view_buffer_clear();
    // Source pixel 0 lands at -15 + 19 = 4, so only the first five pixels are in view.
    rle_sprite_draw_mirror_xy(-15, 0, 20, 1, codes_of(s));
    EXPECT_TRUE(view_matches(0, 0, {"54321."}));
}

TEST_F(RleTest, ShadowGoesUnderTheSprite) {
    const auto top = sprite(2, 1, 0, 0, {0x01, 1, 1, 0xFF});
    const auto shadow = sprite(2, 1, 0, 0, {0x01, 2, 2, 0xFF});
    // The shadow covers columns 1 and 2 and the sprite 0 and 1. Column 1 shows a 1 because the
    // sprite is drawn last.
    rle_sprite_draw_shadowed(0, 0, bytes(top), bytes(shadow), 1, 0);
    EXPECT_TRUE(view_matches(0, 0, {"112."}));
    // An empty shadow span leaves the shadow out and still draws the sprite.
    rle_sprite_draw_shadowed(0, 2, bytes(top), {}, 1, 0);
    EXPECT_TRUE(view_matches(0, 2, {"11.."}));
}

TEST_F(RleTest, ShortOrDamagedSpritesDrawOnlyWhatTheyHold) {
    rle_sprite_draw_at(0, 0, {});
    rle_sprite_draw_mirrored(0, 0, 1, 1, {});
    // Three bytes are too few for a header, so nothing may be read as a size or a code.
    const std::vector<uint8_t> header_only = {4, 0, 1};
    rle_sprite_draw_at(0, 0, bytes(header_only));
    EXPECT_EQ(lit(), 0);
    // No end code, a run without its value, a literal cut short.
    const auto cut = sprite(8, 1, 0, 0, {0x03, 1, 2});
    rle_sprite_draw_at(0, 0, bytes(cut));
    const auto no_value = sprite(8, 1, 0, 0, {0x00, 3, 0x85});
    rle_sprite_draw_mirrored(8, 1, 1, 0, bytes(no_value));
    EXPECT_TRUE(view_matches(0, 0, {"12......", ".......3"}));
}

TEST_F(RleTest, BoundsCoverTheCodedPixels) {
    // Row 0 codes columns 4 and 5, row 1 is empty and row 2 codes column 0. Hence right is 10 + 6
    // = 16 and bottom 20 + 3 = 23.
    const auto s = sprite(8, 3, 0, 0, {0x80, 0, 0x01, 1, 1, 0xFE, 0xFE, 0x00, 3, 0xFF});
    SpriteBox box{};
    EXPECT_EQ(rle_sprite_bounds(10, 20, &box, 8, 3, codes_of(s)), 1);
    // The transparent run does not count; right and bottom are one past the last coded
    // column and row.
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 20);
    EXPECT_EQ(box.right, 16);
    EXPECT_EQ(box.bottom, 23);
    EXPECT_EQ(rle_sprite_bounds(-20, 20, &box, 8, 3, codes_of(s)), 0);
    EXPECT_EQ(rle_sprite_bounds(10, 400, &box, 8, 3, codes_of(s)), 0);
    // The box is cut to the view: left and top rise to 0, while right is -5 + 6 = 1 and bottom -1
    // + 3 = 2.
    EXPECT_EQ(rle_sprite_bounds(-5, -1, &box, 8, 3, codes_of(s)), 1);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 1);
    EXPECT_EQ(box.bottom, 2);
}

// The box says what a draw puts on the view: on screen exactly when a pixel is drawn, and
// then the rectangle of the drawn pixels, right and bottom one past it.
TEST_F(RleTest, BoundsMatchThePixelsADrawPutsOnTheView) {
    const auto one_row = sprite(4, 1, 0, 0, {0x03, 1, 2, 3, 4, 0xFF});
    const auto two_rows = sprite(4, 2, 0, 0, {0x03, 1, 2, 3, 4, 0xFE, 0x80, 5, 0xFF});
    const struct {
        const char* what;
        // A reference, so the sprites must be named variables that outlive the table.
        const std::vector<uint8_t>& s;
        int x, y;
    } cases[] = {
        {"one row on row 0", one_row, 10, 0},
        {"one row above the view", one_row, 10, -1},
        {"two rows from row 359", two_rows, 10, 359},
        {"two rows from row -1", two_rows, 10, -1},
        {"two rows below the view", two_rows, 10, 360},
        {"cut at the right edge", two_rows, 598, 100},
        {"cut at the left edge", two_rows, -3, 100},
        {"left of the view", two_rows, -4, 100},
    };
    for (const auto& c : cases) {
        view_buffer_clear();
        rle_sprite_draw_mirrored(c.x, c.y, 0, 0, bytes(c.s));
        // Starting from an inverted box lets the first lit pixel set all four sides. Every sprite
        // pixel here is nonzero, so lit and drawn mean the same.
        int left = VIEW_WIDTH, top = VIEW_HEIGHT, right = 0, bottom = 0;
        for (int y = 0; y < VIEW_HEIGHT; ++y)
            for (int x = 0; x < VIEW_WIDTH; ++x)
                if (at(x, y)) left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1), bottom = y + 1;
        SpriteBox box{};
        RleHeader h{};
        ASSERT_TRUE(rle_sprite_header(bytes(c.s), &h));
        const int on = rle_sprite_bounds(c.x, c.y, &box, h.width, h.height, codes_of(c.s));
        EXPECT_EQ(on, lit() > 0) << c.what;
        // With nothing on the view there is no rectangle to compare.
        if (!on || !lit()) continue;
        EXPECT_EQ(box.left, left) << c.what;
        EXPECT_EQ(box.top, top) << c.what;
        EXPECT_EQ(box.right, right) << c.what;
        EXPECT_EQ(box.bottom, bottom) << c.what;
    }
}

TEST_F(RleTest, KitSpritesRoundTripThroughEveryDraw) {
    // Transparent holes, runs, literals and an empty last row.
    constexpr int w = 37, h = 9;
    // The last row stays 0. Elsewhere holes come every 6 pixels, leaving up to five equal 5s in a
    // stretch, enough for a run, whose shortest length is 4. From column 12 on, neighbours differ.
    std::vector<uint8_t> px(w * h, 0);
    for (int y = 0; y < h - 1; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y * w + x)] = (x + y) % 6 == 0 ? 0 : x < 12 ? 5 : uint8_t(x * 7 + y);
    const auto s = datakit::rle_sprite(w, h, 3, 4, px);
    for (int mirror = 0; mirror < 2; ++mirror)
        for (int flip = 0; flip < 2; ++flip) {
            view_buffer_clear();
            rle_sprite_draw_mirrored(100, 50, mirror, flip, bytes(s));
            // With the hotspot at (3, 4), left is 97 or, mirrored, 66; top is 46 or, flipped, 45.
            const int left = mirror ? 100 + 3 - w : 100 - 3;
            const int top = flip ? 50 + 4 - h : 50 - 4;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Maps a view pixel back to its source: flipped, view row 0 shows source row
                    // 8. Holes are checked too, since the cleared view must still read 0 there.
                    const int sy = flip ? h - 1 - y : y;
                    const int sx = mirror ? w - 1 - x : x;
                    const uint8_t want = px[size_t(sy * w + sx)];
                    ASSERT_EQ(at(left + x, top + y), want) << mirror << flip << " " << x << "," << y;
                }
        }
    view_buffer_clear();
    rle_sprite_draw_at(300, 180, bytes(datakit::demo_cross_sprite()));
    EXPECT_EQ(at(300, 180), 44);
    EXPECT_EQ(at(293, 180), 15);
    EXPECT_EQ(at(300, 173), 15);
    EXPECT_EQ(at(301, 180), 0);
}

TEST_F(RleTest, DemoCrossHairDrawsFromTheLevelSpriteBundle) {
    ASSERT_TRUE(datakit::build_demo(dir.string()));
    config.cddata[0] = 0;
    // Set by hand, as this test installs no font table, and reset at the end so that later tests
    // do not see it.
    font_table_loaded = true;
    bni_load("RUDERUZA\\RURIDEZI.BNI");
    uint8_t* item = nullptr;
    bni_get_bytes("CROSS", &item);
    // Bounded by what the bundle holds behind the item.
    rle_sprite_draw_at(299, 219, {item, bni_item_extent(item)});
    EXPECT_EQ(at(299, 219), 44);
    EXPECT_EQ(at(299, 212), 15);
    bni_get_bytes("SNIPERS2", &item);
    // Drawn over the cross-hair without clearing, so the centre pixel shows whether the delta left
    // it alone.
    draw_screen_delta({item, bni_item_extent(item)});
    EXPECT_EQ(at(0, 0), 1);
    EXPECT_EQ(at(299, 219), 44);  // the scope leaves the cross-hair
    // Comes after the last use of item, which was obtained from the loaded bundle.
    bni_clear();
    font_table_loaded = false;
}

}  // namespace
