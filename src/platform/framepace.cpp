#include "platform/framepace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/host.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/game_state.h"
#include "platform/perfchec.h"
#include "platform/window.h"

FrameTiming frame_timing = {1.0f, 1, 4, 1.0f, TICK_SECONDS, 0};
FrameTiming real_frame_timing = {1.0f, 1, 4, 1.0f, TICK_SECONDS, 0};
uint32_t frame_clock_reads;
uint32_t clock_reference;
uint32_t clock_deadline;
int32_t playback_lag_frames;
int64_t demo_game_total;
int64_t demo_real_total;
DemoTimingHooks demo_timing_hooks;
void (*profile_text_hook)(const char* name, int colour, int x, int y);

float frame_time_divisor() { return std::max(frame_timing.frame_time, SHORTEST_FRAME_SECONDS); }
float frame_step_divisor() { return std::max(frame_timing.frame_step, SHORTEST_FRAME_SECONDS * 30.0f); }
ProfileSlot profile_slots[PROFILE_SLOTS];
uint32_t profile_claimed;
uint32_t profile_mark;

namespace {

// The double nearest 1000/120 lies a little above it, so raw units that are a multiple
// of 3 truncate to an exact multiple of 25 ms (3 x this is 25.0 in double) and the part
// of a unit left over is measured again next frame.
constexpr double MS_PER_UNIT = 8.333333333333334;
static_assert(MS_PER_UNIT == 1000.0 / 120.0 && 3 * MS_PER_UNIT == 25.0);

// Playback falls behind by more than this many units before it gives up catching up.
constexpr int64_t PLAYBACK_SLACK = 50;
constexpr int32_t PLAYBACK_MAX_SKIPS = 4;

// Only Intel processors of family 5 and up are trusted with the time-stamp counter.
bool counter_qualifies() {
    const uint32_t id = cpu_vendor_family(game_state.processor_id);
    return id >= 5 && id <= 15;
}

// Fills columns x..x+width-1 of rows y..y+PROFILE_BAR_HEIGHT-1, clipped to the view.
void fill_bar(int x, int y, int width, uint8_t colour) {
    if (!view_buffer || width <= 0) return;
    int x0 = std::max(x, 0);
    int x1 = int(std::min<int64_t>(int64_t(x) + width, VIEW_WIDTH));
    int y0 = std::max(y, 0);
    int y1 = int(std::min<int64_t>(int64_t(y) + PROFILE_BAR_HEIGHT, VIEW_HEIGHT));
    if (x0 >= x1) return;
    for (int row = y0; row < y1; row++)
        std::memset(view_buffer + size_t(row) * VIEW_WIDTH + x0, colour, size_t(x1 - x0));
}

}  // namespace

void reset_frame_timing(FrameTiming& timing) {
    timing.step = 1.0f;
    timing.frame_ticks = 1;
    timing.raw = 4;
    timing.frame_step = 1.0f;
    timing.frame_time = 1.0f * TICK_SECONDS;
    timing.remainder = 0;
}

void read_frame_clock(FrameTiming& timing) {
    frame_clock_reads++;
    uint32_t now = get_time_ms();
    if (clock_reference == 0) {
        reset_frame_timing(timing);
        clock_reference = now;
        clock_deadline = now + FRAME_FLOOR_MS;
        return;
    }
    if (now < clock_reference) clock_reference = now;  // the clock went back: re-base

    if (game_state.frame_limiter && game_state.draw_frame) {
        while (now < clock_deadline) {
            // A deadline this far ahead means the clock jumped; tested before idling so a
            // jump never turns into a long sleep.
            if (clock_deadline - now > CLOCK_JUMP_MS) {
                clock_deadline = now;
                break;
            }
            host_idle(clock_deadline - now);
            now = get_time_ms();
        }
    }

    // 64-bit product: a gap of more than about 36 s would overflow 32 bits.
    uint64_t units = uint64_t(now - clock_reference) * 120u / 1000u;
    timing.raw = int32_t(units);  // at most (2^32 - 1) x 0.12, well inside int32
    smooth_frame_step(timing);
    clock_reference += uint32_t(std::trunc(double(timing.raw) * MS_PER_UNIT));
    clock_deadline = clock_reference + FRAME_FLOOR_MS;
}

void smooth_frame_step(FrameTiming& timing) {
    timing.step = float(timing.raw) * 0.25f;
    float smoothed = 0.75f * timing.frame_step + 0.25f * timing.step;
    timing.frame_step = smoothed;
    timing.frame_time = smoothed * TICK_SECONDS;
    int32_t sum = timing.remainder + timing.raw;
    timing.frame_ticks = sum >> 2;
    timing.remainder = sum & 3;
    if (timing.frame_ticks < 1) {
        timing.frame_ticks = 1;
        timing.remainder = 0;
    } else if (smoothed > 4.0f || timing.frame_ticks > 4) {
        timing.frame_ticks = 4;
        timing.frame_step = 4.0f;
        timing.frame_time = 4.0f * TICK_SECONDS;
        timing.remainder = 0;
    }
}

