// Keyed paths: the Hermite curve between keys, the time stepped on by the path speed
// (looping, one-shot, backwards, held at a stop), the heading along the way, the path that
// drives velocity, and paths that are none.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "aliens/paths.h"
#include "aliens/steer.h"
#include "datakit/pathkit.h"
#include "platform/maths.h"
#include "steer_fixture.h"

namespace {

struct Key {
    int time;
    float p[3];
    float in[3];
    float out[3];
};

std::string key_source(const std::vector<Key>& keys) {
    std::string s = ".i32 " + std::to_string(keys.size()) + "\n";
    for (const Key& k : keys) {
        s += ".i32 " + std::to_string(k.time) + " | .f32";
        for (const float* v : {k.p, k.in, k.out})
            for (int i = 0; i < 3; ++i) s += " " + std::to_string(v[i]);
        s += "\n";
    }
    return s;
}

class PathTest : public SteerTest {
protected:
    // The program file with the path under label p.
    void paths(const std::vector<Key>& keys) {
        load_program("prog: here | end\n.align 4\np: " + key_source(keys));
    }
    // A straight run along x: 0 at time 0, 40 at 40, 80 at 80, tangents of 40 a key.
    void straight() {
        paths({{0, {0, 0, 0}, {40, 0, 0}, {40, 0, 0}},
               {40, {40, 0, 0}, {40, 0, 0}, {40, 0, 0}},
               {80, {80, 0, 0}, {40, 0, 0}, {40, 0, 0}}});
    }
    AlienRecord* on_path(float time, float speed, bool once) {
        AlienRecord* a = walker(0, 0);
        a->path = at("p");
        a->path_time = time;
        a->path_speed = speed;
        a->path_stop = -1;
        if (once) a->flags_b |= ALIEN_PATH_ONCE;
        return a;
    }
};

TEST_F(PathTest, TheCurveBetweenKeysIsAHermiteCubic) {
    // From 0 to 10 over 10 units of time with flat tangents: 3v^2 - 2v^3 of the way.
    paths({{0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {10, {10, 20, -10}, {0, 0, 0}, {0, 0, 0}},
           {30, {10, 20, -10}, {0, 0, 0}, {0, 0, 0}}});
    struct Case {
        float time;
        float share;  // of the first interval's way
        int interval;
    };
    const Case cases[] = {{0, 0, 10}, {2.5f, 0.15625f, 10}, {5, 0.5f, 10}, {10, 1, 10}, {20, 1, 20}, {-5, 1, 10}};
    for (const Case& c : cases) {
        float p[3] = {-1, -1, -1};
        EXPECT_EQ(spline_path_eval(at("p"), c.time, p), c.interval) << c.time;
        const float want[3] = {10 * c.share, 20 * c.share, -10 * c.share};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], want[k], 1e-4f) << c.time << " " << k;
    }
    // Tangents along the way make the same run even.
    straight();
    for (const float t : {0.0f, 13.0f, 40.0f, 61.5f, 80.0f}) {
        float p[3];
        spline_path_eval(at("p"), t, p);
        EXPECT_NEAR(p[0], t, 1e-3f) << t;
    }
}

TEST_F(PathTest, TheTimeWrapsEndsOrHolds) {
    // One step of 30/32 a frame.
    struct Case {
        const char* what;
        float time, speed;
        bool once;
        int16_t stop;
        float after;
        bool still_on_path;
    };
    const Case cases[] = {
        {"forward", 10.0f, 1.0f, false, -1, 10.9375f, true},
        {"a loop wraps once it reaches the last key less one", 78.5f, 1.0f, false, -1, 78.5f + 0.9375f - 79.0f, true},
        {"a one-shot ends at the last key less two", 77.5f, 1.0f, true, -1, 78.0f, false},
        {"backwards", 10.0f, -1.0f, false, -1, 9.0625f, true},
        {"a loop backwards wraps below 0", 0.5f, -1.0f, false, -1, 0.5f - 0.9375f + 79.0f, true},
        {"a one-shot backwards ends at 0", 0.5f, -1.0f, true, -1, 0.0f, false},
        {"a stop ahead holds it there", 9.5f, 1.0f, false, 10, 10.0f, true},
        {"a stop behind it going backwards", 11.0f, -1.2f, false, 10, 10.0f, true},
        {"at its stop it stays", 10.25f, 1.0f, false, 10, 10.25f, true},
    };
    straight();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlienRecord* a = on_path(c.time, c.speed, c.once);
        a->path_stop = c.stop;
        alien_follow_path(a);
        EXPECT_NEAR(a->path_time, c.after, 1e-4f);
        EXPECT_EQ(by_value(a->path != 0), c.still_on_path);
        if (c.stop < 0) {
            EXPECT_NEAR(a->position[0], c.after, 1e-3f);
        }
        alien_remove(a);
    }
}

