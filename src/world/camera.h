// The follow camera of the level: placed behind and above the hero each frame, kept in
// front of walls and camera-solid aliens, or replaced by a straight-down view for
// development.  It writes `camera`, from which the projectors and every draw take the
// eye, the world-to-view matrix and the viewport.
#pragma once

#include <cstdint>

#include "world/levelrec.h"

// Camera globals, not saved.
extern float vertical_lag;
extern float fall_tilt;
extern int32_t camera_wall_avoid;  // on at program start; a typed code toggles it
extern int32_t overhead_camera;
extern float overhead_height;
extern int32_t eye_in_adjacent;    // this frame's eye lies beyond a portal into the adjacent arena

// Calls into the parts of the hero and the aliens that are not built in; null does
// nothing (or answers "no overlap").
struct CameraHooks {
    // The hero's own collision move by (dx, dy, dz), sliding along hits of up to slide.
    void (*player_move)(float dx, float dy, float dz, float slide);
    // Whether the segment a..b meets the box (min x, y, z, max x, y, z) grown by margin.
    int (*segment_box_overlap_margin)(const float a[3], const float b[3], const float box[6], float margin);
    // 1 when the segment a..b enters the box through a vertical side; entry gets the point.
    int (*segment_box_entry_sides)(const float a[3], const float b[3], const float box[6], float entry[3]);
};
extern CameraHooks camera_hooks;

// The sniper view is up (on and past its first state): the view is the scope's window,
// and a shake moves the camera, not the picture.
inline bool sniper_view_shown() { return damp.sniper_mode != 0 && damp.sniper_state != 0; }

void update_level_camera();
void camera_avoid_walls(float eye[3]);
void overhead_camera_update();
// The level start's and end's reset: the overhead camera off, the lag and the tilt 0.
void camera_level_reset();
// Whether the segment from the hero's chest to the eye crosses a portal of the current
// arena into the adjacent one.
int camera_eye_in_adjacent();

// Forgets every camera global (tests start clean); the wall avoidance on.
void camera_state_reset();
