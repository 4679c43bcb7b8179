// Text drawing with the three fonts, the highlight frame, and the error and message
// screens on the headless display.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "datakit/fonts.h"
#include "datakit/resources.h"
#include "datakit/texts.h"
#include "host/headless/headless.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/entry.h"
#include "platform/fonttable.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/text.h"
#include "platform/window.h"
#include "support/test_support.h"

namespace {

constexpr int VIEW_BYTES = VIEW_WIDTH * VIEW_HEIGHT;

// A glyph filled with one colour.
datakit::FontGlyph block(char c, int width, int above, int below, uint8_t colour) {
    // A glyph has its baseline row besides the rows above and below, so 5 above and 1 below make 7
    // rows. The max() matters for a glyph without rows: -3 above and 0 below give -2, which would
    // become a huge size_t.
    return {static_cast<unsigned char>(c), above, below, width,
            datakit::Bytes(size_t(width * std::max(above + below + 1, 0)), colour)};
}

// Points the global view buffer at memory the test owns and installs font tables built for each
// case. Most tests draw, then compare pixels or compare the whole view with expected(), which
// draws the same thing through simpler calls.
class TextTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // One guard row above and below the view catches writes outside it.
        memory.assign(size_t(VIEW_BYTES + 2 * VIEW_WIDTH), 0);
        view_buffer = memory.data() + VIEW_WIDTH;
    }
    void TearDown() override {
        // The global must not keep pointing into the vector, which goes away with the fixture.
        view_buffer = nullptr;
        GameTest::TearDown();
    }

    // A table of the game's own fonts and texts, with items replaced or left out.
    void install(const std::vector<datakit::BundleItem>& replace = {}, const std::vector<std::string>& drop = {}) {
        std::vector<datakit::BundleItem> items;
        for (const datakit::BundleItem& item : datakit::game_table_items()) {
            bool dropped = false;
            for (const std::string& d : drop) dropped = dropped || d == item.name;
            for (const datakit::BundleItem& r : replace) dropped = dropped || r.name == item.name;
            if (!dropped) items.push_back(item);
        }
        // Replacements go in last. The test of damaged fonts relies on it, because the last item's
        // extent ends with the table and so equals its own size.
        for (const datakit::BundleItem& r : replace) items.push_back(r);
        table = datakit::text_table(items);
        font_table_install(table.data(), uint32_t(table.size()), "MISC\\ZULFONT.FTI");
    }

    std::vector<uint8_t> view() const { return {view_buffer, view_buffer + VIEW_BYTES}; }
    bool guards_clean() const {
        for (int i = 0; i < VIEW_WIDTH; ++i)
            if (memory[size_t(i)] || memory[size_t(VIEW_BYTES + VIEW_WIDTH + i)]) return false;
        return true;
    }
    int drawn() const {
        int n = 0;
        // Counts pixels that are not 0, so anything drawn in colour 0 goes unseen. The test fonts
        // use other colours for that reason.
        for (int i = 0; i < VIEW_BYTES; ++i) n += view_buffer[i] != 0;
        return n;
    }
    int rows_drawn() const {
        int n = 0;
        for (int y = 0; y < VIEW_HEIGHT; ++y) {
            bool any = false;
            for (int x = 0; x < VIEW_WIDTH; ++x) any = any || view_buffer[y * VIEW_WIDTH + x];
            n += any;
        }
        return n;
    }
    // What a drawing gives on an empty view, drawn through the same calls.
    template <typename F>
    std::vector<uint8_t> expected(F&& draw) {
        // The view is saved, cleared, drawn on and put back, so a test can call this in the middle
        // of its checks. It needs a view buffer that is not null.
        std::vector<uint8_t> keep = view();
        std::memset(view_buffer, 0, VIEW_BYTES);
        draw();
        std::vector<uint8_t> out = view();
        std::memcpy(view_buffer, keep.data(), VIEW_BYTES);
        return out;
    }

    std::vector<uint8_t> memory;
    datakit::Bytes table;
};

