/*
 * Places the level camera once per update: the hero's position, heading and pitches become an eye
 * point, view axes, a world-to-view matrix, planes and a viewport, all written into `camera`.
 * update_level_camera settles the pitch first, then the eye, then the push away from walls and
 * aliens, and builds the matrix last because it needs the final eye. The push works through the
 * hero: he makes his own collision move and the eye shifts by the distance he really went.
 * vertical_lag, fall_tilt and damp.previous_position carry over between updates.
 */
#include "world/camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/maths.h"
#include "render/camera_record.h"
#include "world/arena.h"
#include "world/collide.h"

float vertical_lag;
float fall_tilt;
int32_t camera_wall_avoid = 1;
int32_t overhead_camera;
float overhead_height = 50.0f;
int32_t eye_in_adjacent;
CameraHooks camera_hooks;

namespace {

constexpr float PITCH_FOLLOW = 0.15f;
constexpr float DZ_LIMIT = 0.5f;
// The two weights add up to 1, so a lag that starts at 0 stays within the clamped dz, -0.5 to 0.5,
// and turns the pitch by at most 20 degrees.
constexpr float LAG_KEEP = 0.97f;
constexpr float LAG_TAKE = 0.03f;
constexpr float LAG_DECAY_PER_TICK = 0.02f;
constexpr float LAG_DEGREES = 40.0f;
constexpr float FALL_TILT_MAX = 40.0f;
constexpr float FALL_TILT_RECOVERY = 40.0f;  // degrees per second
constexpr float CLOSE_IN_FROM = -20.0f;
// At -20 degrees the factor is (-20 + 100) x 0.0125 = 1, so the distance does not jump where
// closing in begins; at -60 degrees it is 0.5.
constexpr float CLOSE_IN_RATE = 0.0125f;
constexpr float SHAKE_EYE = 0.2f;
constexpr float CHEST_HEIGHT = 3.0f;
constexpr float HEAD_HEIGHT = 5.5f;
constexpr float WALL_PROBE = 0.1f;
constexpr float FLOOR_PROBE = 4.0f;
constexpr float PLAYER_SLIDE = 0.75f;
constexpr float ALIEN_BOX_MARGIN = 0.1f;
constexpr uint32_t ALIEN_CAMERA_IGNORES = 0x10 | 0x800;  // non-solid, intangible

inline float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void cross3(const float a[3], const float b[3], float out[3]) {
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}
inline float length3(const float v[3]) { return std::sqrt(dot3(v, v)); }

ArenaRecord* current_arena() { return arena_ref(damp.current_arena); }

// The two scales of the view: width and height of the focal window.
void view_scales(float& sx, float& sy) {
    sx = 1.0f / (camera.focal * 0.5f);
    const float k = game_state.camera_mode != 0 ? 280.0f / 384.0f : 360.0f / 600.0f;
    sy = 1.0f / (camera.focal * k * 0.5f);
}

// Moves the hero with his own collision move and gives the distance actually moved.
void hero_move(float dx, float dy, float moved[3]) {
    // The distance is read back from damp.position because the collision move may stop short.
    // Without the hook it is 0 on all axes, and the eye stays put as well.
    float before[3];
    std::memcpy(before, damp.position, sizeof before);
    if (camera_hooks.player_move) camera_hooks.player_move(dx, dy, 0.0f, PLAYER_SLIDE);
    for (int i = 0; i < 3; ++i) moved[i] = damp.position[i] - before[i];
}

// Casts from 4 units above the hero's own height to 4 below it, in the current arena alone; a
// deeper drop counts as no floor.
bool floor_below(float x, float y) {
    const float from[3] = {x, y, damp.position[2] + FLOOR_PROBE};
    const float to[3] = {x, y, damp.position[2] - FLOOR_PROBE};
    float hit[3];
    return ray_cast(from, to, arena_geometry(current_arena()), hit) != nullptr;
}

// flags_a is the lowest byte, so in the packed word 0x10 tests flags_a and 0x800 tests bit 3 of
// flags_b.
uint32_t alien_flag_word(const AlienRecord& a) {
    return uint32_t(a.flags_a) | (uint32_t(a.flags_b) << 8) | (uint32_t(a.flags_c) << 16) | (uint32_t(a.flags_d) << 24);
}

// The camera-solid aliens of the current arena between the head and the eye.
void avoid_aliens(const float head[3], float eye[3]) {
    ArenaRecord* arena = current_arena();
    float t[3];
    // t is the far end of the segment. Each part entered pulls it in towards the head, so later
    // parts and aliens are tested against the shortened segment and the nearest entry remains.
    std::memcpy(t, eye, sizeof t);
    AlienHandle next = arena && collide_hooks.alien_model ? arena->aliens : 0;
    for (int steps = 0; next && steps < ALIEN_POOL_SIZE; ++steps) {
        const AlienRecord* a = alien_ref(next);
        if (!a) break;
        next = a->next;
        if (!a->live || a->health == 0 || (alien_flag_word(*a) & ALIEN_CAMERA_IGNORES) ||
            !(a->flags_d & ALIEN_CAMERA_KEEPS_OUT))
            continue;
        float box[6];
        std::memcpy(box, a->box, sizeof box);
        if (!camera_hooks.segment_box_overlap_margin ||
            !camera_hooks.segment_box_overlap_margin(head, t, box, ALIEN_BOX_MARGIN))
            continue;
        const AlienModel* model = collide_hooks.alien_model(a);
        const ModelPart* parts = model ? model_parts(*model) : nullptr;
        if (!parts || !camera_hooks.segment_box_entry_sides) continue;
        for (int p = 0; p < model->part_count; ++p) {
            float entry[3], part_box[6];
            std::memcpy(part_box, parts[p].world_box, sizeof part_box);
            if (camera_hooks.segment_box_entry_sides(head, t, part_box, entry) == 1)
                std::memcpy(t, entry, sizeof t);
        }
    }
    float moved[3];
    // Only the horizontal part of the pull is asked of the hero.
    hero_move(t[0] - eye[0], t[1] - eye[1], moved);
    for (int i = 0; i < 3; ++i) eye[i] += moved[i];
}

}  // namespace

