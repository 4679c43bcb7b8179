// Frame pacing on the virtual clock, demo timing through fake packet hooks, and the
// profiler chart drawn into a guarded view buffer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "support/test_support.h"

namespace {

// ---- frame clock ---------------------------------------------------------------------

class FrameClockTest : public GameTest {
protected:
    // Work of `ms` milliseconds, then the end of the frame; returns the time waited.
    uint64_t frame(uint32_t ms) {
        // Work is simulated by moving the virtual clock, which adds nothing to the idle total; the
        // difference taken around end_frame is therefore the wait alone.
        headless_advance_time(ms);
        uint64_t idle_before = headless_idle_total();
        end_frame();
        return headless_idle_total() - idle_before;
    }
};

TEST_F(FrameClockTest, FirstReadStartsClockWithStartValuesWithoutWaiting) {
    headless_set_time(5000);
    // Both conditions for waiting are set, so the zero idle time comes from this being the first
    // read and not from a limiter that is off.
    game_state.frame_limiter = game_state.draw_frame = 1;
    FrameTiming t;
    // Fills the record with a nonzero pattern, so a field that the first read failed to set would
    // show up below.
    std::memset(&t, 0x55, sizeof t);
    read_frame_clock(t);
    EXPECT_EQ(headless_idle_total(), 0u);
    EXPECT_EQ(clock_reference, 5000u);
    EXPECT_EQ(clock_deadline, 5033u);
    // Raw time counts 120 units a second and four units make one tick, so the start value stands
    // for exactly one tick.
    EXPECT_EQ(t.raw, 4);
    EXPECT_EQ(t.frame_ticks, 1);
    EXPECT_EQ(t.remainder, 0);
    EXPECT_EQ(t.step, 1.0f);
    EXPECT_EQ(t.frame_step, 1.0f);
    EXPECT_EQ(t.frame_time, TICK_SECONDS);
}

// The first frame ends at the deadline, 1033. Its 33 ms give 3 whole units, which move the
// reference by 25 ms to 1025 and the deadline to 1058, so the next frame ends 25 ms later, and so
// on. Three units hold no whole tick; one tick is given anyway and the remainder stays 0.
TEST_F(FrameClockTest, LimiterEndsEarlyFramesEvery25MsWithOneTickEach) {
    game_state.frame_limiter = 1;
    end_frame();  // clock starts at 1000
    uint32_t previous_end = 0;
    for (int n = 0; n < 100; n++) {
        frame(5);
        uint32_t end = headless_time();
        ASSERT_EQ(frame_timing.raw, 3) << "frame " << n;
        ASSERT_EQ(frame_timing.frame_ticks, 1) << "frame " << n;
        ASSERT_EQ(frame_timing.remainder, 0) << "frame " << n;
        if (n == 0)
            EXPECT_EQ(end, 1033u);
        else
            ASSERT_EQ(end - previous_end, 25u) << "frame " << n;
        previous_end = end;
    }
    // Smoothing has settled by now on the raw 3 units divided by 4.
    EXPECT_FLOAT_EQ(frame_timing.frame_step, 0.75f);
    EXPECT_FLOAT_EQ(frame_timing.frame_time, 0.75f * TICK_SECONDS);
    EXPECT_EQ(clock_deadline - clock_reference, 33u);
}

// Raw is gap x 120 / 1000 rounded down, and the reference moves on by raw x 1000 / 120, also
// rounded down. For 50 ms that is 6 units and 50 ms. For 9 ms it is 1 unit and 8 ms, so 1 ms stays
// to be measured with the next frame.
TEST_F(FrameClockTest, MeasuredGapGivesRawTicksAndWholeMillisecondAdvance) {
    struct Case {
        uint32_t gap_ms;
        int32_t raw;
        int32_t ticks;
        int32_t remainder;
        float frame_step;
        uint32_t advance_ms;
    } cases[] = {
        {5, 0, 1, 0, 0.75f, 0},
        {9, 1, 1, 0, 0.8125f, 8},
        {17, 2, 1, 0, 0.875f, 16},
        {25, 3, 1, 0, 0.9375f, 25},
        {33, 3, 1, 0, 0.9375f, 25},  // the 8 ms left over count next frame
        {34, 4, 1, 0, 1.0f, 33},
        {50, 6, 1, 2, 1.125f, 50},
        {2000, 240, 4, 0, 4.0f, 2000},
        // 40 days: (gap x 120) does not fit 32 bits
        {3456000000u, 414720000, 4, 0, 4.0f, 3456000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap_ms);
        // Brings the smoothed step back to 1.0 and the remainder to 0. Each expected step is then
        // (3 x 1.0 + raw / 4) / 4, up to the limit of 4; for 6 units that is 4.5 / 4 = 1.125.
        frame_clock_reset();
        headless_set_time(1000);
        read_frame_clock(frame_timing);
        headless_advance_time(c.gap_ms);
        read_frame_clock(frame_timing);
        EXPECT_EQ(frame_timing.raw, c.raw);
        EXPECT_EQ(frame_timing.frame_ticks, c.ticks);
        EXPECT_EQ(frame_timing.remainder, c.remainder);
        EXPECT_EQ(frame_timing.frame_step, c.frame_step);
        EXPECT_EQ(clock_reference - 1000u, c.advance_ms);
        EXPECT_EQ(clock_deadline, clock_reference + 33u);
    }
}

// The deadline is 1033 and 5 ms of work end at 1005, which leaves 28 ms to wait. After 40 ms of
// work the deadline has already passed.
TEST_F(FrameClockTest, WaitsOnlyWithLimiterAndDrawnFrame) {
    struct Case {
        const char* what;
        int32_t limiter, draw;
        bool use_wait_frame;
        uint32_t work_ms;
        uint64_t waited_ms;
    } cases[] = {
        {"limiter on, drawn", 1, 1, false, 5, 28},
        {"frame not drawn", 1, 0, false, 5, 0},
        {"limiter off", 0, 1, false, 5, 0},
        {"already late", 1, 1, false, 40, 0},
        {"wait_frame forces the floor", 0, 0, true, 5, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame_clock_reset();
        headless_set_time(1000);
        read_frame_clock(frame_timing);
        game_state.frame_limiter = c.limiter;
        game_state.draw_frame = c.draw;
        headless_advance_time(c.work_ms);
        uint64_t idle_before = headless_idle_total();
        if (c.use_wait_frame)
            wait_frame();
        else
            read_frame_clock(frame_timing);
        EXPECT_EQ(headless_idle_total() - idle_before, c.waited_ms);
        // wait_frame waits even with both settings at 0, so these checks make sure that it leaves
        // them as the caller had them.
        EXPECT_EQ(game_state.frame_limiter, c.limiter);
        EXPECT_EQ(game_state.draw_frame, c.draw);
    }
}

// An unsigned difference between 600 and the old reference of 1100 would be enormous. The
// reference moves to the present time instead, and the frame counts as 0 units with the usual
// minimum of one tick.
TEST_F(FrameClockTest, ClockGoingBackRebasesInsteadOfHugeStep) {
    end_frame();
    frame(100);
    ASSERT_EQ(clock_reference, 1100u);
    headless_set_time(600);
    end_frame();
    EXPECT_EQ(clock_reference, 600u);
    EXPECT_EQ(frame_timing.raw, 0);
    EXPECT_EQ(frame_timing.frame_ticks, 1);
    EXPECT_LT(frame_timing.frame_step, 4.0f);
    frame(33);
    EXPECT_EQ(frame_timing.raw, 3);  // measured from the new base
}

// Bounds the wait when the clock jumps back behind a deadline already set. From 4999033 the
// deadline is 1000 ms away and is waited out; from 4998032 it is 2001 ms away and the frame ends
// at once.
TEST_F(FrameClockTest, DeadlineMoreThan2000MsAheadStopsTheWait) {
    struct Case {
        uint32_t back_to;
        uint64_t waited_ms;
    } cases[] = {
        {4999033, 1000},
        {4998033, 2000},  // exactly 2000 ahead: still waited out
        {4998032, 0},
        {1000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.back_to);
        frame_clock_reset();
        game_state.frame_limiter = 1;
        headless_set_time(5000000);
        end_frame();  // deadline 5000033
        headless_set_time(c.back_to);
        EXPECT_EQ(frame(0), c.waited_ms);
        EXPECT_EQ(headless_time(), c.back_to + c.waited_ms);
        // The next early frame is paced from the new base.
        EXPECT_EQ(frame(5), 28u);
    }
}

// Ticks are (remainder + raw) / 4, and what is left over becomes the new remainder. With 3 carried
// and 5 raw that is 8, so two ticks and nothing left. The step is smoothed as three parts old to
// one part new. Passing four ticks or a smoothed step of 4.0 sets both to 4 and drops the
// remainder, as 19 units after a step of 4.0 show.
TEST_F(FrameClockTest, SmoothingCarriesRemaindersAndClampsAtFourTicks) {
    struct Case {
        float frame_step_in;
        int32_t remainder_in;
        int32_t raw;
        int32_t ticks;
        int32_t remainder;
        float frame_step;
    } cases[] = {
        {1.0f, 0, 4, 1, 0, 1.0f},
        {1.0f, 0, 5, 1, 1, 1.0625f},
        {1.0f, 3, 5, 2, 0, 1.0625f},
        {1.0f, 2, 3, 1, 1, 0.9375f},
        {1.0f, 1, 2, 1, 0, 0.875f},    // no whole tick: one tick, the units dropped
        {0.75f, 0, 0, 1, 0, 0.5625f},
        {1.0f, 3, 13, 4, 0, 1.5625f},
        {1.0f, 3, 14, 4, 1, 1.625f},   // four ticks keep their remainder
        {1.0f, 0, 20, 4, 0, 4.0f},     // five ticks
        {4.0f, 0, 19, 4, 0, 4.0f},     // smoothed 4.1875 with four ticks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame_step_in << " " << c.remainder_in << " " << c.raw);
        // The record is filled by hand, so the smoothing is tested without the clock; only these
        // three inputs matter, the rest starts at zero.
        FrameTiming t{};
        t.frame_step = c.frame_step_in;
        t.remainder = c.remainder_in;
        t.raw = c.raw;
        smooth_frame_step(t);
        EXPECT_EQ(t.step, float(c.raw) / 4.0f);
        EXPECT_EQ(t.frame_ticks, c.ticks);
        EXPECT_EQ(t.remainder, c.remainder);
        EXPECT_EQ(t.frame_step, c.frame_step);
        EXPECT_EQ(t.frame_time, c.frame_step * TICK_SECONDS);
        EXPECT_EQ(t.raw, c.raw);
    }
}

// ---- demo timing ---------------------------------------------------------------------

struct FakeDemo {
    int recording = 0;
    int playing = 0;
    std::deque<int32_t> rates;
    std::vector<int32_t> written;
};
// Global because the hooks are plain functions with no argument through which to reach a fixture.
FakeDemo fake;

int fake_recording() { return fake.recording; }
int fake_playing() { return fake.playing; }
void fake_write_rate(int32_t raw) { fake.written.push_back(raw); }
// Returns 0 and leaves *raw alone once the queue is empty, which stands for a demo without a rate
// packet.
int fake_read_rate(int32_t* raw) {
    if (fake.rates.empty()) return 0;
    *raw = fake.rates.front();
    fake.rates.pop_front();
    return 1;
}

class FrameDemoTest : public FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        // A new record discards the rates and written values that the previous test left in the
        // global.
        fake = FakeDemo{};
        demo_timing_hooks = {fake_recording, fake_playing, fake_write_rate, fake_read_rate};
        end_frame();  // the clock already runs when a demo starts
    }
    void TearDown() override {
        // The hooks go first, so that nothing run afterwards is taken for a demo frame.
        demo_timing_hooks = {};
        FrameClockTest::TearDown();
    }
};