TEST_F(TextTest, MissingGlyphAdvancesSixBigOrFourSmallAndDrawsNothing) {
    install({{"FONTBIG", datakit::proportional_font({block('A', 10, 5, 1, 9)})},
             {"FONTSML", datakit::proportional_font({block('A', 5, 3, 0, 7)})}});
    // 10 + 6 + 10 in the big font, and 5 + 4 + 5 in the small one below.
    EXPECT_EQ(text_width_big("A?A"), 26);
    EXPECT_EQ(text_width_small("A?A"), 14);
    EXPECT_EQ(text_draw_big(0, 100, 50, "??"), 112);
    EXPECT_EQ(text_draw_small(0, 100, 80, "?"), 104);
    EXPECT_EQ(drawn(), 0);

    // The missing glyph moves A to column 106, and its width of 10 makes the text end at 116. With
    // the baseline on row 50 it covers rows 45 to 51 and columns 106 to 115.
    EXPECT_EQ(text_draw_big(0, 100, 50, "?A"), 116);
    EXPECT_EQ(view_buffer[45 * VIEW_WIDTH + 105], 0);
    EXPECT_EQ(view_buffer[45 * VIEW_WIDTH + 106], 9);  // top row is the baseline less above
    EXPECT_EQ(view_buffer[44 * VIEW_WIDTH + 106], 0);
    EXPECT_EQ(view_buffer[51 * VIEW_WIDTH + 115], 9);  // one row below the baseline
    EXPECT_EQ(drawn(), 10 * 7);
}

TEST_F(TextTest, BigTextOfExactly600PixelsIsDrawnInTheSmallFont) {
    install({{"FONTBIG", datakit::proportional_font({block('W', 100, 20, 0, 9), block('V', 99, 20, 0, 9)})},
             {"FONTSML", datakit::proportional_font({block('W', 20, 8, 0, 7), block('V', 19, 8, 0, 7)})}});
    text_draw_big_centred(0, 100, "WWWWWW");
    // Six W are 600 pixels wide, the full width of the view, and that is already too much for the
    // big font. In the small font they take 120, so centring starts them at (600 - 120) / 2 = 240.
    EXPECT_EQ(view(), expected([] { text_draw_small(0, 240, 100, "WWWWWW"); }));
    std::memset(view_buffer, 0, VIEW_BYTES);
    text_draw_big_centred(0, 100, "WWWWWV");  // 599 pixels
    EXPECT_EQ(view(), expected([] { text_draw_big(0, 0, 100, "WWWWWV"); }));
}

TEST_F(TextTest, ScaledTextDrawsNothingUpTo5HundredthsAndTinyTextAbove) {
    install();
    text_draw_big(0, 50, 100, "Hello");
    const int full = drawn();
    const int full_rows = rows_drawn();
    // Makes sure that full / 50, the bound used below, leaves room for a few pixels.
    ASSERT_GT(full, 200);
    struct Case {
        float scale;
        bool any;
    } cases[] = {{0.05f, false}, {0.0f, false}, {-1.0f, false}, {std::nanf(""), false}, {0.06f, true}};
    // The limit of 0.05 itself still draws nothing. The NaN case fixes the form of the check: each
    // comparison with NaN is false, so a test for scale <= 0.05 would let it through.
    for (const Case& c : cases) {
        std::memset(view_buffer, 0, VIEW_BYTES);
        text_draw_big_scaled(1, 50, 100, "Hello", c.scale);
        text_draw_big_scaled_centred(1, 200, "Hello", c.scale);
        EXPECT_EQ(drawn() > 0, c.any) << c.scale;
        if (c.any) {
            // At 0.06 each drawing covers about 0.0036 of the full pixels, the two together
            // 0.0072, which is well under one fiftieth.
            EXPECT_LT(drawn(), full / 50) << c.scale;
        }
    }
    std::memset(view_buffer, 0, VIEW_BYTES);
    text_draw_big_scaled(0, 50, 100, "Hello", 1.0f);
    EXPECT_EQ(drawn(), full);
    std::memset(view_buffer, 0, VIEW_BYTES);
    text_draw_big_scaled(0, 50, 100, "Hello", 2.0f);
    // Twice the scale gives twice the rows and four times the pixels. The margins allow for
    // rounding at the edges.
    EXPECT_NEAR(rows_drawn(), 2 * full_rows, 2);
    EXPECT_NEAR(drawn(), 4 * full, full / 4);
    std::memset(view_buffer, 0, VIEW_BYTES);
    text_draw_big_scaled_centred(0, 100, "Hello", 1.0f);
    EXPECT_EQ(view(), expected([] { text_draw_big_centred(0, 100, "Hello"); }));
}

