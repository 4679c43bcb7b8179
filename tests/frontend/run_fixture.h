// The whole program on the demo data, start-up to shutdown, on the headless host and its
// virtual clock.  Every step of a game mode and of a pause screen is wrapped: the test's
// script runs before it (and presses keys, which the next pass reads) and sees what the
// step left on screen after it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aliens/tr_alcmd.h"
#include "datakit/demo.h"
#include "frontend/frontend.h"
#include "frontend/gifread.h"
#include "frontend/stats.h"
#include "frontend/title.h"
#include "host/headless/headless.h"
#include "platform/controls.h"
#include "platform/display.h"
#include "platform/entry.h"
#include "platform/fonttable.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "render/render.h"
#include "render/view.h"
#include "support/golden.h"
#include "support/test_support.h"
#include "world/ruderuza.h"

// What one wrapped step left behind.
struct RunFrame {
    int index;          // steps run so far, this one counted
    uint32_t ticks;     // total ticks when it ended
    int mode;           // the game mode when it began
    int screen;         // the pause screen when it began (0: a mode step)
    uint64_t view;      // hash of the view
    HostColour palette[256];
    float frame_time;
};

class RunTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        ASSERT_TRUE(datakit::build_demo(dir.string()));
        setenv("zul_cfg", (dir / "ZUL.CFG").c_str(), 1);
        clean();
        frames().clear();
        script() = nullptr;
        observe() = nullptr;
        after_install() = nullptr;
    }
    void TearDown() override {
        unsetenv("zul_cfg");
        script() = nullptr;
        observe() = nullptr;
        after_install() = nullptr;
        clean();
        GameTest::TearDown();
    }
    static void clean() {
        MemResetForTests();
        memory_pool = MemoryPool{};
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        font_table_forget();
        keys_release();
    }

    // The tables filled as the program's own entry fills them, then every step wrapped.
    static void install() {
        game_install();
        if (after_install()) after_install()();
        wrap_modes(std::make_integer_sequence<int, GAME_MODE_SLOTS>{});
        wrap_screens(std::make_integer_sequence<int, PAUSE_SCREEN_COUNT + 1>{});
    }

    // Runs the program until it ends by itself (or the step limit closes its window);
    // returns its exit code.  Each run starts its count of steps again.
    int run(const char* command_line = "", int step_limit = 20000) {
        frames().clear();
        install();
        limit() = step_limit;
        int code = -1;
        const int exited = exit_code_of([&] { code = program_main(1, 0, command_line, 1); });
        return exited >= 0 ? exited : code;
    }

    // Runs before every step with the step's number; presses keys for the next pass.
    static std::function<void(int)>& script() {
        static std::function<void(int)> s;
        return s;
    }
    // Sees every step's frame as it ends.
    static std::function<void(const RunFrame&)>& observe() {
        static std::function<void(const RunFrame&)> o;
        return o;
    }
    // Changes the filled tables before the steps are wrapped.
    static std::function<void()>& after_install() {
        static std::function<void()> a;
        return a;
    }
    static std::vector<RunFrame>& frames() {
        static std::vector<RunFrame> f;
        return f;
    }
    static int& limit() {
        static int l = 0;
        return l;
    }

    static constexpr int KEY_SPACE = 57;
    // A player's new game, keys for the step's number: the title sequence skipped at once,
    // New Game on the fifth menu frame, and (through_briefing) the briefing let go with Esc
    // once it has typed itself out.  Scripts call it first.
    static void new_game_keys(int step, bool through_briefing = true) {
        static int menu_frames;
        if (step == 0) menu_frames = 0;
        if (game_state.frame_counter == 3) tap(KEY_SPACE);
        if (game_state.game_mode == MODE_FRONT_END && title.intro_state == 0 && ++menu_frames == 5) tap(KEY_ENTER);
        if (through_briefing && game_state.game_mode == MODE_STATS && stats.text_done) tap(KEY_ESC);
    }

    // A key going down and up before the next pass reads input.
    static void tap(int scan, bool extended = false) {
        headless_key(scan, extended, true);
        headless_key(scan, extended, false);
    }

private:
    static int (*&mode_step_of(int i))() {
        static int (*steps[GAME_MODE_SLOTS])();
        return steps[i];
    }
    static ScreenStep& screen_step_of(int i) {
        static ScreenStep steps[PAUSE_SCREEN_COUNT + 1];
        return steps[i];
    }
    static void before() {
        const int index = int(frames().size());
        if (index >= limit()) headless_post({HostMsg::Destroy, 0, 0});
        if (script()) script()(index);
    }
    static void after(int mode, int screen) {
        RunFrame f;
        f.index = int(frames().size()) + 1;
        f.ticks = game_state.total_ticks;
        f.mode = mode;
        f.screen = screen;
        f.view = view_buffer ? view_hash() : 0;
        headless_read_palette(f.palette);
        f.frame_time = frame_timing.frame_time;
        frames().push_back(f);
        if (observe()) observe()(frames().back());
    }
    template <int I>
    static int wrapped_mode() {
        const int mode = game_state.game_mode;
        before();
        const int result = mode_step_of(I)();
        after(mode, 0);
        return result;
    }
    template <int I>
    static void wrapped_screen() {
        const int mode = game_state.game_mode;
        before();
        screen_step_of(I)();
        after(mode, I);
    }
    template <int... I>
    static void wrap_modes(std::integer_sequence<int, I...>) {
        ((game_modes[I].step ? (mode_step_of(I) = game_modes[I].step, game_modes[I].step = wrapped_mode<I>) : nullptr), ...);
    }
    template <int... I>
    static void wrap_screens(std::integer_sequence<int, I...>) {
        ((pause_screen_steps[I] ? (screen_step_of(I) = pause_screen_steps[I], pause_screen_steps[I] = wrapped_screen<I>)
                                : nullptr),
         ...);
    }
};
