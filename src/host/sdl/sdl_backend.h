// Extras of the SDL backend for its own tests (no SDL types cross this line).
#pragma once

#include <cstdint>

// Reads back what the window shows, as 0xAARRGGBB pixels of the window's output size.
// Returns false when there is no window or the read fails.
bool sdl_read_window(uint32_t* out, int max_pixels, int* width, int* height);
// Posts the event a window close produces (the test cannot click the close button).
void sdl_push_close_event();
// Resizes the window as a person dragging its border would.
void sdl_resize_window(int width, int height);
