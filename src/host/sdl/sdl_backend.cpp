// The SDL2 backend: a real window for players.
//
// The 640x480 8-bit image is turned into 32-bit colour through the palette each time the
// front surface changes, and scaled to the window with nearest-neighbour sampling, keeping
// its aspect ratio (black bars where the window's shape differs).  Only the rows that
// changed since the last present are converted and sent.  With a graphics processor the
// image goes through a streaming texture of SDL's renderer, which scales it; without one
// (no renderer, or OpenGL drawn in software) it is written straight into the window's own
// pixels (under X11 an image in memory shared with the server), which is far cheaper than
// drawing a textured rectangle on the processor and copying that to the window.
#include "host/sdl/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/backend.h"
#include "host/sdl/sdl_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace {

SDL_Window* window = nullptr;
// The texture path: SDL's renderer and a streaming texture of the screen.
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
// The window-pixels path: the window's own surface (null until fetched, and again after
// a resize, which invalidates it).
bool use_window_pixels = false;
SDL_Surface* window_pixels = nullptr;
bool video_up = false;
// The last image shown and its colours, so that only what changed is converted again and
// the window can be redrawn when it is uncovered or resized.
std::vector<uint8_t> shown(size_t(HOST_SCREEN_WIDTH) * HOST_SCREEN_HEIGHT, 0);
uint32_t shown_rgb[256];   // 0xRRGGBB of each palette entry
uint32_t shown_pixel[256]; // the same in the destination's pixel format
bool shown_valid = false;  // false: everything is converted on the next present
// The screen column each window column shows when the image is scaled.
std::vector<uint16_t> scaled_columns;
SdlPresentTimes present_times;
// The warp back to the centre comes back as a motion event; it carries no movement.
bool swallow_warp_motion = false;
int warp_x = 0, warp_y = 0;
uint32_t mouse_buttons = 0;
// Keyboard focus as the window events report it.  Without it the pointer is not pulled
// back to the centre (it would be trapped there), so its motion is not reported either.
bool has_focus = false;
// A window-message queue holds at most one pending mouse move, with the latest position:
// the game turns each move into the distance from the centre it warps back to, so every
// extra move of one batch would count the same way again.
bool motion_pending = false;
HostMessage pending_motion = {};

void flush_motion() {
    if (!motion_pending) return;
    motion_pending = false;
    host_core_post(pending_motion);
}

// Every message but a mouse move goes out behind the move before it, in order.
void post(const HostMessage& msg) {
    flush_motion();
    host_core_post(msg);
}

// A test hook, off unless ZUL_PRESENT_LOG names a file: every present appends a line
// "HASH COLOURS", an FNV-1a hash of the 640x480 colour indices and then of the 256 colours
// they are shown in, and how many distinct indices the picture uses (1: a cleared
// screen).  A window test finds single frames by it, which a dump taken from outside
// cannot catch: the first frame of a level, say, is on screen for a few milliseconds.
std::FILE* present_log = nullptr;

void present_log_open() {
    const char* path = SDL_getenv("ZUL_PRESENT_LOG");
    if (!path || !*path) return;
    present_log = std::fopen(path, "a");
    // Whole lines, so that a reader never sees half of one.
    if (present_log) std::setvbuf(present_log, nullptr, _IOLBF, 0);
}

void present_log_write(const uint8_t* pixels, int pitch, const uint32_t rgb[256]) {
    uint64_t hash = 1469598103934665603ull;
    bool used[256] = {};
    int colours = 0;
    for (int y = 0; y < HOST_SCREEN_HEIGHT; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(pitch);
        for (int x = 0; x < HOST_SCREEN_WIDTH; ++x) {
            hash = (hash ^ row[x]) * 1099511628211ull;
            if (!used[row[x]]) {
                used[row[x]] = true;
                ++colours;
            }
        }
    }
    for (int i = 0; i < 256; ++i)
        for (int shift : {16, 8, 0}) hash = (hash ^ ((rgb[i] >> shift) & 0xFF)) * 1099511628211ull;
    std::fprintf(present_log, "%016llx %d\n", static_cast<unsigned long long>(hash), colours);
}

