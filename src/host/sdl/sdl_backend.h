// Extras of the SDL backend for its own tests (no SDL types cross this line).
#pragma once

#include <cstdint>

// Reads back what the window shows, as 0xAARRGGBB pixels of the window's output size.
// Returns false when there is no window or the read fails.
bool sdl_read_window(uint32_t* out, int max_pixels, int* width, int* height);
