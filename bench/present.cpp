// Presenting the 640x480 screen in a real window through the SDL backend, piece by piece
// (turning the changed rows into colour, drawing the texture onto the window where there
// is one, showing the result), by each way the backend can take: the window's own pixels
// and a texture of each of SDL's renderers.  Three kinds of present: every pixel changed,
// only the 600x360 view changed (as in a level frame), and nothing changed.  Needs a
// display (DISPLAY or WAYLAND_DISPLAY; under Xvfb: xvfb-run -a bench/bench_present); a
// row that cannot open its window says why and is skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/sdl/sdl_backend.h"

namespace {

constexpr int W = HOST_SCREEN_WIDTH, H = HOST_SCREEN_HEIGHT;

// The window, opened for path ("window", or "texture" with SDL's renderer named).
bool open_screen(const char* path, const char* renderer, HostSurface* primary) {
    host_shutdown();
    setenv("ZUL_PRESENT", path, 1);
    if (renderer)
        setenv("SDL_RENDER_DRIVER", renderer, 1);
    else
        unsetenv("SDL_RENDER_DRIVER");
    host_use_sdl();
    if (!host_register_window_class("ZUL") || !host_create_window("ZUL", "ZUL", 0, 0, W, H, false, true)) return false;
    if (host_display_create() != HOST_OK) return false;
    if (host_create_primary(HOST_CAPS_PRIMARYSURFACE, 0, primary) != HOST_OK) return false;
    HostColour colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
    HostPalette palette = 0;
    return host_palette_create(HOST_PAL_8BIT | HOST_PAL_ALLOW256, colours, &palette) == HOST_OK &&
           host_surface_set_palette(*primary, palette) == HOST_OK;
}

// What each present changes.
enum Change { Everything = 0, View = 1, Nothing = 2 };

// width x height: the window's size (0 for the screen's own 640x480); a larger one is
// what full screen gives on a desktop of that size.
void present_rows(benchmark::State& state, const char* path, const char* renderer, int width, int height) {
    HostSurface primary = 0;
    if (!open_screen(path, renderer, &primary)) {
        state.SkipWithError("no window: a display is needed (xvfb-run -a ...), or this renderer is missing");
        host_shutdown();
        return;
    }
    if (width > 0) sdl_resize_window(width, height);
    const int change = int(state.range(0));
    std::vector<uint8_t> images[2];
    for (int k = 0; k < 2; ++k) {
        images[k].resize(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool in_view = x >= 20 && x < 620 && y >= 60 && y < 420;
                const bool moves = change == Everything || (change == View && in_view);
                images[k][size_t(y) * W + x] = uint8_t((x * 3 + y * 5) + (moves ? k * 17 : 0));
            }
    }
    sdl_reset_present_times();
    int k = 0;
    for (auto _ : state) {
        uint8_t* px;
        int pitch;
        if (host_surface_lock(primary, &px, &pitch) != HOST_OK) break;
        for (int y = 0; y < H; ++y) std::memcpy(px + y * pitch, images[k].data() + size_t(y) * W, W);
        host_surface_unlock(primary);  // presents
        k ^= 1;
    }
    const SdlPresentTimes& t = sdl_present_times();
    const double n = double(state.iterations());
    state.counters["convert_us"] = t.convert_us / n;
    state.counters["copy_us"] = t.copy_us / n;
    state.counters["show_us"] = t.show_us / n;
    state.counters["sent"] = double(t.presents) / n;
    state.SetLabel(std::string(sdl_present_path()) + (width > 0 ? ", scaled" : "") +
                   (change == Everything ? ", every pixel changed" : change == View ? ", the view changed" : ", nothing changed"));
    host_shutdown();
}

void BM_Present(benchmark::State& state, const char* path, const char* renderer) {
    present_rows(state, path, renderer, 0, 0);
}

// The image scaled to a 1280x1024 window, with bars above and below.
void BM_PresentScaled(benchmark::State& state, const char* path, const char* renderer) {
    present_rows(state, path, renderer, 1280, 1024);
}

BENCHMARK_CAPTURE(BM_PresentScaled, window, "window", nullptr)->Arg(Everything)->Arg(View)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PresentScaled, texture_default, "texture", nullptr)->Arg(Everything)->Arg(View)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Present, window, "window", nullptr)->Arg(Everything)->Arg(View)->Arg(Nothing)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Present, texture_default, "texture", nullptr)->Arg(Everything)->Arg(View)->Arg(Nothing)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Present, texture_opengl, "texture", "opengl")->Arg(Everything)->Arg(View)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Present, texture_opengles2, "texture", "opengles2")->Arg(Everything)->Arg(View)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Present, texture_software, "texture", "software")->Arg(Everything)->Arg(View)->Unit(benchmark::kMicrosecond);

}  // namespace
