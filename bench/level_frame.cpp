// A whole level frame of the demo level on the headless backend (ambience, streaming step,
// portals and triggers, the follow camera with its wall sweep, the sky, PLAZA drawn with
// its pillars through the span fillers, the HUD, sound, presentation and pacing), from a
// fixed place in PLAZA, with each span-filler set, against the frame's own pixel work
// replayed (own_bound_ratio, goal: at most 3) and against memcpy of three views.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "own_bound.h"
#include "datakit/demo.h"
#include "datakit/texts.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "platform/config.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/readbin.h"
#include "platform/sound.h"
#include "render/colourtree.h"
#include "render/raster.h"
#include "render/view.h"
#include "world/levelframe.h"
#include "world/ruderuza.h"

namespace {

// The hero stands still by the plaza's entrance, looking at the pillars.
void stand() {
    damp.position[0] = 12.5f;
    damp.position[1] = -30.0f;
    damp.position[2] = 0.0f;
    damp.heading = 90.0f;
}

bool level_started() {
    static bool started = [] {
        char tmpl[] = "/tmp/zul-bench-level-XXXXXX";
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
        level_frame_hooks.update_player = stand;
        game_state.play_position = 0;
        start_level(0);
        game_state.frame_limiter = 0;
        stand();
        std::memcpy(damp.previous_position, damp.position, sizeof damp.position);
        for (int i = 0; i < 4; ++i) level_frame();  // the start's streaming steps are done
        return true;
    }();
    return started;
}

// The pixels of one frame, as the standard set draws them.
const OwnBound& level_bound() {
    static OwnBound* bound = [] {
        auto* b = new OwnBound;
        raster_select_fillers(0);
        own_bound_record(*b, [] { level_frame(); });
        return b;
    }();
    return *bound;
}

void BM_LevelFrame(benchmark::State& state) {
    if (!level_started()) return;
    const OwnBound& bound = level_bound();
    raster_select_fillers(int(state.range(0)));
    own_bound_frame_row(state, bound, [] {
        level_frame();
        benchmark::DoNotOptimize(view_buffer[VIEW_BYTES / 2]);
    });
    raster_select_fillers(0);
    state.SetBytesProcessed(int64_t(state.iterations()) * VIEW_BYTES);
    state.SetLabel(state.range(0) ? "family-6 set" : "standard set");
}
BENCHMARK(BM_LevelFrame)->ArgName("family6")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LevelFrameOwnBound(benchmark::State& state) {
    if (!level_started()) return;
    own_bound_time(state, level_bound());
}
BENCHMARK(BM_LevelFrameOwnBound)->Unit(benchmark::kMicrosecond);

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
