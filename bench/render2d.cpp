// The 2D drawing against its bounds: memcpy and memset of the same bytes.
//   full view:  blit_picture of 600 x 360 vs memcpy, view_buffer_clear vs memset
//   sprites:    every run-length draw of an opaque 256 x 256 sprite (literals, and runs)
//               and the scaled-sprite spans, vs memcpy of the same rows into the view
// Every figure is in bytes (pixels) per second; the ratios are the goals, and each sprite
// draw also reports its ratio to the copy timed beside it (of_memcpy).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "datakit/sprites.h"
#include "render/rlesprite.h"
#include "render/scaled.h"
#include "render/view.h"

namespace {

constexpr int SPRITE = 256;

struct Canvas {
    Canvas() : view(VIEW_BYTES, 0), picture(VIEW_BYTES) {
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(1 + i * 7 % 251);
        view_buffer = view.data();
    }
    std::vector<uint8_t> view;
    std::vector<uint8_t> picture;
};

Canvas& canvas() {
    static Canvas c;
    return c;
}

std::vector<uint8_t> opaque_pixels(bool runs) {
    std::vector<uint8_t> px(SPRITE * SPRITE);
    for (int y = 0; y < SPRITE; ++y)
        for (int x = 0; x < SPRITE; ++x)
            px[size_t(y * SPRITE + x)] = runs ? uint8_t(1 + (x / 16 + y) % 200) : uint8_t(1 + (x * 13 + y * 7) % 251);
    return px;
}

void BM_memcpy_view(benchmark::State& state) {
    Canvas& c = canvas();
    for (auto _ : state) {
        std::memcpy(c.view.data(), c.picture.data(), VIEW_BYTES);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * VIEW_BYTES);
}
BENCHMARK(BM_memcpy_view);

void BM_blit_picture_full_view(benchmark::State& state) {
    Canvas& c = canvas();
    for (auto _ : state) {
        blit_picture(0, 0, VIEW_WIDTH, VIEW_HEIGHT, c.picture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * VIEW_BYTES);
}
BENCHMARK(BM_blit_picture_full_view);

void BM_memset_view(benchmark::State& state) {
    Canvas& c = canvas();
    for (auto _ : state) {
        std::memset(c.view.data(), 0, VIEW_BYTES);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * VIEW_BYTES);
}
BENCHMARK(BM_memset_view);

void BM_view_buffer_clear(benchmark::State& state) {
    canvas();
    for (auto _ : state) {
        view_buffer_clear();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * VIEW_BYTES);
}
BENCHMARK(BM_view_buffer_clear);

// The bound of the sprite draws: the same 256 rows of 256 bytes copied into the view.
void copy_sprite_rows(Canvas& c, const std::vector<uint8_t>& px) {
    for (int y = 0; y < SPRITE; ++y)
        std::memcpy(c.view.data() + (50 + y) * VIEW_PITCH + 100, px.data() + y * SPRITE, SPRITE);
}

void BM_memcpy_sprite_rows(benchmark::State& state) {
    Canvas& c = canvas();
    const std::vector<uint8_t> px = opaque_pixels(false);
    for (auto _ : state) {
        copy_sprite_rows(c, px);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SPRITE * SPRITE);
}
BENCHMARK(BM_memcpy_sprite_rows);

// Times a sprite draw with its bound, the copy of 256 rows above, right after it on every
// iteration: on a shared machine the speed drifts over seconds, and a ratio holds only when
// both are taken side by side.  The time reported is the draw's; the counter of_memcpy is
// the draw's pixel rate over the copy's.
template <typename Draw>
void beside_memcpy(benchmark::State& state, int64_t pixels, Draw draw) {
    using Clock = std::chrono::steady_clock;
    Canvas& c = canvas();
    const std::vector<uint8_t> px = opaque_pixels(false);
    Clock::duration drawing{}, copying{};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        draw();
        benchmark::ClobberMemory();
        const Clock::time_point t1 = Clock::now();
        copy_sprite_rows(c, px);
        benchmark::ClobberMemory();
        const Clock::time_point t2 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        drawing += t1 - t0;
        copying += t2 - t1;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels);
    state.counters["of_memcpy"] =
        double(pixels) / double(SPRITE * SPRITE) * double(copying.count()) / double(std::max<Clock::rep>(drawing.count(), 1));
}

// Every run-length draw puts the sprite's top-left corner on (100, 50), wholly inside the
// view, so each one draws the same 256 x 256 pixels.
enum class RleDraw { plain, at, shadowed, clipped, mirror_x, flip_y, mirror_xy };

void rle_draw(benchmark::State& state, RleDraw draw, bool runs) {
    const std::vector<uint8_t> sprite = datakit::rle_sprite(SPRITE, SPRITE, 0, 0, opaque_pixels(runs));
    const std::span<const uint8_t> s(sprite);
    const std::span<const uint8_t> codes = s.subspan(RLE_HEADER_BYTES);
    // The shadowed draw puts down the shadow and the sprite.
    const int64_t pixels = int64_t(SPRITE) * SPRITE * (draw == RleDraw::shadowed ? 2 : 1);
    beside_memcpy(state, pixels, [&] {
        switch (draw) {
        case RleDraw::plain: rle_sprite_draw(100, 50, SPRITE, SPRITE, codes); break;
        case RleDraw::at: rle_sprite_draw_at(100, 50, s); break;
        case RleDraw::shadowed: rle_sprite_draw_shadowed(100, 50, s, s, 4, 4); break;
        case RleDraw::clipped: rle_sprite_draw_clipped(100, 50, SPRITE, SPRITE, codes); break;
        case RleDraw::mirror_x: rle_sprite_draw_mirror_x(100, 50, SPRITE, SPRITE, codes); break;
        case RleDraw::flip_y: rle_sprite_draw_flip_y(100, 50, SPRITE, SPRITE, codes); break;
        case RleDraw::mirror_xy: rle_sprite_draw_mirror_xy(100, 50, SPRITE, SPRITE, codes); break;
        }
    });
}
// Literal-coded (every pixel differs from its neighbour) and run-coded (16-pixel runs).
#define RLE_BENCH(draw)                                                                      \
    void BM_rle_##draw##_literals(benchmark::State& s) { rle_draw(s, RleDraw::draw, false); } \
    void BM_rle_##draw##_runs(benchmark::State& s) { rle_draw(s, RleDraw::draw, true); }      \
    BENCHMARK(BM_rle_##draw##_literals)->UseManualTime();                                    \
    BENCHMARK(BM_rle_##draw##_runs)->UseManualTime();
RLE_BENCH(plain)
RLE_BENCH(at)
RLE_BENCH(shadowed)
RLE_BENCH(clipped)
RLE_BENCH(mirror_x)
RLE_BENCH(flip_y)
RLE_BENCH(mirror_xy)
#undef RLE_BENCH

// A 64 x 64 source drawn at 256 x 256 (scale 4.0) through each span routine, and the
// transparent one at the source's own size and halved, where no texel repeats.
void scaled(benchmark::State& state, SpanRoutine span, int source, int scale) {
    std::vector<uint8_t> tex(size_t(source) * source);
    for (size_t i = 0; i < tex.size(); ++i) tex[i] = uint8_t(1 + i % 250);
    std::vector<uint8_t> table(65536);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i >> 3);
    // 256 pixels wide, 256 high at most (the view is 360 high).
    const SpriteDraw d{228, 178, scale, scale, source, source, tex.data(), span, table.data()};
    const int64_t side = int64_t(source) * scale >> 8;
    beside_memcpy(state, side * side, [&] { draw_scaled_sprite(d); });
}
void BM_scaled_transparent(benchmark::State& state) { scaled(state, sprite_span_transparent, 64, 1024); }
void BM_scaled_opaque(benchmark::State& state) { scaled(state, sprite_span_opaque, 64, 1024); }
void BM_scaled_blend(benchmark::State& state) { scaled(state, sprite_span_blend, 64, 1024); }
void BM_scaled_transparent_same_size(benchmark::State& state) { scaled(state, sprite_span_transparent, 256, 256); }
void BM_scaled_transparent_halved(benchmark::State& state) { scaled(state, sprite_span_transparent, 512, 128); }
BENCHMARK(BM_scaled_transparent)->UseManualTime();
BENCHMARK(BM_scaled_opaque)->UseManualTime();
BENCHMARK(BM_scaled_blend)->UseManualTime();
BENCHMARK(BM_scaled_transparent_same_size)->UseManualTime();
BENCHMARK(BM_scaled_transparent_halved)->UseManualTime();

}  // namespace
