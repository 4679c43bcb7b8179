// The 3D drawing core: the painter's walk of an arena's BSP tree with the moving things
// hung on its side lists, the clipper that takes every polygon to the screen, the colour
// codes that choose a filler, and the clipped 3D lines.
#pragma once

#include <cstdint>
#include <span>

#include "platform/maths.h"
#include "render/geometry.h"
#include "render/materials.h"
#include "render/model_records.h"

constexpr int32_t OUTCODE_BELOW = 1;   // y > z
constexpr int32_t OUTCODE_ABOVE = 2;   // y < -z
constexpr int32_t OUTCODE_RIGHT = 4;   // x > z
constexpr int32_t OUTCODE_LEFT = 8;    // x < -z
constexpr int32_t OUTCODE_NEAR = 16;   // z < 0.05
constexpr float NEAR_PLANE_Z = 0.05f;

// Display nodes of one arena draw, and how many a draw may make by splitting.
constexpr int DISPLAY_NODE_MAX = 192;
constexpr int DISPLAY_NODE_SPLIT_LIMIT = DISPLAY_NODE_MAX - 1;

constexpr uint32_t NODE_PLAIN = 0x1;          // sorted whole, not through its draw function
constexpr uint32_t NODE_SEGMENT = 0x2;
constexpr uint32_t NODE_SEGMENT_SPLIT = 0x4;  // a segment that may be cut at planes
constexpr uint32_t NODE_HERO_LIST = 0x8;

// Polygon outline byte (byte 2 of the flags).
constexpr uint32_t POLY_OUTLINE = 0x80u << 16;
constexpr uint32_t POLY_OUTLINE_01 = 0x10u << 16;
constexpr uint32_t POLY_OUTLINE_12 = 0x20u << 16;
constexpr uint32_t POLY_OUTLINE_02 = 0x40u << 16;

// Colour codes below 0.
constexpr int COLOUR_BACKDROP_FIRST = -1010, COLOUR_BACKDROP_LAST = -990, COLOUR_BACKDROP_CENTRE = -1000;
constexpr int COLOUR_SHADE_FIRST = -1024;  // -1024 .. -1027 rows 0-3
constexpr int COLOUR_WAVE = -1028;
constexpr int COLOUR_SHADE_MORE = -1029;   // -1029 and below: rows 0, 1, 2 ...
constexpr int BAD_MATERIAL_COLOUR = 255;

// A moving thing of one arena draw: a box (point one the minimum corner, point two the
// maximum) or a segment between the two points.  Lives in the arena drawer's array for
// one draw; next links the side list it hangs on.
struct DisplayNode {
    DisplayNodeRef next;
    void (*draw)(DisplayNode* node);
    float depth;  // sort depth; a beam takes it as the z of its far end
    uint32_t flags;
    float point_one[3];
    float point_two[3];
    void* object;    // the owner (an alien's record for a model node)
    uint32_t extra;  // the owner's word; for a model node the mask of the parts it draws
};

// Calls into the modules above the renderer; null means that module is not there.
struct DrawHooks {
    // Lets the end-of-level break-up hang its flying fragments on the side lists.
    void (*endlev_sort_fragments)();
    // The alien model draw and the hero's draw, recognised as a node's draw function.
    void (*alien_model_draw)(DisplayNode* node);
    void (*hero_draw)(DisplayNode* node);
    // The model of an alien model node's owner, or null.
    AlienModel* (*node_model)(const DisplayNode* node);
};
extern DrawHooks draw_hooks;

// The walk's state: the arena's arrays, the eye, the node array of the draw in progress.
struct BspDrawState {
    BspNode* nodes;
    const Polygon* polygons;
    const ProjectedVertex* vertices;
    float eye[3];
    DisplayNode* display_nodes;
    int32_t display_count;
    int32_t display_capacity;
    // The side list that holds the hero: its BSP node and side (1 front, 0 back); node -1
    // while there is none.
    int32_t hero_node;
    int32_t hero_side;
};
extern BspDrawState bsp_draw;

extern int32_t wireframe_colour;  // 0 off
extern Material** fill_materials;  // material_list as the last draw_triangle found it
extern int32_t fill_material_count;  // and its count
// The profiler count the fills are timed into (the level frame points it at its slot);
// null: not timed.
extern uint32_t* fill_profile_slot;

// Screen triangles handed to fill_triangle_by_colour since the last reset (tests and the
// benchmark read it).
extern uint32_t fill_triangle_count;

// Draws an arena: nothing when vertices is null.  display_nodes holds count nodes and
// room for splits up to DISPLAY_NODE_MAX (capacity).
void draw_bsp_world(const float eye[3], BspNode* nodes, const Polygon* polygons, const ProjectedVertex* vertices,
                    int count, DisplayNode* display_nodes, int capacity = DISPLAY_NODE_MAX);
// Hangs each node on a side list, appending split nodes; returns the count reached.
int display_nodes_to_leaves(BspNode* nodes, int count, DisplayNode* display_nodes, int capacity = DISPLAY_NODE_MAX);
void display_node_insert(DisplayNode* node, DisplayNodeRef* head);
// Inserts into the front (front 1) or back side list of BSP node index of the walk in
// progress, as the draw's own nodes are hung (the lists live in the packed BSP records).
void display_node_hang(DisplayNode* node, int index, int front);
void bsp_draw_node(int index);
void draw_polygon_range(int count, int first);
void display_list_draw(DisplayNodeRef head, int key_mode);

// Side lists may also hold nodes of pools other than the draw's own array (the break-up's
// fragments, the tube ride's objects): such a pool is registered for as long as its nodes
// may be on a list.  count records of stride bytes from first, each starting with a
// DisplayNode; returns the pool's number (1 up), 0 when DISPLAY_POOL_MAX pools are
// registered already.
constexpr int DISPLAY_POOL_MAX = 8;  // the draw's own array included
int display_pool_register(void* first, uint32_t stride, int count);
void display_pool_unregister(int pool);
// The node a reference names (of the draw in progress or of a registered pool), or null.
DisplayNode* display_node_of(DisplayNodeRef ref);
// The reference of a node of the draw in progress or of a registered pool, 0 for any other.
DisplayNodeRef display_node_ref(const DisplayNode* node);

void draw_triangle(const ProjectedVertex& a, const ProjectedVertex& b, const ProjectedVertex& c, const float uv[3][2],
                   int colour);
struct ScreenCorner;
// Three corners on the view in any order, their (u, v) in the corners.
void fill_triangle_by_colour(ScreenCorner a, ScreenCorner b, ScreenCorner c, int colour);
void draw_line_3d(const ProjectedVertex& a, const ProjectedVertex& b, int colour);
void draw_line_3d_shaded(const ProjectedVertex& a, const ProjectedVertex& b, int colour_a, int colour_b);
void beam_node_draw(DisplayNode* node);
void segment_plane_point(float value, const float first[3], const float second[3], const float plane[4], float out[3]);

// The (u, v) pairs of a polygon, out of its packed record.
inline void polygon_uv(const Polygon& p, float uv[3][2]) {
    for (int i = 0; i < 3; ++i) {
        uv[i][0] = p.uv[i][0];
        uv[i][1] = p.uv[i][1];
    }
}

// The outline colour of a polygon's colour code.
int outline_colour(int colour);

// Forgets the walk's state and the side lists' hero (tests start clean).
void draw3d_reset();