TEST_F(FrameDemoTest, RecordingWritesEachLiveFramesRaw) {
    fake.recording = 1;
    // Starts from 0 so that the 1 expected after the frame must have been set by end_frame.
    game_state.draw_frame = 0;
    frame(33);
    EXPECT_EQ(game_state.draw_frame, 1);  // live frames are always drawn
    // After 33 ms the reference moved by only 25, so 8 ms are still owed: this gap is 58 ms, or 6
    // units. The 2000 ms frame likewise measures 2008 ms, which is still 240 units.
    frame(50);
    frame(2000);
    EXPECT_EQ(fake.written, (std::vector<int32_t>{3, 6, 240}));
    fake.recording = 0;
    frame(33);
    EXPECT_EQ(fake.written.size(), 3u);
}

// Ticks and remainder follow the recorded rates 4, 8 and 2, while the real total adds up the
// measured 3, 4 and 4. The recorded 2 units hold no whole tick but still give one.
TEST_F(FrameDemoTest, PlaybackRunsOnRecordedRateAndCountsBothTotals) {
    fake.playing = 1;
    fake.rates = {4, 8, 2};
    struct Expect {
        int32_t measured, ticks, remainder;
        int64_t game, real;
    } expect[] = {{3, 1, 0, 4, 3}, {4, 2, 0, 12, 7}, {4, 1, 0, 14, 11}};
    for (const Expect& e : expect) {
        frame(33);  // 41 ms measured after the first: 8 ms are carried
        EXPECT_EQ(real_frame_timing.raw, e.measured);
        EXPECT_EQ(frame_timing.frame_ticks, e.ticks);
        EXPECT_EQ(frame_timing.remainder, e.remainder);
        EXPECT_EQ(demo_game_total, e.game);
        EXPECT_EQ(demo_real_total, e.real);
        EXPECT_EQ(game_state.draw_frame, 1);
        EXPECT_EQ(playback_lag_frames, 0);
    }
    EXPECT_EQ(frame_timing.raw, 2);
}

