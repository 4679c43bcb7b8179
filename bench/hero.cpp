// One update of the hero on foot (his control step, the run's box sweep into PLAZA's south
// wall with its slides, the vertical sweep onto the floor, the state requests and their
// dispatch, the control mapping) against one sweep of the same box into the same wall: the
// goal is at most 3 sweeps' time for a frame of running into a wall.
#include <benchmark/benchmark.h>

#include <cstring>

#include "demo_level.h"
#include "platform/framepace.h"
#include "platform/input.h"
#include "world/collide.h"
#include "world/hero.h"

namespace {

constexpr float WALL_Y = -40.0f;
constexpr float HERO_BOX[3] = {0.6f, 0.6f, 2.5f};

// The hero pressed against PLAZA's south wall, facing it, the run key held.
void against_the_wall() {
    damp.position[0] = 20.0f;
    damp.position[1] = WALL_Y + 0.6f;
    damp.position[2] = -0.01f;
    std::memcpy(damp.previous_position, damp.position, sizeof damp.position);
    damp.heading = 270.0f;
}

bool level_started() {
    static const bool started = [] {
        start_demo_level(against_the_wall);
        against_the_wall();
        input_flags.actions.up = 1;
        frame_timing.frame_step = 0.75f;
        frame_timing.frame_time = 0.025f;
        frame_timing.frame_ticks = 1;
        for (int i = 0; i < 20; ++i) update_player();  // up to speed, pressed to the wall
        return true;
    }();
    return started;
}

void BM_HeroUpdateRunningIntoAWall(benchmark::State& state) {
    if (!level_started()) return;
    for (auto _ : state) {
        update_player();
        const float y = damp.position[1];
        benchmark::DoNotOptimize(y);
    }
    if (damp.state_number == HERO_RUN) state.SkipWithError("the run was not withdrawn at the wall");
}
BENCHMARK(BM_HeroUpdateRunningIntoAWall);

// The run's sweep alone: the hero's horizontal box from where he stands a run's step into
// the wall, with its extra passes.
void BM_OneSweepOfTheSameBox(benchmark::State& state) {
    if (!level_started()) return;
    const BspGeometry g = arena_geometry(arena_ref(damp.current_arena));
    const float start[3] = {damp.position[0], damp.position[1], damp.position[2] + 3.0f};
    const float end[3] = {start[0], start[1] - 0.5f, start[2]};
    for (auto _ : state) {
        float reached[3];
        BspNode* node = nullptr;
        benchmark::DoNotOptimize(sweep_collide(start, end, HERO_BOX, reached, 4, g, 0.75f, &node, nullptr));
        benchmark::DoNotOptimize(reached[1]);
    }
}
BENCHMARK(BM_OneSweepOfTheSameBox);

}  // namespace
