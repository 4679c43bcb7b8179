/*
 * Carries out one frame of an alien's current motion command, with alien_update_motion picking the
 * handler by the motion field. Steering, driving and a distant formation member add to
 * drive_velocity, while shots, chains, attachments and attack runs write the position themselves.
 * In a move the destination is the end and the waypoint the point steered for now, either the
 * destination itself or a detour point. Walkers and ordinary flyers turn, set their speed and
 * judge the wall contact of the last move; go_to then reads the stuck bit and chooses between a
 * detour, pushing on and stopping.
 */
#include "aliens/steer.h"

#include <algorithm>
#include <cmath>

#include "aliens/alienhooks.h"
#include "aliens/allocenm.h"
#include "aliens/models.h"
#include "aliens/sensing.h"
#include "aliens/tr_alcmd.h"
#include "platform/framepace.h"
#include "platform/hooks.h"
#include "platform/maths.h"
#include "platform/sound.h"
#include "world/collide.h"
#include "world/levelrec.h"
#include "world/ruderuza.h"

namespace {

constexpr float TURN_RATE = 180.0f;      // degrees a second
constexpr float ARRIVE_GROUND = 5.0f;    // |dx| + |dy| of a waypoint reached on foot
constexpr float TURN_SLOW = 80.0f;       // a sharper turn halves the speed
constexpr float STUCK_SPEED = 2.0f;      // slower movers are never stuck
constexpr int STUCK_TICKS = 16, STUCK_TICKS_NO_DETOUR = 9;
// Above both tick limits, so a count set to this is already full for stuck_measure.
constexpr uint8_t STUCK_AFTER_CONTACT = 30;
constexpr float STUCK_TURN = 3.0f;       // a steady heading while stuck
constexpr int DETOUR_TRIES = 3;
constexpr float DETOUR_RAISE = 8.0f;
constexpr float ATTACK_RAISE = 8.0f;
constexpr float ZAP_REACH = 150.0f;
// A power of two, because alarm uses ALARM_PERIOD - 1 as a bit mask on the turn counter.
constexpr int ALARM_PERIOD = 32;
constexpr int32_t ALARM_HOLD = 10;
constexpr uint32_t ALARM_FLAGS = 0x1000E;
constexpr int32_t FULL_VOLUME = 0x7FFF;
constexpr float ALARM_RANGE = 50.0f;
constexpr float SHOT_HERO_MARGIN = 1.0f;
// Offsets into the alien's kind data. Life and jump time share 770, so a record can hold just one
// of them at a time.
constexpr int KIND_LIFE = 770, KIND_JUMP_TIME = 770, KIND_JUMP_ELAPSED = 774;

float l1(const float v[3]) { return std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]); }

void raised(const float p[3], float dz, float out[3]) {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2] + dz;
}

// Exact float comparison works here because waypoint_to_destination copies the values unchanged; a
// detour point differs in at least one of them.
bool waypoint_is_destination(const AlienRecord* a) {
    return a->waypoint[0] == a->destination[0] && a->waypoint[1] == a->destination[1] &&
           a->waypoint[2] == a->destination[2];
}

void waypoint_to_destination(AlienRecord* a) {
    for (int k = 0; k < 3; ++k) a->waypoint[k] = a->destination[k];
}

// The move is over: it stands where it is (or where it was sent).
void arrive(AlienRecord* a) {
    a->motion = MOTION_NONE;
    a->speed = 0.0f;
    clear_detour_state(a);
}

// The fmin and fmax make the speed land exactly on the goal instead of swinging around it; drive
// relies on that when it compares speed with goal for equality.
void speed_toward(AlienRecord* a, float goal) {
    const float ft = frame_timing.frame_time;
    a->speed = a->speed < goal ? std::fmin(goal, a->speed + a->acceleration * ft)
                               : std::fmax(goal, a->speed - a->deceleration * ft);
}

float goal_speed(const AlienRecord* a, float angle_left) {
    return std::fabs(angle_left) > TURN_SLOW ? a->max_speed * 0.5f : a->max_speed;
}

