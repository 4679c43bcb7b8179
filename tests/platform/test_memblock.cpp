#include "platform/memblock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "datakit/resources.h"
#include "platform/fonttable.h"
#include "platform/game_state.h"
#include "platform/memmgr.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t POOL_KB = 4;
constexpr size_t POOL_BYTES = POOL_KB * 1024;

bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i] != 0) return false;
    return true;
}

// A 4 KB pool inside a guarded heap block, so a write past either end of the pool is
// reported when the pool is freed.
class MemPoolTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        MemResetForTests();
        MemInit(-1);
        game_state.development_mode = 1;
        memory_pool.pool_size_kb = POOL_KB;
        memblock_init();
    }
    void TearDown() override {
        memblock_free();
        const std::string log = read_text_file("debug.err");
        EXPECT_EQ(log.find("Crpt"), std::string::npos) << log;
        EXPECT_EQ(log.find("Bad magic"), std::string::npos) << log;
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        MemResetForTests();
        GameTest::TearDown();
    }
    static void fresh_pool() {
        memblock_free();
        memblock_init();
    }
    static uint8_t* start() { return memory_pool.pool_start; }
    static uint8_t* end() { return memory_pool.pool_end; }
    static uint8_t* take(void* (*alloc)(uint32_t), uint32_t size) { return static_cast<uint8_t*>(alloc(size)); }

    // Runs body and returns its exit code and what it printed on the console.
    template <typename F>
    static std::pair<int, std::string> ends(F&& body) {
        testing::internal::CaptureStdout();
        const int code = exit_code_of(body);
        return {code, testing::internal::GetCapturedStdout()};
    }
};

TEST_F(MemPoolTest, InitTakesOneZeroedHeapBlockAndFreeGivesItBack) {
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(size_t(end() - start()), POOL_BYTES);
    EXPECT_EQ(memory_pool.game_top, start());
    EXPECT_EQ(memory_pool.level_start, start());
    EXPECT_EQ(memory_pool.level_top, start());
    EXPECT_TRUE(all_zero(start(), POOL_BYTES));

    testing::internal::CaptureStdout();
    MemLeakReport();
    const std::string listed = testing::internal::GetCapturedStdout();
    EXPECT_NE(listed.find("Memory block size 4096 at "), std::string::npos) << listed;
    EXPECT_NE(listed.find("  from MemAlloc in memblock at line "), std::string::npos) << listed;

    memblock_free();
    testing::internal::CaptureStdout();
    MemLeakReport();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(MemPoolTest, FailedInitPrintsItsMessageAndEndsWith1) {
    // A pool of 0 KB is a heap request of 0 bytes, which always fails.
    memblock_free();
    memory_pool.pool_size_kb = 0;
    testing::internal::CaptureStderr();
    const auto [code, out] = ends([] { memblock_init(); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "Insufficient memory available for ZUL\n");
    // A player who started the game from a terminal sees it on standard error too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Insufficient memory available for ZUL\n");
}

TEST_F(MemPoolTest, SizesAreRoundedUpToEight) {
    const struct {
        uint32_t size;
        size_t taken;
    } cases[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {4095, 4096}};
    const struct {
        const char* name;
        void* (*alloc)(uint32_t);
    } allocators[] = {{"game_alloc", game_alloc}, {"level_alloc", level_alloc}};

    for (const auto& a : allocators) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << a.name << " " << c.size);
            fresh_pool();
            uint8_t* p = take(a.alloc, c.size);
            EXPECT_EQ(p, start());
            EXPECT_EQ(size_t(take(a.alloc, 0) - p), c.taken);
        }
    }
}

TEST_F(MemPoolTest, GameAllocEmptiesTheLevelArea) {
    uint8_t* level = take(level_alloc, 100);
    std::memset(level, 0x5A, 100);

    uint8_t* game = take(game_alloc, 16);
    EXPECT_EQ(game, start());
    EXPECT_EQ(memory_pool.level_start, start() + 16);
    EXPECT_EQ(memory_pool.level_top, start() + 16);
    EXPECT_EQ(take(level_alloc, 8), start() + 16);
    EXPECT_TRUE(all_zero(start(), 104));  // neither block sees the old level data
}

