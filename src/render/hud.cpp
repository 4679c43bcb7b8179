/*
 * Builds the overlay from byte-per-pixel pictures in hud_slots and writes it into view_buffer.
 * hud_load_sprites must fill the slots first; an empty slot draws nothing. On hud_draw the newly
 * elapsed timer arc goes through hud_timer_arc to hud_wedge, which changes the status panel's own
 * pixels, so the wipe builds up between frames and has to come before the panel is copied out.
 * Figures and pictures end in hud_blit, where the clipping is done. hud_blink, hud_range_shown and
 * level_timer_shown carry the animation from one frame to the next.
 */
#include "render/hud.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/readbin.h"
#include "render/camera_record.h"

HudSlot hud_slots[HUD_SLOTS];
HudStatus hud_status;
int32_t hud_blink;
int32_t hud_range_shown;

const char* const hud_level_names[HUD_SLOTS] = {
    nullptr,    nullptr,    "SC_STAT",  "SC_BSTAT", nullptr,    "SNIP_RNG", "SNIP_WEP",
    "SNIP_TXT", "SNIP_L1",  "SNIP_L2",  "SNIP_L3",  "SNIP_L4",  "SNIP_L5",  "SNIP_L6",
    "SNIP_W1",  "SNIP_W2",  "SNIP_W3",  "SNIP_W4",  "SNIP_W5",  "SNIP_W6",  nullptr,
};
const char* const hud_ride_names[HUD_SLOTS] = {
    nullptr, nullptr, "SC_STAT", "SC_BSTAT", nullptr, nullptr, nullptr, "SNIP_TXT", nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr,   nullptr,    nullptr, nullptr, nullptr, nullptr,    nullptr, nullptr,
};

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float TWO_PI = 2.0f * PI;
constexpr float ONE_DEGREE = 0.01745329251994328f;
constexpr float STRAIGHT_UP_LOW = 1.570482167529536f;
constexpr float STRAIGHT_UP_HIGH = 1.571110486060254f;
constexpr float TOWARD_RIGHT = 3.14159265358979e-05f;
constexpr float TOWARD_LEFT = 3.141561237663254f;
constexpr double ZOOM_SCALE = 1.051939513477975;
constexpr int PANEL_RIGHT = 584;
constexpr int PANEL_BOTTOM = 350;
constexpr int HEALTH_LOW = 20;
constexpr int BLINK_SHOWN_MAX = 15;

struct Place {
    int x, y;
};
constexpr Place selected_places[HUD_AMMO_TYPES] = {{12, 268}, {12, 288}, {12, 308}, {20, 320}, {24, 328}, {36, 336}};
constexpr Place ammo_places[HUD_AMMO_TYPES] = {{0, 256}, {0, 280}, {0, 300}, {4, 320}, {16, 336}, {32, 344}};

// A whole slot picture at (x, y), key 0.
void blit_slot(int slot, int x, int y) {
    const HudSlot& s = hud_slots[slot];
    if (!s.pixels) return;
    const int32_t size[2] = {s.record[0], s.record[1]};
    hud_blit(s.pixels, s.record, x, y, size, 0);
}

// The per-row step of a wedge edge in 16.16.  Edges are stepped in 64 bits: a picture's
// width may reach 65535, whose middle column in 16.16 already nearly fills 32 bits.
int64_t edge_step(float angle, int32_t width) {
    const int64_t full = int64_t(width) << 16;
    // Angle 0 points right, half pi straight away from the middle row and pi left. Near 0 and pi
    // the tangent is close to 0, so the step is a full width instead of a huge quotient.
    if (angle >= STRAIGHT_UP_LOW && angle <= STRAIGHT_UP_HIGH) return 0;
    if (angle < TOWARD_RIGHT) return full;
    if (angle > TOWARD_LEFT) return -full;
    // Columns moved per row are the cotangent: a quarter of pi gives about 65536, one column right
    // per row, and three quarters of pi one column left.
    const double step = 65536.0 / std::tan(double(angle));
    // A step past the picture's width ends the wedge on its first row anyway.
    return int64_t(std::clamp(step, -double(full), double(full)));
}

}  // namespace

void hud_load_sprites(const char* const names[HUD_SLOTS]) {
    for (int i = 0; i < HUD_SLOTS; ++i) {
        HudSlot& s = hud_slots[i];
        // Clearing first keeps a picture bound by an earlier table from lingering in a slot the
        // new table leaves empty.
        s = HudSlot{};
        if (!names[i]) continue;
        int w = 0, h = 0, n = 0;
        bni_get_picture(names[i], &w, &h, &n, &s.pixels);
        s.record[0] = w;
        s.record[1] = h;
        s.record[2] = n;
    }
}

void hud_release_sprites(const char* const[HUD_SLOTS]) {}

