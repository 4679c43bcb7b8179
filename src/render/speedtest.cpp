/*
 * Measures drawing speed by timing a moving pattern of 96 textured triangles a frame, and returns
 * a rating that grows as the average frame step shrinks. speed_test borrows a texture from
 * test_texture_take, fills it, loops over draw, present and end_frame, then gives the texture
 * back. The pattern and the texture pair take their material and phase as arguments, so they also
 * work outside the timed loop.
 */
#include "render/speedtest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/display.h"
#include "platform/fonttable.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/maths.h"
#include "platform/memhandle.h"
#include "platform/memmgr.h"
#include "platform/text.h"
#include "render/raster.h"
#include "render/view.h"

// Called once a frame when set, after end_frame and with the frame limiter already restored; the
// last frame gets its call too.
void (*speed_test_frame_hook)();
// In degrees, and not reset between runs: a new test carries on from where the last one stopped.
float speed_test_phase;

namespace {

constexpr int TEXTURE_SIDE = 256;

Material test_material;

}  // namespace

void speed_test_draw() { speed_test_grid_draw(test_material, speed_test_phase); }

void speed_test_grid_draw(const Material& material, float& phase) {
    // The corners share one set of offsets 120 degrees apart on an ellipse, so all the triangles
    // turn in step, a full turn in 120 calls.
    float offset[3][2];
    for (int k = 0; k < 3; ++k) {
        const float p = phase + 120.0f * float(k);
        offset[k][0] = 80.0f * sin_deg(p);
        offset[k][1] = 50.0f * cos_deg(p);
    }
    phase += 3.0f;
    constexpr float depth[3] = {100.0f, 75.0f, 50.0f};
    constexpr float uv[3][2] = {{1, 1}, {254, 1}, {1, 254}};
    game_state.perspective_polygon = 0;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 12; ++j) {
            ScreenCorner c[3];
            for (int k = 0; k < 3; ++k) {
                c[k].sx = std::clamp(34.1667f + 48.3333f * float(j) + offset[k][0], 10.0f, 590.0f);
                c[k].sy = std::clamp(219.125f + 18.25f * float(i) + offset[k][1], 210.0f, 356.0f);
                c[k].z = depth[k];
                c[k].u = uv[k][0];
                c[k].v = uv[k][1];
            }
            // Three compares sort the corners by sy, top first; swapping whole corners keeps depth
            // and texture coordinates with their position.
            if (c[1].sy < c[0].sy) std::swap(c[0], c[1]);
            if (c[2].sy < c[1].sy) std::swap(c[1], c[2]);
            if (c[1].sy < c[0].sy) std::swap(c[0], c[1]);
            tri_textured_persp(material, c[0], c[1], c[2]);
        }
}

// The caller owns the returned block and must pass it back with the same material.
uint8_t* test_texture_take(Material& material) {
    auto* texels = static_cast<uint8_t*>(MEM_ALLOC_OR_EXIT(TEXTURE_SIDE * TEXTURE_SIDE, "wibble"));
    const bool registered = mem_block_register(texels, TEXTURE_SIDE * TEXTURE_SIDE);
    material = Material{};
    material.log2_width = 8;
    material.width = TEXTURE_SIDE;
    material.height = TEXTURE_SIDE;
    material.u_mask = 255;
    material.v_mask = 0xFF00;
    material.minus_width = -TEXTURE_SIDE;
    // The fillers reach texels through a handle; without one the pattern draws nothing.
    material.texels = registered ? mem_handle(texels) : MEM_HANDLE_NULL;
    std::memcpy(material.name, "wibble", 6);
    return texels;
}

void test_texture_give_back(Material& material, uint8_t* texels) {
    if (!texels) return;
    // A set handle means the block was registered, so it is unregistered before its memory goes.
    if (material.texels) mem_block_unregister(texels);
    material.texels = MEM_HANDLE_NULL;
    MEM_FREE(texels);
}

float speed_test() {
    uint8_t* texels = test_texture_take(test_material);
    for (int r = 0; r < TEXTURE_SIDE; ++r)
        for (int i = 0; i < TEXTURE_SIDE; ++i) texels[r * TEXTURE_SIDE + i] = uint8_t(240 + ((3 * r + 7 * i) & 15));

    float elapsed = 0, second = 0, total_step = 0, previous = 100.0f, rating = 100.0f;
    int count = 0;
    font_table_get("FAILWAIT");  // a table without it is fatal
    const char* wait_text = font_table_text("FAILWAIT");
    while (elapsed < 10.0f) {
        view_buffer_clear();
        speed_test_draw();
        if (wait_text) text_draw_small_centred(0, 200, wait_text);
        elapsed += frame_timing.frame_time;
        second += frame_timing.frame_time;
        count++;
        total_step += frame_timing.step;
        // The average runs over the whole test; its floor of 0.1 avoids a division by zero and
        // caps the rating at 1250. An average step of 2.5 rates 50.
        const float average = std::max(total_step / float(count), 0.1f);
        rating = 125.0f / average;
        char line[32];
        std::snprintf(line, sizeof line, "%d", int(rating + 0.5f));
        text_draw_small(0, 300, 300, line);
        const int minutes = int(elapsed / 60.0f);
        std::snprintf(line, sizeof line, "%d:%.1f", minutes, double(elapsed - 60.0f * float(minutes)));
        text_draw_small(0, 300, 330, line);
        present_view();
        const int32_t limiter = game_state.frame_limiter;
        game_state.frame_limiter = 0;
        end_frame();
        game_state.frame_limiter = limiter;
        if (speed_test_frame_hook) speed_test_frame_hook();
        if (second > 1.0f) {
            // Ends early once the rating settles: 52 after 50 differs by 0.038, under 0.05.
            if (elapsed > 3.0f && std::fabs(rating - previous) / rating < 0.05f) break;
            second = 0;
            previous = rating;
        }
    }
    test_texture_give_back(test_material, texels);
    return rating;
}
