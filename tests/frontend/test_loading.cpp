// The loading screen: its two bars and picture as the file copier and the level start
// draw them, and the bars' arithmetic at the ends of its range.
#include <filesystem>

#include "datakit/titlekit.h"
#include "frontend/optload.h"
#include "frontend/stats.h"
#include "platform/zulfopen.h"
#include "menu_fixture.h"
#include "run_fixture.h"

namespace {

class LoadingBarTest : public MenuTest {
protected:
    // The columns of row y in colour c.
    static int run_of(int y, uint8_t c) {
        int n = 0;
        for (int x = 0; x < VIEW_WIDTH; ++x) n += at(x, y) == c;
        return n;
    }
    // The last column of row y in colour c, -1 for none.
    static int last_of(int y, uint8_t c) {
        for (int x = VIEW_WIDTH - 1; x >= 0; --x)
            if (at(x, y) == c) return x;
        return -1;
    }
};

TEST_F(LoadingBarTest, BarsFillTheirShareInsideTheirOutlines) {
    struct Case {
        int32_t done, total;
        uint32_t file_done, file_total;
        int main_end;  // last column of the main bar's fill inside its outline, -1 for none
        int file_end;  // of the file bar, -1 for no file bar
    } cases[] = {
        {0, 13, 0, 0, -1, -1},
        {13, 13, 0, 0, 589, -1},
        {20, 13, 0, 0, 589, -1},  // past its total, the bar is full
        {1, 2, 0, 0, 300, -1},
        {1, 2, 500, 1000, 445, 300},
        // Sizes whose product with the bar's 580 columns passes 32 bits.
        {0, 2, 3000000000u, 4000000000u, 227, 445},
        {0, 2, 4000000000u, 4000000000u, 300, 589},
        {0, 2, 4000000000u, 3000000000u, 300, 589},  // past its file's size, full
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << "/" << c.total << " " << c.file_done << "/" << c.file_total);
        load_progress = LoadProgress{};
        load_progress.on = 1;
        loading_bar_set(c.done, c.total);
        if (c.file_done) loading_bar_file_progress(c.file_done, c.file_total);
        // The outline in colour 4 on the top row, the fill in colour 3 inside it.
        EXPECT_EQ(run_of(LOAD_MAIN_TOP, 4), LOAD_BAR_WIDTH + 1);
        EXPECT_EQ(last_of(300, 3), c.main_end);
        EXPECT_EQ(at(590, 300), 4);
        EXPECT_EQ(last_of(340, 3), c.file_end);
        EXPECT_EQ(run_of(LOAD_FILE_TOP, 4), c.file_end < 0 ? 0 : LOAD_BAR_WIDTH + 1);
    }
}

// A total of no steps draws no main bar, instead of dividing by it.
TEST_F(LoadingBarTest, NoStepsDrawNoBar) {
    load_progress = LoadProgress{};
    load_progress.on = 1;
    load_progress.caption = "LOAD_CPY";
    loading_bar_set(0, 0);
    EXPECT_EQ(run_of(LOAD_MAIN_TOP, 4), 0);
    EXPECT_EQ(run_of(300, 3), 0);
    loading_bar_file_progress(0, 0);
    EXPECT_EQ(run_of(LOAD_FILE_TOP, 4), 0);
    // The caption still shows.
    int caption = 0;
    for (int y = 236; y < 266; ++y) caption += run_of(y, 0) < VIEW_WIDTH;
    EXPECT_GT(caption, 0);
}

TEST_F(LoadingBarTest, NothingIsDrawnWhileTheScreenIsOff) {
    load_progress = LoadProgress{};
    std::memset(view_buffer, 77, VIEW_BYTES);
    loading_bar_set(1, 2);
    EXPECT_EQ(at(300, 300), 77);
}

// The new game's level start, as the program runs it: the copies of install mode 2 on the
// second bar, then the level's loading picture above the main bar's thirteen steps.
class LoadingRun : public RunTest {
protected:
    struct Drawn {
        int32_t done, total;
        uint32_t file_done;
        std::string caption;
        uint64_t view;
        int picture_left, picture_top;  // first non-black pixel of the picture area
    };
    static std::vector<Drawn>& drawn() {
        static std::vector<Drawn> d;
        return d;
    }
    static void record() {
        Drawn d{load_progress.main_done, load_progress.main_total, load_progress.file_done,
                load_progress.caption ? load_progress.caption : "", view_hash(), -1, -1};
        for (int y = 0; y < 200 && d.picture_left < 0; ++y)  // above the caption
            for (int x = 0; x < VIEW_WIDTH; ++x)
                if (view_buffer[y * VIEW_WIDTH + x]) {
                    d.picture_left = x;
                    d.picture_top = y;
                    break;
                }
        drawn().push_back(d);
    }
};

TEST_F(LoadingRun, NewGameShowsTheCopyBarsThenTheLevelsLoadingPicture) {
    put_file(dir / "ZUL.CFG", read_text_file(dir / "ZUL.CFG") + "hduse = 2\n");
    drawn().clear();
    after_install() = [] {
        load_progress_hooks.bar1 = [](int done, int total) {
            loading_bar_set(done, total);
            record();
        };
        load_progress_hooks.bar2 = [](uint32_t done, uint32_t total) {
            loading_bar_file_progress(done, total);
            record();
        };
    };
    script() = [](int i) {
        new_game_keys(i);
        if (game_state.game_mode == MODE_LEVEL) headless_post({HostMsg::Destroy, 0, 0});
    };
    EXPECT_EQ(run("", 3000), 0);
    std::vector<std::string> captions;
    int copy_steps = 0, load_steps = 0, file_draws = 0;
    for (const Drawn& d : drawn()) {
        if (captions.empty() || captions.back() != d.caption) captions.push_back(d.caption);
        if (d.caption == "LOAD_CPY") {
            EXPECT_EQ(d.total, 2);
            EXPECT_EQ(d.picture_left, -1) << "copies show no picture";
            copy_steps = std::max(copy_steps, d.done);
            file_draws += d.file_done > 0;
        } else {
            EXPECT_EQ(d.caption, "LOAD_MSG");
            EXPECT_EQ(d.total, 13);
            // The 300 x 250 picture stands at (150, 0).
            EXPECT_EQ(d.picture_left, 150);
            EXPECT_EQ(d.picture_top, 0);
            load_steps = std::max(load_steps, d.done);
        }
    }
    // The briefing's copy (new game), the level's own copy after it, then the level load.
    EXPECT_EQ(captions, (std::vector<std::string>{"LOAD_CPY", "LOAD_MSG"}));
    EXPECT_EQ(copy_steps, 2);
    EXPECT_EQ(load_steps, 13);
    EXPECT_GT(file_draws, 0) << "each copy shows its own progress";
    EXPECT_FALSE(load_progress.on);
}

}  // namespace
