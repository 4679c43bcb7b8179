// The host layer's own rules: surfaces, flipping, palette bounds, the cursor count, and
// the SDL backend drawing the palettised screen into a real window (SDL's virtual driver in CI, or X).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "host/headless/headless.h"
#include "host/host.h"
#include "host/sdl/sdl_backend.h"

namespace {

constexpr int W = HOST_SCREEN_WIDTH;
constexpr int H = HOST_SCREEN_HEIGHT;

HostSurface open_display(bool flipping) {
    EXPECT_NE(host_register_window_class("ZUL"), 0u);
    EXPECT_NE(host_create_window("ZUL", "ZUL", 0, 0, W, H, false, !flipping), 0u);
    EXPECT_EQ(host_display_create(), HOST_OK);
    HostSurface primary = 0;
    uint32_t caps = HOST_CAPS_PRIMARYSURFACE | (flipping ? HOST_CAPS_FLIP | HOST_CAPS_COMPLEX : 0);
    EXPECT_EQ(host_create_primary(caps, flipping ? 1 : 0, &primary), HOST_OK);
    return primary;
}

void fill_rows(HostSurface s, uint8_t colour) {
    uint8_t* px;
    int pitch;
    ASSERT_EQ(host_surface_lock(s, &px, &pitch), HOST_OK);
    ASSERT_GE(pitch, W);
    for (int y = 0; y < H; ++y) std::memset(px + y * pitch, colour, W);
    ASSERT_EQ(host_surface_unlock(s), HOST_OK);
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override { headless_reset(); }
    void TearDown() override { headless_reset(); }
};

TEST_F(HostTest, WindowNeedsItsClassAndTheDisplayNeedsTheWindow) {
    EXPECT_EQ(host_create_window("ZUL", "ZUL", 0, 0, W, H, false, true), 0u);
    EXPECT_EQ(host_display_create(), HOST_ERR_NO_DEVICE);
    EXPECT_NE(host_register_window_class("ZUL"), 0u);
    EXPECT_NE(host_create_window("ZUL", "ZUL", 0, 0, W, H, false, true), 0u);
    EXPECT_EQ(host_display_create(), HOST_OK);
}

TEST_F(HostTest, FlipShowsTheBackBufferAndKeepsTheOlderImageBehind) {
    HostSurface primary = open_display(true);
    HostSurface back = 0;
    ASSERT_EQ(host_get_attached_surface(primary, HOST_CAPS_BACKBUFFER, &back), HOST_OK);
    fill_rows(back, 1);
    ASSERT_EQ(host_surface_flip(primary), HOST_OK);
    fill_rows(back, 2);
    ASSERT_EQ(host_surface_flip(primary), HOST_OK);
    std::vector<uint8_t> front(size_t(W) * H), behind(size_t(W) * H);
    headless_read_front(front.data());
    ASSERT_TRUE(headless_read_back(behind.data()));
    EXPECT_EQ(front[0], 2);
    EXPECT_EQ(behind[0], 1);
    EXPECT_EQ(headless_state().flips, 2);
}

TEST_F(HostTest, LockingTwiceFlippingWhileLockedAndUnlockingUnlockedFail) {
    HostSurface primary = open_display(true);
    HostSurface back = 0;
    ASSERT_EQ(host_get_attached_surface(primary, HOST_CAPS_BACKBUFFER, &back), HOST_OK);
    uint8_t* px;
    int pitch;
    ASSERT_EQ(host_surface_lock(back, &px, &pitch), HOST_OK);
    EXPECT_NE(host_surface_lock(back, &px, &pitch), HOST_OK);
    EXPECT_NE(host_surface_flip(primary), HOST_OK);
    EXPECT_EQ(host_surface_unlock(back), HOST_OK);
    EXPECT_EQ(host_surface_unlock(back), HOST_ERR_NOT_LOCKED);
}

TEST_F(HostTest, NoBackBufferWithoutFlipping) {
    HostSurface primary = open_display(false);
    HostSurface back = 0;
    EXPECT_NE(host_get_attached_surface(primary, HOST_CAPS_BACKBUFFER, &back), HOST_OK);
    EXPECT_EQ(back, 0u);
    EXPECT_NE(host_surface_flip(primary), HOST_OK);
}

TEST_F(HostTest, LostPrimaryRefusesLocksUntilRestored) {
    HostSurface primary = open_display(false);
    headless_fault(HostFault::SurfaceLost, true);
    EXPECT_EQ(host_surface_is_lost(primary), HOST_ERR_SURFACE_LOST);
    uint8_t* px;
    int pitch;
    EXPECT_EQ(host_surface_lock(primary, &px, &pitch), HOST_ERR_SURFACE_LOST);
    EXPECT_EQ(host_surface_fill(primary, 3), HOST_ERR_SURFACE_LOST);
    EXPECT_EQ(host_surface_restore(primary), HOST_OK);
    EXPECT_EQ(host_surface_is_lost(primary), HOST_OK);
    EXPECT_EQ(host_surface_lock(primary, &px, &pitch), HOST_OK);
}

TEST_F(HostTest, PaletteEntriesOutsideTheTableAreRefused) {
    HostSurface primary = open_display(false);
    HostColour black[256] = {};
    HostPalette pal = 0;
    ASSERT_EQ(host_palette_create(HOST_PAL_8BIT | HOST_PAL_ALLOW256, black, &pal), HOST_OK);
    ASSERT_EQ(host_surface_set_palette(primary, pal), HOST_OK);
    HostColour c[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    EXPECT_EQ(host_palette_set_entries(pal, 254, 2, c), HOST_OK);
    EXPECT_NE(host_palette_set_entries(pal, 255, 2, c), HOST_OK);
    EXPECT_NE(host_palette_set_entries(pal, -1, 1, c), HOST_OK);
    HostColour hw[256];
    headless_read_palette(hw);
    EXPECT_EQ(hw[255].blue, 6);
}

TEST_F(HostTest, CursorCountWorksLikeADisplayCounter) {
    EXPECT_EQ(host_show_cursor(false), -1);
    EXPECT_EQ(host_show_cursor(false), -2);
    EXPECT_EQ(host_show_cursor(true), -1);
}

TEST_F(HostTest, VirtualClockMovesOnlyWhenTheGameWaitsOrTheTestMovesIt) {
    uint32_t t = host_time_ms();
    EXPECT_EQ(host_time_ms(), t);
    host_idle(25);
    EXPECT_EQ(host_time_ms(), t + 25);
    headless_advance_time(5);
    EXPECT_EQ(host_time_ms(), t + 30);
    EXPECT_EQ(headless_idle_total(), 25u);
}

TEST_F(HostTest, ScriptedMessagesArriveInOrder) {
    headless_post({HostMsg::KeyDown, 0, host_key_lparam(57, false)});
    headless_post({HostMsg::Destroy, 0, 0});
    HostMessage m;
    ASSERT_TRUE(host_peek_message(&m));
    EXPECT_EQ(m.kind, HostMsg::KeyDown);
    EXPECT_EQ((m.lparam >> 16) & 0xFF, 57u);
    ASSERT_TRUE(host_peek_message(&m));
    EXPECT_EQ(m.kind, HostMsg::Destroy);
    EXPECT_FALSE(host_peek_message(&m));
}

TEST_F(HostTest, ProcessorIdentificationIsScripted) {
    headless_set_cpu("AuthenticAMD", 0x0580, 1u << 23);
    uint32_t r[4];
    ASSERT_TRUE(host_cpuid(0, r));
    char vendor[13] = {};
    std::memcpy(vendor, &r[1], 4);
    std::memcpy(vendor + 4, &r[3], 4);
    std::memcpy(vendor + 8, &r[2], 4);
    EXPECT_STREQ(vendor, "AuthenticAMD");
    ASSERT_TRUE(host_cpuid(1, r));
    EXPECT_EQ(r[0], 0x0580u);
    headless_fault(HostFault::NoCpuid, true);
    EXPECT_FALSE(host_cpuid(0, r));
}

// ---- input devices ------------------------------------------------------------------------

std::vector<std::tuple<int, int, int>> read_keys(int max = 64) {
    HostKeyEvent ev[64];
    int n = -1;
    EXPECT_EQ(host_keyboard_read(ev, max, &n), HOST_OK);
    std::vector<std::tuple<int, int, int>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(ev[i].scan_code, ev[i].extended, ev[i].down);
    return out;
}

TEST_F(HostTest, KeyboardBuffersWhileAcquiredAndHandsOnTheReleasesOfALoss) {
    HostKeyEvent ev[8];
    int n = 0;
    EXPECT_NE(host_keyboard_create(4), HOST_OK);  // no input object yet
    ASSERT_EQ(host_input_open(), HOST_OK);
    ASSERT_EQ(host_keyboard_create(4), HOST_OK);
    EXPECT_EQ(host_keyboard_read(ev, 8, &n), int32_t(HOST_ERR_NOT_ACQUIRED));
    headless_key(30, false, true);  // before the acquire: not the device's
    ASSERT_EQ(host_keyboard_acquire(), HOST_OK);
    EXPECT_EQ(read_keys(), (std::vector<std::tuple<int, int, int>>{}));

    // Five events into a buffer of four; codes no key has are not events at all.
    headless_key(0, false, true);
    headless_key(200, false, true);
    headless_key(16, false, true);
    headless_key(72, true, true);
    headless_key(16, false, false);
    headless_key(17, false, true);
    headless_key(18, false, true);
    EXPECT_EQ(read_keys(3), (std::vector<std::tuple<int, int, int>>{
                                {16, 0, 1}, {72, 1, 1}, {16, 0, 0}}));
    EXPECT_EQ(read_keys(), (std::vector<std::tuple<int, int, int>>{{17, 0, 1}}));

    // The focus goes while Up and W are down: their releases come first, then the loss.
    headless_set_focus(false);
    headless_key(19, false, true);
    EXPECT_EQ(read_keys(), (std::vector<std::tuple<int, int, int>>{{17, 0, 0}, {72, 1, 0}}));
    EXPECT_EQ(host_keyboard_read(ev, 8, &n), int32_t(HOST_ERR_INPUT_LOST));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(host_keyboard_acquire(), int32_t(HOST_ERR_NO_FOCUS));
    headless_set_focus(true);
    EXPECT_EQ(host_keyboard_acquire(), HOST_OK);
    EXPECT_EQ(read_keys(), (std::vector<std::tuple<int, int, int>>{}));

    headless_input_fault(HostInputFault::KeyboardAcquire, true);
    headless_set_focus(false);
    EXPECT_EQ(host_keyboard_acquire(), HOST_ERR_FAILED);
    host_input_close();
    EXPECT_FALSE(headless_input_state().keyboard_exists);
}

TEST_F(HostTest, MouseGathersWhileAcquiredAndTheExclusiveOneHoldsThePointer) {
    ASSERT_EQ(host_input_open(), HOST_OK);
    ASSERT_EQ(host_mouse_create(true), HOST_OK);
    EXPECT_NE(host_mouse_create(true), HOST_OK);  // there is one mouse
    HostMouseState st;
    EXPECT_EQ(host_mouse_read(&st), int32_t(HOST_ERR_NOT_ACQUIRED));
    EXPECT_FALSE(headless_input_state().pointer_taken);
    ASSERT_EQ(host_mouse_acquire(), HOST_OK);
    EXPECT_TRUE(headless_input_state().pointer_taken);
    headless_mouse_move(3, -2);
    headless_mouse_move(4, 1);
    headless_mouse_wheel(240);
    headless_mouse_button(3, true);
    headless_mouse_button(7, true);  // no such button
    ASSERT_EQ(host_mouse_read(&st), HOST_OK);
    EXPECT_EQ(st.dx, 7);
    EXPECT_EQ(st.dy, -1);
    EXPECT_EQ(st.dz, 240);
    EXPECT_EQ(st.buttons[3], 0x80);
    EXPECT_EQ(st.buttons[0], 0);
    ASSERT_EQ(host_mouse_read(&st), HOST_OK);  // motion since the last read; buttons held
    EXPECT_EQ(st.dx, 0);
    EXPECT_EQ(st.buttons[3], 0x80);

    // However long the game does not read, the motion stays within its bound.
    for (int i = 0; i < 100; ++i) headless_mouse_move(1 << 30, -(1 << 30));
    ASSERT_EQ(host_mouse_read(&st), HOST_OK);
    EXPECT_EQ(st.dx, 1 << 24);
    EXPECT_EQ(st.dy, -(1 << 24));

    // Lost with the focus: the system has the pointer back, the motion and buttons are gone.
    headless_mouse_move(5, 5);
    headless_set_focus(false);
    EXPECT_FALSE(headless_input_state().pointer_taken);
    EXPECT_EQ(host_mouse_read(&st), int32_t(HOST_ERR_INPUT_LOST));
    EXPECT_EQ(st.dx, 0);
    headless_set_focus(true);
    ASSERT_EQ(host_mouse_acquire(), HOST_OK);
    ASSERT_EQ(host_mouse_read(&st), HOST_OK);
    EXPECT_EQ(st.dx, 0);
    EXPECT_EQ(st.buttons[3], 0);
    host_mouse_release();
    EXPECT_FALSE(headless_input_state().pointer_taken);

    // A mouse that is not exclusive leaves the pointer alone.
    ASSERT_EQ(host_mouse_create(false), HOST_OK);
    ASSERT_EQ(host_mouse_acquire(), HOST_OK);
    EXPECT_FALSE(headless_input_state().pointer_taken);
}

TEST_F(HostTest, JoystickIsReadWhilePluggedIn) {
    HostJoyCaps caps{};
    HostJoyPosition pos{};
    EXPECT_EQ(host_joystick_count(), 0);
    EXPECT_EQ(host_joystick_caps(&caps), int32_t(HOST_ERR_UNPLUGGED));
    EXPECT_EQ(host_joystick_position(0xFF, &pos), int32_t(HOST_ERR_UNPLUGGED));

    HostJoyCaps plugged{};
    plugged.buttons = 12;
    plugged.axes = 3;
    for (int i = 0; i < HOST_JOY_AXES; ++i) plugged.axis_max[i] = 100 * (i + 1);
    headless_joystick_plug(plugged);
    EXPECT_EQ(host_joystick_count(), 1);
    ASSERT_EQ(host_joystick_caps(&caps), HOST_OK);
    EXPECT_EQ(caps.buttons, 12);
    EXPECT_EQ(caps.axis_max[2], 300);
    // At rest in the middle; only the axes asked for, and only those the device has.
    headless_joystick_set(1, 7);
    headless_joystick_set(4, 9);
    headless_joystick_buttons(0x81);
    ASSERT_EQ(host_joystick_position(HOST_JOY_RETURN_X | HOST_JOY_RETURN_Y | HOST_JOY_RETURN_U, &pos),
              HOST_OK);
    EXPECT_EQ(pos.axis[0], 50);
    EXPECT_EQ(pos.axis[1], 7);
    EXPECT_EQ(pos.axis[2], 0);
    EXPECT_EQ(pos.axis[4], 0);
    EXPECT_EQ(pos.buttons, 0u);
    ASSERT_EQ(host_joystick_position(HOST_JOY_RETURN_BUTTONS, &pos), HOST_OK);
    EXPECT_EQ(pos.buttons, 0x81u);
    EXPECT_EQ(pos.axis[1], 0);

    headless_input_fault(HostInputFault::JoystickCaps, true);
    EXPECT_EQ(host_joystick_caps(&caps), HOST_ERR_FAILED);
    headless_joystick_unplug();
    EXPECT_EQ(host_joystick_count(), 0);
    EXPECT_EQ(host_joystick_position(0xFF, &pos), int32_t(HOST_ERR_UNPLUGGED));
}

// ---- the SDL backend ---------------------------------------------------------------------

class SdlTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless_reset();
        host_shutdown();
        // Tests run without a display server unless one is given.
        if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);
        host_use_sdl();
    }
    void TearDown() override { headless_reset(); }
};

