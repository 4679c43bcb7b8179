// A whole level frame of the demo level on the headless backend (ambience, streaming step,
// portals and triggers, the follow camera with its wall sweep, the sky, PLAZA drawn with
// its pillars through the span fillers, the hero's sprite, the HUD, sound, presentation and
// pacing), from a fixed place in PLAZA, against memcpy of three views (goal: at most 10
// times as long).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "demo_level.h"
#include "render/view.h"
#include "world/hero.h"

namespace {

// The hero stands still by the plaza's entrance, looking at the pillars.
void stand() {
    damp.position[0] = 12.5f;
    damp.position[1] = -30.0f;
    damp.position[2] = 0.0f;
    damp.heading = 90.0f;
    damp.state_number = HERO_STILL;
}

bool level_started() {
    static const bool started = start_demo_level(stand, stand);
    return started;
}

void BM_LevelFrame(benchmark::State& state) {
    if (!level_started()) return;
    for (auto _ : state) {
        level_frame();
        benchmark::DoNotOptimize(view_buffer[VIEW_BYTES / 2]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * VIEW_BYTES);
}
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMicrosecond);

void BM_CopyThreeViews(benchmark::State& state) {
    std::vector<uint8_t> from(size_t(VIEW_BYTES), 7);
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            std::memcpy(to.data(), from.data(), to.size());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * VIEW_BYTES);
}
BENCHMARK(BM_CopyThreeViews)->Unit(benchmark::kMicrosecond);

}  // namespace
