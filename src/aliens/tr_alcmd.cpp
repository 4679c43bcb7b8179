/*
 * Interprets the byte-coded programs that drive the aliens and hooks the alien code into the rest
 * of the game. alien_run_commands hands a record to run_program, which continues at the record's
 * resume point, decodes one command at a time and passes it to execute. Conditions are answered by
 * test and branch through take_tail; commands not handled here go to the other command groups in
 * turn. What must survive between calls, such as the resume point, gosub stack, tick counters and
 * wait, lives in the alien's record, while command_target and nesting are shared by all programs.
 * aliens_install must have run before the hooks are used.
 */
#include "aliens/tr_alcmd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "aliens/alienhooks.h"
#include "aliens/allocenm.h"
#include "aliens/cmdfile.h"
#include "aliens/cmdrun.h"
#include "aliens/death.h"
#include "aliens/drawalien.h"
#include "aliens/models.h"
#include "aliens/setupob.h"
#include "aliens/update.h"
#include "aliens/alienmove.h"
#include "aliens/opcodes.h"
#include "aliens/paths.h"
#include "aliens/sensing.h"
#include "aliens/steer.h"
#include "platform/debuglog.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/maths.h"
#include "platform/random.h"
#include "platform/sound.h"
#include "render/draw3d.h"
#include "world/camera.h"
#include "world/arena.h"
#include "world/collide.h"
#include "world/drawarena.h"
#include "world/hero.h"
#include "world/levelframe.h"
#include "world/loadmats.h"
#include "world/ruderuza.h"

// What the distance and heading conditions measure against. run_program sets it at the start of
// each run, and alien_run_commands puts it back after a nested one.
CommandTarget command_target;
// Handed out by alien_var_slot when the arena or linked alien does not exist, so callers need no
// null check. A value written here stays readable through later failed lookups until
// aliens_state_reset.
float spare_variable;
uint32_t spare_flags;

