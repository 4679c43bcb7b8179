// The camera record: where the eye is and which window of the view the scene goes to.
// The follow camera of the world writes it; the drawing code below the world reads the
// view window and the backdrop angles from it.  Saved whole in saved games, so its
// layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/maths.h"

struct __attribute__((packed)) CameraRecord {
    float eye[3];
    float back[3];         // unit vector from the hero toward the eye
    float up[3];
    float roll;
    float sky_yaw;         // degrees; turns the backdrop
    float pitch;
    float focal;           // 2.4 at level start
    float eye_drop;
    float roll_offset;
    float view_focal;
    int32_t view_width;    // the window of the view the scene is drawn into
    int32_t view_height;
    int32_t centre_x;
    int32_t centre_y;
    int32_t origin_x;
    int32_t origin_y;
    Matrix34 world_to_view;
    float planes[12];
    float total_pitch;
    float total_pitch_sin;  // raises and lowers the backdrop
    float total_pitch_cos;
    int32_t hold_pitch;
};
static_assert(sizeof(CameraRecord) == 200);
static_assert(offsetof(CameraRecord, sky_yaw) == 40 && offsetof(CameraRecord, view_width) == 64);
static_assert(offsetof(CameraRecord, origin_x) == 80 && offsetof(CameraRecord, world_to_view) == 88);
static_assert(offsetof(CameraRecord, planes) == 136 && offsetof(CameraRecord, total_pitch_sin) == 188);
static_assert(offsetof(CameraRecord, hold_pitch) == 196);

extern CameraRecord camera;

// The full 600x360 view: the window every draw uses until the camera sets another.
void camera_window_full();
