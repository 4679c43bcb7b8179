/*
 * Runs the special behaviour of doors, pendulums and drifting hazards, one update call per alien
 * per frame, and looks up the door that joins two arenas. The updates keep their state in the
 * record's kind data, where the same offsets mean different things for different kinds, so an
 * update must be given an alien of its own kind. A door moves through a small state machine driven
 * by the hero's distance and the end of its animation. The pendulum integrates its own swing,
 * while the hazard goes from drifting to a burning fuse once it lands and ends in alien_kill_at.
 */
#include "aliens/doors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "aliens/allocenm.h"
#include "aliens/animate.h"
#include "aliens/cmdfile.h"
#include "aliens/death.h"
#include "aliens/tr_alcmd.h"
#include "platform/framepace.h"
#include "platform/maths.h"
#include "platform/sound.h"
#include "world/arena.h"

namespace {

constexpr uint32_t DOOR_SOUND_FLAGS = 0x10006;
constexpr int32_t FULL_VOLUME = 0x7FFF;
constexpr float DOOR_SOUND_RANGE = 200.0f;
constexpr float DOOR_ANIM_RATE = 30.0f;
constexpr float PLANE_TURN_MOST = 15.0f;   // degrees at the end of a swing
constexpr float PLANE_TURN_RATE = 10.0f;   // degrees per second
constexpr int HAZARD_ALIEN_DAMAGE = 1000;
constexpr int HAZARD_HERO_DAMAGE = 10;
constexpr float HAZARD_DRIFT = 50.0f;      // units per second on each axis
constexpr float HAZARD_BLAST_RAISE = 3.0f;

// The KIND_ constants count from the start of the record, so this is subtracted to index kind_data
// directly.
constexpr int KIND_AT = int(offsetof(AlienRecord, kind_data));

uint8_t door_state(const AlienRecord* a) { return a->kind_data[KIND_DOOR_STATE - KIND_AT]; }
void set_door_state(AlienRecord* a, uint8_t s) { a->kind_data[KIND_DOOR_STATE - KIND_AT] = s; }
uint8_t option_byte(const AlienRecord* a) { return a->kind_data[KIND_DOOR_OPTIONS - KIND_AT]; }

bool shown(MemHandle arena) {
    return arena && (arena == damp.current_arena || (damp.adjacent_shown && arena == damp.adjacent_arena));
}

// Takes the kind-data offset of the animation cell, not the cell itself. Overwriting stop_frame
// matters because update_door reads it to tell that a movement has ended, and a value left from
// the last one would end the new one at once. The loop flag is cleared so that the animation can
// come to an end.
void start_door_animation(AlienRecord* a, int cell_offset) {
    a->animation = kind_u32(*a, cell_offset);
    a->anim_time = -1.0f;
    a->anim_frame = -1;
    a->stop_frame = -1;
    a->anim_rate = DOOR_ANIM_RATE;
    a->flags_a &= uint8_t(~ALIEN_ANIM_LOOPS);
}

// The side the hero is not on comes into view.
void show_far_side(AlienRecord* a) {
    const MemHandle behind = kind_u32(*a, KIND_DOOR_ARENA);
    if (behind == damp.current_arena || (damp.adjacent_shown && behind == damp.adjacent_arena)) {
        // The arena behind is on view already, so the door's own arena is the one that may be
        // missing.
        if (!shown(a->arena)) show_arena(arena_ref(a->arena));
    } else {
        show_arena(arena_ref(behind));
    }
}

// A set bit in hidden_parts hides a part; bits outside the mask keep their value.
void show_parts(AlienRecord* a, uint32_t mask, bool show) {
    a->hidden_parts = show ? a->hidden_parts & ~mask : a->hidden_parts | mask;
}

// The point a hazard drifts toward; false when it has none.
bool hazard_target(const AlienRecord* a, float out[3]) {
    // The hero's special value is tested before the handle is resolved, since it names no alien
    // record. A target that has died counts as none.
    const AlienHandle target = kind_u32(*a, KIND_HAZARD_TARGET);
    if (target == HAZARD_TARGET_HERO) {
        for (int k = 0; k < 3; ++k) out[k] = damp.position[k];
        return true;
    }
    const AlienRecord* q = alien_ref(target);
    if (!q || !q->live) return false;
    for (int k = 0; k < 3; ++k) out[k] = q->position[k];
    return true;
}

}  // namespace

