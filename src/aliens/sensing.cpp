/*
 * Answers yes-or-no and where-is-it questions about aliens, boxes and the hero, mostly without
 * changing any state. The sight tests run from cheap to costly: distance first, then the view
 * cone, then a ray through the arena geometry. Those rays go through blocked_in, which treats an
 * absent arena as open space. The segment tests against a box share entry_over_axes, while the
 * overlap tests compare bounds alone. The hero's place, heading and resident arenas are read from
 * damp at the moment of each call.
 */
#include "aliens/sensing.h"

#include <algorithm>
#include <cmath>

#include "aliens/models.h"
#include "platform/maths.h"
#include "world/collide.h"
#include "world/levelrec.h"

namespace {

constexpr float TOLERANCE = 0.05f;
constexpr float HERO_EYE = 5.0f;
constexpr float WALKER_PROBE_RAISE = 4.0f;
constexpr float PROBE_DOWN_RAISE = 3.0f;
constexpr float SIGHT_RAISE = 10.0f;     // the point of the alien the hero's eye must see
constexpr float SEEN_RAISE = 2.0f;       // the point of the alien seen from the hero

// The view cone's half angle at distance d: 90 degrees at the source, angle at the range.
bool outside_cone(float bearing, float heading, float angle, float range, float d) {
    // The difference is taken in 0 to 360, so a bearing slightly to the right shows up near 360
    // and needs the second comparison. With angle 30 and range 100, half is 60 at distance 50: a
    // difference of 340 is inside, one of 100 outside. A range of zero or less skips the division
    // and uses 90.
    const float diff = wrap360(bearing - heading);
    const float half = range > 0.0f ? (angle - 90.0f) / range * d + 90.0f : 90.0f;
    return diff > half && diff < 360.0f - half;
}

void hero_eye(float out[3]) {
    out[0] = damp.position[0];
    out[1] = damp.position[1];
    out[2] = damp.position[2] + HERO_EYE;
}

// Entry through the faces of the axes first..last-1.
int entry_over_axes(const float start[3], const float end[3], const float box[6], float entry[3], float* pressed,
                    int last_axis) {
    const float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    // Anything above 1 means no face was entered, as a real crossing has t from 0 to 1.
    float best = 1.1f;
    bool outside = false;
    for (int k = 0; k < last_axis; ++k) {
        const float faces[2] = {box[k + 3], box[k]};
        for (int side = 0; side < 2; ++side) {
            const float face = faces[side];
            // A start exactly on a face counts as outside it, so moving inward from there enters
            // at t = 0.
            const bool beyond = side == 0 ? start[k] >= face : start[k] <= face;
            if (!beyond) continue;
            outside = true;
            const bool crosses = side == 0 ? end[k] < face : end[k] > face;
            if (!crosses) continue;
            // The start and end lie on different sides of the face here, so d[k] is not zero. From
            // x = -10 to 10 against a face at 0, t is 0.5.
            const float t = (face - start[k]) / d[k];
            if (!(t < best)) continue;
            float p[3];
            for (int j = 0; j < 3; ++j) p[j] = start[j] + t * d[j];
            // Set exactly, because the interpolated value may miss the face by a rounding error.
            p[k] = face;
            bool within = true;
            // The crossing must also lie within the box on the other two axes, height included
            // even when the top and bottom faces are not tried; otherwise the segment only crosses
            // the plane of the face.
            for (int j = 0; j < 3; ++j)
                if (j != k && !(p[j] >= box[j] && p[j] <= box[j + 3])) within = false;
            if (!within) continue;
            best = t;
            for (int j = 0; j < 3; ++j) entry[j] = p[j];
            if (pressed) {
                for (int j = 0; j < 3; ++j) pressed[j] = end[j];
                // Only the axis of the entered face is held back, so the rest of the move survives
                // as a slide along that face.
                pressed[k] = face;
            }
        }
    }
    if (outside) return best <= 1.0f ? 1 : 0;
    for (int j = 0; j < 3; ++j) entry[j] = start[j];
    if (pressed)
        for (int j = 0; j < 3; ++j) {
            const float centre = (box[j] + box[j + 3]) * 0.5f;
            // From inside, each axis may move only away from the centre. On an axis from 0 to 10,
            // a start of 6 with an end of 8 gives 8, but with an end of 5 stays at 6.
            pressed[j] = std::fabs(end[j] - centre) > std::fabs(start[j] - centre) ? end[j] : start[j];
        }
    return 2;
}

int blocked_in(const ArenaRecord* arena, const float a[3], const float b[3]) {
    if (!arena) return 0;
    float hit[3];
    return ray_cast(a, b, arena_geometry(arena), hit) != nullptr;
}

}  // namespace