// A global, because the hook is a plain function that cannot carry a test's state. It keeps
// growing, so tests clear it before the call they want to look at. An entry holds the colour, then
// left, top, right and bottom.
std::vector<std::vector<int>> boxes;
void record_box(int colour, int x0, int y0, int x1, int y1) { boxes.push_back({colour, x0, y0, x1, y1}); }

// Positions are truncated from the whole products: where the product rounded to a float
// would just reach the next pixel, the text still ends on the one before.
TEST_F(TextTest, ScaledTextEndsWhereTheWholeProductTruncates) {
    install();
    text_hooks.draw_box_outline = record_box;
    int checked = 0;
    for (char c = 'A'; c <= 'z'; ++c) {
        const char text[2] = {c, 0};
        const int width = text_width_big(text);
        // The width is a divisor below.
        ASSERT_GT(width, 0);
        // Scales of k / width, as the float nearest them, put the product next to a whole pixel.
        for (int k = 1; k < 4 * width; ++k)
            for (int x = 0; x < 4; ++x) {
                const float scale = float(k) / float(width);
                // Scales up to 0.05 draw nothing and so record no box. Scale 1 is left out as
                // well.
                if (!(scale > 0.05f) || scale == 1.0f) continue;
                const int whole = int(double(x) + double(width) * double(scale));
                // Keeps only the cases where the two ways of computing the end differ, since the
                // others could not tell them apart.
                if (whole == int(float(x) + float(width) * scale)) continue;
                boxes.clear();
                text_draw_big_scaled(1, x, 200, text, scale);
                ASSERT_EQ(boxes.size(), 2u);
                // The second box is the outer outline, whose right edge stands 2 pixels beyond the
                // end of the text.
                EXPECT_EQ(boxes[1][3], whole + 2) << text << " " << scale << " at " << x;
                ++checked;
            }
    }
    // Without this the test would pass even if no scale had made the two results differ.
    EXPECT_GT(checked, 0);
}

TEST_F(TextTest, DrawingIsClippedToTheView) {
    install();
    const char* text = "Wg|@Q_jy";
    // The places reach over the left, right, top and bottom edges, and the last one starts far to
    // the left.
    const int places[][2] = {{-7, 3}, {590, 3}, {-7, 358}, {592, 365}, {250, -3}, {-300, 200}};
    for (const auto& p : places) {
        text_draw_big(0, p[0], p[1], text);
        text_draw_small(0, p[0], p[1], text);
        text_draw_f8(15, p[0], p[1], text);
        text_draw_big_scaled(0, p[0], p[1], text, 3.7f);
        text_draw_big_scaled(0, p[0], p[1], text, 0.4f);
    }
    EXPECT_TRUE(guards_clean());
    // Clean guard rows mean little if nothing was drawn at all.
    EXPECT_GT(drawn(), 0);
    view_buffer = nullptr;  // no buffer: nothing is drawn, nothing breaks
    // The end position is worked out from the widths alone, so it is still right without a buffer.
    EXPECT_EQ(text_draw_big(0, 10, 50, "Hi"), 10 + text_width_big("Hi"));
    text_draw_f8(3, 0, 0, "x");
    text_draw_big_scaled(0, 10, 50, "Hi", 2.0f);
}

