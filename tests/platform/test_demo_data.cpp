// The demo data set holds every file the program opens fatally at start-up.
#include <cstring>

#include "datakit/demo.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/readbin.h"
#include "support/test_support.h"

namespace {

class DemoDataTest : public GameTest {};

TEST_F(DemoDataTest, StartUpFilesAreThereAndWellFormed) {
    ASSERT_TRUE(datakit::build_demo(dir.string()));
    uint8_t* table = nullptr;
    memory_pool.pool_size_kb = 64;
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

}  // namespace