// Kinds 1 and 2 compare a with b strictly, while 3 and 4 compare b with a and let it fall short by
// the tolerance: with a = 10, kind 3 accepts b = 9.96. Kinds 7 and 8 take b and c as the ends of a
// range, and both are true exactly on an end.
int test_condition(int kind, float a, float b, float c) {
    switch (kind) {
        case 1: return a < b;
        case 2: return a > b;
        case 3: return b > a - TOLERANCE;
        case 4: return b < a + TOLERANCE;
        case 5: return std::fabs(a - b) < TOLERANCE;
        case 6: return std::fabs(a - b) >= TOLERANCE;
        case 7: return b <= a && a <= c;
        case 8: return a <= b || a >= c;
        default: return 0;
    }
}

int boxes_overlap(const float a[6], const float b[6]) {
    // Separation on a single axis is enough to rule out an overlap. The negated form also makes a
    // box holding a NaN overlap nothing.
    for (int k = 0; k < 3; ++k)
        if (!(a[k] <= b[k + 3] && b[k] <= a[k + 3])) return 0;
    return 1;
}

// A factor of 2 turns 0..10 into -5..15; a factor of 0 shrinks the box to its centre.
void box_scale(float factor, float box[6]) {
    for (int k = 0; k < 3; ++k) {
        const float centre = (box[k] + box[k + 3]) * 0.5f;
        const float half = (box[k + 3] - box[k]) * 0.5f;
        box[k] = centre - half * factor;
        box[k + 3] = centre + half * factor;
    }
}

int segment_box_entry(const float start[3], const float end[3], const float box[6], float entry[3], float* pressed) {
    return entry_over_axes(start, end, box, entry, pressed, 3);
}

int segment_box_entry_sides(const float start[3], const float end[3], const float box[6], float entry[3],
                            float* pressed) {
    if (start[2] < box[2] && end[2] < box[2]) return 0;
    if (start[2] > box[5] && end[2] > box[5]) return 0;
    // With two axes a start over the box's footprint is not outside any face tried, so the result
    // is 2 even if its height is above or below the box.
    return entry_over_axes(start, end, box, entry, pressed, 2);
}

// Compares the segment's bounding box, so a diagonal that passes a corner without touching the box
// can still count as an overlap.
int segment_box_overlap_margin(const float start[3], const float end[3], const float box[6], const float margin[3]) {
    for (int k = 0; k < 3; ++k) {
        const float lo = std::min(start[k], end[k]), hi = std::max(start[k], end[k]);
        if (!(hi >= box[k] - margin[k] && lo <= box[k + 3] + margin[k])) return 0;
    }
    return 1;
}

int segment_box_overlap(const float start[3], const float end[3], const float box[6]) {
    const float none[3] = {0.0f, 0.0f, 0.0f};
    return segment_box_overlap_margin(start, end, box, none);
}

// Expects both angles within 0 to 360. A difference of exactly 180 either way turns downward.
float angle_approach(float target, float current, float step) {
    const float diff = target - current;
    if (diff >= -180.0f && diff < 0.0f) return std::max(target, current - step);
    if (diff >= 0.0f && diff < 180.0f) return std::min(target, current + step);
    if (diff >= 180.0f) {
        const float down = current - step;
        // The clamp to the target matters only once the step has crossed 0: from 10 toward 350, a
        // step of 15 gives 355, while a step of 30 would reach 340 and is held at 350. The upward
        // branch mirrors this at 360.
        return down >= 0.0f ? down : std::max(down + 360.0f, target);
    }
    if (diff < -180.0f) {
        const float up = current + step;
        return up < 360.0f ? up : std::min(up - 360.0f, target);
    }
    return current;  // no number: stay
}

int line_blocked(const float a[3], const float b[3]) {
    if (blocked_in(arena_ref(damp.current_arena), a, b)) return 1;
    if (damp.adjacent_arena && !damp.streaming) return blocked_in(arena_ref(damp.adjacent_arena), a, b);
    return 0;
}

// Unlike alien_sees_hero this has no view cone: a point looks in every direction.
int point_sees_hero(const float point[3], float range) {
    const float hero[3] = {damp.position[0], damp.position[1], damp.position[2]};
    if (distance_3d(point, hero) > range) return 0;
    const float eye[3] = {hero[0], hero[1], hero[2] + HERO_EYE};
    return !line_blocked(point, eye);
}

ArenaRecord* other_resident_arena(const AlienRecord* alien) {
    if (damp.streaming) return nullptr;
    const MemHandle other = alien->arena == damp.current_arena ? damp.adjacent_arena : damp.current_arena;
    return other && other != alien->arena ? arena_ref(other) : nullptr;
}