// Leaves the MOVE_STUCK bit as it is; clear_detour_state is the one that drops it too.
void clear_stuck_count(AlienRecord* a) {
    a->detour_tries = 0;
    a->stuck_ticks = 0;
    for (int k = 0; k < 3; ++k) a->stuck_motion[k] = 0.0f;
}

// Contact over a number of ticks with little movement marks the mover stuck.
void stuck_measure(AlienRecord* a, int ticks) {
    // Movement is summed until the count reaches the limit, and the next call with contact judges
    // it. With 2 ticks a frame and a limit of 16, eight calls add up and the ninth decides.
    if (a->stuck_ticks < ticks) {
        for (int k = 0; k < 3; ++k) a->stuck_motion[k] += a->position[k] - a->previous_position[k];
        a->stuck_ticks = uint8_t(std::clamp(int(a->stuck_ticks) + frame_timing.frame_ticks, 0, 255));
        return;
    }
    const float moved[3] = {a->stuck_motion[0], a->stuck_motion[1], a->stuck_motion[2]};
    // At speed 20 a sum of less than 10 units over the whole window means stuck. The count stays
    // full in that case, so further contact gives the same verdict at once until something clears
    // it.
    if (l1(moved) < a->speed * 0.5f) {
        a->move_state |= MOVE_STUCK;
        return;
    }
    a->stuck_ticks = 0;
    for (int k = 0; k < 3; ++k) a->stuck_motion[k] = 0.0f;
}

// The stuck test of the last move's wall contact; by_motion picks the rule of the motion
// command (the flyers always take the general one).
void stuck_test(AlienRecord* a, bool by_motion) {
    const bool contact = a->move_state & MOVE_HIT_WALL;
    const int m = by_motion ? a->motion : -1;
    // A plain go-to needs no window: one frame of contact marks it stuck, and one frame without
    // contact also resets its detour tries.
    if (m == MOTION_GO_TO) {
        if (contact) {
            a->move_state |= MOVE_STUCK;
            a->stuck_ticks = STUCK_AFTER_CONTACT;
        } else {
            clear_stuck_count(a);
        }
        return;
    }
    // Written as a negated comparison so that a speed that is not a number also counts as not
    // stuck.
    if (!contact || !(a->speed > STUCK_SPEED)) {
        clear_stuck_count(a);
        return;
    }
    stuck_measure(a, m == MOTION_NO_DETOUR ? STUCK_TICKS_NO_DETOUR : STUCK_TICKS);
}

// The drive along one axis nudged so the predicted point does not run past the waypoint.
void home_axis(AlienRecord* a, int k) {
    const float ft = frame_timing.frame_time;
    const float t = a->speed * 0.01f;
    const float p = a->position[k] + a->drive_velocity[k] * ft;
    // One nudge shifts the predicted point by t * ft, the same as the dead band on each side, so a
    // nudge cannot carry it across the waypoint. At speed 20 the nudge is 0.2.
    if (p > a->waypoint[k] + t * ft)
        a->drive_velocity[k] -= t;
    else if (p < a->waypoint[k] - t * ft)
        a->drive_velocity[k] += t;
}

// A point of the detour search when both halves of the way through it are clear.
bool detour_through(AlienRecord* a, const float from[3], const float to[3], const float p[3]) {
    // The waypoint is written only after both rays are clear, so a failed candidate leaves the
    // earlier waypoint in place.
    if (alien_ray_blocked(a, from, p) || alien_ray_blocked(a, p, to)) return false;
    for (int k = 0; k < 3; ++k) a->waypoint[k] = p[k];
    return true;
}

// The side points of a search: base + (k t n s, k t n c, 0) for t from first by step up to
// last, the minus side first; true once one became the waypoint.
bool detour_search(AlienRecord* a, const float from[3], const float to[3], const float base[3], float first,
                   float step, float last) {
    float s, c;
    sincos_deg(heading_to_point(from, to), s, c);
    // Side steps are shares of the distance between the ends: with n = 200, t = 0.1 puts the point
    // 20 units from the base.
    const float n = distance_3d(from, to);
    for (int i = 0;; ++i) {
        const float t = first + step * float(i);
        // t is worked out from i, and the small allowance keeps the last step, such as 0.1 + 0.1 *
        // 11 against 1.2, from being lost to rounding.
        if (t > last + 1e-4f) return false;
        for (const float k : {-1.0f, 1.0f}) {
            const float p[3] = {base[0] + k * t * n * s, base[1] + k * t * n * c, base[2]};
            if (detour_through(a, from, to, p)) return true;
        }
    }
}