// Every frame measures 12 units. Against 4 recorded ones the playback falls 8 further behind each
// time, so the first four frames are not drawn. The fifth stands at 60 against 20, still within
// the 50 units of slack, so it is the limit of four skipped draws that ends the skipping. The last
// recorded rate, 40, puts the game total ahead and drawing resumes.
TEST_F(FrameDemoTest, PlaybackBehindSkipsUpToFourDrawsThenGivesUp) {
    fake.playing = 1;
    fake.rates = {4, 4, 4, 4, 4, 4, 4, 40};
    struct Expect {
        int32_t draw, lag;
        int64_t real;
    } expect[] = {
        {0, 1, 12}, {0, 2, 24}, {0, 3, 36}, {0, 4, 48},
        {1, 0, 20},  // gave up: the measured total drops to the recorded one
        {0, 1, 32}, {0, 2, 44},
        {1, 0, 56},  // caught up: 68 recorded against 56 measured
    };
    int n = 0;
    for (const Expect& e : expect) {
        SCOPED_TRACE(n++);
        frame(100);
        EXPECT_EQ(game_state.draw_frame, e.draw);
        EXPECT_EQ(playback_lag_frames, e.lag);
        EXPECT_EQ(demo_real_total, e.real);
    }
    EXPECT_EQ(demo_game_total, 68);
}

