// Key state: the per-frame key flags, the latched/pressed bitmaps, the typed-character
// ring and the small key queries.
#include <cstring>
#include <string>

#include "host/headless/headless.h"
#include "platform/input.h"
#include "platform/window.h"
#include "support/test_support.h"

namespace {

// Feeds key events by scan code into the key state and checks what one frame makes of them.
// key_event records presses and releases as they come; keyboard_update then turns them into the
// flags in input_flags, the answers of key_held and key_pressed, and the ring of typed characters.
// All of that is global, so the setup has to clear it before each test. Taps and holds are told
// apart by whether the release comes before or after the update.
class InputTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // keys_init clears the bitmaps only if the keys were released first, so without this call
        // state from an earlier test could remain.
        keys_release();
        keys_init();
        keys_reset();
        typed_chars_reset();
        // Uses up any mark an earlier test left, so that the first take of a test reports only
        // what that test typed.
        typed_chars_take();
        input_flags = InputFlags{};
    }

    static void down(int scan, int ext = 0) { key_event(1, scan, ext); }
    static void up(int scan, int ext = 0) { key_event(0, scan, ext); }
    // Press and release both arrive before the next update, so the key counts only through its
    // latched bit.
    static void tap(int scan, int ext = 0) {
        down(scan, ext);
        up(scan, ext);
    }
};

// The flags with the Shift/Ctrl/Alt bit masks turned into 0 or 1, so whole records compare.
KeyFlags normalised(KeyFlags k) {
    // The modifier flags may hold any nonzero mask, depending on which side was pressed; the
    // remaining flags are compared exactly.
    for (int32_t* v : {&k.shift_down, &k.ctrl_down, &k.alt_down, &k.shift_pressed, &k.ctrl_pressed,
                       &k.alt_pressed})
        *v = *v ? 1 : 0;
    return k;
}

// Reads the record as a row of 32-bit values, which holds only while KeyFlags consists of such
// fields alone. The number printed is the field's position in the struct.
std::string flag_diff(const KeyFlags& got, const KeyFlags& want) {
    const auto* g = reinterpret_cast<const int32_t*>(&got);
    const auto* w = reinterpret_cast<const int32_t*>(&want);
    std::string out;
    for (size_t i = 0; i < sizeof(KeyFlags) / 4; ++i)
        if (g[i] != w[i]) out += " flag#" + std::to_string(i) + "=" + std::to_string(g[i]);
    return out;
}