void hud_blit(const uint8_t* pixels, const int32_t source[3], int x, int y, const int32_t size[2], int key) {
    if (!view_buffer || !pixels) return;
    const int stride = source[0];
    // Never wider than a source row, or the copy would run on into the next one. source[1] is not
    // consulted, so pixels must hold size[1] rows.
    int w = std::min(size[0], stride);
    int h = size[1];
    if (w <= 0 || h <= 0) return;
    int sx = 0, sy = 0;
    // Overhang on the left or top is skipped in the source: x = -3 with w = 10 gives sx = 3, w = 7
    // and x = 0.
    if (x < 0) sx = -x, w += x, x = 0;
    if (y < 0) sy = -y, h += y, y = 0;
    w = std::min(w, VIEW_WIDTH - x);
    h = std::min(h, VIEW_HEIGHT - y);
    if (w <= 0 || h <= 0) return;
    const uint8_t k = uint8_t(key);
    for (int r = 0; r < h; ++r) {
        const uint8_t* from = pixels + size_t(sy + r) * size_t(stride) + size_t(sx);
        uint8_t* to = view_buffer + size_t(y + r) * VIEW_WIDTH + size_t(x);
        for (int c = 0; c < w; ++c)
            if (from[c] != k) to[c] = from[c];
    }
}

void hud_draw_number(int number, int centre_x, int top_y) {
    if (number < 0) return;
    const HudSlot& strip = hud_slots[HUD_DIGITS];
    // A strip without all ten digits would be read past its end.
    if (!strip.pixels || strip.record[0] < 10 * HUD_DIGIT_WIDTH) return;
    // Larger numbers show as 999. The figure starts half its width left of the centre: 47 starts
    // at centre_x - 8 with divisor 10, giving digit 4, then digit 7 with divisor 1.
    const int n = std::min(number, 999);
    int x, divisor;
    if (n >= 100)
        x = centre_x - 12, divisor = 100;
    else if (n < 10)
        x = centre_x - 4, divisor = 1;
    else
        x = centre_x - 8, divisor = 10;
    const int32_t size[2] = {HUD_DIGIT_WIDTH, strip.record[1]};
    for (; divisor > 0; divisor /= 10) {
        const int digit = (n / divisor) % 10;
        hud_blit(strip.pixels + digit * HUD_DIGIT_WIDTH, strip.record, x, top_y, size, 0);
        x += HUD_DIGIT_WIDTH;
    }
}

// Copies spent pixels row by row from the middle row outward, between two edges that start at the
// centre column. Needs a >= b, both from 0 to 2 pi and on the same side of pi, which hud_timer_arc
// arranges.
void hud_wedge(float a, float b) {
    const HudSlot& panel = hud_slots[HUD_STATUS];
    const HudSlot& spent = hud_slots[HUD_STATUS_SPENT];
    if (!panel.pixels || !spent.pixels) return;
    // The spent panel is read over the whole panel, so it must be of the same size.
    if (panel.record[0] != spent.record[0] || panel.record[1] != spent.record[1]) return;
    const int32_t width = panel.record[0], height = panel.record[1];
    if (width <= 0 || height <= 0) return;
    int row = height / 2;
    int64_t edge_a = int64_t(width / 2) << 16, edge_b = edge_a;
    int dir = -1;
    if (a > PI || b > PI) {
        // The lower half is mirrored into 0 to pi and walked downward. The swap keeps a the larger
        // angle: 3 pi / 2 and pi become pi and pi / 2.
        const float na = TWO_PI - b, nb = TWO_PI - a;
        a = na;
        b = nb;
        dir = 1;
    }
    // The cotangent falls as the angle grows, so the larger angle a gives the left edge and b the
    // right one.
    const int64_t step_a = edge_step(a, width), step_b = edge_step(b, width);
    for (int counter = 1; counter < height; counter += 2) {
        if (row < 0 || row >= height) break;
        edge_a += step_a;
        edge_b += step_b;
        if (edge_a < 0) edge_a = 0;
        // Steps are constant, so once the left edge is past the last column, or the right edge is
        // before column 0, no later row has pixels to wipe.
        if ((edge_a >> 16) >= width) break;
        if (edge_b < 0) break;
        if ((edge_b >> 16) > width - 1) edge_b = int64_t(width - 1) << 16;
        uint8_t* to = panel.pixels + size_t(row) * size_t(width);
        const uint8_t* from = spent.pixels + size_t(row) * size_t(width);
        for (int c = int(edge_a >> 16); c <= int(edge_b >> 16); ++c)
            if (from[c]) to[c] = from[c];
        row += dir;
    }
}