namespace {

// The number of callers that can be saved. The depth itself runs from 0 to 4, and block_ticks is
// indexed by it, so that array needs one entry more than the saved returns.
constexpr int GOSUB_DEPTH = 4;
// A wait of 0 is raised to this, because run_program continues from wait_resume only when it finds
// a timer above 0. With a plain 0 the next call would start at resume_point instead.
constexpr float MIN_WAIT = 0.00001f;
// The hit_event value that condition 212 answers to and condition 22 leaves out, so the two never
// both hold for one hit.
constexpr uint8_t HIT_AREA = 253;
constexpr int16_t ANIM_FINISHED = -256;
constexpr int ANIM_NAME_SIZE = 8;
constexpr float SIGHT_RAISE = 5.0f;  // both ends of the line to the special object

// How many alien_run_commands calls are active, counting those started by a command of another
// alien's program.
int nesting;
bool once_running;

// ---- names for the messages ----

struct Names {
    char model_buf[10];
    // May point into model_buf, which alien_model_name is given to fill, so use it only while this
    // Names lives and do not copy the struct.
    const char* model;
    char arena[ARENA_NAME_SIZE + 1];
};

void names_of(const AlienRecord* alien, Names* n) {
    n->model = alien_model_name(alien, n->model_buf);
    // The precision in the format stops the read after 12 characters, so a name that fills its
    // field without a closing zero is still printed correctly.
    const ArenaRecord* arena = arena_ref(alien->arena);
    std::snprintf(n->arena, sizeof n->arena, "%.12s", arena ? arena->name : "?");
}

// ---- stopping ----

void stop_program(AlienRecord* a) {
    // With a resume point of 0, run_program returns before it decodes anything, unless a wait is
    // still pending. Clearing the first counter is enough, since do_gosub clears a deeper one when
    // it enters that depth.
    a->resume_point = 0;
    a->gosub_depth = 0;
    a->block_ticks[0] = 0;
}

void stop_unknown(Run& r, int op) {
    Names n;
    names_of(r.a, &n);
    // The address shown is one past the command's first byte. An opcode of -1 means that the
    // program counter itself was 0 or beyond the file.
    debug_logf("%s %s Unknown command opcode %d %lx", n.arena, n.model, op, static_cast<unsigned long>(r.op_at + 1));
    stop_program(r.a);
    r.end = true;
}

// ---- flow ----

// The counters stop at their top: a time longer than they hold never passes.
void set_ticks(AlienRecord* a, int depth, uint32_t v) {
    // At 30 ticks a second the top of 65535 is reached after about 2184 seconds.
    a->block_ticks[depth] = uint16_t(std::min<uint32_t>(v, 0xFFFF));
}

void do_goto(Run& r, uint32_t target) {
    if (target == 0) {  // nowhere to go: the program ends here
        r.a->resume_point = 0;
        r.end = true;
        return;
    }
    // The target becomes the start of the next call as well as of this one. The counter of the
    // current depth restarts, so timed conditions in the new block count from its entry.
    r.a->resume_point = target;
    r.pc = target;
    set_ticks(r.a, r.a->gosub_depth, 0);
}

void stack_error(Run& r) {
    // Reported first, because the message is chosen from the depth, which is left as it is here.
    report_gosub_error(r.a);
    r.a->resume_point = 0;
    r.end = true;
}

void do_gosub(Run& r, uint32_t target, uint32_t return_to) {
    const int32_t d = r.a->gosub_depth;
    // The fifth nested gosub is refused: depth 4 means that all four saved places are taken.
    if (d < 0 || d >= GOSUB_DEPTH) return stack_error(r);
    // A target of 0 ends the program before anything is pushed.
    if (target == 0) return do_goto(r, 0);
    r.a->return_points[d] = return_to;
    r.a->saved_resume[d] = r.a->resume_point;
    // The depth goes up before do_goto, so the jump clears the called block's counter and not the
    // caller's. From depth 1, the return goes into entry 1, the depth becomes 2 and block_ticks[2]
    // is cleared.
    r.a->gosub_depth = d + 1;
    do_goto(r, target);
}

void do_return(Run& r) {
    const int32_t d = r.a->gosub_depth;
    if (d <= 0 || d > GOSUB_DEPTH) return stack_error(r);
    // The caller's tick counter is not touched, so its timing goes on from where it stood at the
    // gosub.
    r.a->gosub_depth = d - 1;
    r.pc = r.a->return_points[d - 1];
    // Execution goes on behind the gosub, but the next call starts at the block the caller had as
    // its resume point.
    r.a->resume_point = r.a->saved_resume[d - 1];
}

// The tail's action for a test: whether a branch was taken on the true path.
bool take_tail(Run& r, const Operand* tail, bool test) {
    if (!tail) return false;
    switch (tail->bank) {
        case TAIL_GOTO:
            if (test) do_goto(r, uint32_t(tail->i));
            return test;
        case TAIL_GOSUB:
            if (test) do_gosub(r, uint32_t(tail->i), r.pc);
            return test;
        case TAIL_RETURN:
            if (test) do_return(r);
            return test;
        case TAIL_CALL:
            // Unlike the other kinds this one branches either way, to i when the test holds and to
            // j when it does not. The result is still the test, so execute uses up a hit or key
            // only on the true path.
            do_gosub(r, uint32_t(test ? tail->i : tail->j), r.pc);
            return test;
        default: return false;  // an unknown kind (or 207's 255) never branches
    }
}

// Entry k of a table of addresses (element bytes each, the address last): goto or gosub it.
void table_branch(Run& r, const Operand& list, int k, int element, bool call) {
    // Plain tables have 4-byte entries and weighted ones 5-byte entries with the weight first.
    // Entry 2 of a weighted table has its address at 2 * 5 + 1 = 11 bytes into the list.
    const uint32_t target = op_le32(r.body + list.at + uint32_t(k) * uint32_t(element) + uint32_t(element - 4));
    if (call)
        do_gosub(r, target, r.pc);
    else
        do_goto(r, target);
}

// ---- operands ----

bool cmp_test(const Operand& cmp, float v) { return test_condition(cmp.bank, v, cmp.f, cmp.g) != 0; }

// ---- what the conditions look at ----

const uint8_t* alien_anim(const AlienRecord* a) { return anim_resolve(a->animation); }


float heading_to(const AlienRecord* a, const float p[3]) {
    return atan2_deg(p[1] - a->position[1], p[0] - a->position[0]);
}

// Heading minus direction, in 0..360, folded to 0..180 (signed: -180..180).
float angle_between(float heading, float direction, bool is_signed) {
    // Heading 10 and direction 350 give -340, wrapped to 20. Heading 350 and direction 10 give
    // 340, which becomes 20 unsigned and -20 signed.
    const float d = wrap360(heading - direction);
    if (d > 180.0f) return is_signed ? d - 360.0f : 360.0f - d;
    return d;
}

bool point_in(const float p[3], const Operand* o, int dims) {
    // Operands are the low corner followed by the high corner, two numbers each for a flat test
    // and three each for a box. The edges count as inside, and corners given in the wrong order
    // match no point.
    const float x1 = o[0].f, y1 = o[1].f;
    if (dims == 2) return p[0] >= x1 && p[0] <= o[2].f && p[1] >= y1 && p[1] <= o[3].f;
    return p[0] >= x1 && p[0] <= o[3].f && p[1] >= y1 && p[1] <= o[4].f && p[2] >= o[2].f && p[2] <= o[5].f;
}

bool time_passed(AlienRecord* a, float seconds) {
    // There is one counter per gosub depth, so two timed conditions in the same block share it and
    // both add to it.
    const int d = a->gosub_depth;
    const uint32_t ticks = a->block_ticks[d];
    // Tested before the frame is added: 2 seconds needs 60 ticks already counted. On success the
    // counter goes back to 0, so the same condition can time the next interval.
    if (float(ticks) >= seconds * 30.0f) {
        set_ticks(a, d, 0);
        return true;
    }
    set_ticks(a, d, ticks + uint32_t(std::max(0, frame_timing.frame_ticks)));
    return false;
}

const ArenaRecord* own_arena(const AlienRecord* a) { return arena_ref(a->arena); }

float hero_axis(const AlienRecord* a, int axis_byte) {
    // The low seven bits choose the axis, anything above 2 meaning z, and the top bit asks for a
    // signed difference. So 0x81 is the hero's y minus the alien's, and 1 is the size of that
    // difference.
    const int axis = std::min(axis_byte & 0x7F, 2);
    const float v = damp.position[axis] - a->position[axis];
    return (axis_byte & 0x80) ? v : std::fabs(v);
}

int ammo_count(int index) { return play.ammo_counts[std::min(index, AMMO_TYPES - 1)]; }

int item_count(int code) {
    // The clamp keeps the loop within the slot array whatever the stored count says. One code may
    // fill several slots, so their counts are added up.
    const int used = std::clamp(int(play.slots_used), 0, INVENTORY_SLOTS);
    int sum = 0;
    for (int i = 0; i < used; ++i)
        if (play.slots[i].code == code) sum += play.slots[i].count;
    return sum;
}

// 200: drive toward the point; true once within half a unit.
bool drive_toward(AlienRecord* a, float speed, const Operand* p) {
    const bool walker = a->flags_a & ALIEN_WALKER;
    const float d[3] = {p[0].f - a->position[0], p[1].f - a->position[1], p[2].f - a->position[2]};
    // The distance is the sum of the axis differences, not the straight line, so diagonal travel
    // is slower than speed. With differences 3 and 4 and a step of 0.7, the moves are 0.3 and 0.4,
    // a length of 0.5.
    float n = std::fabs(d[0]) + std::fabs(d[1]) + (walker ? 0.0f : std::fabs(d[2]));
    const bool near = n < 0.5f;
    // Keeps the division below from meeting a distance of 0. near is taken first, from the true
    // sum before this frame's move.
    n = std::max(n, 0.1f);
    const float t = frame_timing.frame_time;
    const float step = speed * t;
    for (int k = 0; k < (walker ? 2 : 3); ++k) {
        // An axis with nothing left to cover is passed over and its drive_velocity is not written.
        // The same happens for all axes when the frame time is too small to divide by.
        if (d[k] == 0.0f || !(t > 1e-6f)) continue;
        // Limited to the remaining difference, so a long frame or high speed ends on the point and
        // not beyond it.
        const float move = d[k] < 0.0f ? std::max(step * d[k] / n, d[k]) : std::min(step * d[k] / n, d[k]);
        a->drive_velocity[k] = move / t;
    }
    return near;
}

// The test of a condition; false for those whose question is not built in.
bool test(Run& r, uint8_t op, const Operands& ops) {
    AlienRecord* a = r.a;
    const Operand* o = ops.op;
    const float* target = command_target.position;
    switch (op) {
        // Needs an exact count of live aliens of the model that obey this one. Condition 119
        // counts without regard to command, leaves out those with no health and takes any
        // comparison.
        case 10: {
            int n = 0;
            alien_chain_each(own_arena(a), [&](AlienRecord* q) {
                if (q->live && model_named(q, text_of(r, o[0])) && commanded_by(a, q)) ++n;
                return true;
            });
            return n == o[1].i;
        }
        case 13: return game_state.dev_letter_d && input_flags.keys.fkey_pressed[3];
        case 14: return alien_hooks.alien_sees_hero && alien_hooks.alien_sees_hero(a, o[0].i, o[1].i) != 0;
        // Not simply the opposite of condition 14: while the sight hook is not installed, both are
        // false.
        case 57: return alien_hooks.alien_sees_hero && alien_hooks.alien_sees_hero(a, o[0].i, o[1].i) == 0;
        // Having no animation counts as finished, so a program that waits for the end of one does
        // not hang.
        case 17: return !alien_anim(a) || a->stop_frame == ANIM_FINISHED;
        // The operand counts frames from 1, so 10 is reached once anim_frame is 9.
        case 92: return !alien_anim(a) || a->stop_frame == ANIM_FINISHED || a->anim_frame >= o[0].i - 1;
        case 18: return time_passed(a, o[0].f);
        case 155: return time_passed(a, value_of(r, o[0]));
        // The operand is a percentage: 25 passes for draws below 2500 out of 10000.
        case 47: return float(random_below(10000)) < o[0].f * 100.0f;
        // The operand is an average number of seconds between successes when asked once a frame.
        // For 2 seconds at a frame time of 1/30 the limit is about 167 out of 10000. The chance
        // follows the frame time, so the frame rate does not change the average.
        case 48: return float(random_below(10000)) < frame_timing.frame_time / o[0].f * 100.0f * 100.0f;
        case 22: return a->hit_event != 0 && a->hit_event != HIT_AREA;
        case 212: return a->hit_event == HIT_AREA;
        case 195: return a->hit_kind == o[0].i;
        case 27: return damp.alarm_timer != 0;
        // An alien without a path counts as having arrived. Points are numbered from 1, so 5 is
        // reached when the whole part of path_time is 4; the wide type keeps the subtraction from
        // overflowing.
        case 33: return !(a->path && int64_t(ftoi(a->path_time)) < int64_t(o[0].i) - 1);
        case 102: return a->path == 0;
        case 34: return a->leader == 0;
        case 37: return a->move_state & MOVE_ON_GROUND;
        case 44: return a->motion == 0;
        case 231: return a->motion == 0 && a->detour_tries != 0;
        case 176: return a->flags_c & ALIEN_COLLECTING;
        case 38: return cmp_test(o[0], a->velocity[2]);
        case 185: return cmp_test(o[0], a->speed);
        case 127: return cmp_test(o[0], float(a->health));
        case 160: return cmp_test(o[0], wrap360(a->heading));
        case 238: return cmp_test(o[1], a->position[std::min(o[0].i, 2)]);
        case 222: return cmp_test(o[0], float(r.count));
        case 67: return cmp_test(o[1], slot_float(alien_var_slot(a, o[0].bank, o[0].index)));
        case 71: return (slot_word(alien_flag_slot(a, o[0].bank)) >> (o[0].index % 32)) & 1;
        case 72: return !((slot_word(alien_flag_slot(a, o[0].bank)) >> (o[0].index % 32)) & 1);
        case 163: {
            const ArenaRecord* arena = own_arena(a);
            if (o[0].i == 0 || !arena) return false;  // group numbers start at 1
            // Group numbers past the last wrap round, so ARENA_GROUPS + 1 reads the counter of
            // group 1.
            return cmp_test(o[1], float(arena->group_hits[(o[0].i - 1) % ARENA_GROUPS]));
        }
        case 174: return cmp_test(o[1], float(ammo_count(o[0].i)));
        case 175: return cmp_test(o[1], float(item_count(o[0].i)));
        case 241: return cmp_test(o[0], float(play.health));
        case 45: {
            float p[3];
            alien_position(a, p);
            return cmp_test(o[0], distance_3d(p, target));
        }
        case 188: {
            float p[3];
            alien_position(a, p);
            return cmp_test(o[0], distance_xy(p, target));
        }
        case 54: {
            float p[3], dest[3];
            alien_position(a, p);
            for (int k = 0; k < 3; ++k) dest[k] = a->destination[k];
            // On the ground the height is left out, so a destination above or below the floor can
            // still be reached.
            return cmp_test(o[0], (a->move_state & MOVE_ON_GROUND) ? distance_xy(p, dest) : distance_3d(p, dest));
        }
        case 62: return cmp_test(o[0], angle_between(a->heading, heading_to(a, target), false));
        case 234: return cmp_test(o[0], angle_between(a->heading, heading_to(a, target), true));
        case 213:
        case 214: {
            const AlienRecord* linked = alien_ref(a->linked);
            float v = 0.0f;
            if (linked) {
                float p[3], q[3];
                alien_position(a, p);
                alien_position(linked, q);
                // The distance is at least 1 when there is a linked alien, which leaves 0 to mean
                // that there is none. For the angle of 214, having no link also compares as 0.
                v = op == 213 ? std::max(distance_3d(p, q), 1.0f) : angle_between(a->heading, heading_to(a, q), true);
            }
            return cmp_test(o[0], v);
        }
        case 191: return cmp_test(o[1], hero_axis(a, o[0].i));
        case 96: {
            const float hero[3] = {damp.position[0], damp.position[1], damp.position[2]};
            return point_in(hero, o, 2);
        }
        case 103: {
            const float hero[3] = {damp.position[0], damp.position[1], damp.position[2]};
            return point_in(hero, o, 3);
        }
        case 237: {
            float p[3];
            alien_position(a, p);
            return point_in(p, o, 3);
        }
        case 243: {
            // Only eight attachment points exist.
            if (o[0].i >= 8) return false;
            const float p[3] = {a->attach_points[o[0].i][0], a->attach_points[o[0].i][1], a->attach_points[o[0].i][2]};
            return point_sees_hero(p, float(o[1].i));
        }
        case 121: {
            float p[3], below[3], hit[3];
            alien_position(a, p);
            std::memcpy(below, p, sizeof below);
            below[2] -= o[0].f;
            const ArenaRecord* arena = own_arena(a);
            return arena && ray_cast(p, below, arena_geometry(arena), hit) != nullptr;
        }
        case 123: return a->arena != damp.current_arena;
        case 114: return alien_handle(a) != 0 && damp.sniper_platform == alien_handle(a);
        // Without the check for 0, an alien that has no handle would match a hero who stands on no
        // platform.
        case 209:
            return alien_handle(a) != 0 && damp.sniper_platform == alien_handle(a) && damp.gun_firing != 0 &&
                   damp.position[2] <= damp.platform_z;
        case 171: return alien_handle(a) != 0 && damp.ridden_object == alien_handle(a);
        case 225: return damp.floor_polygon != 0;
        case 165: return alien_ref(damp.special_object_2) == nullptr;
        case 166: {
            const AlienRecord* special = alien_ref(damp.special_object_2);
            if (!special) return false;
            const float from[3] = {a->position[0], a->position[1], a->position[2] + SIGHT_RAISE};
            const float to[3] = {special->position[0], special->position[1], special->position[2] + SIGHT_RAISE};
            return !line_blocked(from, to);
        }
        case 232: return o[0].i == game_state.blow_off;
        case 233: {
            SoundSample* sample = SndFindSample(text_of(r, o[0]));
            return sample && SndIsPlaying(sample);
        }
        case 249: {
            // Mode 0 asks for a voice, mode 1 for a voice whose loop sound has the given name, and
            // other modes for no voice.
            const int mode = o[0].i;
            if (mode == 0) return a->voice != 0;
            if (mode != 1) return a->voice == 0;
            if (!a->voice) return false;
            const Operand& name = o[2];
            const uint8_t* loop = cmd_resolve(a->loop_sound, uint32_t(std::max(name.j, 1)));
            return loop && std::strcmp(reinterpret_cast<const char*>(loop), text_of(r, name)) == 0;
        }
        case 119: {
            int n = 0;
            alien_chain_each(own_arena(a), [&](AlienRecord* q) {
                if (q->live && q->health > 0 && model_named(q, text_of(r, o[0]))) ++n;
                return true;
            });
            return cmp_test(o[1], float(n));
        }
        case 250: {
            // Only the aliens of a type; the projectile slots are not built in.
            if (o[0].i != 255) return false;
            const int dims = o[2].i;
            bool found = false;
            alien_chain_each(own_arena(a), [&](AlienRecord* q) {
                float p[3];
                alien_position(q, p);
                if (q->live && model_named(q, text_of(r, o[1])) && point_in(p, o + 3, dims == 2 ? 2 : 3)) found = true;
                return !found;
            });
            return found;
        }
        case 200: return drive_toward(a, o[0].f, o + 1);
        default: {
            bool result = false;
            // Each group returns whether it knows the opcode and puts the answer in result. An
            // opcode that neither knows is false.
            if (test_sense_condition(r, op, ops, &result)) return result;
            return test_model_condition(r, op, ops, &result) && result;
        }
    }
}

// ---- the commands ----

void execute(Run& r, uint8_t op, const Operands& ops) {
    AlienRecord* a = r.a;
    const Operand* o = ops.op;
    if (op_table[op].condition) {
        if (op == 49) {  // free the followers one a pass; a pass that finds none branches
            for (int pass = 0; pass < o[0].i && !r.end; ++pass) {
                AlienRecord* best = nullptr;
                alien_chain_each(own_arena(a), [&](AlienRecord* q) {
                    const bool follower = q->live && alien_ref(q->leader) == a && q->motion == 30;
                    // The follower with the highest id goes first. Clearing its leader takes it
                    // out of the search, so the next pass finds the next one.
                    if (follower && (!best || q->id > best->id)) best = q;
                    return true;
                });
                if (best) {
                    best->leader = 0;
                    best->motion = 0;
                } else {
                    const Operand* tail = ops.tail();
                    take_tail(r, tail, true);
                }
            }
            return;
        }
        if (op == 207) {  // turn; with a tail, branch once the heading is there
            const float wanted = o[1].f;
            a->heading = wrap360(angle_approach(wanted, a->heading, o[0].f * frame_timing.frame_time));
            const Operand* tail = ops.tail();
            if (tail && tail->bank != TAIL_NONE) take_tail(r, tail, a->heading == wanted);
            return;
        }
        const bool t = test(r, op, ops);
        const bool taken = take_tail(r, ops.tail(), t);
        // Hits and key presses are used up only after the true branch. A condition that fails
        // leaves them for later ones in the same run.
        if (!taken) return;
        // A hit part named by a first empty name is looked at, not taken.
        const bool looked_at = op == 42 && (o[0].str_flags & 2);
        if (op == 22 || op == 212 || op == 208 || (op == 42 && !looked_at)) a->hit_event = 0;
        // One press of the key gives one branch, not one for each frame it stays marked as
        // pressed.
        if (op == 13) input_flags.keys.fkey_pressed[3] = 0;
        if (op == 34) a->motion = 0;
        return;
    }
    switch (op) {
        // Later calls start just behind this one-byte command, so what came before it is not run
        // again.
        case 1: a->resume_point = r.op_at + 1; break;
        case 9: cmd_stop(r); break;
        case 12:
        case 252: {
            const Operand& list = o[1];
            if (list.i <= 0) break;  // no entries: no branch, no draw
            // A single entry is taken without a random draw.
            table_branch(r, list, list.i < 2 ? 0 : random_below(list.i), 4, op == 252);
            break;
        }
        case 94:
        case 95: {
            const Operand& list = o[1];
            int sum = 0;
            for (int k = 0; k < list.i; ++k) sum += r.body[list.at + uint32_t(k) * 5];
            if (sum == 0) break;  // nothing to choose: no branch, no draw
            const int pick = random_below(sum);
            int running = 0;
            for (int k = 0; k < list.i; ++k) {
                running += r.body[list.at + uint32_t(k) * 5];
                // Each entry owns as many picks as its weight. With weights 1, 3 and 0 the sum is
                // 4: pick 0 takes the first, picks 1 to 3 the second, and the third is not chosen.
                if (running > pick) {
                    table_branch(r, list, k, 5, op == 95);
                    break;
                }
            }
            break;
        }
        case 182:
        case 183: {
            // A value below 0 (even one that truncates to 0) or no number passes the table by.
            const float v = slot_float(alien_var_slot(a, o[0].bank, o[0].index));
            const int32_t k = ftoi(v);
            const Operand& list = o[2];
            // The fraction is dropped, so 2.9 takes entry 2, which needs a table of at least
            // three. Written as a negated test so that a value that is not a number fails it too.
            if (!(v >= 0.0f) || k >= list.i) break;
            table_branch(r, list, k, 4, op == 183);
            break;
        }
        case 64: {
            float seconds = value_of(r, o[0]);
            if (seconds == 0.0f) seconds = MIN_WAIT;
            a->wait_timer = seconds;
            // The wait ends behind this command, but resume_point stays as it was, so the call
            // after that starts at the block's resume point again.
            a->wait_resume = r.pc;
            r.end = true;
            break;
        }
        // Forgets the saved callers without jumping: the next command still follows, and a return
        // from here on is a stack error.
        case 125: a->gosub_depth = 0; break;
        case 154: {
            // The program resumes at this very command, so each call asks again until the
            // animation is far enough.
            a->resume_point = r.op_at;
            const int frame = o[0].i;
            if (!alien_anim(a) || a->stop_frame == ANIM_FINISHED) break;
            if (frame >= 0)
                r.end = a->anim_frame < frame;
            else if (frame == -1)
                r.end = a->stop_frame >= 0 && a->anim_frame != a->stop_frame;
            else
                r.end = true;
            break;
        }
        case 253: do_return(r); break;
        case 65:
        case 66:
        case 216: {
            uint8_t* slot = alien_var_slot(a, o[0].bank, o[0].index);
            const float x = o[1].f;
            // 65 sets, 66 adds, and 216 adds an amount per second: 6 at a frame time of 1/30 adds
            // 0.2.
            const float v = op == 65 ? x : slot_float(slot) + (op == 66 ? x : x * frame_timing.frame_time);
            slot_set_float(slot, v);
            break;
        }
        case 68:
        case 69:
        case 70: {
            uint8_t* slot = alien_flag_slot(a, o[0].bank);
            const uint32_t bit = 1u << (o[0].index % 32);
            const uint32_t w = slot_word(slot);
            // 68 sets the bit, 69 clears it and 70 flips it. Bit numbers wrap at 32, so 35 means
            // bit 3.
            slot_set_word(slot, op == 68 ? w | bit : op == 69 ? w & ~bit : w ^ bit);
            break;
        }
        case 77: {
            if (o[0].i != 0) break;
            Names n;
            names_of(a, &n);
            debug_logf("%s:%d (%d,%d,%d,%d) \"%s\"", n.model, a->id, ftoi(a->position[0]), ftoi(a->position[1]),
                       ftoi(a->position[2]), ftoi(a->heading), text_of(r, o[1]));
            break;
        }
        case 110:
            alien_remove(a);
            // The record has been removed, so the run has to stop before another command uses it.
            r.end = true;
            break;
        case 251: {
            const uint8_t k = uint8_t(o[0].i);
            a->kind = k;
            if (k == 0 && target_override && target_override == alien_handle(a)) target_override = 0;
            if (k == 2) {
                // The target was chosen at the start of this run. Changing it here lets the
                // commands that follow aim at the hero now and not from the next call on.
                for (int i = 0; i < 3; ++i) command_target.position[i] = damp.position[i];
                command_target.heading = damp.heading;
            }
            break;
        }
        default:
            // The other groups' commands; those not built in are passed over by their operands.
            if (!run_field_command(r, op, ops) && !run_motion_command(r, op, ops) && !run_sense_command(r, op, ops) &&
                !run_model_command(r, op, ops) && !run_combat_command(r, op, ops))
                run_world_command(r, op, ops);
            break;
    }
}

void set_command_target(const AlienRecord* a) {
    const AlienRecord* aim = nullptr;
    // Kind 2 aims at the hero alone. For the others the first special object comes before
    // target_override, and the hero is used when neither refers to an alien.
    if (a->kind != 2) {
        aim = alien_ref(damp.special_object_1);
        if (!aim) aim = alien_ref(target_override);
    }
    for (int i = 0; i < 3; ++i) command_target.position[i] = aim ? aim->position[i] : damp.position[i];
    command_target.heading = aim ? aim->heading : damp.heading;
}

void run_program(AlienRecord* a) {
    Run r{a, command_file, command_file_size, a->resume_point, 0, 0, false};
    if (!r.body) return;
    // Checked before any command runs, because the depth is used as an index into block_ticks and
    // the saved returns.
    if (a->gosub_depth < 0 || a->gosub_depth > GOSUB_DEPTH) {  // a depth no stack has
        report_gosub_error(a);
        a->resume_point = 0;
        return;
    }
    set_command_target(a);
    if (a->wait_timer > 0.0f) {
        // No command runs while time is left. A wait of 0.05 at a frame time of 0.033 leaves 0.017
        // after the next call, and the call after that goes on from wait_resume.
        a->wait_timer -= frame_timing.frame_time;
        if (a->wait_timer > 0.0f) return;
        a->wait_timer = 0.0f;
        r.pc = a->wait_resume;
    }
    if (r.pc == 0) return;
    while (!r.end) {
        r.op_at = r.pc;
        if (r.pc == 0 || r.pc >= r.size) return stop_unknown(r, -1);
        const uint8_t op = r.body[r.pc++];
        if (op == CMD_END) {
            // A hit lasts until a run reaches the end marker. Runs that stop earlier, at a wait
            // for example, keep it for the next call.
            a->hit_event = 0;
            return;
        }
        // Catches a program that jumps in a circle without reaching an end or a wait. With its
        // resume point cleared, it is not tried again next frame.
        if (++r.count > CMD_MAX_PER_CALL) {
            char buf[10];
            debug_logf("Alien %s looped %d commands, off %lx", alien_model_name(a, buf), r.count,
                       static_cast<unsigned long>(r.pc));
            a->resume_point = 0;
            return;
        }
        if (!op_table[op].mnemonic) return stop_unknown(r, op);
        Operands ops;
        uint8_t fault = 0;
        // The counter moves past the operands before the command runs, so gosub returns and waits
        // continue at the following command. A fault stops the program before execute sees
        // incomplete operands.
        r.pc = op_decode(r.body, r.size, r.pc, op, ops, &fault);
        if (fault) return stop_unknown(r, op);
        execute(r, op, ops);
    }
}

}  // namespace

