// Frame pacing: game time in ticks of 1/30 second measured from the millisecond clock,
// with an optional 33 ms floor, demo recording and playback of frame durations, and a
// small cycle-counter profiler drawn as a bar chart.
#pragma once

#include <cstddef>
#include <cstdint>

// Raw time is counted in units of 1/120 second, four to a tick.
struct __attribute__((packed)) FrameTiming {
    float step;           // raw / 4, unsmoothed ticks
    int32_t frame_ticks;  // whole ticks of this frame, 1 to 4
    int32_t raw;          // elapsed 1/120 s units
    float frame_step;     // smoothed ticks, at most 4.0
    float frame_time;     // frame_step / 30, seconds
    int32_t remainder;    // units (0 to 3) carried to the next frame
};
static_assert(sizeof(FrameTiming) == 24);
static_assert(offsetof(FrameTiming, raw) == 8 && offsetof(FrameTiming, remainder) == 20);

// Seconds per tick: the float nearest 1/30, used wherever ticks become seconds.
constexpr float TICK_SECONDS = 1.0f / 30.0f;
// Shortest frame while the limiter is on.
constexpr uint32_t FRAME_FLOOR_MS = 33;
// A wait whose deadline lies further away than this means the clock jumped.
constexpr uint32_t CLOCK_JUMP_MS = 2000;
// Recorded frame durations are trusted only up to two seconds.
constexpr int32_t DEMO_RAW_MAX = 240;

// What every subsystem reads during the next frame.
extern FrameTiming frame_timing;
// The frame's time and step as divisors: never those of less than a 240th of a second,
// since demo playback and a frame limiter switched off can drive them toward 0.
constexpr float SHORTEST_FRAME_SECONDS = 1.0f / 240.0f;
float frame_time_divisor();
float frame_step_divisor();
// Measurements taken so far (every frame end and every wait_frame counts one).
extern uint32_t frame_clock_reads;
// Measured time while a demo plays back (frame_timing then holds the recorded time).
extern FrameTiming real_frame_timing;

// Milliseconds; a reference of 0 means the clock has not been read yet.
extern uint32_t clock_reference;
extern uint32_t clock_deadline;

// Demo playback: undrawn frames in a row (0 to 4) and the running totals of raw units,
// recorded ("game") and measured ("real").
extern int32_t playback_lag_frames;
extern int64_t demo_game_total;
extern int64_t demo_real_total;

// The demo file module fills these in; null means no demo is recorded or played.
struct DemoTimingHooks {
    int (*recording)();               // non-zero while a demo is recorded
    int (*playing)();                 // non-zero while a demo plays back
    void (*write_rate)(int32_t raw);  // writes a "RATE" packet of 4 bytes
    int (*read_rate)(int32_t* raw);   // reads the next "RATE" packet: 1, or 0 when none
};
extern DemoTimingHooks demo_timing_hooks;

// Draws a profiler name in the small font; null until the text module sets it.
extern void (*profile_text_hook)(const char* name, int colour, int x, int y);

constexpr int PROFILE_SLOTS = 32;
constexpr int PROFILE_NAME_SIZE = 16;
constexpr int PROFILE_BAR_WIDTH = 512;
constexpr int PROFILE_BAR_HEIGHT = 8;

struct ProfileSlot {
    char name[PROFILE_NAME_SIZE];
    uint32_t cycles;
};
// Slots live for one period between two draw_profile_bars calls.
extern ProfileSlot profile_slots[PROFILE_SLOTS];
extern uint32_t profile_claimed;  // bit i: slot i is claimed
extern uint32_t profile_mark;     // counter reading at the last chart

void reset_frame_timing(FrameTiming& timing);
// Measures one frame into timing; waits out the floor when frame_limiter and draw_frame
// are both set.
void read_frame_clock(FrameTiming& timing);
// Turns timing.raw into whole ticks, the smoothed step and the frame time.
void smooth_frame_step(FrameTiming& timing);
// The last call of every frame of every frame loop.
void end_frame();
// read_frame_clock on frame_timing that always waits out the floor.
void wait_frame();
// Stops the clock, clears the demo playback state and resets both records.
void frame_clock_reset();
// Clears the two demo time totals (a demo opens).
void demo_time_totals_clear();

// Low 32 bits of the time-stamp counter on Intel family 5 to 15, else 0.
uint32_t read_cycle_counter();
// Claims a profiler slot for a code section; the caller subtracts read_cycle_counter from
// the count before the section and adds it after.
uint32_t* profile_slot(const char* name);
// Draws the chart of the period now ending at (x, y) of the view buffer and starts a new one.
void draw_profile_bars(int enabled, int x, int y);
// Frees every slot and forgets the mark.
void profiler_reset();
