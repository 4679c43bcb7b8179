// The geometry compiler: a scene of textured triangles described in code (boxes, rooms
// with doors, ramps) is built into a BSP tree and written as the game's geometry block;
// a check walks a written block and proves the tree sound.
//
// Coordinates: z is up.  A triangle faces the side its corners turn counter-clockwise
// around (the normal (p1 - p0) x (p2 - p0)); a node's front run holds the polygons that
// face its positive side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datakit/bytes.h"

namespace datakit {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

struct SceneTriangle {
    Vec3 p[3];
    float uv[3][2] = {};
    int16_t colour = 0;  // >= 0 index into the scene's textures; below 0 a colour code
    uint32_t flags = 0;
};

// Which wall of a room a door is cut into.
enum class Wall { MinX, MaxX, MinY, MaxY };

struct Door {
    Wall wall;
    double centre;  // along the wall (y for the x walls, x for the y walls)
    double width;
    double height;  // from the floor
};

struct Scene {
    std::vector<std::string> textures;  // at most 10 characters each
    std::vector<SceneTriangle> triangles;
    double texels_per_unit = 16.0;  // for the (u, v) of the shapes below

    // The index of a texture name, added when new.
    int16_t texture(const std::string& name);
    void add_triangle(const SceneTriangle& t);
    // A planar quad p0 p1 p2 p3 (counter-clockwise seen from its front), (u, v) laid along
    // p0->p1 and p0->p3; colour as in SceneTriangle.
    void add_quad(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, int16_t colour, uint32_t flags = 0);
    // A solid box seen from outside.
    void add_box(Vec3 min, Vec3 max, int16_t colour);
    // A room seen from inside: floor, ceiling and four walls, with doors cut into the walls.
    void add_room(Vec3 min, Vec3 max, int16_t floor, int16_t wall, int16_t ceiling,
                  const std::vector<Door>& doors = {});
    // A ramp over x0..x1 rising from z0 at y0 to z1 at y1, with its two sides and its back.
    void add_ramp(double x0, double x1, double y0, double y1, double z0, double z1, int16_t colour);
    // count square pillars on a staggered grid from (from, from) over span in x and y, each
    // width_share of the grid's pitch wide; height and colour of each by its row and column.
    void add_pillar_grid(size_t count, double from, double span, double width_share,
                         const std::function<double(size_t row, size_t col)>& height,
                         const std::function<int16_t(size_t row, size_t col)>& colour);
};

struct CompileStats {
    size_t nodes = 0;
    size_t polygons = 0;  // after splitting
    size_t vertices = 0;
    size_t splits = 0;  // triangles cut by a plane
};

// Builds the tree and writes the geometry block: the texture names, the nodes (children
// after their parents, node 0 the root), the polygons (each node's front run, then its
// back run), the shared vertices, an unused word and an empty trailing area.  Throws
// std::invalid_argument when the scene does not fit the format.
Bytes compile_geometry(const Scene& scene, CompileStats* stats = nullptr);

// Walks a written block: counts and runs in range, every polygon in exactly one run, on
// its node's plane and facing the run's side, every subtree on its side of every plane
// above it.  "" when sound, else what is wrong.
std::string check_geometry(const Bytes& block);

// A room seen from inside, in plain colours, with one solid block standing in it from
// block_min to block_max: a wall across the way, or a pillar in the middle of the floor.
Scene one_wall_room(Vec3 room_min, Vec3 room_max, Vec3 block_min, Vec3 block_max);
Scene pillar_room(Vec3 room_min, Vec3 room_max, double x, double y, double half_width, double height);

// A room of about n triangles (n >= 200): a room with doors and a ramp, and rows of
// pillars, used by the tests and the benchmark.
Scene sample_room(size_t n);

}  // namespace datakit
