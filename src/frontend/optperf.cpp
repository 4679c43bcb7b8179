/*
 * Measures drawing speed with a textured grid and shows the average frame step as a bar under
 * three fixed reference bars. Confirm switches to a page describing the processor and display; a
 * second confirm, or escape on either page, goes back to the options menu. All state is in
 * perf_test, and perf_test_open must run before the first step because it takes the texture that
 * the grid uses and perf_test_close gives back.
 */
#include "frontend/optperf.h"

#include <algorithm>
#include <cstdio>

#include "frontend/menu.h"
#include "frontend/textfmt.h"
#include "host/host.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/perfchec.h"
#include "platform/text.h"
#include "render/speedtest.h"
#include "render/view.h"

PerfTest perf_test;

namespace {

constexpr float SCORE_BASE = 125.0f;
constexpr int BAR_LEFT = 140;
constexpr int BAR_RIGHT_MAX = 500;
constexpr const char* VERSION_TEXT = "1.1";

// The rows of the diagnostics page's warnings: 18 apart, and 5 more after each warning.
struct WarningLines {
    int lines;
    int blocks;
};

// Draws text in centred rows, split at backslashes. Characters past the 127th of a row are
// dropped. The position carries over in at: after a first warning of two rows, the next one starts
// at 270 + 36 + 5 = 311.
void diag_warning_lines_draw(WarningLines& at, const char* text) {
    constexpr int LINE_MAX = 127;
    char line[LINE_MAX + 1];
    int n = 0;
    auto flush = [&] {
        line[n] = '\0';
        text_draw_small_centred(0, 270 + 18 * at.lines + 5 * at.blocks, line);
        at.lines++;
        n = 0;
    };
    for (const char* p = text; *p; ++p) {
        if (*p == '\\') {
            flush();
            if (p[1]) ++p;  // the character after the backslash goes with it
            continue;
        }
        if (n < LINE_MAX) line[n++] = *p;
    }
    flush();
    at.blocks++;
}

// The vendor is in the upper 16 bits and the family in the low four: 0x00020006 is vendor 2,
// family 6, and gives DG_PAMD6. Families below 5 share one item whatever the vendor, and an
// unlisted vendor gets the general names.
const char* processor_item(uint32_t id) {
    const uint32_t vendor = id >> 16;
    const uint32_t family = id & 0xF;
    if (family < 5) return "DG_P486";
    const bool six = family >= 6;
    switch (vendor) {
    case 0: return six ? "DG_PIPP" : "DG_PIP";
    case 1: return six ? "DG_PC6" : "DG_PC5";
    case 2: return six ? "DG_PAMD6" : "DG_PAMD5";
    default: return six ? "DG_P6" : "DG_P5";
    }
}

}  // namespace

void perf_test_open() {
    game_state.pause_screen = SCREEN_PERF_TEST;
    call_hook(menu_hooks.title_song_stop);
    perf_test.page_up = 0;
    perf_test.texture = test_texture_take(perf_test.material);
    // The cast and mask wrap the pattern at 256: row 10, column 40 gives 30 + 280 = 310, stored as
    // 54.
    for (int r = 0; r < PERF_TEXTURE_SIDE; ++r)
        for (int c = 0; c < PERF_TEXTURE_SIDE; ++c) perf_test.texture[r * PERF_TEXTURE_SIDE + c] = uint8_t((3 * r + 7 * c) & 255);
    perf_test.elapsed = 0.0f;
    perf_test.frames = 0;
    perf_test.step_sum = 0.0f;
    perf_test.paused = 0;
}

void perf_test_scene_draw() { speed_test_grid_draw(perf_test.material, perf_test.spin); }

// A shorter step makes a longer bar. SCORE_BASE cancels out of the length, which is 360 / step
// pixels: a step of 1.25 scores 100 and ends at 140 + 288 = 428. Steps of 1 or less stop at the
// right limit, though the number beside the bar is still the full score. The step must not be
// zero.
void perf_bar_draw(int row, float step) {
    const float score = SCORE_BASE / step;
    const int end = std::min(int(score * 360.0f / SCORE_BASE + float(BAR_LEFT)), BAR_RIGHT_MAX);
    fill_box(2, BAR_LEFT, 88 + 22 * row, end, 100 + 22 * row);
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(score + 0.5f));
    text_draw_small(0, end + 10, 100 + 22 * row, text);
}

