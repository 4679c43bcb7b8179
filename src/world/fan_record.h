// Fans: named force volumes a level's program places in an arena (a rising air stream in
// a box, or a conveyor under one damage group's polygons).  The record and its pool; saved
// games store the record byte for byte, so its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aliens/alienrec.h"
#include "platform/memhandle.h"
#include "world/levelrec.h"

constexpr int FAN_POOL_SIZE = 32;

constexpr int32_t FAN_CONVEYOR = -1;  // FanRecord::kind of a conveyor
// Where a conveyor keeps its own values inside box.
constexpr int FAN_DIRECTION = 0;       // three floats: the unit push direction
constexpr int FAN_SCROLL_RATE = 3;     // two floats: u and v per unit of strength
constexpr int FAN_INVERSE_LENGTH = 5;  // 1 / the given direction's length

struct __attribute__((packed)) FanRecord {
    FanHandle next;      // the arena's fan list, or the free list while free
    MemHandle arena;     // owning ArenaRecord
    CmdAddr name;        // text inside the command file
    int32_t id;          // hotspot id, 0 for box fans, the damage group of a conveyor
    int32_t uniform;     // lift fans: the whole box counts as its floor
    int32_t kind;        // falloff 0..6, FAN_CONVEYOR
    float strength;
    uint32_t classes;    // bit 0 the hero, 1 aliens, 2 projectiles, 3 debris chunks
    float box[6];        // lift fans: min x, y, z, max x, y, z
    float scroll[2];     // conveyors: u and v scrolled so far
    float target;        // strength the ramp moves toward
    float ramp_rate;     // per second; 0 when no ramp runs
};
static_assert(sizeof(FanRecord) == 72);
static_assert(offsetof(FanRecord, arena) == 4 && offsetof(FanRecord, name) == 8);
static_assert(offsetof(FanRecord, id) == 12 && offsetof(FanRecord, uniform) == 16);
static_assert(offsetof(FanRecord, kind) == 20 && offsetof(FanRecord, strength) == 24);
static_assert(offsetof(FanRecord, classes) == 28 && offsetof(FanRecord, box) == 32);
static_assert(offsetof(FanRecord, scroll) == 56 && offsetof(FanRecord, target) == 64);
static_assert(offsetof(FanRecord, ramp_rate) == 68);

extern FanRecord fan_pool[FAN_POOL_SIZE];
extern FanHandle fan_free_list;

// Pool index + 1 of a record, 0 for null or anything outside the pool.
FanHandle fan_handle(const FanRecord* fan);
FanRecord* fan_ref(FanHandle handle);
// Every slot zeroed and linked in order into the free list (the level start's reset).
void fan_pool_reset();
// A record off the free list, put at the front of the arena's list (when one is given)
// with its arena set; the rest of it keeps what it held.  Null, with "No spare fans" in
// the development log, when none is left.
FanRecord* fan_alloc(ArenaRecord* arena);
// A walk of the arena's fan list, stopping on a broken or looping link.
template <typename F>
void fan_list_each(const ArenaRecord* arena, F&& each) {
    FanHandle next = arena ? FanHandle(arena->fans) : 0;
    for (int steps = 0; next && steps < FAN_POOL_SIZE; ++steps) {
        FanRecord* fan = fan_ref(next);
        if (!fan) return;
        next = fan->next;
        if (!each(fan)) return;
    }
}