void door_sound(AlienRecord* a, CmdAddr name) {
    char text[SOUND_NAME_SIZE];
    if (!cmd_text(name, text, sizeof text)[0]) return;
    const float at[3] = {a->position[0], a->position[1], a->position[2]};
    SndPlayAt(nullptr, SndFindSample(text), DOOR_SOUND_FLAGS, at, nullptr, nullptr, FULL_VOLUME, 1.0f,
              DOOR_SOUND_RANGE);
}

// Works on a local copy of the state: first a finished movement settles, then the hero's distance
// may start the opposite one, and last the parts and solidity follow the result. A door can
// therefore settle open and begin to close in the same call.
void update_door(AlienRecord* a) {
    const MemHandle behind = kind_u32(*a, KIND_DOOR_ARENA);
    // The hero went through: the door follows him into his arena (turned about).
    if (damp.current_arena != a->arena && damp.current_arena == behind) a->pending_arena = behind;

    uint8_t s = door_state(a);
    // A door whose animation does not resolve counts as finished, so it still gets from opening to
    // open, one call later.
    const bool still = !anim_resolve(a->animation) || a->stop_frame == ANIM_STOP_FINISHED;
    if ((s & DOOR_OPENING) && still) {
        // 0x70 keeps the three option bits but drops DOOR_NOT_YET_OPENED along with the old
        // movement: 0x92 becomes 0x11. The other transitions use 0xF0 and leave that bit alone.
        s = uint8_t((s & 0x70) | DOOR_OPEN);
        door_sound(a, kind_u32(*a, KIND_DOOR_SOUND_OPENED));
    } else if ((s & DOOR_CLOSING) && still) {
        s = uint8_t((s & 0xF0) | DOOR_CLOSED);
        show_arena(nullptr);
        door_sound(a, kind_u32(*a, KIND_DOOR_SOUND_CLOSED));
    }

    const float hero[3] = {damp.position[0], damp.position[1], damp.position[2]};
    const float here[3] = {a->position[0], a->position[1], a->position[2]};
    const float radius = kind_float(*a, KIND_DOOR_RADIUS);
    // Squares are compared, and the test is strict: with a radius of 10, a squared distance of 99
    // opens the door and 100 counts as outside. A closing door may reverse here, as only open,
    // opening and locked doors are refused.
    if (radius * radius > distance_sq_3d(hero, here)) {
        if (!(s & (DOOR_OPEN | DOOR_OPENING | DOOR_LOCKED))) {
            start_door_animation(a, KIND_DOOR_OPEN_ANIM);
            s = uint8_t((s & 0xF0) | DOOR_OPENING);
            show_far_side(a);
            door_sound(a, kind_u32(*a, KIND_DOOR_SOUND_OPENING));
        }
    } else if (!(s & (DOOR_CLOSING | DOOR_CLOSED | DOOR_NEVER_CLOSES))) {
        start_door_animation(a, KIND_DOOR_CLOSE_ANIM);
        s = uint8_t((s & 0xF0) | DOOR_CLOSING);
        door_sound(a, kind_u32(*a, KIND_DOOR_SOUND_CLOSING));
    }

    set_door_state(a, s);

    const uint32_t locked_parts = kind_u32(*a, KIND_DOOR_MASK_LOCKED);
    const uint32_t moving_parts = kind_u32(*a, KIND_DOOR_MASK_MOVING);
    // The order of the calls decides for a part in both masks: the locked mask has the last word
    // on a closed door, the moving mask on one that is not closed.
    if (s & DOOR_CLOSED) {
        show_parts(a, moving_parts, false);
        show_parts(a, locked_parts, (s & DOOR_LOCKED) && !(option_byte(a) & DOOR_ALT_LOCK_PARTS));
    } else {
        show_parts(a, locked_parts, false);
        show_parts(a, moving_parts, true);
    }
    // Only the fully open state lets things through; the door turns solid again as soon as it
    // starts closing. Without this option the flag is left as it was.
    if (s & DOOR_PASSABLE_OPEN)
        a->flags_a = (s & DOOR_OPEN) ? uint8_t(a->flags_a | ALIEN_NONSOLID) : uint8_t(a->flags_a & ~ALIEN_NONSOLID);
}

