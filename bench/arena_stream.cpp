// Streaming a streamed arena's overlay block of about 20,000 triangles in the 32 KB pieces
// of play and installing it (checks, material list, sound table, geometry fix-up, polygon
// groups, bounds, material table, palette and shading rows), against reading the same bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "datakit/arenakit.h"
#include "datakit/worldkit.h"
#include "platform/config.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "render/colourtree.h"
#include "render/view.h"
#include "world/arena.h"
#include "world/loadmats.h"
#include "world/ruderuza.h"

namespace {

// Times the streamed loading of one arena against a plain read of the same bytes. The first call
// to block() writes a one-entry overlay file to a temporary folder, sets up the memory pools, the
// main material list and a one-record arena table, and opens the overlay. Both benchmarks call it
// before their loops, so either can run alone and the setup is not timed. One then drives the
// shared damp state until the room is installed; the other seeks to the stored offset and reads
// size bytes.
struct Block {
    std::string dir;
    std::string path;
    size_t size = 0;
    size_t offset = 0;
    size_t polygons = 0;
};

const Block& block() {
    static Block b = [] {
        Block made;
        char tmpl[] = "/tmp/zul-bench-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        made.dir = tmpl;
        datakit::ArenaBlockDesc desc = datakit::demo_arena_block("TOWER");
        datakit::CompileStats stats;
        desc.geometry = datakit::compile_geometry(datakit::sample_room(14000), &stats);
        made.polygons = stats.polygons;
        const datakit::Bytes data = datakit::arena_overlay_block("ROOM", desc);
        made.size = data.size();
        // The sum is 40, where the room's bytes begin. It holds for a file with one entry only, as
        // each further entry would push the data on.
        made.offset = 4 + 16 + 4 + 12 + 4;  // size, name head, count, one entry, block size
        made.path = made.dir + "/ROOM.MTO";
        if (!datakit::write_file(made.path, datakit::overlay_file("ROOM.MTO", {{"ROOM", data}}))) std::abort();
        config = config_defaults;
        config.hduse = 1;
        std::snprintf(config.cddata, sizeof config.cddata, "%s", made.dir.c_str());
        memory_pool.pool_size_kb = 8192;
        memblock_init();
        MemInit(0);
        colour_pool_init();
        shade_table_reserve(SHADE_ROWS);
        // The main list the room's textures are found in.
        const datakit::Bytes mti = datakit::material_list_body("ROOM.MTI", datakit::sample_materials());
        // mti is a local that dies when the lambda returns, so its bytes are copied into level
        // memory, which main_blob can keep pointing to.
        auto* main = static_cast<uint8_t*>(level_alloc(uint32_t(mti.size())));
        std::memcpy(main, mti.data(), mti.size());
        material_lists.main_blob = main;
        materials_parse(main, uint32_t(mti.size()), "ROOM.MTI", &material_lists.main_count, &material_lists.main,
                        level_alloc);
        arena_count = 1;
        arena_table = static_cast<ArenaRecord*>(level_alloc(sizeof(ArenaRecord)));
        std::memset(static_cast<void*>(arena_table), 0, sizeof(ArenaRecord));
        // Copies the four letters without a terminator; the memset before it leaves zeros after
        // them. The name matches the overlay entry's.
        std::memcpy(arena_table[0].name, "ROOM", 4);
        arena_table[0].flags = ARENA_STREAMED;
        link_arena_connects();
        damp.arena_palette_count = 192;
        damp.current_arena = arena_handle(&arena_table[0]);
        overlay_open("ROOM.MTO", "TROOM.MTO");
        overlay_reserve();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(block().dir, ec);
        });
        return made;
    }();
    return b;
}

// One piece a frame, as in play, then the corridor step that installs the block.
void BM_StreamAndInstallArena(benchmark::State& state) {
    const Block& b = block();
    // Valid only after block() has run, since that allocates arena_table.
    ArenaRecord* room = &arena_table[0];
    int pieces = 0;
    for (auto _ : state) {
        // Undoes the previous pass so that the room is loaded anew each time; this reset is inside
        // the timed loop and counts in the result.
        arena_clear_geometry(room);
        damp.streamed_arena = 0;
        pieces = 0;
        enter_arena(room);
        for (++pieces; damp.streaming; ++pieces) arena_streaming_step();
        while (damp.corridors_pending) arena_streaming_step();
        const MemHandle vertices = room->vertices;
        benchmark::DoNotOptimize(vertices);
    }
    if (!room->vertices) state.SkipWithError("not installed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size));
    state.counters["polygons"] = double(room->polygon_count);
    // The count is already 1 before the first step, so three steps leave it at 4 and 3 is
    // reported.
    state.counters["pieces"] = double(pieces - 1);
}

void BM_ReadTheSameBytes(benchmark::State& state) {
    const Block& b = block();
    std::FILE* f = std::fopen(b.path.c_str(), "rb");
    if (!f) std::abort();
    for (auto _ : state) {
        std::fseek(f, long(b.offset), SEEK_SET);
        if (std::fread(overlay_buffer(), 1, b.size, f) != b.size) std::abort();
        benchmark::ClobberMemory();
    }
    std::fclose(f);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size));
}

BENCHMARK(BM_StreamAndInstallArena);
BENCHMARK(BM_ReadTheSameBytes);

}  // namespace