// The record may be out of use afterwards, so shot returns straight after calling this.
void kill_shot(AlienRecord* a) {
    if (alien_hooks.alien_kill)
        alien_hooks.alien_kill(a);
    else
        alien_remove(a);  // nothing to show its end with: the spent shot just goes
}

// ---- the motion commands ----

void formation(AlienRecord* a) {
    const AlienRecord* leader = alien_ref(a->leader);
    if (!leader || !leader->live) {
        a->motion = MOTION_NONE;
        return;
    }
    const float ft = frame_timing.frame_time, fs = frame_timing.frame_step;
    float s, c;
    sincos_deg(leader->heading, s, c);
    // In a formation the waypoint is an offset in the leader's frame, not a place: u to its right,
    // v behind it, w above. With the leader at (100, 100) heading 90 and u = 10, v = 20, the goal
    // is (110, 80).
    const float u = a->waypoint[0], v = a->waypoint[1], w = a->waypoint[2];
    const float goal[3] = {leader->position[0] - v * c + u * s, leader->position[1] - v * s - u * c,
                           leader->position[2] + w};
    for (int k = 0; k < 3; ++k) a->destination[k] = goal[k];
    const float p[3] = {a->position[0], a->position[1], a->position[2]};
    // Farther off than one frame at full speed, the follower flies after its place, with the climb
    // held to frame_step or to the gap left if that is smaller. Nearer, it is put exactly on the
    // place and turns to the leader's heading.
    if (distance_3d(goal, p) >= a->max_speed * ft) {
        turn_toward_quiet(a, goal);
        float hs, hc;
        sincos_deg(a->heading, hs, hc);
        a->drive_velocity[0] += a->max_speed * hc;
        a->drive_velocity[1] += a->max_speed * hs;
        if (goal[2] - fs >= p[2])
            a->drive_velocity[2] += fs;
        else if (goal[2] + fs > p[2])
            a->drive_velocity[2] = goal[2] - p[2];
        else
            a->drive_velocity[2] -= fs;
        return;
    }
    for (int k = 0; k < 3; ++k) a->position[k] = goal[k];
    a->heading = wrap360(angle_approach(wrap360(leader->heading), a->heading, TURN_RATE * ft));
}

void alarm(AlienRecord* a) {
    if (a->arena != damp.current_arena) return;
    // The sound starts on every 32nd value of the counter, but the timer below is set again each
    // frame, so the alarm lasts as long as an alien in the current arena keeps this command.
    if ((damp.turn_counter & (ALARM_PERIOD - 1)) == 0) {
        const float at[3] = {a->position[0], a->position[1], a->position[2]};
        SndPlayAt(nullptr, level_sounds[SND_ALERT], ALARM_FLAGS, at, nullptr, nullptr, FULL_VOLUME, 1.0f, ALARM_RANGE);
    }
    damp.alarm_timer = ALARM_HOLD;
}

// The live alien of the arena following leader with id.
AlienRecord* segment(const AlienRecord* a, AlienHandle leader, int id) {
    // Returning false from the callback ends the walk, so the first match is kept. The id serves
    // as the segment's place in the chain, counted from 0.
    AlienRecord* found = nullptr;
    alien_chain_each(arena_ref(a->arena), [&](AlienRecord* q) {
        if (q->live && q->leader == leader && q->id == id) found = q;
        return found == nullptr;
    });
    return found;
}

// Without a model the point is the alien's own origin, so chain still gets a usable value.
void model_ref_point(const AlienRecord* a, int i, float out[3]) {
    const AlienModel* m = alien_model_of(a);
    for (int k = 0; k < 3; ++k) out[k] = m ? m->ref_points[i][k] : 0.0f;
}

