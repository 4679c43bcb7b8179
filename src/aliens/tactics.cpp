/*
 * Makes the choices that lead to a move or an aim: cover, patrol points, leaps, places in a row,
 * headings and a linked alien. The results go into the alien's own fields, and for cover and leaps
 * the motion command set here is then carried out frame by frame in steer.cpp. Where cover, a
 * patrol point or a leap cannot be found, the motion becomes MOTION_NONE. The leap and the camera
 * tilt work gradually and need a call each frame until they are done.
 */
#include "aliens/tactics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aliens/allocenm.h"
#include "aliens/models.h"
#include "aliens/sensing.h"
#include "aliens/steer.h"
#include "platform/framepace.h"
#include "platform/maths.h"
#include "platform/random.h"
#include "render/camera_record.h"
#include "world/levelrec.h"

namespace {

constexpr int COVER_PICKS = 3;
constexpr float COVER_RAISE = 5.0f;
constexpr int SPOT_TRIES = 401;
constexpr float SPOT_ROW = 11.5f, SPOT_STEP = 12.0f;
constexpr float LANE = 270.0f, LANE_WIDTH = 3.0f;
constexpr int LANE_ALIENS = 4;
constexpr float PICK_REACH = 200.0f, PICK_ABOVE = 9.0f, PICK_EYE = 20.0f, PICK_SEEN = 2.0f;
// The jump handler in steer.cpp reads the same two offsets, so both pairs must stay equal.
constexpr int KIND_JUMP_TIME = 770, KIND_JUMP_ELAPSED = 774;

void hero_position(float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = damp.position[k];
}

struct Cover {
    float point[3];
    float distance;
};

// The kept markers, nearest first; a nearer one pushes the farthest out of a full list.
void keep_cover(Cover* list, int* n, const Cover& c) {
    if (*n == COVER_PICKS && !(c.distance < list[COVER_PICKS - 1].distance)) return;
    // A full list overwrites its last slot. With 20, 30, 50 kept, a new 25 moves 30 to the end and
    // gives 20, 25, 30; on equal distances the earlier one stays ahead.
    int at = std::min(*n, COVER_PICKS - 1);
    if (*n < COVER_PICKS) ++*n;
    while (at > 0 && c.distance < list[at - 1].distance) {
        list[at] = list[at - 1];
        --at;
    }
    list[at] = c;
}

// Cover among the arena's markers by a distance; the lines of sight only for the near kind.
void find_cover(AlienRecord* a, bool near) {
    const ArenaRecord* arena = arena_ref(a->arena);
    const ArenaEntry* entries = arena ? arena_entries(*arena) : nullptr;
    float p[3], hero[3];
    alien_position(a, p);
    hero_position(hero);
    const auto distance = near ? distance_3d : distance_xy;
    const float from_hero = distance(hero, p);
    const float closest = near ? 10.0f : 5.0f, farthest = 400.0f;
    Cover list[COVER_PICKS];
    int n = 0;
    for (int32_t i = 0; entries && i < arena->entry_count; ++i) {
        const ArenaEntry e = entries[i];
        if (e.type != ENTRY_MARKER) continue;
        Cover c{{e.x0, e.y0, e.z0}, 0.0f};
        c.distance = distance(c.point, p);
        // Together with the next test this keeps markers roughly between the two: with alien and
        // hero 100 apart, one 60 from the alien and 70 from the hero passes, one 110 from the hero
        // does not.
        if (c.distance < closest || c.distance > farthest || c.distance > from_hero) continue;
        if (distance(hero, c.point) > from_hero) continue;
        if (near) {
            const float eye[3] = {hero[0], hero[1], hero[2] + COVER_RAISE};
            const float at[3] = {c.point[0], c.point[1], c.point[2] + COVER_RAISE};
            const float own[3] = {p[0], p[1], p[2] + COVER_RAISE};
            // Near cover must be hidden from the hero and reachable by the alien in a straight
            // line, both measured 5 units up.
            if (!line_blocked(eye, at) || alien_ray_blocked(a, own, at)) continue;
        }
        keep_cover(list, &n, c);
    }
    if (n == 0) {
        a->motion = MOTION_NONE;
        return;
    }
    int pick = 0;
    // Nearer markers weigh more. Distances 20, 30, 50 sum to 100 and weigh 80, 70, 50 of 200, so a
    // draw of 100 takes the second. A single marker would weigh 0, so it skips the draw.
    if (n > 1) {
        float sum = 0.0f, total = 0.0f;
        for (int i = 0; i < n; ++i) sum += list[i].distance;
        for (int i = 0; i < n; ++i) total += sum - list[i].distance;
        const int r = random_below(ftoi(total));
        float running = 0.0f;
        for (pick = 0; pick < n - 1; ++pick) {
            running += sum - list[pick].distance;
            if (float(r) - running <= 0.0f) break;
        }
    }
    for (int k = 0; k < 3; ++k) a->destination[k] = a->waypoint[k] = list[pick].point[k];
    a->motion = near ? MOTION_GO_TO : MOTION_NO_DETOUR;
    clear_detour_state(a);
}

bool model_is(const AlienRecord* q, const char* name) {
    const AlienModel* m = alien_model_of(q);
    return m && std::strcmp(m->name, name) == 0;
}

}  // namespace