void post_key(bool down, bool alt, int code) {
    HostMsg kind = down ? (alt ? HostMsg::SysKeyDown : HostMsg::KeyDown)
                        : (alt ? HostMsg::SysKeyUp : HostMsg::KeyUp);
    post({kind, 0, host_key_lparam(code & 0xFF, (code & SDL_PC_EXTENDED) != 0)});
}

// Where the 640x480 image lands in the window: as large as fits with its aspect kept.
// The window's size in output pixels.
void output_size(int* w, int* h) {
    *w = HOST_SCREEN_WIDTH;
    *h = HOST_SCREEN_HEIGHT;
    if (renderer)
        SDL_GetRendererOutputSize(renderer, w, h);
    else if (window_pixels)
        *w = window_pixels->w, *h = window_pixels->h;
    else if (window)
        SDL_GetWindowSizeInPixels(window, w, h);
}

SDL_Rect image_rect() {
    int w, h;
    output_size(&w, &h);
    SDL_Rect r;
    if (int64_t(w) * HOST_SCREEN_HEIGHT > int64_t(h) * HOST_SCREEN_WIDTH) {
        r.h = h;
        r.w = int(int64_t(h) * HOST_SCREEN_WIDTH / HOST_SCREEN_HEIGHT);
    } else {
        r.w = w;
        r.h = int(int64_t(w) * HOST_SCREEN_HEIGHT / HOST_SCREEN_WIDTH);
    }
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

uint64_t now_ticks() { return SDL_GetPerformanceCounter(); }

double ticks_to_us(uint64_t t) { return double(t) * 1e6 / double(SDL_GetPerformanceFrequency()); }

// Rows y0 .. y1 of the shown image into 4-byte pixels, out_pitch bytes a row.
void convert_rows(uint8_t* out, int out_pitch, int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
        const uint8_t* src = shown.data() + size_t(y) * HOST_SCREEN_WIDTH;
        auto* dst = reinterpret_cast<uint32_t*>(out + size_t(y - y0) * size_t(out_pitch));
        for (int x = 0; x < HOST_SCREEN_WIDTH; x += 4) {
            const uint32_t a = shown_pixel[src[x]], b = shown_pixel[src[x + 1]];
            const uint32_t c = shown_pixel[src[x + 2]], d = shown_pixel[src[x + 3]];
            dst[x] = a;
            dst[x + 1] = b;
            dst[x + 2] = c;
            dst[x + 3] = d;
        }
    }
}

// The texture path: the rows into the texture, the texture onto the window.
void render_frame() {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_Rect dst = image_rect();
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
}

void texture_rows(int y0, int y1) {
    const uint64_t t0 = now_ticks();
    const SDL_Rect rows = {0, y0, HOST_SCREEN_WIDTH, y1 - y0 + 1};
    void* out = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, &rows, &out, &pitch) != 0) return;
    convert_rows(static_cast<uint8_t*>(out), pitch, y0, y1);
    SDL_UnlockTexture(texture);
    const uint64_t t1 = now_ticks();
    render_frame();
    const uint64_t t2 = now_ticks();
    SDL_RenderPresent(renderer);
    const uint64_t t3 = now_ticks();
    present_times.convert_us += ticks_to_us(t1 - t0);
    present_times.copy_us += ticks_to_us(t2 - t1);
    present_times.show_us += ticks_to_us(t3 - t2);
}

void map_colours();

// The window-pixels path.  The surface is fetched again after a resize, and the bars
// around the image are cleared then.
SDL_Surface* fetch_window_pixels() {
    if (window_pixels) return window_pixels;
    window_pixels = SDL_GetWindowSurface(window);
    if (window_pixels && window_pixels->format->BytesPerPixel == 4) {
        SDL_FillRect(window_pixels, nullptr, SDL_MapRGB(window_pixels->format, 0, 0, 0));
        map_colours();
        shown_valid = false;
        return window_pixels;
    }
    window_pixels = nullptr;
    return nullptr;
}