TEST_F(SdlTest, ScreenIsShownThroughThePaletteAndFollowsPaletteChanges) {
    HostSurface primary = open_display(false);
    HostColour pal_entries[256] = {};
    pal_entries[1] = {255, 0, 0, 0};
    pal_entries[2] = {0, 128, 255, 0};
    HostPalette pal = 0;
    ASSERT_EQ(host_palette_create(HOST_PAL_8BIT | HOST_PAL_ALLOW256, pal_entries, &pal), HOST_OK);
    ASSERT_EQ(host_surface_set_palette(primary, pal), HOST_OK);

    // Colour 1 on the left half, colour 2 in a 600x360 block at (20, 60).
    uint8_t* px;
    int pitch;
    ASSERT_EQ(host_surface_lock(primary, &px, &pitch), HOST_OK);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            px[y * pitch + x] = (x >= 20 && x < 620 && y >= 60 && y < 420) ? 2 : 1;
    ASSERT_EQ(host_surface_unlock(primary), HOST_OK);

    WindowShot shot;
    ASSERT_TRUE(sdl_read_window(&shot));
    ASSERT_EQ(shot.width, W);
    ASSERT_EQ(shot.height, H);
    EXPECT_EQ(shot.rgb(19, 60), 0xFF0000u);
    EXPECT_EQ(shot.rgb(20, 60), 0x0080FFu);
    EXPECT_EQ(shot.rgb(619, 419), 0x0080FFu);
    EXPECT_EQ(shot.rgb(620, 419), 0xFF0000u);
    EXPECT_EQ(shot.rgb(20, 59), 0xFF0000u);

    // A palette change alone reaches the screen.
    HostColour green = {0, 255, 0, 0};
    ASSERT_EQ(host_palette_set_entries(pal, 2, 1, &green), HOST_OK);
    ASSERT_TRUE(sdl_read_window(&shot));
    EXPECT_EQ(shot.rgb(300, 200), 0x00FF00u);
}