void find_cover_near(AlienRecord* alien) { find_cover(alien, true); }
void find_cover_far(AlienRecord* alien) { find_cover(alien, false); }

void choose_patrol_point(int mode, AlienRecord* a) {
    ArenaRecord* arena = arena_ref(a->arena);
    ArenaEntry* entries = arena ? arena_entries(*arena) : nullptr;
    if (!entries) {
        a->motion = MOTION_NONE;
        return;
    }
    float p[3], hero[3];
    alien_position(a, p);
    hero_position(hero);
    int32_t nearest_number = 0;
    // Mode 1 goes by marker numbers: it takes the number of the nearest roam marker and later
    // allows those 1 to 3 away from it, leaving out that number itself.
    if (mode == 1) {
        float best = 0.0f;
        bool found = false;
        for (int32_t i = 0; i < arena->entry_count; ++i) {
            const ArenaEntry e = entries[i];
            if (e.type != ENTRY_ROAM) continue;
            const float m[3] = {e.x0, e.y0, e.z0};
            const float d = distance_3d(m, p);
            if (!found || d < best) {
                best = d;
                nearest_number = e.target;
                found = true;
            }
        }
    }
    const float hero_to_alien = distance_xy(hero, p);
    int64_t sum = 0;
    for (int32_t i = 0; i < arena->entry_count; ++i) {
        const ArenaEntry e = entries[i];
        if (e.type != ENTRY_ROAM) continue;
        const float m[3] = {e.x0, e.y0, e.z0};
        const float c = distance_xy(m, p), f = distance_xy(m, hero);
        // Widened to 64 bits because the difference of two 32-bit numbers can overflow.
        const int64_t apart = std::llabs(int64_t(e.target) - nearest_number);
        const bool qualifies = mode == 1 ? apart >= 1 && apart <= 3 : c >= 50.0f && c <= 500.0f;
        int32_t weight = 0;
        if (qualifies) {
            // With c = 100, f = 150, the hero 80 from the alien and 20 units of height between,
            // the weight is 400, then 450, then 700, and finally 690. The floor of 1 leaves each
            // qualifying marker a chance.
            weight = ftoi(500.0f - c);
            if (f < 200.0f) weight = ftoi(200.0f - f + float(weight));
            if (hero_to_alien < c && c < f) weight += 250;
            weight = std::max(1, ftoi(float(weight) - std::fabs(e.z0 - p[2]) * 0.5f));
        }
        // Written for every roam marker, 0 included, so that no weight from an earlier call takes
        // part in the draw.
        entries[i].side = weight;  // the weights' scratch
        sum += weight;
    }
    if (sum == 0) {
        a->motion = MOTION_NONE;
        return;
    }
    const int r = random_below(int(std::min<int64_t>(sum, INT32_MAX)));
    int64_t running = 0;
    for (int32_t i = 0; i < arena->entry_count; ++i) {
        const ArenaEntry e = entries[i];
        if (e.type != ENTRY_ROAM) continue;
        running += e.side;
        // r runs from 0 to sum - 1, so a marker of weight 0 cannot be picked. With weights 690, 0,
        // 10, a draw of 690 passes over the first two and takes the third.
        if (r - running < 0) {
            a->destination[0] = e.x0;
            a->destination[1] = e.y0;
            a->destination[2] = e.z0;
            a->motion = MOTION_PATROL;
            clear_detour_state(a);
            return;
        }
    }
}

