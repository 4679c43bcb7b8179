/*
 * Holds the storage behind alien handles and turns records into handles and back. The two
 * conversions mirror each other over three ranges: pool slots, the arenas' embedded records and
 * the one scratch record, with 0 for what fits none. The pool has to be reset before the first
 * record is taken, since until then the free list reads as empty.
 */
#include "aliens/alienrec.h"

#include <cstddef>
#include <cstring>

#include "world/levelrec.h"

AlienRecord alien_pool[ALIEN_POOL_SIZE];
AlienHandle alien_free_list;
AlienHandle target_override;
AlienRecord alien_scratch;

void alien_pool_reset() {
    std::memset(alien_pool, 0, sizeof alien_pool);
    for (int i = 0; i + 1 < ALIEN_POOL_SIZE; ++i) alien_pool[i].next = AlienHandle(i + 2);
    alien_free_list = 1;
}

AlienHandle alien_handle(const AlienRecord* alien) {
    if (!alien) return 0;
    if (alien >= alien_pool && alien < alien_pool + ALIEN_POOL_SIZE) return AlienHandle(alien - alien_pool) + 1;
    if (alien == &alien_scratch) return ALIEN_SCRATCH_HANDLE;
    // An arena's own record lies inside its ArenaRecord.
    const auto* at = reinterpret_cast<const uint8_t*>(alien);
    const auto* first = reinterpret_cast<const uint8_t*>(arena_table);
    if (arena_table && arena_count > 0 && at >= first && at < first + size_t(arena_count) * sizeof(ArenaRecord)) {
        const size_t offset = size_t(at - first);
        // Only the exact start of the embedded record counts; for the arena at index 2 the handle
        // is 401 + 2 = 403.
        if (offset % sizeof(ArenaRecord) == offsetof(ArenaRecord, program))
            return ALIEN_ARENA_HANDLE_BASE + AlienHandle(offset / sizeof(ArenaRecord));
    }
    return 0;
}

AlienRecord* alien_ref(AlienHandle handle) {
    if (handle == 0) return nullptr;
    if (handle <= uint32_t(ALIEN_POOL_SIZE)) return &alien_pool[handle - 1];
    if (handle == ALIEN_SCRATCH_HANDLE) return &alien_scratch;
    if (handle >= ALIEN_ARENA_HANDLE_BASE && arena_table && arena_count > 0 &&
        handle - ALIEN_ARENA_HANDLE_BASE < uint32_t(arena_count))
        return &arena_table[handle - ALIEN_ARENA_HANDLE_BASE].program;
    return nullptr;
}
