// The memory pool: one heap block taken at start-up and handed out by bumping pointers.
//
//   pool start | game area | level area | overlay | corridor slot 1 ... slot 2 | pool end
//
// The game area lives for the run, the level area is emptied at every level boundary, the
// overlay and the two corridor slots are laid out anew behind the level area at level start.
// Nothing in the pool is freed on its own.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t MEMBLOCK_DEFAULT_KB = 10230;

struct MemoryPool {
    uint32_t pool_size_kb;  // set before memblock_init (the command line does)
    uint8_t* pool_start;
    uint8_t* pool_end;
    uint8_t* game_top;
    uint8_t* level_start;
    uint8_t* level_top;
    uint8_t* overlay_start;  // null while no overlay is laid out
    size_t overlay_size;
    uint8_t* corridor_start;
    size_t corridor_area_size;
    size_t first_slot_size;   // at the corridor start, 0 when free
    size_t second_slot_size;  // ending at the pool end, 0 when free
};

extern MemoryPool memory_pool;

// Takes the pool, zeroed; without it the program ends at once with code 1.
void memblock_init();
void memblock_free();

// Every size is rounded up to a multiple of 8; running out ends the program (OOM).
// game_alloc and level_alloc serve as blob allocators, so keep their signature.
// game_alloc empties the level area, as level_area_reset does.
void* game_alloc(uint32_t size);
void level_area_reset();

// Code that keeps a handle into the level area registers how to forget it (once; adding
// the same call again does nothing): every emptying of the level area, and the freeing of
// the pool, calls it first, so nothing reads memory the area hands out again.
using LevelForget = void (*)();
constexpr int LEVEL_FORGET_MAX = 32;  // every module that holds level memory, with room
void level_area_forget_add(LevelForget forget);
void* level_alloc(uint32_t size);
// Gives back the level area from start to its top, zeroed again, when start lies in it
// (anything else is left alone): what a reader took for contents it then refused.
void level_give_back(const void* start);
void* mto_alloc(uint32_t size);
void* corridor_alloc(uint32_t size);
// Frees the slot that starts at start; any other address frees nothing and is logged.
void corridor_release(void* start);

[[noreturn]] void memblock_out_of_memory();
void memblock_report();
