// The front end's screens run through the main loop on the headless host, as the program
// runs them: a display with its palette, the view buffer, sound, the demo's text table and
// sound bank, and recording fakes for the game modes the screens leave and enter.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "datakit/resources.h"
#include "datakit/sounds.h"
#include "datakit/texts.h"
#include "frontend/frontend.h"
#include "frontend/menu.h"
#include "host/headless/headless.h"
#include "platform/config.h"
#include "platform/display.h"
#include "platform/fonttable.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/perfchec.h"
#include "platform/sound.h"
#include "platform/soundset.h"
#include "platform/text.h"
#include "render/render.h"
#include "render/view.h"
#include "support/golden.h"
#include "support/test_support.h"

namespace menu_fixture {

inline std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}
inline void rec(const std::string& s) { calls().push_back(s); }

// Scan codes of the keys the tests press (the extended ones with their mark).
struct Key {
    int scan;
    bool extended;
};
constexpr Key UP{72, true}, DOWN{80, true}, LEFT{75, true}, RIGHT{77, true};
constexpr Key ENTER{28, false}, ESC{1, false}, F1{59, false}, F10{68, false}, F11{87, false}, F12{88, false};
constexpr Key P{25, false}, O{24, false}, N{49, false}, Y{21, false};

// What the fake level draws: every pixel in this colour, so a screen over it shows.
constexpr uint8_t LEVEL_COLOUR = 100;

}  // namespace menu_fixture

class MenuTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        ASSERT_TRUE(datakit::build_demo_sounds(dir.string()));
        std::snprintf(config.cddata, sizeof config.cddata, "%s", dir.c_str());
        std::snprintf(config.hddata, sizeof config.hddata, "%s", dir.c_str());
        config.hduse = 1;
        install_table(datakit::game_table_items());
        MemResetForTests();
        MemInit(MEM_FLAG_LEAKS);
        memory_pool.pool_size_kb = 2048;
        memblock_init();
        ASSERT_NE(host_register_window_class("ZUL"), 0u);
        ASSERT_NE(host_create_window("ZUL", "ZUL", 0, 0, 640, 480, true, false), 0u);
        ASSERT_EQ(init_dd(), 1);
        ASSERT_EQ(init_palette(), 1);
        render_install();
        view_buffer_alloc();
        ASSERT_EQ(voices_init(1), 1);
        const datakit::Bytes colours = datakit::system_palette();
        std::memcpy(scene_palette, colours.data(), 64 * 3);
        for (int i = 64; i < 256; ++i) {
            scene_palette[3 * i] = uint8_t(i);
            scene_palette[3 * i + 1] = uint8_t(255 - i);
            scene_palette[3 * i + 2] = uint8_t(i / 2);
        }
        palette_apply_all();
        frontend_install();
        menu_click_load();
        keys_init();
        input_init();
        game_state.processor_id = cpu_identify();
        game_state.hot_keys = 1;
        game_state.frame_limiter = 1;
        game_state.draw_frame = 1;
        frame_timing.frame_ticks = 1;
        install_modes();
        game_state.game_mode = MODE_LEVEL;
        menu_fixture::calls().clear();
        // A first frame of the fake level, so that the clock runs and the view holds a frame.
        pass();
    }
    void TearDown() override {
        SndShutdown();
        soundset_reset();
        view_buffer_free();
        shutdown_dd();
        memblock_free();
        MemResetForTests();
        memory_pool = MemoryPool{};
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        font_table_forget();
        GameTest::TearDown();
    }

    // The text table from these items (the demo's, or altered ones).
    void install_table(const std::vector<datakit::BundleItem>& items) {
        font_table_forget();
        table = datakit::text_table(items);
        font_table_install(table.data(), uint32_t(table.size()), "MISC\\ZULFONT.FTI");
        menu_widgets.pointer = nullptr;
    }
    // The demo's items with one text replaced.
    static std::vector<datakit::BundleItem> items_with(const std::string& name, const std::string& text) {
        std::vector<datakit::BundleItem> items = datakit::game_table_items();
        for (datakit::BundleItem& item : items)
            if (item.name == name) item.data = datakit::text_item(text);
        return items;
    }

    static void palette_apply_all() { pal_set_range(0, 256, scene_palette); }

    // Fakes of the game modes: the level fills the view with one colour and paces its frame.
    static void install_modes() {
        using menu_fixture::rec;
        game_modes[MODE_FRONT_END] = {[](int a) {
                                          rec("back_to_title(" + std::to_string(a) + ")");
                                          game_state.game_mode = MODE_FRONT_END;
                                      },
                                      [] {
                                          rec("title_menu_step");
                                          end_frame();
                                          return 0;
                                      },
                                      nullptr};
        game_modes[MODE_LEVEL] = {[](int) { game_state.game_mode = MODE_LEVEL; },
                                  [] {
                                      std::memset(view_buffer, menu_fixture::LEVEL_COLOUR, VIEW_BYTES);
                                      present_view();
                                      end_frame();
                                      return 0;
                                  },
                                  [] { rec("end_level"); }};
        menu_hooks.front_end_leave = [] { rec("front_end_leave"); };
        menu_hooks.sniper_restore_frame = [] { rec("sniper_restore_frame"); };
        menu_hooks.title_song_start = [] { rec("title_song_start"); };
        menu_hooks.title_song_stop = [] { rec("title_song_stop"); };
    }

    static void pass() { game_loop_pass(); }
    static void passes(int n) {
        for (int i = 0; i < n; ++i) pass();
    }
    // A key that goes down and up before the next pass, which then sees it pressed once.
    static void tap(menu_fixture::Key k) {
        headless_post({HostMsg::KeyDown, 0, host_key_lparam(k.scan, k.extended)});
        headless_post({HostMsg::KeyUp, 0, host_key_lparam(k.scan, k.extended)});
    }
    static void press(menu_fixture::Key k) { headless_post({HostMsg::KeyDown, 0, host_key_lparam(k.scan, k.extended)}); }
    static void release(menu_fixture::Key k) { headless_post({HostMsg::KeyUp, 0, host_key_lparam(k.scan, k.extended)}); }
    // A tap, the pass that sees it, then a pass without keys (so the next tap is a new
    // press and the arrows' repeat starts again).
    static void key_pass(menu_fixture::Key k) {
        tap(k);
        pass();
        pass();
    }
    // The pointer to view position (x, y) with the buttons given, seen by the next pass.
    static void pointer_to(int x, int y, uint32_t buttons = 0) {
        int dx = x - input_flags.mouse.x, dy = y - input_flags.mouse.y;
        // The window reports the pointer on the screen, where the game puts it back at
        // (320, 200) after each move: a long move goes as several short ones.
        do {
            const int sx = std::clamp(dx, -300, 300), sy = std::clamp(dy, -180, 180);
            headless_post({HostMsg::MouseMove, buttons, host_mouse_lparam(320 + sx, 200 + sy)});
            dx -= sx;
            dy -= sy;
        } while (dx || dy);
    }
    static void button(bool down) {
        headless_post({down ? HostMsg::LButtonDown : HostMsg::LButtonUp, down ? HOST_MK_LBUTTON : 0u,
                       host_mouse_lparam(320, 200)});
    }

    // The options menu over the level, with the selection moved to item.
    static void open_options_at(int item);
    // A settings screen through the options menu's item.
    static void open_from_options(int item) {
        open_options_at(item);
        key_pass(menu_fixture::ENTER);
    }

    static uint8_t at(int x, int y) { return view_buffer[y * VIEW_WIDTH + x]; }
    static HostColour shown_colour(int i) {
        HostColour p[256];
        headless_read_palette(p);
        return p[i];
    }
    // The host volume of the first voice playing sample name (hundredths of a dB), or 1
    // when none plays.
    static int32_t playing_volume(const char* name) {
        SoundSample* s = SndFindSample(name);
        SoundVoice* v = s ? SndFindVoice(s) : nullptr;
        int32_t volume = 1;
        if (v && v->channel) host_sound_buffer_volume(v->channel->buffer, &volume);
        return volume;
    }
    static bool buffer_playing_of(const char* name) {
        SoundSample* s = SndFindSample(name);
        SoundVoice* v = s ? SndFindVoice(s) : nullptr;
        HeadlessSoundBuffer b{};
        return v && v->channel && headless_sound_buffer(v->channel->buffer, &b) && b.playing;
    }
    // A looping sound of the level, playing.
    static void play_hum() {
        const datakit::Bytes wave = datakit::wave_file(datakit::synth_tone(440, 0.5));
        SoundSample* hum = SndFindSample("HUM");
        if (!hum) hum = SndAddSample("HUM", wave.data(), uint32_t(wave.size()), 32767, SAMPLE_LOOP);
        ASSERT_NE(hum, nullptr);
        SndPlaySample(hum);
        ASSERT_TRUE(buffer_playing_of("HUM"));
    }
    static int free_voices() {
        int n = 0;
        for (SoundVoice* v = sound_state.free.next; v != &sound_state.free; v = v->next) ++n;
        return n;
    }

    datakit::Bytes table;
};

#include "frontend/optmenu.h"

inline void MenuTest::open_options_at(int item) {
    key_pass(menu_fixture::F12);
    // The menu opens on its last item; Up walks back to the one wanted.
    for (int i = OM_ITEM_QUIT; i > item; --i) key_pass(menu_fixture::UP);
    ASSERT_EQ(game_state.pause_screen, SCREEN_OPTIONS);
    ASSERT_EQ(options_selection, item);
}
