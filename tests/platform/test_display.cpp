// The display: set-up with its fallbacks, presentation of the view, and the palette.
#include <cstring>
#include <vector>

#include "host/headless/headless.h"
#include "platform/config.h"
#include "platform/display.h"
#include "platform/game_state.h"
#include "platform/window.h"
#include "support/test_support.h"

namespace {

// The screen is compared as W by H bytes, one palette index per pixel, row after row without the
// pitch padding.
constexpr int W = HOST_SCREEN_WIDTH;
constexpr int H = HOST_SCREEN_HEIGHT;

class DisplayTest : public GameTest {
protected:
    // view_buffer points into the vector's storage. Tests may overwrite the view's bytes but must
    // not resize or reassign it, or present_view would read freed memory.
    void SetUp() override {
        GameTest::SetUp();
        view.assign(size_t(VIEW_WIDTH) * VIEW_HEIGHT, 0);
        view_buffer = view.data();
    }
    // Sets up the window and display as the start-up does.
    void open(const char* command_line = "") { ASSERT_EQ(init_platform(1, 0, command_line, 1), 1); }
    // Copies what is on screen now. After a flip this is the frame just drawn; without page
    // flipping drawing lands here directly.
    std::vector<uint8_t> front() {
        std::vector<uint8_t> px(size_t(W) * H);
        headless_read_front(px.data());
        return px;
    }
    // Used by the tests that open the display with page flipping, where a second buffer exists.
    std::vector<uint8_t> back() {
        std::vector<uint8_t> px(size_t(W) * H);
        EXPECT_TRUE(headless_read_back(px.data()));
        return px;
    }
    std::vector<uint8_t> view;
};

// ---- set-up ----------------------------------------------------------------------------

TEST_F(DisplayTest, EachFailingStepLogsItsMessageAndLeavesTheLaterStepsUndone) {
    // mode_set and primary_attempts show how far set-up came: a fault up to the mode switch leaves
    // false and 0, one after the primary surface was made leaves true and 1.
    struct Case {
        HostFault fault;
        const char* log;
        bool mode_set;
        int primary_attempts;
    } cases[] = {
        {HostFault::DisplayCreate, "DirectDrawCreate failed\n", false, 0},
        {HostFault::Cooperative, "SetCoop1 failed\n", false, 0},
        {HostFault::DisplayMode, "SetDisplayMode failed\n", false, 0},
        {HostFault::AttachedBack, "GetAttached failed\n", true, 1},
        {HostFault::CooperativeSecond, "SetCoop1 failed\n", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        // The reset also drops the fault of the round before; otherwise DisplayCreate would stop
        // the later cases as well.
        headless_reset();
        std::remove("debug.err");
        game_state.development_mode = 1;
        // The window is made by hand because init_dd is called directly. Through init_platform the
        // log would get a second line, "init_dd failed".
        ASSERT_EQ(host_register_window_class("ZUL") != 0, true);
        ASSERT_NE(host_create_window("ZUL", "ZUL", 0, 0, W, H, true, false), 0u);
        headless_fault(c.fault, true);
        EXPECT_EQ(init_dd(), 0);
        EXPECT_EQ(read_text_file("debug.err"), c.log);
        EXPECT_EQ(headless_state().mode_set, c.mode_set);
        EXPECT_EQ(headless_state().primary_attempts, c.primary_attempts);
        // Called after a failed set-up too, so shutdown_dd has to cope with a display that was
        // built only in part.
        shutdown_dd();
    }
}

TEST_F(DisplayTest, PrimarySurfaceFallsBackStepByStep) {
    // Each fault added pushes the choice one step on: a flipping surface in video memory, then a
    // single one in video memory, then a plain one. When the third attempt fails too, no caps are
    // left and set-up fails.
    struct Case {
        std::vector<HostFault> faults;
        int ok;
        uint32_t caps;
        int flipping;
        int attempts;
    } cases[] = {
        {{}, 1, HOST_CAPS_PRIMARYSURFACE | HOST_CAPS_FLIP | HOST_CAPS_COMPLEX | HOST_CAPS_VIDEOMEMORY, 1, 1},
        {{HostFault::PrimaryFlip}, 1, HOST_CAPS_PRIMARYSURFACE | HOST_CAPS_VIDEOMEMORY, 0, 2},
        {{HostFault::PrimaryFlip, HostFault::PrimaryVideo}, 1, HOST_CAPS_PRIMARYSURFACE, 0, 3},
        {{HostFault::PrimaryFlip, HostFault::PrimaryVideo, HostFault::PrimaryPlain}, 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attempts);
        headless_reset();
        std::remove("debug.err");
        game_state.development_mode = 1;
        for (HostFault f : c.faults) headless_fault(f, true);
        EXPECT_EQ(init_platform(1, 0, "", 1), c.ok);
        EXPECT_EQ(headless_state().primary_caps, c.caps);
        EXPECT_EQ(headless_state().primary_attempts, c.attempts);
        if (c.ok) {
            EXPECT_EQ(game_state.page_flipping, c.flipping);
            // With page flipping, drawing goes to the hidden back surface; without it, straight to
            // the visible one.
            EXPECT_EQ(draw_surface, c.flipping ? back_surface : primary_surface);
            // A fallback that works is not an error and leaves no line in the log.
            EXPECT_EQ(read_text_file("debug.err"), "");
        } else {
            char expected[64];
            // Two lines are expected: init_dd logs the failing call with its code in upper-case
            // hex, then init_platform adds its own.
            std::snprintf(expected, sizeof expected, "CreateSurface failed: %X\ninit_dd failed\n",
                          unsigned(HOST_ERR_OUT_OF_MEMORY));
            EXPECT_EQ(read_text_file("debug.err"), expected);
        }
        shutdown_dd();
    }
}

TEST_F(DisplayTest, MissingCapabilitiesOnlyLog) {
    game_state.development_mode = 1;
    headless_fault(HostFault::DisplayCaps, true);
    // open asserts that set-up succeeds, so this line also checks that the failed query does not
    // stop it.
    open();
    EXPECT_EQ(read_text_file("debug.err"), "Could not get video device caps\n");
}

TEST_F(DisplayTest, DisplayWithoutPaletteSupportStillSetsUpAndPaletteCallsOnlyUpdateTheShadow) {
    headless_fault(HostFault::NoDesktopPalette, true);
    open();
    EXPECT_FALSE(headless_state().palette_created);
    EXPECT_EQ(display_palette, 0u);
    const uint8_t rgb[3] = {10, 20, 30};
    pal_set_range(5, 1, rgb);
    pal_queue_range(6, 1, rgb);
    pal_flush();
    pal_show_flash(10, 10);
    EXPECT_EQ(headless_state().palette_uploads, 0);
    // The shadow keeps entries as blue, green, red: index 0 of entry 5 is the blue 30, index 2 of
    // entry 6 the red 10. The queued range reaches the shadow as well.
    EXPECT_EQ(palette_shadow[5][0], 30);
    EXPECT_EQ(palette_shadow[6][2], 10);
}

TEST_F(DisplayTest, ShutdownFlipsToTheDesktopOnlyWhenFlippingAndIsSafeTwice) {
    // The "debug" command line sets the display up without page flipping, so there is no flip to
    // the desktop to make.
    open("debug");
    shutdown_dd();
    EXPECT_FALSE(headless_state().flipped_to_gdi);
    // The second call finds everything released already and must get through without using the old
    // handles.
    shutdown_dd();
    headless_reset();
    open();
    shutdown_dd();
    EXPECT_TRUE(headless_state().flipped_to_gdi);
    EXPECT_EQ(display_palette, 0u);
}

// ---- presentation ----------------------------------------------------------------------

TEST_F(DisplayTest, PresentViewPutsTheViewAt20And60AndFlips) {
    open();
    // The pattern runs from 1 to 200 and leaves out 0, so a view pixel cannot be mistaken for the
    // black border.
    for (int y = 0; y < VIEW_HEIGHT; ++y)
        for (int x = 0; x < VIEW_WIDTH; ++x) view[size_t(y) * VIEW_WIDTH + x] = uint8_t(1 + (x + y) % 200);
    // Flips are counted from here, since set-up may have made some of its own.
    int flips = headless_state().flips;
    present_view();
    EXPECT_EQ(headless_state().flips, flips + 1);
    std::vector<uint8_t> px = front();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool inside = x >= 20 && x < 620 && y >= 60 && y < 420;
            // Screen pixel 20,60 must show the view's first byte, and pixel 619,419 its last.
            uint8_t want = inside ? view[size_t(y - 60) * VIEW_WIDTH + (x - 20)] : 0;
            ASSERT_EQ(px[size_t(y) * W + x], want) << x << "," << y;
        }
}

// The rows are copied in 16-byte moves with an overlapping last one: every clipped width,
// below 16 and off the multiples of 16, must land each byte where it belongs.
TEST_F(DisplayTest, PresentViewAtCopiesEveryByteOfAClippedView) {
    // Values run from 1 to 251, and neighbours in a row differ by 7 before the wrap, so a byte
    // that lands one place off shows up.
    for (int y = 0; y < VIEW_HEIGHT; ++y)
        for (int x = 0; x < VIEW_WIDTH; ++x) view[size_t(y) * VIEW_WIDTH + x] = uint8_t(1 + (x * 7 + y * 3) % 251);
    // At x = -595 just 5 columns remain and at -589 there are 11, both below one move. At -30
    // there are 570, which is 35 moves of 16 and 10 bytes more, while y = -10 also cuts the top
    // ten rows.
    const struct {
        int x, y;
    } places[] = {{-595, 60}, {-589, 60}, {-30, -10}, {20, 60}, {45, 130}, {600, 60}, {629, 0}};
    for (const auto& p : places) {
        SCOPED_TRACE(testing::Message() << "view at " << p.x << "," << p.y);
        // A fresh host gives a black screen; otherwise the view of the place before would still
        // surround this one.
        headless_reset();
        open("debug");
        // Old and new place are the same, so nothing is cleared and the copy is tested alone.
        present_view_at(p.x, p.y, p.x, p.y);
        const std::vector<uint8_t> px = front();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int vx = x - p.x, vy = y - p.y;
                const bool inside = vx >= 0 && vx < VIEW_WIDTH && vy >= 0 && vy < VIEW_HEIGHT;
                ASSERT_EQ(px[size_t(y) * W + x], inside ? view[size_t(vy) * VIEW_WIDTH + vx] : 0) << x << "," << y;
            }
    }
}

