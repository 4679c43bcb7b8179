// The motion commands an alien carries out frame by frame once its program has set one:
// steering toward a waypoint on foot or in flight, detours round what blocks the way and
// the test for being stuck, turning, attack runs with their zap rays, shots, formations,
// chains of segments, attachments, driving, alarms and jumps.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"

enum : uint8_t {  // AlienRecord::motion
    MOTION_NONE = 0,
    MOTION_FORMATION = 1,
    MOTION_ATTACK_RUN = 6,
    MOTION_ALARM = 15,
    MOTION_CHAIN = 30,
    MOTION_GO_TO = 43,
    MOTION_SHOT = 61,
    MOTION_ATTACHED = 74,
    MOTION_PUSH_THROUGH = 78,
    MOTION_DRIVE = 88,
    MOTION_NO_DETOUR = 197,
    MOTION_PATROL = 221,
    MOTION_JUMP = 229,
};

// The frame's step of the alien's motion command.
void alien_update_motion(AlienRecord* alien);
// One frame toward the waypoint: walkers on the ground, the others in flight.
void steer_ground(AlienRecord* alien);
void steer_flying(AlienRecord* alien);
// The first waypoint of a move: the destination, or the first point beside the line to it
// from which both halves of the way are clear.
void find_detour_point(AlienRecord* alien);
// A stuck mover's way round: back to the destination after a detour, else a point to the
// side of the way, from three quarters along it and then from where it stands.
void find_detour_when_stuck(AlienRecord* alien);
// The heading toward the point by at most 180 degrees a second; angle_out (when asked) gets
// what was left to turn, -180 to 180, before this frame's turn.
void turn_toward(AlienRecord* alien, const float point[3], float* angle_out);
void turn_toward_quiet(AlienRecord* alien, const float point[3]);
// A flying attacker's frame: turning and speeding toward the point, firing its zap ray
// when nearly facing it, moving without collision.
void attack_run(AlienRecord* alien, const float point[3]);
// The zap ray along direction: a wall hit or, aimed at the hero, a point of damage to him.
void alien_zap_ray(AlienRecord* alien, const float direction[3]);
// The heading from one point to another in 0..360; 0 when they coincide in x and y.
float heading_to_point(const float from[3], const float to[3]);
// Clears the detour tries, the stuck count and motion, and the stuck bit.
void clear_detour_state(AlienRecord* alien);
