// The command interpreter: runs one frame of an alien's program from its resume point,
// command by command, until the block's end byte or a command that ends the call.
//
// Programs are read in place in the command file through the opcode table's one walk, so
// no command reads past the file: a truncated operand, a text without its end or an
// address outside the file stops the program as an opcode without a command does.
// Commands whose effects belong to parts not built in are passed over by their operand
// layout; such conditions are false.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"
#include "world/levelrec.h"

// The point and heading the commands of one call aim at.
struct CommandTarget {
    float position[3];
    float heading;
};
extern CommandTarget command_target;

// The words that absorb the variables and flags of a missing linked alien.
extern float spare_variable;
extern uint32_t spare_flags;

constexpr int ALIEN_MAX_NESTING = 8;  // calls running inside a command of another call

void alien_run_commands(AlienRecord* alien);

// The bytes of a variable (a float) and of a flag word, by bank; they may lie unaligned in
// a packed record, so they are read and written through the accessors below.
uint8_t* alien_var_slot(AlienRecord* alien, int bank, int index);
uint8_t* alien_flag_slot(AlienRecord* alien, int bank);
float slot_float(const uint8_t* slot);
void slot_set_float(uint8_t* slot, float v);
uint32_t slot_word(const uint8_t* slot);
void slot_set_word(uint8_t* slot, uint32_t v);

void report_gosub_error(AlienRecord* alien);

// Runs the program at the command-file offset once on the scratch record, for arena and
// with the hit kind given, then forgets every reference to the scratch record.
void run_commands_once(CmdAddr program, ArenaRecord* arena, int hit_kind);

// The animation a cell names: the cell itself when its first word is not 0, else the
// overlay's animation of the 8-character name behind that word; null when there is none.
// extent, when asked, gets the bytes from the animation to the end of its file or block.
const uint8_t* anim_resolve(CmdAddr cell, uint64_t* extent = nullptr);
// In the selected overlay block, the animation section's entry of that name (compared in
// its first 8 characters); null when no block is selected or none matches.
const uint8_t* overlay_find_anim(const char* name, uint64_t* extent = nullptr);

int solve_quadratic(float a, float b, float c, float* out1, float* out2);
void local_to_world(const AlienRecord* alien, const float local[3], float out[3]);

// Fills the hooks of the level frame, the level start and the camera with the alien code.
void aliens_install();
// Forgets the interpreter's and the pool's state (tests start clean).
void aliens_state_reset();