// Only the rows that changed are sent again, by either way to the window; whatever
// changed (a row, a single pixel at the edge, a colour) shows, and a present that changes
// nothing sends nothing.
TEST_F(SdlTest, BothWaysToTheWindowShowEveryChangeAndSendNothingWhenNothingChanged) {
    const char* asked = std::getenv("ZUL_PRESENT");
    const std::string kept = asked ? asked : "";
    for (const char* path : {"window", "texture"}) {
        SCOPED_TRACE(path);
        host_shutdown();
        setenv("ZUL_PRESENT", path, 1);
        host_use_sdl();
        HostSurface primary = open_display(false);
        EXPECT_EQ(std::strcmp(sdl_present_path(), "window") == 0, std::strcmp(path, "window") == 0)
            << sdl_present_path();
        HostColour entries[256] = {};
        for (int i = 0; i < 256; ++i) entries[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
        HostPalette pal = 0;
        ASSERT_EQ(host_palette_create(HOST_PAL_8BIT | HOST_PAL_ALLOW256, entries, &pal), HOST_OK);
        ASSERT_EQ(host_surface_set_palette(primary, pal), HOST_OK);
        auto colour = [&entries](int i) {
            return uint32_t(entries[i].red) << 16 | uint32_t(entries[i].green) << 8 | entries[i].blue;
        };
        uint8_t* px;
        int pitch;
        ASSERT_EQ(host_surface_lock(primary, &px, &pitch), HOST_OK);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) px[y * pitch + x] = uint8_t(x + y);
        ASSERT_EQ(host_surface_unlock(primary), HOST_OK);
        WindowShot shot;
        ASSERT_TRUE(sdl_read_window(&shot));
        ASSERT_EQ(shot.width, W);
        EXPECT_EQ(shot.rgb(5, 7), colour(12));
        EXPECT_EQ(shot.rgb(639, 479), colour((639 + 479) & 255));

        // One pixel in the last column of one row, and one of the first row.
        ASSERT_EQ(host_surface_lock(primary, &px, &pitch), HOST_OK);
        px[300 * pitch + 639] = 200;
        px[5] = 201;
        ASSERT_EQ(host_surface_unlock(primary), HOST_OK);
        ASSERT_TRUE(sdl_read_window(&shot));
        EXPECT_EQ(shot.rgb(639, 300), colour(200));
        EXPECT_EQ(shot.rgb(5, 0), colour(201));
        EXPECT_EQ(shot.rgb(638, 300), colour((638 + 300) & 255));
        EXPECT_EQ(shot.rgb(5, 7), colour(12));

        // Nothing changed: nothing is sent, and the window still shows the image.
        sdl_reset_present_times();
        ASSERT_EQ(host_surface_lock(primary, &px, &pitch), HOST_OK);
        ASSERT_EQ(host_surface_unlock(primary), HOST_OK);
        EXPECT_EQ(sdl_present_times().presents, 0);
        ASSERT_TRUE(sdl_read_window(&shot));
        EXPECT_EQ(shot.rgb(639, 300), colour(200));

        // A colour changes in every row that shows it.
        entries[12] = {1, 2, 3, 0};
        ASSERT_EQ(host_palette_set_entries(pal, 12, 1, &entries[12]), HOST_OK);
        ASSERT_TRUE(sdl_read_window(&shot));
        EXPECT_EQ(shot.rgb(5, 7), 0x010203u);
        EXPECT_EQ(shot.rgb(12, 0), 0x010203u);
        EXPECT_EQ(shot.rgb(0, 12), 0x010203u);
        host_palette_release(pal);
    }
    if (asked)
        setenv("ZUL_PRESENT", kept.c_str(), 1);
    else
        unsetenv("ZUL_PRESENT");
}