// Whole records are compared, so a key that sets one flag too many fails just like one that sets
// too few. The extended bit is part of the key: scan 75 is Left with it and the keypad 4 without
// it. J, S, T, Y and O all raise confirm_pressed, with or without a flag of their own.
TEST_F(InputTest, EachKeySetsExactlyItsFlags) {
    struct Case {
        const char* key;
        int scan, ext;
        void (*expect)(KeyFlags&);
    } cases[] = {
        {"Left", 75, 1, [](KeyFlags& k) { k.left_pressed = k.left_down = 1; }},
        {"Right", 77, 1, [](KeyFlags& k) { k.right_pressed = k.right_down = 1; }},
        {"Up", 72, 1, [](KeyFlags& k) { k.up_pressed = k.up_down = 1; }},
        {"Down", 80, 1, [](KeyFlags& k) { k.down_pressed = k.down_down = 1; }},
        {"keypad 4 is not Left", 75, 0, [](KeyFlags&) {}},
        {"Esc", 1, 0, [](KeyFlags& k) { k.esc_pressed = 1; }},
        {"Enter", 28, 0, [](KeyFlags& k) { k.enter_pressed = k.enter_down = 1; }},
        {"D", 32, 0, [](KeyFlags& k) { k.d_pressed = 1; }},
        {"F", 33, 0, [](KeyFlags& k) { k.f_pressed = 1; }},
        {"G", 34, 0, [](KeyFlags& k) { k.g_pressed = 1; }},
        {"J", 36, 0, [](KeyFlags& k) { k.j_pressed = k.confirm_pressed = 1; }},
        {"apostrophe", 40, 0, [](KeyFlags& k) { k.apostrophe_pressed = 1; }},
        {"N", 49, 0, [](KeyFlags& k) { k.n_pressed = 1; }},
        {"P", 25, 0, [](KeyFlags& k) { k.p_pressed = 1; }},
        {"Q", 16, 0, [](KeyFlags& k) { k.q_down = 1; }},
        {"S", 31, 0, [](KeyFlags& k) { k.s_pressed = k.confirm_pressed = 1; }},
        {"T", 20, 0, [](KeyFlags& k) { k.t_pressed = k.confirm_pressed = 1; }},
        {"W", 17, 0, [](KeyFlags& k) { k.w_down = 1; }},
        {"Y", 21, 0, [](KeyFlags& k) { k.confirm_pressed = 1; }},
        {"O", 24, 0, [](KeyFlags& k) { k.confirm_pressed = 1; }},
        {"equals", 13, 0, [](KeyFlags& k) { k.equals_pressed = 1; }},
        {"Page Up", 73, 1, [](KeyFlags& k) { k.page_up_down = 1; }},
        {"Page Down", 81, 1, [](KeyFlags& k) { k.page_down_down = 1; }},
        {"Home", 71, 1, [](KeyFlags& k) { k.home_down = 1; }},
        {"End", 79, 1, [](KeyFlags& k) { k.end_down = 1; }},
        {"Insert", 82, 1, [](KeyFlags& k) { k.insert_down = 1; }},
        {"Delete", 83, 1, [](KeyFlags& k) { k.delete_down = 1; }},
        {"Tab", 15, 0, [](KeyFlags& k) { k.tab_down = 1; }},
        {"backslash", 43, 0, [](KeyFlags& k) { k.backslash_pressed = 1; }},
        {"F1", 59, 0, [](KeyFlags& k) { k.fkey_pressed[0] = 1; }},
        {"F8", 66, 0, [](KeyFlags& k) { k.fkey_pressed[7] = 1; }},
        {"F10", 68, 0, [](KeyFlags& k) { k.fkey_pressed[9] = 1; }},
        {"F11", 87, 0, [](KeyFlags& k) { k.fkey_pressed[10] = 1; }},
        {"F12", 88, 0, [](KeyFlags& k) { k.fkey_pressed[11] = 1; }},
        {"code 69", 69, 0, [](KeyFlags& k) { k.code69_down = 1; }},
        {"code 71 (keypad 7)", 71, 0, [](KeyFlags& k) { k.code71_down = 1; }},
        {"left bracket", 26, 0, [](KeyFlags& k) { k.left_bracket_down = 1; }},
        {"right bracket", 27, 0, [](KeyFlags& k) { k.right_bracket_down = 1; }},
        {"B", 48, 0, [](KeyFlags& k) { k.b_pressed = 1; }},
        {"left Shift", 42, 0, [](KeyFlags& k) { k.shift_down = k.shift_pressed = 1; }},
        {"right Shift", 54, 0, [](KeyFlags& k) { k.shift_down = k.shift_pressed = 1; }},
        {"left Ctrl", 29, 0, [](KeyFlags& k) { k.ctrl_down = k.ctrl_pressed = 1; }},
        {"right Ctrl", 29, 1, [](KeyFlags& k) { k.ctrl_down = k.ctrl_pressed = 1; }},
        {"left Alt", 56, 0, [](KeyFlags& k) { k.alt_down = k.alt_pressed = 1; }},
        {"right Alt", 56, 1, [](KeyFlags& k) { k.alt_down = k.alt_pressed = 1; }},
        {"Space", 57, 0, [](KeyFlags&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Drops what the previous key latched, which would otherwise appear in this key's record.
        keys_reset();
        tap(c.scan, c.ext);
        keyboard_update();
        KeyFlags want{};
        // Expected for each key in the table, even those with no flag of their own such as Space.
        want.any_down = 1;
        c.expect(want);
        const KeyFlags got = normalised(input_flags.keys);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0) << flag_diff(got, want);
    }
}

// The key is already up when the update runs, yet it counts as both pressed and down for that
// frame; otherwise a quick tap between two frames would be lost.
TEST_F(InputTest, KeyTappedWithinOneFrameShowsThatFrameOnly) {
    tap(28);
    keyboard_update();
    EXPECT_EQ(input_flags.keys.enter_pressed, 1);
    EXPECT_EQ(input_flags.keys.enter_down, 1);
    EXPECT_EQ(input_flags.keys.any_down, 1);
    keyboard_update();
    EXPECT_EQ(input_flags.keys.enter_pressed, 0);
    EXPECT_EQ(input_flags.keys.enter_down, 0);
    EXPECT_EQ(input_flags.keys.any_down, 0);
}

TEST_F(InputTest, HeldKeyIsPressedInTheFirstFrameOnlyAndDownInEvery) {
    down(75, 1);
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        keyboard_update();
        EXPECT_EQ(input_flags.keys.left_pressed, frame == 0 ? 1 : 0);
        EXPECT_EQ(input_flags.keys.left_down, 1);
        // The query agrees with the flag: a press is reported once, however long the key stays
        // down.
        EXPECT_EQ(key_pressed(KEY_LEFT), frame == 0 ? 1 : 0);
    }
    up(75, 1);
    keyboard_update();
    EXPECT_EQ(input_flags.keys.left_down, 1);  // it was down at the start of this frame
    keyboard_update();
    EXPECT_EQ(input_flags.keys.left_down, 0);
    // Down again after the release: pressed once more.
    down(75, 1);
    // The update before this one saw the key up, which is what makes it a new press and not a
    // continued hold.
    keyboard_update();
    EXPECT_EQ(input_flags.keys.left_pressed, 1);
}

