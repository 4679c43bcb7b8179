/*
 * Checks that an address in the pool or in a registered block can be turned into a handle and
 * back. mem_handle makes the handle, and mem_resolve gives the pointer back only if the asked
 * number of bytes still fits behind it. Pool addresses work as long as the pool exists, while
 * other memory has to pass through mem_block_register first. Registrations outlive a single call,
 * so the tests that fill the slots end with mem_handles_reset.
 */
#include "platform/memhandle.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/memblock.h"
#include "support/test_support.h"

namespace {

class MemHandleTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // Must be set before memblock_init, which sizes the pool from it.
        memory_pool.pool_size_kb = 1024;
        memblock_init();
    }
    void TearDown() override {
        memblock_free();
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        GameTest::TearDown();
    }
};

TEST_F(MemHandleTest, PoolHandlesResolveWithinThePool) {
    uint8_t* const start = memory_pool.pool_start;
    const uint64_t size = uint64_t(memory_pool.pool_end - start);
    EXPECT_EQ(mem_handle(nullptr), MEM_HANDLE_NULL);
    EXPECT_EQ(mem_resolve(MEM_HANDLE_NULL, 0), nullptr);
    // At the last offset, size - 1, one byte is left: a length of 1 resolves and 2 gives null.
    for (const uint64_t at : {uint64_t(0), uint64_t(1), size / 2, size - 1}) {
        const MemHandle h = mem_handle(start + at);
        ASSERT_NE(h, MEM_HANDLE_NULL) << at;
        EXPECT_EQ(mem_resolve(h, size - at), start + at) << at;
        EXPECT_EQ(mem_resolve(h, size - at + 1), nullptr) << at;  // one byte past the pool
        EXPECT_EQ(mem_extent(h), size - at);
    }
    EXPECT_EQ(mem_handle(memory_pool.pool_end), MEM_HANDLE_NULL);
    int outside = 0;
    EXPECT_EQ(mem_handle(&outside), MEM_HANDLE_NULL);
    const MemHandle h = mem_handle(start + 10);
    memblock_free();
    EXPECT_EQ(mem_resolve(h, 1), nullptr);  // the pool is gone
    memblock_init();
}

TEST_F(MemHandleTest, RegisteredBlocksResolveUntilForgotten) {
    std::vector<uint8_t> a(100), b(50);
    EXPECT_EQ(mem_handle(a.data()), MEM_HANDLE_NULL);
    ASSERT_TRUE(mem_block_register(a.data(), a.size()));
    ASSERT_TRUE(mem_block_register(b.data(), b.size()));
    // 40 into 100 bytes leaves 60, so 60 resolves and 61 does not; 49 is the last byte of b.
    const MemHandle ha = mem_handle(a.data() + 40), hb = mem_handle(b.data() + 49);
    EXPECT_EQ(mem_resolve(ha, 60), a.data() + 40);
    EXPECT_EQ(mem_resolve(ha, 61), nullptr);
    EXPECT_EQ(mem_resolve(hb, 1), b.data() + 49);
    EXPECT_EQ(mem_handle(a.data() + 100), MEM_HANDLE_NULL);
    mem_block_unregister(a.data());
    // The vector is still alive here, so null comes from the lost registration alone.
    EXPECT_EQ(mem_resolve(ha, 1), nullptr);
    EXPECT_EQ(mem_resolve(hb, 1), b.data() + 49);

    EXPECT_FALSE(mem_block_register(b.data(), 0));
    EXPECT_FALSE(mem_block_register(b.data(), MEM_BLOCK_MAX + 1));
    std::vector<std::vector<uint8_t>> many(MEM_BLOCK_SLOTS, std::vector<uint8_t>(4));
    // b still holds a slot, so one block of many is refused and the count stops at
    // MEM_BLOCK_SLOTS.
    int taken = 1;  // b
    for (auto& m : many) taken += mem_block_register(m.data(), m.size()) ? 1 : 0;
    EXPECT_EQ(taken, MEM_BLOCK_SLOTS);
    mem_handles_reset();
    EXPECT_EQ(mem_resolve(hb, 1), nullptr);
}

// Blocks above 1 MB take slots of their own, so a level's many small tables leave room for
// them, and both kinds resolve to the last byte.
TEST_F(MemHandleTest, LargeAndSmallBlocksHaveSlotsOfTheirOwn) {
    std::vector<std::vector<uint8_t>> small(MEM_BLOCK_SLOTS, std::vector<uint8_t>(8));
    for (auto& m : small) ASSERT_TRUE(mem_block_register(m.data(), m.size()));
    std::vector<uint8_t> extra(8);
    EXPECT_FALSE(mem_block_register(extra.data(), extra.size()));
    // One byte over the small limit is the least that takes a large slot, and these succeed while
    // every small slot is full.
    std::vector<std::vector<uint8_t>> large(MEM_LARGE_BLOCK_SLOTS, std::vector<uint8_t>(MEM_SMALL_BLOCK_MAX + 1));
    for (auto& m : large) ASSERT_TRUE(mem_block_register(m.data(), m.size()));
    EXPECT_FALSE(mem_block_register(extra.data(), MEM_SMALL_BLOCK_MAX + 1));
    const MemHandle last_small = mem_handle(small.back().data() + 7);
    const MemHandle last_large = mem_handle(large.back().data() + MEM_SMALL_BLOCK_MAX);
    EXPECT_EQ(mem_resolve(last_small, 1), small.back().data() + 7);
    EXPECT_EQ(mem_resolve(last_small, 2), nullptr);
    EXPECT_EQ(mem_resolve(last_large, 1), large.back().data() + MEM_SMALL_BLOCK_MAX);
    // A slot freed in the middle is usable again: extra, refused above, now fits.
    mem_block_unregister(small[3].data());
    EXPECT_TRUE(mem_block_register(extra.data(), extra.size()));
    EXPECT_EQ(mem_resolve(mem_handle(extra.data()), 8), extra.data());
    mem_handles_reset();
}

}  // namespace