// The window tests find single frames in the log of presents that ZUL_PRESENT_LOG names: a
// line for each present, there as soon as the picture is shown, whose hash follows the
// picture and its colours, and whose count of colours tells a cleared screen (1).
TEST_F(SdlTest, ThePresentLogHasALineForEachPresentOfPictureAndColours) {
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("zul-presents-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(log);
    const auto lines = [&log] {
        std::vector<std::pair<std::string, int>> out;
        std::ifstream in(log);
        std::string hash;
        int colours;
        while (in >> hash >> colours) out.emplace_back(hash, colours);
        return out;
    };
    setenv("ZUL_PRESENT_LOG", log.c_str(), 1);
    HostSurface primary = open_display(false);
    unsetenv("ZUL_PRESENT_LOG");
    HostColour entries[256] = {};
    entries[1] = {255, 0, 0, 0};
    entries[2] = {0, 0, 255, 0};
    HostPalette pal = 0;
    ASSERT_EQ(host_palette_create(HOST_PAL_8BIT | HOST_PAL_ALLOW256, entries, &pal), HOST_OK);
    ASSERT_EQ(host_surface_set_palette(primary, pal), HOST_OK);  // the cleared screen
    uint8_t* px;
    int pitch;
    ASSERT_EQ(host_surface_lock(primary, &px, &pitch), HOST_OK);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) px[y * pitch + x] = x < W / 2 ? 1 : 2;
    ASSERT_EQ(host_surface_unlock(primary), HOST_OK);
    // A colour alone changes, and changes back.
    const HostColour green = {0, 255, 0, 0};
    ASSERT_EQ(host_palette_set_entries(pal, 2, 1, &green), HOST_OK);
    ASSERT_EQ(host_palette_set_entries(pal, 2, 1, &entries[2]), HOST_OK);
    // One pixel differs, in the last row.
    ASSERT_EQ(host_surface_lock(primary, &px, &pitch), HOST_OK);
    px[(H - 1) * pitch + W - 1] = 1;
    ASSERT_EQ(host_surface_unlock(primary), HOST_OK);
    fill_rows(primary, 2);

    const auto seen = lines();  // read while the window is still open
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].second, 1);
    EXPECT_EQ(seen[1].second, 2);
    EXPECT_NE(seen[2].first, seen[1].first) << "a colour changed";
    EXPECT_EQ(seen[2].second, 2);
    EXPECT_EQ(seen[3], seen[1]) << "the same picture in the same colours";
    EXPECT_NE(seen[4].first, seen[1].first) << "a pixel changed";
    EXPECT_EQ(seen[5].second, 1);
    EXPECT_NE(seen[5].first, seen[0].first) << "another colour clears it";
    host_palette_release(pal);

    // Without the variable no log is kept.
    host_shutdown();
    std::filesystem::remove(log);
    host_use_sdl();
    primary = open_display(false);
    fill_rows(primary, 3);
    EXPECT_FALSE(std::filesystem::exists(log));
}