void window_rows(int y0, int y1) {
    const uint64_t t0 = now_ticks();
    SDL_Surface* s = window_pixels;
    const SDL_Rect r = image_rect();
    SDL_LockSurface(s);
    auto* pixels = static_cast<uint8_t*>(s->pixels);
    SDL_Rect changed;
    if (r.w == HOST_SCREEN_WIDTH && r.h == HOST_SCREEN_HEIGHT) {
        convert_rows(pixels + size_t(r.y + y0) * size_t(s->pitch) + size_t(r.x) * 4, s->pitch, y0, y1);
        changed = {r.x, r.y + y0, r.w, y1 - y0 + 1};
    } else if (r.w > 0 && r.h > 0) {
        // Nearest neighbour: window row oy shows screen row (oy - r.y) x 480 / r.h, and
        // column ox screen column ox x 640 / r.w (a table, not a division a pixel).
        if (scaled_columns.size() != size_t(r.w)) {
            scaled_columns.resize(size_t(r.w));
            for (int ox = 0; ox < r.w; ++ox) scaled_columns[size_t(ox)] = uint16_t(int64_t(ox) * HOST_SCREEN_WIDTH / r.w);
        }
        const uint16_t* column = scaled_columns.data();
        const int oy0 = r.y + int((int64_t(y0) * r.h + HOST_SCREEN_HEIGHT - 1) / HOST_SCREEN_HEIGHT);
        const int oy1 = r.y + int((int64_t(y1 + 1) * r.h + HOST_SCREEN_HEIGHT - 1) / HOST_SCREEN_HEIGHT) - 1;
        int64_t last_row = -1;
        for (int oy = oy0; oy <= oy1; ++oy) {
            const int64_t row = int64_t(oy - r.y) * HOST_SCREEN_HEIGHT / r.h;
            auto* dst = reinterpret_cast<uint32_t*>(pixels + size_t(oy) * size_t(s->pitch)) + r.x;
            // A screen row shown on several window rows is converted once.
            if (row == last_row) {
                std::memcpy(dst, reinterpret_cast<const uint8_t*>(dst) - s->pitch, size_t(r.w) * 4);
                continue;
            }
            last_row = row;
            const uint8_t* src = shown.data() + size_t(row) * HOST_SCREEN_WIDTH;
            for (int ox = 0; ox < r.w; ++ox) dst[ox] = shown_pixel[src[column[ox]]];
        }
        changed = {r.x, oy0, r.w, oy1 - oy0 + 1};
    } else {
        changed = {0, 0, 0, 0};
    }
    SDL_UnlockSurface(s);
    const uint64_t t1 = now_ticks();
    if (changed.w > 0 && changed.h > 0) SDL_UpdateWindowSurfaceRects(window, &changed, 1);
    const uint64_t t2 = now_ticks();
    present_times.convert_us += ticks_to_us(t1 - t0);
    present_times.show_us += ticks_to_us(t2 - t1);
}

// Shows the rows of the shown image that changed (all of them when !shown_valid).
void show_rows(int y0, int y1) {
    if (y0 > y1) return;
    if (use_window_pixels) {
        if (fetch_window_pixels()) window_rows(y0, y1);
    } else if (renderer && texture) {
        texture_rows(y0, y1);
    }
    present_times.presents++;
}

// The whole image again (uncovered, resized, or first shown).
void draw_frame() {
    if (!window) return;
    if (use_window_pixels) fetch_window_pixels();
    shown_valid = true;
    show_rows(0, HOST_SCREEN_HEIGHT - 1);
}

// The destination's pixel for each entry of shown_rgb.
void map_colours() {
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = shown_rgb[i];
        if (use_window_pixels && window_pixels)
            shown_pixel[i] = SDL_MapRGB(window_pixels->format, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
        else
            shown_pixel[i] = 0xFF000000u | c;
    }
}