TEST_F(TextTest, F8DrawsEightColumnsACharacterInTheColourGiven) {
    install();
    // Unlike the other two fonts this returns the number of characters, not the end position. Its
    // y is also the top row of the character and not the baseline, hence rows 20 to 27.
    EXPECT_EQ(text_draw_f8(5, 10, 20, "H"), 1);
    int columns_lo = 999, columns_hi = -1;
    for (int y = 0; y < VIEW_HEIGHT; ++y)
        for (int x = 0; x < VIEW_WIDTH; ++x) {
            const uint8_t c = view_buffer[y * VIEW_WIDTH + x];
            if (!c) continue;
            EXPECT_EQ(c, 5);
            EXPECT_TRUE(y >= 20 && y < 28);
            columns_lo = std::min(columns_lo, x);
            columns_hi = std::max(columns_hi, x);
        }
    EXPECT_GE(columns_lo, 10);
    EXPECT_LT(columns_hi, 18);
    const std::vector<uint8_t> one = view();
    std::memset(view_buffer, 0, VIEW_BYTES);
    // Starting at column 2 puts the second H on columns 10 to 17, where the single H stood before.
    EXPECT_EQ(text_draw_f8(5, 2, 20, "HH"), 2);
    // The second character stands 8 columns after the first.
    for (int y = 20; y < 28; ++y)
        for (int x = 10; x < 18; ++x) EXPECT_EQ(view_buffer[y * VIEW_WIDTH + x], one[size_t(y * VIEW_WIDTH + x)]);
    // The profiler's slot names use it once the fonts are bound.
    fonts_init();
    ASSERT_NE(profile_text_hook, nullptr);
    std::memset(view_buffer, 0, VIEW_BYTES);
    // The hook takes the text first and the colour second, where text_draw_f8() takes the colour
    // first and the text last.
    profile_text_hook("H", 5, 10, 20);
    EXPECT_EQ(view(), one);
}

TEST_F(TextTest, HighlightFrameIsClampedAndBlinksAtAStepOfThreeQuarters) {
    install();
    text_hooks.draw_box_outline = record_box;
    frame_timing.frame_step = 0.75f;
    boxes.clear();
    text_frame_blink(-10, -5, 700, 400);
    ASSERT_EQ(boxes.size(), 2u);
    // The inner outline is recorded first and the outer second. The outer one is clamped to the
    // view's edges, 0 to 599 and 0 to 359, and the inner one lies a pixel within it.
    EXPECT_EQ(boxes[0], (std::vector<int>{1, 1, 1, 598, 358}));
    EXPECT_EQ(boxes[1], (std::vector<int>{2, 0, 0, 599, 359}));
    // Bit 3 of the counter swaps the colours: after 8 ticks, for 8 ticks.
    std::string inner;
    // The call above was the first. With 0.75 added each time the tenth call stands at 7.5 and the
    // eleventh at 8.25, so the loop sees nine calls in colour 1. The 21st call stands at 15.75,
    // which makes eleven in colour 2, and then colour 1 returns. Dropping the fraction at each
    // step would change these counts.
    for (int i = 0; i < 22; ++i) {
        boxes.clear();
        text_frame_blink(100, 100, 200, 120);
        inner += char('0' + boxes[0][0]);
        // The colours are 1 and 2, so 3 less the one is the other: the two outlines always swap
        // together.
        EXPECT_EQ(boxes[1][0], 3 - boxes[0][0]);
    }
    EXPECT_EQ(inner, "111111111222222222221" "1");
    // The framed texts put the frame around themselves.
    boxes.clear();
    const int end = text_draw_big(1, 40, 100, "Hi");
    ASSERT_EQ(boxes.size(), 2u);
    // The outer outline lies 2 pixels left and right of the text. For the big font it goes from 26
    // rows above the baseline to 7 below, and for the small one further down from 14 above to 4
    // below.
    EXPECT_EQ(boxes[1][1], 38);
    EXPECT_EQ(boxes[1][2], 74);
    EXPECT_EQ(boxes[1][3], end + 2);
    EXPECT_EQ(boxes[1][4], 107);
    // A frame partly or wholly off the view keeps both outlines inside it, or draws none.
    const int off_view[][4] = {{10, -40, 60, -35}, {10, 380, 60, 420}, {650, 10, 700, 30}, {-90, 10, -50, 30}, {100, 10, 598, 30}};
    for (const auto& f : off_view) {
        boxes.clear();
        text_frame_blink(f[0], f[1], f[2], f[3]);
        for (const auto& b : boxes) {
            EXPECT_GE(b[1], 0);
            EXPECT_GE(b[2], 0);
            EXPECT_LE(b[3], 599);
            EXPECT_LE(b[4], 359);
            EXPECT_LE(b[1], b[3]);
            EXPECT_LE(b[2], b[4]);
        }
    }
    boxes.clear();
    text_draw_small(1, 40, 100, "Hi");
    EXPECT_EQ(boxes[1][2], 86);
    EXPECT_EQ(boxes[1][4], 104);
}