TEST_F(FrameDemoTest, PlaybackFarBehindGivesUpAtOnce) {
    fake.playing = 1;
    fake.rates = {4};
    frame(1000);  // 120 measured against 4 recorded: beyond the 50-unit slack
    EXPECT_EQ(game_state.draw_frame, 1);
    EXPECT_EQ(playback_lag_frames, 0);
    EXPECT_EQ(demo_real_total, 4);
}

// The wait depends on whether the previous frame was drawn, because the decision about the current
// one comes after its time has been measured.
TEST_F(FrameDemoTest, PlaybackWaitsForTheFloorOnlyAfterADrawnFrame) {
    game_state.frame_limiter = 1;
    fake.playing = 1;
    fake.rates = {4, 4, 40, 4};
    // 200 ms are 24 units against 4 recorded, so the frame is late and not drawn. The reference
    // moves to 1200.
    EXPECT_EQ(frame(200), 0u);
    ASSERT_EQ(game_state.draw_frame, 0);
    EXPECT_EQ(frame(5), 0u);  // early, but the previous frame was not drawn
    ASSERT_EQ(game_state.draw_frame, 0);
    // At 1210 the gap is 10 ms, or 1 unit, which moves the reference to 1208 and the deadline to
    // 1241. The recorded total is now 48 against 25 measured, so this frame is drawn.
    EXPECT_EQ(frame(5), 0u);
    ASSERT_EQ(game_state.draw_frame, 1);
    // Work ends at 1215, so 26 ms remain until the deadline at 1241.
    EXPECT_EQ(frame(5), 26u);
    EXPECT_EQ(headless_time(), 1241u);
}

