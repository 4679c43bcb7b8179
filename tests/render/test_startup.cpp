// The renderer in the program's start-up and shutdown.
#include <cstring>

#include "datakit/demo.h"
#include "host/headless/headless.h"
#include "platform/entry.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "render/colourtree.h"
#include "render/raster.h"
#include "render/render.h"
#include "render/view.h"
#include "support/test_support.h"

namespace {

// Runs the whole program headless and checks what rendering set up and tore down. Each test
// installs the renderer, then replaces the front-end mode's enter callback with a probe that looks
// at the renderer's globals while the program is up. The probes capture nothing, so they report
// through static variables, which the test reads after the run returns.
class RenderStartupTest : public GameTest {};

struct Seen {
    bool view, guards, pool;
} seen;

TEST_F(RenderStartupTest, ViewBufferAndColourPoolLiveFromStartUpToShutdown) {
    ASSERT_TRUE(datakit::build_demo(dir.string()));
    MemResetForTests();
    memory_pool = MemoryPool{};
    keys_release();
    render_install();
    // Cleared before the run, so a front end that is never entered leaves the flags false and
    // fails the test.
    seen = {};
    game_modes[MODE_FRONT_END].enter = [](int) {
        seen.view = view_buffer && view_buffer == view_buffer_block + VIEW_PITCH;
        // Testing seen.view first keeps a null block from being dereferenced.
        seen.guards = seen.view && view_buffer_block[0] == VIEW_GUARD_TOP &&
                      view_buffer[VIEW_BYTES] == VIEW_GUARD_BOTTOM;
        seen.pool = colour_pool != nullptr && colour_free_head == 1;
    };
    run_program_until_window_closes();
    EXPECT_TRUE(seen.view);
    EXPECT_TRUE(seen.guards);
    EXPECT_TRUE(seen.pool);
    EXPECT_EQ(view_buffer, nullptr);
    EXPECT_EQ(colour_pool, nullptr);
    MemResetForTests();
    memory_pool = MemoryPool{};
    memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
}

TEST_F(RenderStartupTest, StartUpLoadsTheFillerSetOfTheProcessorAndTheSwitchesOverrideIt) {
    ASSERT_TRUE(datakit::build_demo(dir.string()));
    struct Case {
        const char* vendor;
        uint32_t signature;
        const char* line;
        // True where the family 6 fillers are expected. Bits 8 to 11 of the signature hold the
        // family: 0x0633 gives 6, 0x0543 gives 5. The vendor counts too, and a switch beats both.
        bool family6;
    } cases[] = {
        {"GenuineIntel", 0x0633, "", true},
        {"GenuineIntel", 0x0543, "", false},
        {"AuthenticAMD", 0x0633, "", false},
        {"GenuineIntel", 0x0633, "-plainspan", false},
        {"AuthenticAMD", 0x0543, "-fastspan", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << " " << c.line);
        headless_reset();
        headless_set_cpu(c.vendor, c.signature, 0x800011);
        MemResetForTests();
        memory_pool = MemoryPool{};
        keys_release();
        render_install();
        // Start from the set this case does not expect, so the final comparison passes only if
        // start-up chose again.
        raster_select_fillers(!c.family6);
        // Wipes what the previous case left, so entry 4 can be 0.25 only if this start-up filled
        // it.
        std::memset(reciprocal_table, 0, sizeof reciprocal_table);
        static bool tables_filled;
        tables_filled = false;
        game_modes[MODE_FRONT_END].enter = [](int) { tables_filled = reciprocal_table[4] == 0.25f; };
        headless_post({HostMsg::Destroy, 0, 0});
        testing::internal::CaptureStdout();
        // Stays -1 if program_main exits instead of returning.
        int code = -1;
        exit_code_of([&] { code = program_main(1, 0, c.line, 1); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(tables_filled);
        EXPECT_EQ(std::memcmp(span_fillers, c.family6 ? span_fillers_family6 : span_fillers_standard, sizeof span_fillers), 0);
    }
    MemResetForTests();
    memory_pool = MemoryPool{};
    memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
}

}  // namespace