void rotated_by_angles(const AlienRecord* a, const float v[3], float out[3]) {
    Matrix34 m;
    build_matrix_zx_scaled(a->roll, a->heading, a->scale, 0.0f, 0.0f, 0.0f, m);
    rotate_vector(m, v, out);
}

void chain(AlienRecord* a) {
    const AlienRecord* leader = alien_ref(a->leader);
    bool broken = !leader || !leader->live;
    // A segment needs all those with lower ids: if segment 1 is gone, 2 and up let go of the
    // leader on their own updates, while 0 carries on.
    for (int i = 0; i < a->id && !broken; ++i) broken = segment(a, a->leader, i) == nullptr;
    if (broken) {
        a->leader = 0;
        a->motion = MOTION_NONE;
        return;
    }
    // Segment 0 places the whole chain, itself included; the others stop after the check above, so
    // nothing is placed twice.
    if (a->id != 0) return;
    const AlienRecord* p = leader;
    float anchor[3];
    model_ref_point(p, 0, anchor);
    for (int i = 0; i < ALIEN_POOL_SIZE; ++i) {
        AlienRecord* r = segment(a, a->leader, i);
        if (!r) break;
        // Each segment is a quarter turn on from the one before: ids 0 to 3 stand at 0, 90, 180
        // and 270 from the leader, and 4 is back at 0. Setting previous_heading as well leaves no
        // turn between the two.
        r->heading = r->previous_heading = wrap360(leader->heading + 90.0f * float(i));
        float from_p[3], ref[3], from_r[3];
        rotated_by_angles(p, anchor, from_p);
        model_ref_point(r, 0, ref);
        rotated_by_angles(r, ref, from_r);
        // Brings reference point 0 of this segment onto the anchor of the one ahead. It must
        // follow the heading change, because both offsets are rotated by the current angles.
        for (int k = 0; k < 3; ++k) r->position[k] = p->position[k] + from_p[k] - from_r[k];
        p = r;
        // The leader is joined at its point 0, a segment at its point 1, so the next one hangs
        // from the far joint.
        model_ref_point(r, 1, anchor);
    }
}

// The three moves toward a destination, and what becomes of a stuck one.
void go_to(AlienRecord* a) {
    // Both are saved before steering, which may end the move or turn the alien. A finished move is
    // left alone, and so is one that turned 3 degrees or more this frame, as it may yet turn
    // clear.
    const uint8_t m = a->motion;
    const float h0 = a->heading;
    if (a->flags_a & ALIEN_WALKER)
        steer_ground(a);
    else
        steer_flying(a);
    if (a->motion != m || !(a->move_state & MOVE_STUCK) || !(std::fabs(a->heading - h0) < STUCK_TURN)) return;
    // A detour counts twice, here and after the search. From 0 the first stuck frame gives 1, the
    // search makes it 2, and the next stuck frame reaches 3 and gives up. The cap at 255 stops the
    // byte from wrapping to 0 and starting the detours over.
    a->detour_tries = uint8_t(std::min(255, a->detour_tries + 1));
    if (m != MOTION_NO_DETOUR && a->detour_tries < DETOUR_TRIES) {
        find_detour_when_stuck(a);
        a->detour_tries = uint8_t(std::min(255, a->detour_tries + 1));
        return;
    }
    // Out of tries, this command shifts the position straight toward the waypoint, at most one
    // step on each axis and without overshooting.
    if (m == MOTION_PUSH_THROUGH) {
        const float step = a->speed * frame_timing.frame_time;
        for (int k = 0; k < 3; ++k) a->position[k] += std::clamp(a->waypoint[k] - a->position[k], -step, step);
        return;
    }
    // Unlike arrive, giving up leaves the stuck bit and the tries as they are.
    a->motion = MOTION_NONE;
    a->speed = 0.0f;
}