void start_ballistic_jump(AlienRecord* a, float turn_rate) {
    float p[3];
    alien_position(a, p);
    const float dest[3] = {a->destination[0], a->destination[1], a->destination[2]};
    const float direction = heading_to_point(p, dest);
    a->heading = angle_approach(direction, a->heading, turn_rate * frame_timing.frame_time);
    // Each call turns a little, and the leap starts on the call that lands exactly on the
    // direction; until then nothing but the heading changes.
    if (a->heading != direction) return;
    a->motion = MOTION_JUMP;
    clear_detour_state(a);
    const float g = a->gravity, z = p[2];
    const float hi = std::fmax(z, dest[2]) + 10.0f, lo = std::fmin(z, dest[2]);
    // The top is at least 10 above the higher end and 30 above the lower one, so even a level leap
    // has an arc.
    const float apex = std::fmax(hi, lo + 30.0f);
    // Without a pull down, or without time in the air, no leap can be worked out.
    if (!(g > 0.0f)) {
        a->motion = MOTION_NONE;
        return;
    }
    const float vz = std::sqrt(g * (apex - z) * 2.0f);
    // The squared speed on reaching the destination's height. On level ground with g = 60 the apex
    // is 30, vz is 60, q is 3600 and t is 2 seconds.
    const float q = std::fmax(0.0f, (z - dest[2]) * 2.0f * g + vz * vz);
    const float t = (vz + std::sqrt(q)) / g;
    if (!(t > 0.0f) || !std::isfinite(t)) {
        a->motion = MOTION_NONE;
        return;
    }
    set_kind_float(*a, KIND_JUMP_TIME, t);
    set_kind_float(*a, KIND_JUMP_ELAPSED, 0.0f);
    const float d = distance_xy(p, dest);
    // The extra speed makes up for what friction takes away in the air: for d = 100, t = 2 and
    // friction 10 it is 60, falling to 40, an average of 50.
    const float f = (d + t * a->friction * 0.5f * t) / t;
    float s, c;
    sincos_deg(direction, s, c);
    a->velocity[0] = f * c;
    a->velocity[1] = f * s;
    a->velocity[2] = vz;
}

void choose_random_spot(AlienRecord* a, float low, float high, float y_limit) {
    // An empty or upside-down lane has no spot, and x += high - low could never reach it.
    if (!(high > low)) return;
    const int d = random_below(100);
    const float hx = damp.position[0];
    float x;
    // A quarter of the draws, and every case with the hero outside the lane or past y_limit, give
    // a random x. Otherwise 25 to 49 takes the hero's x and 50 up leads him by his movement.
    if (d < 25 || hx < low || hx > high || damp.position[1] > y_limit)
        x = low + float(random_below(10000)) * (high - low) * 0.0001f;
    else if (d > 49)
        x = hx + (hx - damp.previous_position[0]) / frame_time_divisor() * 2.6733333f;
    else
        x = hx;
    const ArenaRecord* arena = arena_ref(a->arena);
    for (int tries = 0; tries < SPOT_TRIES; ++tries) {
        // Stepping left past the low end comes in again from the high end: in a lane from 0 to
        // 100, -7 becomes 93.
        if (x < low) {
            x += high - low;
            continue;
        }
        const AlienRecord* in_the_way = nullptr;
        alien_chain_each(arena, [&](AlienRecord* q) {
            if (q != a && q->live && q->position[1] == a->position[1] && std::fabs(q->position[0] - x) < SPOT_ROW)
                in_the_way = q;
            return in_the_way == nullptr;
        });
        if (!in_the_way) break;
        // The step of 12 is more than the 11.5 that counts as in the way, so the same alien does
        // not block the new x. After 401 tries the last x is used even if taken.
        x = in_the_way->position[0] - SPOT_STEP;
    }
    a->position[0] = x;
}

int predictive_aim(AlienRecord* a, float y, float z) {
    float p[3];
    alien_position(a, p);
    const float vx = (damp.position[0] - damp.previous_position[0]) / frame_time_divisor();
    // Leads the hero along x only, and the jitter below adds from -0.25 to just under 0.25
    // degrees.
    const float lead[3] = {damp.position[0] + vx * 1.6733333f, damp.position[1], 0.0f};
    const float aim = heading_to_point(p, lead) + float(random_below(500)) * 0.001f - 0.25f;
    const bool aim_in_lane = std::fabs(aim - LANE) <= LANE_WIDTH;
    if (aim_in_lane && random_below(70) < ftoi(std::fabs(vx)) + 10) a->heading = aim;
    float bearings[LANE_ALIENS];
    int n = 0;
    alien_chain_each(arena_ref(a->arena), [&](AlienRecord* q) {
        // Aliens near the given y and z that lie within 3 degrees of the lane are collected. The
        // alien itself gives bearing 0 and so drops out, and the walk stops at four, which is all
        // the array holds.
        if (!q->live || std::fabs(q->position[1] - y) > 2.0f || std::fabs(q->position[2] - z) > 3.0f) return true;
        float at[3];
        alien_position(q, at);
        const float b = heading_to_point(p, at);
        if (std::fabs(b - LANE) <= LANE_WIDTH) bearings[n++] = b;
        return n < LANE_ALIENS;
    });
    // Such aliens take precedence over the hero as the target; one is drawn when there are
    // several.
    if (n > 0) {
        a->heading = bearings[n > 1 ? random_below(n) : 0];
        return 1;
    }
    if (aim_in_lane) {
        a->heading = aim;
        return 1;
    }
    a->heading = LANE;
    // With nothing in the lane it faces straight down it, and 29 draws in 100 still return 1.
    return random_below(100) > 70;
}

