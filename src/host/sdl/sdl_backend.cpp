// The SDL2 backend: a real window for players.
//
// The 640x480 8-bit image is turned into 32-bit colour through the palette each time the
// front surface changes, and scaled to the window with nearest-neighbour sampling, keeping
// its aspect ratio (black bars where the window's shape differs).
#include "host/sdl/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "host/backend.h"
#include "host/sdl/sdl_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace {

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
bool video_up = false;
// Last image shown, so the window can be redrawn when it is uncovered or resized.
std::vector<uint32_t> frame(size_t(HOST_SCREEN_WIDTH) * HOST_SCREEN_HEIGHT, 0);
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

void post_key(bool down, bool alt, int code) {
    HostMsg kind = down ? (alt ? HostMsg::SysKeyDown : HostMsg::KeyDown)
                        : (alt ? HostMsg::SysKeyUp : HostMsg::KeyUp);
    post({kind, 0, host_key_lparam(code & 0xFF, (code & SDL_PC_EXTENDED) != 0)});
}

// Where the 640x480 image lands in the window: as large as fits with its aspect kept.
SDL_Rect image_rect() {
    int w = HOST_SCREEN_WIDTH, h = HOST_SCREEN_HEIGHT;
    if (renderer) SDL_GetRendererOutputSize(renderer, &w, &h);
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

void render_frame() {
    SDL_UpdateTexture(texture, nullptr, frame.data(), HOST_SCREEN_WIDTH * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_Rect dst = image_rect();
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
}

void draw_frame() {
    if (!renderer || !texture) return;
    render_frame();
    SDL_RenderPresent(renderer);
}

// Window pixels (as events report them) to screen pixels of the 640x480 image.
void window_to_screen(int wx, int wy, int* x, int* y) {
    SDL_Rect r = image_rect();
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    // Events come in window units, which differ from output pixels on scaled desktops.
    if (ww > 0 && wh > 0) {
        wx = int(int64_t(wx) * ow / ww);
        wy = int(int64_t(wy) * oh / wh);
    }
    *x = r.w > 0 ? int(int64_t(wx - r.x) * HOST_SCREEN_WIDTH / r.w) : 0;
    *y = r.h > 0 ? int(int64_t(wy - r.y) * HOST_SCREEN_HEIGHT / r.h) : 0;
}

bool make_renderer() {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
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
    std::fill(frame.begin(), frame.end(), 0xFF000000u);
    draw_frame();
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
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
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
    uint32_t argb[256];
    for (int i = 0; i < 256; ++i)
        argb[i] = 0xFF000000u | (uint32_t(palette[i].red) << 16) |
                  (uint32_t(palette[i].green) << 8) | palette[i].blue;
    for (int y = 0; y < HOST_SCREEN_HEIGHT; ++y) {
        const uint8_t* src = pixels + y * pitch;
        uint32_t* dst = frame.data() + y * HOST_SCREEN_WIDTH;
        for (int x = 0; x < HOST_SCREEN_WIDTH; ++x) dst[x] = argb[src[x]];
    }
    draw_frame();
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
    if (!window || !renderer || !has_focus) return;
    // Screen position to window position (the centre of that screen pixel).
    SDL_Rect r = image_rect();
    int ww = 0, wh = 0, ow = 1, oh = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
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
    if (video_up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_up = false;
    mouse_buttons = 0;
    swallow_warp_motion = false;
    has_focus = false;
    motion_pending = false;
}

const char* video_driver() { return video_up ? SDL_GetCurrentVideoDriver() : nullptr; }

}  // namespace

const HostBackend host_sdl_backend = {
    "sdl", video_init, window_create, window_focus, poll_events, present, time_ms, wall_clock_s, idle,
    cycle_counter, cpuid, cursor_visible, cursor_warp, shutdown, video_driver,
};

bool sdl_read_window(WindowShot* shot) {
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
    draw_frame();
}

void sdl_set_present_hook(void (*hook)()) { present_hook = hook; }
