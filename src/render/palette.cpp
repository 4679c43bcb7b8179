/*
 * Builds 768-byte palettes in local buffers and hands them whole to the display, so the scene
 * palette and the callers' arrays stay unmodified. The apply, tint and blend calls work in one
 * pass; flashes and fades loop inside the call and block until finished. Effects that start from
 * the palette on show copy it before their first upload, because they need it again at the end.
 */
#include "render/palette.h"

#include <cstring>
#include <initializer_list>

#include "host/host.h"
#include "platform/display.h"
#include "platform/framepace.h"

namespace {

constexpr int CHANNELS = 768;
// Fades from a given palette end once this many channels have reached their end.
constexpr int FADE_OUT_DONE = 200;
constexpr int FADE_IN_DONE = 140;

// The added 1 makes n steps cover the full range despite the rounded-down division: n = 10 gives
// 26, and 10 x 26 = 260. For n of 1 or less the step is 256, so one pass finishes.
int fade_step(int n) { return 255 / (n < 1 ? 1 : n) + 1; }

int weight_of(float weight) { return int(weight * 256.0f); }

void upload(const uint8_t* rgb) { pal_set_range(0, 256, rgb); }

void upload_frame(const uint8_t* rgb) {
    upload(rgb);
    wait_frame();
}

}  // namespace

void palette_apply() { upload(scene_palette); }

void palette_apply_scene(const uint8_t* palette) {
    uint8_t rgb[CHANNELS];
    std::memcpy(rgb, scene_palette, 64 * 3);
    std::memcpy(rgb + 64 * 3, palette + 64 * 3, CHANNELS - 64 * 3);
    upload(rgb);
}

void palette_flash(int t, int r, int g, int b) {
    uint8_t flash[CHANNELS], before[CHANNELS];
    for (int i = 0; i < 256; ++i) {
        flash[3 * i] = uint8_t(r);
        flash[3 * i + 1] = uint8_t(g);
        flash[3 * i + 2] = uint8_t(b);
    }
    pal_get_all(before);
    upload(flash);
    // A clock of 100 ticks a second.
    const uint32_t start = host_time_ms() / 10;
    // Converts thirtieths of a second to clock ticks, rounding down: t = 30 gives 100, t = 1 gives
    // 3. The 64-bit product cannot overflow.
    const int64_t hold = int64_t(t) * 100 / 30;
    while (int64_t(host_time_ms() / 10 - start) < hold) host_idle(1);
    upload(before);
}

void palette_tint(float weight, const uint8_t* palette, int r, int g, int b, uint8_t* out) {
    const int w = weight_of(weight);
    const int colour[3] = {r, g, b};
    // With w = 128, a channel of 200 against a colour of 100 gives 38400 >> 8 = 150. Weights
    // outside 0 to 1 can leave the byte range, and the cast then keeps the low eight bits.
    for (int i = 0; i < CHANNELS; ++i) out[i] = uint8_t((w * palette[i] + (256 - w) * colour[i % 3]) >> 8);
}

void palette_apply_tinted(float weight, const uint8_t* palette, int r, int g, int b) {
    uint8_t rgb[CHANNELS];
    palette_tint(weight, palette, r, g, b, rgb);
    upload(rgb);
}

void palette_blend(float weight, const uint8_t* a, const uint8_t* b, uint8_t* out) {
    const int w = weight_of(weight);
    for (int i = 0; i < CHANNELS; ++i) out[i] = uint8_t(((256 - w) * a[i] + w * b[i]) >> 8);
}

void palette_fade_out_from(int n, const uint8_t* palette) {
    const int s = fade_step(n);
    uint8_t rgb[CHANNELS];
    std::memcpy(rgb, palette, CHANNELS);
    int done;
    do {
        // Recounted on every pass, since channels already at zero count again. A palette with 200
        // channels no brighter than s therefore ends after one frame, and the rest drop straight
        // to black below.
        done = 0;
        for (uint8_t& v : rgb) {
            if (v > s) {
                v = uint8_t(v - s);
            } else {
                v = 0;
                ++done;
            }
        }
        upload_frame(rgb);
    } while (done < FADE_OUT_DONE);
    std::memset(rgb, 0, CHANNELS);
    upload(rgb);
}

void palette_fade_in(int n, const uint8_t* palette) {
    const int s = fade_step(n);
    uint8_t rgb[CHANNELS] = {};
    int done;
    do {
        done = 0;
        for (int i = 0; i < CHANNELS; ++i) {
            // The sum is an int, so it cannot wrap before the comparison; a channel that would
            // reach or pass its target lands exactly on it.
            if (rgb[i] + s < palette[i]) {
                rgb[i] = uint8_t(rgb[i] + s);
            } else {
                rgb[i] = palette[i];
                ++done;
            }
        }
        upload_frame(rgb);
    } while (done < FADE_IN_DONE);
    upload(palette);
}

void palette_fade_out(int n) {
    const int s = fade_step(n);
    uint8_t kept[CHANNELS], rgb[CHANNELS];
    pal_get_all(kept);
    std::memcpy(rgb, kept, CHANNELS);
    bool lit;
    do {
        lit = false;
        for (uint8_t& v : rgb) {
            v = v > s ? uint8_t(v - s) : 0;
            lit = lit || v != 0;
        }
        upload_frame(rgb);
    } while (lit);
    // The screen stays black while the shadow palette remembers the colours.
    pal_store_range(0, 256, kept);
}

void palette_fade_white_and_back(int n) {
    const int c = 255 / (n < 1 ? 1 : n);
    uint8_t kept[CHANNELS], rgb[CHANNELS];
    pal_get_all(kept);
    std::memcpy(rgb, kept, CHANNELS);
    bool changed;
    do {
        changed = false;
        for (uint8_t& v : rgb) {
            // Steps by c + 1 and stops at 255: with c = 25, 229 becomes 255, and so does 230.
            const uint8_t next = v + c > 254 ? 255 : uint8_t(v + c + 1);
            changed = changed || next != v;
            v = next;
        }
        // The loop ends after a pass that changes nothing, so full white is shown for an extra
        // frame.
        upload_frame(rgb);
    } while (changed);
    do {
        changed = false;
        for (int i = 0; i < CHANNELS; ++i) {
            const uint8_t next = rgb[i] - (c + 1) < kept[i] ? kept[i] : uint8_t(rgb[i] - (c + 1));
            changed = changed || next != rgb[i];
            rgb[i] = next;
        }
        upload_frame(rgb);
    } while (changed);
    upload(kept);
}

void palette_flash_white(int count, int n) {
    uint8_t before[CHANNELS], rgb[CHANNELS];
    pal_get_all(before);
    for (int k = 0; k < count; ++k) {
        for (uint8_t value : {uint8_t(255), uint8_t(0)}) {
            std::memset(rgb, value, CHANNELS);
            wait_vblank();
            upload(rgb);
            for (int f = 0; f < n; ++f) wait_frame();
        }
    }
    // Clearing comes before the restore, so the old picture does not reappear in its colours.
    clear_screen();
    upload(before);
}
