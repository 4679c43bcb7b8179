// A geometry block on any input: laid out in level memory, then walked as the renderer
// and the ray casts walk it from the root; the fix-up must refuse every block such a walk
// cannot trust.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_harness.h"
#include "world/loadmats.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* block = fuzz_level_copy(data, size);
    if (!block) return 0;
    BspLayout g = {};
    if (!fuzz_run([&] { bsp_block_fixup(block, uint32_t(size), "FUZZ", &g); })) return 0;
    const BspNode* nodes = bsp_nodes(g);
    const Polygon* polygons = bsp_polygons(g);
    const Vertex* vertices = bsp_vertices(g);
    if ((g.node_count && !nodes) || (g.polygon_count && !polygons) || (g.vertex_count && !vertices)) __builtin_trap();
    if (g.texture_name_count && !bsp_texture_names(g)) __builtin_trap();
    if (!nodes) return 0;
    volatile float sum = 0;
    std::vector<int32_t> stack{0};
    size_t visits = 0;
    while (!stack.empty()) {
        const BspNode& n = nodes[stack.back()];
        stack.pop_back();
        if (++visits > size_t(g.node_count)) __builtin_trap();  // a tree: each node once
        for (const auto& [count, first] : {std::pair{n.front_count, n.front_first}, std::pair{n.back_count, n.back_first}})
            for (uint32_t i = first; i < uint32_t(first) + count; ++i) {
                // Colour codes are the drawing's to bound: only the corners are read here.
                const Polygon& p = polygons[i];
                for (const uint16_t c : p.corners) sum = sum + vertices[c].x;
            }
        for (const int16_t child : {n.back_child, n.front_child})
            if (child != -1) stack.push_back(child);
    }
    return 0;
}