// Window pixels (as events report them) to screen pixels of the 640x480 image.
void window_to_screen(int wx, int wy, int* x, int* y) {
    SDL_Rect r = image_rect();
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    output_size(&ow, &oh);
    // Events come in window units, which differ from output pixels on scaled desktops.
    if (ww > 0 && wh > 0) {
        wx = int(int64_t(wx) * ow / ww);
        wy = int(int64_t(wy) * oh / wh);
    }
    *x = r.w > 0 ? int(int64_t(wx - r.x) * HOST_SCREEN_WIDTH / r.w) : 0;
    *y = r.h > 0 ? int(int64_t(wy - r.y) * HOST_SCREEN_HEIGHT / r.h) : 0;
}

// True when SDL's renderer draws with a graphics processor: accelerated, and (for the
// OpenGL renderers) not one of the rasterisers that draw OpenGL on the processor.
bool renderer_uses_gpu(SDL_Renderer* r) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) != 0 || !(info.flags & SDL_RENDERER_ACCELERATED)) return false;
    if (SDL_strncasecmp(info.name, "opengl", 6) != 0) return true;
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get_string ? get_string(0x1F01) : nullptr;  // GL_RENDERER
    if (!name) return true;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software", "swr"})
        if (SDL_strcasestr(reinterpret_cast<const char*>(name), soft)) return false;
    return true;
}

// Whether the machine could have a graphics processor at all.  On Linux every driver that
// draws OpenGL on one has a device node (the kernel's rendering manager under /dev/dri, or
// NVIDIA's own); without any, SDL's renderer can only be software OpenGL.
bool gpu_device_possible() {
#if defined(__linux__)
    std::error_code ec;
    if (std::filesystem::directory_iterator("/dev/dri", ec) != std::filesystem::directory_iterator()) return true;
    return std::filesystem::exists("/dev/nvidiactl", ec);
#else
    return true;
#endif
}

int gpu_probes = 0;

// The path chosen by ZUL_PRESENT ("window" or "texture"), else by looking for a graphics
// processor on a hidden window of its own.  That look starts OpenGL, a tenth of a second
// when it is drawn in software, so it is left out where no graphics processor can be.
bool want_window_pixels() {
    const char* asked = SDL_getenv("ZUL_PRESENT");
    if (asked && SDL_strcasecmp(asked, "window") == 0) return true;
    if (asked && SDL_strcasecmp(asked, "texture") == 0) return false;
    if (!gpu_device_possible()) return true;
    ++gpu_probes;
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    if (!probe) return false;
    SDL_Renderer* r = SDL_CreateRenderer(probe, -1, SDL_RENDERER_ACCELERATED);
    const bool gpu = r && renderer_uses_gpu(r);
    if (r) SDL_DestroyRenderer(r);
    SDL_DestroyWindow(probe);
    return !gpu;
}

bool make_renderer() {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    shown_valid = false;
    if (want_window_pixels()) {
        // The driver's own window pixels, not a texture SDL would draw them through.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        use_window_pixels = true;
        if (fetch_window_pixels()) return true;
        use_window_pixels = false;
    }
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        SDL_Log("cannot draw into the window: %s", SDL_GetError());
        return false;
    }
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                HOST_SCREEN_WIDTH, HOST_SCREEN_HEIGHT);
    if (!texture) {
        SDL_Log("cannot make the screen texture: %s", SDL_GetError());
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
        return false;
    }
    return true;
}

// Registering the class needs no display; video starts with the window, so that a
// missing display is the window's failure.
bool video_init() { return true; }