TEST_F(TextTest, LinesAreSplitAtBackslashNAnd36RowsApart) {
    install();
    // The separator is two characters in the text, a backslash and an n, not a line feed. The
    // result is the number of lines.
    EXPECT_EQ(text_draw_lines(100, "One\\nTwo\\nThree"), 3);
    EXPECT_EQ(view(), expected([] {
                  text_draw_big_centred(0, 100, "One");
                  text_draw_big_centred(0, 136, "Two");
                  text_draw_big_centred(0, 172, "Three");
              }));
    EXPECT_EQ(text_draw_lines(0, ""), 1);
    // A separator at the end opens one more line, which counts although it is empty. A backslash
    // before another letter, as in the next check, is ordinary text.
    EXPECT_EQ(text_draw_lines(0, "a\\n"), 2);
    EXPECT_EQ(text_draw_lines(0, "back\\slash"), 1);
}

// ---- the screens ----

class ScreenTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        // Starts the platform on top of the view buffer set up by TextTest. TearDown stops it
        // first, while that buffer is still in place.
        ASSERT_EQ(init_platform(1, 0, "", 1), 1);
    }
    void TearDown() override {
        shutdown_platform();
        TextTest::TearDown();
    }
    // The message that ends the screen, then a pump's worth more: what is left shows that
    // the screen stopped reading after the pass that brought it.
    static void post_then_marker(const HostMessage& m) {
        headless_post(m);
        // With the ending message this makes one more than a pass can read, so a screen that stops
        // after that pass leaves at least one behind.
        for (int i = 0; i < PUMP_MESSAGE_LIMIT; ++i) headless_post({HostMsg::Other, 0, 0});
    }
    static void drain() {
        while (headless_pending_messages()) pump_messages();
        // Keys and buttons still held down would end the next screen at once.
        keys_clear();
        keys_reset();
        window_mouse_buttons = 0;
    }
    static HostMessage key(int scan, bool down = true) {
        return {down ? HostMsg::KeyDown : HostMsg::KeyUp, 0, host_key_lparam(scan, false)};
    }
    std::vector<uint8_t> front_view() {
        std::vector<uint8_t> screen(HOST_SCREEN_WIDTH * HOST_SCREEN_HEIGHT);
        // Reads what is really on show and cuts the view out of the larger screen row by row, so
        // that it can be compared with view().
        headless_read_front(screen.data());
        std::vector<uint8_t> out;
        for (int y = 0; y < VIEW_HEIGHT; ++y)
            out.insert(out.end(), screen.begin() + (VIEW_Y + y) * HOST_SCREEN_WIDTH + VIEW_X,
                       screen.begin() + (VIEW_Y + y) * HOST_SCREEN_WIDTH + VIEW_X + VIEW_WIDTH);
        return out;
    }
};

