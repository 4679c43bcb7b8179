/*
 * Holds the launched-weapon slots and zeroes them, which marks each one free.
 */
#include "world/projectile_record.h"

#include <cstring>

ProjectileSlot projectile_slots[PROJECTILE_SLOTS];

void projectile_slots_reset() { std::memset(static_cast<void*>(projectile_slots), 0, sizeof projectile_slots); }