// True when the comma-separated driver list asked for (SDL_VIDEODRIVER) names this driver.
bool driver_asked_for(const char* driver) {
    const char* list = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (!list || !driver) return false;
    const size_t len = std::strlen(driver);
    for (const char* p = list; *p;) {
        const char* end = std::strchr(p, ',');
        const size_t n = end ? size_t(end - p) : std::strlen(p);
        if (n == len && SDL_strncasecmp(p, driver, len) == 0) return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

// SDL falls back to drivers that show nothing when no display server answers; without
// this check the game would run invisibly.  Tests choose them on purpose.
bool driver_shows_nothing(const char* driver) {
    for (const char* name : {"offscreen", "dummy", "evdev"})
        if (SDL_strcasecmp(driver, name) == 0) return true;
    return false;
}

void no_display(const char* why) {
    std::fprintf(stderr,
                 "zul: no display could be opened%s%s (is DISPLAY or WAYLAND_DISPLAY set?)\n",
                 why ? ": " : "", why ? why : "");
}

bool start_video() {
    if (video_up) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        no_display(SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (driver_shows_nothing(driver) && !driver_asked_for(driver))) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        no_display(nullptr);
        return false;
    }
    video_up = true;
    return true;
}

bool window_create(const char* title, int width, int height, bool topmost, bool windowed) {
    if (window) return true;
    if (!start_video()) return false;
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (windowed)
        flags |= SDL_WINDOW_RESIZABLE;
    else
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (topmost && !windowed) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                              height, flags);
    if (!window) {
        SDL_Log("cannot open the window: %s", SDL_GetError());
        return false;
    }
    if (!make_renderer()) {
        SDL_DestroyWindow(window);
        window = nullptr;
        return false;
    }
    has_focus = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    std::fill(shown.begin(), shown.end(), uint8_t(0));
    std::fill(std::begin(shown_rgb), std::end(shown_rgb), 0u);
    map_colours();
    draw_frame();
    present_log_open();
    return true;
}

void window_focus() {
    if (window) SDL_RaiseWindow(window);
}

void poll_events() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        sdl_input_event(ev);
        switch (ev.type) {
        case SDL_QUIT:
            post({HostMsg::Destroy, 0, 0});
            break;
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                has_focus = true;
                post({HostMsg::ActivateApp, 1, 0});
                post({HostMsg::SetFocus, 0, 0});
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                has_focus = false;
                post({HostMsg::KillFocus, 0, 0});
                post({HostMsg::ActivateApp, 0, 0});
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                // The window's pixels go with its old size.
                window_pixels = nullptr;
                draw_frame();
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                draw_frame();
                break;
            default:
                break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Held keys repeat as key-down messages, as on the PC.
            int codes[2];
            const int n = sdl_key_codes(ev.key, codes);
            bool down = ev.type == SDL_KEYDOWN;
            bool alt = (ev.key.keysym.mod & KMOD_ALT) != 0;
            for (int i = 0; i < n; ++i) post_key(down, alt, codes[i]);
            break;
        }
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int x, y;
            HostMsg kind = HostMsg::MouseMove;
            if (ev.type == SDL_MOUSEMOTION) {
                if (!has_focus) break;
                window_to_screen(ev.motion.x, ev.motion.y, &x, &y);
                if (swallow_warp_motion && std::abs(x - warp_x) <= 1 && std::abs(y - warp_y) <= 1) {
                    swallow_warp_motion = false;
                    x = warp_x;
                    y = warp_y;
                }
            } else {
                window_to_screen(ev.button.x, ev.button.y, &x, &y);
                bool down = ev.type == SDL_MOUSEBUTTONDOWN;
                uint32_t bit = 0;
                if (ev.button.button == SDL_BUTTON_LEFT) {
                    bit = HOST_MK_LBUTTON;
                    kind = down ? HostMsg::LButtonDown : HostMsg::LButtonUp;
                } else if (ev.button.button == SDL_BUTTON_RIGHT) {
                    bit = HOST_MK_RBUTTON;
                    kind = down ? HostMsg::RButtonDown : HostMsg::RButtonUp;
                } else if (ev.button.button == SDL_BUTTON_MIDDLE) {
                    bit = HOST_MK_MBUTTON;
                }
                mouse_buttons = down ? (mouse_buttons | bit) : (mouse_buttons & ~bit);
            }
            x = x < 0 ? 0 : (x >= HOST_SCREEN_WIDTH ? HOST_SCREEN_WIDTH - 1 : x);
            y = y < 0 ? 0 : (y >= HOST_SCREEN_HEIGHT ? HOST_SCREEN_HEIGHT - 1 : y);
            const HostMessage msg = {kind, mouse_buttons, host_mouse_lparam(x, y)};
            if (kind == HostMsg::MouseMove) {
                // Replaces a move still pending: nothing has been posted behind it.
                pending_motion = msg;
                motion_pending = true;
            } else {
                post(msg);
            }
            break;
        }
        default:
            break;
        }
    }
    flush_motion();
}

