// The overlay: slots bound by game mode from a bundle, the health figure and its blinking,
// the digit strip and the timer wedge guarded against pictures of the wrong size, the
// sniper read-outs and the clipping of hud_blit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <utility>
#include <vector>

#include "datakit/resources.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/memblock.h"
#include "platform/readbin.h"
#include "render/camera_record.h"
#include "render/hud.h"
#include "render/view.h"
#include "support/test_support.h"

namespace {

constexpr float PI = 3.14159265358979f;

class HudTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        memory_pool.pool_size_kb = 2048;
        memblock_init();
        view_buffer_alloc();
        view_buffer_clear();
        frame_timing.frame_ticks = 1;
        // Digit d is a column of colour d + 1, 10 rows high.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 80; ++x) digits[size_t(y * 80 + x)] = uint8_t(x / 8 + 1);
        set_slot(HUD_DIGITS, digits, 80, 10);
        panel.assign(40 * 20, 50);
        spent.assign(40 * 20, 60);
        set_slot(HUD_STATUS, panel.data(), 40, 20);
        set_slot(HUD_STATUS_SPENT, spent.data(), 40, 20);
    }
    void TearDown() override {
        hud_reset();
        view_buffer_free();
        memblock_free();
        GameTest::TearDown();
    }
    static void set_slot(int slot, uint8_t* pixels, int w, int h) { hud_slots[slot] = {pixels, {w, h, w * h}}; }
    static uint8_t at(int x, int y) { return view_buffer[y * VIEW_WIDTH + x]; }
    // The digits drawn on row y from x on: each 8-pixel cell's colour minus one.
    static std::string digits_at(int x, int y) {
        std::string s;
        for (; x + 7 < VIEW_WIDTH && at(x, y) && at(x, y) <= 10; x += 8) s += char('0' + at(x, y) - 1);
        return s;
    }
    int first_lit(int y) {
        for (int x = 0; x < VIEW_WIDTH; ++x)
            if (at(x, y)) return x;
        return -1;
    }
    uint8_t digits[80 * 10];
    std::vector<uint8_t> panel, spent;
};

TEST_F(HudTest, NumbersTakeOneToThreeDigitsCentredOnTheirColumn) {
    const struct {
        int number;
        const char* shown;
        int left;  // of centre 300
    } cases[] = {{150, "150", 288}, {1234, "999", 288}, {42, "42", 292}, {7, "7", 296}, {0, "0", 296}};
    for (const auto& c : cases) {
        view_buffer_clear();
        hud_draw_number(c.number, 300, 100);
        EXPECT_EQ(first_lit(100), c.left) << c.number;
        EXPECT_EQ(digits_at(c.left, 100), c.shown) << c.number;
        EXPECT_EQ(at(c.left, 109), at(c.left, 100));  // the strip's full height
        EXPECT_EQ(at(c.left, 110), 0);
    }
    view_buffer_clear();
    hud_draw_number(-1, 300, 100);
    EXPECT_EQ(first_lit(100), -1);
}

TEST_F(HudTest, AStripNarrowerThanTenDigitsDrawsNothing) {
    std::vector<uint8_t> narrow(size_t(72 * 10), 5);  // nine digits' worth
    set_slot(HUD_DIGITS, narrow.data(), 72, 10);
    hud_draw_number(9, 300, 100);
    EXPECT_EQ(first_lit(100), -1);
}

TEST_F(HudTest, HealthBlinksWhenLowAndFlickersWhileHurt) {
    // The panel of 40 x 20 sits at (544, 330); the figure is centred on x 564.
    hud_status.health = 15;
    int shown = 0, hidden_late = 0;
    for (int frame = 0; frame < 32; ++frame) {
        view_buffer_clear();
        game_state.frame_counter = frame;
        hud_draw();
        const bool on = at(560, 335) == 2;  // digit 1 of "15" is colour 2
        if (on) ++shown;
        // The counter is advanced before the test: frames 0-14 see 1-15, 15 sees 16.
        if (frame >= 15 && !on) ++hidden_late;
    }
    EXPECT_EQ(shown, 16);  // blink counts 0-15 of each 32
    EXPECT_EQ(hidden_late, 16);

    hud_blink = 0;
    hud_status.health = 100;
    hud_status.hurt_timer = 5.0f;
    game_state.frame_counter = 2;
    view_buffer_clear();
    hud_draw();
    EXPECT_EQ(digits_at(552, 335), "");  // hurt, even frame: hidden
    game_state.frame_counter = 3;
    view_buffer_clear();
    hud_draw();
    EXPECT_EQ(digits_at(552, 335), "100");
    EXPECT_EQ(at(544, 330), 50);  // the panel itself
}