void perf_test_step() {
    PerfTest& t = perf_test;
    if (input_flags.keys.esc_pressed) {
        perf_test_close();
        return;
    }
    if (input_flags.keys.p_pressed) t.paused = !t.paused;
    // This restarts the clock and ends a pause, but the running average keeps its frames.
    if (input_flags.actions.weapon[9]) {
        t.elapsed = 0.0f;
        t.paused = 0;
    }
    if (menu_select()) {
        if (t.page_up) {
            perf_test_close();
            return;
        }
        t.page_up = 1;
    }
    // diagnostics_page ends the frame itself, so the return also skips the unthrottled end_frame
    // below.
    if (t.page_up) {
        diagnostics_page();
        return;
    }
    if (t.paused) {
        t.elapsed += frame_timing.frame_time;
    } else {
        view_buffer_clear();
        text_draw_big_centred(0, 31, menu_text("PRF_TEST"));
        perf_test_scene_draw();
        t.elapsed += frame_timing.frame_time;
        t.frames += 1;
        t.step_sum += frame_timing.step;
        float average = t.step_sum / float(t.frames);
        // Written as a negated comparison so that a NaN is caught too; the floor keeps the
        // division in perf_bar_draw finite.
        if (!(average > 0.1f)) average = 0.1f;
        // The average so far becomes a single sample: with a mean of 1.5 at frame 3601, the sum
        // restarts at 1.5 and the count at 1, so newer frames soon outweigh the old ones.
        if (t.frames > PERF_AVERAGE_FRAMES) {
            t.step_sum = average;
            t.frames = 1;
        }
        const char* labels[4] = {"PRF_P90", "PRF_P166", "PRF_P200", "PRF_THIS"};
        for (int i = 0; i < 4; ++i) text_draw_small(0, 10, 100 + 22 * i, menu_text(labels[i]));
        for (int i = 0; i < 3; ++i) perf_bar_draw(i, PERF_REFERENCE_STEPS[i]);
        perf_bar_draw(3, average);
        // An elapsed time of 125 seconds splits into 2 minutes and 5 seconds.
        const int minutes = int(t.elapsed * (1.0f / 60.0f));
        const int seconds = int(t.elapsed - 60.0f * float(minutes));
        char elapsed[128];
        format_text_item(elapsed, sizeof elapsed, menu_text("PRF_ELAP"), {minutes, seconds});
        text_draw_small(0, 2, 350, elapsed);
        menu_pointer_draw(input_flags.mouse.x, input_flags.mouse.y);
        present_view();
    }
    // The test runs unthrottled.
    const int32_t limiter = game_state.frame_limiter;
    game_state.frame_limiter = 0;
    end_frame();
    // The saved setting returns at once, so the limiter is off for this one end_frame call.
    game_state.frame_limiter = limiter;
}

void diagnostics_page() {
    view_buffer_clear();
    text_draw_small_centred(0, 16, menu_text("DIAG95A"));
    text_draw_small_centred(0, 32, menu_text("DIAG95B"));
    char text[160];
    text_draw_small(0, 80, 64, menu_text("DG_VERS"));
    std::snprintf(text, sizeof text, "%s v%s", menu_text("DG_VW95"), VERSION_TEXT);
    text_draw_small(0, 256, 64, text);
    const uint32_t id = game_state.processor_id;
    text_draw_small(0, 80, 87, menu_text("DG_PROC"));
    text_draw_small(0, 256, 87, menu_text(processor_item(id)));
    text_draw_small(0, 100, 105, menu_text("DG_MMX"));
    text_draw_small(0, 256, 105, menu_text((id & CPU_FEATURE_MMX) ? "DG_MMXY" : "DG_MMXN"));
    HostDisplayInfo display;
    host_display_info(&display);
    text_draw_small(0, 80, 128, menu_text("DG_VID"));
    text_draw_small(0, 256, 128, display.description);
    text_draw_small(0, 100, 146, menu_text("DG_VMEM"));
    const uint32_t bytes = display.memory_bytes;
    // Whole megabytes and one decimal, cut rather than rounded: 2621440 bytes give 2 and (512 *
    // 10) >> 10 = 5, shown as 2.5Mb.
    std::snprintf(text, sizeof text, "%d.%dMb", int(bytes >> 20), int((((bytes >> 10) & 0x3FF) * 10) >> 10));
    text_draw_small(0, 256, 146, text);
    text_draw_small(0, 100, 164, menu_text("DG_VDRIV"));
    text_draw_small(0, 256, 164, menu_text("DG_VDX"));
    text_draw_small(0, 100, 182, menu_text("DG_VTYPE"));
    WarningLines warnings{0, 0};
    if (display.bank_switched) {
        text_draw_small(0, 256, 182, menu_text("DG_BANK"));
        diag_warning_lines_draw(warnings, menu_text("DGW_BANK"));
    } else {
        text_draw_small(0, 256, 182, menu_text("DG_LFB"));
    }
    // The heading stands above the warnings but is drawn after them, since its wording depends on
    // whether there were any.
    text_draw_big_centred(0, 240, menu_text(warnings.blocks ? "DG_WARN" : "DG_OPT"));
    menu_pointer_draw(input_flags.mouse.x, input_flags.mouse.y);
    present_view();
    end_frame();
}

void perf_test_close() {
    game_state.pause_screen = SCREEN_OPTIONS;
    if (game_state.game_mode == MODE_FRONT_END) call_hook(menu_hooks.title_song_start);
    test_texture_give_back(perf_test.material, perf_test.texture);
    perf_test.texture = nullptr;
}