// Without ZUL_PRESENT the window looks for a graphics processor only where the machine
// has a device one could draw through; without any, the window's own pixels serve and no
// OpenGL is started for the look.
// At a size that is no whole multiple, every pixel of the window's own pixels shows the
// screen pixel at or below its position (column ox x 640 / width, row oy x 480 / height),
// on every row of the window and again after a change of one screen row.  (A texture is
// scaled by the renderer, which samples at pixel centres.)
TEST_F(SdlTest, AScaledWindowShowsTheNearestScreenPixelEverywhere) {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && std::strcmp(driver, "offscreen") == 0) GTEST_SKIP() << "needs a window system";
    HostSurface primary = open_display(false);
    if (std::strcmp(sdl_present_path(), "window") != 0) GTEST_SKIP() << "scaled by " << sdl_present_path();
    HostColour entries[256] = {};
    for (int i = 0; i < 256; ++i) entries[i] = {uint8_t(i), uint8_t(i * 3), uint8_t(255 - i), 0};
    HostPalette pal = 0;
    ASSERT_EQ(host_palette_create(HOST_PAL_8BIT | HOST_PAL_ALLOW256, entries, &pal), HOST_OK);
    ASSERT_EQ(host_surface_set_palette(primary, pal), HOST_OK);
    sdl_resize_window(1000, 700);  // image 933x700 at x 33
    auto colour = [&entries](int i) {
        return uint32_t(entries[i].red) << 16 | uint32_t(entries[i].green) << 8 | entries[i].blue;
    };
    auto pattern = [](int x, int y) { return uint8_t(x * 7 + y * 13 + (x * y >> 5)); };
    uint8_t* px;
    int pitch;
    ASSERT_EQ(host_surface_lock(primary, &px, &pitch), HOST_OK);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) px[y * pitch + x] = pattern(x, y);
    ASSERT_EQ(host_surface_unlock(primary), HOST_OK);
    for (int changed_row : {-1, 301}) {
        if (changed_row >= 0) {
            ASSERT_EQ(host_surface_lock(primary, &px, &pitch), HOST_OK);
            for (int x = 0; x < W; ++x) px[changed_row * pitch + x] = uint8_t(x);
            ASSERT_EQ(host_surface_unlock(primary), HOST_OK);
        }
        WindowShot shot;
        ASSERT_TRUE(sdl_read_window(&shot));
        ASSERT_EQ(shot.width, 1000);
        ASSERT_EQ(shot.height, 700);
        int wrong = 0;
        for (int oy = 0; oy < 700; ++oy)
            for (int ox = 0; ox < 1000; ++ox) {
                uint32_t want = 0;
                if (ox >= 33 && ox < 33 + 933) {
                    const int x = (ox - 33) * W / 933, y = oy * H / 700;
                    want = colour(y == changed_row ? uint8_t(x) : pattern(x, y));
                }
                wrong += shot.rgb(ox, oy) != want;
            }
        EXPECT_EQ(wrong, 0) << "changed row " << changed_row;
    }
}

