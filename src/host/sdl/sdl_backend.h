// Extras of the SDL backend for its own tests (no SDL types cross this line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What the window shows, as 0xAARRGGBB pixels of the window's output size.
struct WindowShot {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    // The colour at (x, y) as 0xRRGGBB; 0xFFFFFFFF outside the window.
    uint32_t rgb(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
        return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu;
    }
};
// Reads back the window; false when there is no window or the read fails.
bool sdl_read_window(WindowShot* shot);
// Posts the event a window close produces (the test cannot click the close button).
void sdl_push_close_event();
// Posts the events of the window gaining or losing the keyboard focus, of the pointer
// moving to window position (x, y), and of the left button going down or up there.
void sdl_push_focus_event(bool gained);
void sdl_push_mouse_motion(int x, int y);
void sdl_push_left_button(bool down, int x, int y);
// Posts a key event of the key SDL names so ("Pause", "A", "Left Ctrl"), with or without
// left Ctrl among the modifiers held.
void sdl_push_key(const char* name, bool down, bool left_ctrl_held);
// Posts a key event by the key's USB usage number (SDL's scancode), for keys SDL has no
// name for (100: the ISO key beside left Shift).
void sdl_push_scancode(int usage, bool down);
// The video driver SDL runs on ("x11", "offscreen", ...), or "" before the window opens.
const char* sdl_video_driver();
// Resizes the window as a person dragging its border would.
void sdl_resize_window(int width, int height);
// Called after every present of the screen (a palette upload presents too), so a test can
// read back each step of a fade; null for none.
void sdl_set_present_hook(void (*hook)());

// Where the presents' time went since the last reset: turning the changed rows into
// colour (with the texture path, into the texture), drawing the texture onto the window
// (texture path only), and showing it (the renderer's present, or sending the window's
// changed pixels).  presents counts the presents that sent anything.
struct SdlPresentTimes {
    double convert_us = 0, copy_us = 0, show_us = 0;
    int64_t presents = 0;
};
const SdlPresentTimes& sdl_present_times();
void sdl_reset_present_times();
// How the screen reaches the window: "window" (its own pixels), the name of SDL's renderer
// ("opengl", "software", ...), or "" before the window opens.  ZUL_PRESENT ("window" or
// "texture") chooses; without it, the window's pixels serve unless a graphics processor
// draws for SDL's renderer.
const char* sdl_present_path();
// How many times a window looked for a graphics processor (with an OpenGL renderer on a
// hidden window of its own); it does not where ZUL_PRESENT chooses, or where the machine
// has no graphics device.
int sdl_gpu_probes();
