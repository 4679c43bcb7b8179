// Sweeps and ray casts through any geometry block the fix-up accepts, with the segment,
// the box, the passes and the slide taken from the input's first 44 bytes.  Every walk must
// end and stay inside the block's arrays.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fuzz_harness.h"
#include "world/collide.h"
#include "platform/memblock.h"
#include "world/loadmats.h"

namespace {

constexpr size_t HEAD = 10 * 4 + 4;  // start, end, half, slide; passes and mode bytes

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < HEAD) return 0;
    float f[10];
    std::memcpy(f, data, sizeof f);
    const uint8_t passes = data[40] & 7, mode = data[41] % 3;
    level_area_reset();
    if (size > 1 << 20) return 0;
    auto* block = static_cast<uint8_t*>(level_alloc(uint32_t(size - HEAD) + 1));
    std::memcpy(block, data + HEAD, size - HEAD);
    BspLayout l = {};
    if (!fuzz_run([&] { bsp_block_fixup(block, uint32_t(size - HEAD), "FUZZ", &l); })) return 0;
    BspGeometry g{bsp_nodes(l), bsp_polygons(l), bsp_vertices(l), l.node_count, l.polygon_count, l.vertex_count};
    float hit[3], out[3];
    BspNode* node = ray_cast_mode(f, f + 3, g, hit, mode);
    if (node && (node < g.nodes || node >= g.nodes + g.node_count)) __builtin_trap();
    if (Polygon* p = ray_last_polygon(); p && (p < g.polygons || p >= g.polygons + g.polygon_count)) __builtin_trap();
    BspNode* contact = nullptr;
    Polygon* p = sweep_collide(f, f + 3, f + 6, out, passes, g, f[9], &contact, nullptr);
    if (p && (p < g.polygons || p >= g.polygons + g.polygon_count)) __builtin_trap();
    if (p && (contact < g.nodes || contact >= g.nodes + g.node_count)) __builtin_trap();
    return 0;
}