TEST_F(DisplayTest, PresentViewAtClearsExactlyTheStripsTheViewLeft) {
    // From 20,60 to 27,65 the view leaves columns 20 to 26 beside it and rows 60 to 64 above it.
    // The list has each direction alone and several diagonal moves.
    struct Case {
        int x, y, old_x, old_y;
    } cases[] = {
        {20, 60, 20, 60},  // no move: nothing cleared
        {25, 60, 20, 60},  {15, 60, 20, 60},  {20, 66, 20, 60},
        {20, 52, 20, 60},  {27, 65, 20, 60},  {12, 51, 20, 60},
        {26, 54, 20, 60},  {14, 67, 20, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " from " << c.old_x << "," << c.old_y);
        headless_reset();
        open("debug");  // no flipping: the one surface shows every step
        // 7 marks what must stay as it was, against 3 for the view and 0 for cleared pixels, so
        // clearing too much fails as surely as clearing too little.
        std::vector<uint8_t> grey(size_t(W) * H, 7);
        present_image(grey.data());
        std::fill(view.begin(), view.end(), 3);
        present_view_at(c.x, c.y, c.old_x, c.old_y);
        std::vector<uint8_t> px = front();
        int dx = c.x - c.old_x, dy = c.y - c.old_y;
        int adx = dx < 0 ? -dx : dx;
        int left = std::min(c.x, c.old_x);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                bool in_new = x >= c.x && x < c.x + 600 && y >= c.y && y < c.y + 360;
                // The side strip spans the rows of the new view, 65 to 424 in the move to 27,65.
                // The corner rows above or below belong to the band.
                bool in_strip = y >= c.y && y < c.y + 360 &&
                                ((dx > 0 && x >= c.old_x && x < c.x) ||
                                 (dx < 0 && x >= c.x + 600 && x < c.old_x + 600));
                // The band is as wide as both places together: for 20 to 27 it runs from column 20
                // to 626, which is 600 + 7 columns.
                bool in_band = x >= left && x < left + 600 + adx &&
                               ((dy > 0 && y >= c.old_y && y < c.y) ||
                                (dy < 0 && y >= c.y + 360 && y < c.old_y + 360));
                bool in_old = x >= c.old_x && x < c.old_x + 600 && y >= c.old_y && y < c.old_y + 360;
                // The new view is tested first because it is drawn over whatever the strips touch.
                uint8_t want = in_new ? 3 : (in_strip || in_band) ? 0 : 7;
                ASSERT_EQ(px[size_t(y) * W + x], want) << x << "," << y;
                // Nothing the old view covered stays behind.
                if (in_old && !in_new) {
                    // Checks the expectation itself: the strip and band worked out above must
                    // cover the whole old view outside the new one.
                    ASSERT_EQ(px[size_t(y) * W + x], 0);
                }
            }
    }
}