void alien_overlap_check(AlienRecord* a) {
    const float own[6] = {a->box[0], a->box[1], a->box[2], a->box[3], a->box[4], a->box[5]};
    float p[3];
    alien_position(a, p);
    alien_chain_each(arena_ref(a->arena), [&](AlienRecord* q) {
        if (q == a || !q->live || (q->flags_a & (ALIEN_NONSOLID | ALIEN_INERT)) || q->health <= 0) return true;
        float box[6];
        for (int k = 0; k < 6; ++k) box[k] = q->box[k];
        box_scale(q->area_scale, box);
        if (!boxes_overlap(box, own)) return true;
        float at[3];
        alien_position(q, at);
        // A quarter of the way toward facing away from the other: with it at bearing 0 and a
        // heading of 90, the result is 112.5. Only the first overlap found is handled per call.
        float away = heading_to_point(p, at) + 180.0f;
        if (away >= 360.0f) away -= 360.0f;
        a->heading = 0.25f * away + 0.75f * a->heading;
        return false;
    });
}

void camera_tilt_to_alien(const AlienRecord* a, int mode, float height) {
    if (damp.sniper_mode) return;
    camera.hold_pitch = 1;
    float p[3], hero[3];
    alien_position(a, p);
    hero_position(hero);
    float d = wrap360(damp.heading - heading_to_point(hero, p));
    if (d > 180.0f) d = 360.0f - d;
    // The height to look at: in mode 0 mostly the top of the box, otherwise a given height scaled
    // with the model.
    const float h = mode == 0 ? 0.3f * p[2] + 0.7f * a->box[5] : height * a->scale + p[2];
    const ArenaRecord* arena = arena_ref(damp.current_arena);
    const float level = arena ? arena->camera_pitch : 0.0f;
    float v = level;
    if (!(d > 90.0f) && !(h < hero[2])) {
        const float e = atan2_deg(h - hero[2], distance_xy(hero, p));
        // The tilt fades with the angle off the hero's heading, from full at 0 to a quarter at 90.
        // With e = 20 and d = 30 it is -15, then held between -30 and the arena's level.
        v = std::fmax(std::fmin((120.0f - d) / 120.0f * -e, level), -30.0f);
    }
    // Moves 15 percent of the way per call, so the pitch glides toward v.
    camera.pitch = 0.85f * camera.pitch + 0.15f * v;
}

void pick_random_alien(int mode, const char* name, AlienRecord* a) {
    // Cleared first, so 0 afterwards means no match; the search below also uses it as its found
    // mark.
    a->linked = 0;
    const ArenaRecord* arena = arena_ref(a->arena);
    float p[3];
    alien_position(a, p);
    const auto each = [&](auto&& f) {
        alien_chain_each(arena, [&](AlienRecord* q) {
            if (q != a && q->live && model_is(q, name)) f(q);
            return true;
        });
    };
    if (mode == 0) {
        int count = 0;
        each([&](AlienRecord*) { ++count; });
        // The first pass counts and the second links the drawn one, which relies on both walking
        // the chain in the same order. With no match the second pass links nothing.
        const int pick = random_below(count);
        int i = 0;
        each([&](AlienRecord* q) {
            if (i++ == pick) a->linked = alien_handle(q);
        });
        return;
    }
    float best = 0.0f;
    each([&](AlienRecord* q) {
        float at[3];
        alien_position(q, at);
        const float d = distance_3d(p, at);
        if (a->linked && !(d < best)) return;
        // Mode 2 adds conditions to the nearest search: the special flag, within 200 units, at
        // most 9 higher, and a clear line of sight. Mode 1 takes the nearest as it is, and other
        // modes link none.
        if (mode == 2) {
            if (!(q->flags_b & ALIEN_SPECIAL) || d > PICK_REACH || at[2] > p[2] + PICK_ABOVE) return;
            const float from[3] = {p[0], p[1], p[2] + PICK_EYE};
            const float to[3] = {at[0], at[1], at[2] + PICK_SEEN};
            if (alien_ray_blocked(a, from, to)) return;
        } else if (mode != 1) {
            return;
        }
        a->linked = alien_handle(q);
        best = d;
    });
}