TEST_F(PathTest, TheAlienFacesTheWayItGoesAndStepsAsideByItsSideOffset) {
    straight();
    AlienRecord* a = on_path(10.0f, 1.0f, false);
    a->position[0] = 10.0f;
    a->position[1] = 2.0f;
    a->heading = 123.0f;
    a->path_heading_offset = 370.0f;
    a->path_side_offset = 2.0f;
    a->path_offset[2] = 1.5f;
    alien_follow_path(a);
    EXPECT_NEAR(a->heading, 10.0f, 1e-3f);  // along +x, turned by the offset, wrapped
    EXPECT_NEAR(a->position[0], 10.9375f, 1e-3f);
    EXPECT_NEAR(a->position[1], 2.0f, 1e-3f);  // to the left of the way
    EXPECT_NEAR(a->position[2], 1.5f, 1e-3f);
    // Barely moving, it keeps its heading; a direct flyer never takes the path's.
    AlienRecord* slow = on_path(10.0f, 0.01f, false);
    slow->position[0] = 10.0f;
    slow->heading = 50.0f;
    alien_follow_path(slow);
    EXPECT_EQ(by_value(slow->heading), 50.0f);
    AlienRecord* flyer = on_path(10.0f, 1.0f, false);
    flyer->flags_c |= ALIEN_DIRECT_FLIGHT;
    flyer->heading = 50.0f;
    alien_follow_path(flyer);
    EXPECT_EQ(by_value(flyer->heading), 50.0f);
}

TEST_F(PathTest, APathThatDrivesVelocityLeavesThePositionWhereItWas) {
    straight();
    for (const float ft : {FRAME_TIME, 0.0f}) {
        SCOPED_TRACE(ft);
        frame_timing.frame_time = ft;
        AlienRecord* a = on_path(10.0f, 1.0f, false);
        a->flags_d |= ALIEN_PATH_VELOCITY;
        a->position[0] = 10.0f;
        a->position[2] = 4.0f;
        alien_follow_path(a);
        EXPECT_EQ(by_value(a->position[0]), 10.0f);
        EXPECT_EQ(by_value(a->position[2]), 4.0f);  // its height is its own
        // The way moved this frame over the frame's time, never over less than 1/240 s.
        const float divisor = std::fmax(ft, 1.0f / 240.0f);
        EXPECT_NEAR(a->drive_velocity[0], 0.9375f / divisor, 1e-2f);
        EXPECT_TRUE(std::isfinite(a->drive_velocity[0]));
        alien_remove(a);
    }
}

TEST_F(PathTest, APathWithoutTwoRisingKeysInsideTheFileIsNone) {
    struct Case {
        const char* what;
        std::string keys;
    };
    const Case cases[] = {
        {"one key", key_source({{0, {5, 5, 5}, {}, {}}})},
        {"two keys at one time", key_source({{0, {5, 5, 5}, {}, {}}, {0, {9, 9, 9}, {}, {}}})},
        {"falling times", key_source({{10, {5, 5, 5}, {}, {}}, {5, {9, 9, 9}, {}, {}}})},
        {"keys past the file's end", ".i32 9\n.i32 0 | .f32 1 2 3 0 0 0 0 0 0\n"},
        {"a count below 0", ".i32 -3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load_program("prog: here | end\n.align 4\np: " + c.keys);
        AlienRecord* a = walker(1, 2, 3);
        a->path = at("p");
        a->path_time = 0.5f;
        float p[3] = {7, 7, 7};
        EXPECT_EQ(spline_path_eval(at("p"), 0.5f, p), 0);
        EXPECT_EQ(p[0], 7.0f);
        alien_follow_path(a);
        EXPECT_EQ(by_value(a->path), 0u);
        EXPECT_EQ(by_value(a->position[0]), 1.0f);
        alien_remove(a);
    }
    EXPECT_FALSE(path_valid(0));
    EXPECT_FALSE(path_valid(0xFFFFFFF0u));
}

TEST_F(PathTest, TheDemosPatrolLoopGoesRoundThePillarsAndClosesOnItself) {
    const std::vector<datakit::PathKeyDesc> loop = datakit::demo_patrol_loop();
    load_program("prog: here | end\n.align 4\np: .blob p_plaza");
    ASSERT_TRUE(path_valid(at("p")));
    const int32_t last = path_last_time(at("p"));
    EXPECT_EQ(last, loop.back().time);
    // Through every key, the same point at both ends, and the way on past the end is the
    // way on from the start.
    for (const datakit::PathKeyDesc& k : loop) {
        float p[3];
        spline_path_eval(at("p"), float(k.time), p);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], k.point[i], 1e-4f) << k.time;
    }
    float before_end[3], end[3], start[3], after_start[3];
    spline_path_eval(at("p"), float(last) - 0.01f, before_end);
    spline_path_eval(at("p"), float(last), end);
    spline_path_eval(at("p"), 0.0f, start);
    spline_path_eval(at("p"), 0.01f, after_start);
    EXPECT_NEAR(heading_to_point(before_end, end), heading_to_point(start, after_start), 1.0f);
    // All the way round it keeps 2 clear of the block of pillars and 1.5 of PLAZA's walls.
    for (float t = 0.0f; t <= float(last); t += 0.25f) {
        float p[3];
        spline_path_eval(at("p"), t, p);
        const float dx = std::fmax(std::fmax(6.0f - p[0], p[0] - 34.5f), 0.0f);
        const float dy = std::fmax(std::fmax(-34.0f - p[1], p[1] + 30.5f), 0.0f);
        EXPECT_GE(std::hypot(dx, dy), 2.0f) << t;
        EXPECT_TRUE(p[0] > 1.5f && p[0] < 38.5f && p[1] > -38.5f && p[1] < -1.5f) << t;
    }
}

}  // namespace