TEST_F(MemPoolTest, LevelAreaResetKeepsTheGameAreaAndZeroesTheRest) {
    uint8_t* game = take(game_alloc, 32);
    std::memset(game, 0x11, 32);
    std::memset(take(level_alloc, 200), 0x22, 200);
    std::memset(take(mto_alloc, 100), 0x33, 104);
    std::memset(take(corridor_alloc, 50), 0x44, 56);
    std::memset(take(corridor_alloc, 60), 0x55, 64);

    level_area_reset();
    EXPECT_EQ(memory_pool.level_start, start() + 32);
    EXPECT_EQ(memory_pool.level_top, start() + 32);
    for (int i = 0; i < 32; i++) EXPECT_EQ(game[i], 0x11);
    EXPECT_TRUE(all_zero(start() + 32, POOL_BYTES - 32));

    // The old overlay no longer bounds the level area.
    EXPECT_EQ(take(level_alloc, 8), start() + 32);
    EXPECT_EQ(take(level_alloc, 4000), start() + 40);
}

// Level after level, each writing all it is given in every part of the area (the level
// area, given back and taken again, the overlay, both corridor slots, a slot released and
// taken at another size): every reset leaves the whole level area zero, however far the
// levels before it reached.
TEST_F(MemPoolTest, EveryResetZeroesAllThatAnyLevelBeforeItWrote) {
    const auto fill = [](uint8_t* p, size_t n, uint8_t v) { std::memset(p, v, n); };
    uint8_t* game = take(game_alloc, 16);
    fill(game, 16, 0x11);
    const auto area_zero = [&] { return all_zero(start() + 16, POOL_BYTES - 16); };
    // The first level reaches to the pool's end at both sides.
    fill(take(level_alloc, 500), 500, 0x21);
    fill(take(mto_alloc, 1000), 1000, 0x22);
    fill(take(corridor_alloc, 300), 304, 0x23);
    uint8_t* high = take(corridor_alloc, 900);
    fill(high, 904, 0x24);
    corridor_release(high);
    fill(take(corridor_alloc, 100), 104, 0x25);
    level_area_reset();
    EXPECT_TRUE(area_zero());
    // The second writes less, and gives some of its level area back.
    uint8_t* level = take(level_alloc, 800);
    fill(level, 800, 0x31);
    level_give_back(level + 400);
    fill(take(level_alloc, 200), 200, 0x32);
    level_area_reset();
    EXPECT_TRUE(area_zero());
    // The third only a level area, after the game area grew into the old one.
    fill(take(level_alloc, 64), 64, 0x41);
    uint8_t* more_game = take(game_alloc, 8);
    EXPECT_TRUE(all_zero(more_game, 8));
    fill(take(level_alloc, 3000), 3000, 0x42);
    level_area_reset();
    EXPECT_TRUE(all_zero(start() + 24, POOL_BYTES - 24));
    for (int i = 0; i < 16; i++) EXPECT_EQ(game[i], 0x11);
}

// ---- running out ----

struct OutOfMemoryCase {
    const char* name;
    void (*body)();
    bool out_of_memory;
};

const OutOfMemoryCase out_of_memory_cases[] = {
    {"game fills the pool", [] { game_alloc(4000); game_alloc(96); }, false},
    {"game 1 byte past the end", [] { game_alloc(4000); game_alloc(97); }, true},
    {"game 0xFFFFFFFF", [] { game_alloc(0xFFFFFFFF); }, true},
    {"level fills the pool", [] { level_alloc(4096); level_alloc(0); }, false},
    {"level 1 byte past the end", [] { level_alloc(4096); level_alloc(1); }, true},
    {"level 0xFFFFFFFF", [] { level_alloc(0xFFFFFFFF); }, true},
    {"level 0xFFFFFFF9", [] { level_alloc(0xFFFFFFF9); }, true},
    {"overlay fills the rest", [] { level_alloc(8); mto_alloc(4088); }, false},
    {"overlay past the end", [] { level_alloc(8); mto_alloc(4089); }, true},
    {"overlay 0xFFFFFFFF", [] { mto_alloc(0xFFFFFFFF); }, true},
    // The overlay lies right behind the level area: the level area may not grow into it.
    {"level into the overlay", [] { level_alloc(64); mto_alloc(64); level_alloc(8); }, true},
    {"game up to the overlay", [] { level_alloc(64); mto_alloc(64); game_alloc(64); }, false},
    {"game into the overlay", [] { level_alloc(64); mto_alloc(64); game_alloc(72); }, true},
    {"corridor without an overlay", [] { corridor_alloc(8); }, true},
    {"corridor 0xFFFFFFFF", [] { mto_alloc(8); corridor_alloc(0xFFFFFFFF); }, true},
};