TEST_F(DisplayTest, PresentViewAtNeverWritesOutsideTheScreen) {
    open("debug");
    // Every byte of the surface, the pitch padding behind each row included, starts as a
    // marker; the view may only replace it inside the screen.
    constexpr uint8_t MARK = 0x55;
    uint8_t* pixels;
    int pitch;
    ASSERT_EQ(host_surface_lock(draw_surface, &pixels, &pitch), HOST_OK);
    // Without padding behind the rows, a write past the right edge would go unnoticed here.
    ASSERT_GT(pitch, W);
    std::memset(pixels, MARK, size_t(pitch) * H);
    host_surface_unlock(draw_surface);
    std::fill(view.begin(), view.end(), 9);
    // Each move starts where the one before ended, as in play. Some places lie wholly off the
    // screen: at x = -700 the view ends 100 columns left of it, at y = -500 it ends 140 rows
    // above.
    struct Move {
        int x, y, old_x, old_y;
    } moves[] = {{-30, -70, 60, 140}, {600, 400, -30, -70}, {-700, 20, 600, 400}, {20, -500, -700, 20},
                 {660, 500, 20, -500}};
    for (const Move& m : moves) {
        SCOPED_TRACE(testing::Message() << m.x << "," << m.y << " from " << m.old_x << "," << m.old_y);
        present_view_at(m.x, m.y, m.old_x, m.old_y);
        ASSERT_EQ(host_surface_lock(draw_surface, &pixels, &pitch), HOST_OK);
        // Copied before the unlock, because the pixel pointer is good only while the surface is
        // locked.
        std::vector<uint8_t> all(pixels, pixels + size_t(pitch) * H);
        host_surface_unlock(draw_surface);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < pitch; ++x) {
                const uint8_t got = all[size_t(y) * pitch + x];
                const bool in_new = x >= m.x && x < m.x + 600 && y >= m.y && y < m.y + 360;
                const bool in_old = x >= m.old_x && x < m.old_x + 600 && y >= m.old_y && y < m.old_y + 360;
                // Padding comes first, since the view's rectangle may reach past W in these
                // coordinates. After that the new view wins over the old one where they overlap.
                if (x >= W)
                    ASSERT_EQ(got, MARK) << "padding " << x << "," << y;
                else if (in_new)
                    ASSERT_EQ(got, 9) << x << "," << y;
                else if (in_old)
                    ASSERT_EQ(got, 0) << x << "," << y;
                else
                    ASSERT_TRUE(got == MARK || got == 0 || got == 9) << x << "," << y;
            }
    }
}

