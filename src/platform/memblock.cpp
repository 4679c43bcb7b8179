#include "platform/memblock.h"

#include <cstring>

#include "platform/debuglog.h"
#include "platform/fatalexit.h"
#include "platform/fonttable.h"
#include "platform/memmgr.h"

MemoryPool memory_pool = {MEMBLOCK_DEFAULT_KB, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, 0, nullptr, 0, 0, 0};

namespace {

// In 64 bits, so a request near 4 GB rounds up instead of wrapping to 0.
uint64_t rounded(uint32_t size) { return (uint64_t(size) + 7) & ~uint64_t(7); }

bool fits(uint64_t size, const uint8_t* top, const uint8_t* end) {
    return size <= static_cast<uint64_t>(end - top);
}

// While an overlay is laid out it sits right behind the level area, so the game and
// level areas end where it starts.
uint8_t* level_limit() { return memory_pool.overlay_start ? memory_pool.overlay_start : memory_pool.pool_end; }

LevelForget level_forgets[LEVEL_FORGET_MAX];
int level_forget_count = 0;

void forget_level_handles() {
    for (int i = 0; i < level_forget_count; ++i) level_forgets[i]();
}

void clear_overlay() {
    memory_pool.overlay_start = nullptr;
    memory_pool.overlay_size = 0;
    memory_pool.corridor_start = nullptr;
    memory_pool.corridor_area_size = 0;
    memory_pool.first_slot_size = 0;
    memory_pool.second_slot_size = 0;
}

}  // namespace

void memblock_init() {
    const size_t bytes = size_t(memory_pool.pool_size_kb) * 1024;
    // Zeroed as it is taken: the system's fresh pages are zero already, and only those the
    // game touches are ever written.
    auto* pool = static_cast<uint8_t*>(MemAllocZeroed(bytes, "memblock", __LINE__));
    if (!pool) {
        console_fatal("Insufficient memory available for ZUL");
        process_exit(1);
    }
    memory_pool.pool_start = pool;
    memory_pool.pool_end = pool + bytes;
    memory_pool.game_top = memory_pool.level_start = memory_pool.level_top = pool;
    clear_overlay();
}

void memblock_free() {
    forget_level_handles();
    MemFree(memory_pool.pool_start, "memblock", __LINE__);
    const uint32_t kb = memory_pool.pool_size_kb;
    memory_pool = MemoryPool{};
    memory_pool.pool_size_kb = kb;
}

void* game_alloc(uint32_t size) {
    const uint64_t n = rounded(size);
    if (!fits(n, memory_pool.game_top, level_limit())) memblock_out_of_memory();
    forget_level_handles();
    uint8_t* p = memory_pool.game_top;
    // The level area it discards is zeroed, so the new block starts as clean as the pool.
    if (memory_pool.level_top != p) std::memset(p, 0, size_t(memory_pool.level_top - p));
    memory_pool.game_top = p + n;
    memory_pool.level_start = memory_pool.level_top = memory_pool.game_top;
    return p;
}

void level_area_reset() {
    forget_level_handles();
    // The overlay and corridors belong to the level, and every level lays them out anew.
    clear_overlay();
    memory_pool.level_start = memory_pool.level_top = memory_pool.game_top;
    if (memory_pool.game_top)
        std::memset(memory_pool.game_top, 0, size_t(memory_pool.pool_end - memory_pool.game_top));
}

void level_area_forget_add(LevelForget forget) {
    for (int i = 0; i < level_forget_count; ++i)
        if (level_forgets[i] == forget) return;
    // A fixed list: more holders than it has room for is a fault of the program.
    if (level_forget_count == LEVEL_FORGET_MAX) fatal_error("Too many holders of level memory");
    level_forgets[level_forget_count++] = forget;
}

void* level_alloc(uint32_t size) {
    const uint64_t n = rounded(size);
    if (!fits(n, memory_pool.level_top, level_limit())) memblock_out_of_memory();
    uint8_t* p = memory_pool.level_top;
    memory_pool.level_top = p + n;
    return p;
}

void level_give_back(const void* start) {
    MemoryPool& m = memory_pool;
    const auto* p = static_cast<const uint8_t*>(start);
    if (!p || p < m.level_start || p >= m.level_top) return;
    uint8_t* from = m.level_start + (p - m.level_start);
    std::memset(from, 0, size_t(m.level_top - from));
    m.level_top = from;
}

void* mto_alloc(uint32_t size) {
    const uint64_t n = rounded(size);
    if (!fits(n, memory_pool.level_top, memory_pool.pool_end)) memblock_out_of_memory();
    memory_pool.overlay_start = memory_pool.level_top;
    memory_pool.overlay_size = size_t(n);
    memory_pool.corridor_start = memory_pool.overlay_start + n;
    memory_pool.corridor_area_size = size_t(memory_pool.pool_end - memory_pool.corridor_start);
    memory_pool.first_slot_size = 0;
    memory_pool.second_slot_size = 0;
    return memory_pool.overlay_start;
}

void* corridor_alloc(uint32_t size) {
    const uint64_t n = rounded(size);
    MemoryPool& m = memory_pool;
    // Without an overlay there is no corridor area to take from.
    if (!m.corridor_start) memblock_out_of_memory();
    if (m.first_slot_size == 0) {
        if (n > m.corridor_area_size - m.second_slot_size) memblock_out_of_memory();
        m.first_slot_size = size_t(n);
        return m.corridor_start;
    }
    if (m.second_slot_size == 0) {
        if (n > m.corridor_area_size - m.first_slot_size) memblock_out_of_memory();
        m.second_slot_size = size_t(n);
        return m.pool_end - n;
    }
    fatal_error("3 Cooridors not allowed for arena");
}

void corridor_release(void* start) {
    MemoryPool& m = memory_pool;
    // Only a slot in use has a start; anything else would free a slot still holding geometry.
    if (start && m.first_slot_size != 0 && start == m.corridor_start) {
        m.first_slot_size = 0;
    } else if (start && m.second_slot_size != 0 && start == m.pool_end - m.second_slot_size) {
        m.second_slot_size = 0;
    } else {
        debug_logf("corridor_release: %p is not the start of a corridor in use, nothing freed", start);
    }
}

void memblock_out_of_memory() {
    // The text of the language; before the table is loaded (or without the item) its name.
    const char* text = font_table_text("OOM");
    fatal_error(text ? text : "OOM");
}

void memblock_report() {
    const MemoryPool& m = memory_pool;
    const long used = long(m.first_slot_size + m.second_slot_size);
    debug_logf("Total memblock size %8ld", long(m.pool_end - m.pool_start));
    debug_logf("Total game memory   %8ld", long(m.game_top - m.pool_start));
    debug_logf("Total level memory  %8ld", long(m.level_top - m.level_start));
    debug_logf("Total mto           %8ld", long(m.overlay_size));
    debug_logf("Used corridor       %8ld", used);
    debug_logf("Avail corridor      %8ld", long(m.corridor_area_size) - used);
}
