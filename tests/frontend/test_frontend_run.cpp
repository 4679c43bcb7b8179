// The whole program on the demo data, as a player meets it: the title fades in, the menu
// stands over the title animation, New Game goes through the typed briefing into the
// level, Esc and the abort question bring the title back and Quit ends the program with
// status 0.  Frames are golden hashes of the view (ZUL_GOLDEN_PRINT=1 prints the ones found,
// ZUL_GOLDEN_PNG=1 writes them as golden-failures/run_<name>.png).
#include <cstdio>
#include <map>

#include "datakit/titlekit.h"
#include "frontend/stats.h"
#include "run_fixture.h"

namespace {

constexpr int SCAN_UP = 72;  // with the extended mark

class FrontEndRun : public RunTest {
protected:
    static std::map<std::string, uint64_t>& seen() {
        static std::map<std::string, uint64_t> s;
        return s;
    }
    static void keep(const std::string& name) {
        seen()[name] = view_hash();
        if (std::getenv("ZUL_GOLDEN_PNG")) write_view_png("run_" + name);
    }
    static void expect_golden(const std::map<std::string, uint64_t>& golden) {
        if (std::getenv("ZUL_GOLDEN_PRINT"))
            for (const auto& [name, hash] : seen()) std::printf("{\"%s\", 0x%016llxull},\n", name.c_str(), (unsigned long long)hash);
        for (const auto& [name, hash] : golden) {
            ASSERT_TRUE(seen().count(name)) << name << " was never reached";
            EXPECT_EQ(seen()[name], hash) << name;
        }
    }
    void SetUp() override {
        RunTest::SetUp();
        seen().clear();
    }
};

// Palette entry i as shown.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
Rgb shown(const RunFrame& f, int i) { return {f.palette[i].red, f.palette[i].green, f.palette[i].blue}; }
Rgb of(const datakit::Bytes& palette, int i, int weight = 256) {
    return {palette[size_t(3 * i)] * weight >> 8, palette[size_t(3 * i + 1)] * weight >> 8,
            palette[size_t(3 * i + 2)] * weight >> 8};
}
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << c.r << "," << c.g << "," << c.b; }