void hud_timer_arc(float now, float before) {
    if (!std::isfinite(now) || !std::isfinite(before)) return;
    // Far outside one turn the steps below could no longer move the angle.
    if (std::fabs(now) > 64.0f * TWO_PI) now = std::fmod(now, TWO_PI);
    if (std::fabs(before) > 64.0f * TWO_PI) before = std::fmod(before, TWO_PI);
    while (now < 0.0f) now += TWO_PI;
    while (now > TWO_PI) now -= TWO_PI;
    while (before < 0.0f) before += TWO_PI;
    while (before > TWO_PI) before -= TWO_PI;
    if (!(now > before)) return;
    // hud_wedge works on one side of pi at a time, so an arc across it is split: 3.0 to 4.0 is
    // wiped as 3.0 to pi, then pi to 4.0.
    if (now > PI && before < PI) {
        hud_wedge(PI, before);
        before = PI;
    }
    hud_wedge(now, before);
}

void hud_draw() {
    GameState& g = game_state;
    if (g.level_timer_total > 0.0f && std::isfinite(g.level_timer) && std::isfinite(g.level_timer_shown)) {
        const float now = TWO_PI * (1.0f - g.level_timer / g.level_timer_total);
        const float before = TWO_PI * (1.0f - g.level_timer_shown / g.level_timer_total);
        // level_timer_shown moves only when an arc is drawn, so changes under one degree add up
        // instead of being lost. With a total of 360 the timer must fall by more than 1.
        if (now > before + ONE_DEGREE) {
            hud_timer_arc(now, before);
            g.level_timer_shown = g.level_timer;
        }
    }

    const HudSlot& panel = hud_slots[HUD_STATUS];
    const int w = panel.record[0], h = panel.record[1];
    blit_slot(HUD_STATUS, PANEL_RIGHT - w, PANEL_BOTTOM - h);

    hud_blink = (hud_blink + frame_timing.frame_ticks) & HUD_BLINK_MASK;
    const HudStatus& s = hud_status;
    // Both conditions must allow the figure: while hurt_timer runs it shows on odd frames only,
    // and at health 20 or less only while the blink counter is 0 to 15.
    if ((s.hurt_timer <= 0.0f || (g.frame_counter & 1)) && (s.health > HEALTH_LOW || hud_blink <= BLINK_SHOWN_MAX)) {
        const int digit_h = hud_slots[HUD_DIGITS].record[1];
        hud_draw_number(s.health, PANEL_RIGHT - w + w / 2, PANEL_BOTTOM - h + (h - digit_h) / 2);
    }

    if (!s.sniper_mode || s.sniper_state <= 1) return;
    // The scale brings z to 1 at a focal value of 0.025, as 0.975 squared times it is 1. A focal
    // value of 0.5 gives 0.263, shown as 26.
    const double f = 1.0 - double(camera.focal);
    const double z = std::clamp(f * f * ZOOM_SCALE, 0.0, 1.0);
    hud_draw_number(int(z * 100.0), 564, 155);

    const HudSlot& bar = hud_slots[HUD_RANGE_BAR];
    const int32_t target = int32_t(double(bar.record[1]) * z);
    const int32_t step = 3 * frame_timing.frame_ticks;
    if (hud_range_shown < target)
        hud_range_shown = std::min(hud_range_shown + step, target);
    else if (hud_range_shown > target)
        hud_range_shown = std::max(hud_range_shown - step, target);
    const int32_t shown = std::clamp(hud_range_shown, 0, bar.record[1]);
    if (shown > 0 && bar.pixels) {
        const int32_t size[2] = {bar.record[0], shown};
        // The bar grows upward from a fixed bottom edge, so only its lowest rows are drawn. With
        // height 100 and 30 shown, copying starts at source row 70 and view row 246.
        const uint8_t* rows = bar.pixels + size_t(bar.record[1] - shown) * size_t(bar.record[0]);
        hud_blit(rows, bar.record, 552, 176 + bar.record[1] - shown, size, 0);
    }

    blit_slot(HUD_WEAPON, 112, 304);
    const bool requested_ok = s.requested_ammo >= 0 && s.requested_ammo < HUD_AMMO_TYPES;
    for (int i = 0; i < HUD_AMMO_TYPES; ++i) {
        // Slot 0 carries no count: -1 keeps its picture drawn, and hud_draw_number ignores
        // negative numbers, so no figure appears for it.
        const int count = i == 0 ? -1 : s.ammo_counts[i];
        if (count != 0) blit_slot(HUD_AMMO_FIRST + i, ammo_places[i].x, ammo_places[i].y);
        if (requested_ok && i == s.requested_ammo) hud_draw_number(count, 64, 315);
    }
    if (requested_ok) {
        const Place& p = selected_places[s.requested_ammo];
        blit_slot(HUD_SELECTED_FIRST + s.requested_ammo, p.x, p.y);
    }
}

void hud_reset() {
    std::memset(hud_slots, 0, sizeof hud_slots);
    hud_status = HudStatus{};
    hud_blink = 0;
    hud_range_shown = 0;
}