void shot(AlienRecord* a) {
    const float ft = frame_timing.frame_time;
    float s, c, sp, cp;
    sincos_deg(a->heading, s, c);
    sincos_deg(a->pitch, sp, cp);
    const float old[3] = {a->position[0], a->position[1], a->position[2]};
    const float step = a->speed * ft;
    const float now[3] = {old[0] + step * c * cp, old[1] + step * s * cp, old[2] + step * sp};
    for (int k = 0; k < 3; ++k) a->position[k] = now[k];
    const float life = kind_float(*a, KIND_LIFE) - ft;
    set_kind_float(*a, KIND_LIFE, life);
    // Age is checked before walls and the hero, so a shot that expires this frame touches neither.
    if (!(life > 0.0f)) {
        kill_shot(a);
        return;
    }
    const ArenaRecord* arena = arena_ref(a->arena);
    float hit[3];
    if (arena && ray_cast(now, old, arena_geometry(arena), hit)) {
        for (int k = 0; k < 3; ++k) a->position[k] = hit[k];
        kill_shot(a);
        return;
    }
    float box[6];
    for (int k = 0; k < 6; ++k) box[k] = damp.hero_box[k];
    // Only x and y are widened, by 1 on each side; the lows are at 0 to 2 and the highs at 3 to 5.
    // The height range stays exact.
    for (int k = 0; k < 2; ++k) {
        box[k] -= SHOT_HERO_MARGIN;
        box[k + 3] += SHOT_HERO_MARGIN;
    }
    float entry[3];
    if (segment_box_entry(now, old, box, entry, nullptr)) {
        // Touching the hero does not end the shot here. The bit is set and the shot stops at the
        // entry point; a later frame without contact clears the bit again.
        a->move_state |= MOVE_SHOT_TOUCHED_HERO;
        for (int k = 0; k < 3; ++k) a->position[k] = entry[k];
    } else {
        a->move_state &= uint8_t(~MOVE_SHOT_TOUCHED_HERO);
    }
}

void attached(AlienRecord* a) {
    const AlienRecord* t = alien_ref(a->attach_target);
    const int own = a->own_attach, lead = a->leader_attach;
    // Only eight attachment points exist.
    if (!t || !t->live || t->health <= 0 || own >= 8 || lead >= 8) {
        a->motion = MOTION_NONE;
        return;
    }
    // Position less own point is the way from that point back to the origin. With the origin at
    // 10, the own point at 12 and the target's at 50, the new position is 48, which brings the two
    // points together.
    for (int k = 0; k < 3; ++k) a->position[k] = t->attach_points[lead][k] + a->position[k] - a->attach_points[own][k];
    a->heading = t->heading;
    a->pitch = t->pitch;
}

// With drive_on the speed climbs to max_speed and the command goes on; once it is off the alien
// brakes, and the command ends on the frame the speed reaches 0.
void drive(AlienRecord* a) {
    const float goal = a->drive_on ? a->max_speed : 0.0f;
    speed_toward(a, goal);
    float s, c;
    sincos_deg(a->heading, s, c);
    if (a->flags_a & ALIEN_WALKER) {
        a->drive_velocity[0] += a->speed * c;
        a->drive_velocity[1] += a->speed * s;
    } else {
        float sp, cp;
        sincos_deg(a->pitch, sp, cp);
        a->drive_velocity[0] += a->speed * c * cp;
        a->drive_velocity[1] += a->speed * s * cp;
        a->drive_velocity[2] += a->speed * sp;
    }
    // Here detour_tries is borrowed as a count of frames in which the alien drove but hardly
    // moved; any real movement sets it back to 0.
    if (a->drive_on || a->speed != goal) {
        const float dv[3] = {a->drive_velocity[0], a->drive_velocity[1], a->drive_velocity[2]};
        const float moved[3] = {a->position[0] - a->previous_position[0], a->position[1] - a->previous_position[1],
                                a->position[2] - a->previous_position[2]};
        if (l1(dv) <= 1.0f || l1(moved) >= 0.2f)
            a->detour_tries = 0;
        else
            a->detour_tries = uint8_t(std::min(255, a->detour_tries + 1));  // frames without progress
    }
    if (a->speed == goal && !a->drive_on) a->motion = MOTION_NONE;
}

void jump(AlienRecord* a) {
    const float elapsed = kind_float(*a, KIND_JUMP_ELAPSED) + frame_timing.frame_time;
    set_kind_float(*a, KIND_JUMP_ELAPSED, elapsed);
    // Ground contact counts only from half the planned flight time on, so standing on the ground
    // at take-off does not end the leap at once.
    if (elapsed >= kind_float(*a, KIND_JUMP_TIME) * 0.5f && a->ground) {
        a->motion = MOTION_NONE;
        for (int k = 0; k < 3; ++k) a->velocity[k] = 0.0f;
    }
}

}  // namespace

