// The saved-game reader on any file, over the demo data: a save the reader takes is played
// on for a few frames of its level (its records are what those frames read), then the
// level ends.  Every level of the six play positions is the demo's level, so any position
// the reader lets through can be loaded.  Seeds: the kit's saves (datakit corpus, "save").
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "aliens/tr_alcmd.h"
#include "datakit/demo.h"
#include "frontend/optload.h"
#include "frontend/savegame.h"
#include "fuzz_harness.h"
#include "host/host.h"
#include "platform/display.h"
#include "platform/fatalexit.h"
#include "platform/game_state.h"
#include "platform/mainloop.h"
#include "platform/memmgr.h"
#include "platform/sound.h"
#include "platform/zulfopen.h"
#include "render/colourtree.h"
#include "render/render.h"
#include "render/view.h"
#include "world/levelrec.h"
#include "world/ruderuza.h"

namespace {

constexpr int FRAMES = 4;
std::string save_file;

// The demo's level 7 under the folder of every other level of positions 1 to 5.
void every_level_is_the_demos(const std::filesystem::path& root) {
    const std::filesystem::path from = root / "RUDERUZA" / "LEVEL7";
    for (int position = 1; position < 6; ++position) {
        const std::string n = std::to_string(level_order[position]);
        const std::filesystem::path to = root / "RUDERUZA" / ("LEVEL" + n);
        std::filesystem::create_directories(to);
        for (const auto& e : std::filesystem::directory_iterator(from)) {
            std::string name = e.path().filename().string();
            name.replace(name.find("LEVEL7"), 6, "LEVEL" + n);
            std::filesystem::copy_file(e.path(), to / name, std::filesystem::copy_options::overwrite_existing);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(1, 10230);
    MemInit(0);
    if (!datakit::build_demo(fuzz_temp_dir)) __builtin_trap();
    every_level_is_the_demos(fuzz_temp_dir);
    std::filesystem::create_directories(std::filesystem::path(fuzz_temp_dir) / "SAVES");
    save_file = fuzz_temp_dir + "/SAVES/FUZZ.SAV";
    game_state.data_folder = "RUDERUZA";
    if (!host_register_window_class("ZUL") || !host_create_window("ZUL", "ZUL", 0, 0, 640, 480, true, false)) __builtin_trap();
    if (init_dd() != 1 || init_palette() != 1) __builtin_trap();
    render_install();
    view_buffer_alloc();
    colour_pool_init();
    voices_init(1);
    world_install();
    aliens_install();
    saves_install();
    // A damaged save ends nothing: the fatal exit would only be a data file of the demo.
    exit_steps_clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    // A file whose length word is right gets its sum mended, so that changed packets get past
    // the header; a wrong length word keeps the file as it is, for the header's own checks.
    std::vector<uint8_t> file(data, data + size);
    if (size >= 8 && read_le32(file.data()) == size) {
        uint32_t sum = 0;
        for (size_t i = 8; i < size; ++i) sum += file[i];
        for (int i = 0; i < 4; ++i) file[4 + size_t(i)] = uint8_t(sum >> (8 * i));
    }
    std::FILE* f = std::fopen(save_file.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(file.data(), 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;
    game_state.game_mode = MODE_FRONT_END;
    game_state.pause_screen = SCREEN_NONE;
    game_state.frame_limiter = 0;
    game_state.quit_requested = 0;
    const std::string path = save_path("FUZZ") + ".SAV";
    int loaded = 0;
    if (!fuzz_run([&] { loaded = load_game(path.c_str()); })) __builtin_trap();
    if (loaded && game_state.game_mode == MODE_LEVEL) {
        for (int i = 0; i < FRAMES && game_state.game_mode == MODE_LEVEL; ++i)
            if (!fuzz_run([] { game_modes[MODE_LEVEL].step(); })) __builtin_trap();
    }
    if (arena_table && !fuzz_run([] { end_level(); })) __builtin_trap();
    return 0;
}