int alien_ray_blocked(const AlienRecord* alien, const float a[3], const float b[3]) {
    return blocked_in(arena_ref(alien->arena), a, b);
}

int alien_sees_hero(AlienRecord* alien, int range, int angle) {
    const float p[3] = {alien->position[0], alien->position[1], alien->position[2]};
    const float hero[3] = {damp.position[0], damp.position[1], damp.position[2]};
    const float d = distance_3d(p, hero);
    if (d > float(range)) return 0;
    // The cone is judged on the ground plane only, while the distance passed to it includes
    // height.
    if (outside_cone(atan2_deg(hero[1] - p[1], hero[0] - p[0]), alien->heading, float(angle), float(range), d)) return 0;
    float eye[3];
    hero_eye(eye);
    const float seen[3] = {p[0], p[1], p[2] + SIGHT_RAISE - alien->z_offset};
    return !line_blocked(eye, seen);
}

int hero_sees_alien(const AlienRecord* alien, float near, float far, float angle) {
    const float p[3] = {alien->position[0], alien->position[1], alien->position[2]};
    const float hero[3] = {damp.position[0], damp.position[1], damp.position[2]};
    const float d = distance_3d(p, hero);
    if (d < near || d > far) return 0;
    if (outside_cone(atan2_deg(p[1] - hero[1], p[0] - hero[0]), damp.heading, angle, far, d)) return 0;
    float eye[3];
    hero_eye(eye);
    const float seen[3] = {p[0], p[1], p[2] + SEEN_RAISE};
    return !line_blocked(eye, seen);
}

// The ray is level, so only geometry at the height of its start can block it.
int probe_ray_ahead(const AlienRecord* alien, float angle, float length) {
    const float start[3] = {alien->position[0], alien->position[1],
                            alien->position[2] + ((alien->flags_a & ALIEN_WALKER) ? WALKER_PROBE_RAISE : 0.0f)};
    float s, c;
    sincos_deg(alien->heading + angle, s, c);
    const float end[3] = {start[0] + length * c, start[1] + length * s, start[2]};
    return alien_ray_blocked(alien, start, end);
}

BspNode* probe_ray_down(const AlienRecord* alien, float a, float b, float depth) {
    const ArenaRecord* arena = arena_ref(alien->arena);
    if (!arena) return nullptr;
    float s, c;
    sincos_deg(alien->heading, s, c);
    const float z = alien->position[2];
    const float start[3] = {alien->position[0] - a * c - b * s, alien->position[1] - b * c - a * s,
                            z + PROBE_DOWN_RAISE};
    // A nonzero depth is added with its sign: -20 at a height of 100 ends the ray at 80.
    const float end[3] = {start[0], start[1], depth != 0.0f ? z + depth : z - PROBE_DOWN_RAISE};
    float hit[3];
    return ray_cast_floors(start, end, arena_geometry(arena), hit);
}

void alien_part_position(const AlienRecord* alien, const char* name, float out[3]) {
    // Filled first, so that each early return below leaves a usable point.
    for (int k = 0; k < 3; ++k) out[k] = alien->position[k];
    const ModelPart* part = alien_find_part(alien, name);
    if (!part) return;
    const int32_t count = part->vertex_count;
    const Vertex* v = count > 0 ? mem_ref<Vertex>(part->vertices, uint64_t(count)) : nullptr;
    // A part without vertices has no centre: the alien's position stands for it.
    if (!v) return;
    // Summed in double so that many vertices do not wear away the precision of the mean, which is
    // in the part's own space until the matrix is applied.
    double sum[3] = {0, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
        sum[0] += v[i].x;
        sum[1] += v[i].y;
        sum[2] += v[i].z;
    }
    const float centre[3] = {float(sum[0] / count), float(sum[1] / count), float(sum[2] / count)};
    const Matrix34 world = alien->world_matrix;
    transform_point(world, centre, out);
}

int part_box_overlap(const float box[6], float out[6], const AlienRecord* alien) {
    const AlienModel* model = alien_model_of(alien);
    const ModelPart* parts = model ? model_parts(*model) : nullptr;
    for (int32_t i = 0; parts && i < model->part_count; ++i) {
        // The mask has 32 bits, so part 32 shares its bit with part 0.
        if ((alien->hidden_parts >> (i & 31)) & 1) continue;
        float world[6];
        for (int k = 0; k < 6; ++k) world[k] = parts[i].world_box[k];
        if (!boxes_overlap(world, box)) continue;
        for (int k = 0; k < 6; ++k) out[k] = world[k];
        return 1;
    }
    return 0;
}
