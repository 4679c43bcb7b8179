// The commands that set an alien's own fields: identity and rank, flag bits, tunable
// speeds and forces, the data of doors, pendulums, rolling balls, beams and regions, and
// its heading and pitch.
#include <cmath>
#include <cstring>

#include "aliens/alienhooks.h"
#include "aliens/allocenm.h"
#include "aliens/cmdrun.h"
#include "aliens/models.h"
#include "aliens/sensing.h"
#include "platform/framepace.h"
#include "platform/hooks.h"
#include "platform/maths.h"
#include "platform/random.h"
#include "world/levelrec.h"

namespace {

// An accuracy of exactly this value skips the random draw, so commands 104, 105 and 235 then aim
// straight at their point.
constexpr float EXACT_AIM = 100.0f;
// Added to the target's z when 101, 104 and 126 work out a pitch; 105 takes its height from an
// operand instead.
constexpr float EYE_HEIGHT = 3.0f;
// Closer than this horizontally, command 101 keeps the old heading, since the direction to a
// nearly coincident point swings wildly with tiny moves.
constexpr float NEAR_TARGET = 2.0f;
// Offsets from the start of the record, one per matrix row, 12 bytes apart for three floats each.
// The block from 770 up is shared: the wobble, hero-speed, pendulum, ball and kind-program
// commands overwrite one another's data there.
constexpr int BALL_ROWS[3] = {770, 782, 794};

// The casts bring the promoted int back to a byte; bits outside the mask keep their values.
void set_bit(uint8_t& field, uint8_t bit, bool on) { field = on ? uint8_t(field | bit) : uint8_t(field & ~bit); }

// A random error of up to ten steps either way, each of (100 - accuracy) / divisor.
float aim_error(float accuracy, float divisor) { return float(random_below(20) - 10) * (100.0f - accuracy) / divisor; }

// The result is not wrapped here, so a caller that stores it as a heading must pass it through
// wrap360 itself.
float heading_to(const AlienRecord* a, const float p[3]) {
    return atan2_deg(p[1] - a->position[1], p[0] - a->position[0]);
}
float horizontal_to(const AlienRecord* a, const float p[3]) {
    const float here[3] = {a->position[0], a->position[1], a->position[2]};
    return distance_xy(here, p);
}

// A point beside the target, a along and b across its heading, h above it.
void beside_target(float a, float b, float h, float out[3]) {
    float s, c;
    // With b at 0, a positive a lies straight behind the target: at heading 90, an a of 10 gives
    // the target's own x and its y less 10.
    sincos_deg(command_target.heading, s, c);
    const float* t = command_target.position;
    out[0] = t[0] - a * c - b * s;
    out[1] = t[1] - b * c - a * s;
    out[2] = t[2] + h;
}

// A door's sound name, "NONE" for none.
CmdAddr door_sound(const Run& r, const Operand& o) {
    // What gets stored is the address of the text, not the text, and 0 stands for silence.
    return std::strcmp(text_of(r, o), "NONE") == 0 ? 0 : text_addr(o);
}

// Bit 0x01 of the mode turns the heading and bit 0x80 adds the pitch. A mode of 0x80 alone does
// nothing, because the first bit is tested before anything else. Without a linked alien the call
// has no effect.
void turn_toward_linked(AlienRecord* a, int mode, float rate) {
    const AlienRecord* linked = alien_ref(a->linked);
    if (!linked || !(mode & 0x01)) return;
    const float p[3] = {linked->position[0], linked->position[1], linked->position[2]};
    const float step = rate * frame_timing.frame_time;
    a->heading = angle_approach(wrap360(heading_to(a, p)), wrap360(a->heading), step);
    if (mode & 0x80)
        a->pitch = angle_approach(atan2_deg(p[2] - a->position[2] + a->z_offset, horizontal_to(a, p)), a->pitch, step);
}

// Modes 1 and 2 take the heading from the alien's own velocity, 2 adding the pitch; mode 3 copies
// the heading of another alien by type. Other modes leave the alien as it is.
void face_by(Run& r, const Operand* o) {
    AlienRecord* a = r.a;
    const int mode = o[0].i;
    const float vx = a->velocity[0], vy = a->velocity[1], vz = a->velocity[2];
    if (mode == 1 || mode == 2) {
        if (vx != 0.0f && vy != 0.0f) a->heading = wrap360(atan2_deg(vy, vx));
        const float h = std::hypot(vx, vy);
        if (mode == 2 && h != 0.0f && vz != 0.0f) a->pitch = atan2_deg(vz, h);
    } else if (mode == 3) {
        const char* type = text_of(r, o[1]);
        bool found = false;
        // The walk goes on while the callback returns true, so the first live alien of the type
        // supplies the heading. If none matches, the heading stays.
        alien_chain_each(arena_ref(a->arena), [&](AlienRecord* q) {
            const AlienModel* m = alien_model_of(q);
            if (q->live && m && std::strcmp(m->name, type) == 0) {
                a->heading = q->heading;
                found = true;
            }
            return !found;
        });
    }
}

}  // namespace

