// The palette effects as the screen shows them.
#include <utility>
#include <vector>

#include "host/headless/headless.h"
#include "platform/config.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/window.h"
#include "render/palette.h"
#include "support/test_support.h"

namespace {

// Runs the palette effects on the headless host and checks the colours that reach its hardware
// palette, the number of uploads and, for timed effects, how far its clock moved. The platform is
// initialised before any effect runs. The host's counters keep running, so tests take a reading
// first and compare differences. Colours on show and colours in the shadow are read separately,
// because an effect may change one and leave the other.
class PaletteTest : public GameTest {};

TEST_F(PaletteTest, ApplyUploadsTheWholeScenePaletteWithTheBrightness) {
    ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    // A grey ramp: entry k has k in all three channels.
    for (int i = 0; i < 768; ++i) scene_palette[i] = uint8_t(i / 3);
    config.brightness = 2;
    palette_apply();
    EXPECT_EQ(headless_state().last_upload_first, 0);
    EXPECT_EQ(headless_state().last_upload_count, 256);
    HostColour hw[256];
    headless_read_palette(hw);
    // Brightness lifts entry 10 to 42, while entry 255 stays at the top of its range. The shadow
    // keeps the plain 10, so brightness affects only what is sent to the hardware.
    EXPECT_EQ(hw[10].red, 42);
    EXPECT_EQ(hw[255].blue, 255);
    EXPECT_EQ(palette_shadow[10][0], 10);
}

}  // namespace

namespace {

class PaletteEffectTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no effect is tried on a
        // platform that did not start.
        ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    }
    static int uploads() { return headless_state().palette_uploads; }
    // Flattened to red, green, blue bytes, the layout of the palettes passed in, so the two
    // compare directly.
    static std::vector<uint8_t> shown() {
        HostColour hw[256];
        headless_read_palette(hw);
        std::vector<uint8_t> rgb;
        for (const HostColour& c : hw) rgb.insert(rgb.end(), {c.red, c.green, c.blue});
        return rgb;
    }
    static std::vector<uint8_t> shadow() {
        std::vector<uint8_t> rgb(768);
        pal_get_all(rgb.data());
        return rgb;
    }
    static std::vector<uint8_t> filled(uint8_t v) { return std::vector<uint8_t>(768, v); }
};

TEST_F(PaletteEffectTest, FadeOverThirtyFramesTakesTwentyNineStepsAndKeepsTheShadow) {
    std::vector<uint8_t> bright = filled(255);
    // Reds rise from 0 to 255 and reach black at different steps. More than 200 channels are black
    // after 23 steps, yet all 29 are expected: this fade has no early end like that of
    // palette_fade_out_from.
    for (int i = 0; i < 768; i += 3) bright[size_t(i)] = uint8_t(i / 3);
    pal_set_range(0, 256, bright.data());
    const int before = uploads();
    const uint32_t t0 = headless_time();
    palette_fade_out(30);  // step 9: 255 is 0 after 29 steps
    EXPECT_EQ(uploads() - before, 29);
    EXPECT_EQ(shown(), filled(0));
    EXPECT_EQ(shadow(), bright);  // remembered, not shown
    EXPECT_GE(headless_time() - t0, 28u * 25u);  // every step after the first held for a frame
    // The shadow already holds these colours while the screen is black; after the flush, setting
    // them again must still reach the screen.
    pal_flush();
    pal_set_range(0, 256, shadow().data());
    EXPECT_EQ(shown(), bright);
}

TEST_F(PaletteEffectTest, FadesFromAGivenPaletteEndAtTheirCounts) {
    // 200 channels already 0: one step, then black.
    std::vector<uint8_t> pal = filled(255);
    std::fill(pal.begin(), pal.begin() + 200, 0);
    int before = uploads();
    palette_fade_out_from(30, pal.data());
    EXPECT_EQ(uploads() - before, 2);
    EXPECT_EQ(shown(), filled(0));
    // 199 of them: the fade runs down the 255s.
    pal[199] = 255;
    before = uploads();
    palette_fade_out_from(30, pal.data());
    EXPECT_EQ(uploads() - before, 29 + 1);

    // Fading in stops once 140 channels have reached their targets, then shows the palette.
    std::vector<uint8_t> target = filled(255);
    std::fill(target.begin(), target.begin() + 140, 9);
    before = uploads();
    palette_fade_in(30, target.data());
    EXPECT_EQ(uploads() - before, 2);
    EXPECT_EQ(shown(), target);
    // Only 139 channels now get there in the first step of 9. The screen still shows the previous
    // target, yet the full 29 steps follow, so the fade climbs from black and not from the colours
    // on show.
    target[139] = 255;
    before = uploads();
    palette_fade_in(30, target.data());
    EXPECT_EQ(uploads() - before, 29 + 1);
    EXPECT_EQ(shown(), target);
}