void cmd_goto(Run& r, uint32_t target) { do_goto(r, target); }

void cmd_stop(Run& r) {
    stop_program(r.a);
    r.end = true;
}

bool model_named(const AlienRecord* q, const char* type) {
    char buf[10];
    const char* name = alien_model_name(q, buf);
    // An alien without a model matches no name, whatever name is reported for it.
    return q->model && std::strcmp(name, type) == 0;
}

bool commanded_by(const AlienRecord* a, const AlienRecord* q) {
    const AlienRecord* leader = alien_ref(q->leader);
    // A free alien, one led by this alien or one whose leader has a lower rank can be commanded.
    // For a rank of 3, a follower of a rank 2 leader qualifies if its rank_limit is at least 3; a
    // follower of another rank 3 leader does not.
    const bool led = !leader || leader == a || leader->rank < a->rank;
    return led && q->rank_limit >= a->rank;
}

void alien_run_commands(AlienRecord* alien) {
    if (!alien) return;
    // Limits the recursion that arises when a command leads to another alien's program being run.
    if (nesting >= ALIEN_MAX_NESTING) {
        debug_log("Alien init nested too deep");
        return;
    }
    // A call inside a command of another keeps that call's target.
    const CommandTarget outer = command_target;
    ++nesting;
    run_program(alien);
    --nesting;
    // Only nested calls restore the target; the outermost leaves its own in place after it
    // returns.
    if (nesting > 0) command_target = outer;
}

