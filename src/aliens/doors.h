// The aliens with a behaviour of their own that runs before their program each frame:
// doors between two arenas, pendulums swinging from their home point, and mobile hazards
// that hurt what they touch and blow up once they have landed.  Their data lives in the
// kind data of the record.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"
#include "world/levelrec.h"

// A door's kind data: the arena behind it (770), its opening and closing animations (774,
// 778, animation cells), the hero's reach that opens it (782), its state (786) and option
// byte (787), its four sounds (names in the command file), the part masks shown while
// closed and locked (806) and while not closed (810).
constexpr int KIND_DOOR_OPTIONS = 787;
constexpr int KIND_DOOR_SOUND_OPENED = 790;
constexpr int KIND_DOOR_SOUND_OPENING = 794;
constexpr int KIND_DOOR_SOUND_CLOSED = 798;
constexpr int KIND_DOOR_SOUND_CLOSING = 802;
constexpr int KIND_DOOR_MASK_LOCKED = 806;
constexpr int KIND_DOOR_MASK_MOVING = 810;
enum : uint8_t {  // door state
    DOOR_OPEN = 0x01,
    DOOR_OPENING = 0x02,
    DOOR_CLOSING = 0x04,
    DOOR_CLOSED = 0x08,
    DOOR_PASSABLE_OPEN = 0x10,  // non-solid while fully open
    DOOR_NEVER_CLOSES = 0x20,
    DOOR_LOCKED = 0x40,
    DOOR_NOT_YET_OPENED = 0x80,
};
constexpr uint8_t DOOR_ALT_LOCK_PARTS = 0x01;  // option byte: the locked door hides mask A

// A pendulum's kind data: its angular speed, length, gain and the swing plane it turns to.
constexpr int KIND_PENDULUM_SPEED = 770;
constexpr int KIND_PENDULUM_LENGTH = 774;
constexpr int KIND_PENDULUM_GAIN = 778;
constexpr int KIND_PENDULUM_PLANE = 782;

// A mobile hazard's kind data: what it drifts toward (0 nothing, HAZARD_TARGET_HERO the
// hero, else the handle of an alien, forgotten with the alien) and its fuse in seconds.
constexpr int KIND_HAZARD_TARGET = 770;
constexpr int KIND_HAZARD_FUSE = 774;
constexpr AlienHandle HAZARD_TARGET_HERO = 0xFFFFFFFFu;

void update_door(AlienRecord* alien);
void update_pendulum(AlienRecord* alien);
void update_mobile_hazard(AlienRecord* alien);
// A door's sound at the door; nothing for no name or an empty one.
void door_sound(AlienRecord* alien, CmdAddr name);
// The first live alien of the type, in a's chain and then b's, that joins a and b (its
// arena and the arena behind it are the two, either way round); null for none.
AlienRecord* find_arena_link(ArenaRecord* a, ArenaRecord* b, int type);
