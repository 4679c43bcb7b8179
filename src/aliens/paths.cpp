/*
 * Samples keyed curves straight from the bytes of the command file and moves aliens along them.
 * The key readers and path_last_time trust their caller to have passed the path through
 * path_valid, which spline_path_eval does itself on each call. alien_follow_path settles the
 * speed, advances the path time, samples the curve, then turns the movement into a position or a
 * drive velocity, and a heading. The alien's path, path_time and path_speed carry the state
 * between frames, and a path set to 0 ends the run.
 */
#include "aliens/paths.h"

#include <cmath>

#include "aliens/cmdfile.h"
#include "aliens/steer.h"
#include "platform/framepace.h"
#include "platform/maths.h"
#include "platform/readbin.h"
#include "world/levelrec.h"

namespace {

constexpr float SIDE_LOOK_BACK = 0.5f;
constexpr float HERO_BAND = 5.0f;
constexpr int KIND_PATH_THRESHOLD = 770, KIND_PATH_FAR = 774, KIND_PATH_NEAR_SPEED = 778, KIND_PATH_BEHIND = 782;

// The keys of a path already proved valid.
int32_t key_count(CmdAddr path) { return int32_t(read_le32(cmd_resolve(path, 4))); }
const uint8_t* key_at(CmdAddr path, int32_t k) { return cmd_resolve(path + 4 + PATH_KEY_SIZE * uint32_t(k), PATH_KEY_SIZE); }
int32_t key_time(CmdAddr path, int32_t k) { return int32_t(read_le32(key_at(path, k))); }

float approach(float value, float goal, float step) {
    return value < goal ? std::fmin(goal, value + step) : std::fmax(goal, value - step);
}

}  // namespace

bool path_valid(CmdAddr path) {
    const uint8_t* head = cmd_resolve(path, 4);
    if (!head) return false;
    const int32_t keys = int32_t(read_le32(head));
    // The size is compared in 64 bits, so a huge key count cannot wrap round and pass.
    if (keys < 2 || uint64_t(keys) * PATH_KEY_SIZE > uint64_t(command_file_size) - path - 4) return false;
    // Equal times fail too: spline_path_eval divides by the difference of neighbouring times.
    for (int32_t k = 1; k < keys; ++k)
        if (key_time(path, k) <= key_time(path, k - 1)) return false;
    return true;
}

int32_t path_last_time(CmdAddr path) { return key_time(path, key_count(path) - 1); }

int spline_path_eval(CmdAddr path, float time, float out[3]) {
    if (!path_valid(path)) return 0;
    // Searches from the last interval down; a time equal to a key belongs to the interval ending
    // there. With keys at 0, 10 and 30, time 10 gives k = 0 and v = 1, time 15 gives k = 1 and v =
    // 0.25. Times outside the keys extend the first or last interval's cubic.
    int32_t k = key_count(path) - 2;
    while (k > 0 && time <= float(key_time(path, k))) --k;
    const uint8_t* p0 = key_at(path, k);
    const uint8_t* p1 = key_at(path, k + 1);
    const int32_t t0 = key_time(path, k), t1 = key_time(path, k + 1);
    const float v = (time - float(t0)) / float(int64_t(t1) - t0);
    for (int i = 0; i < 3; ++i) {
        const float a = read_le_float(p0 + 4 + 4 * i), b = read_le_float(p1 + 4 + 4 * i);
        const float out_tangent = read_le_float(p0 + 28 + 4 * i), in_tangent = read_le_float(p1 + 16 + 4 * i);
        const float delta = b - a;
        // At v = 0 this is a; at v = 1 the tangents cancel and leave a + delta, which is b, so
        // neighbouring intervals meet at their key.
        out[i] = a + v * out_tangent + v * v * (3.0f * delta - 2.0f * out_tangent - in_tangent) +
                 v * v * v * (out_tangent + in_tangent - 2.0f * delta);
    }
    return int(int64_t(t1) - t0);
}

// Applies path_offset alone: the side offset and the heading are left to alien_follow_path.
void alien_place_on_path(AlienRecord* a) {
    float p[3];
    if (!spline_path_eval(a->path, a->path_time, p)) return;
    for (int k = 0; k < 3; ++k) a->position[k] = p[k] + a->path_offset[k];
}

