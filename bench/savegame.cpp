// Saving and loading the demo level with every pool full (400 aliens, 32 fans, the three
// projectile slots), each against the same bytes written or read as they are:
//   - a save against writing its file's bytes through the same rewrite (temporary file,
//     sync, rename): save_over_write;
//   - a load against its level start alone and reading the file's bytes: what the load
//     adds to the level start, over the read, is restore_over_read.  The level start alone
//     is the level's files, the level, and the arena the save streams and the arenas it
//     shows, with as many aliens in each arena as the save holds (placed untimed): what
//     showing an arena full of aliens costs (their models, the doors it brings over) is
//     the arenas' own work, as during play, not the load's.
// The goal for both ratios: within 2.  A busy machine moves the load's figure most, as it
// is the difference of two level starts: restore_over_read_median takes the same from the
// middle iterations, and restore_over_read_paired, the figure the goal is read from, is the
// middle one of each iteration's own ratio: its load and its read come a millisecond apart,
// so a machine that changes speed from moment to moment (a virtual one, shared) slows both.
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

// A copy of the model alien made in the arena, placed by i; false when the pool is empty.
bool place_copy(const AlienRecord& model, ArenaRecord* arena, int i) {
    AlienRecord* a = alien_alloc(arena);
    if (!a) return false;
    const AlienHandle next = a->next;
    *a = model;
    a->next = next;
    a->arena = arena_handle(arena);
    a->model = 0;
    a->voice = 0;
    a->position[0] += float(i % 20);
    return true;
}

// Every pool full: the free aliens as copies of the level's first grunt spread over the
// four arenas, every fan, every projectile slot flying.  Gives the grunt.
AlienRecord fill_pools() {
    AlienRecord* grunt = nullptr;
    alien_chain_each(arena_ref(damp.current_arena), [&](AlienRecord* a) {
        if (a->live && a->type_index) grunt = a;
        return grunt == nullptr;
    });
    if (!grunt) std::abort();
    const AlienRecord model = *grunt;
    for (int i = 0; place_copy(model, &arena_table[i % arena_count], i); ++i) {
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
    return model;
}

struct Bench {
    std::string path;       // the game path of the save
    std::string host_path;  // where it lands
    std::vector<uint8_t> bytes;
    uint8_t thumbnail[SAVE_THUMB_BYTES];
    AlienRecord grunt;                    // what the aliens of the level start alone copy
    std::vector<int> aliens_per_arena;    // as the save holds them
};

Bench& bench() {
    static Bench b = [] {
        Bench s;
        start_demo_level([] {});
        saves_install();
        s.grunt = fill_pools();
        for (int32_t a = 0; a < arena_count; ++a) {
            int n = 0;
            alien_chain_each(&arena_table[a], [&](AlienRecord*) { return ++n, true; });
            s.aliens_per_arena.push_back(n);
        }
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

// Into memory left as it comes, in one read unbuffered, as the load reads the file: clearing
// it first would be work of the bound's own.
void read_same_bytes(const Bench& b) {
    const auto in = std::make_unique_for_overwrite<uint8_t[]>(b.bytes.size());
    std::FILE* f = game_fopen(b.path.c_str(), "rb");
    if (!f || std::setvbuf(f, nullptr, _IONBF, 0) != 0 || std::fread(in.get(), 1, b.bytes.size(), f) != b.bytes.size())
        std::abort();
    std::fclose(f);
    benchmark::DoNotOptimize(in.get());
}

// The level start a load does, without the file: the level's files, the level, then (not
// timed) as many aliens in each arena as the save holds, then the arena the save streams
// and the arenas it shows.  Gives the time of the timed parts.
double level_start_alone(const Bench& b, MemHandle streamed, MemHandle current, MemHandle adjacent) {
    void (*const create_aliens)(ArenaRecord*) = arena_hooks.create_aliens;
    arena_hooks.create_aliens = nullptr;
    const auto t0 = Clock::now();
    copy_level_files(game_state.play_position);
    start_level(START_NO_SHOW);
    const auto t1 = Clock::now();
    for (int32_t a = 0; a < arena_count && size_t(a) < b.aliens_per_arena.size(); ++a)
        for (int i = 0; i < b.aliens_per_arena[size_t(a)]; ++i)
            if (!place_copy(b.grunt, &arena_table[a], i)) std::abort();
    const auto t2 = Clock::now();
    damp.current_arena = current;
    damp.adjacent_arena = adjacent;
    arena_load_now(arena_ref(streamed));
    show_arena(arena_ref(current));
    if (ArenaRecord* a = arena_ref(adjacent)) show_arena(a);
    const auto t3 = Clock::now();
    arena_hooks.create_aliens = create_aliens;
    return us(t1 - t0) + us(t3 - t2);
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
    double load = 0, start = 0, read = 0;
    std::vector<double> added, reads, ratios;  // each iteration's, for the medians
    for (auto _ : state) {
        end_level();
        const auto t0 = Clock::now();
        if (!load_game(b.path.c_str())) std::abort();
        const auto t1 = Clock::now();
        const MemHandle streamed = damp.streamed_arena, current = damp.current_arena, adjacent = damp.adjacent_arena;
        end_level();
        const double alone = level_start_alone(b, streamed, current, adjacent);
        const auto t3 = Clock::now();
        read_same_bytes(b);
        const auto t4 = Clock::now();
        load += us(t1 - t0);
        start += alone;
        read += us(t4 - t3);
        added.push_back(us(t1 - t0) - alone);
        reads.push_back(us(t4 - t3));
        ratios.push_back(added.back() / reads.back());
        end_level();
        if (!load_game(b.path.c_str())) std::abort();
    }
    const double n = double(state.iterations());
    state.counters["load_us"] = load / n;
    state.counters["level_start_us"] = start / n;
    state.counters["read_us"] = read / n;
    state.counters["restore_over_read"] = (load - start) / read;
    // The same from the middle iterations, which the spikes of a busy machine move less.
    std::sort(added.begin(), added.end());
    std::sort(reads.begin(), reads.end());
    state.counters["restore_over_read_median"] = added[added.size() / 2] / reads[reads.size() / 2];
    std::sort(ratios.begin(), ratios.end());
    state.counters["restore_over_read_paired"] = ratios[ratios.size() / 2];
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.bytes.size()));
}
// Long enough that the medians hold still from run to run.
BENCHMARK(BM_LoadFullLevel)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
