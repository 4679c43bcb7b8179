/*
 * Gives each test a fresh start although many tests share one process and the program keeps its
 * state in globals. Set-up moves into a new temporary folder, puts the globals back to their
 * starting values and finally makes a program exit throw; tear-down undoes the hook, the
 * environment and the folder. The remaining helpers read and write whole files, run the complete
 * program once under that exit hook, and drive a real X window through an outside tool.
 */
#include "support/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "aliens/tr_alcmd.h"
#include "frontend/frontend.h"
#include "frontend/gifread.h"
#include "host/headless/headless.h"
#include "movie/flic.h"
#include "platform/config.h"
#include "platform/controls.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/entry.h"
#include "platform/fatalexit.h"
#include "platform/fonttable.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/memhandle.h"
#include "platform/text.h"
#include "platform/sound.h"
#include "platform/soundset.h"
#include "platform/zulfopen.h"
#include "platform/window.h"
#include "render/camera_record.h"
#include "render/colourtree.h"
#include "render/draw3d.h"
#include "render/hud.h"
#include "render/raster.h"
#include "render/speedtest.h"
#include "render/vertstack.h"
#include "render/view.h"
#include "world/arena.h"
#include "world/camera.h"
#include "world/chunks.h"
#include "world/collide.h"
#include "world/drawarena.h"
#include "world/hero.h"
#include "world/levelframe.h"
#include "world/polygroups.h"
#include "world/ruderuza.h"

namespace {

// Unwinds the stack from wherever the program asked to exit up to exit_code_of, which turns the
// exception back into a number.
[[noreturn]] void throw_exit(int code) { throw ProgramExit{code}; }

}  // namespace

void GameTest::SetUp() {
    // Kept before the move below, since TearDown must return here before it can delete the
    // temporary folder.
    old_dir = std::filesystem::current_path();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/zul-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::filesystem::current_path(dir);
    headless_reset();
    shutdown_dd();
    pal_flush();
    std::memset(&game_state, 0, sizeof game_state);
    // Every table of hooks starts empty, as in a program whose later modules are absent.
    for (GameModeOps& m : game_modes) m = GameModeOps{};
    for (ScreenStep& step : pause_screen_steps) step = nullptr;
    loop_hooks = LoopHooks{};
    startup_hooks = StartupHooks{};
    level_hooks = LevelHooks{};
    load_progress_hooks = LoadProgressHooks{};
    game_paused = 0;
    dev_texts_on = 0;
    level_complete = 0;
    dev_display_bits = 0;
    keys_release();
    keys_clear();
    keys_reset();
    std::memset(&input_flags, 0, sizeof input_flags);
    input_reset_devices();
    controls_reset();
    std::memset(palette_shadow, 0, sizeof palette_shadow);
    std::memset(scene_palette, 0, sizeof scene_palette);
    font_table_forget();
    config = config_defaults;
    // The configuration is looked for in the test's own folders only.
    saved_user_dir = std::getenv("ZUL_USER_DIR") ? std::optional<std::string>(std::getenv("ZUL_USER_DIR")) : std::nullopt;
    // The old value was copied into a string first, because setenv may invalidate the pointer that
    // getenv returned.
    setenv("ZUL_USER_DIR", (dir / "user").c_str(), 1);
    unsetenv("zul_cfg");
    config_state_reset();  // nor written where an earlier test read it
    text_hooks = TextHooks{};
    text_blink_counter = 0;
    windowed = 0;
    window_mouse_dx = window_mouse_dy = 0;
    window_mouse_buttons = 0;
    // No view exists until the test sets up a display, so view_text and view_hash cannot be used
    // before that.
    view_buffer = nullptr;
    view_buffer_block = nullptr;
    shade_table_forget();
    sky_panorama = SkyPanorama{};
    camera = CameraRecord{};
    camera_window_full();
    colour_pool_release();
    colour_tree = ColourTree{};
    vertstack_reset();
    draw3d_reset();
    draw_hooks = DrawHooks{};
    display_hooks = DisplayHooks{};
    // These choices are global too; without this a test that picked other fillers would pass them
    // on to the next one.
    raster_select_fillers(0);
    raster_select_wide_lanes(true);
    raster_tables_init();
    speed_test_frame_hook = nullptr;
    speed_test_phase = 0;
    debug_log_reset();
    cache_state_reset();
    frame_clock_reset();
    profiler_reset();
    demo_timing_hooks = DemoTimingHooks{};
    profile_text_hook = nullptr;
    exit_steps_clear();
    mem_handles_reset();
    sound_reset();
    soundset_reset();
    sound_hooks = SoundHooks{};
    sound_channel_hooks = SoundChannelHooks{};
    level_state_reset();
    arena_state_reset();
    hud_reset();
    collide_reset();
    camera_state_reset();
    draw_arena_reset();
    level_frame_reset();
    frontend_reset();
    aliens_state_reset();
    flic_forget_buffer();
    screenshot_hooks = ScreenshotHooks{};
    hero_state_reset();
    chunks_state_reset();
    polygroups_state_reset();
    // From here on an exit throws ProgramExit. A test that expects one wraps the call in
    // exit_code_of; otherwise gtest reports the exception as a failure.
    set_exit_hook(throw_exit);
}

