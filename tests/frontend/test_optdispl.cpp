// The display screen, the F11 brightness step, the performance screen and its diagnostics
// page, through the main loop.
#include <cstring>
#include <string>
#include <vector>

#include "datakit/textures.h"
#include "frontend/optdispl.h"
#include "frontend/optmenu.h"
#include "frontend/optperf.h"
#include "menu_fixture.h"
#include "platform/memhandle.h"
#include "render/materials.h"

namespace {

using namespace menu_fixture;

class DisplayScreenTest : public MenuTest {
protected:
    // Integer division cuts the fraction off: k = 10 gives 2550 / 47 = 54, k = 46 gives 249, and
    // the ends are exactly 0 and 255.
    static uint8_t ramp(int k) { return uint8_t(255 * k / 47); }
    // What the screen shows of palette entry i: the stored value raised by the brightness.
    static uint8_t raised(uint8_t v) { return uint8_t(std::min(255, v + 16 * config.brightness)); }
};

TEST_F(DisplayScreenTest, OpeningShowsFourRampsOverTheKeptSystemColours) {
    open_from_options(OM_ITEM_DISPLAY);
    ASSERT_EQ(game_state.pause_screen, SCREEN_DISPLAY);
    EXPECT_EQ(display_screen_line, DISPLAY_LINE_DONE);
    for (int k : {0, 1, 10, 46, 47}) {
        SCOPED_TRACE(k);
        // The ramps are 48 entries each and follow one another from 64, so the last one ends at
        // 208 + 47 = 255 and entries 0 to 63 stay free for the system colours.
        const HostColour grey = shown_colour(64 + k), red = shown_colour(112 + k), green = shown_colour(160 + k),
                         blue = shown_colour(208 + k);
        EXPECT_TRUE(grey.red == ramp(k) && grey.green == ramp(k) && grey.blue == ramp(k));
        EXPECT_TRUE(red.red == ramp(k) && red.green == 0 && red.blue == 0);
        EXPECT_TRUE(green.red == 0 && green.green == ramp(k) && green.blue == 0);
        EXPECT_TRUE(blue.red == 0 && blue.green == 0 && blue.blue == ramp(k));
    }
    EXPECT_EQ(std::memcmp(display_palette_screen, display_palette_keep, 64 * 3), 0);
    // The pattern: 4 rows of 48 boxes, 10 x 32 pixels each, in the ramps' colours.
    for (int r = 0; r < 4; ++r)
        for (int k : {0, 23, 47}) {
            // The first and the last pixel of a box. For r = 3 and k = 47 they are (530, 296) and
            // (539, 327), both in colour 64 + 144 + 47 = 255.
            EXPECT_EQ(at(60 + 10 * k, 200 + 32 * r), 64 + 48 * r + k);
            EXPECT_EQ(at(69 + 10 * k, 231 + 32 * r), 64 + 48 * r + k);
        }
    // One pixel outside the pattern on the left, the right and below: 60 + 48 x 10 = 540 and 200 +
    // 4 x 32 = 328 are the first column and row past it.
    EXPECT_EQ(at(59, 200), 0);
    EXPECT_EQ(at(540, 231), 0);
    EXPECT_EQ(at(60, 328), 0);
}

TEST_F(DisplayScreenTest, BrightnessWrapsAndShowsAtOnceDetailToggles) {
    open_from_options(OM_ITEM_DISPLAY);
    key_pass(UP);
    key_pass(UP);
    ASSERT_EQ(display_screen_line, 0);
    // The level runs from 0 to 7 and wraps both ways: left from 0 gives 7, right from 7 gives 0.
    // Enter acts as right does.
    struct Step {
        Key key;
        int brightness;
    } steps[] = {{LEFT, 7}, {RIGHT, 0}, {RIGHT, 1}, {ENTER, 2}, {LEFT, 1}};
    for (const Step& s : steps) {
        key_pass(s.key);
        EXPECT_EQ(config.brightness, s.brightness);
        // Read straight after the key's pass, so the new level must already be on show. At level 7
        // the entry is 54 + 16 x 7 = 166, at level 1 it is 70.
        EXPECT_EQ(shown_colour(64 + 10).red, raised(ramp(10)));
        // The top of the ramp is already 255, so any raise has to stop there instead of running
        // over the byte.
        EXPECT_EQ(shown_colour(64 + 47).red, 255);
    }
    key_pass(DOWN);
    // On this line all three keys do the same thing, switching between 0 and 1; there is no
    // direction to it.
    for (Key k : {LEFT, RIGHT, ENTER}) {
        const int32_t was = config.force_p_correct;
        key_pass(k);
        EXPECT_EQ(config.force_p_correct, !was);
    }
    EXPECT_EQ(config_changed, 1);
    struct Case {
        int y;
        int line;
    } rows[] = {{0, 0}, {40, 0}, {41, 1}, {76, 1}, {77, 2}, {112, 2}, {113, -1}, {300, -1}};
    for (const Case& c : rows) {
        // Set anew for each row, so that a pointer off the lines is seen to leave the selection at
        // 1 and not at whatever the row before had picked.
        display_screen_line = 1;
        pointer_to(300, c.y);
        pass();
        EXPECT_EQ(display_screen_line, c.line < 0 ? 1 : c.line) << c.y;
    }
}

TEST_F(DisplayScreenTest, LeavingWithEscKeepsTheBrightnessAndShowsThePaletteOfBefore) {
    open_from_options(OM_ITEM_DISPLAY);
    uint8_t before[768];
    // Copied while the screen is still open, because leaving it sets display_palette_keep back to
    // null.
    std::memcpy(before, display_palette_keep, sizeof before);
    display_screen_line = 0;
    key_pass(RIGHT);
    key_pass(RIGHT);
    key_pass(ESC);
    EXPECT_EQ(game_state.pause_screen, SCREEN_OPTIONS);
    EXPECT_EQ(config.brightness, 2);
    EXPECT_EQ(display_palette_keep, nullptr);
    for (int i : {0, 15, 64, 100, 200, 255}) {
        // Two steps right from 0 make level 2, so each shown value is the old one plus 32, held at
        // 255.
        EXPECT_EQ(shown_colour(i).red, raised(before[3 * i])) << i;
        EXPECT_EQ(shown_colour(i).blue, raised(before[3 * i + 2])) << i;
        // The shadow keeps red in its third byte, the reverse of the red, green, blue order in the
        // kept palette.
        EXPECT_EQ(palette_shadow[i][2], before[3 * i]) << i;  // stored without the raise
    }
    // The menu rewrites the file with the new level when it closes.
    key_pass(ESC);
    EXPECT_NE(read_text_file(dir / "ZUL.CFG").find("Brightness = 2\n"), std::string::npos);
}

TEST_F(DisplayScreenTest, AnItemThatIsNoPrintfFormatIsShownAsItIs) {
    // Only the %d is to be replaced, by the level 5. The other conversions have no arguments
    // behind them, so text handed to printf as its format would read or write through garbage.
    install_table(items_with("DSP_BRGT", "%s%s%s%n%p %d %x"));
    config.brightness = 5;
    open_from_options(OM_ITEM_DISPLAY);
    pass();
    const std::vector<std::string> drawn = view_text(0, 0, 600, 45);
    // The strip was copied out first, since the expected text is drawn into the same buffer and
    // compared with that copy.
    view_buffer_clear();
    text_draw_big_scaled_centred(0, 31, "%s%s%s%n%p 5 %x", 0.65f);
    EXPECT_EQ(view_text(0, 0, 600, 45), drawn);
}

TEST_F(DisplayScreenTest, F11DuringPlayStepsTheBrightnessWithoutMarkingTheConfiguration) {
    uint8_t level[768];
    // Values stay below 240, so entry 10, with red 30, shows 30 + 16 x 7 = 142 at level 7 without
    // reaching the limit. Green of entry 100 is byte 301, which holds 61.
    for (int i = 0; i < 768; ++i) level[i] = uint8_t(i % 240);
    pal_set_range(0, 256, level);
    config.brightness = 6;
    key_pass(F11);
    EXPECT_EQ(config.brightness, 7);
    EXPECT_EQ(shown_colour(10).red, std::min(255, level[30] + 112));
    key_pass(F11);
    EXPECT_EQ(config.brightness, 0);
    EXPECT_EQ(shown_colour(10).red, level[30]);
    EXPECT_EQ(shown_colour(100).green, level[301]);
    // The same change made on the display screen does set this flag; the key during play must not.
    EXPECT_EQ(config_changed, 0);
    EXPECT_EQ(game_state.pause_screen, SCREEN_NONE);
}

class PerfScreenTest : public MenuTest {
protected:
    // The test runs without the frame limiter, so the virtual clock moves only when a test
    // moves it: each pass takes ms.
    static void timed_passes(int n, uint32_t ms = 33) {
        for (int i = 0; i < n; ++i) {
            // The clock moves before the pass, so the pass itself already measures these
            // milliseconds.
            headless_advance_time(ms);
            pass();
        }
    }
};

TEST_F(PerfScreenTest, TheTextureAndItsMaterialAreTheTestPattern) {
    open_from_options(OM_ITEM_PERF);
    ASSERT_EQ(game_state.pause_screen, SCREEN_PERF_TEST);
    EXPECT_EQ(calls().back(), "title_song_stop");
    const datakit::Bytes want = datakit::perf_test_texture();
    ASSERT_NE(perf_test.texture, nullptr);
    EXPECT_EQ(std::memcmp(perf_test.texture, want.data(), want.size()), 0);
    const Material& m = perf_test.material;
    EXPECT_EQ(m.log2_width, 8);
    EXPECT_EQ(m.width, 256);
    EXPECT_EQ(m.height, 256);
    EXPECT_EQ(m.flags, 0);
    // The masks split a texel's offset in the 256 x 256 texture: the low eight bits are the
    // column, the next eight the row (255 x 256 = 65280). Row 2, column 3 is 515.
    EXPECT_EQ(m.u_mask, 255);
    EXPECT_EQ(m.v_mask, 65280);
    EXPECT_EQ(m.minus_width, -256);
    EXPECT_EQ(material_texels(m), perf_test.texture);
    // Each frame drawn turns the grid by 3 degrees.
    const float spin = perf_test.spin;
    timed_passes(4);
    EXPECT_FLOAT_EQ(perf_test.spin, spin + 12.0f);
    key_pass(ESC);
    EXPECT_EQ(game_state.pause_screen, SCREEN_OPTIONS);
    // Leaving must drop both references, the screen's pointer and the material's texels, so that
    // no later draw goes through a texture that is gone.
    EXPECT_EQ(perf_test.texture, nullptr);
    EXPECT_EQ(material_texels(perf_test.material), nullptr);
}

TEST_F(PerfScreenTest, BarsScoreTheStepAgainst125AndStopAt500) {
    // The bar ends at 140 + 360 / step, cut to a whole pixel and stopped at 500: step 1.93 gives
    // 326.5, so 326. The score is 125 / step rounded, 64.8 to 65, and is not limited: step 0.1
    // still reads 1250.
    struct Case {
        float step;
        int end;
        const char* score;
    } cases[] = {
        {2.83f, 267, "44"}, {1.93f, 326, "65"}, {1.25f, 428, "100"},
        {2.5f, 284, "50"},  {0.5f, 500, "250"}, {0.1f, 500, "1250"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        view_buffer_clear();
        perf_bar_draw(1, c.step);
        EXPECT_EQ(at(140, 110), 2);
        EXPECT_EQ(at(139, 110), 0);
        EXPECT_EQ(at(c.end, 110), 2);
        EXPECT_EQ(at(c.end, 122), 2);
        EXPECT_EQ(at(c.end + 1, 110), 0);
        EXPECT_EQ(at(c.end, 123), 0);
        // From the first column after the bar to the view's right edge, so that the bar itself
        // does not take part in comparing the score's text.
        const std::vector<std::string> drawn = view_text(c.end + 1, 105, 599 - c.end, 20);
        view_buffer_clear();
        text_draw_small(0, c.end + 10, 122, c.score);
        EXPECT_EQ(view_text(c.end + 1, 105, 599 - c.end, 20), drawn);
    }
}

TEST_F(PerfScreenTest, PFreezesThePictureWhileTheTimeGoesOnAndTheTenthNumberKeyRestartsIt) {
    open_from_options(OM_ITEM_PERF);
    timed_passes(10);
    const int frames = perf_test.frames;
    // The tap only queues the key; the timed pass after it is the one that acts on it.
    tap(P);
    timed_passes(1);
    ASSERT_EQ(perf_test.paused, 1);
    const uint64_t frozen = view_hash();
    const float spin = perf_test.spin;
    const float elapsed = perf_test.elapsed;
    timed_passes(30);
    EXPECT_EQ(view_hash(), frozen);
    EXPECT_EQ(perf_test.spin, spin);
    // Compared with the count from before the key, so even the pass that took the pause did not
    // count a frame.
    EXPECT_EQ(perf_test.frames, frames);
    // 30 passes of 33 ms make 0.99 seconds, which the clock must show although no frame was
    // counted.
    EXPECT_NEAR(perf_test.elapsed - elapsed, 30.0f * 0.033f, 0.05f);
    // Key 0 (the tenth number key) clears the time and the pause.
    tap({11, false});
    timed_passes(1);
    EXPECT_EQ(perf_test.paused, 0);
    EXPECT_LT(perf_test.elapsed, 0.1f);
    EXPECT_NE(view_hash(), frozen);
    // The restart clears the time but not the angle: the grid goes on from where it froze by one
    // frame's turn.
    EXPECT_EQ(perf_test.spin, spin + 3.0f);
}

TEST_F(PerfScreenTest, TheElapsedTimeIsItsTextWithTheMinutesAndTheSecondsLeft) {
    open_from_options(OM_ITEM_PERF);
    // The frame adds 0.033 s before the text is made, which carries three of the cases to their
    // value: 64.98 becomes 65.013 and reads 1:05, 599.98 becomes 600.013 and reads 10:00. Seconds
    // always take two digits.
    struct Case {
        float elapsed;  // before a frame of 33 ms
        const char* shown;
    } cases[] = {{0.0f, "Time 0:00"}, {64.98f, "Time 1:05"}, {599.98f, "Time 10:00"}, {3599.0f, "Time 59:59"}};
    // A texture of colour 0: the grid leaves the text alone.
    std::memset(perf_test.texture, 0, PERF_TEXTURE_SIDE * PERF_TEXTURE_SIDE);
    for (const Case& c : cases) {
        perf_test.elapsed = c.elapsed;
        timed_passes(1);
        const std::vector<std::string> drawn = view_text(0, 336, 250, 20);
        view_buffer_clear();
        text_draw_small(0, 2, 350, c.shown);
        EXPECT_EQ(view_text(0, 336, 250, 20), drawn) << c.shown;
    }
}

TEST_F(PerfScreenTest, TheAverageStepOfThisMachineIsItsBar) {
    open_from_options(OM_ITEM_PERF);
    // Frames of 75 ms: a raw step of 9 units, 2.25 ticks, once the clock has settled.
    timed_passes(3, 75);
    // The sums are cleared after the settling frames, so the average holds only steps of the full
    // length.
    perf_test.frames = 0;
    perf_test.step_sum = 0.0f;
    timed_passes(20, 75);
    // An exact comparison works here, since 2.25 and its sum over 20 frames, 45, have no rounding
    // in a float.
    EXPECT_EQ(perf_test.step_sum / float(perf_test.frames), 2.25f);
    // 125 / 2.25 x 360 / 125 + 140 = 300.
    EXPECT_EQ(at(300, 166), 2);
    EXPECT_EQ(at(301, 166), 0);
    // Past 3600 frames the average starts again from itself.
    perf_test.frames = 3600;
    perf_test.step_sum = 3600 * 2.0f;
    timed_passes(1, 75);
    EXPECT_EQ(perf_test.frames, 1);
    // The old average comes back as a single frame's sum: (7200 + 2.25) / 3601 is about 2.0001,
    // with the count at 1. Later steps therefore weigh heavily again.
    EXPECT_NEAR(perf_test.step_sum, (3600 * 2.0f + 2.25f) / 3601.0f, 1e-3f);
}

class DiagnosticsTest : public PerfScreenTest {
protected:
    void SetUp() override {
        PerfScreenTest::SetUp();
        pointer_to(590, 350);  // the pointer away from the lines read
        open_from_options(OM_ITEM_PERF);
        key_pass(ENTER);
        ASSERT_EQ(perf_test.page_up, 1);
    }
    // The text at (x, row) of the page is what text_draw_small draws of want there.
    ::testing::AssertionResult shows(int x, int row, const char* want) {
        const std::vector<std::string> drawn = view_text(x, row - 14, 599 - x, 17);
        // The expected text has to be drawn into the view itself, so the page is kept and put back
        // afterwards; that lets several lines of one frame be checked in turn.
        std::vector<uint8_t> saved(view_buffer, view_buffer + VIEW_BYTES);
        view_buffer_clear();
        text_draw_small(0, x, row, want);
        const std::vector<std::string> expected = view_text(x, row - 14, 599 - x, 17);
        std::memcpy(view_buffer, saved.data(), VIEW_BYTES);
        if (drawn == expected) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not \"" << want << "\" at " << x << "," << row;
    }
};

TEST_F(DiagnosticsTest, TheProcessorLineNamesTheVendorAndFamily) {
    // The id is read by bytes: the lowest is the family, the next the MMX flag, the third the
    // vendor. 0x010106 is vendor 1 with MMX and family 6, so DG_PC6 and DG_MMXY. Vendor 0xFF gets
    // the general DG_P5 or DG_P6, and the families below 5 read DG_P486 under either vendor tried.
    struct Case {
        uint32_t id;
        const char* item;
        const char* mmx;
    } cases[] = {
        {0x000005, "DG_PIP", "DG_MMXN"},   {0x000106, "DG_PIPP", "DG_MMXY"}, {0x00000F, "DG_PIPP", "DG_MMXN"},
        {0x010005, "DG_PC5", "DG_MMXN"},   {0x010106, "DG_PC6", "DG_MMXY"},  {0x020105, "DG_PAMD5", "DG_MMXY"},
        {0x02000F, "DG_PAMD6", "DG_MMXN"}, {0xFF0005, "DG_P5", "DG_MMXN"},   {0xFF0006, "DG_P6", "DG_MMXN"},
        {0x000004, "DG_P486", "DG_MMXN"},  {0x020004, "DG_P486", "DG_MMXN"}, {0x000001, "DG_P486", "DG_MMXN"},
    };
    for (const Case& c : cases) {
        game_state.processor_id = c.id;
        timed_passes(1);
        EXPECT_TRUE(shows(256, 87, font_table_text(c.item))) << std::hex << c.id;
        EXPECT_TRUE(shows(256, 105, font_table_text(c.mmx))) << std::hex << c.id;
    }
}

TEST_F(DiagnosticsTest, TheDisplayLinesComeFromTheHost) {
    // The size is in units of 1048576 bytes with one decimal, cut and not rounded: 4718592 gives
    // 4.5, 1023 gives 0.0, and 0xFFFFFFFF, just short of 4096, gives 4095.9.
    struct Case {
        uint32_t bytes;  // 0: what the display's surfaces take
        bool bank;
        const char* memory;
    } cases[] = {
        {0, false, "0.5Mb"},        {1048576, false, "1.0Mb"}, {2621440, true, "2.5Mb"},
        {4718592, false, "4.5Mb"},  {1023, false, "0.0Mb"},   {0xFFFFFFFFu, true, "4095.9Mb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memory);
        headless_set_display_memory(c.bytes, c.bank);
        timed_passes(1);
        EXPECT_TRUE(shows(256, 128, "headless"));
        EXPECT_TRUE(shows(256, 146, c.memory));
        EXPECT_TRUE(shows(256, 164, font_table_text("DG_VDX")));
        EXPECT_TRUE(shows(256, 182, font_table_text(c.bank ? "DG_BANK" : "DG_LFB")));
        // Copied before the clear below. The strip covers the heading and both small lines, so
        // text left there without bank switching would fail the comparison too.
        const std::vector<std::string> warning = view_text(0, 220, 600, 90);
        view_buffer_clear();
        text_draw_big_centred(0, 240, font_table_text(c.bank ? "DG_WARN" : "DG_OPT"));
        if (c.bank) {
            // The warning's lines, split at the backslash and the letter after it.
            text_draw_small_centred(0, 270, "The display memory is bank-switched:");
            text_draw_small_centred(0, 288, "the game may run slowly.");
        }
        EXPECT_EQ(view_text(0, 220, 600, 90), warning);
    }
    // Confirm leaves the page and the screen.
    key_pass(ENTER);
    EXPECT_EQ(game_state.pause_screen, SCREEN_OPTIONS);
    EXPECT_EQ(perf_test.texture, nullptr);
}

}  // namespace
