// Programs run on records of a small level: two arenas in level memory, a command file
// assembled from source, the pool reset, frames of 1/32 s of one tick each and the
// development log on.
#pragma once

#include <gmock/gmock.h>

#include <cstring>
#include <string>

#include "aliens/allocenm.h"
#include "aliens/cmdfile.h"
#include "aliens/tr_alcmd.h"
#include "datakit/cmdasm.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/memblock.h"
#include "platform/readbin.h"
#include "support/test_support.h"
#include "world/levelrec.h"

constexpr float FRAME_TIME = 1.0f / 32.0f;
constexpr int ARENAS = 4;  // PLAZA is current; the others are not resident

class InterpTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        font_table_loaded = true;
        game_state.development_mode = 1;
        memory_pool.pool_size_kb = 1024;
        memblock_init();
        arena_count = ARENAS;
        arena_table = static_cast<ArenaRecord*>(level_alloc(uint32_t(sizeof(ArenaRecord)) * ARENAS));
        std::memset(arena_table, 0, sizeof(ArenaRecord) * ARENAS);
        const char* const names[ARENAS] = {"PLAZA", "TOWER", "CDEAD", "CLINK"};
        for (int a = 0; a < ARENAS; ++a) {
            std::strcpy(arena_table[a].name, names[a]);
            arena_table[a].program.arena = arena_handle(&arena_table[a]);
        }
        damp.current_arena = arena_handle(&arena_table[0]);
        alien_pool_reset();
        frame_timing.frame_time = FRAME_TIME;
        frame_timing.frame_ticks = 1;
    }
    void TearDown() override {
        cmdfile_forget();
        arena_table = nullptr;
        arena_count = 0;
        memblock_free();
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        font_table_loaded = false;
        GameTest::TearDown();
    }
    // The program source (its first statement labelled prog) as the whole command file.
    void load(const std::string& program, const std::string& extra = "") {
        const datakit::CmdAssembly a =
            datakit::assemble_commands(".main \"PLAZA$XG_1\" prog\n" + extra + "\n" + program + "\n", "T.CMI");
        ASSERT_TRUE(a.ok) << a.error;
        body = a.body;
        labels = a.labels;
        cmdfile_take(body.data(), uint32_t(body.size()), "T.CMI");
    }
    // A live record of PLAZA's chain with its resume point at label.
    AlienRecord* spawn(const char* label = "prog") {
        AlienRecord* a = alien_alloc(&arena_table[0]);
        a->resume_point = labels.at(label);
        return a;
    }
    void frames(AlienRecord* a, int n) {
        for (int i = 0; i < n; ++i) alien_run_commands(a);
    }
    float var(int i) const { return arena_table[0].variables[i]; }
    std::string log() const { return read_text_file(dir / "debug.err"); }
    uint32_t at(const std::string& label) const { return labels.at(label); }
    datakit::Bytes body;
    std::map<std::string, uint32_t> labels;
};
