// A compiled room of the data kit loaded as the game loads an arena (the geometry block
// fixed up in the memory pool, its material list parsed, the arena's material table),
// with a camera, a few box models standing in for aliens and the hero, a beam and a plain
// item, drawn through draw_bsp_world.  The golden frames and the renderer's benchmark use
// it; the memory pool must be set up first.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "datakit/scene3d.h"
#include "platform/display.h"
#include "platform/game_state.h"
#include "platform/memblock.h"
#include "platform/memhandle.h"
#include "render/camera_record.h"
#include "render/draw3d.h"
#include "render/raster.h"
#include "render/vertstack.h"
#include "world/loadmats.h"

// A model standing in the room: its parts in pool memory and where it stands.
struct RoomModel {
    AlienModel model = {};
    ModelPart* parts = nullptr;
    Matrix34 to_world = {};
    Material** materials = nullptr;
    int32_t material_count = 0;
};

struct RoomScene {
    datakit::RenderRoom room;
    BspLayout layout = {};
    std::vector<Material*> table;
    std::vector<ProjectedVertex> projected;
    std::vector<RoomModel> models;
    std::vector<DisplayNode> nodes = std::vector<DisplayNode>(DISPLAY_NODE_MAX);
    int node_count = 0;
};

namespace room_scene_detail {

inline RoomScene*& current() {
    static RoomScene* scene = nullptr;
    return scene;
}

inline void model_draw(DisplayNode* node) {
    const RoomModel& m = *static_cast<const RoomModel*>(node->object);
    Matrix34 to_view;
    matrix_multiply(camera.world_to_view, m.to_world, to_view);
    ModelPart* parts = model_parts(m.model);
    if (game_state.sort_polygons) {
        model_add_to_sort_list(parts, m.model.part_count, to_view, m.materials, m.material_count, ~node->extra);
    } else {
        Material** saved = material_list;
        const int32_t saved_count = material_list_count;
        material_list = m.materials;
        material_list_count = m.material_count;
        model_draw_sorted(parts, m.model.part_count, to_view, ~node->extra);
        material_list = saved;
        material_list_count = saved_count;
    }
}

// The hero draws as any model; the walk knows it by this function.
inline void hero_draw(DisplayNode* node) { model_draw(node); }

inline AlienModel* node_model(const DisplayNode* node) { return &static_cast<RoomModel*>(node->object)->model; }

// A plain item: a small flat marker at its box's centre.
inline void marker_draw(DisplayNode* node) {
    const float c[3] = {(node->point_one[0] + node->point_two[0]) / 2, (node->point_one[1] + node->point_two[1]) / 2,
                        (node->point_one[2] + node->point_two[2]) / 2};
    ProjectedVertex v;
    transform_and_project(camera.world_to_view, c, v);
    if (v.outcode) return;
    ProjectedVertex a = v, b = v, d = v;
    a.sy -= 6;
    b.sx += 5, b.sy += 4;
    d.sx -= 5, d.sy += 4;
    fill_screen_triangle(int(node->extra), a, b, d);
}

// A box part: 8 corners and 12 faces wound to face outwards in this renderer's sense.
inline void box_part(ModelPart& p, const float lo[3], const float hi[3], int16_t colour, float texels) {
    auto* v = static_cast<Vertex*>(level_alloc(8 * sizeof(Vertex)));
    for (int i = 0; i < 8; ++i) v[i] = {i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]};
    // Each face as a quad a b c d seen from outside, counter-clockwise with z up.
    static const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    auto* f = static_cast<Polygon*>(level_alloc(12 * sizeof(Polygon)));
    std::memset(f, 0, 12 * sizeof(Polygon));
    const float uv[4][2] = {{0, 0}, {texels, 0}, {texels, texels}, {0, texels}};
    for (int q = 0; q < 6; ++q)
        for (int t = 0; t < 2; ++t) {
            Polygon& poly = f[q * 2 + t];
            const int k[3] = {0, t ? 3 : 2, t ? 2 : 1};  // reversed: clockwise seen from outside
            for (int i = 0; i < 3; ++i) {
                poly.corners[i] = uint16_t(quads[q][k[i]]);
                poly.uv[i][0] = uv[k[i]][0];
                poly.uv[i][1] = uv[k[i]][1];
            }
            poly.colour = colour;
        }
    p.vertex_count = 8;
    p.face_count = 12;
    p.vertices = mem_handle(v);
    p.faces = mem_handle(f);
    std::memcpy(p.local_box, lo, 3 * sizeof(float));
    std::memcpy(p.local_box + 3, hi, 3 * sizeof(float));
}

}  // namespace room_scene_detail

