#include "platform/memhandle.h"

#include "platform/memblock.h"

namespace {

constexpr uint32_t BLOCK_BIT = 0x80000000u;
constexpr int SLOT_SHIFT = 26;
constexpr uint32_t OFFSET_MASK = (1u << SLOT_SHIFT) - 1;

struct Block {
    const uint8_t* base;  // null for a free slot
    size_t size;
};
Block blocks[MEM_BLOCK_SLOTS];

// The start and size of the memory h lies in, and its offset there; false for none.
bool locate(MemHandle h, const uint8_t** base, uint64_t* size, uint64_t* offset) {
    if (h == MEM_HANDLE_NULL) return false;
    if (!(h & BLOCK_BIT)) {
        if (!memory_pool.pool_start) return false;
        *base = memory_pool.pool_start;
        *size = uint64_t(memory_pool.pool_end - memory_pool.pool_start);
        *offset = h - 1;
    } else {
        const Block& b = blocks[(h >> SLOT_SHIFT) & (MEM_BLOCK_SLOTS - 1)];
        if (!b.base) return false;
        *base = b.base;
        *size = b.size;
        *offset = h & OFFSET_MASK;
    }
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
        if (offset + 1 < BLOCK_BIT) return MemHandle(offset + 1);
    }
    for (int slot = 0; slot < MEM_BLOCK_SLOTS; ++slot) {
        const Block& b = blocks[slot];
        const auto start = reinterpret_cast<uintptr_t>(b.base);
        if (b.base && at >= start && at - start < b.size)
            return BLOCK_BIT | (uint32_t(slot) << SLOT_SHIFT) | uint32_t(at - start);
    }
    return MEM_HANDLE_NULL;
}

uint8_t* mem_resolve(MemHandle h, uint64_t bytes) {
    const uint8_t* base;
    uint64_t size, offset;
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
    for (Block& b : blocks)
        if (!b.base) {
            b = Block{static_cast<const uint8_t*>(base), size};
            return true;
        }
    return false;
}

void mem_block_unregister(const void* base) {
    if (!base) return;
    for (Block& b : blocks)
        if (b.base == base) b = Block{};
}

void mem_handles_reset() {
    for (Block& b : blocks) b = Block{};
}