TEST_F(MemPoolTest, RunningOutShowsOomAndEndsWith999) {
    for (const OutOfMemoryCase& c : out_of_memory_cases) {
        SCOPED_TRACE(c.name);
        fresh_pool();
        std::filesystem::remove("debug.err");
        const auto [code, out] = ends(c.body);
        if (c.out_of_memory) {
            EXPECT_EQ(code, 999);
            EXPECT_EQ(out.rfind("OOM\n", 0), 0u) << out;
            EXPECT_EQ(read_text_file("debug.err"), "OOM\n");
        } else {
            EXPECT_EQ(code, -1);
            EXPECT_EQ(out, "");
        }
    }
}

TEST_F(MemPoolTest, OutOfMemoryShowsTheTextOfTheLanguageWhenTheTableHasIt) {
    fresh_pool();
    datakit::Bytes table = datakit::text_table({{"OOM", datakit::text_item("Not enough memory")}});
    font_table_install(table.data(), uint32_t(table.size()), "MISC\\ZULFONT.FTI");
    const auto [code, out] = ends([] { memblock_out_of_memory(); });
    EXPECT_EQ(code, 999);
    EXPECT_EQ(out.rfind("Not enough memory\n", 0), 0u) << out;
    // An item that does not end inside the table is not shown as text.
    datakit::Bytes cut = datakit::text_table({{"OOM", datakit::Bytes{'N', 'o'}}});
    font_table_install(cut.data(), uint32_t(cut.size()), "MISC\\ZULFONT.FTI");
    const auto [code2, out2] = ends([] { memblock_out_of_memory(); });
    EXPECT_EQ(code2, 999);
    EXPECT_EQ(out2.rfind("OOM\n", 0), 0u) << out2;
    font_table_forget();
}

// ---- overlay and corridors ----

// Level area 72, overlay 3000: a corridor area of 1024 bytes at the top of the pool.
void lay_out_corridors() {
    level_alloc(72);
    mto_alloc(3000);
}

TEST_F(MemPoolTest, OverlaySitsBehindTheLevelAreaAndCorridorsFillTheRest) {
    lay_out_corridors();
    EXPECT_EQ(memory_pool.overlay_start, start() + 72);
    EXPECT_EQ(memory_pool.overlay_size, 3000u);
    EXPECT_EQ(memory_pool.corridor_start, start() + 3072);
    EXPECT_EQ(memory_pool.corridor_area_size, 1024u);

    uint8_t* a = take(corridor_alloc, 100);
    uint8_t* b = take(corridor_alloc, 200);
    EXPECT_EQ(a, start() + 3072);
    EXPECT_EQ(b, end() - 200);

    corridor_release(a);
    uint8_t* c = take(corridor_alloc, 50);
    EXPECT_EQ(c, start() + 3072);  // the first slot again
    corridor_release(b);
    uint8_t* d = take(corridor_alloc, 300);
    EXPECT_EQ(d, end() - 304);
    std::memset(c, 0x66, 56);
    std::memset(d, 0x77, 304);

    const auto [code, out] = ends([] { corridor_alloc(8); });
    EXPECT_EQ(code, 999);
    EXPECT_EQ(out.rfind("3 Cooridors not allowed for arena\n", 0), 0u) << out;
    EXPECT_EQ(read_text_file("debug.err"), "3 Cooridors not allowed for arena\n");

    // The next level start lays the overlay out anew, with both slots free again.
    mto_alloc(3000);
    EXPECT_EQ(take(corridor_alloc, 1000), start() + 3072);
    EXPECT_EQ(take(corridor_alloc, 24), end() - 24);
}

