// A whole level frame of the demo level on the headless backend (ambience, streaming step,
// portals and triggers, the follow camera with its wall sweep, the sky, PLAZA drawn with
// its pillars through the span fillers, the hero's sprite, the HUD, sound, presentation and
// pacing), from a fixed place in PLAZA, with each span-filler set, against the frame's own
// pixel work replayed (own_bound_ratio, goal: at most 3) and against memcpy of three views;
// the same frame with the demo's grunts updated and drawn, with 100 more grunts walking on
// the spot in view, with 100 more running the demo's programs (their own share of the
// frame: at most a quarter), and with the whole pool of 96 chunks and all 64 trails alive
// in view (goal: at most half as long again as the frame without them).  Also the level
// start of the demo level to its first frame in install mode 1 (goal: under 10 ms),
// against reading the files it reads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "demo_level.h"
#include "own_bound.h"
#include "render/raster.h"
#include "render/view.h"
#include "aliens/allocenm.h"
#include "aliens/models.h"
#include "aliens/drawalien.h"
#include "aliens/setupob.h"
#include "aliens/steer.h"
#include "aliens/update.h"
#include "datakit/cmdasm.h"
#include "world/chunks.h"
#include "world/hero.h"
#include "world/trails.h"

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

// Level frames with the aliens on (1) or off (0), a view's bytes a frame.
void run_frames(benchmark::State& state, int aliens) {
    damp.aliens_active = aliens;
    for (auto _ : state) {
        level_frame();
        benchmark::DoNotOptimize(view_buffer[VIEW_BYTES / 2]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * VIEW_BYTES);
}

// The pixels of one frame without the aliens, as the standard set draws them.
const OwnBound& level_bound() {
    static OwnBound* bound = [] {
        auto* b = new OwnBound;
        damp.aliens_active = 0;
        raster_select_fillers(0);
        own_bound_record(*b, [] { level_frame(); });
        return b;
    }();
    return *bound;
}

void BM_LevelFrame(benchmark::State& state) {
    if (!level_started()) return;
    const OwnBound& bound = level_bound();
    damp.aliens_active = 0;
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

// PLAZA's two grunts in view, walking on the spot.
void BM_LevelFrameGrunts(benchmark::State& state) {
    if (level_started()) run_frames(state, 1);
}
BENCHMARK(BM_LevelFrameGrunts)->Unit(benchmark::kMicrosecond);

// 100 more grunts on a grid in front of the hero, each animating its own copy; with a
// program, each runs one of the demo's grunt programs: guarding, patrolling the loop and
// roaming, every one turning to the hero it sees and firing bolts at him.
std::vector<AlienRecord*> make_hundred(bool programs) {
    ArenaRecord* plaza = arena_ref(damp.current_arena);
    const int grunt = enemy_type_find("XG");
    static const std::map<std::string, uint32_t> labels = datakit::demo_command_assembly().labels;
    const CmdAddr program[3] = {labels.at("guard"), labels.at("patrol"), labels.at("rover")};
    std::vector<AlienRecord*> made;
    for (int i = 0; i < 100; ++i) {
        const float x = 4.0f + 1.8f * float(i % 10), y = -26.0f + 1.8f * float(i / 10);
        if (AlienRecord* a = alien_create(plaza, x, y, 0.0f, 100 + i, grunt, programs ? program[i % 3] : 0, 0))
            made.push_back(a);
    }
    return made;
}

void remove_all_but_the_demos(ArenaRecord* plaza) {
    alien_chain_each(plaza, [](AlienRecord* a) {
        if (a->live && (a->id >= 100 || a->motion == MOTION_SHOT)) alien_remove(a);
        return true;
    });
    sweep_dead_aliens(plaza);
}

// Level frames with the 100 in view, with or without their programs.
void hundred_frames(benchmark::State& state, bool programs) {
    if (!level_started()) return;
    const std::vector<AlienRecord*> made = make_hundred(programs);
    run_frames(state, 1);
    state.counters["aliens"] = double(made.size());
    remove_all_but_the_demos(arena_ref(damp.current_arena));
}

void BM_LevelFrameHundredAliens(benchmark::State& state) { hundred_frames(state, false); }
BENCHMARK(BM_LevelFrameHundredAliens)->Unit(benchmark::kMicrosecond);

// 64 seekers spiralling with their ribbons, 16 smoke puffs and 16 pieces of debris, all in
// front of the hero; each frame they are kept as they were (the seekers circling, every
// life full), so the pool stays full.
void BM_LevelFrameChunksAndTrails(benchmark::State& state) {
    if (!level_started()) return;
    ArenaRecord* plaza = arena_ref(damp.current_arena);
    damp.aliens_active = 0;
    for (int i = 0; i < TRAIL_POOL_SIZE; ++i) {
        const float at[3] = {6.0f + 2.0f * float(i % 8), -24.0f + 1.5f * float(i / 8), 2.0f};
        chunk_spawn_seeker(plaza, at);
    }
    for (int i = 0; i < 16; ++i) {
        const float at[3] = {8.0f + 1.0f * float(i % 8), -22.0f + 2.0f * float(i / 8), 3.0f};
        ChunkRecord* c = chunk_alloc(arena_chunk_ring(plaza), 0);
        if (!c) break;
        chunk_init_debris(c, at, 0.8f, 48, 16);
        c->update = chunk_update_bounce;
        const float above[3] = {at[0], at[1], at[2] + 2.0f};
        chunk_spawn_smoke(c, above);
    }
    int alive = 0, trails = 0;
    for (auto _ : state) {
        ChunkRecord* list[CHUNK_POOL_SIZE];
        const int n = chunk_ring_list(plaza, list, CHUNK_POOL_SIZE);
        for (int i = 0; i < n; ++i) {
            ChunkRecord* c = list[i];
            c->life = c->kind == ChunkKind::Smoke ? 11 : 100;
            if (c->kind == ChunkKind::Seeker) c->seeker.angle = 200.0f;
        }
        alive = n;
        level_frame();
        benchmark::DoNotOptimize(view_buffer[VIEW_BYTES / 2]);
    }
    for (const TrailRecord& t : trail_pool) trails += t.next == nullptr && t.anchor_parts > 0;
    state.counters["chunks"] = double(alive);
    state.counters["trails"] = double(trails);
    state.SetBytesProcessed(int64_t(state.iterations()) * VIEW_BYTES);
    chunk_ring_free(plaza);
}
BENCHMARK(BM_LevelFrameChunksAndTrails)->Unit(benchmark::kMicrosecond);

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

// The same 100 steering and sensing: the whole frame, and beside it the aliens' own share
// of it (PLAZA's update with the programs, steering, sensing, moves and bolts, and the
// sweep of the dead), which should stay within a quarter of the frame.
void BM_LevelFrameHundredSteering(benchmark::State& state) { hundred_frames(state, true); }
BENCHMARK(BM_LevelFrameHundredSteering)->Unit(benchmark::kMicrosecond);

void BM_AlienWorkHundredSteering(benchmark::State& state) {
    if (!level_started()) return;
    ArenaRecord* plaza = arena_ref(damp.current_arena);
    const std::vector<AlienRecord*> made = make_hundred(true);
    // Settled into the level's own rhythm first: bolts in the air, grunts on their ways.
    damp.aliens_active = 1;
    for (int i = 0; i < 60; ++i) level_frame();
    int live = 0;
    for (auto _ : state) {
        aliens_frame(plaza);
        const AlienHandle head = plaza->aliens;
        benchmark::DoNotOptimize(head);
        // The frame's drawing would move the boxes on; the part of it the moves read.
        alien_chain_each(plaza, [&](AlienRecord* a) {
            if (a->live) alien_update_transform(a);
            return true;
        });
    }
    alien_chain_each(plaza, [&](AlienRecord* a) {
        live += a->live;
        return true;
    });
    state.counters["aliens"] = double(made.size());
    state.counters["live"] = double(live);
    remove_all_but_the_demos(plaza);
}
BENCHMARK(BM_AlienWorkHundredSteering)->Unit(benchmark::kMicrosecond);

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