uint8_t* alien_var_slot(AlienRecord* alien, int bank, int index) {
    // An index outside 0 to 3 falls back to the first variable, which keeps the address inside the
    // record.
    const int i = index >= 0 && index < 4 ? index : 0;
    const size_t at = size_t(i) * sizeof(float);
    if (bank == 0) return reinterpret_cast<uint8_t*>(&damp) + offsetof(DampRecord, global_variables) + at;
    if (bank == 1) {
        ArenaRecord* arena = arena_ref(alien->arena);
        if (!arena) return reinterpret_cast<uint8_t*>(&spare_variable);
        return reinterpret_cast<uint8_t*>(arena) + offsetof(ArenaRecord, variables) + at;
    }
    // Bank 2 is the alien's own variables, and any bank above that belongs to its linked alien.
    // Writes through the slot change the owner's record directly.
    AlienRecord* owner = bank == 2 ? alien : alien_ref(alien->linked);
    if (!owner) return reinterpret_cast<uint8_t*>(&spare_variable);
    return reinterpret_cast<uint8_t*>(owner) + offsetof(AlienRecord, variables) + at;
}

uint8_t* alien_flag_slot(AlienRecord* alien, int bank) {
    if (bank == 0) return reinterpret_cast<uint8_t*>(&damp) + offsetof(DampRecord, global_flags);
    if (bank == 1) {
        ArenaRecord* arena = arena_ref(alien->arena);
        if (!arena) return reinterpret_cast<uint8_t*>(&spare_flags);
        return reinterpret_cast<uint8_t*>(arena) + offsetof(ArenaRecord, script_flags);
    }
    if (bank == 2) return reinterpret_cast<uint8_t*>(alien) + offsetof(AlienRecord, script_flags);
    if (bank == 5) {
        // The door state is addressed by its byte offset, which means something only in a record
        // marked as a door. Other aliens get the spare word.
        if (!(alien->flags_c & ALIEN_DOOR)) return reinterpret_cast<uint8_t*>(&spare_flags);
        return reinterpret_cast<uint8_t*>(alien) + KIND_DOOR_STATE;
    }
    AlienRecord* linked = alien_ref(alien->linked);
    if (!linked) return reinterpret_cast<uint8_t*>(&spare_flags);
    return reinterpret_cast<uint8_t*>(linked) + offsetof(AlienRecord, script_flags);
}

