// Golden frames of every screen of the menus, reached through the main loop: a hash of the
// view and one of the palette on show, the same with g++ and clang, with and without the
// sanitizers.  ZUL_GOLDEN_PNG=1 writes each frame as golden-failures/menu_<name>.png to
// look at; ZUL_GOLDEN_PRINT=1 prints the hashes found.
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "frontend/options.h"
#include "frontend/optmenu.h"
#include "frontend/optperf.h"
#include "menu_fixture.h"

namespace {

using namespace menu_fixture;

// Folds red, green and blue of the 256 shown colours into one number by xor, then multiply,
// wrapping at 64 bits. Each step feeds the next, so the same colours in another order hash
// differently. The start value, the multiplier and the channel order are all baked into the
// palette column of goldens; changing one means new hashes there.
uint64_t palette_hash() {
    HostColour shown[256];
    headless_read_palette(shown);
    uint64_t h = 1469598103934665603ull;
    for (const HostColour& c : shown)
        for (uint8_t v : {c.red, c.green, c.blue}) {
            h ^= v;
            h *= 1099511628211ull;
        }
    return h;
}

class MenuGoldenTest : public MenuTest {
protected:
    // Frames that take 33 ms of the virtual clock, paced or not.
    static void frames(int n) {
        // The clock moves before the pass, so each pass sees 33 ms gone by; frames(6) covers 198
        // ms.
        for (int i = 0; i < n; ++i) {
            headless_advance_time(33);
            pass();
        }
    }
    static void open(int item) {
        open_from_options(item);
        frames(6);
    }
};

// One row per screen: reach brings the menus there from the fixture's start state, and the two
// hashes are what must then be on show.
struct Golden {
    const char* name;
    void (*reach)();
    uint64_t view;
    uint64_t palette;
};

// The ways to each screen, with the fixture's helpers.
struct Reach : MenuGoldenTest {
    // These are static so that the table can hold them as plain function pointers; deriving from
    // MenuGoldenTest gives them its protected helpers.
    static void options() {
        key_pass(F12);
        frames(6);
    }
    static void help() {
        key_pass(F1);
        frames(2);
    }
    static void sound() { open(OM_ITEM_SOUND); }
    static void joystick() {
        HostJoyCaps caps{};
        caps.buttons = 6;
        caps.axes = 6;  // every axis line
        for (int i = 0; i < HOST_JOY_AXES; ++i) caps.axis_max[i] = 1000;
        headless_joystick_plug(caps);
        // Bits 0 and 2 are set, and the axes below stand at 750 and 100 against a maximum of 1000,
        // so the frame shows differing values.
        headless_joystick_buttons(0x5);
        headless_joystick_set(0, 750);
        headless_joystick_set(2, 100);
        open(OM_ITEM_JOY);
        joystick_screen.line = 4 + 6 + 2;
        joystick_screen.cursor = 1;
        frames(2);
    }
    static void mouse() { open(OM_ITEM_MOUSE); }
    static void keys() { open(OM_ITEM_KEY); }
    static void keys_waiting() {
        open(OM_ITEM_KEY);
        key_pass(DOWN);
        key_pass(ENTER);
        frames(2);
    }
    static void display() { open(OM_ITEM_DISPLAY); }
    static void perf() {
        // Not open(): its six frames would run before spin is set. Zeroing it just ahead of the
        // single frame fixes the value that frame starts from.
        open_from_options(OM_ITEM_PERF);
        perf_test.spin = 0.0f;
        frames(1);
    }
    static void diagnostics() {
        open(OM_ITEM_PERF);
        key_pass(ENTER);
        frames(1);
    }
    static void paused() {
        tap(P);
        frames(1);
    }
    static void abort_screen() {
        key_pass(ESC);
        frames(6);
    }
};

// Only display has a palette hash of its own; the other rows share one.
const Golden goldens[] = {
    {"options", Reach::options, 0x444df26d564f42baull, 0x689191cbd5a5c30full},
    {"help", Reach::help, 0xa6a72b116ed57444ull, 0x689191cbd5a5c30full},
    {"sound", Reach::sound, 0xc3ec792ef6cec240ull, 0x689191cbd5a5c30full},
    {"joystick", Reach::joystick, 0xb205a04f5fdb7bd2ull, 0x689191cbd5a5c30full},
    {"mouse", Reach::mouse, 0x8353b8869cf94304ull, 0x689191cbd5a5c30full},
    {"keys", Reach::keys, 0x7a0c4ee1d20ae6f9ull, 0x689191cbd5a5c30full},
    {"keys_waiting", Reach::keys_waiting, 0x5e1223b574c71ba2ull, 0x689191cbd5a5c30full},
    {"display", Reach::display, 0xc9681378a3b6feacull, 0x0b0d586e93b735cfull},
    {"perf", Reach::perf, 0x5b7b8c47da8733fcull, 0x689191cbd5a5c30full},
    {"diagnostics", Reach::diagnostics, 0x63399d5a444a6354ull, 0x689191cbd5a5c30full},
    {"paused", Reach::paused, 0x46ab60ce458a8ec0ull, 0x689191cbd5a5c30full},
    {"abort_screen", Reach::abort_screen, 0x192262ff088b8531ull, 0x689191cbd5a5c30full},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Golden's namespace.
// Otherwise a row would be printed as raw bytes, pointers included.
void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base.
class MenuGoldenFrames : public MenuGoldenTest, public ::testing::WithParamInterface<Golden> {};

TEST_P(MenuGoldenFrames, ScreenMatchesItsGoldenFrame) {
    const Golden& g = GetParam();
    // The pointer where it shows and selects nothing.
    pointer_to(560, 345);
    pass();
    g.reach();
    const uint64_t view = view_hash(), palette = palette_hash();
    // Prints a row ready to paste into goldens. The name serves as both string and function, so
    // the two must match in each row.
    if (std::getenv("ZUL_GOLDEN_PRINT"))
        std::printf("    {\"%s\", Reach::%s, 0x%016llxull, 0x%016llxull},\n", g.name, g.name,
                    (unsigned long long)view, (unsigned long long)palette);
    if (std::getenv("ZUL_GOLDEN_PNG")) write_view_png(std::string("menu_") + g.name);
    // The streamed message is evaluated only on a mismatch, so a matching view writes no picture
    // here.
    EXPECT_EQ(view, g.view) << "view written to " << write_view_png(std::string("menu_") + g.name);
    EXPECT_EQ(palette, g.palette);
}

// Names each test after its row, so row names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Screens, MenuGoldenFrames, ::testing::ValuesIn(goldens),
                         [](const ::testing::TestParamInfo<Golden>& p) { return std::string(p.param.name); });

}  // namespace