float heading_to_point(const float from[3], const float to[3]) {
    return wrap360(atan2_deg(to[1] - from[1], to[0] - from[0]));
}

void clear_detour_state(AlienRecord* a) {
    clear_stuck_count(a);
    a->move_state &= uint8_t(~MOVE_STUCK);
}

void alien_update_motion(AlienRecord* a) {
    // The spawn countdown runs for aliens without a leader and stops at 0, whatever the motion
    // command.
    if (!a->leader && a->spawn_ticks > 0) a->spawn_ticks = int16_t(std::max(0, a->spawn_ticks - frame_timing.frame_ticks));
    // One handler runs per call, so a command set by a handler starts on the next one. A value
    // without a case, such as MOTION_PATROL, gets no step here.
    switch (a->motion) {
        case MOTION_FORMATION: formation(a); break;
        case MOTION_ATTACK_RUN: {
            const float* t = command_target.position;
            const float point[3] = {t[0], t[1], t[2] + ATTACK_RAISE};
            attack_run(a, point);
            break;
        }
        case MOTION_ALARM: alarm(a); break;
        case MOTION_CHAIN: chain(a); break;
        case MOTION_GO_TO:
        case MOTION_PUSH_THROUGH:
        case MOTION_NO_DETOUR: go_to(a); break;
        case MOTION_SHOT: shot(a); break;
        case MOTION_ATTACHED: attached(a); break;
        case MOTION_DRIVE: drive(a); break;
        case MOTION_JUMP: jump(a); break;
        default: break;
    }
}

void steer_ground(AlienRecord* a) {
    // Height is ignored, which lets a walker reach a detour point whose z was raised for the sight
    // lines.
    if (std::fabs(a->waypoint[0] - a->position[0]) + std::fabs(a->waypoint[1] - a->position[1]) < ARRIVE_GROUND) {
        if (waypoint_is_destination(a)) {
            arrive(a);
            return;
        }
        // The walker goes on toward the destination in this same frame, without a stop at the
        // detour point.
        waypoint_to_destination(a);  // a detour point reached
    }
    const float wp[3] = {a->waypoint[0], a->waypoint[1], a->waypoint[2]};
    float left = 0.0f;
    turn_toward(a, wp, &left);
    // Uses the angle left before this frame's turn: with 120 degrees to go and a max_speed of 30,
    // the goal is 15.
    speed_toward(a, goal_speed(a, left));
    stuck_test(a, true);
    float s, c;
    sincos_deg(a->heading, s, c);
    a->drive_velocity[0] += a->speed * c;
    a->drive_velocity[1] += a->speed * s;
    home_axis(a, 0);
    home_axis(a, 1);
}