// Loads the room of about triangles triangles into the memory pool.
inline void room_scene_load(RoomScene& s, size_t triangles) {
    s.room = datakit::render_room(triangles);
    datakit::Bytes block = datakit::compile_geometry(s.room.scene);
    auto* in_pool = static_cast<uint8_t*>(level_alloc(uint32_t(block.size())));
    std::memcpy(in_pool, block.data(), block.size());
    bsp_block_fixup(in_pool, uint32_t(block.size()), "ROOM", &s.layout);

    const datakit::Bytes list = datakit::material_list_body("ROOM.MTI", s.room.materials);
    auto* list_in_pool = static_cast<uint8_t*>(level_alloc(uint32_t(list.size())));
    std::memcpy(list_in_pool, list.data(), list.size());
    materials_parse(list_in_pool, uint32_t(list.size()), "ROOM.MTI", &material_lists.main_count, &material_lists.main,
                    level_alloc);
    s.table.assign(size_t(s.layout.texture_name_count) + 1, nullptr);
    material_table_build_nowarn(s.layout.texture_name_count, bsp_texture_names(s.layout), s.table.data());
    s.projected.resize(size_t(s.layout.vertex_count) + 1);
}

// The camera at eye turned by yaw (degrees from +x towards +y) and pitch (up), a view
// 90 degrees wide with square pixels.
inline void room_camera(const float eye[3], float yaw, float pitch) {
    float sy, cy, sp, cp;
    sincos_deg(yaw, sy, cy);
    sincos_deg(pitch, sp, cp);
    const float forward[3] = {cy * cp, sy * cp, sp};
    const float right[3] = {sy, -cy, 0};
    const float up[3] = {-cy * sp, -sy * sp, cp};
    const float aspect = float(VIEW_WIDTH) / float(VIEW_HEIGHT);
    Matrix34 m;
    for (int i = 0; i < 3; ++i) {
        m.m[0][i] = right[i];
        m.m[1][i] = -up[i] * aspect;
        m.m[2][i] = forward[i];
    }
    for (int r = 0; r < 3; ++r) m.m[r][3] = -(m.m[r][0] * eye[0] + m.m[r][1] * eye[1] + m.m[r][2] * eye[2]);
    camera.world_to_view = m;
    for (int i = 0; i < 3; ++i) camera.eye[i] = eye[i];
}

// A model of parts: boxes given as (lo, hi) in model space, each with its colour code,
// standing at (x, y) turned by heading; part 0 is the body, part 1 the head.
inline RoomModel& room_add_model(RoomScene& s, const std::vector<std::array<float, 7>>& boxes, float x, float y,
                                 float heading) {
    RoomModel& m = s.models.emplace_back();
    m.parts = static_cast<ModelPart*>(level_alloc(uint32_t(boxes.size() * sizeof(ModelPart))));
    std::memset(m.parts, 0, boxes.size() * sizeof(ModelPart));
    for (size_t j = 0; j < boxes.size(); ++j) {
        const auto& b = boxes[j];
        room_scene_detail::box_part(m.parts[j], &b[0], &b[3], int16_t(b[6]), 32.0f);
    }
    m.model.part_count = int32_t(boxes.size());
    m.model.parts = mem_handle(m.parts);
    m.model.body_part = 0;
    m.model.head_parts = boxes.size() > 1 ? 2u : 0u;
    build_matrix_zx(0, heading, x, y, 0, m.to_world);
    m.materials = s.table.data();
    m.material_count = int32_t(s.table.size());
    // The parts' world boxes, as the last transform left them.
    for (size_t j = 0; j < boxes.size(); ++j) {
        ModelPart& p = m.parts[j];
        for (int i = 0; i < 3; ++i) {
            p.world_box[i] = 9e7f;
            p.world_box[3 + i] = -9e7f;
        }
        for (int c = 0; c < 8; ++c) {
            const float local[3] = {c & 1 ? p.local_box[3] : p.local_box[0], c & 2 ? p.local_box[4] : p.local_box[1],
                                    c & 4 ? p.local_box[5] : p.local_box[2]};
            float w[3];
            transform_point(m.to_world, local, w);
            for (int i = 0; i < 3; ++i) {
                p.world_box[i] = std::min(p.world_box[i], w[i]);
                p.world_box[3 + i] = std::max(p.world_box[3 + i], w[i]);
            }
        }
    }
    return m;
}