void alien_follow_path(AlienRecord* a) {
    const CmdAddr path = a->path;
    // A path a save or a command left unusable is none.
    if (!path_valid(path)) {
        a->path = 0;
        return;
    }
    if (a->path_stop >= 0 && a->path_stop == ftoi(a->path_time)) return;
    const float ft = frame_timing.frame_time;
    if (a->flags_d & ALIEN_PATH_SPEED_BY_HERO) {
        float s, c;
        sincos_deg(damp.heading, s, c);
        // Distance from the hero to the alien measured along the hero's heading, negative when the
        // alien is behind him.
        const float ahead = (a->position[0] - damp.position[0]) * c + (a->position[1] - damp.position[1]) * s;
        const float e = kind_float(*a, KIND_PATH_THRESHOLD);
        const float goal = ahead > e + HERO_BAND   ? kind_float(*a, KIND_PATH_FAR)
                           : ahead < e - HERO_BAND ? kind_float(*a, KIND_PATH_BEHIND)
                                                   : kind_float(*a, KIND_PATH_NEAR_SPEED);
        // Half the gap between the two outer speeds per unit of frame time, so a full change takes
        // two units.
        const float rate = std::fabs(kind_float(*a, KIND_PATH_BEHIND) - kind_float(*a, KIND_PATH_FAR)) * ft * 0.5f;
        a->path_speed = approach(a->path_speed, goal, rate);
    }

    const float step = frame_timing.frame_step * a->path_speed;
    const float last = float(path_last_time(path));
    const bool once = a->flags_b & ALIEN_PATH_ONCE;
    const float stop = float(a->path_stop);
    float t = a->path_time;
    if (step < 0.0f) {
        const float next = t + step;
        // A step that would cross the stop lands on it: from 12 by -3 with a stop at 10 gives 10,
        // not 9. The test at the top then holds the alien there.
        t = a->path_stop >= 0 && t >= stop && next < stop ? stop : next;
        if (t < 0.0f) {
            if (once) {
                a->path = 0;
                t = 0.0f;
            } else {
                // Both directions wrap over last - 1: with last = 100, -0.5 becomes 98.5, and
                // going forward 99.25 becomes 0.25.
                t += last - 1.0f;
            }
        }
    } else {
        const float next = t + step;
        t = a->path_stop >= 0 && t <= stop && next > stop ? stop : next;
        if (once && t >= last - 2.0f) {
            a->path = 0;
            t = last - 2.0f;
        } else if (!once && t >= last - 1.0f) {
            t -= last - 1.0f;
        }
    }
    a->path_time = t;

    const float old[3] = {a->position[0], a->position[1], a->position[2]};
    float p[3];
    // Uses the local path, since a one-shot path that has just ended has already cleared the
    // alien's own.
    spline_path_eval(path, t, p);
    for (int k = 0; k < 3; ++k) a->position[k] = p[k] + a->path_offset[k];
    if (a->flags_d & ALIEN_PATH_VELOCITY) a->position[2] = old[2];
    const float w = a->path_side_offset;
    // The direction of travel comes from a point half a time unit back, so the offset waits until
    // there is one. At heading 0 a positive w moves the alien toward +y.
    if (w != 0.0f && t > SIDE_LOOK_BACK) {
        float before[3];
        spline_path_eval(path, t - SIDE_LOOK_BACK, before);
        float s, c;
        sincos_deg(heading_to_point(before, p), s, c);
        a->position[0] -= w * s;
        a->position[1] += w * c;
    }
    const float moved[2] = {a->position[0] - old[0], a->position[1] - old[1]};
    // Too small a move gives no dependable direction, so the old heading stays.
    if (!(a->flags_c & ALIEN_DIRECT_FLIGHT) && std::fabs(moved[0]) + std::fabs(moved[1]) > ft * 0.5f) {
        const float now[3] = {a->position[0], a->position[1], a->position[2]};
        float heading = heading_to_point(old, now);
        if (a->path_heading_offset != 0.0f) heading = wrap360(heading + a->path_heading_offset);
        a->heading = heading;
    }
    // In this mode the horizontal move becomes velocity and the position is put back; keeping both
    // would apply the move twice.
    if (a->flags_d & ALIEN_PATH_VELOCITY) {
        const float divisor = frame_time_divisor();
        for (int k = 0; k < 2; ++k) {
            a->drive_velocity[k] += moved[k] / divisor;
            a->position[k] = old[k];
        }
    }
}