int camera_eye_in_adjacent() {
    ArenaRecord* cur = current_arena();
    ArenaRecord* adj = arena_ref(damp.adjacent_arena);
    if (!cur || !adj) return 0;
    const float chest[3] = {damp.position[0], damp.position[1], damp.position[2] + CHEST_HEIGHT};
    const float eye[3] = {camera.eye[0], camera.eye[1], camera.eye[2]};
    return find_portal_crossing(cur, chest, eye) == adj ? 1 : 0;
}

// Sweeps a small box from the hero's head to the eye and pushes both hero and eye off the wall it
// hits. The adjacent arena is tried only when the current one gives no hit and no stream is
// running.
void camera_avoid_walls(float eye[3]) {
    const float head[3] = {damp.position[0], damp.position[1], damp.position[2] + HEAD_HEIGHT};
    const float half[3] = {WALL_PROBE, WALL_PROBE, WALL_PROBE};
    float hit[3];
    BspNode* node = nullptr;
    ArenaRecord* cur = current_arena();
    Polygon* poly = sweep_collide(head, eye, half, hit, 0, arena_geometry(cur), 0.0f, &node, nullptr);
    ArenaRecord* adj = arena_ref(damp.adjacent_arena);
    if (!poly && adj && !damp.streaming)
        poly = sweep_collide(head, eye, half, hit, 0, arena_geometry(adj), 0.0f, &node, nullptr);

    if (poly && node) {
        const float d = std::hypot(hit[0] - eye[0], hit[1] - eye[1]);
        float a = node->plane[0], b = node->plane[1];
        const float at_head = a * head[0] + b * head[1] + node->plane[2] * head[2] + node->plane[3];
        // The plane may face either way; the normal is turned to the head's side so that the push
        // leads back to where the hero stands.
        if (at_head < 0.0f) a = -a, b = -b;
        float vx = d * a, vy = d * b;
        bool moves = true;
        if (damp.floor_polygon) {
            // While the hero stands on a floor, the push must keep one under him. With d = 2 and
            // the normal (1, 0) the tries are (2, 0), (2, -1) and (2, 1), straight first, then
            // slanted to each side.
            const float side[2] = {0.5f * d * b, -0.5f * d * a};
            const float tries[3][2] = {{vx, vy}, {vx + side[0], vy + side[1]}, {vx - side[0], vy - side[1]}};
            moves = false;
            for (const auto& t : tries)
                if (floor_below(damp.position[0] + t[0], damp.position[1] + t[1])) {
                    vx = t[0], vy = t[1];
                    moves = true;
                    break;
                }
            // With no floor under any try, hero and eye stay where they are and the aliens are not
            // looked at either.
            if (!moves) return;
        }
        float moved[3];
        hero_move(vx, vy, moved);
        for (int i = 0; i < 3; ++i) eye[i] += moved[i];
    }
    if (damp.aliens_active) avoid_aliens(head, eye);
}