void steer_flying(AlienRecord* a) {
    const bool direct = a->flags_c & ALIEN_DIRECT_FLIGHT;
    float left = 0.0f;
    // Within 3 units sideways the heading is kept, because a tiny offset to a point nearly
    // overhead would swing it about.
    if (!direct && std::fabs(a->waypoint[0] - a->position[0]) + std::fabs(a->waypoint[1] - a->position[1]) > 3.0f) {
        const float wp[3] = {a->waypoint[0], a->waypoint[1], a->waypoint[2]};
        turn_toward(a, wp, &left);
    }
    speed_toward(a, goal_speed(a, left));
    // Direct flight neither turns nor takes the stuck test; it heads straight for the waypoint on
    // all three axes.
    if (direct) {
        const float d[3] = {a->waypoint[0] - a->position[0], a->waypoint[1] - a->position[1],
                            a->waypoint[2] - a->position[2]};
        const float length = l1(d);
        if (length < 1.0f) {
            if (waypoint_is_destination(a)) {
                for (int k = 0; k < 3; ++k) a->position[k] = a->waypoint[k];
                arrive(a);
                return;
            }
            waypoint_to_destination(a);  // this frame still heads for the detour point
        }
        // Standing exactly on a detour point gives length 0, which must not reach the division
        // below.
        if (!(length > 0.0f)) return;
        const float ft = frame_timing.frame_time, divisor = frame_time_divisor();
        for (int k = 0; k < 3; ++k) {
            // The shares are of |dx| + |dy| + |dz|: with d = (30, 10, 0) and speed * ft = 2, the
            // steps are 1.5 and 0.5. The clamp prevents overshoot, and the divisor turns the step
            // into a velocity.
            const float step = a->speed * ft * d[k] / length;
            a->drive_velocity[k] += std::clamp(step, -std::fabs(d[k]), std::fabs(d[k])) / divisor;
        }
        return;
    }
    const float wp[3] = {a->waypoint[0], a->waypoint[1], a->waypoint[2]};
    const float p[3] = {a->position[0], a->position[1], a->position[2]};
    const float g = distance_xy(wp, p), h = std::fabs(wp[2] - p[2]);
    // The part of the way that is vertical splits the speed: g = 30 and h = 10 give 0.25, so a
    // speed of 40 becomes 30 forward and 10 up or down. The test avoids dividing by 0 at the point
    // itself.
    const float l = g + h > 0.0f ? h / (g + h) : 0.0f;
    stuck_test(a, false);
    float s, c;
    sincos_deg(a->heading, s, c);
    a->drive_velocity[0] += a->speed * (1.0f - l) * c;
    a->drive_velocity[1] += a->speed * (1.0f - l) * s;
    a->drive_velocity[2] += a->speed * (wp[2] < p[2] ? -l : l);
    if (g < 4.0f && h < 3.0f) {
        if (waypoint_is_destination(a)) {
            for (int k = 0; k < 3; ++k) a->position[k] = a->waypoint[k];
            arrive(a);
            return;
        }
        waypoint_to_destination(a);
    }
    for (int k = 0; k < 3; ++k) home_axis(a, k);
}

void find_detour_point(AlienRecord* a) {
    // Set first, so that a clear line or a failed search both leave the alien heading straight for
    // the destination.
    waypoint_to_destination(a);
    float from[3], to[3];
    const float p[3] = {a->position[0], a->position[1], a->position[2]};
    const float d[3] = {a->destination[0], a->destination[1], a->destination[2]};
    raised(p, DETOUR_RAISE, from);
    raised(d, DETOUR_RAISE, to);
    if (!alien_ray_blocked(a, from, to)) return;
    const float middle[3] = {(from[0] + to[0]) * 0.5f, (from[1] + to[1]) * 0.5f, (from[2] + to[2]) * 0.5f};
    // Tries up to 24 points beside the middle, from 0.1 to 1.2 times the distance, nearest first.
    detour_search(a, from, to, middle, 0.1f, 0.1f, 1.2f);
}

void find_detour_when_stuck(AlienRecord* a) {
    // Being stuck on the way to a detour point drops that point and the tries with it; a new
    // search waits until the alien sticks again.
    if (!waypoint_is_destination(a)) {
        waypoint_to_destination(a);
        clear_detour_state(a);
        return;
    }
    float from[3], to[3];
    const float p[3] = {a->position[0], a->position[1], a->position[2]};
    const float d[3] = {a->destination[0], a->destination[1], a->destination[2]};
    raised(p, DETOUR_RAISE, from);
    raised(d, DETOUR_RAISE, to);
    const float near_end[3] = {0.25f * from[0] + 0.75f * to[0], 0.25f * from[1] + 0.75f * to[1],
                               0.25f * from[2] + 0.75f * to[2]};
    // If both searches fail, the waypoint is still the destination.
    if (detour_search(a, from, to, near_end, 0.1f, 0.3f, 2.0f)) return;
    detour_search(a, from, to, from, 0.1f, 0.3f, 2.0f);
}