TEST_F(DisplayTest, ShakingWithPageFlippingLeavesNoStaleColumnsOnScreen) {
    open();  // full screen: a back buffer that holds the frame before last
    // Without flipping there would be one buffer and no older frame in it, and the test would
    // prove nothing.
    ASSERT_EQ(game_state.page_flipping, 1);
    // Clears both buffers, so the first frames have no leftovers around them.
    clear_screen();
    std::fill(view.begin(), view.end(), 5);
    // At the third place the buffer being drawn still holds the view at 20,60, not the one at
    // 26,60. Clearing from 26 alone would leave columns 20 to 25 on screen, so the frame before
    // last has to be cleared too.
    struct Place {
        int x, y;
    } places[] = {{20, 60}, {26, 60}, {32, 66}, {14, 54}, {20, 60}, {28, 52}, {20, 60}, {20, 60}};
    // Starting from the first place makes the first call a draw without a move.
    Place old = places[0];
    for (const Place& p : places) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y << " from " << old.x << "," << old.y);
        present_view_at(p.x, p.y, old.x, old.y);
        old = p;
        const std::vector<uint8_t> px = front();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool in_view = x >= p.x && x < p.x + 600 && y >= p.y && y < p.y + 360;
                ASSERT_EQ(px[size_t(y) * W + x], in_view ? 5 : 0) << x << "," << y;
            }
    }
    // A full-screen image in between leaves no view behind to clear.
    std::vector<uint8_t> image(size_t(W) * H, 0);
    // The image overwrites both buffers, so the places remembered from earlier frames no longer
    // match what they hold.
    present_image(image.data());
    present_view_at(24, 64, 20, 60);
    present_view_at(20, 60, 24, 64);
    const std::vector<uint8_t> px = front();
    EXPECT_EQ(px[size_t(62) * W + 621], 0);
    EXPECT_EQ(px[size_t(60) * W + 20], 5);
}