TEST_F(SdlTest, TheLookForAGraphicsProcessorIsLeftOutWhereNoneCanBe) {
    const char* asked = std::getenv("ZUL_PRESENT");
    const std::string kept = asked ? asked : "";
    unsetenv("ZUL_PRESENT");
    std::error_code ec;
    const bool device = std::filesystem::directory_iterator("/dev/dri", ec) != std::filesystem::directory_iterator() ||
                        std::filesystem::exists("/dev/nvidiactl", ec);
    const int before = sdl_gpu_probes();
    open_display(false);
    EXPECT_EQ(sdl_gpu_probes() - before, device ? 1 : 0);
    if (!device) {
        EXPECT_STREQ(sdl_present_path(), "window");
    }
    // A path asked for needs no look either.
    for (const char* path : {"window", "texture"}) {
        host_shutdown();
        setenv("ZUL_PRESENT", path, 1);
        host_use_sdl();
        const int now = sdl_gpu_probes();
        open_display(false);
        EXPECT_EQ(sdl_gpu_probes(), now) << path;
    }
    if (asked)
        setenv("ZUL_PRESENT", kept.c_str(), 1);
    else
        unsetenv("ZUL_PRESENT");
}

TEST_F(SdlTest, WindowCloseArrivesAsDestroy) {
    open_display(false);
    HostMessage m;
    while (host_peek_message(&m)) {
    }
    sdl_push_close_event();
    bool destroyed = false;
    while (host_peek_message(&m)) destroyed |= m.kind == HostMsg::Destroy;
    EXPECT_TRUE(destroyed);
}

