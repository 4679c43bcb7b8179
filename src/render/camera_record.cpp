/*
 * Defines the shared camera record with its starting values and restores the full view window
 * without touching the eye, angles or focal lengths.
 */
#include "render/camera_record.h"

#include "platform/display.h"

// The sine and cosine start at 0 and 1 to agree with a total pitch of 0.
CameraRecord camera = {
    .eye = {},
    .back = {},
    .up = {},
    .roll = 0,
    .sky_yaw = 0,
    .pitch = 0,
    .focal = 2.4f,
    .eye_drop = 0,
    .roll_offset = 0,
    .view_focal = 2.4f,
    .view_width = VIEW_WIDTH,
    .view_height = VIEW_HEIGHT,
    .centre_x = VIEW_WIDTH / 2,
    .centre_y = VIEW_HEIGHT / 2,
    .origin_x = 0,
    .origin_y = 0,
    .world_to_view = {},
    .planes = {},
    .total_pitch = 0,
    .total_pitch_sin = 0,
    .total_pitch_cos = 1,
    .hold_pitch = 0,
};

void camera_window_full() {
    camera.view_width = VIEW_WIDTH;
    camera.view_height = VIEW_HEIGHT;
    camera.centre_x = VIEW_WIDTH / 2;
    camera.centre_y = VIEW_HEIGHT / 2;
    camera.origin_x = 0;
    camera.origin_y = 0;
}