void turn_toward(AlienRecord* a, const float point[3], float* angle_out) {
    const float dx = point[0] - a->position[0], dy = point[1] - a->position[1];
    const float target = dx == 0.0f && dy == 0.0f ? a->heading : atan2_deg(dy, dx);
    // Picks the shorter way round: from 350 to 10 the wrapped difference is 20, and from 10 to 350
    // it is 340, which becomes -20.
    float d = wrap360(target - a->heading);
    if (d > 180.0f) d -= 360.0f;
    if (angle_out) *angle_out = d;
    const float step = TURN_RATE * frame_timing.frame_time;
    a->heading = wrap360(a->heading + std::clamp(d, -step, step));
}

void turn_toward_quiet(AlienRecord* a, const float point[3]) { turn_toward(a, point, nullptr); }

void attack_run(AlienRecord* a, const float point[3]) {
    const float dx = point[0] - a->position[0], dy = point[1] - a->position[1];
    const float target = dx == 0.0f && dy == 0.0f ? a->heading : atan2_deg(dy, dx);
    float off = std::fmod(std::fabs(a->heading - target), 360.0f);
    // Only a value that is not a number differs from itself; it is taken as facing the target.
    if (!(off == off)) off = 0.0f;
    if (off > 180.0f) off = 360.0f - off;
    if (off < 30.0f) {
        float s, c;
        sincos_deg(a->heading, s, c);
        // A unit vector 30 degrees below the horizontal along the heading, as alien_zap_ray's
        // projection needs.
        const float direction[3] = {0.866f * c, 0.866f * s, -0.5f};
        alien_zap_ray(a, direction);
        if (!a->live) return;
    }
    const float fs = frame_timing.frame_step;
    // Once the target is behind and within 30 units on both axes, heading and speed are kept, so
    // the attacker flies on past before it comes round again.
    if (off < 90.0f || std::fabs(dx) > 30.0f || std::fabs(dy) > 30.0f) {
        a->heading = wrap360(angle_approach(target, wrap360(a->heading), TURN_RATE * frame_timing.frame_time));
        if (off > 22.5f)
            a->speed = std::fmax(a->speed - 0.05f * fs, 1.0f / 3.0f);
        else
            a->speed = std::fmin(a->speed + fs * 0.16666667f * (22.5f - off) * 0.0444444f, 7.0f / 3.0f);
    }
    const float step = a->speed * fs;
    float s, c;
    sincos_deg(a->heading, s, c);
    a->position[0] += step * c;
    a->position[1] += step * s;
    a->position[2] += std::clamp(point[2] - a->position[2], -step * 0.25f, step * 0.25f);
}

void alien_zap_ray(AlienRecord* a, const float direction[3]) {
    const float p[3] = {a->position[0], a->position[1], a->position[2]};
    const float hero[3] = {damp.position[0], damp.position[1], damp.position[2]};
    // How far along the ray the hero's nearest point lies, for a direction of length 1. From (0,
    // 0, 10) along (0.866, 0, -0.5) with the hero at (17.32, 0, 0), m is 20 and q falls on him.
    const float m = direction[0] * (hero[0] - p[0]) + direction[1] * (hero[1] - p[1]) + direction[2] * (hero[2] - p[2]);
    const float q[3] = {p[0] + m * direction[0], p[1] + m * direction[1], p[2] + m * direction[2]};
    const float qx = q[0] - hero[0], qy = q[1] - hero[1];
    const bool aimed = m > 0.0f && m < ZAP_REACH && qx * qx + qy * qy < 3.0f && q[2] > hero[2] - 0.5f &&
                       q[2] < hero[2] + 5.0f;
    float end[3];
    for (int k = 0; k < 3; ++k) end[k] = aimed ? q[k] : p[k] + ZAP_REACH * direction[k];
    float hit[3];
    // Walls come before damage: a hit in either arena, on the way to the end point, shows its
    // effect and spares the hero.
    for (ArenaRecord* arena : {arena_ref(a->arena), other_resident_arena(a)}) {
        if (arena && ray_cast(p, end, arena_geometry(arena), hit)) {
            call_hook(alien_hooks.spawn_hit_effect, arena, hit, nullptr, 1, 1);
            return;
        }
    }
    if (!aimed) return;
    call_hook(alien_hooks.spawn_hit_effect, arena_ref(damp.current_arena), end, nullptr, 1, 0);
    call_hook(alien_hooks.damage_player, 1);
}