TEST_F(MemPoolTest, ReleaseOfAnAddressThatStartsNoSlotInUseFreesNothing) {
    lay_out_corridors();
    uint8_t* a = take(corridor_alloc, 100);
    uint8_t* b = take(corridor_alloc, 200);
    const struct {
        const char* what;
        void* address;
    } cases[] = {
        {"null", nullptr},
        {"inside the first slot", a + 8},
        {"inside the second slot", b + 100},
        {"the pool end", end()},
        {"the overlay", memory_pool.overlay_start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("debug.err");
        corridor_release(c.address);
        EXPECT_EQ(memory_pool.first_slot_size, 104u);
        EXPECT_EQ(memory_pool.second_slot_size, 200u);
        char line[128];
        std::snprintf(line, sizeof line, "corridor_release: %p is not the start of a corridor in use, nothing freed\n",
                      c.address);
        EXPECT_EQ(read_text_file("debug.err"), line);
    }
    // Both slots still hold their geometry, so a third corridor is refused.
    EXPECT_EQ(ends([] { corridor_alloc(8); }).first, 999);

    // A slot already free is not freed again: the other keeps its geometry.
    for (uint8_t* slot : {a, b}) {
        corridor_release(slot);
        std::filesystem::remove("debug.err");
        corridor_release(slot);
        EXPECT_NE(read_text_file("debug.err").find("nothing freed"), std::string::npos);
    }
    EXPECT_EQ(memory_pool.first_slot_size, 0u);
    EXPECT_EQ(memory_pool.second_slot_size, 0u);
    uint8_t* first = take(corridor_alloc, 16);
    std::filesystem::remove("debug.err");
    corridor_release(memory_pool.corridor_start + 1024);  // where a free second slot would start
    EXPECT_EQ(memory_pool.first_slot_size, 16u);
    EXPECT_EQ(take(corridor_alloc, 24), end() - 24);
    EXPECT_EQ(first, start() + 3072);
}

TEST_F(MemPoolTest, EmptyingTheLevelAreaFirstMakesItsHoldersForget) {
    static int forgets = 0;
    static uint8_t* held = nullptr;
    const LevelForget forget = [] {
        held = nullptr;
        ++forgets;
    };
    forgets = 0;
    level_area_forget_add(forget);
    level_area_forget_add(forget);  // once only
    const std::function<void()> empties[] = {level_area_reset, [] { game_alloc(8); }, fresh_pool};
    int expected = 0;
    for (const auto& empty : empties) {
        held = take(level_alloc, 16);
        empty();
        EXPECT_EQ(held, nullptr);
        EXPECT_EQ(forgets, ++expected);
    }
    // Nothing else in the pool forgets: level memory may be taken while the handle lives.
    held = take(level_alloc, 16);
    take(mto_alloc, 8);
    take(corridor_alloc, 8);
    EXPECT_NE(held, nullptr);
    EXPECT_EQ(forgets, expected);
}

TEST_F(MemPoolTest, TwoCorridorsMayFillTheAreaButNotExceedIt) {
    const struct {
        uint32_t first, second;
        bool out_of_memory;
    } cases[] = {
        {512, 512, false}, {512, 520, true}, {1000, 24, false}, {1000, 25, true}, {1024, 0, false}, {1025, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.second);
        fresh_pool();
        lay_out_corridors();
        std::filesystem::remove("debug.err");
        const int code = ends([&] {
                             corridor_alloc(c.first);
                             if (c.second) corridor_alloc(c.second);
                         }).first;
        EXPECT_EQ(code, c.out_of_memory ? 999 : -1);
        EXPECT_EQ(read_text_file("debug.err"), c.out_of_memory ? "OOM\n" : "");
    }
}

TEST_F(MemPoolTest, ReportLogsTheSizeOfEveryArea) {
    game_alloc(16);
    level_alloc(20);
    mto_alloc(1000);
    corridor_alloc(100);
    corridor_alloc(9);
    memblock_report();
    EXPECT_EQ(read_text_file("debug.err"),
              "Total memblock size     4096\n"
              "Total game memory         16\n"
              "Total level memory        24\n"
              "Total mto               1000\n"
              "Used corridor            120\n"
              "Avail corridor          2936\n");
}

}  // namespace
