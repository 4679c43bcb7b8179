// The 2D drawing against its bounds: memcpy and memset of the same bytes.
//   full view:  blit_picture of 600 x 360 vs memcpy, view_buffer_clear vs memset
//   sprites:    run-length draws of an opaque 256 x 256 sprite (literals, and runs) and
//               the scaled-sprite spans, vs memcpy of the same rows into the view
// Every figure is in bytes (pixels) per second; the ratios are the goals.
#include <benchmark/benchmark.h>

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
void BM_memcpy_sprite_rows(benchmark::State& state) {
    Canvas& c = canvas();
    const std::vector<uint8_t> px = opaque_pixels(false);
    for (auto _ : state) {
        for (int y = 0; y < SPRITE; ++y)
            std::memcpy(c.view.data() + (50 + y) * VIEW_PITCH + 100, px.data() + y * SPRITE, SPRITE);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SPRITE * SPRITE);
}
BENCHMARK(BM_memcpy_sprite_rows);

void rle_draw(benchmark::State& state, bool runs, int mirror) {
    canvas();
    const std::vector<uint8_t> sprite = datakit::rle_sprite(SPRITE, SPRITE, 0, 0, opaque_pixels(runs));
    const std::span<const uint8_t> s(sprite);
    for (auto _ : state) {
        rle_sprite_draw_mirrored(100, 50, mirror, 0, s);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SPRITE * SPRITE);
}
void BM_rle_sprite_literals(benchmark::State& state) { rle_draw(state, false, 0); }
void BM_rle_sprite_runs(benchmark::State& state) { rle_draw(state, true, 0); }
void BM_rle_sprite_mirrored(benchmark::State& state) { rle_draw(state, false, 1); }
BENCHMARK(BM_rle_sprite_literals);
BENCHMARK(BM_rle_sprite_runs);
BENCHMARK(BM_rle_sprite_mirrored);

void BM_rle_sprite_clipped_at(benchmark::State& state) {
    canvas();
    const std::vector<uint8_t> sprite = datakit::rle_sprite(SPRITE, SPRITE, 0, 0, opaque_pixels(false));
    const std::span<const uint8_t> s(sprite);
    for (auto _ : state) {
        rle_sprite_draw_at(100, 50, s);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SPRITE * SPRITE);
}
BENCHMARK(BM_rle_sprite_clipped_at);

// A 64 x 64 source drawn at 256 x 256 (scale 4.0) through each span routine.
void scaled(benchmark::State& state, SpanRoutine span) {
    canvas();
    std::vector<uint8_t> tex(64 * 64);
    for (size_t i = 0; i < tex.size(); ++i) tex[i] = uint8_t(1 + i % 250);
    std::vector<uint8_t> table(65536);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i >> 3);
    const SpriteDraw d{228, 178, 1024, 1024, 64, 64, tex.data(), span, table.data()};
    for (auto _ : state) {
        draw_scaled_sprite(d);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SPRITE * SPRITE);
}
void BM_scaled_transparent(benchmark::State& state) { scaled(state, sprite_span_transparent); }
void BM_scaled_opaque(benchmark::State& state) { scaled(state, sprite_span_opaque); }
void BM_scaled_blend(benchmark::State& state) { scaled(state, sprite_span_blend); }
BENCHMARK(BM_scaled_transparent);
BENCHMARK(BM_scaled_opaque);
BENCHMARK(BM_scaled_blend);

}  // namespace
