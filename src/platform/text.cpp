#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/host.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/fonttable.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/readbin.h"
#include "platform/window.h"

TextHooks text_hooks;
float text_blink_counter;

namespace {

constexpr int VIEW_BYTES = VIEW_WIDTH * VIEW_HEIGHT;
constexpr int SCREEN_WIDE = 600;  // the width the centred forms centre in
constexpr int LINE_GAP = 36;
constexpr float BLINK_PERIOD = 16.0f;
// Past this a scaled glyph's size no longer fits the integer coordinates.
constexpr float SCALE_LIMIT = 4096.0f;
// How long the screens' wait loop rests between two looks at the input.
constexpr uint32_t SCREEN_POLL_MS = 10;

struct ProportionalFont {
    const uint8_t* base;
    uint32_t extent;  // bytes from base to the end of the table
};

bool bound = false;
const uint8_t* font_f8;
ProportionalFont font_small;
ProportionalFont font_big;

// The screens draw into a view of their own while the renderer has none.
uint8_t* draw_override;
bool screen_showing = false;
uint8_t own_view[VIEW_BYTES];
uint8_t own_screen[HOST_SCREEN_WIDTH * HOST_SCREEN_HEIGHT];

uint8_t* target() { return draw_override ? draw_override : view_buffer; }

struct Glyph {
    int above, below, width;
    const uint8_t* pixels;  // width x rows bytes
    int rows() const { return std::max(above + below + 1, 0); }
};

// Every glyph offset of a font must leave its head and pixels inside the table.
bool proportional_font_fits(const uint8_t* base, uint32_t extent) {
    if (extent < uint32_t(FONT_OFFSETS_BYTES)) return false;
    for (int c = 0; c < 256; ++c) {
        const uint32_t offset = read_le32(base + 4 * c);
        if (offset == 0) continue;
        if (uint64_t(offset) + FONT_GLYPH_HEAD > extent) return false;
        const uint8_t* g = base + offset;
        const int rows = std::max(int(int8_t(g[0])) + int(int8_t(g[1])) + 1, 0);
        if (uint64_t(offset) + FONT_GLYPH_HEAD + uint64_t(g[2]) * uint64_t(rows) > extent) return false;
    }
    return true;
}

// Binds the fonts; with fatal unset a missing or damaged font gives false instead of
// ending the program (the error screen must not end it before it has shown anything).
bool bind_fonts(bool fatal) {
    if (bound) return true;
    if (!font_table) return false;
    const char* names[3] = {"F8", "FONTSML", "FONTBIG"};
    const uint8_t* items[3];
    for (int i = 0; i < 3; ++i) {
        items[i] = fatal ? font_table_get(names[i]) : font_table_find(names[i]);
        if (!items[i]) return false;
        const uint32_t extent = font_table_item_extent(items[i]);
        const bool fits = i == 0 ? extent >= uint32_t(F8_FONT_BYTES) : proportional_font_fits(items[i], extent);
        if (!fits) {
            if (fatal) fatal_data_error_in(names[i], font_table_path);
            return false;
        }
    }
    font_f8 = items[0];
    font_small = {items[1], font_table_item_extent(items[1])};
    font_big = {items[2], font_table_item_extent(items[2])};
    bound = true;
    return true;
}

bool ensure_fonts() { return bind_fonts(true); }

bool glyph_of(const ProportionalFont& font, unsigned char c, Glyph* out) {
    const uint32_t offset = read_le32(font.base + 4 * c);
    if (offset == 0) return false;
    const uint8_t* g = font.base + offset;
    *out = {int8_t(g[0]), int8_t(g[1]), g[2], g + FONT_GLYPH_HEAD};
    return true;
}

// One glyph with its top-left corner at (x, top), clipped to the view.
void blit_glyph(uint8_t* view, const Glyph& g, int x, int top) {
    const int rows = g.rows();
    const int c0 = std::max(0, -x), c1 = std::min(g.width, VIEW_WIDTH - x);
    const int r0 = std::max(0, -top), r1 = std::min(rows, VIEW_HEIGHT - top);
    for (int r = r0; r < r1; ++r) {
        const uint8_t* src = g.pixels + r * g.width;
        uint8_t* dst = view + (top + r) * VIEW_WIDTH + x;
        for (int c = c0; c < c1; ++c)
            if (src[c]) dst[c] = src[c];
    }
}

int text_width(const ProportionalFont& font, int missing, const char* text) {
    int width = 0;
    for (const char* p = text; *p; ++p) {
        Glyph g;
        width += glyph_of(font, static_cast<unsigned char>(*p), &g) ? g.width : missing;
    }
    return width;
}

int text_draw(const ProportionalFont& font, int missing, int x, int y, const char* text) {
    uint8_t* view = target();
    for (const char* p = text; *p; ++p) {
        Glyph g;
        if (!glyph_of(font, static_cast<unsigned char>(*p), &g)) {
            x += missing;
            continue;
        }
        if (view) blit_glyph(view, g, x, y - g.above);
        x += g.width;
    }
    return x;
}

// A glyph scaled by nearest-pixel sampling with a 16.16 step in both directions.
void blit_glyph_scaled(uint8_t* view, const Glyph& g, int x, int top, int32_t step) {
    const int rows = g.rows();
    for (int dy = std::max(0, -top); top + dy < VIEW_HEIGHT; ++dy) {
        const int sy = int((int64_t(dy) * step) >> 16);
        if (sy >= rows) break;
        const uint8_t* src = g.pixels + sy * g.width;
        uint8_t* dst = view + (top + dy) * VIEW_WIDTH;
        for (int dx = std::max(0, -x); x + dx < VIEW_WIDTH; ++dx) {
            const int sx = int((int64_t(dx) * step) >> 16);
            if (sx >= g.width) break;
            if (src[sx]) dst[x + dx] = src[sx];
        }
    }
}

// The message goes where a person can still read it.
void print_instead(const char* message) { show_error_on_console(message ? message : ""); }

// The system colours are all black while none were installed.
bool system_colours_missing() {
    for (int i = 0; i < 64 * 3; ++i)
        if (scene_palette[i]) return false;
    return true;
}

// Without system colours the screen still needs a text colour: grey ramps of 16.
void upload_screen_palette(bool fallback) {
    if (!fallback) {
        pal_set_range(0, 256, scene_palette);
        return;
    }
    uint8_t rgb[768];
    std::memcpy(rgb, scene_palette, sizeof rgb);
    for (int i = 0; i < 64; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = uint8_t((i & 15) * 17);
    pal_set_range(0, 256, rgb);
}

void present_screen(uint8_t* view) {
    if (view == view_buffer) {
        present_view();
        return;
    }
    std::memset(own_screen, 0, sizeof own_screen);
    for (int y = 0; y < VIEW_HEIGHT; ++y)
        std::memcpy(own_screen + (VIEW_Y + y) * HOST_SCREEN_WIDTH + VIEW_X, view + y * VIEW_WIDTH, VIEW_WIDTH);
    present_image(own_screen);
}

bool screen_dismissed() {
    const KeyFlags& k = input_flags.keys;
    return k.enter_pressed || k.esc_pressed || input_flags.mouse.buttons || window_mouse_buttons;
}

// The frame both screens share around their own texts.
void run_screen(const char* message, void (*draw)(const char* message)) {
    if (view_buffer) std::memset(view_buffer, 0, VIEW_BYTES);
    if (screen_showing) return;
    if (!font_table || !draw_surface || game_state.quit_requested || !bind_fonts(false)) {
        print_instead(message);
        return;
    }
    screen_showing = true;
    uint8_t* view = view_buffer;
    if (!view) {
        view = own_view;
        std::memset(own_view, 0, sizeof own_view);
        draw_override = own_view;
    }
    draw(message ? message : "");
    upload_screen_palette(system_colours_missing());
    present_screen(view);
    for (;;) {
        const int delivered = pump_messages();
        input_poll();
        if (game_state.quit_requested || screen_dismissed()) break;
        // Headless, the script is all the input there will ever be.
        if (host_is_headless() && delivered == 0) break;
        host_idle(SCREEN_POLL_MS);
    }
    draw_override = nullptr;
    screen_showing = false;
}

void draw_error_texts(const char* message) {
    if (const char* top = font_table_text("ERR_M1")) text_draw_big_centred(0, 31, top);
    if (const char* second = font_table_text("ERR_M2")) text_draw_big_centred(0, 67, second);
    if (text_width_small(message) > SCREEN_WIDE) {
        const std::string whole = message;
        const size_t half = whole.size() / 2;
        text_draw_small_centred(0, 100, whole.substr(0, half).c_str());
        text_draw_small_centred(0, 125, whole.substr(half).c_str());
    } else {
        text_draw_small_centred(0, 125, message);
    }
}

void draw_message_texts(const char* message) { text_draw_lines(100, message); }

void profile_name_f8(const char* name, int colour, int x, int y) { text_draw_f8(colour, x, y, name); }

}  // namespace

void fonts_init() {
    ensure_fonts();
    profile_text_hook = profile_name_f8;
}

bool fonts_bound() { return bound; }

void fonts_forget() {
    bound = false;
    font_f8 = nullptr;
    font_small = font_big = ProportionalFont{};
}

void glyph_draw_f8(int character, int colour, int x, int y) {
    uint8_t* view = target();
    if (!ensure_fonts() || !view) return;
    const uint8_t* rows = font_f8 + (character & 255) * F8_GLYPH_BYTES;
    for (int r = 0; r < F8_GLYPH_BYTES; ++r) {
        const int py = y + r;
        if (py < 0 || py >= VIEW_HEIGHT) continue;
        for (int c = 0; c < 8; ++c) {
            const int px = x + c;
            if (px >= 0 && px < VIEW_WIDTH && (rows[r] & (0x80 >> c))) view[py * VIEW_WIDTH + px] = uint8_t(colour);
        }
    }
}

int text_draw_f8(int colour, int x, int y, const char* text) {
    int n = 0;
    for (; text[n]; ++n) glyph_draw_f8(static_cast<unsigned char>(text[n]), colour, x + 8 * n, y);
    return n;
}

int text_width_big(const char* text) {
    return ensure_fonts() ? text_width(font_big, BIG_MISSING_ADVANCE, text) : 0;
}

int text_width_small(const char* text) {
    return ensure_fonts() ? text_width(font_small, SMALL_MISSING_ADVANCE, text) : 0;
}

int text_draw_big(int framed, int x, int y, const char* text) {
    if (!ensure_fonts()) return x;
    const int end = text_draw(font_big, BIG_MISSING_ADVANCE, x, y, text);
    if (framed) text_frame_blink(x, y - 26, end, y + 5);
    return end;
}

int text_draw_small(int framed, int x, int y, const char* text) {
    if (!ensure_fonts()) return x;
    const int end = text_draw(font_small, SMALL_MISSING_ADVANCE, x, y, text);
    if (framed) text_frame_blink(x, y - 14, end, y + 2);
    return end;
}

void text_draw_big_centred(int framed, int y, const char* text) {
    const int width = text_width_big(text);
    if (width < SCREEN_WIDE)
        text_draw_big(framed, (SCREEN_WIDE - width) / 2, y, text);
    else
        text_draw_small_centred(framed, y, text);
}

void text_draw_small_centred(int framed, int y, const char* text) {
    text_draw_small(framed, (SCREEN_WIDE - text_width_small(text)) / 2, y, text);
}

void text_draw_big_scaled(int framed, int x, int y, const char* text, float scale) {
    // A NaN or an endless scale draws nothing, as a tiny one does.
    if (!(scale > 0.05f) || !(scale < SCALE_LIMIT)) return;
    if (scale == 1.0f) {
        text_draw_big(framed, x, y, text);
        return;
    }
    if (!ensure_fonts()) return;
    uint8_t* view = target();
    // Positions are truncated from the whole products, as the float operands give them.
    const double s = scale;
    const int32_t step = std::max(int32_t(65536.0 / s), int32_t(1));
    const int start = x;
    for (const char* p = text; *p; ++p) {
        Glyph g;
        if (!glyph_of(font_big, static_cast<unsigned char>(*p), &g)) {
            x = int(double(x) + double(BIG_MISSING_ADVANCE) * s);
            continue;
        }
        if (view) blit_glyph_scaled(view, g, x, int(double(y) - s * double(g.above)), step);
        x = int(double(x) + double(g.width) * s);
    }
    if (framed) text_frame_blink(start, int(double(y) - 26.0 * s), x, int(double(y) + 5.0 * s));
}

void text_draw_big_scaled_centred(int framed, int y, const char* text, float scale) {
    if (!(scale > 0.0f)) return;
    if (scale == 1.0f) {
        text_draw_big_centred(framed, y, text);
        return;
    }
    const double width = text_width_big(text);
    text_draw_big_scaled(framed, int((double(SCREEN_WIDE) - double(scale) * width) * 0.5), y, text, scale);
}

void text_frame_blink(int x0, int y0, int x1, int y1) {
    // Both outlines stay inside the view, whatever part of the frame lies outside it.
    x0 = std::clamp(x0, 2, 597);
    x1 = std::clamp(x1, 2, 597);
    y0 = std::clamp(y0, 0, 357);
    y1 = std::clamp(y1, 0, 357);
    // The fraction is kept: at the step of 0.75 that fast machines settle at, a whole
    // counter would never move.  Only bit 3 counts, so the counter runs modulo 16.
    text_blink_counter = std::fmod(text_blink_counter + frame_timing.frame_step, BLINK_PERIOD);
    if (!(text_blink_counter >= 0.0f)) text_blink_counter = 0.0f;
    const bool swapped = (int(text_blink_counter) & 8) != 0;
    const int inner = swapped ? 2 : 1, outer = swapped ? 1 : 2;
    if (!text_hooks.draw_box_outline || x0 > x1 || y0 > y1) return;
    text_hooks.draw_box_outline(inner, x0 - 1, y0 + 1, x1 + 1, y1 + 1);
    text_hooks.draw_box_outline(outer, x0 - 2, y0, x1 + 2, y1 + 2);
}

int text_draw_lines(int y, const char* text) {
    int lines = 0;
    const char* start = text;
    for (const char* p = text;; ++p) {
        const bool split = p[0] == '\\' && p[1] == 'n';
        if (!split && *p) continue;
        text_draw_big_centred(0, y + LINE_GAP * lines, std::string(start, p).c_str());
        lines++;
        if (!*p) break;
        ++p;  // past the n
        start = p + 1;
    }
    return lines;
}

void show_error_screen(const char* message) { run_screen(message, draw_error_texts); }

void show_message_screen(const char* message) { run_screen(message, draw_message_texts); }