TEST_F(HudTest, TheTimerWedgeWipesOnlyAfterADegree) {
    game_state.level_timer_total = 3600.0f;
    game_state.level_timer = game_state.level_timer_shown = 3600.0f;
    hud_draw();
    EXPECT_EQ(std::count(panel.begin(), panel.end(), 60), 0);  // a paused timer wipes nothing
    game_state.level_timer = 3595.0f;  // half a degree
    hud_draw();
    EXPECT_EQ(std::count(panel.begin(), panel.end(), 60), 0);
    EXPECT_EQ(game_state.level_timer_shown, 3600.0f);
    game_state.level_timer = 3300.0f;  // 30 degrees
    hud_draw();
    EXPECT_GT(std::count(panel.begin(), panel.end(), 60), 0);
    EXPECT_EQ(game_state.level_timer_shown, 3300.0f);
    // The wipe starts at the top right of the panel's middle: the top half only.
    for (int y = 11; y < 20; ++y)
        for (int x = 0; x < 40; ++x) EXPECT_EQ(panel[size_t(y * 40 + x)], 50) << x << "," << y;
}

TEST_F(HudTest, AStepOverHalfTimeWipesTheLeftHalfFirst) {
    hud_timer_arc(PI + 0.6f, PI - 0.2f);
    // Upper left, up to the horizontal, is wiped; below the middle row, the lower left.
    EXPECT_EQ(panel[size_t(9 * 40 + 2)], 60);
    EXPECT_EQ(panel[size_t(11 * 40 + 2)], 60);
    // The right side stays.
    EXPECT_EQ(panel[size_t(5 * 40 + 38)], 50);
    EXPECT_EQ(panel[size_t(15 * 40 + 38)], 50);
}

TEST_F(HudTest, AnglesNoStepCanBringIntoOneTurnEndAtOnce) {
    const std::vector<uint8_t> before = panel;
    hud_timer_arc(std::numeric_limits<float>::infinity(), 0.5f);
    hud_timer_arc(0.5f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(panel, before);
    hud_timer_arc(1.0e9f, 0.0f);  // far beyond what adding and taking 2 pi can move
}

TEST_F(HudTest, AWedgeOfAnotherSizeThanThePanelIsLeftOut) {
    std::vector<uint8_t> small(size_t(20 * 10), 60);
    set_slot(HUD_STATUS_SPENT, small.data(), 20, 10);
    hud_wedge(2.0f, 1.0f);
    EXPECT_EQ(std::count(panel.begin(), panel.end(), 60), 0);
}

// A status panel as wide as a picture's 16-bit width allows: the wedge's edges, starting
// at the middle column in 16.16, would pass what 32 bits hold after a row or two.
TEST_F(HudTest, TheWedgeOfTheWidestPanelStillFollowsItsAngles) {
    constexpr int w = 65535, h = 4;
    std::vector<uint8_t> wide(size_t(w) * h, 50), wide_spent(size_t(w) * h, 60);
    set_slot(HUD_STATUS, wide.data(), w, h);
    set_slot(HUD_STATUS_SPENT, wide_spent.data(), w, h);
    // Upwards from row 2: the a-edge leans left by 1 / tan 2 a row, the b-edge right by
    // 1 / tan 0.01, just under 100 columns a row (6553381 in 16.16).
    hud_wedge(2.0f, 0.01f);
    auto wiped = [&](int y) {
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x)
            if (wide[size_t(y) * w + size_t(x)] == 60) {
                if (first < 0) first = x;
                last = x;
            }
        return std::pair{first, last};
    };
    EXPECT_EQ(wiped(2), std::pair(32766, 32866));
    EXPECT_EQ(wiped(1), std::pair(32766, 32966));
    EXPECT_EQ(wiped(0).first, -1);
    EXPECT_EQ(wiped(3).first, -1);
    // Straight towards the right edge: the b-edge is held at the last column.
    std::fill(wide.begin(), wide.end(), uint8_t(50));
    hud_wedge(2.0f, 0.0f);
    EXPECT_EQ(wiped(2), std::pair(32766, w - 1));
}

