/*
 * Carries an alien through one frame's motion: gravity and fans change its velocity, then
 * friction, conveyors and two box sweeps turn that velocity into a new position.
 * alien_apply_gravity runs before alien_move, and alien_roll_ball after it, because the ball turns
 * by the distance between previous_position and position. Both sweeps go through alien_sweep_move,
 * which writes the position and returns the polygon hit. The record carries state between frames:
 * the ground found by one vertical sweep picks the conveyor for the next move.
 */
#include "aliens/alienmove.h"

#include <algorithm>
#include <cmath>

#include "aliens/alienhooks.h"
#include "aliens/sensing.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/maths.h"
#include "world/arena.h"
#include "world/collide.h"
#include "world/hero.h"
#include "world/levelrec.h"

namespace {

constexpr float TERMINAL_SPEED = -220.0f;
constexpr int FAN_CLASS_ALIENS = 2;
constexpr float BOUNCE = -1.8f;
constexpr float FALL_OUT_DEPTH = 200.0f;
constexpr int SWEEP_PASSES = 2;
constexpr float SLIDE_HORIZONTAL = 0.75f, SLIDE_VERTICAL = 0.5f;
constexpr int KIND_ROTATION = 770, KIND_BALL_RADIUS = 806;
constexpr uint32_t CODE_NO_FAN_DRAG_A = 128, CODE_NO_FAN_DRAG_B = 4;

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Only the x extent is tested: a region whose maximum x is not above its minimum means no limit on
// any axis.
bool region_empty(const AlienRecord* a) { return !(a->region[3] > a->region[0]); }

void clamp_to_region(const AlienRecord* a, float p[3]) {
    if (region_empty(a)) return;
    // std::clamp needs low <= high, so an inverted y or z extent collapses to its minimum.
    for (int k = 0; k < 3; ++k) p[k] = std::clamp(p[k], a->region[k], std::max(a->region[k], a->region[k + 3]));
}

// A bounce off a surface of that normal: the velocity reflected, and what it adds to a
// vertical move still to come.
float reflect(AlienRecord* a, const float normal[3]) {
    // With a unit normal, 0.8 of the speed into the surface comes back. Falling at -100 onto
    // normal (0, 0, 1) gives k = 180 and a new vertical speed of 80.
    const float v[3] = {a->velocity[0], a->velocity[1], a->velocity[2]};
    const float k = BOUNCE * dot(normal, v);
    for (int i = 0; i < 3; ++i) a->velocity[i] = v[i] + k * normal[i];
    return k;
}

// Nine floats, row by row, fill offsets 770 to 805 of the kind data, right up to the ball radius
// at 806.
void matrix_at(const AlienRecord& a, Matrix33& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = kind_float(a, KIND_ROTATION + 12 * r + 4 * c);
}
void set_matrix_at(AlienRecord& a, const Matrix33& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) set_kind_float(a, KIND_ROTATION + 12 * r + 4 * c, m.m[r][c]);
}

}  // namespace

void alien_apply_gravity(AlienRecord* a) {
    if (a->flags_a & ALIEN_WALKER) a->velocity[2] -= a->gravity * frame_timing.frame_time;
    if (!(game_state.play_position == 1 && (a->flags_a & ALIEN_ROLLING)) && hero_hooks.arena_fans_apply) {
        const float p[3] = {a->position[0], a->position[1], a->position[2]};
        float v[3] = {a->velocity[0], a->velocity[1], a->velocity[2]};
        if (hero_hooks.arena_fans_apply(arena_ref(a->arena), p, v, FAN_CLASS_ALIENS)) {
            const uint32_t code = kind_u32(*a, KIND_SPECIAL_CODE);
            if ((a->flags_b & ALIEN_SPECIAL) && !(a->flags_b & ALIEN_DROP_WITH_ARENA) &&
                !(a->flags_c & ALIEN_COLLECTING) && code != CODE_NO_FAN_DRAG_A && code != CODE_NO_FAN_DRAG_B) {
                // A fan moves such an object sideways at a tenth of the speed, but lifts it in
                // full: (50, 0, 30) becomes (5, 0, 30).
                v[0] *= 0.1f;
                v[1] *= 0.1f;
            }
        }
        for (int k = 0; k < 3; ++k) a->velocity[k] = v[k];
    }
    if (a->velocity[2] < TERMINAL_SPEED) a->velocity[2] = TERMINAL_SPEED;
}