// Row 0 is the hero's right and row 1 the reverse of his heading, both scaled for the view. Row 2
// measures depth downwards, so the hero himself lies at depth overhead_height. The planes use the
// same axes unscaled.
void overhead_camera_update() {
    float sx, sy;
    view_scales(sx, sy);
    float s, c;
    sincos_deg(damp.heading, s, c);
    const float x = damp.position[0], y = damp.position[1], z = damp.position[2];
    Matrix34 m;
    m.m[0][0] = s * sx, m.m[0][1] = -c * sx, m.m[0][2] = 0.0f, m.m[0][3] = -(s * x - c * y) * sx;
    m.m[1][0] = -c * sy, m.m[1][1] = -s * sy, m.m[1][2] = 0.0f, m.m[1][3] = (c * x + s * y) * sy;
    m.m[2][0] = 0.0f, m.m[2][1] = 0.0f, m.m[2][2] = -1.0f, m.m[2][3] = z + overhead_height;
    camera.world_to_view = m;
    const float eye[3] = {x, y, z + overhead_height};
    const float rows[3][3] = {{s, -c, 0.0f}, {-c, -s, 0.0f}, {0.0f, 0.0f, -1.0f}};
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 3; ++i) camera.planes[r * 4 + i] = rows[r][i];
        camera.planes[r * 4 + 3] = -dot3(rows[r], eye);
    }
    std::memcpy(camera.eye, eye, sizeof eye);
}

