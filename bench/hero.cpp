// One update of the hero on foot (his control step, the run's box sweep into PLAZA's south
// wall with its slides, the vertical sweep onto the floor, the state requests and their
// dispatch, the control mapping) against one sweep of the same box into the same wall: the
// goal is at most 3 sweeps' time for a frame of running into a wall.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datakit/demo.h"
#include "datakit/texts.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "platform/config.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/readbin.h"
#include "platform/sound.h"
#include "render/colourtree.h"
#include "render/view.h"
#include "world/collide.h"
#include "world/hero.h"
#include "world/levelframe.h"
#include "world/ruderuza.h"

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
    static bool started = [] {
        char tmpl[] = "/tmp/zul-bench-hero-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        const std::string dir = tmpl;
        if (!datakit::build_demo(dir)) std::abort();
        if (chdir(dir.c_str()) != 0) std::abort();
        setenv("ZUL_HOST", "headless", 1);
        host_select_backend_from_env();
        headless_reset();
        config = config_defaults;
        std::snprintf(config.cddata, sizeof config.cddata, "%s", dir.c_str());
        std::snprintf(config.hddata, sizeof config.hddata, "%s/hd", dir.c_str());
        config.hduse = 2;
        game_state.data_folder = "RUDERUZA";
        font_table_loaded = true;
        MemInit(0);
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        memblock_init();
        colour_pool_init();
        voices_init(1);
        host_register_window_class("ZUL");
        host_create_window("ZUL", "ZUL", 0, 0, 640, 480, true, false);
        if (init_dd() != 1 || init_palette() != 1) std::abort();
        view_buffer_alloc();
        const datakit::Bytes colours = datakit::system_palette();
        std::memcpy(scene_palette, colours.data(), 64 * 3);
        pal_set_range(0, 64, colours.data());
        play_reset_new_game();
        world_install();
        game_state.play_position = 0;
        start_level(0);
        game_state.frame_limiter = 0;
        against_the_wall();
        for (int i = 0; i < 4; ++i) level_frame();  // the start's streaming steps are done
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
