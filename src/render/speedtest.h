// The speed test the front end runs on slow machines and the performance screen offers:
// a moving textured pattern under "FAILWAIT" for up to ten seconds, giving a rating.
#pragma once

#include <cstdint>

// Draws frames until the rating settles (after 3 s) or 10 s have passed; returns it.
float speed_test();
// One frame of the pattern into the view buffer.
void speed_test_draw();
// The pattern's 8 x 12 triangles at phase degrees (which then grows by 3), textured with
// material; the performance screen spins its own texture with it.
struct Material;
void speed_test_grid_draw(const Material& material, float& phase);
// The pattern's 256 x 256 texture ("wibble"): taken, described by material and its texels
// left to the caller to fill; then given back with its material's handle.
uint8_t* test_texture_take(Material& material);
void test_texture_give_back(Material& material, uint8_t* texels);

// Called after every frame of the test (null: nothing); tests move the clock here.
extern void (*speed_test_frame_hook)();
// The pattern's phase in degrees.
extern float speed_test_phase;