float slot_float(const uint8_t* slot) {
    float v;
    // Copying the bytes avoids reading through a cast pointer, so the slot need not be aligned or
    // declared as a float.
    std::memcpy(&v, slot, sizeof v);
    return v;
}
void slot_set_float(uint8_t* slot, float v) { std::memcpy(slot, &v, sizeof v); }
uint32_t slot_word(const uint8_t* slot) {
    uint32_t v;
    std::memcpy(&v, slot, sizeof v);
    return v;
}
void slot_set_word(uint8_t* slot, uint32_t v) { std::memcpy(slot, &v, sizeof v); }

void report_gosub_error(AlienRecord* alien) {
    char buf[10];
    const char* name = alien_model_name(alien, buf);
    // A return at depth 0 is the underflow. Any other depth, including a negative one found by
    // run_program, is reported as an overflow.
    if (alien->gosub_depth != 0)
        debug_logf("Gosub overflow on %s ID %d", name, alien->id);
    else
        debug_logf("Gosub underflow on %s ID %d", name, alien->id);
}

void run_commands_once(CmdAddr program, ArenaRecord* arena, int hit_kind) {
    // A call made while another is running returns without running its program, since both would
    // use the same record.
    if (once_running) return;  // one scratch record: a trigger inside a trigger waits
    once_running = true;
    AlienRecord& s = alien_scratch;
    std::memset(&s, 0, sizeof s);
    s.health = 10;
    s.max_speed = 50.0f;
    s.acceleration = 10.0f;
    s.deceleration = 15.0f;
    s.anim_rate = 30.0f;
    s.friction = 64.0f;
    s.gravity = 32.0f;
    s.scale = 1.0f;
    // With the rest cleared to 0, the ones on the diagonal make the rotation part an identity.
    s.world_matrix.m[0][0] = s.world_matrix.m[1][1] = s.world_matrix.m[2][2] = 1.0f;
    s.path_speed = 1.0f;
    s.model = level_start_hooks.enemy_model ? level_start_hooks.enemy_model(0) : 0;
    s.arena = arena_handle(arena);
    s.hit_kind = int8_t(hit_kind);
    // The program gets a single call. If it stops at a wait the remainder is not continued,
    // because the next use clears the record.
    s.resume_point = program;
    alien_run_commands(&s);
    // Drops what still refers to the scratch record, so nothing stays tied to it when the next
    // trigger reuses it.
    clear_alien_references(&s);
    once_running = false;
}

