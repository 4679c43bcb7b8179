// The demo level started once for a benchmark program, as the main loop starts it on the
// headless backend, with the frame limiter off so that nothing waits.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "aliens/tr_alcmd.h"
#include "datakit/demo.h"
#include "datakit/texts.h"
#include "host/headless/headless.h"
#include "host/host.h"
#include "platform/config.h"
#include "platform/display.h"
#include "platform/game_state.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/readbin.h"
#include "platform/sound.h"
#include "render/colourtree.h"
#include "render/view.h"
#include "world/levelframe.h"
#include "world/ruderuza.h"

// Builds the demo data in a fresh folder, starts the level, puts the hero in place with
// place and runs the start's streaming steps; player (when given) stands in for the hero's
// own control.  Always true (a failure aborts).
inline bool start_demo_level(void (*place)(), void (*player)() = nullptr) {
    char tmpl[] = "/tmp/zul-bench-level-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    const std::string dir = tmpl;
    // The folders go when the program ends.
    static std::vector<std::string> made;
    if (made.empty())
        std::atexit([] {
            std::error_code ignored;
            for (const std::string& folder : made) std::filesystem::remove_all(folder, ignored);
        });
    made.push_back(dir);
    if (!datakit::build_demo(dir)) std::abort();
    if (chdir(dir.c_str()) != 0) std::abort();
    setenv("ZUL_HOST", "headless", 1);
    host_select_backend_from_env();
    headless_reset();
    config = config_defaults;
    std::snprintf(config.cddata, sizeof config.cddata, "%s", dir.c_str());
    std::snprintf(config.hddata, sizeof config.hddata, "%s/hd", dir.c_str());
    config.hduse = 2;
    game_state.data_folder = "RUDERUZA";
    font_table_loaded = true;
    MemInit(0);
    memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
    memblock_init();
    colour_pool_init();
    voices_init(1);
    host_register_window_class("ZUL");
    host_create_window("ZUL", "ZUL", 0, 0, 640, 480, true, false);
    if (init_dd() != 1 || init_palette() != 1) std::abort();
    view_buffer_alloc();
    const datakit::Bytes colours = datakit::system_palette();
    std::memcpy(scene_palette, colours.data(), 64 * 3);
    pal_set_range(0, 64, colours.data());
    play_reset_new_game();
    world_install();
    aliens_install();
    if (player) level_frame_hooks.update_player = player;
    game_state.play_position = 0;
    start_level(0);
    game_state.frame_limiter = 0;
    place();
    std::memcpy(damp.previous_position, damp.position, sizeof damp.position);
    for (int i = 0; i < 4; ++i) level_frame();  // the start's streaming steps are done
    return true;
}