void (*present_hook)() = nullptr;

void present(const uint8_t* pixels, int pitch, const HostColour* palette) {
    if (use_window_pixels) fetch_window_pixels();
    uint32_t rgb[256];
    for (int i = 0; i < 256; ++i)
        rgb[i] = (uint32_t(palette[i].red) << 16) | (uint32_t(palette[i].green) << 8) | palette[i].blue;
    // A new colour shows in every row; otherwise only the rows that differ are sent.
    int y0 = HOST_SCREEN_HEIGHT, y1 = -1;
    if (!shown_valid || std::memcmp(rgb, shown_rgb, sizeof rgb) != 0) {
        std::memcpy(shown_rgb, rgb, sizeof rgb);
        map_colours();
        y0 = 0;
        y1 = HOST_SCREEN_HEIGHT - 1;
    }
    for (int y = 0; y < HOST_SCREEN_HEIGHT; ++y) {
        uint8_t* row = shown.data() + size_t(y) * HOST_SCREEN_WIDTH;
        const uint8_t* src = pixels + size_t(y) * size_t(pitch);
        if (std::memcmp(row, src, HOST_SCREEN_WIDTH) == 0) continue;
        std::memcpy(row, src, HOST_SCREEN_WIDTH);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    shown_valid = true;
    show_rows(y0, y1);
    if (present_log) present_log_write(pixels, pitch, rgb);
    if (present_hook) present_hook();
}

uint32_t time_ms() {
    if (!video_up && SDL_WasInit(SDL_INIT_TIMER) == 0) SDL_InitSubSystem(SDL_INIT_TIMER);
    return SDL_GetTicks();
}

int64_t wall_clock_s() { return int64_t(std::time(nullptr)); }

void idle(uint32_t ms) {
    // Sleep a little less than asked: the caller re-reads the clock and waits on.
    if (ms > 1) SDL_Delay(ms - 1);
}

uint64_t cycle_counter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}

bool cpuid(uint32_t leaf, uint32_t regs[4]) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (!__get_cpuid(leaf, &a, &b, &c, &d)) {
        regs[0] = regs[1] = regs[2] = regs[3] = 0;
        return leaf != 0;  // an unsupported leaf reads as zeros
    }
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
    return true;
#else
    (void)leaf;
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    return false;
#endif
}