const uint8_t* overlay_find_anim(const char* name, uint64_t* extent) {
    const uint8_t* block = overlay_buffer();
    const uint64_t size = overlay_selected_size();
    if (!block || size < 4) return nullptr;
    // The block's first word is the section's distance from the byte after that word. The sum is
    // kept in 64 bits so that a huge value fails the size check and does not wrap round.
    const uint64_t section = 4 + uint64_t(op_le32(block));
    if (section + 12 > size) return nullptr;
    const uint8_t* s = block + section;
    const int32_t count = int32_t(op_le32(s));
    // How many 12-byte entries fit behind the 12-byte header, whatever the stored count claims. A
    // size of 100 with the section at 28 leaves 60 bytes, so at most 5 are read.
    const uint64_t room = (size - section - 12) / 12;
    for (int64_t k = 0; k < count && uint64_t(k) < room; ++k) {
        const uint8_t* e = s + 12 + k * 12;
        if (strings_equal_n(reinterpret_cast<const char*>(e), name, ANIM_NAME_SIZE)) {
            // An entry is an 8-byte name followed by an offset from the start of the section, not
            // of the block.
            const uint64_t at = section + op_le32(e + 8);
            if (at >= size) return nullptr;
            // The extent reaches to the end of the block, so it is an upper limit for reading and
            // not the animation's own length.
            if (extent) *extent = size - at;
            return block + at;
        }
    }
    return nullptr;
}

