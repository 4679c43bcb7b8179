// The FLIC player against its bound, memcpy of the frames' bytes:
//   title animation: every frame of the demo's ZUL12.FLC decoded from memory, against
//                    copying that many 600 x 360 pictures
//   delta frame:     one 600 x 360 DELTA_FLC frame that changes every row (copied pairs,
//                    repeated pairs and skips), against copying one picture; the goal is
//                    a frame within 3x of the copy
// Every figure is in bytes (pixels) per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "datakit/flickit.h"
#include "datakit/frontkit.h"
#include "movie/flic.h"

namespace {

constexpr int W = 600, H = 360;
constexpr size_t PICTURE = size_t(W) * H;

std::vector<uint8_t>& image() {
    static std::vector<uint8_t> v(PICTURE);
    return v;
}

// Plays the whole file once; returns the frames decoded.
int play(datakit::Bytes& file) {
    FlicPlayer p{};
    if (flic_open_memory(file.data(), uint32_t(file.size()), &p, 0) != FLIC_OK) return 0;
    p.image = image().data();
    p.pitch = W;
    while (!flic_finished(&p) && flic_next_frame(&p) == FLIC_OK) {
    }
    return int(p.frame_no);
}

datakit::Bytes& title_file() {
    static datakit::Bytes file = datakit::title_movie();
    return file;
}

// One frame: a delta from a noisy picture to one changed on every row in stretches of
// new noise, of repeated pairs and of untouched pixels.
datakit::Bytes& delta_file() {
    static datakit::Bytes file = [] {
        datakit::Bytes before(PICTURE), after(PICTURE);
        uint32_t seed = 5;
        for (uint8_t& v : before) {
            seed = seed * 1103515245u + 12345u;
            v = uint8_t(seed >> 24);
        }
        after = before;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                uint8_t& v = after[size_t(y) * W + size_t(x)];
                const int part = x % 300;
                if (part < 120) v = uint8_t(v + 1);           // new pixels
                else if (part < 160) v = uint8_t(x & 1 ? 9 : 4);  // a pattern of pairs
            }
        }
        const datakit::Bytes chunk =
            datakit::flic_chunk(datakit::FLIC_CHUNK_DELTA_FLC, datakit::flic_delta_data(W, H, before, after));
        return datakit::flic_file({false, 1, W, H, 66}, {datakit::flic_frame({chunk})});
    }();
    return file;
}

void copy_pictures(benchmark::State& state, int pictures) {
    static std::vector<uint8_t> source(PICTURE, 7);
    for (auto _ : state) {
        for (int i = 0; i < pictures; ++i) std::memcpy(image().data(), source.data(), PICTURE);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pictures * int64_t(PICTURE));
}

void BM_title_animation(benchmark::State& state) {
    int frames = 0;
    for (auto _ : state) {
        frames = play(title_file());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * frames * int64_t(PICTURE));
    state.counters["frames"] = frames;
}
BENCHMARK(BM_title_animation);

void BM_memcpy_title_animation(benchmark::State& state) { copy_pictures(state, datakit::TITLE_MOVIE_FRAMES); }
BENCHMARK(BM_memcpy_title_animation);

void BM_delta_frame(benchmark::State& state) {
    for (auto _ : state) {
        play(delta_file());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PICTURE));
}
BENCHMARK(BM_delta_frame);

void BM_memcpy_frame(benchmark::State& state) { copy_pictures(state, 1); }
BENCHMARK(BM_memcpy_frame);

}  // namespace