// Covers both ways of having no rate: a hook that reports none and no hook at all. Each frame then
// logs one line, and neither demo total moves.
TEST_F(FrameDemoTest, PlaybackWithoutRatePacketRunsOnMeasuredTimeAndLogs) {
    game_state.development_mode = 1;
    for (bool hook_present : {true, false}) {
        SCOPED_TRACE(hook_present);
        // Removed so that the log checked below holds the two lines of this pass only.
        std::remove("debug.err");
        // Playback is switched off while the clock restarts; otherwise this end_frame would also
        // ask for a rate and add a line to the log.
        fake.playing = 0;
        frame_clock_reset();
        headless_set_time(1000);
        end_frame();
        fake.playing = 1;
        demo_timing_hooks.read_rate = hook_present ? fake_read_rate : nullptr;
        frame(33);
        // Comparing the whole records covers the smoothed step and the remainder as well as the
        // raw units.
        EXPECT_EQ(std::memcmp(&frame_timing, &real_frame_timing, sizeof frame_timing), 0);
        EXPECT_EQ(frame_timing.raw, 3);
        frame(50);
        EXPECT_EQ(std::memcmp(&frame_timing, &real_frame_timing, sizeof frame_timing), 0);
        EXPECT_EQ(frame_timing.raw, 6);
        EXPECT_EQ(game_state.draw_frame, 1);
        EXPECT_EQ(demo_game_total, 0);
        EXPECT_EQ(demo_real_total, 0);
        EXPECT_EQ(read_text_file(dir / "debug.err"),
                  "FATAL - cannot find framerate\nFATAL - cannot find framerate\n");
    }
}

// The limits are 0 and 240 units, two seconds at 120 a second. Without them a negative rate could
// push the smoothed step below zero.
TEST_F(FrameDemoTest, RecordedRateOutsideTwoSecondsIsClamped) {
    struct Case {
        int32_t recorded;
        int32_t raw;
        int32_t ticks;
    } cases[] = {
        {-5, 0, 1},
        {std::numeric_limits<int32_t>::min(), 0, 1},
        {7, 7, 1},
        {240, 240, 4},
        {241, 240, 4},
        {std::numeric_limits<int32_t>::max(), 240, 4},
    };
    fake.playing = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        demo_time_totals_clear();
        // Clears the carried remainder and the smoothed step, so that no case depends on the one
        // before: 7 units must give one tick, but with 1 unit carried over they would give two.
        reset_frame_timing(frame_timing);
        fake.rates = {c.recorded};
        frame(33);
        EXPECT_EQ(frame_timing.raw, c.raw);
        EXPECT_EQ(frame_timing.frame_ticks, c.ticks);
        EXPECT_GE(frame_timing.frame_step, 0.0f);
        EXPECT_LE(frame_timing.frame_step, 4.0f);
        // The total takes the clamped rate and not the recorded one, so an extreme packet cannot
        // throw off the comparison with real time.
        EXPECT_EQ(demo_game_total, c.raw);
    }
}

// ---- profiler ------------------------------------------------------------------------

struct TextCall {
    std::string name;
    int colour, x, y;
    // Lets EXPECT_EQ compare whole lists of calls, order included.
    bool operator==(const TextCall&) const = default;
};
std::vector<TextCall> text_calls;
void record_text(const char* name, int colour, int x, int y) {
    text_calls.push_back({name, colour, x, y});
}

// Differs from the colours the charts below use, so a byte that was never written can be told from
// one painted in colour 0.
constexpr uint8_t UNTOUCHED = 0xEE;
constexpr uint32_t CYCLES_PER_MS = 100000;  // the headless counter

// Places the view buffer between two guard areas in a single allocation, so that drawing past
// either end changes bytes the test can check. Labels go to record_text instead of the view, which
// leaves the bar as the only thing painted there.
class ProfileTest : public GameTest {
protected:
    static constexpr size_t GUARD = 4096;
    std::vector<uint8_t> memory;

