// The debug heap: every block carries a header with a magic, its size, its place in the
// live list and the file and line that asked for it, optionally framed by two guards.
#pragma once

#include <cstddef>
#include <cstdint>

// Debug flags given to MemInit; any non-zero value turns headers and the live list on.
constexpr int32_t MEM_FLAG_GUARDS = 1 << 0;
constexpr int32_t MEM_FLAG_LEAKS = 1 << 2;

constexpr uint32_t MEM_MAGIC = 0x12345678;        // MemAlloc blocks
constexpr uint32_t MEM_MAGIC_LEVEL = 0x12345679;  // MemAllocLevel blocks
constexpr uint32_t MEM_MAGIC_FREED = 0x33ABCDEF;
constexpr uint32_t MEM_MAGIC_HEAD = 0x71625344;   // the live list's head record
constexpr size_t MEM_GUARD_SIZE = 16;
constexpr size_t MEM_FILE_SIZE = 20;

// In front of every debug block.  Aligned so that the data behind it (and behind the
// front guard, itself 16 bytes) is aligned for any type.
struct alignas(alignof(std::max_align_t)) MemHeader {
    uint32_t magic;
    size_t size;
    MemHeader* next;
    MemHeader* prev;
    char file[MEM_FILE_SIZE];  // base name of the caller's source path
    uint32_t line;             // 16 bits, zero-extended
};
static_assert(sizeof(MemHeader) % alignof(std::max_align_t) == 0);
static_assert(MEM_GUARD_SIZE % alignof(std::max_align_t) == 0);

void MemInit(int32_t flags);
// Null for a size of 0 and when the heap cannot give the block.
void* MemAlloc(size_t size, const char* file, int line);
// MemAlloc of a block that starts as zero bytes.
void* MemAllocZeroed(size_t size, const char* file, int line);
void* MemAllocLevel(size_t size, const char* file, int line);
// A block that does not verify is reported and kept, never freed.
void MemFree(void* pointer, const char* file, int line);
void MemRelease(void* pointer, const char* file, int line);
// End the program with code 999 when the block cannot be had.
void* MemAllocOrExit(size_t size, const char* tag, const char* file, int line);
void* MemAllocLevelOrExit(size_t size, const char* tag, const char* file, int line);

// The header in front of a debug block's data (null without debug flags).
MemHeader* MemHeaderOf(void* data);
// 1 when the block's magic is sound; corrupt guards are reported and repaired.
int MemVfy(MemHeader* header);
// Verifies every live block, then lists those still allocated (leak flag only).
void MemLeakReport();
// Called after every corruption report: a place for a debugger breakpoint.
void MemBreakHook();
// The file name of path without folders and extension, at most limit - 1 characters.
void MemBaseName(int limit, char* out, const char* path);

// Frees every live debug block and forgets MemInit, so each test starts clean.
void MemResetForTests();

#define MEM_ALLOC(size) MemAlloc((size), __FILE__, __LINE__)
#define MEM_ALLOC_LEVEL(size) MemAllocLevel((size), __FILE__, __LINE__)
#define MEM_FREE(pointer) MemFree((pointer), __FILE__, __LINE__)
#define MEM_ALLOC_OR_EXIT(size, tag) MemAllocOrExit((size), (tag), __FILE__, __LINE__)
#define MEM_ALLOC_LEVEL_OR_EXIT(size, tag) MemAllocLevelOrExit((size), (tag), __FILE__, __LINE__)