TEST_F(DisplayTest, PresentImageAndClearScreenReachBothBuffers) {
    open();
    std::vector<uint8_t> image(size_t(W) * H);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 % 251);
    present_image(image.data());
    // A single call has to fill both buffers; otherwise the next flip would bring back an older
    // picture.
    EXPECT_EQ(front(), image);
    EXPECT_EQ(back(), image);
    clear_screen();
    std::vector<uint8_t> black(size_t(W) * H, 0);
    EXPECT_EQ(front(), black);
    EXPECT_EQ(back(), black);
}

// A flip swaps the buffers and copies nothing: after frames 1 and 2, the 2 is on screen and the 1
// waits behind it.
TEST_F(DisplayTest, FlippingLeavesTheOlderImageInTheBackBuffer) {
    open();
    std::fill(view.begin(), view.end(), 1);
    present_view();
    std::fill(view.begin(), view.end(), 2);
    present_view();
    EXPECT_EQ(front()[size_t(60) * W + 20], 2);
    EXPECT_EQ(back()[size_t(60) * W + 20], 1);
}

TEST_F(DisplayTest, LostSurfaceIsRestoredAndAFailedLockOnlyLosesTheFrame) {
    open();
    std::fill(view.begin(), view.end(), 4);
    headless_fault(HostFault::SurfaceLost, true);
    // The loss is found while presenting; the surface is restored once and the same frame still
    // gets through.
    present_view();
    EXPECT_EQ(headless_state().restores, 1);
    EXPECT_EQ(front()[size_t(60) * W + 20], 4);

    std::fill(view.begin(), view.end(), 5);
    headless_fault(HostFault::LockFails, true);
    int flips = headless_state().flips;
    present_view();
    present_image(view.data());
    // A failed lock must skip the flip as well, or the stale back buffer would come to the front.
    EXPECT_EQ(headless_state().flips, flips);
    EXPECT_EQ(front()[size_t(60) * W + 20], 4);
    // Taken back so that the next part fails through the restore and not through the lock.
    headless_fault(HostFault::LockFails, false);

    // The surface is lost and cannot be restored. Both calls must give up quietly: a clear that
    // went through would turn the 4 into 0.
    headless_fault(HostFault::SurfaceLost, true);
    headless_fault(HostFault::RestoreFails, true);
    present_view();
    clear_screen();
    EXPECT_EQ(front()[size_t(60) * W + 20], 4);
}