const uint8_t* anim_resolve(CmdAddr cell, uint64_t* extent) {
    const uint8_t* p = cmd_resolve(cell, 4);
    if (!p) return nullptr;
    // A first word other than 0 means that the animation data is right here. A 0 means that an
    // 8-byte name follows, to be looked up in the selected overlay.
    if (op_le32(p) != 0) {
        if (extent) *extent = command_file_size - cell;
        return p;
    }
    const uint8_t* named = cmd_resolve(cell, 4 + ANIM_NAME_SIZE);
    if (!named) return nullptr;
    // One byte longer than the name and filled with zeros, so a name that uses all 8 bytes is
    // still terminated.
    char name[ANIM_NAME_SIZE + 1] = {};
    std::memcpy(name, named + 4, ANIM_NAME_SIZE);
    return overlay_find_anim(name, extent);
}

int solve_quadratic(float a, float b, float c, float* out1, float* out2) {
    const float d = b * b - 4.0f * a * c;
    if (d < 0.0f) return 0;
    const float r = std::sqrt(d);
    // a must not be 0. For a above 0 the first result is the larger root: 1, -5 and 6 give a
    // square root of 1, so 3 and then 2. A double root also returns 1, with both results equal.
    if (out1) *out1 = (r - b) / (2.0f * a);
    if (out2) *out2 = (-b - r) / (2.0f * a);
    return 1;
}