void update_level_camera() {
    const bool sniper = damp.sniper_mode != 0;
    if (!sniper && overhead_camera) {
        overhead_camera_update();
        // Kept up to date here too, so that dz does not start with a stale height when the
        // overhead view is switched off.
        std::memcpy(damp.previous_position, damp.position, sizeof damp.position);
        return;
    }
    const ArenaRecord* arena = current_arena();
    const float arena_pitch = arena ? arena->camera_pitch : 0.0f;

    // Closes 15% of the gap per update, whatever the frame time: from 0 towards 10 it gives 1.5,
    // then 2.775. A nonzero hold_pitch skips this for one update and is then cleared.
    if (!sniper && camera.pitch != arena_pitch && camera.hold_pitch == 0)
        camera.pitch = arena_pitch * PITCH_FOLLOW + camera.pitch * (1.0f - PITCH_FOLLOW);
    else
        camera.hold_pitch = 0;

    // Must be taken before previous_position is overwritten on the next line.
    float dz = damp.position[2] - damp.previous_position[2];
    std::memcpy(damp.previous_position, damp.position, sizeof damp.position);
    dz = std::clamp(dz, -DZ_LIMIT, DZ_LIMIT);
    vertical_lag = vertical_lag * LAG_KEEP + dz * LAG_TAKE;
    // A lag that no longer matches the direction of movement also runs down by time, stopping at
    // dz so that it cannot overshoot.
    if (vertical_lag < 0.0f && dz >= 0.0f)
        vertical_lag = std::min(vertical_lag + LAG_DECAY_PER_TICK * frame_timing.frame_step, dz);
    if (vertical_lag > 0.0f && dz <= 0.0f)
        vertical_lag = std::max(vertical_lag - LAG_DECAY_PER_TICK * frame_timing.frame_step, dz);

    float p = damp.look_pitch;
    if (p != 0.0f && camera.pitch != arena_pitch) {
        // Limits the look so that the sum stays in range: with an arena pitch of 10 and a camera
        // pitch of 20, a look of 70 is cut to 60, since 90 - 10 - 20 = 60.
        if (camera.pitch + p > 90.0f - arena_pitch)
            p = 90.0f - arena_pitch - camera.pitch;
        else if (camera.pitch + p < -60.0f - arena_pitch)
            p = -60.0f - arena_pitch - camera.pitch;
    }

    camera.sky_yaw = 90.0f - damp.heading;
    float s, c;
    sincos_deg(damp.heading, s, c);

    // Going down makes the lag negative, which raises the pitch and with it the eye: a lag of
    // -0.25 adds 10 degrees.
    float big_p = camera.pitch + p - vertical_lag * LAG_DEGREES;
    if (damp.fall_time != 0.0f) {
        // Grows with the fall and reaches its limit of 40 degrees at a fall_time of 60; after
        // landing it fades out instead of snapping back.
        fall_tilt = std::min(damp.fall_time * 2.0f / 3.0f, FALL_TILT_MAX);
    } else if (fall_tilt > 0.0f) {
        fall_tilt = std::max(fall_tilt - frame_timing.frame_time * FALL_TILT_RECOVERY, 0.0f);
    }
    big_p += fall_tilt;
    float sp, cp;
    sincos_deg(big_p, sp, cp);
    camera.total_pitch = big_p;
    camera.total_pitch_sin = sp;
    camera.total_pitch_cos = cp;

    const float back[3] = {-c * cp, -s * cp, sp};
    std::memcpy(camera.back, back, sizeof back);

    const float x = damp.position[0], y = damp.position[1], z = damp.position[2];
    const float h = damp.camera_height - camera.eye_drop, d = damp.camera_distance;
    float eye[3];
    if (big_p > 0.0f) {
        // Looking down slides the eye forward over the hero: at 60 degrees by 2.5 units, at 90 by
        // 5.
        const float f = 5.0f * (1.0f - cp);
        eye[0] = x + c * (f - d * cp);
        eye[1] = y + s * (f - d * cp);
        eye[2] = z + h + d * sp;
    } else {
        const float dd = big_p >= CLOSE_IN_FROM ? d : d * (big_p + 100.0f) * CLOSE_IN_RATE;
        eye[0] = x - dd * c * cp;
        eye[1] = y - dd * s * cp;
        eye[2] = z + h + dd * sp;
    }
    // The offsets are written only while the sniper view shakes; outside it they are
    // left over from the last time and the shake moves the picture instead.
    if (damp.shake != 0.0f && sniper_view_shown()) {
        eye[0] += damp.shake_dx * SHAKE_EYE;
        eye[1] += damp.shake_dy * SHAKE_EYE;
    }

    float sr, cr;
    sincos_deg(camera.roll + camera.roll_offset, sr, cr);
    const float up[3] = {c * cr * sp + s * sr, s * cr * sp - c * sr, cr * cp};
    std::memcpy(camera.up, up, sizeof up);

    float sx, sy;
    view_scales(sx, sy);
    float right[3], u[3];
    cross3(up, back, right);
    cross3(back, right, u);
    // back x right points up the picture; it is negated because row 1 has to grow downwards.
    for (float& e : u) e = -e;

    // This can move the hero, so x, y and z above are out of date afterwards; the eye has been
    // shifted along with him. It is left out while he looks up or down.
    if (camera_wall_avoid && damp.look_pitch == 0.0f) camera_avoid_walls(eye);
    std::memcpy(camera.eye, eye, sizeof eye);

    Matrix34 m;
    for (int i = 0; i < 3; ++i) {
        m.m[0][i] = right[i] * sx;
        m.m[1][i] = u[i] * sy;
        m.m[2][i] = -back[i];
    }
    m.m[0][3] = -dot3(right, eye) * sx;
    m.m[1][3] = -dot3(u, eye) * sy;
    m.m[2][3] = dot3(back, eye);
    camera.world_to_view = m;

    const float* vectors[3] = {right, u, back};
    for (int r = 0; r < 3; ++r) {
        const float len = length3(vectors[r]);
        for (int i = 0; i < 3; ++i) camera.planes[r * 4 + i] = vectors[r][i] * len;
        camera.planes[r * 4 + 3] = -dot3(vectors[r], eye) * len;
    }

    if (sniper_view_shown()) {
        camera.view_focal = 1.0f;
        camera.view_width = 384;
        camera.view_height = 280;
        // The centre is the window's origin plus half its size: 107 + 192 = 299 and 79 + 140 =
        // 219.
        camera.centre_x = 299;
        camera.centre_y = 219;
        camera.origin_x = 107;
        camera.origin_y = 79;
    } else {
        camera.view_focal = 2.4f;
        camera_window_full();
    }
    // Reads camera.eye, so it has to come after the eye is stored.
    eye_in_adjacent = camera_eye_in_adjacent();
}

// Leaves camera_wall_avoid, overhead_height and the hooks alone, so these outlast a change of
// level.
void camera_level_reset() {
    overhead_camera = 0;
    vertical_lag = 0.0f;
    fall_tilt = 0.0f;
}

void camera_state_reset() {
    camera_level_reset();
    camera_wall_avoid = 1;
    overhead_height = 50.0f;
    eye_in_adjacent = 0;
    camera_hooks = CameraHooks{};
}