// ---- palette ---------------------------------------------------------------------------

std::vector<uint8_t> ramp(int count, int base) {
    // The count runs on across the components, so entry k gets red base + 3k, green one more and
    // blue two more.
    std::vector<uint8_t> rgb(size_t(count) * 3);
    for (int i = 0; i < count * 3; ++i) rgb[size_t(i)] = uint8_t(base + i);
    return rgb;
}

TEST_F(DisplayTest, TwoQueuedRangesUploadAllEntriesAndAnEmptyQueueNothing) {
    open();
    int uploads = headless_state().palette_uploads;
    pal_flush();
    EXPECT_EQ(headless_state().palette_uploads, uploads);
    std::vector<uint8_t> a = ramp(4, 10), b = ramp(2, 100);
    pal_queue_range(8, 4, a.data());
    // Queueing alone uploads nothing; the upload waits for pal_flush.
    EXPECT_EQ(headless_state().palette_uploads, uploads);
    pal_queue_range(200, 2, b.data());
    pal_flush();
    EXPECT_EQ(headless_state().palette_uploads, uploads + 1);
    // Two separate ranges are not sent one by one: a single upload carries the whole table.
    EXPECT_EQ(headless_state().last_upload_first, 0);
    EXPECT_EQ(headless_state().last_upload_count, 256);
    HostColour hw[256];
    headless_read_palette(hw);
    // Entry 9 is the second of the range at 8, so its red is 10 + 3 = 13. Entry 201 is the second
    // of the range at 200, and its blue is 100 + 5 = 105.
    EXPECT_EQ(hw[9].red, 13);
    EXPECT_EQ(hw[201].blue, 105);
    // The flush before emptied the queue, so this one has nothing to send.
    pal_flush();
    EXPECT_EQ(headless_state().palette_uploads, uploads + 1);
    // A single queued range uploads just that range.
    pal_queue_range(8, 4, a.data());
    pal_flush();
    EXPECT_EQ(headless_state().last_upload_first, 8);
    EXPECT_EQ(headless_state().last_upload_count, 4);
}

TEST_F(DisplayTest, BrightnessRaisesUploadsAndClampsWhileTheShadowKeepsStoredValues) {
    open();
    // Each brightness step adds 16, so 7 adds 112: 10 becomes 122, 143 reaches exactly 255, and
    // 250 would be 362 and is cut to 255. Black is raised too, to 112.
    config.brightness = 7;
    const uint8_t rgb[6] = {10, 143, 250, 0, 0, 0};
    pal_set_range(3, 2, rgb);
    HostColour hw[256];
    headless_read_palette(hw);
    EXPECT_EQ(hw[3].red, 122);
    EXPECT_EQ(hw[3].green, 255);
    EXPECT_EQ(hw[3].blue, 255);
    EXPECT_EQ(hw[4].red, 112);
    EXPECT_EQ(palette_shadow[3][0], 250);  // blue
    EXPECT_EQ(palette_shadow[3][1], 143);  // green
    EXPECT_EQ(palette_shadow[3][2], 10);   // red
    EXPECT_EQ(palette_shadow[3][3], 0);
    uint8_t all[768];
    // The table is read back as red, green, blue with three bytes an entry, so entry 3 starts at
    // byte 9. The values come without the brightness.
    pal_get_all(all);
    EXPECT_EQ(all[9], 10);
    EXPECT_EQ(all[10], 143);
    EXPECT_EQ(all[11], 250);
}