TEST_F(ScreenTest, ErrorMessageWiderThanTheViewIsSplitAtHalfItsLength) {
    // 50 characters of 13 pixels: 650 pixels in the small font.
    std::vector<datakit::FontGlyph> glyphs;
    // Each letter has a colour of its own, from 1 to 26, so the comparison also notices letters
    // that are missing or out of order.
    for (char c = 'a'; c <= 'z'; ++c) glyphs.push_back(block(c, 13, 8, 0, uint8_t(c - 'a' + 1)));
    install({{"FONTSML", datakit::proportional_font(glyphs)}});
    const std::string message = "abcdefghijklmnopqrstuvwxyabcdefghijklmnopqrstuvwxy";
    ASSERT_EQ(message.size(), 50u);
    std::memset(view_buffer, 77, VIEW_BYTES);  // cleared first
    post_then_marker(key(KEY_ENTER));
    show_error_screen(message.c_str());
    EXPECT_GT(headless_pending_messages(), 0);  // ended by the key
    drain();
    EXPECT_EQ(view(), expected([&] {
                  text_draw_big_centred(0, 31, "The game cannot go on");
                  text_draw_big_centred(0, 67, "Press Enter to leave");
                  // 650 pixels do not fit in 600, so the 50 characters are split into two halves
                  // of 25, each 325 pixels wide, on rows 100 and 125.
                  text_draw_small_centred(0, 100, message.substr(0, 25).c_str());
                  text_draw_small_centred(0, 125, message.substr(25).c_str());
              }));
    // The text has to reach the display and not only the view buffer.
    EXPECT_EQ(front_view(), view());

    // One that fits stands on row 125 alone.
    post_then_marker(key(KEY_ESC));
    show_error_screen("abcdefghij");
    EXPECT_EQ(view(), expected([&] {
                  text_draw_big_centred(0, 31, "The game cannot go on");
                  text_draw_big_centred(0, 67, "Press Enter to leave");
                  text_draw_small_centred(0, 125, "abcdefghij");
              }));
}

TEST_F(ScreenTest, ScreensEndOnEnterEscAMouseButtonOrTheWindowClosing) {
    install();
    struct Case {
        const char* what;
        HostMessage end;
        bool quits;
    } cases[] = {
        {"enter", key(KEY_ENTER), false},
        {"esc", key(KEY_ESC), false},
        {"left button", {HostMsg::LButtonDown, HOST_MK_LBUTTON, host_mouse_lparam(320, 200)}, false},
        {"right button", {HostMsg::RButtonDown, HOST_MK_RBUTTON, host_mouse_lparam(320, 200)}, false},
        {"window closed", {HostMsg::Destroy, 0, 0}, true},
    };
    for (const Case& c : cases) {
        // Both screens wait in the same way, so each case runs through both.
        for (void (*screen)(const char*) : {show_error_screen, show_message_screen}) {
            // The case of the closed window sets this flag, and it would otherwise carry over to
            // the next screen.
            game_state.quit_requested = 0;
            window_mouse_buttons = 0;
            // Other keys and key releases do not end it.
            headless_post(key(KEY_Q));
            headless_post(key(KEY_Q, false));
            headless_post(key(KEY_ENTER, false));
            post_then_marker(c.end);
            const int presents = headless_state().presents;
            screen("Something");
            // The markers left in the queue show that the screen ended with this message and did
            // not read on.
            EXPECT_GT(headless_pending_messages(), 0) << c.what;
            EXPECT_EQ(game_state.quit_requested != 0, c.quits) << c.what;
            EXPECT_GT(headless_state().presents, presents) << c.what;
            drain();
        }
    }
}

