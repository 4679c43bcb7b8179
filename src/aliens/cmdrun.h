// What the interpreter's command groups share: one call's state, the operands of the
// command being run as the opcode table's walk found them, and how a value or a text is
// read from them.  Only the interpreter's own files include it.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"
#include "aliens/opcodes.h"
#include "aliens/tr_alcmd.h"

constexpr int MAX_OPERANDS = 24;

// The operands of one command as the table's walk found them; list elements stay in the
// file and are read from the list's start.
struct Operands {
    Operand op[MAX_OPERANDS];
    int n = 0;
    int depth = 0;
    void put(const Operand& o) {
        if (depth == 0 && n < MAX_OPERANDS) op[n++] = o;
    }
    void list_begin(const Operand& o) {
        put(o);
        ++depth;
    }
    void list_end() { --depth; }
    const Operand* tail() const {
        for (int k = 0; k < n; ++k)
            if (op[k].kind == OpKind::TAIL) return &op[k];
        return nullptr;
    }
};

// One call of the interpreter.
struct Run {
    AlienRecord* a;
    const uint8_t* body;
    uint32_t size;
    uint32_t pc;     // the next byte
    uint32_t op_at;  // this command's opcode
    int count;
    bool end;
};

// A value operand: its own number, or the variable it names.
inline float value_of(Run& r, const Operand& o) {
    if (o.bank == VALUE_BANK_FLOAT) return o.f;
    return slot_float(alien_var_slot(r.a, o.bank, o.index));
}

// A str operand's text in place ("" for the length byte 0).
inline const char* text_of(const Run& r, const Operand& o) {
    if (o.j == 0) return "";
    return reinterpret_cast<const char*>(r.body + o.i);
}
// The command-file address of a str operand's text; 0 for the length byte 0.
inline CmdAddr text_addr(const Operand& o) { return o.j == 0 ? 0 : CmdAddr(o.i); }

// A new alien of the named type at the point (id below 0: the highest id of the type in
// the arena plus one); null when none was made.
AlienRecord* spawn_by_type(Run& r, const float p[3], const Operand& type, const Operand& program, int id = -1);

// A goto from a command of another group: the program goes on at target (none: it ends).
void cmd_goto(Run& r, uint32_t target);
// The program stops here, as the stop command stops it.
void cmd_stop(Run& r);

// An attachment point of the alien, or its position for a number past the eight.
inline void attach_point(const AlienRecord* a, int point, float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = point >= 0 && point < 8 ? a->attach_points[point][k] : a->position[k];
}
// The alien's model is named name (the commands that pick aliens by type).
bool model_named(const AlienRecord* q, const char* name);
// The rank rule of the commands to other aliens: a may command q.
bool commanded_by(const AlienRecord* a, const AlienRecord* q);
// Starts a move toward point under motion command m (the steering picks the first waypoint).
void start_move(AlienRecord* a, const float point[3], uint8_t m);
// The first material of a table of count pointers named name; null for none.
struct Material;
Material* table_material(MemHandle table, int32_t count, const char* name);

// The commands of the groups outside the interpreter's own file: true when op is one of
// theirs (and was run).
bool run_field_command(Run& r, uint8_t op, const Operands& ops);   // fields, tunables, heading
bool run_motion_command(Run& r, uint8_t op, const Operands& ops);  // motion, velocity, paths, links
bool run_model_command(Run& r, uint8_t op, const Operands& ops);   // animation, parts, spawning
bool run_sense_command(Run& r, uint8_t op, const Operands& ops);   // chains, bullets, sensing actions
bool run_combat_command(Run& r, uint8_t op, const Operands& ops);  // health, death, blasts, effects, doors
bool run_world_command(Run& r, uint8_t op, const Operands& ops);   // other aliens, sounds, groups, world
// The conditions of the model group: true with *result when op is one of theirs.
bool test_model_condition(Run& r, uint8_t op, const Operands& ops, bool* result);
bool test_sense_condition(Run& r, uint8_t op, const Operands& ops, bool* result);