TEST_F(PaletteEffectTest, WhiteAndBackReturnsToThePaletteOnShow) {
    pal_set_range(0, 256, filled(0).data());
    int before = uploads();
    palette_fade_white_and_back(255);  // up by 2 a frame and down again, 129 frames each
    // 255 in steps of 2 takes 128 frames, and each direction has one upload more; the last upload
    // restores the palette. With nothing to change, as below, just those three remain.
    EXPECT_EQ(uploads() - before, 129 + 129 + 1);
    EXPECT_EQ(shown(), filled(0));
    pal_set_range(0, 256, filled(255).data());
    before = uploads();
    palette_fade_white_and_back(30);  // nothing to change either way
    EXPECT_EQ(uploads() - before, 3);
    EXPECT_EQ(shown(), filled(255));
}

TEST_F(PaletteEffectTest, FadesOverNoFramesTakeOneStep) {
    const std::vector<uint8_t> pal = filled(200);
    for (int n : {0, -5}) {
        int before = uploads();
        palette_fade_out_from(n, pal.data());
        EXPECT_EQ(uploads() - before, 2) << n;
        palette_fade_in(n, pal.data());
        EXPECT_EQ(shown(), pal);
        before = uploads();
        palette_fade_out(n);
        // One upload fewer than palette_fade_out_from, which sends a closing black after its
        // steps.
        EXPECT_EQ(uploads() - before, 1) << n;
        // The fade left the screen black, so the palette is set again to give the white fade
        // something to return to.
        pal_set_range(0, 256, pal.data());
        palette_fade_white_and_back(n);
        EXPECT_EQ(shown(), pal);
    }
}

TEST_F(PaletteEffectTest, FlashHoldsForItsTicksOfTheHundredthClock) {
    const std::vector<uint8_t> pal = filled(40);
    pal_set_range(0, 256, pal.data());
    // The tick count is cut to a whole number: 1 x 100 / 30 gives 3 ticks, or 30 ms. Zero still
    // uploads the flash and the restored palette, without a wait.
    for (const auto& [t, ms] : {std::pair{3, 100u}, std::pair{1, 30u}, std::pair{0, 0u}}) {
        headless_set_time(1000);
        const int before = uploads();
        palette_flash(t, 255, 0, 0);
        EXPECT_EQ(headless_time() - 1000, ms) << t;  // t x 100 / 30 ticks of 10 ms
        EXPECT_EQ(uploads() - before, 2);
        EXPECT_EQ(shown(), pal);
    }
}

TEST_F(PaletteEffectTest, FlashWhiteAlternatesThenClearsTheScreen) {
    const std::vector<uint8_t> pal = filled(70);
    pal_set_range(0, 256, pal.data());
    const int before = uploads();
    const int vblanks = headless_state().vblank_waits;
    const int fills = headless_state().fills;
    const uint32_t reads = frame_clock_reads;
    palette_flash_white(2, 3);
    // Two rounds of two phases make four uploads and four vertical blanks, with a fifth upload at
    // the end. Three clock reads in each phase make the 12.
    EXPECT_EQ(uploads() - before, 5);
    EXPECT_EQ(headless_state().vblank_waits - vblanks, 4);
    EXPECT_EQ(frame_clock_reads - reads, 12u);
    EXPECT_GT(headless_state().fills, fills);
    EXPECT_EQ(shown(), pal);
}

TEST_F(PaletteEffectTest, TintsAndBlendsWeighByAQuarterTurnOf256) {
    const std::vector<uint8_t> pal = filled(100);
    std::vector<uint8_t> out(768);
    palette_tint(0.5f, pal.data(), 255, 255, 255, out.data());
    EXPECT_EQ(out[0], 177);  // (128 x 100 + 128 x 255) >> 8
    // The tint's factor is the share of the palette: 1 leaves it untouched and 0 gives the pure
    // colour. In palette_blend it is the share of the second palette, so there 0 leaves the first
    // untouched.
    palette_tint(1.0f, pal.data(), 255, 0, 9, out.data());
    EXPECT_EQ(out, pal);
    palette_tint(0.0f, pal.data(), 255, 0, 9, out.data());
    EXPECT_EQ(out[3], 255);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[5], 9);
    const std::vector<uint8_t> b = filled(20);
    palette_blend(0.25f, pal.data(), b.data(), out.data());
    EXPECT_EQ(out[7], 80);  // (192 x 100 + 64 x 20) >> 8
    palette_blend(0.0f, pal.data(), b.data(), out.data());
    EXPECT_EQ(out, pal);
    palette_apply_tinted(0.5f, pal.data(), 255, 255, 255);
    EXPECT_EQ(shown()[100], 177);
}

TEST_F(PaletteEffectTest, SceneUploadKeepsTheSystemColours) {
    for (int i = 0; i < 768; ++i) scene_palette[i] = 7;
    const std::vector<uint8_t> pal = filled(99);
    palette_apply_scene(pal.data());
    const std::vector<uint8_t> rgb = shown();
    // Byte 191 is the last of entry 63 and comes from scene_palette; byte 192 starts entry 64,
    // from where the given palette applies up to the end.
    EXPECT_EQ(rgb[63 * 3 + 2], 7);
    EXPECT_EQ(rgb[64 * 3], 99);
    EXPECT_EQ(rgb[767], 99);
}

}  // namespace
