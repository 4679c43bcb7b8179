// A whole level frame of the demo level on the headless backend (ambience, streaming step,
// portals and triggers, the follow camera with its wall sweep, the sky, PLAZA drawn with
// its pillars through the span fillers, the hero's sprite, the HUD, sound, presentation and
// pacing), from a fixed place in PLAZA, against memcpy of three views (goal: at most 10
// times as long); the same frame with the demo's grunts updated and drawn, with 100 more
// grunts walking on the spot in view, and with the whole pool of 96 chunks and all 64
// trails alive in view (goal: at most half as long again as the frame without them).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "demo_level.h"
#include "render/view.h"
#include "aliens/allocenm.h"
#include "aliens/models.h"
#include "aliens/setupob.h"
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

void BM_LevelFrame(benchmark::State& state) {
    if (level_started()) run_frames(state, 0);
}
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMicrosecond);

// PLAZA's two grunts in view, walking on the spot.
void BM_LevelFrameGrunts(benchmark::State& state) {
    if (level_started()) run_frames(state, 1);
}
BENCHMARK(BM_LevelFrameGrunts)->Unit(benchmark::kMicrosecond);

// 100 more grunts on a grid in front of the hero, each animating its own copy.
void BM_LevelFrameHundredAliens(benchmark::State& state) {
    if (!level_started()) return;
    ArenaRecord* plaza = arena_ref(damp.current_arena);
    const int grunt = enemy_type_find("XG");
    std::vector<AlienRecord*> made;
    for (int i = 0; i < 100; ++i) {
        const float x = 4.0f + 1.8f * float(i % 10), y = -26.0f + 1.8f * float(i / 10);
        if (AlienRecord* a = alien_create(plaza, x, y, 0.0f, 100 + i, grunt, 0, 0)) made.push_back(a);
    }
    run_frames(state, 1);
    state.counters["aliens"] = double(made.size());
    for (AlienRecord* a : made) alien_remove(a);
    sweep_dead_aliens(plaza);
}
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
