// The geometry records that arena drawing, collision and ray casts share.  Arrays of them
// are used in place inside geometry blocks (overlay blocks and corridor slots), so the
// records keep the file's byte layout; they are packed, so they may lie at any address.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/memhandle.h"

static_assert(std::endian::native == std::endian::little, "geometry blocks are used in place");

// Polygon render flags (byte 0 of flags).
constexpr uint32_t POLY_SPAN_END_PERSPECTIVE = 0x01;
constexpr uint32_t POLY_HIDDEN_AT_START = 0x02;
constexpr uint32_t POLY_SLIPPERY = 0x04;
constexpr uint32_t POLY_HIDDEN = 0x10;
constexpr uint32_t POLY_NON_SOLID = 0x20;

struct __attribute__((packed)) Polygon {
    uint16_t corners[3];  // indices into the owner's vertex array
    int16_t colour;       // >= 0: entry of the material table; below 0: the colour codes
    float uv[3][2];       // (u, v) in texels, one pair per corner
    uint32_t flags;       // byte 0 render flags, byte 2 outline, byte 3 damage group
};
static_assert(sizeof(Polygon) == 36);
static_assert(offsetof(Polygon, colour) == 6);
static_assert(offsetof(Polygon, uv) == 8);
static_assert(offsetof(Polygon, flags) == 32);

// A handle of a display node on a side list: the number of the pool that holds it in
// the top 8 bits (0 for the node array of the arena draw in progress) and its index there
// plus one below; 0 for an empty list.
using DisplayNodeRef = uint32_t;

struct __attribute__((packed)) BspNode {
    float plane[4];  // a, b, c, d: p is on the positive side when a x + b y + c z + d > 0
    int16_t back_child;   // subtree on the negative side, -1 none
    int16_t front_child;  // subtree on the positive side, -1 none
    uint16_t front_count, front_first;  // polygons drawn with the eye on the positive side
    uint16_t back_count, back_first;    // polygons drawn with the eye on the negative side
    MemHandle data[2];    // offsets into the block's trailing area, rebased by the fix-up
    DisplayNodeRef front_items;  // per-frame side lists, empty between draws
    DisplayNodeRef back_items;
};
static_assert(sizeof(BspNode) == 44);
static_assert(offsetof(BspNode, back_child) == 16);
static_assert(offsetof(BspNode, front_child) == 18);
static_assert(offsetof(BspNode, front_count) == 20);
static_assert(offsetof(BspNode, back_count) == 24);
static_assert(offsetof(BspNode, data) == 28);
static_assert(offsetof(BspNode, front_items) == 36);
static_assert(offsetof(BspNode, back_items) == 40);

struct __attribute__((packed)) Vertex {
    float x, y, z;
};
static_assert(sizeof(Vertex) == 12);

constexpr uint32_t TEXTURE_NAME_SIZE = 10;

// Where a fixed-up geometry block keeps its parts, in the order the arena record holds
// them.  Every handle is 0 when its count is 0.
struct BspLayout {
    int32_t vertex_count;
    int32_t polygon_count;
    int32_t node_count;
    int32_t texture_name_count;
    MemHandle texture_names;  // texture_name_count names of 10 bytes, not NUL-terminated
    MemHandle vertices;
    MemHandle polygons;
    MemHandle nodes;
    MemHandle node_data;  // the trailing area
};

// The arrays of a layout; null when the count is 0 or the block is gone.
inline const char* bsp_texture_names(const BspLayout& g) {
    return reinterpret_cast<const char*>(mem_resolve(g.texture_names, uint64_t(g.texture_name_count) * TEXTURE_NAME_SIZE));
}
inline Vertex* bsp_vertices(const BspLayout& g) { return mem_ref<Vertex>(g.vertices, uint64_t(g.vertex_count)); }
inline Polygon* bsp_polygons(const BspLayout& g) { return mem_ref<Polygon>(g.polygons, uint64_t(g.polygon_count)); }
inline BspNode* bsp_nodes(const BspLayout& g) { return mem_ref<BspNode>(g.nodes, uint64_t(g.node_count)); }
