#include "aliens/sensing.h"

#include <algorithm>
#include <cmath>

#include "platform/maths.h"
#include "world/collide.h"
#include "world/levelrec.h"

namespace {

constexpr float TOLERANCE = 0.05f;
constexpr float HERO_EYE = 5.0f;

// Entry through the faces of the axes first..last-1.
int entry_over_axes(const float start[3], const float end[3], const float box[6], float entry[3], float* pressed,
                    int last_axis) {
    const float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    float best = 1.1f;
    bool outside = false;
    for (int k = 0; k < last_axis; ++k) {
        const float faces[2] = {box[k + 3], box[k]};
        for (int side = 0; side < 2; ++side) {
            const float face = faces[side];
            const bool beyond = side == 0 ? start[k] >= face : start[k] <= face;
            if (!beyond) continue;
            outside = true;
            const bool crosses = side == 0 ? end[k] < face : end[k] > face;
            if (!crosses) continue;
            const float t = (face - start[k]) / d[k];
            if (!(t < best)) continue;
            float p[3];
            for (int j = 0; j < 3; ++j) p[j] = start[j] + t * d[j];
            p[k] = face;
            bool within = true;
            for (int j = 0; j < 3; ++j)
                if (j != k && !(p[j] >= box[j] && p[j] <= box[j + 3])) within = false;
            if (!within) continue;
            best = t;
            for (int j = 0; j < 3; ++j) entry[j] = p[j];
            if (pressed) {
                for (int j = 0; j < 3; ++j) pressed[j] = end[j];
                pressed[k] = face;
            }
        }
    }
    if (outside) return best <= 1.0f ? 1 : 0;
    for (int j = 0; j < 3; ++j) entry[j] = start[j];
    if (pressed)
        for (int j = 0; j < 3; ++j) {
            const float centre = (box[j] + box[j + 3]) * 0.5f;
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
    for (int k = 0; k < 3; ++k)
        if (!(a[k] <= b[k + 3] && b[k] <= a[k + 3])) return 0;
    return 1;
}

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
    return entry_over_axes(start, end, box, entry, pressed, 2);
}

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

float angle_approach(float target, float current, float step) {
    const float diff = target - current;
    if (diff >= -180.0f && diff < 0.0f) return std::max(target, current - step);
    if (diff >= 0.0f && diff < 180.0f) return std::min(target, current + step);
    if (diff >= 180.0f) {
        const float down = current - step;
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

int point_sees_hero(const float point[3], float range) {
    const float hero[3] = {damp.position[0], damp.position[1], damp.position[2]};
    if (distance_3d(point, hero) > range) return 0;
    const float eye[3] = {hero[0], hero[1], hero[2] + HERO_EYE};
    return !line_blocked(point, eye);
}