void update_pendulum(AlienRecord* a) {
    const float step = frame_timing.frame_step;
    const float gain = kind_float(*a, KIND_PENDULUM_GAIN);
    const float length = kind_float(*a, KIND_PENDULUM_LENGTH);
    const float w_before = kind_float(*a, KIND_PENDULUM_SPEED);
    float s, c;
    sincos_deg(a->pitch, s, c);
    // The pull opposes the sine of the pitch, and the new speed then moves the pitch, with the
    // gain applied both times. At pitch 90, speed 0, gain 2 and step 1, the speed becomes -2 and
    // the pitch 86.
    const float w = w_before - s * gain * step;
    set_kind_float(*a, KIND_PENDULUM_SPEED, w);
    a->pitch += w * gain * step;

    float sh, ch;
    sincos_deg(a->heading, sh, ch);
    // Uses the sine and cosine taken before the pitch moved. At pitch 0 the bob hangs exactly one
    // length below home.
    a->position[0] = a->home[0] + ch * s * length;
    a->position[1] = a->home[1] + sh * s * length;
    a->position[2] = a->home[2] - c * length;

    // A change of sign, or a speed of zero, marks the turning point.
    if (w * w_before <= 0.0f) {
        // The end of a swing: the plane turns a little toward the hero's side, or away.
        const float heading = wrap360(a->heading);
        a->heading = heading;
        // The bearing is folded to within 90 degrees because a swing plane is the same line seen
        // from either end. With heading 10 and the hero at 170, 160 folds to -20, is held to -15,
        // and the plane becomes -5. It stays unwrapped so that the heading turns the short way to
        // it.
        float t = atan2_deg(damp.position[1] - a->home[1], damp.position[0] - a->home[0]) - heading;
        if (t < -180.0f) t += 360.0f;
        if (t > 180.0f) t -= 360.0f;
        if (t < -90.0f) t += 180.0f;
        if (t > 90.0f) t -= 180.0f;
        set_kind_float(*a, KIND_PENDULUM_PLANE, heading + std::clamp(t, -PLANE_TURN_MOST, PLANE_TURN_MOST));
    }
    const float most = PLANE_TURN_RATE * frame_timing.frame_time;
    const float wanted = kind_float(*a, KIND_PENDULUM_PLANE);
    a->heading += std::clamp(wanted - a->heading, -most, most);

    // The line from the pivot to the bob.
    a->kind_data[0] = a->kind_data[1] = 1;
    for (int k = 0; k < 3; ++k) {
        set_kind_float(*a, 722 + 4 * k, a->position[k]);
        set_kind_float(*a, 734 + 4 * k, a->home[k]);
    }
}

void update_mobile_hazard(AlienRecord* a) {
    // Both targets are tried before the flag is set, so one frame can hurt aliens and hero alike;
    // after a hit the hazard does no more contact damage.
    if (!(a->flags_a & ALIEN_INERT)) {
        const int aliens = alien_area_damage(a, AREA_ALIENS, HAZARD_ALIEN_DAMAGE, 0);
        const int hero = alien_area_damage(a, AREA_HERO, HAZARD_HERO_DAMAGE, 0);
        if (aliens || hero) a->flags_a |= ALIEN_INERT;
    }
    if (!(a->move_state & MOVE_ON_GROUND)) {
        float target[3];
        if (!hazard_target(a, target)) return;
        const float most = HAZARD_DRIFT * frame_timing.frame_time;
        // Only x and y are steered, height is left alone. Clamping the remaining distance prevents
        // overshoot: a frame of 0.02 s moves at most 1 unit on an axis.
        for (int k = 0; k < 2; ++k) a->position[k] += std::clamp(target[k] - a->position[k], -most, most);
        return;
    }
    const float fuse = kind_float(*a, KIND_HAZARD_FUSE) - frame_timing.frame_time;
    set_kind_float(*a, KIND_HAZARD_FUSE, fuse);
    // A landed hazard no longer hurts by touch, whether or not it hit something on the way down.
    a->flags_a |= ALIEN_INERT;
    if (fuse < 0.0f) {
        const float point[3] = {a->position[0], a->position[1], a->position[2] + HAZARD_BLAST_RAISE};
        alien_kill_at(a, point, atan2_deg(damp.position[1] - a->position[1], damp.position[0] - a->position[0]));
    }
}

AlienRecord* find_arena_link(ArenaRecord* a, ArenaRecord* b, int type) {
    const MemHandle ha = arena_handle(a), hb = arena_handle(b);
    AlienRecord* found = nullptr;
    for (const ArenaRecord* arena : {a, b}) {
        alien_chain_each(arena, [&](AlienRecord* q) {
            const MemHandle behind = kind_u32(*q, KIND_DOOR_ARENA);
            // The type test gives the arena word its meaning, since other kinds keep other data at
            // that offset.
            if (q->live && q->type_index == type &&
                ((q->arena == ha && behind == hb) || (q->arena == hb && behind == ha)))
                found = q;
            return found == nullptr;
        });
        if (found) return found;
    }
    return nullptr;
}
