// A streamed arena's overlay block on any input: streamed in pieces, checked, its material
// list, sound table and palette taken, its geometry installed with its groups and bounds,
// and its material table built; then evicted by another block.
#include <cstdint>
#include <cstring>

#include "fuzz_harness.h"
#include "platform/memmgr.h"
#include "render/colourtree.h"
#include "world/arena.h"
#include "world/loadmats.h"
#include "world/ruderuza.h"

namespace {

// The overlay file around the input: "FZ" is the input, "FY" a block of nothing.
void put_overlay(const uint8_t* data, size_t size) {
    std::string file(4 + 20, '\0');
    auto put32 = [&](uint32_t v) { file.append(reinterpret_cast<const char*>(&v), 4); };
    file[24 - 4] = 2;
    file.append("FZ\0\0\0\0\0\0", 8);
    put32(24 + 2 * 12);
    file.append("FY\0\0\0\0\0\0", 8);
    put32(uint32_t(24 + 2 * 12 + 4 + size));
    put32(uint32_t(size));
    file.append(reinterpret_cast<const char*>(data), size);
    put32(0);
    fuzz_put_input("FUZZ.MTO", reinterpret_cast<const uint8_t*>(file.data()), file.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(1, 4096);
    MemInit(0);
    colour_pool_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    level_area_reset();
    arena_state_reset();
    std::memset(&damp, 0, sizeof damp);
    put_overlay(data, size);
    arena_count = 2;
    arena_table = static_cast<ArenaRecord*>(level_alloc(2 * sizeof(ArenaRecord)));
    std::memset(static_cast<void*>(arena_table), 0, 2 * sizeof(ArenaRecord));
    std::memcpy(arena_table[0].name, "FZ", 2);
    std::memcpy(arena_table[1].name, "FY", 2);
    arena_table[0].flags = arena_table[1].flags = ARENA_STREAMED;
    arena_table[0].hidden_groups = 0xFFFF0000u | (size ? data[0] : 0);
    arena_table[0].nonsolid_groups = 0x0000FFFFu;
    if (!fuzz_run([] {
            overlay_open("FUZZ.MTO", "TFUZZ.MTO");
            overlay_reserve();
        })) {
        overlay_close();
        arena_table = nullptr;
        arena_count = 0;
        return 0;
    }
    link_arena_connects();
    damp.arena_palette_count = size > 1 ? data[1] % 193 : 192;
    damp.current_arena = arena_handle(&arena_table[0]);
    fuzz_run([] {
        show_arena(&arena_table[0]);
        ArenaRecord& a = arena_table[0];
        if (damp.streaming || damp.corridors_pending || damp.sound_set_pending) __builtin_trap();
        if (a.polygon_count && !mem_ref<Polygon>(a.polygons, uint64_t(a.polygon_count))) __builtin_trap();
        if (a.vertex_count && !mem_ref<Vertex>(a.vertices, uint64_t(a.vertex_count))) __builtin_trap();
        // Another block evicts it: nothing of it stays.
        damp.current_arena = arena_handle(&arena_table[1]);
        show_arena(&arena_table[1]);
        if (a.vertices || a.polygons || a.nodes || a.texture_names || a.palette) __builtin_trap();
    });
    for (int32_t i = 0; i < arena_count; ++i) arena_free_material_table(&arena_table[i]);
    overlay_materials_free();
    overlay_close();
    arena_table = nullptr;
    arena_count = 0;
    return 0;
}