bool run_field_command(Run& r, uint8_t op, const Operands& ops) {
    AlienRecord* a = r.a;
    const Operand* o = ops.op;
    const float* target = command_target.position;
    const float ft = frame_timing.frame_time;
    switch (op) {
        // Cut to the low 8 bits, so 256 stores 0. The same goes for 95 and 205, while 111 keeps 16
        // bits.
        case 11: a->rank = uint8_t(o[0].i); break;
        case 73: a->rank_limit = uint8_t(o[0].i); break;
        case 111: a->id = int16_t(o[0].i); break;
        case 205: a->invulnerable = uint8_t(o[0].i); break;
        // Turning the wobble off also levels the roll, as nothing else here would undo the tilt it
        // leaves. Turning it on writes 1 to the shared word at 770.
        case 23:
            set_bit(a->flags_a, ALIEN_WOBBLE, o[0].i != 0);
            if (o[0].i)
                set_kind_u32(*a, KIND_WORD_770, 1);
            else
                a->roll = 0.0f;
            break;
        case 36: set_bit(a->flags_a, ALIEN_WALKER, o[0].i != 0); break;
        case 35: set_bit(a->flags_a, ALIEN_COLLIDES, o[0].i != 0); break;
        // The sense is reversed: an operand of 0 sets the nonsolid bit and any other value clears
        // it. Command 97 works the same way with the no-roll bit.
        case 63: set_bit(a->flags_a, ALIEN_NONSOLID, o[0].i == 0); break;
        case 97:
            set_bit(a->flags_a, ALIEN_NO_ROLL, o[0].i == 0);
            if (o[0].i == 0) a->roll = 0.0f;
            break;
        // Operand 0 clears both bits, 1 makes a platform, and 2 makes a platform that carries the
        // hero as well.
        case 41: {
            set_bit(a->flags_b, ALIEN_PLATFORM, o[0].i != 0);
            set_bit(a->flags_c, ALIEN_CARRIES_HERO, o[0].i == 2);
            const AlienHandle self = alien_handle(a);
            // Runs after the bits are changed: if this alien has just ceased to be a platform and
            // the hero's sniper mode rests on it, that mode is ended. The test of self keeps a
            // zero handle from matching an empty sniper_platform.
            if (!(a->flags_b & ALIEN_PLATFORM) && self && damp.sniper_platform == self)
                call_hook(alien_hooks.sniper_mode_leave);
            break;
        }
        // The mask is added to the bits already there, and 117 takes a mask away: 0x5 with 0x3
        // becomes 0x7, and 117 with 0x1 then leaves 0x6.
        case 116: alien_set_flags_word(*a, alien_flags_word(*a) | uint32_t(o[0].i)); break;
        case 117: alien_set_flags_word(*a, alien_flags_word(*a) & ~uint32_t(o[0].i)); break;

        case 50: a->max_speed = value_of(r, o[0]); break;
        case 51: a->acceleration = value_of(r, o[0]); break;
        case 52: a->deceleration = value_of(r, o[0]); break;
        case 53: a->speed = value_of(r, o[0]); break;
        case 55: a->gravity = value_of(r, o[0]); break;
        case 82: a->friction = value_of(r, o[0]); break;
        case 84: a->z_offset = value_of(r, o[0]); break;
        case 91: a->path_speed = value_of(r, o[0]); break;
        case 169: set_kind_float(*a, 806, value_of(r, o[0])); break;
        case 177: a->blast_reach = value_of(r, o[0]); break;
        case 199: a->path_side_offset = value_of(r, o[0]); break;
        case 210: a->area_scale = value_of(r, o[0]); break;
        case 106: set_kind_float(*a, KIND_WORD_770, o[0].f); break;
        case 120:
        case 218: a->pitch = o[0].f; break;
        case 124: a->path_heading_offset = o[0].f; break;
        case 153: set_kind_float(*a, KIND_DOOR_RADIUS, o[0].f); break;
        // Without the escape flag the scale is set at once. With it, each run is one frame's step
        // toward operand 1, so the command must be repeated until the size is reached.
        case 83: {
            if (!(o[0].str_flags & OP_VALUE_ESCAPE)) {
                a->scale = value_of(r, o[0]);
                break;
            }
            const float wanted = o[1].f, rate = o[2].f, scale = a->scale;
            // Growth is proportional to the present scale and shrinking goes at half the rate.
            // With a rate of 1 and a frame of 0.1, a scale of 1 grows to 1.1 and a scale of 2
            // shrinks to 1.9. The fmin and fmax stop it from passing the wanted size.
            if (wanted > scale)
                a->scale = std::fmin(scale * (1.0f + ft * rate), wanted);
            else if (wanted < scale)
                a->scale = std::fmax(scale * (1.0f - 0.5f * ft * rate), wanted);
            break;
        }

        case 150:
            set_kind_u32(*a, KIND_DOOR_OPEN_ANIM, uint32_t(o[0].i));
            set_kind_u32(*a, KIND_DOOR_CLOSE_ANIM, uint32_t(o[1].i));
            break;
        case 151:
            // The operands do not go to ascending offsets: the order is 794, 802, 790, 798, and
            // existing programs depend on it.
            set_kind_u32(*a, 794, door_sound(r, o[0]));
            set_kind_u32(*a, 802, door_sound(r, o[1]));
            set_kind_u32(*a, 790, door_sound(r, o[2]));
            set_kind_u32(*a, 798, door_sound(r, o[3]));
            break;
        case 152:
            // The low four bits of the state survive and the rest come from the operand: 0x12 with
            // operand 0x35 becomes 0x32.
            set_kind_u32(*a, KIND_DOOR_STATE, (kind_u32(*a, KIND_DOOR_STATE) & 0xF) | (uint32_t(o[0].i) & ~0xFu));
            break;
        case 164:
            if (o[0].i) {
                // Operands 1 to 4 fill 770 to 785. The third of them, kept at 778, is also the
                // path speed to begin with. Switching the command off clears the flag and leaves
                // these numbers and the speed in place.
                for (int k = 0; k < 4; ++k) set_kind_float(*a, 770 + 4 * k, o[1 + k].f);
                a->path_speed = o[3].f;
                a->flags_d |= ALIEN_PATH_SPEED_BY_HERO;
            } else {
                a->flags_d &= uint8_t(~ALIEN_PATH_SPEED_BY_HERO);
            }
            break;
        // The first three operands give the pivot, kept as home. The alien's present position and
        // heading are part of the setup, so both must be right before this runs.
        case 226:
            a->home[0] = o[0].f;
            a->home[1] = o[1].f;
            a->home[2] = o[2].f;
            set_kind_float(*a, 770, o[3].f);
            set_kind_float(*a, 778, o[4].f);
            set_kind_float(*a, 782, a->heading);
            a->flags_c |= ALIEN_PENDULUM;
            // The height of the pivot above the alien at this moment: a pivot at z 50 and an alien
            // at z 20 store 30.
            set_kind_float(*a, 774, o[2].f - a->position[2]);
            break;
        case 85:
            // The matrix is copied just on the change from not rolling to rolling. A repeated
            // command therefore leaves the ball's stored orientation alone instead of resetting
            // it.
            if (o[0].i && !(a->flags_a & ALIEN_ROLLING)) {
                a->flags_a |= ALIEN_ROLLING;
                const Matrix34 m = a->world_matrix;
                for (int row = 0; row < 3; ++row)
                    for (int c = 0; c < 3; ++c) set_kind_float(*a, BALL_ROWS[row] + 4 * c, m.m[row][c]);
            } else if (!o[0].i) {
                a->flags_a &= uint8_t(~ALIEN_ROLLING);
            }
            break;
        case 242:
            if (o[0].i) {
                // The twelve floats fill 722 to 769 and end just below the shared block at 770.
                // Switching off clears the second byte alone, so the numbers remain.
                a->kind_data[0] = 1;
                a->kind_data[1] = 255;
                for (int k = 0; k < 12; ++k) set_kind_float(*a, 722 + 4 * k, o[1 + k].f);
            } else {
                a->kind_data[1] = 0;
            }
            break;
        case 239:
            for (int k = 0; k < 6; ++k) a->region[k] = o[k].f;
            break;
        case 198: {
            a->flags_b |= ALIEN_KIND_PROGRAM;
            set_kind_u32(*a, 770, text_addr(o[0]));
            set_kind_u32(*a, 774, uint32_t(o[1].i));
            // The same 16-bit value is written sixteen times from offset 782, low byte first:
            // 0x0102 is stored as 02 01. Subtracting the start of kind_data turns a record offset
            // into an index of that array.
            const uint16_t low = uint16_t(o[2].i);
            for (int k = 0; k < 16; ++k) {
                const int at = 782 + 2 * k - int(offsetof(AlienRecord, kind_data));
                a->kind_data[at] = uint8_t(low);
                a->kind_data[at + 1] = uint8_t(low >> 8);
            }
            set_kind_float(*a, 778, o[3].f);
            break;
        }

        case 8: a->heading = wrap360(float(o[0].i)); break;
        // The operand is a rate in degrees per second, negative to turn the other way; the wrap
        // keeps the sum within one turn. Command 134 does the same for roll.
        case 40: a->heading = wrap360(a->heading + value_of(r, o[0]) * ft); break;
        case 134: a->roll = wrap360(a->roll + value_of(r, o[0]) * ft); break;
        case 60: a->heading = wrap360(heading_to(a, target)); break;
        case 101: {
            const float d = horizontal_to(a, target);
            if (d > NEAR_TARGET) a->heading = heading_to(a, target);
            // The pitch is set even when the target is too near for a new heading.
            a->pitch = atan2_deg(target[2] + EYE_HEIGHT - a->position[2], d);
            a->heading = wrap360(a->heading);
            break;
        }
        case 126: a->pitch = atan2_deg(target[2] + EYE_HEIGHT - a->position[2], horizontal_to(a, target)); break;
        case 104: {
            const float accuracy = o[0].f;
            float heading = heading_to(a, target);
            const float d = horizontal_to(a, target);
            float pitch = atan2_deg(target[2] + EYE_HEIGHT - a->position[2], d);
            if (accuracy != EXACT_AIM) {
                const float p[3] = {a->position[0], a->position[1], a->position[2]};
                // The added 0.1 prevents a division by zero at the target. Dividing by distance
                // makes the angle error smaller far away: at accuracy 50 and a reach of 10, one
                // step is 5 degrees of heading and 1.25 of pitch.
                const float reach = distance_3d(p, target) + 0.1f;
                heading += aim_error(accuracy, reach);
                pitch += aim_error(accuracy, reach * 4.0f);
            }
            a->heading = wrap360(heading);
            a->pitch = pitch;
            break;
        }
        case 105:
        case 235: {
            const float rate = o[0].f, accuracy = o[1].f;
            float p[3];
            // Command 235 turns the heading alone, so its height is passed as 0 and its fifth
            // operand is not read.
            beside_target(o[2].f, o[3].f, op == 105 ? o[4].f : 0.0f, p);
            const float d = horizontal_to(a, p);
            float heading = op == 105 ? heading_to(a, p) : wrap360(heading_to(a, p));
            float pitch = atan2_deg(p[2] - a->position[2] + a->z_offset, d);
            if (op == 235) a->heading = wrap360(a->heading);
            if (accuracy != EXACT_AIM) {
                heading += aim_error(accuracy, d + 1.0f);
                if (op == 105) pitch += aim_error(accuracy, d * 4.0f + 1.0f);
            }
            // The random error can push the angle out of range, such as 355 plus 10, which becomes
            // 5 here before the turn is worked out.
            heading = wrap360(heading);
            const float step = rate * ft;
            // The turn this frame is at most step: a rate of 90 and a frame of a thirtieth of a
            // second allow 3 degrees.
            a->heading = angle_approach(heading, a->heading, step);
            if (op == 105) a->pitch = angle_approach(pitch, a->pitch, step);
            break;
        }
        case 122: {
            // The difference is folded into -180 to 180 to take the shorter way: from pitch 10 to
            // 350 it is 340, then -20. The pitch falls to -10, which counts as 350, and the next
            // difference is 0.
            float d = wrap360(o[1].f - a->pitch);
            if (d > 180.0f) d -= 360.0f;
            const float step = o[0].f * ft;
            if (d > 0.0f)
                a->pitch += std::fmin(step, d);
            else if (d < 0.0f)
                a->pitch -= std::fmin(step, -d);
            break;
        }
        case 193: face_by(r, o); break;
        case 246: turn_toward_linked(a, o[0].i, o[1].f); break;
        default: return false;
    }
    return true;
}