// The game turns every mouse move into its distance from the centre it warps back to, so
// a batch must hold one move with the latest position, as a window-message queue does.
TEST_F(SdlTest, MouseMovesOfOneBatchArriveAsOneWithTheLatestPositionInOrder) {
    open_display(false);
    sdl_push_focus_event(true);
    HostMessage m;
    while (host_peek_message(&m)) {
    }
    struct Seen {
        HostMsg kind;
        uint32_t lparam;
    };
    auto drain = [] {
        std::vector<Seen> seen;
        HostMessage msg;
        while (host_peek_message(&msg))
            if (msg.kind == HostMsg::MouseMove || msg.kind == HostMsg::LButtonDown ||
                msg.kind == HostMsg::LButtonUp)
                seen.push_back({msg.kind, msg.lparam});
        return seen;
    };

    sdl_push_mouse_motion(330, 205);
    sdl_push_mouse_motion(341, 212);
    sdl_push_mouse_motion(352, 219);
    std::vector<Seen> seen = drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, HostMsg::MouseMove);
    EXPECT_EQ(seen[0].lparam, host_mouse_lparam(352, 219));

    // A button message keeps its place between the moves around it.
    sdl_push_mouse_motion(300, 190);
    sdl_push_mouse_motion(301, 191);
    sdl_push_left_button(true, 301, 191);
    sdl_push_mouse_motion(310, 195);
    sdl_push_left_button(false, 310, 195);
    seen = drain();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, HostMsg::MouseMove);
    EXPECT_EQ(seen[0].lparam, host_mouse_lparam(301, 191));
    EXPECT_EQ(seen[1].kind, HostMsg::LButtonDown);
    EXPECT_EQ(seen[2].kind, HostMsg::MouseMove);
    EXPECT_EQ(seen[2].lparam, host_mouse_lparam(310, 195));
    EXPECT_EQ(seen[3].kind, HostMsg::LButtonUp);

    // Without the focus the pointer is not pulled back, so its moves are not reported;
    // buttons still are.
    sdl_push_focus_event(false);
    sdl_push_mouse_motion(500, 400);
    sdl_push_left_button(true, 500, 400);
    seen = drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, HostMsg::LButtonDown);
}