void end_frame() {
    const DemoTimingHooks& demo = demo_timing_hooks;
    if (!(demo.playing && demo.playing())) {
        game_state.draw_frame = 1;
        read_frame_clock(frame_timing);
        if (demo.recording && demo.recording() && demo.write_rate)
            demo.write_rate(frame_timing.raw);
        return;
    }

    // draw_frame still tells whether the previous frame was drawn: only then is the
    // floor waited out.
    read_frame_clock(real_frame_timing);
    game_state.draw_frame = 1;

    int32_t recorded = 0;
    if (!demo.read_rate || !demo.read_rate(&recorded)) {
        debug_log("FATAL - cannot find framerate");
        frame_timing = real_frame_timing;
        return;
    }
    // A damaged demo must not drive time backwards or overflow the totals.
    frame_timing.raw = std::clamp(recorded, int32_t(0), DEMO_RAW_MAX);
    smooth_frame_step(frame_timing);

    demo_game_total += frame_timing.raw;
    demo_real_total += real_frame_timing.raw;
    if (demo_game_total >= demo_real_total) {
        playback_lag_frames = 0;
    } else if (playback_lag_frames < PLAYBACK_MAX_SKIPS &&
               demo_game_total + PLAYBACK_SLACK >= demo_real_total) {
        game_state.draw_frame = 0;  // compute the next frame without drawing it
        playback_lag_frames++;
    } else {
        playback_lag_frames = 0;
        demo_real_total = demo_game_total;  // too far behind: stop catching up
    }
}

void wait_frame() {
    int32_t limiter = game_state.frame_limiter;
    int32_t draw = game_state.draw_frame;
    game_state.frame_limiter = 1;
    game_state.draw_frame = 1;
    read_frame_clock(frame_timing);
    game_state.frame_limiter = limiter;
    game_state.draw_frame = draw;
}

void frame_clock_reset() {
    clock_reference = 0;
    clock_deadline = 0;
    playback_lag_frames = 0;
    demo_time_totals_clear();
    reset_frame_timing(frame_timing);
    reset_frame_timing(real_frame_timing);
}

void demo_time_totals_clear() {
    demo_game_total = 0;
    demo_real_total = 0;
}

uint32_t read_cycle_counter() {
    if (!counter_qualifies()) return 0;
    return uint32_t(host_cycle_counter());
}

uint32_t* profile_slot(const char* name) {
    if (profile_claimed == 0xFFFFFFFFu) {
        std::memset(profile_slots[0].name, 0, PROFILE_NAME_SIZE);
        std::memcpy(profile_slots[0].name, "VOID", 4);
        return &profile_slots[0].cycles;
    }
    int i = 0;
    while (profile_claimed & (1u << i)) i++;
    profile_claimed |= 1u << i;
    ProfileSlot& slot = profile_slots[i];
    slot.cycles = 0;
    std::memset(slot.name, 0, PROFILE_NAME_SIZE);
    for (int n = 0; name && n < PROFILE_NAME_SIZE - 1 && name[n]; n++) slot.name[n] = name[n];
    return &slot.cycles;
}

void draw_profile_bars(int enabled, int x, int y) {
    if (profile_mark != 0 && enabled) {
        uint32_t elapsed = read_cycle_counter() - profile_mark;
        if (elapsed != 0) {
            uint64_t running = 0;
            int drawn = 0;
            int cur_x = x;
            for (int i = 0; i < PROFILE_SLOTS; i++) {
                if (!(profile_claimed & (1u << i))) continue;
                running += profile_slots[i].cycles;
                int m = int(std::min(double(running) * PROFILE_BAR_WIDTH / elapsed,
                                     double(PROFILE_BAR_WIDTH)));
                if (profile_text_hook) profile_text_hook(profile_slots[i].name, i + 1, cur_x, y + 8);
                // running only grows, so m never falls below drawn
                fill_bar(cur_x, y, m - drawn, uint8_t(i + 1));
                cur_x += m - drawn;
                drawn = std::max(drawn, m);
            }
            fill_bar(cur_x, y, PROFILE_BAR_WIDTH - drawn, 0);
        }
    }
    profile_mark = read_cycle_counter();
    profile_claimed = 0;
}

void profiler_reset() {
    std::memset(profile_slots, 0, sizeof profile_slots);
    profile_claimed = 0;
    profile_mark = 0;
}
