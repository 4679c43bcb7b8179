// The demo data set holds every file the program opens fatally at start-up.
#include <cstdio>
#include <cstring>
#include <vector>

#include "datakit/demo.h"
#include "host/headless/headless.h"
#include "platform/config.h"
#include "platform/display.h"
#include "platform/entry.h"
#include "platform/fonttable.h"
#include "platform/input.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/readbin.h"
#include "support/test_support.h"
#include "render/hud.h"
#include "world/ruderuza.h"

namespace {

class DemoDataTest : public GameTest {};

TEST_F(DemoDataTest, StartUpFilesAreThereAndWellFormed) {
    ASSERT_TRUE(datakit::build_demo(dir.string()));
    uint8_t* table = nullptr;
    memory_pool.pool_size_kb = 128;  // the table with the menus' texts is above 64 KB
    memblock_init();
    uint32_t size = read_blob_hd("MISC\\ZULFONT.FTI", &table, game_alloc);
    ASSERT_GE(size, 4u);
    uint32_t count = read_le32(table);
    ASSERT_LE(4 + 12 * uint64_t(count), size);
    bool palette = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = table + 4 + 12 * i;
        uint32_t offset = read_le32(entry + 8);
        EXPECT_LT(offset, size);
        if (std::memcmp(entry, "SYS_PAL\0", 8) == 0) {
            palette = true;
            EXPECT_LE(uint64_t(offset) + 192, size);
            EXPECT_EQ(table[offset] | table[offset + 1] | table[offset + 2], 0);  // colour 0 black
        }
    }
    EXPECT_TRUE(palette);
    memblock_free();
    memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
}

// The demo's configuration points the game at it; one the player changed is kept.
TEST_F(DemoDataTest, ConfigurationIsWrittenOnceAndThenKept) {
    ASSERT_TRUE(datakit::build_demo(dir.string()));
    const std::string first = read_text_file(dir / "ZUL.CFG");
    EXPECT_NE(first.find("cddata = " + dir.string() + "\n"), std::string::npos) << first;
    put_file(dir / "ZUL.CFG", first + "Skill = 2\n");
    ASSERT_TRUE(datakit::build_demo(dir.string()));
    EXPECT_EQ(read_text_file(dir / "ZUL.CFG"), first + "Skill = 2\n");
}

// Every file the start-up opens fatally is in the data set: the program runs on it.
TEST_F(DemoDataTest, ProgramStartsOnTheDemoDataAndEndsWhenTheWindowCloses) {
    ASSERT_TRUE(datakit::build_demo(dir.string()));
    MemResetForTests();
    memory_pool = MemoryPool{};
    keys_release();
    run_program_until_window_closes();
    EXPECT_EQ(scene_palette[3], 17);  // the demo's system colours were installed
    EXPECT_EQ(font_table, nullptr);    // and forgotten with the pool
    MemResetForTests();
    memory_pool = MemoryPool{};
    memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
}

// Every file and bundle name the level start of a new game (level 7) looks up fatally.
TEST_F(DemoDataTest, FirstLevelHasEveryFileAndPictureTheLevelStartNeeds) {
    ASSERT_TRUE(datakit::build_demo(dir.string()));
    for (const char* file : {"MISC/LOAD_7.LBB", "RUDERUZA/RURIDEZI.BNI", "RUDERUZA/RUDERUZA.SNI",
                             "RUDERUZA/LEVEL7/LEVEL7S.MTI", "RUDERUZA/LEVEL7/LEVEL7.CMI",
                             "RUDERUZA/LEVEL7/LEVEL7.DTI", "RUDERUZA/LEVEL7/LEVEL7O.MTO",
                             "RUDERUZA/LEVEL7/LEVEL7S.SNI", "RUDERUZA/LEVEL7/LEVEL7O.SNI"})
        EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
    memory_pool.pool_size_kb = 4096;
    memblock_init();
    font_table_loaded = true;
    std::snprintf(config.cddata, sizeof config.cddata, "%s", dir.c_str());
    config.hduse = 1;
    bni_load("RUDERUZA\\RURIDEZI.BNI");
    std::vector<const char*> names = {"SNIPERS1", "SNIPERS2", "SNIPERGA", "BOMBTARG", "CROSS", "BHOLE", "BHOLE2"};
    names.insert(names.end(), level_animation_names, level_animation_names + LEVEL_ANIMATIONS);
    for (const char* name : hud_level_names)
        if (name) names.push_back(name);
    for (const char* name : names) EXPECT_NE(bni_find(name), nullptr) << name;
    // The pictures are whole: the accessors end the program on one that does not fit.
    int w = 0, h = 0, count = 0;
    uint8_t* pixels = nullptr;
    EXPECT_EQ(exit_code_of([&] {
                  bni_get_picture("BHOLE", &w, &h, &count, &pixels);
                  bni_get_picture("BHOLE2", &w, &h, &count, &pixels);
              }),
              -1);
    font_table_loaded = false;
    memblock_free();
    memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
}

}  // namespace
