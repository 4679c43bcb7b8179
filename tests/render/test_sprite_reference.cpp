// The sprite draws against plain reference decoders over many random inputs: every
// run-length draw at positions across both edges of the view, and the scaled-sprite span
// routines at every kind of step.  The fast paths must put down exactly the pixels the
// straightforward reading of the formats gives, and nothing else.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "datakit/sprites.h"
#include "render/rlesprite.h"
#include "render/scaled.h"
#include "render_fixture.h"

namespace {

class SpriteReferenceTest : public RenderTest {};

// ---- run-length sprites ----

// The rows of a sprite as the format reads: each row's pixels in order, -1 where the row
// leaves the destination as it is.  A damaged end draws what it holds.
std::vector<std::vector<int>> reference_rows(std::span<const uint8_t> codes) {
    std::vector<std::vector<int>> rows(1);
    size_t p = 0;
    while (p < codes.size()) {
        const uint8_t code = codes[p++];
        if (code == 0xFF) break;
        if (code == 0xFE) {
            rows.emplace_back();
            continue;
        }
        std::vector<int>& row = rows.back();
        if (code >= 0x80) {
            if (p == codes.size()) break;
            const uint8_t value = codes[p++];
            for (int k = 0; k < code - 124; ++k) row.push_back(value ? value : -1);
        } else {
            for (int k = 0; k <= code && p < codes.size(); ++k) {
                const uint8_t value = codes[p++];
                row.push_back(value ? value : -1);
            }
        }
    }
    return rows;
}

enum class Draw { plain, clipped, at, shadowed, mirror_x, flip_y, mirror_xy };
const char* const DRAW_NAMES[] = {"plain", "clipped", "at", "shadowed", "mirror_x", "flip_y", "mirror_xy"};

struct Reference {
    std::vector<uint8_t>& block;  // guard rows included
    void put(int64_t x, int64_t y, int colour) {
        if (colour >= 0 && x >= 0 && x < VIEW_WIDTH && y >= 0 && y < VIEW_HEIGHT)
            block[size_t(VIEW_PITCH + y * VIEW_PITCH + x)] = uint8_t(colour);
    }
    // Top-left corner at (left, top); mirrored rows keep their first 256 pixels and end on
    // the box's right edge, flipped ones go upwards from its bottom row.
    void draw(int left, int top, int width, int height, std::span<const uint8_t> codes, bool mirror, bool flip) {
        const auto rows = reference_rows(codes);
        for (size_t r = 0; r < rows.size(); ++r) {
            const int64_t y = flip ? int64_t(top) + height - 1 - int64_t(r) : int64_t(top) + int64_t(r);
            for (size_t i = 0; i < rows[r].size(); ++i) {
                if (mirror && i >= 256) break;
                const int64_t x = mirror ? int64_t(left) + width - 1 - int64_t(i) : int64_t(left) + int64_t(i);
                put(x, y, rows[r][i]);
            }
        }
    }
    // The clipped draw leaves out a box off the view, and one that would need cutting on
    // the right while it starts inside.
    void clipped(int left, int top, int width, int height, std::span<const uint8_t> codes) {
        if (left >= VIEW_WIDTH || top >= VIEW_HEIGHT || left + width <= 0 || top + height <= 0) return;
        if (left > 0 && left + width > VIEW_WIDTH) return;
        draw(left, top, width, height, codes, false, false);
    }
    void at(int x, int y, std::span<const uint8_t> sprite) {
        RleHeader h;
        if (!rle_sprite_header(sprite, &h)) return;
        clipped(x - h.hotspot_x, y - h.hotspot_y, h.width, h.height, sprite.subspan(RLE_HEADER_BYTES));
    }
};

// Random codes for a sprite of about width x rows: runs (some transparent) and literals
// (some with 0 bytes) of every length, rows that end early or run long, and now and then
// an end that is cut off (no end code, a run without its value, a literal cut short).
std::vector<uint8_t> random_codes(std::mt19937& rng, int width, int rows) {
    auto below = [&rng](int n) { return int(rng() % unsigned(n)); };
    std::vector<uint8_t> codes;
    for (int r = 0; r < rows; ++r) {
        if (r > 0) codes.push_back(0xFE);
        const int length = below(10) == 0 ? below(2 * width + 2) : below(6) == 0 ? below(width + 1) : width;
        for (int i = 0; i < length;) {
            const bool shortish = below(2) == 0;
            if (below(2) == 0) {
                const int n = std::min(129, 4 + (shortish ? below(17) : below(126)));
                codes.push_back(uint8_t(n + 124));
                codes.push_back(below(5) == 0 ? 0 : uint8_t(1 + below(255)));
                i += n;
            } else {
                const int n = 1 + (shortish ? below(20) : below(128));
                codes.push_back(uint8_t(n - 1));
                const bool holes = below(3) == 0;
                for (int k = 0; k < n; ++k) codes.push_back(holes && below(4) == 0 ? 0 : uint8_t(1 + below(255)));
                i += n;
            }
        }
    }
    codes.push_back(0xFF);
    if (below(8) == 0) codes.resize(codes.size() - size_t(1 + below(int(std::min<size_t>(codes.size(), 6)))));
    return codes;
}

std::vector<uint8_t> with_header(int w, int h, int hx, int hy, const std::vector<uint8_t>& codes) {
    std::vector<uint8_t> s = {uint8_t(w),  uint8_t(w >> 8),  uint8_t(h),  uint8_t(h >> 8),
                              uint8_t(hx), uint8_t(hx >> 8), uint8_t(hy), uint8_t(hy >> 8)};
    s.insert(s.end(), codes.begin(), codes.end());
    return s;
}

// Where a draw's box starts along one axis of extent size: across both edges, and anywhere.
std::vector<int> edge_positions(std::mt19937& rng, int extent, int size) {
    std::vector<int> at = {0, 1, -1, -size / 2, -size + 1, -size, extent - size, extent - size + 1,
                           extent - 1, extent, int(rng() % unsigned(extent + 2 * size)) - size};
    return at;
}

TEST_F(SpriteReferenceTest, RunLengthDrawsMatchTheReferenceDecoder) {
    std::mt19937 rng(1234);
    std::vector<uint8_t> background(VIEW_BLOCK_BYTES);
    for (auto& b : background) b = uint8_t(rng());
    std::vector<uint8_t> expected(VIEW_BLOCK_BYTES);
    Reference ref{expected};
    for (int sprite_no = 0; sprite_no < 160; ++sprite_no) {
        // Mostly narrow, some wider than the mirrored draws' 256 and than the view.
        const int w = sprite_no % 16 == 0 ? 600 + int(rng() % 100) : 1 + int(rng() % 300);
        const int h = 1 + int(rng() % 24);
        std::vector<uint8_t> codes;
        if (sprite_no % 4 == 0) {
            // A picture through the kit's encoder: opaque stretches, holes, equal neighbours.
            std::vector<uint8_t> px(size_t(w) * size_t(h));
            for (size_t i = 0; i < px.size(); ++i)
                px[i] = rng() % 7 == 0 ? 0 : rng() % 3 == 0 ? uint8_t(1 + i / 9 % 250) : uint8_t(1 + rng() % 255);
            codes = datakit::rle_sprite(w, h, 0, 0, px);
            codes.erase(codes.begin(), codes.begin() + RLE_HEADER_BYTES);
        } else {
            codes = random_codes(rng, w, h);
        }
        const std::span<const uint8_t> c(codes);
        const std::vector<uint8_t> sprite = with_header(w, h, 3, 2, codes);
        const std::vector<int> lefts = edge_positions(rng, VIEW_WIDTH, w);
        const std::vector<int> tops = edge_positions(rng, VIEW_HEIGHT, h);
        for (size_t n = 0; n < lefts.size(); ++n) {
            const int left = lefts[n], top = tops[(n * 7 + size_t(sprite_no)) % tops.size()];
            for (int d = 0; d <= int(Draw::mirror_xy); ++d) {
                std::memcpy(view_buffer_block, background.data(), background.size());
                expected = background;
                switch (Draw(d)) {
                case Draw::plain:
                    rle_sprite_draw(left, top, w, h, c);
                    ref.draw(left, top, w, h, c, false, false);
                    break;
                case Draw::clipped:
                    rle_sprite_draw_clipped(left, top, w, h, c);
                    ref.clipped(left, top, w, h, c);
                    break;
                case Draw::at:
                    rle_sprite_draw_at(left + 3, top + 2, sprite);
                    ref.at(left + 3, top + 2, sprite);
                    break;
                case Draw::shadowed:
                    rle_sprite_draw_shadowed(left, top, sprite, sprite, 5, -3);
                    ref.at(left + 5, top - 3, sprite);
                    ref.at(left, top, sprite);
                    break;
                case Draw::mirror_x:
                    rle_sprite_draw_mirror_x(left, top, w, h, c);
                    ref.draw(left, top, w, h, c, true, false);
                    break;
                case Draw::flip_y:
                    rle_sprite_draw_flip_y(left, top, w, h, c);
                    ref.draw(left, top, w, h, c, false, true);
                    break;
                case Draw::mirror_xy:
                    rle_sprite_draw_mirror_xy(left, top, w, h, c);
                    ref.draw(left, top, w, h, c, true, true);
                    break;
                }
                if (std::memcmp(view_buffer_block, expected.data(), expected.size()) != 0) {
                    size_t i = 0;
                    while (view_buffer_block[i] == expected[i]) ++i;
                    const long y = long(i / VIEW_PITCH) - 1, x = long(i % VIEW_PITCH);
                    FAIL() << DRAW_NAMES[d] << " of sprite " << sprite_no << " (" << w << " x " << h << ") at ("
                           << left << ", " << top << "): pixel (" << x << ", " << y << ") is "
                           << int(view_buffer_block[i]) << ", the reference has " << int(expected[i]);
                }
            }
        }
    }
}

// ---- scaled-sprite spans ----

enum class Span { transparent, opaque, blend };

// The span walk as stated: per pixel one add with carry and one pointer add; per row the
// skip, the row step and the carry of the row fraction.
void reference_span(SpanState& s, Span kind) {
    while (s.rows > 0) {
        const uint8_t* src = s.source_row;
        uint8_t* dst = s.destination;
        uint32_t fraction = s.x_start_fraction;
        for (int32_t i = 0; i < s.visible_width; ++i) {
            const uint8_t texel = *src;
            const uint32_t sum = fraction + s.x_step_fraction;
            src += s.x_step_whole + (sum < fraction ? 1 : 0);
            fraction = sum;
            if (kind == Span::opaque)
                *dst = texel;
            else if (texel)
                *dst = kind == Span::transparent ? texel : s.blend_table[texel * 256 + *dst];
            ++dst;
        }
        s.destination = dst + s.destination_skip;
        s.source_row += s.y_step_bytes;
        const uint32_t sum = s.y_fraction + s.y_step_fraction;
        if (sum < s.y_fraction) s.source_row += s.source_width;
        s.y_fraction = sum;
        --s.rows;
    }
}

TEST_F(SpriteReferenceTest, SpanRoutinesMatchTheReferenceWalk) {
    std::mt19937 rng(99);
    auto below = [&rng](unsigned n) { return rng() % n; };
    std::vector<uint8_t> table(65536);
    for (auto& b : table) b = uint8_t(rng());
    const SpanRoutine routines[] = {sprite_span_transparent, sprite_span_opaque, sprite_span_blend};
    // Magnified (runs of one texel), 1:1, minified, a step of 0, and anything.
    const uint32_t steps[] = {0x4000, 0x8000, 0x5555, 0xAAAA, 0x10000, 0x18000, 0x30000, 0, 0x1};
    for (int n = 0; n < 600; ++n) {
        const Span kind = Span(n % 3);
        const uint32_t x_step = n % 10 == 9 ? uint32_t(below(0x40000)) : steps[below(std::size(steps))];
        const uint32_t y_step = n % 10 == 8 ? uint32_t(below(0x40000)) : steps[below(std::size(steps))];
        const int32_t source_width = 1 + int32_t(below(80));
        // Now and then wider than the routines' row table.
        const int32_t width = n % 25 == 0 ? 1000 + int32_t(below(100)) : 1 + int32_t(below(300));
        const int32_t rows = 1 + int32_t(below(40));
        const int32_t skip = int32_t(below(24));
        const int32_t pitch = width + skip;

        SpanState s{};
        s.source_width = source_width;
        s.visible_width = width;
        s.rows = rows;
        s.destination_skip = skip;
        s.x_step_whole = int32_t(x_step >> 16);
        s.x_step_fraction = (x_step & 0xFFFF) << 16;
        s.x_start_fraction = uint32_t(below(0x10000)) << 16;
        s.y_step_bytes = int32_t(y_step >> 16) * source_width;
        s.y_step_fraction = (y_step & 0xFFFF) << 16;
        s.y_fraction = uint32_t(below(0x10000)) << 16;
        s.blend_table = table.data();
        // Enough source for every texel the walk reaches; texel 0 now and then.
        const size_t source_bytes =
            size_t(rows + 1) * size_t(s.y_step_bytes + source_width) + size_t(width) * (size_t(s.x_step_whole) + 1) + 1;
        // One buffer holds the source, then the destination; in some cases one starts
        // inside the other, so the walk writes texels it reads later.
        const size_t dest_bytes = size_t(rows) * size_t(pitch);
        const bool overlap = n % 6 == 5;
        size_t source_at = 0, dest_at = source_bytes;
        if (overlap && n % 4 == 1)
            dest_at = below(unsigned(source_bytes));
        else if (overlap) {
            dest_at = 0;
            source_at = below(unsigned(std::min(dest_bytes, size_t(3 * width))));
        }
        std::vector<uint8_t> fast(std::max(source_at + source_bytes, dest_at + dest_bytes));
        for (auto& b : fast) b = below(6) == 0 ? 0 : uint8_t(1 + below(255));
        std::vector<uint8_t> slow = fast;

        SpanState a = s, b = s;
        a.source_row = fast.data() + source_at;
        a.destination = fast.data() + dest_at;
        b.source_row = slow.data() + source_at;
        b.destination = slow.data() + dest_at;
        routines[int(kind)](a);
        reference_span(b, kind);
        const std::string what = "case " + std::to_string(n) + ": routine " + std::to_string(int(kind)) +
                                 ", x step " + std::to_string(x_step) + ", y step " + std::to_string(y_step) +
                                 ", " + std::to_string(width) + " x " + std::to_string(rows) +
                                 (overlap ? ", overlapping" : "");
        ASSERT_TRUE(fast == slow) << what;
        // The state is run down the same way.
        EXPECT_EQ(a.rows, 0) << what;
        EXPECT_EQ(a.destination - fast.data(), b.destination - slow.data()) << what;
        EXPECT_EQ(a.source_row - fast.data(), b.source_row - slow.data()) << what;
        EXPECT_EQ(a.y_fraction, b.y_fraction) << what;
    }
}

}  // namespace
