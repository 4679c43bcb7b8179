// Loading a compiled room of about 20,000 triangles from the overlay file and fixing up its
// geometry block, against reading the same bytes from the same file: in one read, and in
// the 32 KB pieces the streaming reads.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "datakit/geometry.h"
#include "datakit/materials.h"
#include "platform/config.h"
#include "platform/memblock.h"
#include "world/loadmats.h"

namespace {

// Times loading a compiled room through the overlay reader and fixing it up, with two plain reads
// of the same bytes as bounds. The first call to room() compiles the room, writes it as the single
// entry of an overlay file, then prepares the memory pool and overlay buffer that the three
// benchmarks share. Each calls it before its loop, so they can run in any order, and each fills
// the overlay buffer from the start on every pass.
struct Room {
    std::string dir;
    std::string path;
    size_t block_size = 0;
    size_t block_offset = 0;
    size_t polygons = 0;
};

const Room& room() {
    static Room r = [] {
        Room made;
        char tmpl[] = "/tmp/zul-bench-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        made.dir = tmpl;
        datakit::CompileStats stats;
        const datakit::Bytes block = datakit::compile_geometry(datakit::sample_room(14000), &stats);
        made.polygons = stats.polygons;
        made.block_size = block.size();
        made.block_offset = 4 + 16 + 4 + 12 + 4;  // size, name head, count, one entry, block size
        made.path = made.dir + "/ROOM.MTO";
        if (!datakit::write_file(made.path, datakit::overlay_file("ROOM.MTO", {{"ROOM", block}}))) std::abort();
        // The defaults go in first, because this assignment replaces the whole config and would
        // wipe the two settings below.
        config = config_defaults;
        config.hduse = 1;
        std::snprintf(config.cddata, sizeof config.cddata, "%s", made.dir.c_str());
        // The pool size has to be set before memblock_init, which sets up the pool that the later
        // steps rely on.
        memory_pool.pool_size_kb = 8192;
        memblock_init();
        overlay_open("ROOM.MTO", "TROOM.MTO");
        overlay_reserve();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(room().dir, ec);
        });
        return made;
    }();
    return r;
}

void BM_LoadAndFixUpRoom(benchmark::State& state) {
    const Room& r = room();
    BspLayout g = {};
    for (auto _ : state) {
        overlay_select("ROOM");
        // The body is empty because the call in the condition does the reading; the fix-up needs
        // the whole block, so it waits for the loop to end.
        while (overlay_read_chunk()) {
        }
        bsp_block_fixup(overlay_buffer(), overlay_selected_size(), "ROOM", &g);
        benchmark::DoNotOptimize(g);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(r.block_size));
    state.counters["polygons"] = double(g.polygon_count);
}

void BM_ReadTheSameBytes(benchmark::State& state) {
    const Room& r = room();
    std::FILE* f = std::fopen(r.path.c_str(), "rb");
    if (!f) std::abort();
    for (auto _ : state) {
        std::fseek(f, long(r.block_offset), SEEK_SET);
        if (std::fread(overlay_buffer(), 1, r.block_size, f) != r.block_size) std::abort();
        benchmark::ClobberMemory();
    }
    std::fclose(f);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(r.block_size));
}

// The same bytes in the pieces the streaming reads them in, one piece per frame in play.
void BM_ReadTheSameBytesInPieces(benchmark::State& state) {
    const Room& r = room();
    std::FILE* f = std::fopen(r.path.c_str(), "rb");
    if (!f) std::abort();
    // Turns off stdio's own buffering, so that it does not read ahead and blur the piece sizes.
    // setvbuf has to come before any other operation on the stream.
    std::setvbuf(f, nullptr, _IONBF, 0);
    for (auto _ : state) {
        std::fseek(f, long(r.block_offset), SEEK_SET);
        for (size_t at = 0; at < r.block_size; at += OVERLAY_CHUNK_SIZE) {
            // The last piece is cut to what is left: with pieces of 32768, a block of 70000 bytes
            // is read as 32768, 32768 and 4464.
            const size_t n = std::min<size_t>(OVERLAY_CHUNK_SIZE, r.block_size - at);
            if (std::fread(overlay_buffer() + at, 1, n, f) != n) std::abort();
        }
        benchmark::ClobberMemory();
    }
    std::fclose(f);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(r.block_size));
}

BENCHMARK(BM_LoadAndFixUpRoom);
BENCHMARK(BM_ReadTheSameBytes);
BENCHMARK(BM_ReadTheSameBytesInPieces);

}  // namespace
