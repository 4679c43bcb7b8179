// The follow camera: where the eye goes for each pitch, the vertical lag and the fall tilt,
// the viewport of each view, the overhead camera, and the wall avoidance against a
// compiled room with and without a floor behind the wall.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "aliens/alienrec.h"
#include "datakit/geometry.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "render/camera_record.h"
#include "render/model_records.h"
#include "world/camera.h"
#include "world/collide.h"
#include "world/loadmats.h"
#include "world/ruderuza.h"
#include "world_support.h"

namespace {

void scripted_move(float dx, float dy, float dz, float) {
    damp.position[0] += dx;
    damp.position[1] += dy;
    damp.position[2] += dz;
}

class CameraTest : public WorldTest {
protected:
    CameraTest() : WorldTest(2048) {}
    void SetUp() override {
        WorldTest::SetUp();
        reset_level_records();
        frame_timing.frame_step = 1.0f;
        frame_timing.frame_ticks = 1;
        frame_timing.frame_time = 1.0f / 30.0f;
        camera_hooks.player_move = scripted_move;
        at(5, 20, 0, 0);
    }
    void TearDown() override {
        arena_table = nullptr;
        arena_count = 0;
        WorldTest::TearDown();
    }
    static void at(float x, float y, float z, float heading) {
        damp.position[0] = damp.previous_position[0] = x;
        damp.position[1] = damp.previous_position[1] = y;
        damp.position[2] = damp.previous_position[2] = z;
        damp.heading = heading;
    }
    // The eye for a pitch held this frame.
    static void eye_at_pitch(float pitch, float eye[3]) {
        camera.pitch = pitch;
        camera.hold_pitch = 1;
        update_level_camera();
        std::memcpy(eye, camera.eye, 3 * sizeof(float));
    }
    // One arena whose geometry is the compiled scene, current.
    void arena_of(const datakit::Scene& s) { ASSERT_NE(arena_handle(scene_arena(s)), 0u); }
};

TEST_F(CameraTest, TheEyeFormulasMeetAndCloseInAsTheCameraLooksUp) {
    float at_20[3], past_20[3], up[3], level[3], above[3];
    eye_at_pitch(-20.0f, at_20);
    eye_at_pitch(-20.001f, past_20);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(at_20[i], past_20[i], 1e-2f) << i;
    eye_at_pitch(-100.0f, up);
    EXPECT_NEAR(up[0], 5.0f, 1e-4f);
    EXPECT_NEAR(up[1], 20.0f, 1e-4f);
    EXPECT_NEAR(up[2], damp.camera_height, 1e-4f);  // at the hero's head
    eye_at_pitch(0.0f, level);
    eye_at_pitch(0.0001f, above);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(level[i], above[i], 1e-2f) << i;
    EXPECT_NEAR(level[0], 5.0f - damp.camera_distance, 1e-4f);  // behind the hero facing +x
    // The hero stands in front of the eye, in the middle of the view.
    ProjectedVertex v;
    const float chest[3] = {5, 20, damp.camera_height};
    transform_and_project(camera.world_to_view, chest, v);
    EXPECT_GT(v.z, 0.0f);
    EXPECT_NEAR(v.sx, 300.0f, 0.5f);
    EXPECT_NEAR(v.sy, 180.0f, 0.5f);
    EXPECT_FLOAT_EQ(camera.sky_yaw, 90.0f);
}

TEST_F(CameraTest, ClimbingLagsTheViewAndTheLagDecaysWhenTheHeroStops) {
    for (int i = 0; i < 300; ++i) {
        damp.position[2] += 0.1f;
        camera.hold_pitch = 1;
        update_level_camera();
    }
    EXPECT_NEAR(vertical_lag, 0.1f, 1e-3f);
    EXPECT_NEAR(camera.total_pitch, camera.pitch - 4.0f, 0.05f);
    int frames = 0;
    while (vertical_lag > 0.0f && frames < 100) {
        camera.hold_pitch = 1;
        update_level_camera();
        ++frames;
    }
    EXPECT_EQ(frames, 5);  // 0.1 decays by 3 % and 0.02 a tick
    EXPECT_EQ(vertical_lag, 0.0f);
}

TEST_F(CameraTest, FallingTiltsTheViewDownAndItRecovers) {
    damp.fall_time = 30.0f;
    update_level_camera();
    EXPECT_FLOAT_EQ(fall_tilt, 20.0f);
    damp.fall_time = 90.0f;
    update_level_camera();
    EXPECT_FLOAT_EQ(fall_tilt, 40.0f);
    damp.fall_time = 0.0f;
    update_level_camera();
    EXPECT_NEAR(fall_tilt, 40.0f - 40.0f / 30.0f, 1e-4f);
    for (int i = 0; i < 40; ++i) update_level_camera();
    EXPECT_EQ(fall_tilt, 0.0f);
}

TEST_F(CameraTest, PitchFollowsTheArenaUnlessHeldAndTheViewportFollowsTheSniperView) {
    camera.pitch = 4.0f;
    update_level_camera();  // no arena: toward 0
    EXPECT_FLOAT_EQ(camera.pitch, 4.0f * 0.85f);
    camera.hold_pitch = 1;
    update_level_camera();
    EXPECT_FLOAT_EQ(camera.pitch, 4.0f * 0.85f);
    EXPECT_EQ(camera.hold_pitch, 0);
    EXPECT_EQ(camera.view_width, 600);
    damp.sniper_mode = 1;
    damp.sniper_state = 2;
    game_state.camera_mode = 1;
    update_level_camera();
    EXPECT_EQ(camera.view_width, 384);
    EXPECT_EQ(camera.view_height, 280);
    EXPECT_EQ(camera.centre_x, 299);
    EXPECT_EQ(camera.origin_y, 79);
    EXPECT_FLOAT_EQ(camera.view_focal, 1.0f);
}

// The offsets the presentation leaves in damp are written only in sniper view; a shake
// after it has been left moves the picture, never the normal camera.
TEST_F(CameraTest, ShakeOffsetsMoveTheEyeOnlyInSniperView) {
    float still[3], shaken[3];
    eye_at_pitch(0.0f, still);
    damp.shake = 5.0f;
    damp.shake_dx = 19.0f;  // as far as the last sniper shake could leave them
    damp.shake_dy = 59.0f;
    eye_at_pitch(0.0f, shaken);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(shaken[i], still[i]) << i;
    damp.sniper_mode = 1;
    damp.sniper_state = 2;
    game_state.camera_mode = 1;
    eye_at_pitch(0.0f, shaken);
    EXPECT_NEAR(shaken[0], still[0] + 3.8f, 1e-4f);
    EXPECT_NEAR(shaken[1], still[1] + 11.8f, 1e-4f);
    EXPECT_FLOAT_EQ(shaken[2], still[2]);
    damp.sniper_state = 0;  // still entering: not the scope's view yet
    eye_at_pitch(0.0f, shaken);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(shaken[i], still[i]) << i;
}

TEST_F(CameraTest, OverheadCameraLooksStraightDown) {
    overhead_camera = 1;
    camera.view_width = 123;
    update_level_camera();
    EXPECT_FLOAT_EQ(camera.eye[2], overhead_height);
    EXPECT_EQ(camera.view_width, 123);  // left as it was
    ProjectedVertex v;
    const float feet[3] = {5, 20, 0};
    transform_and_project(camera.world_to_view, feet, v);
    EXPECT_NEAR(v.z, overhead_height, 1e-4f);
    EXPECT_NEAR(v.sx, 300.0f, 0.5f);
    EXPECT_NEAR(v.sy, 180.0f, 0.5f);
    // Ahead of the hero (+x) is up on the screen.
    const float ahead[3] = {10, 20, 0};
    transform_and_project(camera.world_to_view, ahead, v);
    EXPECT_LT(v.sy, 180.0f);
}

TEST_F(CameraTest, AWallBehindTheHeroPushesHimAndTheEyeIntoTheRoom) {
    datakit::Scene s;
    s.add_room({0, 0, 0}, {40, 40, 10}, -2, -3, -4);
    arena_of(s);
    at(3, 20, 0, 0);  // facing +x, the wall at x = 0 three units behind
    camera.pitch = 0.0f;
    update_level_camera();
    EXPECT_GT(camera.eye[0], 0.0f);  // in front of the wall
    EXPECT_GT(damp.position[0], 3.0f);  // the hero moved away from it
    EXPECT_NEAR(camera.eye[0] - damp.position[0], -damp.camera_distance, 0.2f);
}

TEST_F(CameraTest, WithoutFloorAtAnyTestPointNeitherTheHeroNorTheEyeMoves) {
    datakit::Scene s;  // a wall alone: no floor anywhere
    s.add_quad({0, 0, 0}, {0, 40, 0}, {0, 40, 10}, {0, 0, 10}, -3);
    s.add_quad({0, 0, 0}, {0, 0, 10}, {0, 40, 10}, {0, 40, 0}, -3);
    arena_of(s);
    at(3, 20, 0, 0);
    damp.floor_polygon = 1;  // standing on some floor
    camera.pitch = 0.0f;
    update_level_camera();
    EXPECT_FLOAT_EQ(damp.position[0], 3.0f);
    EXPECT_NEAR(camera.eye[0], 3.0f - damp.camera_distance, 1e-4f);
    // Without a floor polygon the hero is pushed all the same.
    damp.floor_polygon = 0;
    update_level_camera();
    EXPECT_GT(damp.position[0], 3.0f);
}

// The wall 3 units behind the hero pushes him 5.1 units away from it (the depth of the
// eye behind it); where there is no floor there, the two tries 2.55 to either side follow,
// the one toward -y first.  Floor is laid as small patches at some of the three points.
TEST_F(CameraTest, WithFloorAtSomeTestPointsTheHeroGoesToTheFirstOfThem) {
    const float straight = 20.0f, right = 20.0f - 2.55f, left = 20.0f + 2.55f;
    const struct {
        const char* what;
        std::vector<float> floors;  // y of each patch at x 8.1
        float to_y;
    } cases[] = {
        {"floor straight on and to both sides", {straight, right, left}, straight},
        {"floor to both sides only", {right, left}, right},
        {"floor to the right only", {right}, right},
        {"floor to the left only", {left}, left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        datakit::Scene s;
        s.add_quad({0, 0, 0}, {0, 40, 0}, {0, 40, 10}, {0, 0, 10}, -3);
        s.add_quad({0, 0, 0}, {0, 0, 10}, {0, 40, 10}, {0, 40, 0}, -3);
        for (float y : c.floors) s.add_quad({7.6, y - 0.5, 0}, {8.6, y - 0.5, 0}, {8.6, y + 0.5, 0}, {7.6, y + 0.5, 0}, -2);
        arena_of(s);
        at(3, 20, 0, 0);
        damp.floor_polygon = 1;
        camera.pitch = 0.0f;
        update_level_camera();
        EXPECT_NEAR(damp.position[0], 8.1f, 1e-3f);
        EXPECT_NEAR(damp.position[1], c.to_y, 1e-3f);
        EXPECT_NEAR(camera.eye[1], c.to_y, 1e-3f);  // the eye moves with him
    }
}

AlienModel* camera_model = nullptr;
float margin_seen = 0.0f;

// A camera-solid alien between the head and the eye: the eye is pulled to where the
// segment enters one of its parts, and the hero with it; one the camera ignores, or one
// without the camera-solid bit, changes nothing.
TEST_F(CameraTest, ACameraSolidAlienPullsTheEyeToWhereTheSegmentEntersIt) {
    datakit::Scene s;
    s.add_room({0, 0, 0}, {40, 40, 10}, -2, -3, -4);
    arena_of(s);
    at(20, 20, 0, 0);
    auto* part = static_cast<ModelPart*>(level_alloc(sizeof(ModelPart)));
    std::memset(part, 0, sizeof *part);
    const float box[6] = {15, 19, 0, 16, 21, 4};
    std::memcpy(part->world_box, box, sizeof box);
    static AlienModel model;
    model = AlienModel{};
    model.part_count = 1;
    model.parts = mem_handle(part);
    camera_model = &model;
    collide_hooks.alien_model = [](const AlienRecord*) { return camera_model; };
    camera_hooks.segment_box_overlap_margin = [](const float*, const float*, const float*, float margin) {
        margin_seen = margin;
        return 1;
    };
    camera_hooks.segment_box_entry_sides = [](const float*, const float* b, const float* part_box, float entry[3]) {
        entry[0] = part_box[3];  // through the side facing the eye, level with it
        entry[1] = b[1];
        entry[2] = b[2];
        return 1;
    };
    AlienRecord& alien = alien_pool[9];
    const AlienRecord saved = alien;  // a link of the free list
    arena_table[0].aliens = alien_handle(&alien);
    damp.aliens_active = 1;
    struct Case {
        const char* what;
        uint8_t flags_a, flags_b, flags_d;
        float moved;
    } cases[] = {
        {"camera-solid", 0, 0, ALIEN_CAMERA_KEEPS_OUT, 3.0f},
        {"not camera-solid", 0, 0, 0, 0.0f},
        {"non-solid", 0x10, 0, ALIEN_CAMERA_KEEPS_OUT, 0.0f},
        {"intangible", 0, 0x08, ALIEN_CAMERA_KEEPS_OUT, 0.0f},
    };
    for (const Case& c : cases) {
        alien = AlienRecord{};
        alien.live = 1;
        alien.health = 10;
        alien.flags_a = c.flags_a;
        alien.flags_b = c.flags_b;
        alien.flags_d = c.flags_d;
        at(20, 20, 0, 0);
        float eye[3] = {13, 20, 3};
        camera_avoid_walls(eye);
        EXPECT_FLOAT_EQ(eye[0], 13.0f + c.moved) << c.what;
        EXPECT_FLOAT_EQ(damp.position[0], 20.0f + c.moved) << c.what;
        EXPECT_FLOAT_EQ(eye[1], 20.0f) << c.what;
    }
    EXPECT_FLOAT_EQ(margin_seen, 0.1f);
    alien = saved;
    arena_table[0].aliens = 0;
    damp.aliens_active = 0;
    collide_hooks.alien_model = nullptr;
    camera_hooks.segment_box_overlap_margin = nullptr;
    camera_hooks.segment_box_entry_sides = nullptr;
}

}  // namespace
