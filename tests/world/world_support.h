// What the world's tests share: how a call ended the program, and a level pool with the
// development log on.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "datakit/bytes.h"
#include "datakit/geometry.h"
#include "platform/config.h"
#include "platform/game_state.h"
#include "platform/memblock.h"
#include "platform/readbin.h"
#include "support/test_support.h"
#include "world/arena.h"
#include "world/levelrec.h"
#include "world/loadmats.h"

// A compiled scene's geometry block in the level pool, fixed up as the game installs it.
inline BspLayout install_scene_block(const datakit::Scene& s) {
    const datakit::Bytes block = datakit::compile_geometry(s);
    auto* in_pool = static_cast<uint8_t*>(level_alloc(uint32_t(block.size())));
    std::memcpy(in_pool, block.data(), block.size());
    BspLayout layout{};
    bsp_block_fixup(in_pool, uint32_t(block.size()), "ROOM", &layout);
    return layout;
}

// One arena whose geometry is the compiled scene, with its bounds: the level's only arena,
// and the current one.
inline ArenaRecord* scene_arena(const datakit::Scene& s) {
    const datakit::Bytes block = datakit::compile_geometry(s);
    auto* in_pool = static_cast<uint8_t*>(level_alloc(uint32_t(block.size())));
    std::memcpy(in_pool, block.data(), block.size());
    auto* record = static_cast<ArenaRecord*>(level_alloc(sizeof(ArenaRecord)));
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    arena_take_geometry(record, in_pool, uint32_t(block.size()), "ROOM");
    arena_table = record;
    arena_count = 1;
    damp.current_arena = arena_handle(record);
    return record;
}

struct Ending {
    int code;
    std::string out;  // what was printed on the console
};

inline Ending ending_of(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    const int code = exit_code_of(body);
    return {code, testing::internal::GetCapturedStdout()};
}

// Data files in the current folder (install mode 2), a pool of pool_kb, development mode.
class WorldTest : public GameTest {
protected:
    explicit WorldTest(uint32_t pool_kb) : pool_kb_(pool_kb) {}
    void SetUp() override {
        GameTest::SetUp();
        config.hduse = 2;
        config.cddata[0] = 0;
        config.hddata[0] = 0;
        font_table_loaded = true;
        game_state.development_mode = 1;
        memory_pool.pool_size_kb = pool_kb_;
        memblock_init();
    }
    void TearDown() override {
        materials_reset();
        overlay_close();
        memblock_free();
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        font_table_loaded = false;
        GameTest::TearDown();
    }
    static void put(const std::string& path, const datakit::Bytes& data) {
        ASSERT_TRUE(datakit::write_file(path, data)) << path;
    }
    std::string log() const { return read_text_file(dir / "debug.err"); }

private:
    uint32_t pool_kb_;
};