void GameTest::TearDown() {
    // Removed first, so that the clean-up below cannot throw through it.
    set_exit_hook(nullptr);
    if (saved_user_dir)
        setenv("ZUL_USER_DIR", saved_user_dir->c_str(), 1);
    else
        unsetenv("ZUL_USER_DIR");
    unsetenv("zul_cfg");
    shutdown_dd();
    headless_reset();
    // Leaves the folder before deleting it, so the next test's current_path call finds a folder
    // that still exists.
    std::filesystem::current_path(old_dir);
    // With an error code remove_all does not throw, so a leftover folder does not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string read_text_file(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are. A missing file and an empty one both give "", so a
    // test that cares must check for existence itself.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void put_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // Replaces any earlier contents. The temporary stream closes at the end of this statement, so
    // the bytes can be read back at once.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_stream(std::FILE* f) {
    if (!f) return "<none>";
    std::string text;
    char buf[4096];
    // Appending by length keeps zero bytes in the text.
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

void run_program_until_window_closes() {
    // Posted before the program starts, so the message is already waiting when it first looks for
    // one.
    headless_post({HostMsg::Destroy, 0, 0});
    int code = -1;
    testing::internal::CaptureStdout();
    const int exited = exit_code_of([&] { code = program_main(1, 0, "", 1); });
    const std::string out = testing::internal::GetCapturedStdout();
    // Both checks are needed. If the program exits with 3, exited is 3 and code stays -1; if it
    // exits with -1, exited looks like a normal return and only the second check fails.
    EXPECT_EQ(exited, -1) << out;
    EXPECT_EQ(code, 0) << out;
}

std::string xdotool(const std::string& args) {
    // The shell reads args as they stand, so the caller does any quoting. When the time runs out,
    // timeout ends with a non-zero status, which becomes "" below.
    const std::string command = "timeout 10 xdotool " + args + " 2>/dev/null";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    char line[256] = "";
    // Only the first line is kept, up to 255 characters; no output leaves an empty string.
    if (!std::fgets(line, sizeof line, p)) line[0] = '\0';
    const int status = pclose(p);
    std::string out = line;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return status == 0 ? (out.empty() ? "ok" : out) : "";
}

bool x_window_and_xdotool() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // The shell is started last, only when the environment already fits; command -v looks the tool
    // up without running it.
    return driver && std::strcmp(driver, "x11") == 0 && std::getenv("DISPLAY") &&
           std::system("command -v xdotool >/dev/null 2>&1") == 0;
}