TEST_F(ScreenTest, MessageScreenShowsItsLinesFromRow100) {
    install();
    std::memset(scene_palette, 0, sizeof scene_palette);
    // Gives palette entry n the value n in red, green and blue, so the entries read back below
    // show both their position and their value.
    for (int i = 0; i < 768; ++i) scene_palette[i] = uint8_t(i / 3);
    post_then_marker(key(KEY_ENTER));
    show_message_screen("Saved\\nPress a key");
    EXPECT_EQ(view(), expected([] { text_draw_lines(100, "Saved\\nPress a key"); }));
    HostColour pal[256];
    headless_read_palette(pal);
    EXPECT_EQ(pal[200].red, 200);  // the whole scene palette went up
    EXPECT_EQ(pal[10].green, 10);
}

TEST_F(ScreenTest, WithoutViewBufferOrSystemColoursTheScreenStillShowsItsText) {
    install();
    view_buffer = nullptr;
    post_then_marker(key(KEY_ENTER));
    show_error_screen("Error finding SYS_PAL");
    // The display is read before the view buffer is put back, because expected() needs a buffer to
    // draw in.
    const std::vector<uint8_t> shown = front_view();
    view_buffer = memory.data() + VIEW_WIDTH;
    EXPECT_EQ(shown, expected([] {
                  text_draw_big_centred(0, 31, "The game cannot go on");
                  text_draw_big_centred(0, 67, "Press Enter to leave");
                  text_draw_small_centred(0, 125, "Error finding SYS_PAL");
              }));
    // Grey ramps stand in for the missing system colours; the scene's stay black.
    HostColour pal[256];
    headless_read_palette(pal);
    EXPECT_EQ(pal[0].red, 0);
    EXPECT_EQ(pal[datakit::SMALL_FONT_COLOUR].red, 255);
    EXPECT_EQ(pal[datakit::BIG_FONT_TOP_COLOUR].green, 255);
    EXPECT_EQ(pal[64].red | pal[64].green | pal[64].blue, 0);
    for (int i = 0; i < 192; ++i) EXPECT_EQ(scene_palette[i], 0);
}

TEST_F(ScreenTest, WhereNothingCanBeShownTheMessageIsPrinted) {
    datakit::Bytes damaged = datakit::proportional_font({block('A', 5, 3, 0, 7)});
    // Cuts off the last byte, so the pixels of the only glyph run past the end of the font.
    damaged.resize(damaged.size() - 1);
    struct Case {
        const char* what;
        void (*prepare)();
        std::vector<datakit::BundleItem> replace;
    } cases[] = {
        {"no table", [] { font_table_forget(); }, {}},
        {"no display", [] { shutdown_dd(); }, {}},
        {"window already closed", [] { game_state.quit_requested = 1; }, {}},
        {"damaged font", [] {}, {{"FONTBIG", damaged}}},
    };
    for (const Case& c : cases) {
        install(c.replace);
        // The previous case may have taken the display away, so each one starts from a fresh
        // platform.
        shutdown_platform();
        headless_reset();
        ASSERT_EQ(init_platform(1, 0, "", 1), 1);
        game_state.quit_requested = 0;
        c.prepare();
        // The key would end a screen that waited. It must still be in the queue afterwards.
        headless_post(key(KEY_ENTER));
        const int presents = headless_state().presents;
        testing::internal::CaptureStdout();
        show_error_screen("Error in data in X");
        show_message_screen("Hello");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in data in X\nHello\n") << c.what;
        EXPECT_EQ(headless_pending_messages(), 1) << c.what;  // nothing waited for a key
        EXPECT_EQ(headless_state().presents, presents) << c.what;
        drain();
    }
}

// ---- binding ----