void local_to_world(const AlienRecord* alien, const float local[3], float out[3]) {
    float s, c;
    sincos_deg(alien->heading, s, c);
    out[0] = alien->position[0] - local[0] * c - local[1] * s;
    out[1] = alien->position[1] - local[1] * c - local[0] * s;
    out[2] = alien->position[2] + local[2];
}

namespace {

// An arena's program is kept in an alien record, so it has the same gosub stack, waits and
// variables as an alien.
void arena_program_run(ArenaRecord* arena) { alien_run_commands(&arena->program); }

int camera_margin_overlap(const float a[3], const float b[3], const float box[6], float margin) {
    const float m[3] = {margin, margin, margin};
    return segment_box_overlap_margin(a, b, box, m);
}

int camera_side_entry(const float a[3], const float b[3], const float box[6], float entry[3]) {
    return segment_box_entry_sides(a, b, box, entry, nullptr);
}

const char* enemy_name(int index) {
    return index >= 0 && index < ENEMY_TABLE_SIZE && enemy_table[index].name[0] ? enemy_table[index].name : nullptr;
}

}  // namespace

void aliens_install() {
    level_frame_hooks.aliens_update = aliens_frame;
    level_start_hooks.enemy_table_build = enemy_table_build;
    level_start_hooks.enemy_type_name = enemy_name;
    level_start_hooks.enemy_set_variant = [](int index, int variant) {
        // The hook passes a table index, so the bounds are checked here; an index outside the
        // table changes nothing.
        if (index >= 0 && index < ENEMY_TABLE_SIZE) enemy_table[index].variant = enemy_model_handle(variant);
    };
    level_start_hooks.enemy_model = enemy_model_handle;
    level_start_hooks.enemy_parts_free = [](int index) {
        if (index >= 0 && index < ENEMY_TABLE_SIZE) model_free_parts(&enemy_table[index]);
    };
    arena_hooks.create_aliens = spawn_arena_aliens;
    arena_hooks.alien_change_arena = [](AlienRecord* alien) { alien_change_arena(alien); };
    arena_hooks.alien_model_restore = alien_load_model;
    arena_hooks.alien_model_release = alien_unload_model;
    arena_hooks.overlay_models_free = overlay_models_free;
    collide_hooks.alien_model = alien_model_of;
    draw_arena_hooks.alien_transform = alien_update_transform;
    draw_arena_hooks.alien_sprite_draw = alien_draw_sprite;
    draw_hooks.alien_model_draw = alien_draw_model;
    draw_hooks.node_model = alien_node_model;
    alien_hooks.model_free = model_free;
    level_frame_hooks.arena_program_run = arena_program_run;
    level_start_hooks.alien_remove = alien_remove;
    level_start_hooks.sweep_dead_aliens = sweep_dead_aliens;
    level_start_hooks.model_cache_free = model_cache_free;
    camera_hooks.segment_box_overlap_margin = camera_margin_overlap;
    camera_hooks.segment_box_entry_sides = camera_side_entry;
    // The hero meets the objects' parts through the same box tests, and the programs hurt
    // him through his own damage.
    hero_hooks.boxes_overlap = boxes_overlap;
    hero_hooks.segment_box_entry_sides = segment_box_entry_sides;
    alien_hooks.damage_player = damage_player;
    // The steering, paths and senses behind the update's steps and the commands.
    alien_hooks.alien_follow_path = alien_follow_path;
    alien_hooks.alien_update_motion = alien_update_motion;
    alien_hooks.alien_apply_gravity = alien_apply_gravity;
    alien_hooks.alien_move = alien_move;
    alien_hooks.alien_roll_ball = alien_roll_ball;
    alien_hooks.find_detour_point = find_detour_point;
    alien_hooks.spline_path_eval = spline_path_eval;
    alien_hooks.alien_place_on_path = alien_place_on_path;
    alien_hooks.alien_sees_hero = alien_sees_hero;
    alien_hooks.probe_ray_ahead = [](AlienRecord* a, float angle, float length) { return probe_ray_ahead(a, angle, length); };
    alien_hooks.probe_ray_down = [](AlienRecord* a, float x, float y, float depth) {
        // Reduces the probe's result to 1 or 0 for a hook that only reports whether something was
        // hit.
        return probe_ray_down(a, x, y, depth) ? 1 : 0;
    };
    alien_hooks.sniper_mode_leave = sniper_mode_leave;
    // A shot's end and a fall out of the arena go through the one kill and the one fall.
    alien_hooks.alien_kill = alien_kill;
    alien_hooks.alien_fall_out = alien_fall_out;
    // The hero's gun and his running into things kill through the one kill.
    hero_hooks.alien_kill = alien_kill;
    hero_hooks.alien_kill_at = alien_kill_at;
}

void aliens_state_reset() {
    command_target = CommandTarget{};
    spare_variable = 0.0f;
    spare_flags = 0;
    // Do not call this from within a running program: the decrement in alien_run_commands would
    // then take the count below 0.
    nesting = 0;
    once_running = false;
    std::memset(&alien_scratch, 0, sizeof alien_scratch);
    alien_pool_state_reset();
    models_state_reset();
}
