// The commands that set an alien's motion command with its destination, its velocities,
// drive and position, its keyed path and its links to other aliens.  What the motion
// commands and paths then do frame by frame belongs to the steering.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "aliens/alienhooks.h"
#include "aliens/allocenm.h"
#include "aliens/cmdrun.h"
#include "aliens/models.h"
#include "aliens/paths.h"
#include "platform/framepace.h"
#include "platform/maths.h"
#include "platform/random.h"
#include "world/levelrec.h"

namespace {

// The square of 100 units, compared with squared distances to spare a square root.
constexpr float PAIR_REACH_SQ = 10000.0f;
// The first three are degrees, seen from the target or added to that direction; the last is the
// length of the sidestep in units.
constexpr float DODGE_LIMIT = 120.0f, DODGE_WIDE = 45.0f, DODGE_TURN = 60.0f, DODGE_STEP = 20.0f;


float direction(const float from[3], const float to[3]) { return wrap360(atan2_deg(to[1] - from[1], to[0] - from[0])); }

// Dead aliens and those without a model never match, which the pairing and throwing commands rely
// on.
bool named(const AlienRecord* q, const char* name) {
    const AlienModel* m = alien_model_of(q);
    return q->live && m && std::strcmp(m->name, name) == 0;
}

// The bool parameter lets callers pass a masked value directly: f1 & 0x02 yields 2, which arrives
// as true.
void set_bit(uint8_t& field, uint8_t bit, bool on) { field = on ? uint8_t(field | bit) : uint8_t(field & ~bit); }

void start_path(AlienRecord* a, const Operand* o) {
    const CmdAddr path = CmdAddr(o[0].i);
    // A path without two rising keys inside the file is none.
    if (!path_valid(path)) {
        a->path = 0;
        return;
    }
    const int f1 = o[1].i, f2 = o[2].i, start = o[3].i;
    a->path = path;
    set_bit(a->flags_b, ALIEN_PATH_PITCH, f1 & 0x01);
    set_bit(a->flags_d, ALIEN_PATH_VELOCITY, f1 & 0x02);
    set_bit(a->flags_b, ALIEN_PATH_ONCE, f2 & 0x01);
    // A speed of -1 runs the path backward. With a start of 0 it then begins one before the last
    // time: a path ending at 120 starts at 119.
    if (f2 & 0x02) a->path_speed = -1.0f;
    const int32_t last = path_last_time(path);
    a->path_time = (start == 0 && (f2 & 0x02)) ? float(last - 1) : float(start);
    if (o[4].i) {
        float at[3];
        // The offset is chosen so that the alien stays where it is: if the path is at x 100 and
        // the alien at 130, it is 30. When the hook is absent or fails, the earlier offset stays
        // in use.
        if (alien_hooks.spline_path_eval && alien_hooks.spline_path_eval(path, a->path_time, at))
            for (int k = 0; k < 3; ++k) a->path_offset[k] = a->position[k] - at[k];
    } else {
        for (int k = 0; k < 3; ++k) a->path_offset[k] = o[5 + k].f;
    }
    // Clears a stop time left by an earlier path. The placing hook comes last because it depends
    // on the path, time and offset set above.
    a->path_stop = -1;
    if (alien_hooks.alien_place_on_path) alien_hooks.alien_place_on_path(a);
}

// Sets the horizontal velocity that brings the alien down on the hero, using the vertical velocity
// it already has. An upward push must therefore be given before this command. Mode 1 lands at the
// hero's height and mode 0 at the height in operand 2.
void leap(AlienRecord* a, const Operand* o) {
    const int mode = o[0].i;
    if (mode != 0 && mode != 1) return;
    const float most = o[1].f;
    const float z = mode == 1 ? damp.position[2] : o[2].f;
    const float dz = z - a->position[2];
    // A landing height above the alien is refused, with the velocity unchanged.
    if (dz > 0.0f) return;
    float t1 = 0.0f, t2 = 0.0f;
    // Solves for the time at which the fall under gravity reaches the landing height; the later
    // root is the way down. With gravity 32, upward speed 32 and no height difference, the roots
    // are 0 and 2, so t is 2.
    if (!solve_quadratic(-0.5f * a->gravity, a->velocity[2], -dz, &t1, &t2)) return;
    const float t = std::fmax(t1, t2);
    const float p[3] = {a->position[0], a->position[1], a->position[2]};
    const float hero[3] = {damp.position[0], damp.position[1], damp.position[2]};
    const float d = distance_xy(p, hero);
    // Straight above the hero, or no time in the air: no leap can be worked out.
    if (!(t > 0.0f) || !(d >= 0.01f)) return;

    // Friction takes away half of friction times t squared in distance, so half of friction times
    // t is added to the plain speed. For d 20, t 2 and friction 4 that is 10 + 4 = 14, capped by
    // most.
    const float v = std::fmin(a->friction * 0.5f * t + d / t, most);
    a->velocity[0] = (hero[0] - p[0]) * v / d;
    a->velocity[1] = (hero[1] - p[1]) * v / d;
}

void pair_up(Run& r, const Operand* o) {
    AlienRecord* a = r.a;
    // When the first operand is not a name, the command concerns this alien's own link: a second
    // operand of 0 clears it.
    if (o[0].str_flags & 2) {
        if (o[1].i == 0) a->linked = 0;
        return;
    }
    const char* type = text_of(r, o[0]);
    ArenaRecord* arena = arena_ref(a->arena);
    // Each unlinked alien of the type is joined to the first later unlinked one within reach, not
    // the nearest. With three close together, the first two pair and the third stays alone.
    alien_chain_each(arena, [&](AlienRecord* p) {
        if (!named(p, type) || p->linked) return true;
        // Looking just at aliens after p in the chain keeps p from pairing with itself and has
        // each couple measured once.
        bool after = false;
        alien_chain_each(arena, [&](AlienRecord* q) {
            if (q == p) {
                after = true;
                return true;
            }
            if (!after || !named(q, type) || q->linked) return true;
            float pp[3], qp[3];
            alien_position(p, pp);
            alien_position(q, qp);
            if (distance_sq_3d(pp, qp) >= PAIR_REACH_SQ) return true;
            p->linked = alien_handle(q);
            q->linked = alien_handle(p);
            // Ends the inner walk once p has a partner; going on would overwrite its link with the
            // next match.
            return false;
        });
        return true;
    });
}

void attach_to(Run& r, const Operand* o) {
    AlienRecord* a = r.a;
    a->own_attach = uint8_t(o[0].i);
    a->leader_attach = uint8_t(o[1].i);
    const char* wanted = text_of(r, o[2]);
    alien_chain_each(arena_ref(a->arena), [&](AlienRecord* q) {
        const AlienModel* m = alien_model_of(q);
        if (!q->live || !m) return true;
        char name[40];
        // An alien is named by the first nine characters of its type, an underscore and its id:
        // type ABCDEFGHIJK with id 3 is ABCDEFGHI_3. The name in the program must be cut the same
        // way.
        std::snprintf(name, sizeof name, "%.9s_%d", m->name, int(q->id));
        if (std::strcmp(name, wanted) == 0) {
            a->attach_target = a->leader = alien_handle(q);
            a->motion = 74;
        }
        // The walk is not stopped by a match, so the last alien with the name becomes the leader.
        // Without a match the motion and leader stay as they were, though the attach numbers have
        // changed.
        return true;
    });
}

void dodge(Run& r, const Operand* o) {
    AlienRecord* a = r.a;
    const AlienRecord* linked = alien_ref(a->linked);
    if (!linked) return;
    const float* t = command_target.position;
    float p[3], q[3];
    alien_position(a, p);
    alien_position(linked, q);
    float a1 = direction(t, p);
    // The angle between this alien and its linked one, seen from the target. Folding makes
    // directions 350 and 10 differ by 20 and not by -340.
    float d = wrap360(direction(t, q) - a1);
    if (d > 180.0f) d -= 360.0f;
    if (std::fabs(d) > DODGE_LIMIT) return;
    const AlienHooks& h = alien_hooks;
    // The first jump needs an angle of at least 45 degrees, sight of the hero and both probes in
    // favour. A hook that is not installed fails the test, and the sidestep below is taken.
    if (std::fabs(d) >= DODGE_WIDE && h.alien_sees_hero && h.alien_sees_hero(a, 32, 10) && h.probe_ray_down &&
        h.probe_ray_down(a, -42.0f, 0.0f, 0.0f) && h.probe_ray_ahead && !h.probe_ray_ahead(a, 0.0f, 42.0f)) {
        cmd_goto(r, uint32_t(o[0].i));
        return;
    }
    a1 += d > 0.0f ? DODGE_TURN : -DODGE_TURN;
    float s, c;
    sincos_deg(a1, s, c);
    const float to[3] = {p[0] + DODGE_STEP * c, p[1] + DODGE_STEP * s, t[2] + a->z_offset};
    start_move(a, to, 43);
    // The second jump follows the sidestep. When the angle is over 120 or there is no linked
    // alien, neither jump happens and the program simply goes on.
    cmd_goto(r, uint32_t(o[1].i));
}

// A move beside the hero's thrown special object, somewhat to one side of the line from it.
void dodge_special(AlienRecord* a, float distance) {
    const AlienRecord* object = alien_ref(damp.special_object_2);
    if (!object || !object->live) return;
    float u[2] = {a->position[0] - object->position[0], a->position[1] - object->position[1]};
    const float n = std::hypot(u[0], u[1]);
    // With the alien exactly at the object there is no direction, so the zero vector avoids a
    // division by zero and puts the point at the object itself.
    if (n > 0.0f) {
        u[0] /= n;
        u[1] /= n;
    } else {
        u[0] = u[1] = 0.0f;
    }
    float point[3] = {object->position[0] + u[0] * distance, object->position[1] + u[1] * distance,
                      object->position[2] + 2.5f + a->z_offset};
    // The sideways shift is limited to the smaller of distance and 6. A draw of 24576 gives a
    // factor of 0.5, so a distance of 4 shifts the point by 2, at right angles to the line.
    const float j = float(game_rand() - 16384) / 16384.0f * std::fmin(distance, 6.0f);
    point[0] -= u[1] * j;
    point[1] += u[0] * j;
    start_move(a, point, 78);
}

}  // namespace