TEST_F(InputTest, EitherCtrlShiftOrAltAnswersForTheLeftCode) {
    struct Case {
        const char* key;
        int scan, ext, code;
    } cases[] = {
        {"right Ctrl", 29, 1, KEY_LEFT_CTRL},
        {"right Shift", 54, 0, KEY_LEFT_SHIFT},
        {"right Alt", 56, 1, KEY_LEFT_ALT},
        {"left Ctrl", 29, 0, KEY_LEFT_CTRL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        keys_reset();
        // The previous case left its key down, and keys_reset keeps held keys, so the full clear
        // is needed too.
        keys_clear();
        down(c.scan, c.ext);
        keyboard_update();
        EXPECT_NE(key_held(c.code), 0);
        EXPECT_NE(key_pressed(c.code), 0);
        keyboard_update();
        EXPECT_NE(key_held(c.code), 0);
        EXPECT_EQ(key_pressed(c.code), 0);
    }
}

// The right Ctrl answers for the left code in key_held, but not here: only the left one makes the
// pause combination.
TEST_F(InputTest, PauseKeyNeedsLeftCtrlAndCode69LatchedTogether) {
    struct Case {
        const char* keys;
        int ctrl_ext;  // -1: no Ctrl
        bool with69;
        int pause;
    } cases[] = {
        {"left Ctrl + 69", 0, true, 1},
        {"right Ctrl + 69", 1, true, 0},
        {"69 alone", -1, true, 0},
        {"left Ctrl alone", 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        keys_reset();
        keys_clear();
        // Released again before the frame ends: latched is what counts.
        if (c.ctrl_ext >= 0) tap(29, c.ctrl_ext);
        if (c.with69) tap(69);
        keyboard_update();
        EXPECT_EQ(input_flags.keys.pause_key, c.pause);
    }
}

TEST_F(InputTest, KeysFromWindowMessagesReachTheFlags) {
    ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    // Both messages are queued before the pump runs, so this is a tap within one frame that also
    // travels the whole way from the window to the flags.
    headless_post({HostMsg::KeyDown, 0, host_key_lparam(72, true)});
    headless_post({HostMsg::KeyUp, 0, host_key_lparam(72, true)});
    pump_messages();
    input_poll();
    EXPECT_EQ(input_flags.keys.up_pressed, 1);
    EXPECT_EQ(input_flags.keys.up_down, 1);
}

// The bitmaps do not keep the order of keys within a frame, so the ring gets a fixed one: B, A, 1,
// 0, Z typed together arrive as abz01.
TEST_F(InputTest, LettersOfOneFrameEnterTheRingAlphabeticallyThenDigits) {
    EXPECT_EQ(typed_chars_take(), nullptr);  // nothing typed yet
    tap(48);  // B
    tap(30);  // A
    tap(2);   // 1
    tap(11);  // 0
    tap(44);  // Z
    tap(57);  // Space is no typed character
    keyboard_update();
    const char* end = typed_chars_take();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(*end, '\0');
    // The pointer returned is the end of the text, at its NUL, so the ring's characters lie before
    // it. The 27 spaces and five typed characters make up all 32.
    EXPECT_EQ(std::string(end - TYPED_RING_SIZE), std::string(27, ' ') + "abz01");
    EXPECT_EQ(typed_chars_take(), nullptr);  // the mark is used up

    // A frame with only non-typing keys leaves the ring and its mark alone.
    tap(1);
    keyboard_update();
    EXPECT_EQ(typed_chars_take(), nullptr);
}

TEST_F(InputTest, RingKeepsTheLast32CharactersOldestFirst) {
    const int letters[] = {30, 48, 46};  // a, b, c
    for (int i = 0; i < 34; ++i) {
        tap(letters[i % 3]);
        // One update for each tap makes the ring follow the order of typing; in a single frame the
        // letters would be sorted and repeats lost.
        keyboard_update();
    }
    const char* end = typed_chars_take();
    ASSERT_NE(end, nullptr);
    std::string want;
    // Of 34 characters the first two, a and b, have been pushed out, so the text starts with the c
    // of index 2.
    for (int i = 2; i < 34; ++i) want += char('a' + i % 3);
    EXPECT_EQ(std::string(end - TYPED_RING_SIZE), want);

    typed_chars_reset();
    tap(50);  // M
    keyboard_update();
    end = typed_chars_take();
    ASSERT_NE(end, nullptr);
    // The reset blanks the old characters too, since none of them shows up before the m.
    EXPECT_EQ(std::string(end - TYPED_RING_SIZE), std::string(31, ' ') + "m");
}

// A right modifier is reported under its left code. Codes decide and not the order of typing:
// right Shift is tapped before Esc, yet Esc wins with the lower code.
TEST_F(InputTest, FirstPressedIsTheLowestCodeWithRightModifiersAsLeft) {
    struct Case {
        const char* keys;
        int scans[2][2];  // scan, ext; scan 0 ends
        int first;
    } cases[] = {
        {"none", {{0, 0}, {0, 0}}, 0},
        {"right Shift", {{54, 0}, {0, 0}}, KEY_LEFT_SHIFT},
        {"right Ctrl", {{29, 1}, {0, 0}}, KEY_LEFT_CTRL},
        {"right Alt", {{56, 1}, {0, 0}}, KEY_LEFT_ALT},
        {"Esc and right Shift", {{54, 0}, {1, 0}}, KEY_ESC},
        {"Up and Q", {{72, 1}, {16, 0}}, KEY_Q},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        keys_reset();
        keys_clear();
        for (const auto& k : c.scans)
            if (k[0]) tap(k[0], k[1]);
        keyboard_update();
        EXPECT_EQ(key_first_pressed(), c.first);
    }
}

// Letters come back as capitals here, while the typed ring holds small ones. Code 12 is the one
// exception to letters and digits and gives an underscore.
TEST_F(InputTest, KeyToCharCoversLettersAndDigitsOnly) {
    struct Case {
        int code;
        char c;
    } cases[] = {
        {16, 'Q'}, {25, 'P'}, {30, 'A'}, {31, 'S'}, {32, 'D'}, {38, 'L'}, {44, 'Z'}, {50, 'M'},
        {2, '1'},  {11, '0'}, {12, '_'}, {0, 0},    {1, 0},    {14, 0},   {39, 0},   {57, 0},
        {63, 0},   {64, 0},   {127, 0},  {-1, 0},   {1000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(key_to_char(c.code), c.c) << c.code;
}

TEST_F(InputTest, CodesOutsideTheKeyRangeAreNeverHeldOrPressed) {
    // With each bit set, any code that got past the range check would read as held. Code 128, for
    // example, is one bit beyond the four latched words and would land in the held ones.
    std::memset(key_block, 0xFF, sizeof key_block);
    keyboard_update();
    for (int code : {-1, -32, 128, 129, 500, 1 << 20}) {
        EXPECT_EQ(key_held(code), 0) << code;
        EXPECT_EQ(key_pressed(code), 0) << code;
    }
}

// The bitmaps start with four words of latched bits, followed from word 4 by the held ones, 32
// codes to a word; Esc is bit 1 in both. keys_reset empties the first group only, keys_clear the
// whole block.
TEST_F(InputTest, ResetKeepsHeldKeysAndInitClearsOnlyOnceUntilReleased) {
    down(1);
    down(16);
    keyboard_update();
    keys_reset();
    EXPECT_EQ(key_block[0] & (1u << 1), 0u);           // latched cleared
    EXPECT_NE(key_block[4] & (1u << 1), 0u);           // still held
    EXPECT_EQ(input_flags.keys.any_down, 0);
    keyboard_update();
    EXPECT_EQ(input_flags.keys.esc_pressed, 0);  // nothing latched in the reset frame

    keys_init();  // already initialised: a second call clears nothing
    // Q and Esc are still held, so a nonzero word shows that the repeated init did nothing.
    EXPECT_NE(key_block[4], 0u);
    keys_release();
    keys_init();
    for (uint32_t w : key_block) EXPECT_EQ(w, 0u);

    down(16);
    keys_clear();
    for (uint32_t w : key_block) EXPECT_EQ(w, 0u);
}

TEST_F(InputTest, InitPutsTheCursorMidViewAndTheJoystickAtRest) {
    // Values that differ from the rest position, so that the checks below prove input_init wrote
    // them.
    input_flags.mouse.x = 5;
    input_flags.joystick.axes[3] = 0.5f;
    input_flags.joystick.buttons = 7;
    input_init();
    EXPECT_EQ(input_flags.mouse.x, 300);
    EXPECT_EQ(input_flags.mouse.y, 180);
    EXPECT_EQ(input_flags.joystick.axes[3], 0.0f);
    EXPECT_EQ(input_flags.joystick.buttons, 0u);
}

}  // namespace
