// Collision sweeps and ray casts against an arena's BSP geometry: a box swept through the
// tree with sliding along shallow hits, the first hit of a segment (all planes, floors or
// walls only), and segments against the triangles of a model.
//
// The walks keep an explicit stack bounded by the node count: block install proved every
// tree sound (children after their parent, one parent each), so each node is visited at
// most once.  Geometry that is not resident (no vertices or nodes) gives "no hit".
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"
#include "render/geometry.h"
#include "render/model_records.h"
#include "world/levelrec.h"

// The arrays of one arena's geometry, with their counts.
struct BspGeometry {
    BspNode* nodes;
    Polygon* polygons;
    const Vertex* vertices;
    int32_t node_count;
    int32_t polygon_count;
    int32_t vertex_count;
};
// The arena's resident geometry; all null when it has none.
BspGeometry arena_geometry(const ArenaRecord* arena);

// Called after each pass of a sweep with the node of its contact.
using SweepCallback = void (*)(BspNode* node);

// Sweeps the box of half extents half from start toward end.  end_out gets the contact
// point (a hit) or the end reached after sliding; the polygon hit is returned, null when
// nothing stopped the box.  passes counts the slides allowed.
Polygon* sweep_collide(const float start[3], const float end[3], const float half[3], float end_out[3], int passes,
                       const BspGeometry& geometry, float slide_fraction, BspNode** node_out, SweepCallback callback);
BspNode* sweep_last_node();
// The polygon of the last sweep contact (what a callback was called for), or null.
Polygon* sweep_last_polygon();

enum RayMode : int { RAY_ALL = 0, RAY_FLOORS = 1, RAY_WALLS = 2 };
// The first plane node whose polygon the segment start..end crosses, or null; hit_out
// gets the crossing point.
BspNode* ray_cast(const float start[3], const float end[3], const BspGeometry& geometry, float hit_out[3]);
BspNode* ray_cast_floors(const float start[3], const float end[3], const BspGeometry& geometry, float hit_out[3]);
BspNode* ray_cast_mode(const float start[3], const float end[3], const BspGeometry& geometry, float hit_out[3],
                       int mode);
Polygon* ray_last_polygon();

// Triangle primitives (1 or 0).
int ray_triangle_test(const float p[3], const float normal[3], const float p0[3], const float p1[3],
                      const float p2[3]);
int box_triangle_overlap(const float point[3], const float half[3], const float normal[3], const float p0[3],
                         const float p1[3], const float p2[3]);
// The segment against a triangle of vertices; on a hit end becomes the crossing point.
int segment_triangle_hit(const float start[3], float end[3], const Polygon& triangle, const Vertex* vertices);

void push_out_of_plane(float point[3], const BspNode& node, float distance);
void push_out_of_plane_xy(float point[3], const BspNode& node, float distance);

// The segment against the model of an alien: end is shortened to the nearest hit (world
// space), part_out -1 when nothing was hit.
void model_segment_hit(const float start[3], float end[3], const AlienRecord* alien, int* part_out,
                       int* triangle_out);

// The model an alien is drawn with, from the enemy types; null: the alien has no mesh.
struct CollideHooks {
    AlienModel* (*alien_model)(const AlienRecord* alien);
};
extern CollideHooks collide_hooks;

// Forgets the last sweep and ray (tests start clean).
void collide_reset();
