// A whole level frame of the demo level on the headless backend (ambience, streaming step,
// portals and triggers, the follow camera with its wall sweep, the sky, PLAZA drawn with
// its pillars through the span fillers, the HUD, sound, presentation and pacing), from a
// fixed place in PLAZA, against memcpy of three views (goal: at most 10 times as long).
// Also the level start of the demo level to its first frame in install mode 1 (goal:
// under 10 ms), against reading the files it reads.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

void BM_LevelFrame(benchmark::State& state) {
    if (!level_started()) return;
    for (auto _ : state) {
        level_frame();
        benchmark::DoNotOptimize(view_buffer[VIEW_BYTES / 2]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * VIEW_BYTES);
}
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMicrosecond);

// start_level reads every file of the level (behind its loading screen), installs it and
// makes the start arena resident; then the first frame.  The level is given back after
// each, as end_level does between levels.
void BM_StartLevelToFirstFrame(benchmark::State& state) {
    if (!level_started()) return;
    end_level();
    const int32_t mode = config.hduse;
    config.hduse = 1;
    for (auto _ : state) {
        start_level(0);
        level_frame();
        benchmark::DoNotOptimize(view_buffer[VIEW_BYTES / 2]);
        state.PauseTiming();
        end_level();
        state.ResumeTiming();
    }
    config.hduse = mode;
    start_level(0);
}
BENCHMARK(BM_StartLevelToFirstFrame)->Unit(benchmark::kMillisecond);

// The bound: the bytes of the files the level start reads, read whole from the data folder.
void BM_ReadTheLevelsFiles(benchmark::State& state) {
    if (!level_started()) return;
    const char* const files[] = {"MISC/LOAD_7.LBB", "RUDERUZA/RURIDEZI.BNI", "RUDERUZA/RUDERUZA.SNI",
                                 "RUDERUZA/LEVEL7/LEVEL7S.MTI", "RUDERUZA/LEVEL7/LEVEL7.CMI",
                                 "RUDERUZA/LEVEL7/LEVEL7S.SNI", "RUDERUZA/LEVEL7/LEVEL7.DTI",
                                 "RUDERUZA/LEVEL7/LEVEL7O.MTO", "RUDERUZA/LEVEL7/LEVEL7O.SNI"};
    std::vector<uint8_t> buffer(4 << 20);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const char* name : files) {
            std::FILE* f = std::fopen((std::string(config.cddata) + "/" + name).c_str(), "rb");
            if (!f) std::abort();
            bytes += int64_t(std::fread(buffer.data(), 1, buffer.size(), f));
            std::fclose(f);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadTheLevelsFiles)->Unit(benchmark::kMillisecond);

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