// Shared start for the moves to a point. It drops any path, so that the alien does not follow
// both, and forgets earlier stuck counts so that they do not weigh on the new move.
void start_move(AlienRecord* a, const float point[3], uint8_t m) {
    for (int k = 0; k < 3; ++k) a->destination[k] = point[k];
    a->motion = m;
    a->path = 0;
    // Called after the destination and motion are set, since the hook is handed nothing but the
    // alien and must find them there.
    if (alien_hooks.find_detour_point) alien_hooks.find_detour_point(a);
    a->detour_tries = 0;
    a->stuck_ticks = 0;
    for (int k = 0; k < 3; ++k) a->stuck_motion[k] = 0.0f;
    a->move_state &= uint8_t(~MOVE_STUCK);
}

// Returns false for an op not handled here, leaving the alien unchanged.
bool run_motion_command(Run& r, uint8_t op, const Operands& ops) {
    AlienRecord* a = r.a;
    const Operand* o = ops.op;
    const float ft = frame_timing.frame_time;
    switch (op) {
        case 6:
        case 15: a->motion = op; break;
        case 75: a->motion = 0; break;
        case 88:
            // Operand 2 stops the alien and zeroes its speed; other values are stored as the drive
            // setting under motion 88. Either way the path is dropped.
            if (o[0].i != 2) {
                a->motion = 88;
                a->drive_on = uint8_t(o[0].i);
            } else {
                a->motion = 0;
                a->speed = 0.0f;
            }
            a->path = 0;
            break;
        case 43: {
            if (a->arena != damp.current_arena) break;
            const float* t = command_target.position;
            float p[3];
            alien_position(a, p);
            // A hundredth of the distance, so the operands act as percentages: 50 and 0 at a
            // distance of 200 give a point 100 units toward the target. A positive second operand
            // shifts it to the right of that line.
            const float d = distance_3d(p, t) * 0.01f;
            float s, c;
            sincos_deg(direction(p, t), s, c);
            const float to[3] = {p[0] + o[0].f * d * c + o[1].f * d * s, p[1] + o[0].f * d * s - o[1].f * d * c,
                                 t[2] + a->z_offset};
            start_move(a, to, 43);
            break;
        }
        case 78: {
            const float to[3] = {o[0].f, o[1].f, o[2].f};
            start_move(a, to, 78);
            break;
        }
        case 167: dodge_special(a, o[0].f); break;
        case 227: dodge(r, o); break;
        case 74: attach_to(r, o); break;
        case 180:
            // The position is copied once per run, so keeping up with a moving partner takes a
            // repeated command. The offset is along the world axes and does not turn with the
            // partner.
            if (const AlienRecord* linked = alien_ref(a->linked))
                for (int k = 0; k < 3; ++k) a->position[k] = linked->position[k] + (o[0].i ? o[1 + k].f : 0.0f);
            break;
        case 228: pair_up(r, o); break;

        case 79:
            for (int k = 0; k < 3; ++k) a->position[k] = o[k].f;
            break;
        case 211:
            for (int k = 0; k < 3; ++k) a->velocity[k] = 0.0f;
            break;
        case 80: {
            float s, c;
            sincos_deg(a->heading, s, c);
            // The first operand pushes backward: at heading 0, 10 and 0 take 10 off the x
            // velocity. The push adds to the motion already there.
            a->velocity[0] += -(o[0].f * c + o[1].f * s);
            a->velocity[1] += -(o[1].f * c + o[0].f * s);
            a->velocity[2] += o[2].f;
            break;
        }
        case 81: {
            float v = value_of(r, o[1]);
            // Mode 1 scales by the frame time, for a steady push repeated every frame; other modes
            // apply the full value at once.
            if (o[0].i == 1) v *= ft;
            float s, c;
            sincos_deg(a->hit_heading, s, c);
            a->velocity[0] += v * c;
            a->velocity[1] += v * s;
            break;
        }
        case 93: {
            const float d[3] = {o[1].f - a->position[0], o[2].f - a->position[1], o[3].f - a->position[2]};
            // The sum of the sizes is used, not the true length, so the added parts sum to operand
            // 0: for a difference of 3, 4, 0 and a value of 14 they are 6 and 8. At the point
            // itself nothing is added.
            const float n = std::fabs(d[0]) + std::fabs(d[1]) + std::fabs(d[2]);
            if (n > 0.0f)
                for (int k = 0; k < 3; ++k) a->velocity[k] += d[k] * o[0].f / n;
            break;
        }
        case 157: {
            const char* type = text_of(r, o[0]);
            const int32_t id = o[1].i;
            AlienRecord* from = nullptr;
            alien_chain_each(arena_ref(a->arena), [&](AlienRecord* q) {
                // An id of -1 accepts any alien of the type, and the walk stops at the first
                // match.
                if (named(q, type) && (id == -1 || q->id == id)) from = q;
                return from == nullptr;
            });
            if (!from) break;
            float d[3];
            for (int k = 0; k < 3; ++k) d[k] = a->position[k] - from->position[k];
            const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (n > 0.0f)
                for (int k = 0; k < 3; ++k) a->velocity[k] = d[k] * o[2].f / n;
            a->path = 0;
            break;
        }
        case 170: {
            float s, c;
            sincos_deg(damp.heading, s, c);
            const float f = damp.forward_speed, g = damp.side_speed, k = o[0].f;
            // Adds the hero's own movement, turned from his heading into world axes. The forward
            // and side speeds are multiplied by 30, the vertical speed is not.
            a->velocity[0] += (f * c + g * s) * 30.0f * k;
            a->velocity[1] += (-g * c + f * s) * 30.0f * k;
            a->velocity[2] += damp.vertical_speed * k;
            break;
        }
        case 187: {
            const float angle = float(random_below(360));
            // A draw of 0 gives half of operand 0 and a draw of 16384 the whole. The vertical part
            // uses the same formula with a fresh draw.
            const float reach = float(game_rand() + 16384) / 32768.0f * o[0].f;
            float s, c;
            sincos_deg(angle, s, c);
            a->velocity[0] += s * reach;
            a->velocity[1] += c * reach;
            a->velocity[2] += float(game_rand() + 16384) / 32768.0f * o[1].f;
            break;
        }
        case 189: leap(a, o); break;
        case 39: {
            const float v = value_of(r, o[0]);
            float s, c;
            sincos_deg(a->heading, s, c);
            // The drive velocity is kept apart from the velocity that the pushes above change, and
            // repeated commands add up.
            a->drive_velocity[0] += v * c;
            a->drive_velocity[1] += v * s;
            break;
        }
        case 201: {
            float s, c;
            sincos_deg(a->heading + o[1].f, s, c);
            a->drive_velocity[0] += o[0].f * c;
            a->drive_velocity[1] += o[0].f * s;
            break;
        }

        case 2: start_path(a, o); break;
        case 20: a->path = 0; break;
        // An operand of -2 stops the path at its present time, converted to a whole number; any
        // other value is stored as the stop time.
        case 21: a->path_stop = int16_t(o[0].i == -2 ? ftoi(a->path_time) : o[0].i); break;
        default: return false;
    }
    return true;
}
