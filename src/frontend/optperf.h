// The performance screen (pause screen 6): a spinning textured grid drawn as fast as the
// machine can, its average frame step as a bar beside three reference machines, and on
// confirm a page of system diagnostics.
#pragma once

#include <cstdint>

#include "render/materials.h"

constexpr int PERF_TEXTURE_SIDE = 256;
constexpr int PERF_AVERAGE_FRAMES = 3600;  // past this the average restarts from itself
// Steps of the three reference machines.
constexpr float PERF_REFERENCE_STEPS[3] = {2.83f, 1.93f, 1.25f};

struct PerfTest {
    uint8_t* texture;  // PERF_TEXTURE_SIDE squared texels
    Material material;
    float spin;        // degrees
    int32_t frames;
    float step_sum;
    float elapsed;     // seconds
    int32_t paused;
    int32_t page_up;   // the diagnostics page is shown
};
extern PerfTest perf_test;

void perf_test_open();
void perf_test_step();
void perf_test_close();
void diagnostics_page();
// The bar of a machine whose average frame step is step, on row 0-3.
void perf_bar_draw(int row, float step);
void perf_test_scene_draw();
