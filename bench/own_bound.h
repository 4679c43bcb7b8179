// A frame's own pixel work, recorded once through the pixel trace and replayed as the
// least that work can cost: one texel read and one pixel write for each textured pixel,
// a table read for each remapped one, plain copies for the sky and backdrop rows and
// plain fills for one-colour runs.  The frame benchmarks time their frame against it in
// the same run, so the ratio holds on a noisy machine.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/display.h"
#include "render/view.h"

constexpr int OWN_BOUND_OFFSETS = 4096;

struct OwnBoundRun {
    int32_t offset, count;
    PixelRun kind;
};

struct OwnBound {
    std::vector<OwnBoundRun> runs;
    // Texel positions that wander over a 64 x 64 texture from pixel to pixel, worked out
    // beforehand; each textured run reads them on from where the one before stopped.
    std::vector<uint16_t> texel_offsets = std::vector<uint16_t>(OWN_BOUND_OFFSETS + VIEW_WIDTH);
    std::vector<uint8_t> texels = std::vector<uint8_t>(64 * 64);
    std::vector<uint8_t> source = std::vector<uint8_t>(VIEW_BYTES);
    uint8_t remap[256];
    int64_t pixels[4] = {};
};

namespace own_bound_detail {
inline std::vector<OwnBoundRun>*& recording() {
    static std::vector<OwnBoundRun>* runs = nullptr;
    return runs;
}
inline void record(PixelRun kind, const uint8_t* destination, int count) {
    if (!view_buffer) return;
    // Texel runs read at most a row's worth of positions at once.
    const int most = kind == PixelRun::Textured ? VIEW_WIDTH : count;
    for (int done = 0; done < count; done += most)
        recording()->push_back({int32_t(destination + done - view_buffer), std::min(most, count - done), kind});
}
}  // namespace own_bound_detail

// Records what draw() writes.
template <typename Draw>
void own_bound_record(OwnBound& b, Draw draw) {
    b.runs.clear();
    own_bound_detail::recording() = &b.runs;
    pixel_trace = own_bound_detail::record;
    draw();
    pixel_trace = nullptr;
    own_bound_detail::recording() = nullptr;
    for (int64_t& p : b.pixels) p = 0;
    for (const OwnBoundRun& r : b.runs) b.pixels[int(r.kind)] += r.count;
    uint32_t u = 0, v = 0;
    for (uint16_t& o : b.texel_offsets) {
        o = uint16_t(((v >> 10) & 0xFC0) | ((u >> 10) & 63));
        u += 0x9E37;
        v += 0x79B9;
    }
    for (int i = 0; i < 64 * 64; ++i) b.texels[size_t(i)] = uint8_t(64 + (i * 7 + i / 64 * 3) % 180);
    for (int i = 0; i < VIEW_BYTES; ++i) b.source[size_t(i)] = uint8_t(i * 13 >> 4);
    for (int i = 0; i < 256; ++i) b.remap[i] = uint8_t(255 - i);
}

inline int64_t own_bound_pixels(const OwnBound& b) { return b.pixels[0] + b.pixels[1] + b.pixels[2] + b.pixels[3]; }

// The recorded work once into the view buffer.
inline void own_bound_replay(const OwnBound& b) {
    const uint8_t* const texels = b.texels.data();
    uint32_t next_offset = 0;
    for (const OwnBoundRun& r : b.runs) {
        uint8_t* dst = view_buffer + r.offset;
        switch (r.kind) {
            case PixelRun::Textured: {
                const uint16_t* offsets = b.texel_offsets.data() + (next_offset & (OWN_BOUND_OFFSETS - 1));
                next_offset += uint32_t(r.count);
                int k = 0;
                // Four reads before four writes, as the fillers do.
                for (; k + 4 <= r.count; k += 4) {
                    const uint8_t c0 = texels[offsets[k]], c1 = texels[offsets[k + 1]],
                                  c2 = texels[offsets[k + 2]], c3 = texels[offsets[k + 3]];
                    dst[k] = c0;
                    dst[k + 1] = c1;
                    dst[k + 2] = c2;
                    dst[k + 3] = c3;
                }
                for (; k < r.count; ++k) dst[k] = texels[offsets[k]];
                break;
            }
            case PixelRun::Remapped:
                for (int k = 0; k < r.count; ++k) dst[k] = b.remap[dst[k]];
                break;
            case PixelRun::Copied:
                std::memcpy(dst, b.source.data() + r.offset, size_t(r.count));
                break;
            case PixelRun::Filled:
                std::memset(dst, 16, size_t(r.count));
                break;
        }
        benchmark::ClobberMemory();
    }
}

struct OwnBoundTimes {
    double frame, bound;  // seconds over all iterations
};

// Times frame() against the replay of b, one after the other in every iteration (the row
// needs UseManualTime: its time is the frame's).
template <typename Frame>
OwnBoundTimes own_bound_time_frame(benchmark::State& state, const OwnBound& b, Frame frame) {
    using clock = std::chrono::steady_clock;
    OwnBoundTimes t = {0, 0};
    for (auto _ : state) {
        const auto t0 = clock::now();
        frame();
        benchmark::ClobberMemory();
        const auto t1 = clock::now();
        own_bound_replay(b);
        const auto t2 = clock::now();
        const double f = std::chrono::duration<double>(t1 - t0).count();
        t.frame += f;
        t.bound += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(f);
    }
    if (t.frame <= 0 || t.bound <= 0) t = {1, 1};
    return t;
}

// A frame row: own_bound_ratio is the frame's time over its own bound's, in the same run.
template <typename Frame>
void own_bound_frame_row(benchmark::State& state, const OwnBound& b, Frame frame) {
    const OwnBoundTimes t = own_bound_time_frame(state, b, frame);
    state.counters["own_bound_ratio"] = t.frame / t.bound;
    state.counters["own_bound_pixels"] = double(own_bound_pixels(b));
}

// The row of the bound alone.
inline void own_bound_time(benchmark::State& state, const OwnBound& b) {
    for (auto _ : state) own_bound_replay(b);
    state.SetBytesProcessed(int64_t(state.iterations()) * own_bound_pixels(b));
    state.counters["textured"] = double(b.pixels[int(PixelRun::Textured)]);
    state.counters["remapped"] = double(b.pixels[int(PixelRun::Remapped)]);
    state.counters["copied"] = double(b.pixels[int(PixelRun::Copied)]);
    state.counters["filled"] = double(b.pixels[int(PixelRun::Filled)]);
    state.counters["runs"] = double(b.runs.size());
}
