// Saving and loading the demo level with every pool full (400 aliens, 32 fans, the three
// projectile slots), each against the same bytes written or read as they are:
//   - a save against writing its file's bytes through the same rewrite (temporary file,
//     sync, rename): save_over_write;
//   - a load against its level start alone (the level's files, the arena it streams) and
//     reading the file's bytes: what the load adds to the level start, over the read,
//     is restore_over_read.  The models the restored aliens of the resident arenas get
//     again are the arenas' own work, as when an arena full of aliens shows during play:
//     that time is counted apart (models_us) and left out of the ratio.
// The goal for both ratios: within 2.  A busy machine moves the load's figure most, as it
// is the difference of two level starts: restore_over_read_median takes the same from the
// middle iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "aliens/allocenm.h"
#include "demo_level.h"
#include "frontend/optload.h"
#include "frontend/savegame.h"
#include "platform/paths.h"
#include "platform/zulfopen.h"
#include "world/arena.h"
#include "world/fan_record.h"
#include "world/projectile_record.h"

namespace {

using Clock = std::chrono::steady_clock;

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Every pool full: the free aliens as copies of the level's first grunt spread over the
// four arenas, every fan, every projectile slot flying.
void fill_pools() {
    AlienRecord* grunt = nullptr;
    alien_chain_each(arena_ref(damp.current_arena), [&](AlienRecord* a) {
        if (a->live && a->type_index) grunt = a;
        return grunt == nullptr;
    });
    if (!grunt) std::abort();
    const AlienRecord model = *grunt;
    for (int i = 0; alien_free_list; ++i) {
        ArenaRecord* arena = &arena_table[i % arena_count];
        AlienRecord* a = alien_alloc(arena);
        if (!a) break;
        const AlienHandle next = a->next;
        *a = model;
        a->next = next;
        a->arena = arena_handle(arena);
        a->model = 0;
        a->voice = 0;
        a->position[0] += float(i % 20);
    }
    for (int i = 0; i < FAN_POOL_SIZE; ++i) {
        FanRecord* f = fan_alloc(&arena_table[i % arena_count]);
        if (!f) std::abort();
        f->strength = float(i);
    }
    for (ProjectileSlot& s : projectile_slots) {
        s.state = 1;
        s.arena = damp.current_arena;
        s.target = alien_handle(grunt);
    }
}

// Time spent giving aliens their models again, through the arena manager's hook.
double model_time_us;
void (*model_restore)(AlienRecord*);
void timed_model_restore(AlienRecord* a) {
    const auto t0 = Clock::now();
    model_restore(a);
    model_time_us += us(Clock::now() - t0);
}

struct Bench {
    std::string path;       // the game path of the save
    std::string host_path;  // where it lands
    std::vector<uint8_t> bytes;
    uint8_t thumbnail[SAVE_THUMB_BYTES];
};

Bench& bench() {
    static Bench b = [] {
        Bench s;
        start_demo_level([] {});
        saves_install();
        model_restore = arena_hooks.alien_model_restore;
        arena_hooks.alien_model_restore = timed_model_restore;
        fill_pools();
        s.path = save_path("BENCH") + ".SAV";
        s.host_path = resolve_path(s.path.c_str(), true);
        save_thumbnail_grab(s.thumbnail);
        if (!save_game(s.path.c_str(), s.thumbnail, 0)) std::abort();
        std::FILE* f = std::fopen(s.host_path.c_str(), "rb");
        if (!f) std::abort();
        s.bytes.resize(1 << 22);
        s.bytes.resize(std::fread(s.bytes.data(), 1, s.bytes.size(), f));
        std::fclose(f);
        return s;
    }();
    return b;
}

void write_same_bytes(const Bench& b) {
    RewriteFile rw;
    std::FILE* f = rewrite_open(&rw, (save_path("BOUND") + ".SAV").c_str());
    if (!f || std::fwrite(b.bytes.data(), 1, b.bytes.size(), f) != b.bytes.size() || !rewrite_commit(&rw)) std::abort();
}

// Into memory left as it comes, as the load reads the file: clearing it first would be
// work of the bound's own.
void read_same_bytes(const Bench& b) {
    const auto in = std::make_unique_for_overwrite<uint8_t[]>(b.bytes.size());
    std::FILE* f = game_fopen(b.path.c_str(), "rb");
    if (!f || std::fread(in.get(), 1, b.bytes.size(), f) != b.bytes.size()) std::abort();
    std::fclose(f);
    benchmark::DoNotOptimize(in.get());
}

// The level start a load does, without the records: the files, the level, the arena the
// save streams and the arenas it shows.  The arenas a load shows have their aliens from
// the file, so none are made here either.
void level_start_alone(MemHandle streamed, MemHandle current, MemHandle adjacent) {
    void (*const create_aliens)(ArenaRecord*) = arena_hooks.create_aliens;
    arena_hooks.create_aliens = nullptr;
    copy_level_files(game_state.play_position);
    start_level(START_NO_SHOW);
    damp.current_arena = current;
    damp.adjacent_arena = adjacent;
    arena_load_now(arena_ref(streamed));
    show_arena(arena_ref(current));
    if (ArenaRecord* a = arena_ref(adjacent)) show_arena(a);
    arena_hooks.create_aliens = create_aliens;
}

void BM_SaveFullLevel(benchmark::State& state) {
    Bench& b = bench();
    double save = 0, write = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!save_game(b.path.c_str(), b.thumbnail, 0)) std::abort();
        const auto t1 = Clock::now();
        write_same_bytes(b);
        const auto t2 = Clock::now();
        save += us(t1 - t0);
        write += us(t2 - t1);
    }
    const double n = double(state.iterations());
    state.counters["save_us"] = save / n;
    state.counters["write_us"] = write / n;
    state.counters["save_over_write"] = save / write;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.bytes.size()));
}
BENCHMARK(BM_SaveFullLevel)->Unit(benchmark::kMillisecond);

void BM_LoadFullLevel(benchmark::State& state) {
    Bench& b = bench();
    double load = 0, start = 0, read = 0, models = 0;
    std::vector<double> added, reads;  // each iteration's, for the medians
    for (auto _ : state) {
        end_level();
        model_time_us = 0;
        const auto t0 = Clock::now();
        if (!load_game(b.path.c_str())) std::abort();
        const auto t1 = Clock::now();
        models += model_time_us;
        const MemHandle streamed = damp.streamed_arena, current = damp.current_arena, adjacent = damp.adjacent_arena;
        end_level();
        const auto t2 = Clock::now();
        level_start_alone(streamed, current, adjacent);
        const auto t3 = Clock::now();
        read_same_bytes(b);
        const auto t4 = Clock::now();
        load += us(t1 - t0);
        start += us(t3 - t2);
        read += us(t4 - t3);
        added.push_back(us(t1 - t0) - us(t3 - t2) - model_time_us);
        reads.push_back(us(t4 - t3));
        end_level();
        if (!load_game(b.path.c_str())) std::abort();
    }
    const double n = double(state.iterations());
    state.counters["load_us"] = load / n;
    state.counters["level_start_us"] = start / n;
    state.counters["read_us"] = read / n;
    state.counters["models_us"] = models / n;
    state.counters["restore_over_read"] = (load - start - models) / read;
    // The same from the middle iterations, which the spikes of a busy machine move less.
    std::sort(added.begin(), added.end());
    std::sort(reads.begin(), reads.end());
    state.counters["restore_over_read_median"] = added[added.size() / 2] / reads[reads.size() / 2];
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.bytes.size()));
}
BENCHMARK(BM_LoadFullLevel)->Unit(benchmark::kMillisecond);

}  // namespace
