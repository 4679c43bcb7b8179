// The settings screens of the options menu: sound, joystick, mouse and keys, through the
// main loop with scripted keys, mouse and a joystick the headless host plugs in.
#include <cstring>
#include <string>
#include <vector>

#include "frontend/options.h"
#include "frontend/optmenu.h"
#include "menu_fixture.h"

namespace {

using namespace menu_fixture;

class SoundScreenTest : public MenuTest {};

TEST_F(SoundScreenTest, TheVolumesReachThePlayingVoicesAsTheHostBuffersVolumes) {
    open_from_options(OM_ITEM_SOUND);
    ASSERT_EQ(game_state.pause_screen, SCREEN_SOUND);
    EXPECT_TRUE(buffer_playing_of("OPTSONG"));
    EXPECT_EQ(calls(), (std::vector<std::string>{"title_song_stop"}));
    // Volume 32767 at p percent gives truncate(32767 p / 100 x 2500 / 32767) - 2500.
    EXPECT_EQ(playing_volume("OPTSONG"), 0);
    key_pass(DOWN);
    struct Step {
        Key key;
        int32_t music;
        int32_t host;
    } music[] = {{LEFT, 90, -251}, {LEFT, 80, -501}, {RIGHT, 90, -251}, {RIGHT, 100, 0}, {RIGHT, 100, 0}};
    for (const Step& s : music) {
        key_pass(s.key);
        EXPECT_EQ(config.sound_music, s.music);
        EXPECT_EQ(playing_volume("OPTSONG"), s.host) << s.music;
    }
    EXPECT_EQ(config.sound_fx, 70);  // the music line moves music only
    key_pass(UP);
    // The button sound is an effect: it plays at the effects level, the music does not move.
    tap(LEFT);
    pass();
    EXPECT_EQ(config.sound_fx, 60);
    EXPECT_EQ(playing_volume("OPTBUTT"), -1001);
    EXPECT_EQ(playing_volume("OPTSONG"), 0);
    pass();
    EXPECT_EQ(config_changed, 1);
}

TEST_F(SoundScreenTest, VolumesStopAtZeroAndAHundred) {
    struct Case {
        int32_t start;
        Key key;
        int presses;
        int32_t end;
    } cases[] = {{5, LEFT, 1, 0}, {95, RIGHT, 2, 100}, {0, LEFT, 1, 0}, {100, RIGHT, 1, 100}, {40, RIGHT, 3, 70}};
    for (const Case& c : cases) {
        config.sound_fx = c.start;
        open_from_options(OM_ITEM_SOUND);
        for (int i = 0; i < c.presses; ++i) key_pass(c.key);
        EXPECT_EQ(config.sound_fx, c.end) << c.start;
        key_pass(ESC);
        key_pass(ESC);
    }
}

TEST_F(SoundScreenTest, LeavingStopsItsSoundsReleasesTheBankAndGivesEveryVoiceBack) {
    open_from_options(OM_ITEM_SOUND);
    ASSERT_NE(SndFindSample("OPTSONG"), nullptr);
    // A button sound still playing when the screen goes.
    tap(DOWN);
    tap(ESC);
    pass();
    EXPECT_EQ(game_state.pause_screen, SCREEN_OPTIONS);
    EXPECT_EQ(SndFindSample("OPTSONG"), nullptr);
    EXPECT_EQ(SndFindSample("OPTBUTT"), nullptr);
    EXPECT_EQ(screen_bank.data, nullptr);
    // The menus' own click plays out; the next sound call sees it end, the update after
    // it gives its voice back.
    passes(30);
    SndUpdateChannels();
    SndUpdate(nullptr);
    EXPECT_EQ(free_voices(), SOUND_VOICE_COUNT);
    // In the front end the title song starts again.
    key_pass(ESC);
    game_state.game_mode = MODE_FRONT_END;
    options_menu_open();
    options_selection = OM_ITEM_SOUND;
    calls().clear();
    key_pass(ENTER);
    key_pass(ESC);
    EXPECT_EQ(calls(), (std::vector<std::string>{"title_song_stop", "title_song_start"}));
}

// What the joystick and mouse screens share.
class DeviceScreenTest : public MenuTest {
protected:
    // The first axis's 4-pixel marker from marker - 1, and the position box's cross with
    // its upright at column cross (3 rows above the box's centre).
    static ::testing::AssertionResult first_axis_shows(int marker, int cross) {
        const int row = 270 - 4;
        const bool marker_there = at(marker - 2, row) == 0 && at(marker - 1, row) == 6 && at(marker + 2, row) == 6 &&
                                  at(marker + 3, row) == 0;
        const bool cross_there = at(cross - 1, 157) == 0 && at(cross, 157) == 3 && at(cross + 1, 157) == 0;
        if (marker_there && cross_there) return ::testing::AssertionSuccess();
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        if (!marker_there) failure << "no marker from " << marker - 1 << " ";
        if (!cross_there) failure << "no cross at " << cross;
        return failure;
    }
};

class JoystickScreenTest : public DeviceScreenTest {
protected:
    static HostJoyCaps caps(int buttons, int axes) {
        HostJoyCaps c{};
        c.buttons = buttons;
        c.axes = axes;
        for (int i = 0; i < HOST_JOY_AXES; ++i) c.axis_max[i] = 1000;
        return c;
    }
    // Boxes of a row of the joystick screen, 13 pixels, the label's baseline at row.
    static int box_left(int buttons, int b) { return 428 - 8 * buttons + 16 * b; }
    static bool box_filled(int buttons, int b, int row) { return at(box_left(buttons, b) + 6, row - 4) == 6; }
    static bool box_outlined(int buttons, int b, int row) {
        return at(box_left(buttons, b), row - 4) == 14 && at(box_left(buttons, b) + 6, row - 4) == 0;
    }
};

TEST_F(JoystickScreenTest, TheLiveRowAndTheBoxesFollowTheStickThatIsPluggedIn) {
    headless_joystick_plug(caps(4, 2));
    config.joy_on = 1;
    open_from_options(OM_ITEM_JOY);
    ASSERT_EQ(game_state.pause_screen, SCREEN_JOYSTICK);
    EXPECT_EQ(config.joy_on, 0);  // the input poll leaves the stick to the screen
    EXPECT_EQ(joystick_screen.buttons, 4);
    EXPECT_EQ(joystick_screen.axes, 2);
    pass();
    for (int b = 0; b < 4; ++b) EXPECT_TRUE(box_outlined(4, b, 30)) << b;
    EXPECT_EQ(at(100, 160), 3);  // the cross at the middle of the position box
    headless_joystick_buttons(0x9);
    headless_joystick_set(0, 1000);
    headless_joystick_set(1, 0);
    pass();
    EXPECT_TRUE(box_filled(4, 0, 30));
    EXPECT_TRUE(box_outlined(4, 1, 30));
    EXPECT_TRUE(box_outlined(4, 2, 30));
    EXPECT_TRUE(box_filled(4, 3, 30));
    EXPECT_EQ(at(150, 110), 3);  // right and up: the top right corner of the box
    EXPECT_EQ(at(100, 160), 0);
    EXPECT_EQ(at(50, 266), 6);   // axis X at +1: its marker at 20 + 30
    EXPECT_EQ(at(10, 286), 6);   // axis Y at -1
    // Bound buttons: the defaults bind A to button 1 (mask 1), B to button 2 (mask 2).
    EXPECT_TRUE(box_filled(4, 1, 46));
    EXPECT_TRUE(box_outlined(4, 0, 46));
    EXPECT_TRUE(box_filled(4, 2, 46 + 16));
    headless_joystick_buttons(0);
    key_pass(ESC);
    EXPECT_EQ(game_state.pause_screen, SCREEN_OPTIONS);
    EXPECT_EQ(config.joy_on, 1);
}

TEST_F(JoystickScreenTest, MarkersAndTheCrossStandWhereTheirWholePositionsTruncate) {
    // 20 x value + 30 and 50 x value + 100 are truncated whole: a stick a third of the way
    // left puts the marker at 23 and the cross at 83, not one pixel right of them.
    headless_joystick_plug(caps(2, 2));
    open_from_options(OM_ITEM_JOY);
    struct Case {
        int32_t raw;  // of 0..1000, the centre at 500
        int marker;   // its 4 pixels from marker - 1
        int cross;
    } cases[] = {{335, 23, 83}, {665, 36, 116}, {183, 17, 68}, {500, 30, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        headless_joystick_set(0, c.raw);
        pass();
        EXPECT_TRUE(first_axis_shows(c.marker, c.cross));
    }
}

TEST_F(JoystickScreenTest, AStickWithThirtyTwoButtonsShowsAndBindsTheTwelveTheConfigurationHolds) {
    headless_joystick_plug(caps(32, 2));
    const ConfigValues before = config;
    open_from_options(OM_ITEM_JOY);
    EXPECT_EQ(joystick_screen.buttons, 12);
    // The first action row, then the cursor twenty boxes to the right.
    joystick_screen.line = 4 + 2;
    for (int i = 0; i < 20; ++i) key_pass(RIGHT);
    EXPECT_EQ(joystick_screen.cursor, 20 % 12);
    key_pass(ENTER);
    EXPECT_EQ(config.joy_w_butt_masks[8], before.joy_w_butt_masks[8] | 1);
    EXPECT_EQ(std::memcmp(config.joy_d_butt_masks, before.joy_d_butt_masks, sizeof before.joy_d_butt_masks), 0);
    EXPECT_EQ(std::memcmp(config.mouse_w_axes_map, before.mouse_w_axes_map, sizeof before.mouse_w_axes_map), 0);
    // The pointer far right picks the last of the twelve.
    pointer_to(590, 33 + 16 * 3);
    pass();
    EXPECT_EQ(joystick_screen.line, 4 + 2 + 3);
    EXPECT_EQ(joystick_screen.cursor, 11);
    EXPECT_EQ(at(box_left(12, 11) + 12, 46 + 16 * 3 - 4), 14);  // the twelfth box is the last
    EXPECT_EQ(at(box_left(12, 12), 46 + 16 * 3 - 4), 0);
}

TEST_F(JoystickScreenTest, BindingALetterFirstClearsTheLettersThatExcludeIt) {
    auto letters = [](const char* s) {
        int32_t w = 0;
        for (const char* p = s; *p; ++p) w |= 1 << (*p - 'A');
        return w;
    };
    struct Case {
        const char* had;
        char letter;
        const char* has;
    } cases[] = {
        {"EK", 'D', "D"},          {"ABDEKP", 'C', "ABCDEKP"}, {"B", 'A', "A"},      {"A", 'B', "B"},
        {"GHIJ", 'F', "FIJ"},      {"FHIJ", 'G', "G"},         {"FGHJ", 'I', "FI"},  {"DELMNO", 'K', "KNO"},
        {"DEKLMO", 'N', "KLMN"},   {"CP", 'P', "C"},           {"AD", 'D', "A"},     {"", 'P', "P"},
        {"ABC", 'O', "ABCO"},      {"GIJ", 'H', "H"},          {"FGHIJ", 'I', "FGHJ"},
    };
    for (const Case& c : cases) {
        int32_t word = letters(c.had);
        config_changed = 0;
        joy_button_bind_toggle(&word, c.letter - 'A');
        EXPECT_EQ(word, letters(c.has)) << c.had << " + " << c.letter;
        EXPECT_EQ(config_changed, 1);
    }
}

TEST_F(JoystickScreenTest, AxisLettersCycleAndAShortMapIsPaddedFirst) {
    struct Case {
        const char* map;
        int axis;
        int forward;
        char last;
        const char* result;
    } cases[] = {
        {"A", 2, 1, 'F', "A0A"}, {"AB", 1, 0, 'F', "AA"}, {"F", 0, 1, 'F', "0"},   {"0", 0, 0, 'F', "F"},
        {"A", 0, 0, 'F', "0"},   {"x", 0, 1, 'F', "0"},   {"G", 0, 1, 'F', "0"},   {"G", 0, 1, 'H', "H"},
        {"H", 0, 1, 'H', "0"},   {"0", 0, 0, 'H', "H"},   {"", 5, 1, 'F', "00000A"},
    };
    for (const Case& c : cases) {
        char map[CONFIG_JOY_AXES_SIZE] = {};
        std::strncpy(map, c.map, sizeof map - 1);
        config_changed = 0;
        joy_axis_letter_cycle(map, sizeof map, c.axis, c.forward, c.last);
        EXPECT_STREQ(map, c.result) << c.map << " axis " << c.axis;
        EXPECT_EQ(config_changed, 1);
    }
    // Through the screen: three axes with a map of one letter.
    headless_joystick_plug(caps(2, 3));
    std::strcpy(config.joy_w_axes_map, "A");
    open_from_options(OM_ITEM_JOY);
    joystick_screen.line = 4 + 2;
    key_pass(ENTER);
    EXPECT_STREQ(config.joy_w_axes_map, "A0A");
    key_pass(LEFT);
    EXPECT_STREQ(config.joy_w_axes_map, "A00");
}

TEST_F(JoystickScreenTest, TheEditedEnableAndTheTypeTakeEffectWhenTheScreenIsLeft) {
    headless_joystick_plug(caps(2, 2));
    std::strcpy(config.joy_w_axes_map, "AB");
    config.joy_on = 0;
    open_from_options(OM_ITEM_JOY);
    key_pass(DOWN);
    key_pass(ENTER);
    EXPECT_EQ(joystick_screen.joy_on, 1);
    EXPECT_EQ(config.joy_on, 0);
    key_pass(DOWN);
    key_pass(RIGHT);
    EXPECT_EQ(config.joy_type, 1);
    key_pass(LEFT);
    EXPECT_EQ(config.joy_type, 0);
    key_pass(DOWN);
    key_pass(LEFT);  // Left on "done" does not leave
    EXPECT_EQ(game_state.pause_screen, SCREEN_JOYSTICK);
    input_flags.joystick.axis_mask = 0;
    key_pass(ENTER);
    EXPECT_EQ(game_state.pause_screen, SCREEN_OPTIONS);
    EXPECT_EQ(config.joy_on, 1);
    EXPECT_EQ(input_flags.joystick.axis_mask, 3u);
    EXPECT_EQ(config_changed, 1);
}

TEST_F(JoystickScreenTest, ThePointerPicksTopLinesAxesAndActionRows) {
    headless_joystick_plug(caps(4, 2));
    open_from_options(OM_ITEM_JOY);
    struct Case {
        int x, y;
        int line;  // -1: unchanged
        int cursor;
    } cases[] = {
        {100, 2, 0, -1},   {100, 17, 0, -1},  {100, 18, 1, -1}, {100, 65, 3, -1}, {100, 66, -1, -1},
        {100, 259, 4, -1}, {100, 290, 5, -1}, {100, 291, -1, -1},
        {250, 33, 6, 0},   {395, 33 + 16 * 15, 21, 0}, {412, 50, 7, 1}, {460, 50, 7, 3}, {590, 300, -1, -1},
    };
    for (const Case& c : cases) {
        joystick_screen.line = 10;
        joystick_screen.cursor = 2;
        pointer_to(c.x, c.y);
        pass();
        EXPECT_EQ(joystick_screen.line, c.line < 0 ? 10 : c.line) << c.x << "," << c.y;
        EXPECT_EQ(joystick_screen.cursor, c.cursor < 0 ? 2 : c.cursor) << c.x << "," << c.y;
    }
}

class MouseScreenTest : public DeviceScreenTest {};

TEST_F(MouseScreenTest, TheLiveValuesAreTheMotionOverItsScaleAndTheLinesEditTheMouse) {
    open_from_options(OM_ITEM_MOUSE);
    ASSERT_EQ(game_state.pause_screen, SCREEN_MOUSE);
    EXPECT_EQ(mouse_screen.buttons, 4);
    EXPECT_EQ(mouse_screen.axes, 3);
    // 8 units over a scale of 16: half way; the cross 25 pixels right.
    pointer_to(input_flags.mouse.x + 8, input_flags.mouse.y, HOST_MK_RBUTTON);
    pass();
    const int left = 428 - 8 * 4;
    EXPECT_EQ(at(left + 6, 26), 0);           // button 0 not held
    EXPECT_EQ(at(left + 16 + 6, 26), 6);      // button 1 held
    EXPECT_EQ(at(40, 266), 6);                // axis x at 0.5: the marker at 30 + 10
    EXPECT_EQ(at(125, 160), 3);
    headless_post({HostMsg::RButtonUp, 0, host_mouse_lparam(320, 200)});
    pass();
    // A scale of 0 from the file reads as no value when nothing moves, full when it does.
    config.mouse_w_x_scale = 0.0f;
    config.mouse_w_y_scale = 0.0f;
    pass();
    EXPECT_EQ(at(30, 266), 6);
    pointer_to(input_flags.mouse.x - 3, input_flags.mouse.y);
    pass();
    EXPECT_EQ(at(10, 266), 6);
    EXPECT_EQ(at(50, 160), 3);
    config.mouse_w_x_scale = config.mouse_w_y_scale = 16.0f;

    mouse_screen.line = 1;
    key_pass(ENTER);
    EXPECT_EQ(config.mouse_on, 0);
    mouse_screen.line = 2;
    key_pass(ENTER);
    EXPECT_EQ(config.mouse_y_reversed, 1.0f);
    key_pass(RIGHT);
    EXPECT_EQ(config.mouse_y_reversed, 0.0f);
    // The first action row, letter A, bound to the third button.
    mouse_screen.line = 4 + 3;
    mouse_screen.cursor = 2;
    key_pass(ENTER);
    EXPECT_EQ(config.mouse_w_butt_masks[2], 1);  // B (the default) excludes A
    key_pass(ESC);
    EXPECT_EQ(game_state.pause_screen, SCREEN_OPTIONS);
    EXPECT_EQ(config_changed, 1);
}

TEST_F(MouseScreenTest, AMotionLeftPutsTheMarkerAndTheCrossWhereTheirWholePositionsTruncate) {
    open_from_options(OM_ITEM_MOUSE);
    pointer_to(300, 200);
    pass();
    struct Case {
        int dx;      // over a scale of 16
        int marker;  // 20 x dx / 16 + 30, truncated
        int cross;   // 100 + 50 x dx / 16, truncated
    } cases[] = {{-3, 26, 90}, {3, 33, 109}, {-5, 23, 84}, {-40, 10, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        pointer_to(input_flags.mouse.x + c.dx, input_flags.mouse.y);
        pass();
        EXPECT_TRUE(first_axis_shows(c.marker, c.cross));
    }
}

TEST_F(MouseScreenTest, MouseAxisLettersRunThroughAllEightAndEachHasItsName) {
    open_from_options(OM_ITEM_MOUSE);
    mouse_screen.line = 4 + 2;  // the wheel: "G" by default
    std::string seen;
    for (int i = 0; i < 9; ++i) {
        key_pass(ENTER);
        seen += config.mouse_w_axes_map[2];
    }
    EXPECT_EQ(seen, "H0ABCDEFG");
    EXPECT_STREQ(config.mouse_w_axes_map, "ABG");
}

class KeyScreenTest : public MenuTest {
protected:
    // The key screen with its first line (turn left) selected.
    void open_at_first_line() {
        open_from_options(OM_ITEM_KEY);
        ASSERT_EQ(key_screen_line, KEY_LINE_QUIT);
        key_pass(DOWN);  // 20 wraps to 0
        ASSERT_EQ(key_screen_line, 0);
    }
};

TEST_F(KeyScreenTest, AnyKeyAPlayerMayPressIsBoundInPlace) {
    struct Case {
        const char* what;
        Key key;
        int code;
    } cases[] = {
        {"Q", {16, false}, 16},         {"Up", {72, true}, 103},          {"keypad Enter", {28, true}, 96},
        {"right Ctrl", {29, true}, 29}, {"right Shift", {54, false}, 42}, {"right Alt", {56, true}, 56},
        {"F1", {59, false}, 59},        {"F12", {88, false}, 88},         {"P", {25, false}, 25},
        {"Delete", {83, true}, 111},    {"J", {36, false}, 36},           {"Enter", {28, false}, 28},
        {"Space", {57, false}, 57},     {"Print Screen", {55, true}, 100}, {"extended 111", {111, true}, 112},
        {"an unmapped extended key", {91, true}, 127}, {"keypad 5", {76, false}, 76},
    };
    open_at_first_line();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        key_pass(ENTER);
        ASSERT_EQ(key_waiting, 1);
        key_pass(c.key);
        EXPECT_EQ(key_waiting, 0);
        EXPECT_EQ(config.keys[BIND_LEFT], c.code);
        EXPECT_EQ(game_state.pause_screen, SCREEN_KEYS);
        EXPECT_EQ(key_screen_line, 0);
    }
    EXPECT_EQ(config_changed, 1);
    // The same key again changes nothing.
    config_changed = 0;
    key_pass(ENTER);
    key_pass({76, false});
    EXPECT_EQ(config_changed, 0);
}

TEST_F(KeyScreenTest, EscWhileWaitingCancelsAndASecondEscLeaves) {
    open_at_first_line();
    key_pass(ENTER);
    ASSERT_EQ(key_waiting, 1);
    key_pass(ESC);
    EXPECT_EQ(key_waiting, 0);
    EXPECT_EQ(game_state.pause_screen, SCREEN_KEYS);
    EXPECT_EQ(config.keys[BIND_LEFT], config_defaults.keys[BIND_LEFT]);
    key_pass(ESC);
    EXPECT_EQ(game_state.pause_screen, SCREEN_OPTIONS);
}

TEST_F(KeyScreenTest, ResetPutsBackEveryDefaultKey) {
    open_at_first_line();
    key_pass(ENTER);
    key_pass({16, false});
    config.keys[BIND_WEAPON_FIRST + 3] = 77;
    key_pass(UP);  // 0 wraps to 20
    key_pass(UP);
    ASSERT_EQ(key_screen_line, KEY_LINE_RESET);
    config_changed = 0;
    key_pass(ENTER);
    EXPECT_EQ(std::memcmp(config.keys, config_defaults.keys, sizeof config.keys), 0);
    EXPECT_EQ(config_changed, 1);
    key_pass(DOWN);
    key_pass(ENTER);
    EXPECT_EQ(game_state.pause_screen, SCREEN_OPTIONS);
}

TEST_F(KeyScreenTest, ThePointerPicksLinesInTwoColumnsAndTheTwoTopLines) {
    open_from_options(OM_ITEM_KEY);
    struct Case {
        int x, y;
        int line;  // -1: unchanged
    } cases[] = {
        {10, 64, 0},   {10, 109, 1},  {10, 334, 9},  {330, 64, 10}, {330, 304, 18}, {330, 334, -1},
        {10, 350, -1}, {10, 2, 19},   {10, 17, 19},  {10, 18, 20},  {500, 33, 20},  {10, 34, -1},
        {10, 63, -1},  {319, 94, 1},  {320, 94, 11},
    };
    for (const Case& c : cases) {
        key_screen_line = 5;
        pointer_to(c.x, c.y);
        pass();
        EXPECT_EQ(key_screen_line, c.line < 0 ? 5 : c.line) << c.x << "," << c.y;
    }
}

TEST_F(KeyScreenTest, TheLabelsComeFromTheTableOfTheKeyboardThatLangNames) {
    struct Case {
        const char* lang;  // null: no item
        int code;
        int label;
    } cases[] = {
        {"US", 16, 'Q'},  {"FR", 16, 'A'},  {"F", 44, 'W'},     {"GER", 21, 'Z'},  {"G", 39, 0xD6},
        {"US", 43, 0},    {"FR", 50, ','},  {"GER", 100, 0x86}, {nullptr, 16, 'Q'}, {"", 21, 'Y'},
        {"US", 128, 0},   {"US", -1, 0},    {"FR", 127, 0x3F},  {"GER", 84, 0x62}, {"US", 84, 0},
    };
    for (const Case& c : cases) {
        std::vector<datakit::BundleItem> items = datakit::game_table_items();
        for (auto it = items.begin(); it != items.end(); ++it)
            if (it->name == "LANG") {
                if (c.lang)
                    it->data = datakit::text_item(c.lang);
                else
                    items.erase(it);
                break;
            }
        install_table(items);
        EXPECT_EQ(key_label_of(c.code), c.label) << (c.lang ? c.lang : "none") << " " << c.code;
    }
    // On the screen: the glyph at x 210 of the line.
    install_table(items_with("LANG", "FR"));
    config.keys[BIND_LEFT] = 16;
    open_from_options(OM_ITEM_KEY);
    std::vector<std::string> drawn = view_text(200, 50, 30, 20);
    view_buffer_clear();
    text_draw_small(0, 210, 64, "A");
    EXPECT_EQ(view_text(200, 50, 30, 20), drawn);
}

}  // namespace