TEST_F(HudTest, BlitClipsToTheView) {
    std::vector<uint8_t> pic(size_t(30 * 30), 9);
    pic[0] = 0;  // the key stays out
    const int32_t rec[3] = {30, 30, 900};
    const int32_t size[2] = {30, 30};
    hud_blit(pic.data(), rec, -10, -10, size, 0);
    EXPECT_EQ(at(0, 0), 9);
    EXPECT_EQ(at(19, 19), 9);
    EXPECT_EQ(at(20, 0), 0);
    hud_blit(pic.data(), rec, 590, 350, size, 0);
    EXPECT_EQ(at(599, 359), 9);
    EXPECT_EQ(at(589, 359), 0);
    hud_blit(pic.data(), rec, 0, 100, size, 0);
    EXPECT_EQ(at(0, 100), 0);  // the key pixel
    EXPECT_EQ(at(1, 100), 9);
    hud_blit(pic.data(), rec, 700, 400, size, 0);  // wholly outside: nothing, no fault
    hud_blit(pic.data(), rec, -100, 0, size, 0);
}

TEST_F(HudTest, SniperReadOutsShowZoomRangeWeaponAndAmmunition) {
    std::vector<uint8_t> bar(size_t(4 * 153), 70), weapon(size_t(8 * 4), 71);
    std::vector<std::vector<uint8_t>> pics;
    set_slot(HUD_RANGE_BAR, bar.data(), 4, 153);
    set_slot(HUD_WEAPON, weapon.data(), 8, 4);
    for (int i = 0; i < 12; ++i) pics.emplace_back(size_t(4 * 4), uint8_t(80 + i));
    for (int i = 0; i < 6; ++i) {
        set_slot(HUD_SELECTED_FIRST + i, pics[size_t(i)].data(), 4, 4);
        set_slot(HUD_AMMO_FIRST + i, pics[size_t(6 + i)].data(), 4, 4);
    }
    hud_status.health = 100;
    hud_status.sniper_mode = 1;
    hud_status.sniper_state = 3;
    hud_status.requested_ammo = 2;
    hud_status.ammo_counts[2] = 17;
    hud_status.ammo_counts[4] = 3;
    camera.focal = 0.5f;  // a zoom of 0.25 x 1.0519...: 26 and a bar target of 40
    hud_draw();
    EXPECT_EQ(digits_at(556, 155), "26");
    EXPECT_EQ(at(112, 304), 71);
    EXPECT_EQ(at(0, 256), 86);     // slot 0 always counts
    EXPECT_EQ(at(0, 280), 0);      // slot 1 is empty
    EXPECT_EQ(at(0, 300), 88);     // slot 2
    EXPECT_EQ(at(16, 336), 90);    // slot 4
    EXPECT_EQ(digits_at(56, 315), "17");
    EXPECT_EQ(at(12, 308), 82);    // the selected type's picture
    // The range bar: 3 rows a tick toward 40, shown from its bottom.
    EXPECT_EQ(hud_range_shown, 3);
    EXPECT_EQ(at(552, 176 + 153 - 3), 70);
    EXPECT_EQ(at(552, 176 + 153 - 4), 0);
    int frames = 1;
    while (hud_range_shown < 40 && frames < 100) {
        hud_draw();
        ++frames;
    }
    EXPECT_EQ(frames, 14);
    EXPECT_EQ(hud_range_shown, 40);
}

// The slots each mode binds from the bundle; a name the bundle lacks is fatal.
TEST_F(HudTest, SlotsAreBoundByTheModesTable) {
    std::vector<datakit::BundleItem> items;
    for (const char* name : hud_level_names)
        if (name) items.push_back({name, datakit::picture_item(8, 2, datakit::Bytes(16, 3))});
    items.push_back({"SNIP_TXT", datakit::picture_item(80, 3, datakit::Bytes(240, 4))});
    ASSERT_TRUE(datakit::write_bundle((dir / "HUD.BNI").string(), items));
    font_table_loaded = true;
    bni_load("HUD.BNI");
    hud_load_sprites(hud_level_names);
    for (int i = 0; i < HUD_SLOTS; ++i) EXPECT_EQ(hud_slots[i].pixels != nullptr, hud_level_names[i] != nullptr) << i;
    EXPECT_EQ(hud_slots[HUD_STATUS].record[0], 8);
    EXPECT_EQ(hud_slots[HUD_STATUS].record[2], 16);
    hud_load_sprites(hud_ride_names);
    for (int i = 0; i < HUD_SLOTS; ++i)
        EXPECT_EQ(hud_slots[i].pixels != nullptr, i == HUD_STATUS || i == HUD_STATUS_SPENT || i == HUD_DIGITS) << i;
    items.erase(items.begin() + 2);  // SNIP_RNG
    ASSERT_TRUE(datakit::write_bundle((dir / "HUD.BNI").string(), items));
    bni_load("HUD.BNI");
    EXPECT_NE(exit_code_of([] { hud_load_sprites(hud_level_names); }), -1);
    font_table_loaded = false;
}

}  // namespace