TEST_F(TextTest, FontsThatAreMissingOrDoNotFitTheTableEndTheProgram) {
    const datakit::Bytes good = datakit::proportional_font({block('A', 5, 3, 1, 7)});
    auto with_offset = [&](uint32_t offset) {
        datakit::Bytes f = good;
        datakit::patch_u32(f, 4 * 'A', offset);
        return f;
    };
    datakit::Bytes too_wide = good;
    // The offset is read from its two low bytes, which is enough for so small a font. The glyph's
    // width is byte 2 of its head. At 200 wide its five rows would need 1000 pixels where 25 are
    // stored.
    const size_t glyph = size_t(good[4 * 'A'] | (good[4 * 'A' + 1] << 8));
    too_wide[glyph + 2] = 200;  // width past the end
    // The sizes are one byte too small: F8 needs 2048 bytes, 8 for each of 256 characters, and a
    // proportional font needs 1024 for its offsets alone. The offset of size - 2 leaves two bytes,
    // too few to reach the width in the glyph's head.
    struct Case {
        const char* what;
        std::vector<datakit::BundleItem> replace;
        std::vector<std::string> drop;
        const char* message;
    } cases[] = {
        {"no FONTSML", {}, {"FONTSML"}, "Error finding FONTSML\n"},
        {"no F8", {}, {"F8"}, "Error finding F8\n"},
        {"short F8", {{"F8", datakit::Bytes(2047, 1)}}, {}, "Error in data in F8\n"},
        {"offset past the end", {{"FONTBIG", with_offset(0x7FFFFFF0)}}, {}, "Error in data in FONTBIG\n"},
        {"head past the end", {{"FONTBIG", with_offset(uint32_t(good.size() - 2))}}, {}, "Error in data in FONTBIG\n"},
        {"pixels past the end", {{"FONTSML", too_wide}}, {}, "Error in data in FONTSML\n"},
        {"short offsets", {{"FONTSML", datakit::Bytes(1023, 0)}}, {}, "Error in data in FONTSML\n"},
    };
    for (const Case& c : cases) {
        // Each font is the table's last item, so its extent is its own size.
        install(c.replace, c.drop);
        testing::internal::CaptureStdout();
        EXPECT_EQ(exit_code_of([] { fonts_init(); }), 999) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.what;
        // A font that fails the check must not leave the others bound.
        EXPECT_FALSE(fonts_bound()) << c.what;
    }
    // Binding works again after the failures above, so they leave nothing behind that blocks it.
    install({{"FONTSML", good}});
    fonts_init();
    EXPECT_TRUE(fonts_bound());
    // A glyph with no rows is allowed and draws nothing.
    install({{"FONTSML", datakit::proportional_font({block('A', 5, -3, 0, 7)})}});
    // The glyph has no pixels but keeps its width, so the text ends at 10 + 5.
    EXPECT_EQ(text_draw_small(0, 10, 10, "A"), 15);
    EXPECT_EQ(drawn(), 0);
}

// ---- the whole program ----

TEST_F(GameTest, StartUpWithoutSystemColoursShowsTheErrorScreenAndEndsWith999) {
    std::vector<datakit::BundleItem> items;
    for (const datakit::BundleItem& item : datakit::game_table_items())
        if (item.name != "SYS_PAL") items.push_back(item);
    ASSERT_TRUE(datakit::write_text_table((dir / "MISC" / "ZULFONT.FTI").string(), items));
    MemResetForTests();
    memory_pool = MemoryPool{};
    keys_release();
    // The error screen waits for a key, so one is posted before the program starts. The empty
    // queue checked below shows that the screen read it.
    headless_post({HostMsg::KeyDown, 0, host_key_lparam(KEY_ENTER, false)});
    testing::internal::CaptureStdout();
    EXPECT_EQ(exit_code_of([] { program_main(1, 0, "", 1); }), 999);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // shown, not printed
    EXPECT_EQ(headless_pending_messages(), 0);
    // The program has used the global pool and table, so both are set back for the tests that
    // follow.
    MemResetForTests();
    memory_pool = MemoryPool{};
    memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
    font_table_forget();
}

}  // namespace
