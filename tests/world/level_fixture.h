// A level pool, sound and the colour pool on the demo data set, as the level start finds
// them after the program's start-up.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "datakit/demo.h"
#include "platform/config.h"
#include "platform/game_state.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/readbin.h"
#include "platform/sound.h"
#include "platform/soundset.h"
#include "render/colourtree.h"
#include "support/test_support.h"
#include "world/arena.h"
#include "world/levelrec.h"
#include "world/loadmats.h"
#include "world/ruderuza.h"

// The demo data written into dir, the configuration pointing at it (install mode 2), the
// development log on.  False when the data cannot be written.
inline bool use_demo_data(const std::filesystem::path& dir) {
    if (!datakit::build_demo(dir.string())) return false;
    std::snprintf(config.cddata, sizeof config.cddata, "%s", dir.c_str());
    std::snprintf(config.hddata, sizeof config.hddata, "%s", (dir / "hd").c_str());
    config.hduse = 2;
    game_state.data_folder = "RUDERUZA";
    game_state.development_mode = 1;
    font_table_loaded = true;
    return true;
}

// The memory pool with its level area and the colour-octree pool, as the start-up takes
// them, and their release with every file of the level closed.
inline void level_pools_take() {
    MemResetForTests();
    MemInit(MEM_FLAG_LEAKS);
    memory_pool = MemoryPool{};
    memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
    memblock_init();
    colour_pool_init();
}
inline void level_pools_give_back() {
    overlay_sounds_close();
    overlay_close();
    materials_reset();
    colour_pool_release();
    memblock_free();
    MemResetForTests();
    font_table_loaded = false;
}

// The demo level's arenas in the order of its table.
enum { PLAZA = 0, CLINK = 1, CDEAD = 2, TOWER = 3 };

class DemoLevelTest : public GameTest {
protected:
    ArenaRecord* arena(int i) { return &arena_table[i]; }
    ArenaRecord* cur() { return arena_ref(damp.current_arena); }
    ArenaRecord* adj() { return arena_ref(damp.adjacent_arena); }
    // After a move from previous_position to position: a portal crossed on the way makes
    // its arena current (the one left shown beside it), then the triggers of where the hero is.
    void cross_portals() {
        float p[3], c[3];
        std::memcpy(p, damp.previous_position, sizeof p);
        std::memcpy(c, damp.position, sizeof c);
        if (ArenaRecord* to = find_portal_crossing(cur(), p, c)) {
            damp.adjacent_arena = damp.current_arena;
            damp.adjacent_shown = 1;
            damp.current_arena = arena_handle(to);
            show_arena(to);
        }
        check_arena_triggers(cur());
    }
    void SetUp() override {
        GameTest::SetUp();
        ASSERT_TRUE(use_demo_data(dir));
        level_pools_take();
        ASSERT_EQ(voices_init(1), 1);
    }
    void TearDown() override {
        SndShutdown();
        level_pools_give_back();
        GameTest::TearDown();
    }
    std::string level_file(const char* name) const { return (dir / "RUDERUZA" / "LEVEL7" / name).string(); }
};
