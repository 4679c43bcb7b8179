// A geometry block on any input, fixed up, then drawn from a camera and with two moving
// items the input also gives: whatever the fix-up lets through, the walk, the clipper
// and the fillers must draw without reading or writing outside their data.
//
// Input: 5 floats of camera (eye x, y, z, yaw, pitch), a flags byte (bit 0 polygon
// sorting, bit 1 model splitting, bit 2 the family-6 fillers, bit 3 ForcePCorrect, bit 4
// span-end perspective allowed), 12 floats of a box item and a segment item, then the
// block.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_harness.h"
#include "platform/game_state.h"
#include "platform/maths.h"
#include "platform/memblock.h"
#include "platform/memhandle.h"
#include "render/camera_record.h"
#include "render/draw3d.h"
#include "render/raster.h"
#include "render/vertstack.h"
#include "render/view.h"
#include "world/loadmats.h"

namespace {

constexpr size_t HEAD = 5 * 4 + 1 + 12 * 4;

struct Texture {
    std::vector<uint8_t> texels;
    Material material = {};
    Texture(int side, int32_t flags) : texels(size_t(side) * size_t(side)) {
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 7 % 251);
        Material& m = material;
        int j = 0;
        while ((1 << j) < side) ++j;
        m.log2_width = j;
        m.width = m.height = side;
        m.flags = flags;
        m.u_mask = side - 1;
        m.v_mask = (side - 1) << j;
        m.affine_distance = 50.0f;
        m.affine_factor = 2.0f;
        if (!mem_block_register(texels.data(), texels.size())) __builtin_trap();
        m.texels = mem_handle(texels.data());
    }
};

Texture* textures[3];
std::vector<uint8_t> sky(size_t(36 * 20), 150);

// Game memory right behind the view's block: a 3D line may end on the guard row under the
// view, but nothing may reach past it.
constexpr uint8_t BEHIND_VIEW = 0x5A;
uint8_t* behind_view;

float read_float(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 8192);
    view_buffer_alloc();
    behind_view = static_cast<uint8_t*>(game_alloc(VIEW_PITCH));
    if (behind_view != view_buffer_block + VIEW_BLOCK_BYTES) __builtin_trap();
    std::memset(behind_view, BEHIND_VIEW, VIEW_PITCH);
    // A refused block ends the program through the fatal exit: the view stays for the next input.
    exit_step_register(ExitStep::ViewBuffer, nullptr);
    raster_tables_init();
    textures[0] = new Texture(16, 0);
    textures[1] = new Texture(32, 2);
    textures[2] = new Texture(8, 3);
    sky_panorama.width = 32;
    sky_panorama.height = 20;
    sky_panorama.pixels = sky.data();
    sky_panorama.pixel_bytes = uint32_t(sky.size());
    camera.focal = camera.view_focal = 2.4f;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < HEAD || size > (1 << 20)) return 0;
    level_area_reset();
    const size_t block_size = size - HEAD;
    auto* block = static_cast<uint8_t*>(level_alloc(uint32_t(block_size)));
    if (block_size) std::memcpy(block, data + HEAD, block_size);
    BspLayout g = {};
    if (!fuzz_run([&] { bsp_block_fixup(block, uint32_t(block_size), "FUZZ", &g); })) return 0;
    BspNode* nodes = bsp_nodes(g);
    const Vertex* vertices = bsp_vertices(g);
    if (!nodes) return 0;

    // The camera.
    const float eye[3] = {read_float(data), read_float(data + 4), read_float(data + 8)};
    float sy, cy, sp, cp;
    sincos_deg(read_float(data + 12), sy, cy);
    sincos_deg(read_float(data + 16), sp, cp);
    const float rows[3][3] = {{sy, -cy, 0}, {cy * sp, sy * sp, -cp}, {cy * cp, sy * cp, sp}};
    Matrix34 view;
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 3; ++i) view.m[r][i] = rows[r][i];
        view.m[r][3] = -(rows[r][0] * eye[0] + rows[r][1] * eye[1] + rows[r][2] * eye[2]);
    }
    camera.world_to_view = view;
    const uint8_t flags = data[20];
    game_state.draw_frame = 1;
    game_state.sort_polygons = flags & 1;
    game_state.split_models = (flags >> 1) & 1;
    raster_select_fillers((flags >> 2) & 1);
    config.force_p_correct = (flags >> 3) & 1;
    game_state.perspective_allowed = (flags >> 4) & 1;
    uint8_t* shades = shade_table_reserve(2);
    for (int i = 0; i < 512; ++i) shades[i] = uint8_t(255 - i);

    std::vector<ProjectedVertex> projected(size_t(g.vertex_count) + 1);
    for (int i = 0; i < g.vertex_count; ++i) {
        const float p[3] = {vertices[i].x, vertices[i].y, vertices[i].z};
        transform_and_project(view, p, projected[size_t(i)]);
    }
    std::vector<Material*> table(size_t(g.texture_name_count) + 1);
    for (size_t i = 0; i < table.size(); ++i) table[i] = i % 4 == 3 ? nullptr : &textures[i % 4]->material;
    material_list = table.data();
    material_list_count = int32_t(table.size());

    std::vector<DisplayNode> items(DISPLAY_NODE_MAX);
    for (int k = 0; k < 2; ++k) {
        DisplayNode& n = items[size_t(k)];
        n.draw = beam_node_draw;
        n.flags = k ? NODE_SEGMENT | NODE_SEGMENT_SPLIT : 0;
        for (int i = 0; i < 3; ++i) {
            n.point_one[i] = read_float(data + 21 + 24 * k + 4 * i);
            n.point_two[i] = read_float(data + 21 + 24 * k + 12 + 4 * i);
        }
        n.depth = n.point_two[2];
    }
    view_buffer_fill_sky();
    draw_bsp_world(eye, nodes, bsp_polygons(g), projected.data(), 2, items.data());
    if (vertex_stack.count != 0 || vertex_stack.levels != 0) __builtin_trap();
    for (int i = 0; i < VIEW_PITCH; ++i)
        if (view_buffer_block[i] != VIEW_GUARD_TOP || behind_view[i] != BEHIND_VIEW) __builtin_trap();
    material_list = nullptr;
    material_list_count = 0;
    return 0;
}