    void SetUp() override {
        GameTest::SetUp();
        profiler_reset();
        text_calls.clear();
        profile_text_hook = record_text;
        memory.assign(GUARD + size_t(VIEW_WIDTH) * VIEW_HEIGHT + GUARD, UNTOUCHED);
        // The view starts after the front guard; memory must not be resized while this pointer is
        // in use.
        view_buffer = memory.data() + GUARD;
        game_state.processor_id = 0x0706;  // Intel family 6
    }
    void TearDown() override {
        profile_text_hook = nullptr;
        view_buffer = nullptr;
        GameTest::TearDown();
    }
    uint8_t pixel(int x, int y) const { return view_buffer[size_t(y) * VIEW_WIDTH + x]; }
    bool guards_intact() const {
        // Walks both guards at once, the front one from its start and the rear one backwards from
        // the last byte.
        for (size_t i = 0; i < GUARD; i++)
            if (memory[i] != UNTOUCHED || memory[memory.size() - 1 - i] != UNTOUCHED) return false;
        return true;
    }
    // A period of period_ms in which each slot measured its count of milliseconds, drawn
    // at (x, y).
    void chart(const std::vector<uint32_t>& slot_ms, uint32_t period_ms, int x, int y,
               int enabled = 1) {
        draw_profile_bars(1, 0, 0);  // starts the period
        // The call that starts the period may paint a bar and write labels of its own, so the
        // buffer and the list are cleaned after it and before the chart under test.
        std::fill(memory.begin(), memory.end(), UNTOUCHED);
        text_calls.clear();
        headless_advance_time(period_ms);
        // Claims happen in order, so slot i is named S followed by i and is drawn in colour i + 1.
        for (size_t i = 0; i < slot_ms.size(); i++) {
            std::string name = "S" + std::to_string(i);
            *profile_slot(name.c_str()) = slot_ms[i] * CYCLES_PER_MS;
        }
        draw_profile_bars(enabled, x, y);
    }
};

TEST_F(ProfileTest, ClaimsLowestFreeSlotWithZeroCountAndNameCutAt15) {
    uint32_t* a = profile_slot("ABCDEFGHIJKLMNO");
    *a = 99;
    // After the cut both names are equal, yet the second claim gets a slot of its own: claims are
    // not merged by name.
    uint32_t* b = profile_slot("ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(a, &profile_slots[0].cycles);
    EXPECT_EQ(b, &profile_slots[1].cycles);
    EXPECT_STREQ(profile_slots[0].name, "ABCDEFGHIJKLMNO");
    EXPECT_STREQ(profile_slots[1].name, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(*a, 99u);
    EXPECT_EQ(*b, 0u);

    draw_profile_bars(0, 0, 0);  // new period: every slot free again
    uint32_t* again = profile_slot("X");
    EXPECT_EQ(again, &profile_slots[0].cycles);
    // Slot 0 last held 99, so the zero shows that the claim itself clears the count.
    EXPECT_EQ(*again, 0u);
    EXPECT_STREQ(profile_slots[0].name, "X");
}

// Running out of slots still gives the caller a valid pointer to write through. Slot 0 pays for
// it: its name becomes VOID, because its count now mixes two measurements.
TEST_F(ProfileTest, ThirtyThirdClaimRenamesSlotZeroVoidAndSharesItsCount) {
    for (int i = 0; i < PROFILE_SLOTS; i++) {
        uint32_t* p = profile_slot(("N" + std::to_string(i)).c_str());
        ASSERT_EQ(p, &profile_slots[i].cycles);
        *p = uint32_t(i + 100);
    }
    uint32_t* extra = profile_slot("ONE TOO MANY");
    EXPECT_EQ(extra, &profile_slots[0].cycles);
    EXPECT_STREQ(profile_slots[0].name, "VOID");
    EXPECT_EQ(*extra, 100u);  // slot 0's count is kept
    EXPECT_STREQ(profile_slots[31].name, "N31");
}

// The period of 4 ms spans 512 columns, so 1 ms is 128 columns. Each segment starts where the
// running total of the earlier slots ends, its label goes to the same column, and the rest of the
// bar is colour 0. A slot with a count of 0 has no width but keeps its label, so S1 and S2 both
// stand at 138 in the third case. With 3 and 3 ms the second segment gets only 512 - 384 = 128
// columns.
TEST_F(ProfileTest, BarFillsColumnsInProportionToRunningTotals) {
    struct Segment {
        uint8_t colour;
        int width;
    };
    struct Case {
        std::vector<uint32_t> slot_ms;
        std::vector<Segment> segments;
        std::vector<int> text_x;
    } cases[] = {
        {{1, 2}, {{1, 128}, {2, 256}, {0, 128}}, {10, 138}},
        {{}, {{0, 512}}, {}},
        {{1, 0, 1}, {{1, 128}, {3, 128}, {0, 256}}, {10, 138, 138}},
        {{3, 3}, {{1, 384}, {2, 128}}, {10, 394}},  // the running total is cut at 512
        {{8}, {{1, 512}}, {10}},                    // a count longer than the period
    };
    const int x = 10, y = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slots " << c.slot_ms.size() << " first "
                                        << (c.slot_ms.empty() ? 0 : c.slot_ms[0]));
        chart(c.slot_ms, 4, x, y);
        std::vector<uint8_t> want(VIEW_WIDTH, UNTOUCHED);
        int col = x;
        for (const Segment& s : c.segments)
            for (int k = 0; k < s.width; k++) want[size_t(col++)] = s.colour;
        // Takes in one row above and one below the bar's eight, so a bar that is too tall or
        // misplaced fails as well.
        for (int row = y - 1; row <= y + 8; row++)
            for (int column = 0; column < VIEW_WIDTH; column++) {
                uint8_t expected = (row >= y && row < y + 8) ? want[size_t(column)] : UNTOUCHED;
                ASSERT_EQ(pixel(column, row), expected) << "column " << column << " row " << row;
            }
        std::vector<TextCall> texts;
        // Labels are expected right under the bar, in the colour of their segment.
        for (size_t i = 0; i < c.text_x.size(); i++)
            texts.push_back({"S" + std::to_string(i), int(i) + 1, c.text_x[i], y + 8});
        EXPECT_EQ(text_calls, texts);
    }
}