TEST_F(SdlTest, KeysArriveAsPcScanCodesAndPauseAsLeftCtrlWithCode69) {
    open_display(false);
    HostMessage m;
    while (host_peek_message(&m)) {
    }
    // kind, scan code, extended
    using Key = std::tuple<HostMsg, uint32_t, uint32_t>;
    auto drain = [] {
        std::vector<Key> keys;
        HostMessage msg;
        while (host_peek_message(&msg))
            if (msg.kind == HostMsg::KeyDown || msg.kind == HostMsg::KeyUp)
                keys.emplace_back(msg.kind, (msg.lparam >> 16) & 0xFF, (msg.lparam >> 24) & 1);
        return keys;
    };
    const HostMsg D = HostMsg::KeyDown, U = HostMsg::KeyUp;
    struct Case {
        const char* what;
        std::vector<std::tuple<const char*, bool, bool>> events;  // name, down, left Ctrl held
        std::vector<Key> want;
    } cases[] = {
        {"letter and arrow", {{"A", true, false}, {"Up", true, false}, {"A", false, false}},
         {{D, 30, 0}, {D, 72, 1}, {U, 30, 0}}},
        {"Pause alone", {{"Pause", true, false}, {"Pause", false, false}},
         {{D, 29, 0}, {D, 69, 0}, {U, 29, 0}, {U, 69, 0}}},
        // The player's own left Ctrl is still down after Pause is let go.
        {"Pause with left Ctrl held",
         {{"Left Ctrl", true, true}, {"Pause", true, true}, {"Pause", false, true}},
         {{D, 29, 0}, {D, 29, 0}, {D, 69, 0}, {U, 69, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, down, ctrl] : c.events) sdl_push_key(name, down, ctrl);
        EXPECT_EQ(drain(), c.want);
    }

    // Keys beyond the old 84-key keyboard, and ones the PC keyboard has no code for.
    struct Extra {
        int usage;  // SDL's scancode
        std::vector<Key> want;
    } extras[] = {
        {100, {{D, 86, 0}}},        // the ISO key beside left Shift
        {154, {{D, 84, 0}}},        // SysRq
        {103, {{D, 89, 0}}},        // keypad =
        {104, {{D, 100, 0}}},       // F13
        {135, {{D, 115, 0}}},       // the Ro key of Japanese keyboards
        {127, {{D, 32, 1}}},        // Mute
        {101, {{D, 93, 1}}},        // the menu key
        {144, {}},  // LANG1: its PC code lies above 127
    };
    for (const Extra& e : extras) {
        SCOPED_TRACE(e.usage);
        sdl_push_scancode(e.usage, true);
        EXPECT_EQ(drain(), e.want);
    }
}

TEST_F(SdlTest, WiderWindowKeepsTheAspectWithBarsAndNearestScaling) {
    // The offscreen driver keeps its framebuffer at the first size; this needs a real
    // display server (CI runs these tests once more under Xvfb).
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && std::strcmp(driver, "offscreen") == 0) GTEST_SKIP() << "needs a window system";
    HostSurface primary = open_display(false);
    HostColour pal_entries[256] = {};
    pal_entries[1] = {255, 255, 255, 0};
    HostPalette pal = 0;
    ASSERT_EQ(host_palette_create(HOST_PAL_8BIT | HOST_PAL_ALLOW256, pal_entries, &pal), HOST_OK);
    ASSERT_EQ(host_surface_set_palette(primary, pal), HOST_OK);
    sdl_resize_window(1600, 960);  // twice the height: image 1280x960, bars of 160
    uint8_t* px;
    int pitch;
    ASSERT_EQ(host_surface_lock(primary, &px, &pitch), HOST_OK);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) px[y * pitch + x] = uint8_t((x + y) & 1);  // checkerboard
    ASSERT_EQ(host_surface_unlock(primary), HOST_OK);
    WindowShot shot;
    ASSERT_TRUE(sdl_read_window(&shot));
    ASSERT_EQ(shot.width, 1600);
    ASSERT_EQ(shot.height, 960);
    EXPECT_EQ(shot.rgb(0, 480), 0u);       // left bar
    EXPECT_EQ(shot.rgb(1599, 480), 0u);    // right bar
    // Each screen pixel becomes a sharp 2x2 block.
    EXPECT_EQ(shot.rgb(160, 0), 0u);
    EXPECT_EQ(shot.rgb(161, 1), 0u);
    EXPECT_EQ(shot.rgb(162, 0), 0xFFFFFFu);
    EXPECT_EQ(shot.rgb(163, 1), 0xFFFFFFu);
    EXPECT_EQ(shot.rgb(160, 2), 0xFFFFFFu);
}

}  // namespace