// The models of the golden frames: a walker (body, head, two legs), a crate and the hero.
inline void room_add_cast(RoomScene& s) {
    s.models.reserve(8);
    room_add_model(s, {{-40, -30, 60, 40, 30, 160, -164}, {-25, -25, 160, 25, 25, 210, 1},
                       {-35, -20, 0, -10, 20, 60, -100}, {10, -20, 0, 35, 20, 60, -100}},
                   1500, 1300, 30);
    room_add_model(s, {{-60, -60, 0, 60, 60, 120, 0}}, 2000, 2600, 10);
    room_add_model(s, {{-30, -20, 40, 30, 20, 150, -180}, {-18, -18, 150, 18, 18, 190, -3}}, 1100, 900, 60);
}

// The display nodes of one frame: every model, the beam and the marker.
inline void room_build_nodes(RoomScene& s) {
    using namespace room_scene_detail;
    current() = &s;
    draw_hooks.alien_model_draw = model_draw;
    draw_hooks.hero_draw = hero_draw;
    draw_hooks.node_model = node_model;
    s.node_count = 0;
    auto depth_of = [](const float p[3]) {
        const Matrix34 m = camera.world_to_view;
        return m.m[2][0] * p[0] + m.m[2][1] * p[1] + m.m[2][2] * p[2] + m.m[2][3];
    };
    for (size_t i = 0; i < s.models.size(); ++i) {
        RoomModel& m = s.models[i];
        DisplayNode& n = s.nodes[size_t(s.node_count++)];
        n = DisplayNode{};
        n.draw = i == s.models.size() - 1 ? hero_draw : model_draw;
        n.object = &m;
        n.extra = (1u << m.model.part_count) - 1;
        for (int k = 0; k < 3; ++k) {
            n.point_one[k] = 9e7f;
            n.point_two[k] = -9e7f;
        }
        for (int j = 0; j < m.model.part_count; ++j)
            for (int k = 0; k < 3; ++k) {
                n.point_one[k] = std::min(n.point_one[k], m.parts[j].world_box[k]);
                n.point_two[k] = std::max(n.point_two[k], m.parts[j].world_box[3 + k]);
            }
        float c[3];
        for (int k = 0; k < 3; ++k) c[k] = (n.point_one[k] + n.point_two[k]) / 2;
        n.depth = depth_of(c);
    }
    DisplayNode& beam = s.nodes[size_t(s.node_count++)];
    beam = DisplayNode{};
    beam.draw = beam_node_draw;
    beam.flags = NODE_SEGMENT | NODE_SEGMENT_SPLIT;
    const float from[3] = {600, 600, 250}, to[3] = {3400, 3000, 120};
    std::memcpy(beam.point_one, from, sizeof from);
    std::memcpy(beam.point_two, to, sizeof to);
    beam.depth = to[2];
    DisplayNode& marker = s.nodes[size_t(s.node_count++)];
    marker = DisplayNode{};
    marker.draw = marker_draw;
    marker.flags = NODE_PLAIN;
    marker.extra = 12;
    const float lo[3] = {2200, 1800, 200}, hi[3] = {2210, 1810, 210};
    std::memcpy(marker.point_one, lo, sizeof lo);
    std::memcpy(marker.point_two, hi, sizeof hi);
    const float mc[3] = {2205, 1805, 205};
    marker.depth = depth_of(mc);
}

// Transforms the room's vertices and draws it from the camera.
inline void room_draw(RoomScene& s) {
    const Vertex* v = bsp_vertices(s.layout);
    for (int i = 0; i < s.layout.vertex_count; ++i) {
        const float p[3] = {v[i].x, v[i].y, v[i].z};
        transform_and_project(camera.world_to_view, p, s.projected[size_t(i)]);
    }
    material_list = s.table.data();
    material_list_count = int32_t(s.table.size());
    room_build_nodes(s);
    const float eye[3] = {camera.eye[0], camera.eye[1], camera.eye[2]};
    draw_bsp_world(eye, bsp_nodes(s.layout), bsp_polygons(s.layout), s.projected.data(), s.node_count,
                   s.nodes.data());
}
