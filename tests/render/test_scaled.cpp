// Scaled sprites: the size, the clipping to the camera's window and the span routines.
#include <string>

#include "render/camera_record.h"
#include "render/scaled.h"
#include "render_fixture.h"

namespace {

class ScaledTest : public RenderTest {
protected:
    SpriteDraw make(const std::vector<uint8_t>& texels, int w, int h, int cx, int cy, int scale) {
        return SpriteDraw{cx, cy, scale, scale, w, h, texels.data(), sprite_span_transparent, nullptr};
    }
};

std::vector<uint8_t> counting(int n) {
    std::vector<uint8_t> v;
    for (int i = 0; i < n; ++i) v.push_back(uint8_t(i + 1));
    return v;
}

TEST_F(ScaledTest, Scale256DrawsTheSourceAtItsOwnSizeKeepingTexel0) {
    const std::vector<uint8_t> tex = {1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 1, 2};  // 4 x 3
    fill_box(9, 7, 8, 12, 12);
    draw_scaled_sprite(make(tex, 4, 3, 10, 10, 256));  // top-left (8, 9)
    EXPECT_TRUE(view_matches(7, 8, {"999999", "912349", "959679", "989129", "999999"}));
}

TEST_F(ScaledTest, ScalesStepThroughTheSource) {
    const std::vector<uint8_t> two = {1, 2};
    draw_scaled_sprite(make(two, 2, 1, 2, 1, 512));  // 4 x 2 from (0, 0)
    EXPECT_TRUE(view_matches(0, 0, {"1122.", "1122.", "....."}));
    // A scale that leaves no pixel draws nothing.
    view_buffer_clear();
    const std::vector<uint8_t> big = counting(64 * 64);
    draw_scaled_sprite(make(big, 64, 64, 300, 180, 3));
    SpriteDraw tall = make(big, 64, 64, 300, 180, 256);
    tall.scale_y = 3;
    draw_scaled_sprite(tall);
    EXPECT_EQ(lit(), 0);
}

TEST_F(ScaledTest, SpriteOnTheWindowsLeftEdgeStartsAtTheColumnTheStepReaches) {
    const std::vector<uint8_t> tex = counting(8);
    // 1.5 times: 12 columns, step 0xAAAA; the six left of the edge are dropped, and the
    // first shown pixel is source column (6 x 0xAAAA) >> 16 = 3.
    draw_scaled_sprite(make(tex, 8, 1, 0, 0, 384));
    EXPECT_TRUE(view_matches(0, 0, {"456678.", "......."}));
    // Twice the size: exactly the right half.
    view_buffer_clear();
    draw_scaled_sprite(make(tex, 8, 1, 0, 5, 512));
    EXPECT_TRUE(view_matches(0, 4, {"55667788.", "55667788.", "........."}));
}

TEST_F(ScaledTest, SniperWindowLeavesOutWhatLiesOutsideIt) {
    camera.origin_x = 107;
    camera.origin_y = 79;
    camera.view_width = 384;
    camera.view_height = 280;
    const std::vector<uint8_t> tex(16, 5);  // 4 x 4
    draw_scaled_sprite(make(tex, 4, 4, 50, 50, 256));
    draw_scaled_sprite(make(tex, 4, 4, 495, 200, 256));  // wholly right of the window
    EXPECT_EQ(lit(), 0);
    draw_scaled_sprite(make(tex, 4, 4, 107, 80, 256));  // across its top-left corner
    EXPECT_TRUE(view_matches(105, 78, {"......", "..55..", "..55..", "..55..", "......"}));
    EXPECT_EQ(lit(), 6);
}

TEST_F(ScaledTest, SpanRoutinesDecideTransparencyAndBlending) {
    const std::vector<uint8_t> tex = {0, 1, 2, 0};  // 4 x 1
    std::vector<uint8_t> table(65536);
    for (int s = 0; s < 256; ++s)
        for (int d = 0; d < 256; ++d) table[size_t(s * 256 + d)] = s == 2 ? uint8_t(d + 10) : uint8_t(d);
    const struct {
        const char* name;
        SpanRoutine span;
        std::string expected;
    } cases[] = {
        {"transparent", sprite_span_transparent, "3123"},
        {"opaque", sprite_span_opaque, ".12."},
        // Row 1 of the table is the identity, row 2 adds 10.
        {"blend", sprite_span_blend, "33D3"},
    };
    for (const auto& c : cases) {
        fill_box(3, 0, 0, 3, 0);
        SpriteDraw d = make(tex, 4, 1, 2, 0, 256);
        d.span = c.span;
        d.blend_table = table.data();
        draw_scaled_sprite(d);
        EXPECT_TRUE(view_matches(0, 0, {c.expected})) << c.name;
    }
}

TEST_F(ScaledTest, DrawIntoABufferKeepsToItsClipWindow) {
    // A texture of 12 x 6 bytes with a pitch of 12; the clip is 10 x 5 of it.
    std::vector<uint8_t> target(12 * 6, 0);
    const std::vector<uint8_t> tex(8 * 8, 4);
    draw_scaled_sprite_to(make(tex, 8, 8, 9, 4, 256), 10, 5, 12, target.data());
    int drawn = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 5 && x < 10 && y < 5;
            EXPECT_EQ(target[size_t(y * 12 + x)], inside ? 4 : 0) << x << "," << y;
            drawn += target[size_t(y * 12 + x)] != 0;
        }
    EXPECT_EQ(drawn, 25);
    EXPECT_EQ(lit(), 0);  // the view is not touched
}

TEST_F(ScaledTest, HugeScaleFillsTheWindowFromTheSourcesMiddle) {
    const std::vector<uint8_t> tex = counting(64 * 64);
    draw_scaled_sprite(make(tex, 64, 64, 300, 180, 1 << 20));  // 262144 pixels across
    EXPECT_EQ(lit(), VIEW_BYTES);
    EXPECT_EQ(at(0, 0), tex[31 * 64 + 31]);
    EXPECT_EQ(at(599, 359), tex[32 * 64 + 32]);
}

}  // namespace