TEST_F(DisplayTest, StoreRangeOnlyStoresAndRangesAreClampedToTheTable) {
    open();
    int uploads = headless_state().palette_uploads;
    std::vector<uint8_t> rgb = ramp(20, 1);
    // Six of the 20 entries fit, 250 to 255. Entry 255 takes the source's sixth colour, whose red
    // is 1 + 15.
    pal_store_range(250, 20, rgb.data());
    EXPECT_EQ(headless_state().palette_uploads, uploads);
    EXPECT_EQ(palette_shadow[255][2], 1 + 15);
    // The source moves along with the clipped start: entry 0 takes the third colour, whose red is
    // 1 + 6 = 7, and not the first.
    pal_set_range(-2, 4, rgb.data());  // entries -2 and -1 fall away
    EXPECT_EQ(headless_state().last_upload_first, 0);
    EXPECT_EQ(headless_state().last_upload_count, 2);
    EXPECT_EQ(palette_shadow[0][2], 7);
    // A start past the table and a negative count both leave nothing to upload, so the count stays
    // at the one upload made above.
    pal_set_range(300, 4, rgb.data());
    pal_set_range(10, -1, rgb.data());
    EXPECT_EQ(headless_state().palette_uploads, uploads + 1);
}

TEST_F(DisplayTest, FlashRaisesEntriesOneTo255WithoutTouchingTheShadow) {
    open();
    config.brightness = 1;
    std::vector<uint8_t> rgb(768, 100);
    pal_set_range(0, 256, rgb.data());
    // Leaves a range waiting, to show that the flash empties the queue although its own upload
    // starts at entry 1.
    pal_queue_range(0, 1, rgb.data());
    int waits = headless_state().vblank_waits;
    // The first number is added to all three components, the second to red on top. Green is 100 +
    // 20 + 16 = 136 with brightness 1.
    pal_show_flash(20, 200);
    EXPECT_GT(headless_state().vblank_waits, waits);
    EXPECT_EQ(pal_queue_count(), 0);
    EXPECT_EQ(headless_state().last_upload_first, 1);
    EXPECT_EQ(headless_state().last_upload_count, 255);
    HostColour hw[256];
    headless_read_palette(hw);
    EXPECT_EQ(hw[0].red, 116);  // untouched by the flash
    EXPECT_EQ(hw[1].red, 255);  // 100 + 20 + 16 + 200, clamped
    EXPECT_EQ(hw[1].green, 136);
    EXPECT_EQ(hw[255].blue, 136);
    EXPECT_EQ(palette_shadow[1][2], 100);
    // The next upload ends the flash.
    pal_set_range(1, 1, rgb.data());
    headless_read_palette(hw);
    EXPECT_EQ(hw[1].red, 116);
}

TEST_F(DisplayTest, PaletteUploadShowsOnScreenByItself) {
    open();
    int presents = headless_state().presents;
    const uint8_t rgb[3] = {1, 2, 3};
    pal_set_range(0, 1, rgb);
    // No frame is drawn here, so the colour change has to bring about a present itself to become
    // visible.
    EXPECT_EQ(headless_state().presents, presents + 1);
}

TEST_F(DisplayTest, VblankWaitEndsWhenTheQueryFailsAndTheFlashStillShows) {
    open();
    const uint8_t grey[3] = {50, 50, 50};
    pal_set_range(1, 1, grey);
    headless_fault(HostFault::VblankFails, true);
    const int uploads = headless_state().palette_uploads;
    // Must return although the query keeps failing; a loop waiting for success would hang here.
    wait_vblank();
    EXPECT_EQ(headless_state().vblank_waits, 0);  // no query answered; the wait gave up
    pal_show_flash(10, 0);
    EXPECT_EQ(headless_state().palette_uploads, uploads + 1);
    EXPECT_EQ(headless_state().last_upload_first, 1);
    EXPECT_EQ(headless_state().last_upload_count, 255);
    HostColour hw[256];
    headless_read_palette(hw);
    // The stored 50 plus the flash's 10, with nothing extra for red and no brightness set in this
    // test.
    EXPECT_EQ(hw[1].red, 60);
}

}  // namespace