TEST_F(FrontEndRun, FromTheTitleThroughTheBriefingIntoTheLevelAndBackToQuit) {
    enum Stage { INTRO, MENU, BRIEFING, LEVEL, ABORT, TITLE_AGAIN, QUITTING };
    static Stage stage;
    static int in_stage, escapes;
    static std::vector<int> typed_at;
    stage = INTRO;
    in_stage = escapes = 0;
    typed_at.clear();
    constexpr auto next = [](Stage s) {
        stage = s;
        in_stage = 0;
    };
    static void (*go)(Stage);
    go = next;
    script() = [](int) {
        ++in_stage;
        switch (stage) {
        case INTRO:
            // Into the hold after the fade-in, a key skips the rest.
            if (in_stage == 150) tap(KEY_SPACE);
            break;
        case MENU:
            if (in_stage == 40) tap(KEY_ENTER);
            break;
        case BRIEFING:
            // Once the text is typed to its end, Esc lets the page go.
            if (stats.text_done && escapes == 0) {
                tap(KEY_ESC);
                escapes = 1;
            }
            break;
        case LEVEL:
            if (in_stage == 10) tap(KEY_ESC);
            break;
        case ABORT:
            if (in_stage == 5) tap(KEY_Y);
            break;
        case TITLE_AGAIN:
            if (in_stage == 10) {
                tap(SCAN_UP, true);
                tap(KEY_ENTER);
            }
            break;
        case QUITTING: break;
        }
    };
    observe() = [](const RunFrame& f) {
        switch (stage) {
        case INTRO:
            if (f.index == 1) keep("intro_first");
            if (title.intro_state == 0) {
                go(MENU);
            }
            break;
        case MENU:
            if (in_stage == 30) keep("menu");
            if (game_state.game_mode == MODE_STATS) go(BRIEFING);
            break;
        case BRIEFING:
            if (stats.fade_in >= 1.0f && !stats.text_done &&
                (stats.text_whole == 10 || stats.text_whole == 40 || stats.text_whole == 75) &&
                (typed_at.empty() || typed_at.back() != stats.text_whole)) {
                typed_at.push_back(stats.text_whole);
                keep("briefing_" + std::to_string(stats.text_whole));
            }
            if (stats.text_done && escapes == 0) keep("briefing_typed");
            if (game_state.game_mode == MODE_LEVEL) {
                keep("level_first");
                go(LEVEL);
            }
            break;
        case LEVEL:
            if (game_state.pause_screen == SCREEN_ABORT) {
                keep("abort");
                go(ABORT);
            }
            break;
        case ABORT:
            if (game_state.game_mode == MODE_FRONT_END && !game_state.pause_screen) {
                EXPECT_EQ(title.intro_state, 0) << "the abort goes straight to the menu";
                go(TITLE_AGAIN);
            }
            break;
        case TITLE_AGAIN:
            if (in_stage == 5) keep("title_again");
            if (game_state.quit_requested) go(QUITTING);
            break;
        case QUITTING: break;
        }
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(stage, QUITTING);
    EXPECT_EQ(typed_at, (std::vector<int>{10, 40, 75}));
    expect_golden({
        {"intro_first", 0xb2562496d527d244ull},
        {"menu", 0xd3b43cf4d7398e59ull},
        {"briefing_10", 0x4fecb38011b33e9full},
        {"briefing_40", 0x8ac46e790558dc0dull},
        {"briefing_75", 0xe23c11b3743fce5eull},
        {"briefing_typed", 0x52e06722927f4a82ull},
        {"level_first", 0xf2bfc8e13476f713ull},
        {"abort", 0x26f920a532138dbdull},
        {"title_again", 0x4db3b9cc477a682cull},
    });
}

// Each fade of the title sequence read back from the palette on show, frame by frame: the
// first picture fades in from black to its palette A, cross-fades to B, the second shows
// with its B, cross-fades to its A and fades out to black.
TEST_F(FrontEndRun, TitleFadesShowTheirPalettesFrameByFrame) {
    struct Seen {
        int state;
        float frame_time;
        Rgb ground, sky;
    };
    static std::vector<Seen> states;
    states.clear();
    observe() = [](const RunFrame& f) {
        if (f.mode == MODE_FRONT_END && (title.intro_state || states.empty() || states.back().state))
            states.push_back({title.intro_state, f.frame_time, shown(f, 202), shown(f, 64)});
    };
    EXPECT_EQ(run("", 560), 0);
    const datakit::TitlePicture one = datakit::intro_picture(1), two = datakit::intro_picture(2);
    const auto first = [](int state) {
        for (size_t i = 0; i < states.size(); ++i)
            if (states[i].state == state) return int(i);
        return -1;
    };
    ASSERT_GT(states.size(), 400u);
    EXPECT_EQ(states[0].ground, (Rgb{0, 0, 0})) << "the picture is drawn under a black palette";
    // The fade-in: 20 frames in, palette A weighted by the time passed.
    float timer = 0.0f;
    for (int i = 1; i <= 20; ++i) timer += states[size_t(i)].frame_time;
    ASSERT_EQ(states[20].state, 2);
    EXPECT_EQ(states[20].ground, of(one.palette_a, 202, int(timer * 256.0f)));
    for (int i = 1; i < first(3); ++i) {
        EXPECT_GE(states[size_t(i)].ground.r, states[size_t(i - 1)].ground.r) << i;
    }
    const int faded_in = first(3), crossed = first(5), second = first(6), second_crossed = first(8);
    ASSERT_GT(faded_in, 0);
    EXPECT_EQ(states[size_t(faded_in)].ground, of(one.palette_a, 202));
    EXPECT_EQ(states[size_t(faded_in)].sky, of(one.palette_a, 64));
    EXPECT_EQ(states[size_t(crossed)].ground, of(one.palette_b, 202));
    EXPECT_EQ(states[size_t(second)].ground, of(two.palette_b, 202));
    EXPECT_EQ(states[size_t(second_crossed)].sky, of(two.palette_a, 64));
    // One second of fade-in, two of hold, two of cross-fade: at 25 ms a frame.
    EXPECT_NEAR(faded_in, 40, 2);
    EXPECT_NEAR(first(4) - faded_in, 80, 2);
    EXPECT_NEAR(crossed - first(4), 80, 2);
    const int end = first(0);
    ASSERT_GT(end, second_crossed);
    EXPECT_EQ(states[size_t(end - 1)].ground, (Rgb{0, 0, 0}));
    EXPECT_EQ(states[size_t(end - 1)].sky, (Rgb{0, 0, 0}));
}

}  // namespace