void alien_move(AlienRecord* a) {
    const float ft = frame_timing.frame_time;
    a->move_state &= uint8_t(~(MOVE_CLEARED | MOVE_ON_GROUND | MOVE_HIT_WALL));
    // Friction takes speed off, never turning the way round.
    const bool walker = a->flags_a & ALIEN_WALKER;
    const float v[3] = {a->velocity[0], a->velocity[1], a->velocity[2]};
    // A walker's friction works on horizontal speed alone, so it does not slow a fall. At speed
    // 10, friction 20 and frame time 0.1, keep is 0.8.
    const float n = walker ? std::hypot(v[0], v[1]) : std::sqrt(dot(v, v));
    if (n > 0.0f) {
        const float keep = std::fmax(0.0f, n - a->friction * ft) / n;
        for (int k = 0; k < (walker ? 2 : 3); ++k) a->velocity[k] = v[k] * keep;
    }

    const float x = a->position[0], y = a->position[1], z = a->position[2];
    // The horizontal sweep's box starts 0.5 above the position, so the floor underfoot does not
    // count as a wall. Its x and y half sizes are a quarter of the alien's extents, narrower than
    // the full box.
    const float e = std::fabs(a->box[5] - z) * 0.5f;
    SweepBox box{{(a->box[3] - a->box[0]) * 0.25f, (a->box[4] - a->box[1]) * 0.25f, e},
                 {(a->box[0] + a->box[3]) * 0.5f - x, (a->box[1] + a->box[4]) * 0.5f - y, 0.5f + e}};

    // The push is a distance, added without frame time. It comes from the ground of the previous
    // move, so it must be read before the vertical sweep replaces that handle.
    float push[3] = {0.0f, 0.0f, 0.0f};
    ArenaRecord* arena = arena_ref(a->arena);
    if (Polygon* ground = mem_ref<Polygon>(a->ground); ground && hero_hooks.arena_conveyors_apply)
        hero_hooks.arena_conveyors_apply(arena, push, ground);

    float normal[3] = {0.0f, 0.0f, 0.0f};
    const float mx = (a->velocity[0] + a->drive_velocity[0]) * ft + push[0];
    const float my = (a->velocity[1] + a->drive_velocity[1]) * ft + push[1];
    float extra_dz = 0.0f;
    if (alien_sweep_move(a, mx, my, 0.0f, box, SLIDE_HORIZONTAL, normal, nullptr)) {
        a->move_state |= MOVE_HIT_WALL;
        if (a->flags_d & ALIEN_BOUNCES) extra_dz = normal[2] * reflect(a, normal) * ft;
    }
    // A hit calls polygon_group_hit, so the alien may no longer be live after either sweep.
    if (!a->live) return;

    // The box now reaches from z_offset below the position to the alien's top. With a top 10 above
    // and z_offset 4, it spanned 0.5 to 10.5 and now spans -4 to 10.
    box.half[2] += a->z_offset * 0.5f;
    box.centre[2] += -a->z_offset * 0.5f - 0.5f;
    const float dz = (a->velocity[2] + a->drive_velocity[2]) * ft + push[2] + extra_dz;
    BspNode* node = nullptr;
    Polygon* ground = alien_sweep_move(a, 0.0f, 0.0f, dz, box, SLIDE_VERTICAL, normal, &node);
    a->ground = mem_handle(ground);
    // Despite its name, this holds the handle of the BSP node whose plane was hit, not a vector.
    a->ground_normal = mem_handle(node);
    if (ground) {
        if (dz <= 0.0f) {
            a->move_state |= MOVE_ON_GROUND;
        } else {
            // A hit while rising is a ceiling, which must not be kept as ground or its conveyor
            // would act next frame.
            a->ground = 0;
            a->ground_normal = 0;
        }
        if (a->flags_d & ALIEN_BOUNCES)
            reflect(a, normal);
        else
            a->velocity[2] = 0.0f;
    }
    if (!a->live) return;
    // Drive velocity lasts for one move; whatever steers the alien must set it again each frame.
    for (int k = 0; k < 3; ++k) a->drive_velocity[k] = 0.0f;

    if (arena && a->position[2] < arena->bounds_min[2] - FALL_OUT_DEPTH) {
        call_hook(alien_hooks.alien_fall_out, a);
        if (!a->live) return;
    }
    // A sweep that hit the other arena's geometry has already set pending_arena, and that choice
    // stands.
    if ((a->flags_c & ALIEN_TRAVELLER) && !a->pending_arena && arena) {
        const float before[3] = {a->previous_position[0], a->previous_position[1], a->previous_position[2]};
        const float now[3] = {a->position[0], a->position[1], a->position[2]};
        a->pending_arena = arena_handle(find_portal_crossing(arena, before, now));
    }
}