// The positions cut the bar at each edge, put it wholly outside, or go far enough out to show
// arithmetic on coordinates going wrong. Pixels inside the view must keep their place in the bar:
// at x = -100 the change from colour 1 to 0 comes at column 156.
TEST_F(ProfileTest, BarIsClippedToTheView) {
    struct Case {
        int x, y;
    } cases[] = {
        {400, 0}, {-100, 10}, {0, 356}, {0, -4}, {88, 352},
        {700, 0}, {0, 400},   {-600, 0}, {-2000000000, -2000000000}, {2000000000, 2000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        chart({2}, 4, c.x, c.y);  // 256 columns of colour 1, then 256 of colour 0
        // Checked before the pixels, since a write beyond the view would not show among them.
        ASSERT_TRUE(guards_intact());
        for (int row = 0; row < VIEW_HEIGHT; row++)
            for (int column = 0; column < VIEW_WIDTH; column++) {
                int64_t dx = int64_t(column) - c.x, dy = int64_t(row) - c.y;
                uint8_t expected = UNTOUCHED;
                if (dx >= 0 && dx < 512 && dy >= 0 && dy < 8) expected = dx < 256 ? 1 : 0;
                ASSERT_EQ(pixel(column, row), expected) << "column " << column << " row " << row;
            }
    }
}

// Each case stops the chart for a different reason, but the slots must be freed and the period
// restarted all the same. Only the processor case lasts into the next period, because its cause is
// still there.
TEST_F(ProfileTest, NoChartWithoutAMeasuredPeriodButANewPeriodStarts) {
    struct Case {
        const char* what;
        int enabled;
        uint32_t processor_id;
        uint32_t period_ms;
        bool has_view;
        bool later_chart;  // a chart of the next period is drawn
    } cases[] = {
        {"disabled", 0, 0x0706, 4, true, true},
        {"counter not trusted", 1, 0x20705, 4, true, false},
        {"no time passed", 1, 0x0706, 0, true, true},
        {"no view buffer", 1, 0x0706, 4, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        profiler_reset();
        game_state.processor_id = c.processor_id;
        if (!c.has_view) view_buffer = nullptr;
        chart({2}, c.period_ms, 10, 20, c.enabled);
        // Put back before pixel() reads through it, and so that the later chart has somewhere to
        // draw.
        view_buffer = memory.data() + GUARD;
        ASSERT_TRUE(guards_intact());
        EXPECT_EQ(pixel(10, 20), UNTOUCHED);
        // The case without a view makes no claim about labels.
        if (c.has_view) {
            EXPECT_TRUE(text_calls.empty());
        }
        EXPECT_EQ(profile_claimed, 0u);

        // The period measured next starts at the call above.
        headless_advance_time(4);
        *profile_slot("NEXT") = 2 * CYCLES_PER_MS;
        EXPECT_EQ(profile_claimed, 1u);
        draw_profile_bars(1, 10, 20);
        // 2 of 4 ms are 256 columns, so column 255 of the bar is the last in colour 1 and column
        // 256 the first in colour 0. A period still running from before the skipped chart would
        // move this border.
        EXPECT_EQ(pixel(10 + 255, 20), c.later_chart ? 1 : UNTOUCHED);
        EXPECT_EQ(pixel(10 + 256, 20), c.later_chart ? 0 : UNTOUCHED);
    }
}

}  // namespace
