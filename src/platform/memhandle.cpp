/*
 * Translates between native addresses and 32-bit handles, using the memory pool's bounds and two
 * static tables of registered heap blocks. mem_handle searches the pool and then the tables, while
 * mem_resolve and mem_extent both decode through locate. A block has to be registered before a
 * handle to it can be made. Freed slots are filled again, so holders must drop their handles when
 * a block is unregistered.
 */
#include "platform/memhandle.h"

#include "platform/memblock.h"

namespace {

constexpr uint32_t BLOCK_BIT = 0x80000000u;
constexpr uint32_t SMALL_BIT = 0x40000000u;
constexpr int LARGE_SHIFT = 26;
constexpr int SMALL_SHIFT = 20;
constexpr uint32_t LARGE_OFFSET_MASK = (1u << LARGE_SHIFT) - 1;
constexpr uint32_t SMALL_OFFSET_MASK = (1u << SMALL_SHIFT) - 1;
static_assert(MEM_SMALL_BLOCK_MAX == size_t(1) << SMALL_SHIFT && MEM_BLOCK_MAX == size_t(1) << LARGE_SHIFT);
// The slot number fills the bits between the shift and bit 30: 10 bits for 1024 small slots, 4
// bits for 16 large ones. Powers of two are needed because locate uses count - 1 as a mask.
static_assert(MEM_BLOCK_SLOTS == 1 << (30 - SMALL_SHIFT) && MEM_LARGE_BLOCK_SLOTS == 1 << (30 - LARGE_SHIFT));

struct Block {
    const uint8_t* base;  // null for a free slot
    size_t size;
};
struct BlockClass {
    Block* slots;
    int count;
    int used_top;  // one past the highest slot in use, so lookups by address scan no further
    uint32_t tag;
    int shift;
};
Block small_blocks[MEM_BLOCK_SLOTS];
Block large_blocks[MEM_LARGE_BLOCK_SLOTS];
// Small blocks must stay at index 0 and large ones at 1, as locate and mem_block_register pick by
// these indices.
BlockClass classes[2] = {
    {small_blocks, MEM_BLOCK_SLOTS, 0, BLOCK_BIT | SMALL_BIT, SMALL_SHIFT},
    {large_blocks, MEM_LARGE_BLOCK_SLOTS, 0, BLOCK_BIT, LARGE_SHIFT},
};

// The start and size of the memory h lies in, and its offset there; false for none.
bool locate(MemHandle h, const uint8_t** base, uint64_t* size, uint64_t* offset) {
    if (h == MEM_HANDLE_NULL) return false;
    if (!(h & BLOCK_BIT)) {
        if (!memory_pool.pool_start) return false;
        *base = memory_pool.pool_start;
        *size = uint64_t(memory_pool.pool_end - memory_pool.pool_start);
        *offset = h - 1;
    } else {
        const bool small = (h & SMALL_BIT) != 0;
        const BlockClass& c = classes[small ? 0 : 1];
        // 0xC0300010 is small slot 3 at offset 0x10; 0x88000010 is large slot 2 at offset 0x10.
        const Block& b = c.slots[((h & ~(BLOCK_BIT | SMALL_BIT)) >> c.shift) & uint32_t(c.count - 1)];
        if (!b.base) return false;
        *base = b.base;
        *size = b.size;
        *offset = h & (small ? SMALL_OFFSET_MASK : LARGE_OFFSET_MASK);
    }
    // A handle must name an existing byte, so size - offset is at least 1 for the callers and
    // cannot wrap.
    return *offset < *size;
}

}  // namespace

MemHandle mem_handle(const void* p) {
    if (!p) return MEM_HANDLE_NULL;
    const auto* q = static_cast<const uint8_t*>(p);
    const MemoryPool& m = memory_pool;
    // Comparing addresses of unrelated objects goes through integers.
    const auto at = reinterpret_cast<uintptr_t>(q);
    if (m.pool_start && at >= reinterpret_cast<uintptr_t>(m.pool_start) &&
        at < reinterpret_cast<uintptr_t>(m.pool_end)) {
        const uint64_t offset = at - reinterpret_cast<uintptr_t>(m.pool_start);
        // The added 1 keeps the pool's first byte from becoming the null handle, and the test
        // keeps bit 31 clear.
        if (offset + 1 < BLOCK_BIT) return MemHandle(offset + 1);
    }
    for (const BlockClass& c : classes)
        for (int slot = 0; slot < c.used_top; ++slot) {
            const Block& b = c.slots[slot];
            const auto start = reinterpret_cast<uintptr_t>(b.base);
            if (b.base && at >= start && at - start < b.size)
                return c.tag | (uint32_t(slot) << c.shift) | uint32_t(at - start);
        }
    return MEM_HANDLE_NULL;
}

uint8_t* mem_resolve(MemHandle h, uint64_t bytes) {
    const uint8_t* base;
    uint64_t size, offset;
    // Comparing with size - offset avoids the overflow that offset + bytes could have. A count of
    // 0 passes for a valid handle.
    if (!locate(h, &base, &size, &offset) || bytes > size - offset) return nullptr;
    return const_cast<uint8_t*>(base) + offset;
}

uint64_t mem_extent(MemHandle h) {
    const uint8_t* base;
    uint64_t size, offset;
    return locate(h, &base, &size, &offset) ? size - offset : 0;
}

bool mem_block_register(const void* base, size_t size) {
    if (!base || size == 0 || size > MEM_BLOCK_MAX) return false;
    // The size alone picks the table: when the small slots are full, a small block is refused even
    // if large slots are free.
    BlockClass& c = classes[size <= MEM_SMALL_BLOCK_MAX ? 0 : 1];
    for (int slot = 0; slot < c.count; ++slot) {
        Block& b = c.slots[slot];
        if (b.base) continue;
        b = Block{static_cast<const uint8_t*>(base), size};
        if (slot >= c.used_top) c.used_top = slot + 1;
        return true;
    }
    return false;
}

void mem_block_unregister(const void* base) {
    if (!base) return;
    for (BlockClass& c : classes) {
        // The scan goes on after a match, so a base registered twice loses both slots.
        for (int slot = 0; slot < c.used_top; ++slot)
            if (c.slots[slot].base == base) c.slots[slot] = Block{};
        while (c.used_top > 0 && !c.slots[c.used_top - 1].base) --c.used_top;
    }
}

void mem_handles_reset() {
    for (BlockClass& c : classes) {
        for (int slot = 0; slot < c.count; ++slot) c.slots[slot] = Block{};
        c.used_top = 0;
    }
}
