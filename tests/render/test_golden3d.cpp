// Golden frames of a compiled room with models, a beam and a marker, drawn headless from
// fixed cameras through draw_bsp_world.  The hashes are the same on every compiler and
// with the sanitizers; ZUL_GOLDEN_PNG=1 writes every frame as a PNG to look at (a
// failing frame is always written), ZUL_GOLDEN_PRINT=1 prints the hashes found.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/display.h"
#include "platform/game_state.h"
#include "platform/memblock.h"
#include "render/camera_record.h"
#include "render/draw3d.h"
#include "render/raster.h"
#include "render/vertstack.h"
#include "render/view.h"
#include "support/golden.h"
#include "support/room_scene.h"
#include "support/test_support.h"

namespace {

// Renders one room scene from five fixed cameras and compares a hash of each frame with a stored
// one. SetUp builds what a frame depends on: view buffer, drawing switches, shading rows,
// backdrop, palette and room. The test then draws each shot two or four times, changing only the
// filler set and the lane width, so the passes of a shot must agree with each other as well as
// with the stored hash.
class GoldenRoomTest : public GameTest {
protected:
    RoomScene scene;
    std::vector<uint8_t> sky;
    void SetUp() override {
        GameTest::SetUp();
        memory_pool.pool_size_kb = 16384;
        memblock_init();
        view_buffer_alloc();
        game_state.draw_frame = 1;
        game_state.sort_polygons = 1;
        game_state.split_models = 1;
        game_state.perspective_allowed = 1;
        camera.focal = camera.view_focal = 2.4f;
        // Shading rows: 0 darkens, the others tint.
        uint8_t* rows = shade_table_reserve(8);
        // Row 0 halves the position inside each run of 16 colours: index 79 is place 15 of the run
        // at 64 and becomes 64 + 7 = 71. Indices below 64 map to themselves.
        for (int r = 0; r < 8; ++r)
            for (int i = 0; i < 256; ++i) rows[r * 256 + i] = uint8_t(i >= 64 ? 64 + ((i - 64) & ~15) + ((i & 15) >> (r == 0 ? 1 : 0)) : i);
        // A backdrop of 256 x 360: bands of blue.
        sky.assign(size_t(260 * 360), 0);
        // Stored rows are 260 bytes, four more than the panorama's width, so offsets step by 260.
        // Colours stay within 144 to 159: row 12, column 32 gives 144 + 1 + 1 = 146.
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 260; ++x) sky[size_t(y) * 260 + size_t(x)] = uint8_t(144 + ((y / 12 + (x / 32) % 2) & 15));
        sky_panorama.width = 256;
        sky_panorama.height = 360;
        // The panorama only points into the fixture's vector, which must not be resized while
        // frames are drawn.
        sky_panorama.pixels = sky.data();
        sky_panorama.pixel_bytes = uint32_t(sky.size());
        sky_panorama.colour_above = 0x9F9F9F9F;
        sky_panorama.colour_below = 0x90909090;
        const datakit::Bytes palette = datakit::render_palette();
        // The shadow holds the three channels in the reverse order of the source palette.
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) palette_shadow[i][2 - c] = palette[size_t(i) * 3 + size_t(c)];
        room_scene_load(scene, 1200);
        room_add_cast(scene);
    }
    // The pool size is put back to the default so that the 16384 set here does not carry over into
    // later tests.
    void TearDown() override {
        material_list = nullptr;
        material_list_count = 0;
        materials_reset();
        view_buffer_free();
        memblock_free();
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        GameTest::TearDown();
    }
    // Carries the view's hash on over the palette with FNV-1a steps, so a changed colour alters
    // the result even when every pixel index is the same.
    static uint64_t frame_hash() {
        uint64_t h = view_hash();
        for (const auto& e : palette_shadow)
            for (uint8_t b : e) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};

struct Shot {
    const char* name;
    float eye[3];
    float yaw, pitch;
    int sort, split;
    uint64_t hash;
};

const Shot SHOTS[] = {
    {"across_the_room", {300, 300, 150}, 45, 0, 1, 1, 0x48ad0c75f7e105dcull},
    {"the_cast_close", {900, 600, 120}, 60, -5, 1, 1, 0x54b0a55ee389686cull},
    {"grilles_and_glass", {600, 1800, 200}, 0, 0, 1, 1, 0xa52e8c7a6b2e07c0ull},
    {"the_window_unsorted", {3300, 1100, 250}, 0, 10, 0, 0, 0x684edef86be9fe52ull},
    {"down_from_the_ceiling", {2000, 2000, 380}, 200, -60, 1, 0, 0x579878e53990beebull},
};

// Each set in four lanes, then (where the processor has them) in wide lanes.
TEST_F(GoldenRoomTest, FixedCamerasGiveTheStoredFramesWithEitherFillerSet) {
    const bool print = std::getenv("ZUL_GOLDEN_PRINT") != nullptr;
    const bool png = std::getenv("ZUL_GOLDEN_PNG") != nullptr;
    // The call also reports whether wide lanes are available. Passes 0 and 1 use four lanes with
    // sets 0 and 1; passes 2 and 3 repeat them in wide lanes.
    const int passes = raster_select_wide_lanes(true) ? 4 : 2;
    for (const Shot& shot : SHOTS) {
        uint64_t found[4] = {};
        for (int pass = 0; pass < passes; ++pass) {
            const int set = pass % 2;
            raster_select_fillers(set);
            raster_select_wide_lanes(pass >= 2);
            game_state.sort_polygons = shot.sort;
            game_state.split_models = shot.split;
            room_camera(shot.eye, shot.yaw, shot.pitch);
            camera.sky_yaw = shot.yaw;
            sky_draw(nullptr, VIEW_WIDTH, VIEW_HEIGHT);
            // Reset after the sky, so the check below counts the room's triangles alone.
            fill_triangle_count = 0;
            room_draw(scene);
            // Whatever drawing pushes on the vertex stack must be popped again by the end of the
            // frame.
            EXPECT_EQ(vertex_stack.count, 0) << shot.name;
            EXPECT_GT(fill_triangle_count, 20u) << shot.name;
            found[pass] = frame_hash();
            const std::string name =
                std::string("room_") + shot.name + (set ? "_family6" : "") + (pass >= 2 ? "_wide" : "");
            if (png || (shot.hash && found[pass] != shot.hash)) write_view_png(name);
        }
        if (print) std::printf("%s 0x%016llxull\n", shot.name, static_cast<unsigned long long>(found[0]));
        // Compared with pass 0 rather than the stored hash, so a filler that disagrees can be told
        // from a change common to all passes.
        for (int pass = 1; pass < passes; ++pass)
            EXPECT_EQ(found[pass], found[0]) << shot.name << ": set " << pass % 2 << (pass >= 2 ? " in wide lanes" : "")
                                             << " differs";
        EXPECT_EQ(found[0], shot.hash) << shot.name;
    }
}

}  // namespace
