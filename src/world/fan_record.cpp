/*
 * Hands out fan records from a fixed pool, linked by handles of index plus one so that 0 can end a
 * list.
 */
#include "world/fan_record.h"

#include <cstring>

#include "platform/debuglog.h"

FanRecord fan_pool[FAN_POOL_SIZE];
FanHandle fan_free_list;

FanHandle fan_handle(const FanRecord* fan) {
    if (fan < fan_pool || fan >= fan_pool + FAN_POOL_SIZE) return 0;
    return FanHandle(fan - fan_pool) + 1;
}

FanRecord* fan_ref(FanHandle handle) {
    if (handle == 0 || handle > FanHandle(FAN_POOL_SIZE)) return nullptr;
    return &fan_pool[handle - 1];
}

void fan_pool_reset() {
    std::memset(static_cast<void*>(fan_pool), 0, sizeof fan_pool);
    // Slot 0 gets 2, the handle of slot 1, and the last slot gets 0.
    for (int i = 0; i < FAN_POOL_SIZE; ++i) fan_pool[i].next = i + 1 < FAN_POOL_SIZE ? FanHandle(i + 2) : 0;
    fan_free_list = 1;
}

FanRecord* fan_alloc(ArenaRecord* arena) {
    FanRecord* fan = fan_ref(fan_free_list);
    if (!fan) {
        debug_log("No spare fans");
        return nullptr;
    }
    // The free list must move on first, because the same next field then links the arena's list.
    fan_free_list = fan->next;
    fan->next = 0;
    if (arena) {
        fan->next = arena->fans;
        arena->fans = fan_handle(fan);
        fan->arena = arena_handle(arena);
    }
    return fan;
}
