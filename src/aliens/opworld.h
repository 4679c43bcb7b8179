// The commands an alien gives to the other aliens of its arena: who is picked (by type,
// id, distance and sight, leader or height, within the rank rules) and what each one
// picked is given (a program, a call, a move, a place in a formation).
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"

enum : int {  // actions
    ACTION_FORMATION = 1,
    ACTION_PROGRAM = 7,
    ACTION_MOVE = 43,
    ACTION_CALL = 252,
};
enum : int {  // selectors
    SELECT_TYPE = 2,
    SELECT_ANY = 3,
    SELECT_FIRST = 4,
    SELECT_ID = 5,
    SELECT_IN_SIGHT = 6,
    SELECT_LED_TYPE = 7,
    SELECT_LED = 8,
    SELECT_LINKED = 9,
    SELECT_NORTH_OF = 10,  // the y at or above the value
};

// target is the program of actions 7 and 252 (a CmdAddr) or the point of action 43; value
// the distance, the y or the id the selector compares.  Selectors outside 2..10 pick no one.
void command_matching_aliens(AlienRecord* alien, int action, const void* target, int selector, const char* name,
                             float value);
// One action on other; counter counts the aliens action 1 has placed in this command.
void apply_alien_action(AlienRecord* alien, int action, const void* target, int* counter, AlienRecord* other);