void cursor_visible(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

void cursor_warp(int x, int y) {
    // Without the focus the pointer is left where the player put it.
    if (!window || (!renderer && !use_window_pixels) || !has_focus) return;
    // Screen position to window position (the centre of that screen pixel).
    SDL_Rect r = image_rect();
    int ww = 0, wh = 0, ow = 1, oh = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    output_size(&ow, &oh);
    int64_t px = r.x + (int64_t(2 * x + 1) * r.w) / (2 * HOST_SCREEN_WIDTH);
    int64_t py = r.y + (int64_t(2 * y + 1) * r.h) / (2 * HOST_SCREEN_HEIGHT);
    int wx = ow > 0 ? int(px * ww / ow) : int(px);
    int wy = oh > 0 ? int(py * wh / oh) : int(py);
    swallow_warp_motion = true;
    warp_x = x;
    warp_y = y;
    SDL_WarpMouseInWindow(window, wx, wy);
}

void shutdown() {
    sdl_input_shutdown();
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    window_pixels = nullptr;
    use_window_pixels = false;
    shown_valid = false;
    if (video_up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_up = false;
    mouse_buttons = 0;
    swallow_warp_motion = false;
    has_focus = false;
    motion_pending = false;
    if (present_log) std::fclose(present_log);
    present_log = nullptr;
}

const char* video_driver() { return video_up ? SDL_GetCurrentVideoDriver() : nullptr; }

}  // namespace

const HostBackend host_sdl_backend = {
    "sdl", video_init, window_create, window_focus, poll_events, present, time_ms, wall_clock_s, idle,
    cycle_counter, cpuid, cursor_visible, cursor_warp, shutdown, video_driver,
};

bool sdl_read_window(WindowShot* shot) {
    if (use_window_pixels) {
        SDL_Surface* s = fetch_window_pixels();
        if (!s) return false;
        shot->pixels.assign(size_t(s->w) * size_t(s->h), 0);
        shot->width = s->w;
        shot->height = s->h;
        SDL_LockSurface(s);
        const int rc = SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch,
                                         SDL_PIXELFORMAT_ARGB8888, shot->pixels.data(), s->w * 4);
        SDL_UnlockSurface(s);
        return rc == 0;
    }
    if (!renderer || !texture) return false;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    shot->pixels.assign(size_t(w) * size_t(h), 0);
    // Draw the frame again without showing it and read that back.
    render_frame();
    int rc = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                  shot->pixels.data(), w * 4);
    SDL_RenderPresent(renderer);
    shot->width = w;
    shot->height = h;
    return rc == 0;
}

void sdl_push_close_event() {
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
}

static void push_window_event(uint8_t event) {
    if (!window) return;
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = event;
    ev.window.windowID = SDL_GetWindowID(window);
    SDL_PushEvent(&ev);
}

void sdl_push_focus_event(bool gained) {
    push_window_event(gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}

void sdl_push_mouse_motion(int x, int y) {
    if (!window) return;
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.windowID = SDL_GetWindowID(window);
    ev.motion.x = x;
    ev.motion.y = y;
    SDL_PushEvent(&ev);
}

void sdl_push_left_button(bool down, int x, int y) {
    if (!window) return;
    SDL_Event ev{};
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.windowID = SDL_GetWindowID(window);
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.button.x = x;
    ev.button.y = y;
    SDL_PushEvent(&ev);
}

static void push_key_event(SDL_Scancode scancode, bool down, uint16_t mod) {
    if (!window) return;
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.windowID = SDL_GetWindowID(window);
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.scancode = scancode;
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
}

void sdl_push_key(const char* name, bool down, bool left_ctrl_held) {
    push_key_event(SDL_GetScancodeFromName(name), down, left_ctrl_held ? KMOD_LCTRL : KMOD_NONE);
}

void sdl_push_scancode(int usage, bool down) {
    if (usage <= SDL_SCANCODE_UNKNOWN || usage >= SDL_NUM_SCANCODES) return;
    push_key_event(SDL_Scancode(usage), down, KMOD_NONE);
}

const char* sdl_video_driver() {
    const char* driver = video_driver();
    return driver ? driver : "";
}

void sdl_resize_window(int width, int height) {
    if (!window) return;
    SDL_SetWindowSize(window, width, height);
    SDL_PumpEvents();
    window_pixels = nullptr;
    draw_frame();
}

const SdlPresentTimes& sdl_present_times() { return present_times; }

void sdl_reset_present_times() { present_times = SdlPresentTimes{}; }

const char* sdl_present_path() {
    if (!window) return "";
    if (use_window_pixels) return "window";
    SDL_RendererInfo info;
    if (renderer && SDL_GetRendererInfo(renderer, &info) == 0) return info.name;
    return "";
}

void sdl_set_present_hook(void (*hook)()) { present_hook = hook; }

int sdl_gpu_probes() { return gpu_probes; }
