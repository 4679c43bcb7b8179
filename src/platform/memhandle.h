// 32-bit references to data in memory, for the fields of shared records that point at
// level data (a native pointer is 8 bytes here and the records keep their sizes).
//
// A handle names a byte of the memory pool (bit 31 clear: pool offset + 1) or of a heap
// block registered here (bit 31 set).  Large blocks (bit 30 clear) have 16 slots in bits
// 26-29 and offsets in bits 0-25; small blocks (bit 30 set), of which a level keeps one per
// arena material table, have 1024 slots in bits 20-29 and offsets in bits 0-19.  0 is null.  A handle is only ever turned back into an address through
// mem_resolve, which checks that the bytes asked for lie inside the pool or the block.
#pragma once

#include <cstddef>
#include <cstdint>

using MemHandle = uint32_t;

constexpr MemHandle MEM_HANDLE_NULL = 0;
constexpr int MEM_BLOCK_SLOTS = 1024;       // blocks of at most MEM_SMALL_BLOCK_MAX bytes
constexpr int MEM_LARGE_BLOCK_SLOTS = 16;   // larger ones, up to MEM_BLOCK_MAX
constexpr size_t MEM_SMALL_BLOCK_MAX = size_t(1) << 20;
constexpr size_t MEM_BLOCK_MAX = size_t(1) << 26;

// The handle of p, or 0 when p is null or lies outside the pool and every registered block.
MemHandle mem_handle(const void* p);
// The address of the first of bytes bytes at h, or null when h is 0, names memory that is
// gone, or the bytes run past the end of the pool or block.
uint8_t* mem_resolve(MemHandle h, uint64_t bytes);
// Bytes from h to the end of its pool or block, 0 for a handle that resolves to nothing.
uint64_t mem_extent(MemHandle h);

template <typename T>
T* mem_ref(MemHandle h, uint64_t count = 1) {
    return reinterpret_cast<T*>(mem_resolve(h, count * sizeof(T)));
}

// Makes a heap block addressable by handles until it is unregistered; false when every
// slot of its size class is taken or the block is larger than MEM_BLOCK_MAX.
bool mem_block_register(const void* base, size_t size);
// Forgets the block that starts at base (its handles then resolve to nothing).
void mem_block_unregister(const void* base);
// Forgets every registered block (tests start clean).
void mem_handles_reset();