// Returns null for a zero move without testing contact. normal_out is written only when a hit also
// yields a node, so callers must initialise it.
Polygon* alien_sweep_move(AlienRecord* a, float dx, float dy, float dz, const SweepBox& box, float slide,
                          float normal_out[3], BspNode** node_out) {
    if (node_out) *node_out = nullptr;
    if (dx == 0.0f && dy == 0.0f && dz == 0.0f) return nullptr;
    if (!(a->flags_a & ALIEN_COLLIDES)) {
        float p[3] = {a->position[0] + dx, a->position[1] + dy, a->position[2] + dz};
        clamp_to_region(a, p);
        for (int k = 0; k < 3; ++k) a->position[k] = p[k];
        return nullptr;
    }
    const float start[3] = {a->position[0] + box.centre[0], a->position[1] + box.centre[1],
                            a->position[2] + box.centre[2]};
    float end[3] = {start[0] + dx, start[1] + dy, start[2] + dz};
    // Here the region limits the centre of the box, whereas the path without collision limits the
    // position itself.
    clamp_to_region(a, end);
    ArenaRecord* arena = arena_ref(a->arena);
    // A sweep through no geometry leaves its end point as it was: the move is free.
    float reached[3] = {end[0], end[1], end[2]};
    BspNode* node = nullptr;
    Polygon* hit = sweep_collide(start, end, box.half, reached, SWEEP_PASSES, arena_geometry(arena), slide, &node, nullptr);
    // A traveller near a second arena is tested there only if its own arena let it pass. A
    // separate end point keeps a miss from disturbing reached.
    if (!hit && (a->flags_c & ALIEN_TRAVELLER)) {
        if (ArenaRecord* other = other_resident_arena(a)) {
            float there[3] = {end[0], end[1], end[2]};
            BspNode* other_node = nullptr;
            if (Polygon* p = sweep_collide(start, end, box.half, there, SWEEP_PASSES, arena_geometry(other), slide,
                                           &other_node, nullptr)) {
                hit = p;
                node = other_node;
                arena = other;
                for (int k = 0; k < 3; ++k) reached[k] = there[k];
                a->pending_arena = arena_handle(other);
            }
        }
    }
    // Adding the difference cancels the box's centre offset, so the position moves just as far as
    // the box did.
    for (int k = 0; k < 3; ++k) a->position[k] += reached[k] - start[k];
    if (hit && node) {
        for (int k = 0; k < 3; ++k) normal_out[k] = node->plane[k];
        if (node_out) *node_out = node;
    }
    if (hit && hero_hooks.polygon_group_hit) {
        const float now[3] = {a->position[0], a->position[1], a->position[2]};
        hero_hooks.polygon_group_hit(arena, hit, 0, 16, 246, reached, now, start);
    }
    return hit;
}

void alien_roll_ball(AlienRecord* a) {
    const float d[2] = {a->position[0] - a->previous_position[0], a->position[1] - a->previous_position[1]};
    const float n = std::hypot(d[0], d[1]);
    if (!(n > 0.0f)) return;
    const float r = kind_float(*a, KIND_BALL_RADIUS);
    const float radius = r > 0.0f ? r : 1.0f;
    // Degrees rolled are distance over circumference: radius 10 and a move of 6.283 give 36. Along
    // y, all 36 go to rx; on a diagonal, asin_deg gives 45, so each axis gets half, 18.
    const float angle = n / (radius * 2.0f * 3.14159265f) * 360.0f;
    const float rx = angle * asin_deg(d[1] / n) / 90.0f, ry = angle * asin_deg(d[0] / n) / 90.0f;
    Matrix33 turn, m, out;
    build_matrix3_xy(-rx, ry, turn);
    matrix_at(*a, m);
    matrix3_multiply(turn, m, out);
    set_matrix_at(*a, out);
}
