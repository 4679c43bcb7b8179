// What the grunts sense in rooms the kit compiles: the hero in sight or behind a wall, the
// view cones, probes ahead and below, the centre of a part, markers to take cover at, roam
// points, lane spots, leading aim, stepping out of another alien, the camera's tilt and the
// choice of another alien.
#include <gmock/gmock.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "aliens/models.h"
#include "aliens/sensing.h"
#include "aliens/steer.h"
#include "aliens/tactics.h"
#include "platform/maths.h"
#include "platform/random.h"
#include "render/camera_record.h"
#include "steer_fixture.h"

namespace {

using SenseTest = SteerTest;

TEST_F(SenseTest, AWallBetweenThemBlocksTheSightBothWays) {
    // A wall from y -30 to 10 across x = 10; a low one by it at y 20 to 30, 3 high.
    datakit::Scene s = datakit::one_wall_room({-50, -50, 0}, {50, 50, 30}, {9.5, -30, 0}, {10.5, 10, 20});
    s.add_box({9.5, 20, 0}, {10.5, 30, 3}, -5);
    room(s);
    AlienRecord* a = walker(0, 0, 0, 0.0f);
    struct Case {
        const char* what;
        float hero[2];
        float hero_heading;
        int alien_sees, hero_sees, point_sees;
    };
    const Case cases[] = {
        {"behind the wall", {20, 0}, 180.0f, 0, 0, 0},
        {"this side of it", {5, 0}, 180.0f, 1, 1, 1},
        {"past its end", {20, 30}, 236.3f, 1, 1, 1},
        {"behind the low wall: above it, not from the floor", {20, 50}, 248.2f, 1, 1, 0},
        {"behind the alien", {-10, 0}, 0.0f, 0, 1, 1},
        {"the alien behind the hero", {5, 0}, 0.0f, 1, 0, 1},
        {"out of reach", {-45, 45}, 315.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hero_at(c.hero[0], c.hero[1]);
        damp.heading = c.hero_heading;
        const float p[3] = {a->position[0], a->position[1], a->position[2]};
        EXPECT_EQ(alien_sees_hero(a, 60, 90), c.alien_sees);
        EXPECT_EQ(hero_sees_alien(a, 0.0f, 60.0f, 60.0f), c.hero_sees);
        EXPECT_EQ(point_sees_hero(p, 60.0f), c.point_sees);
    }
    // Through the commands: ifsees and ifnotsees branch on the same answer.
    load_program("prog: ifsees 60 60 goto yes | ifnotsees 60 60 goto no | end\nyes: set $2.0 1.0 | end\n"
                 "no: set $2.0 2.0 | end");
    room(s);
    AlienRecord* b = walker(0, 0);
    for (const auto& [x, want] : std::vector<std::pair<float, float>>{{20, 2}, {5, 1}}) {
        hero_at(x, 0);
        b->resume_point = at("prog");
        alien_run_commands(b);
        EXPECT_EQ(by_value(b->variables[0]), want) << x;
    }
}

TEST_F(SenseTest, TheViewConeWidensFromHalfSpaceAtTheAlienToItsAngleAtTheRange) {
    AlienRecord* a = walker(0, 0, 0, 0.0f);
    struct Case {
        int angle;
        float distance, bearing;
        int sees;
    };
    const Case cases[] = {
        // 90: a half-space at every distance.
        {90, 5, 89, 1}, {90, 5, 91, 0}, {90, 95, 89, 1}, {90, 95, 91, 0}, {90, 50, 271, 1}, {90, 50, 269, 0},
        // 30 at the range of 100: 90 at the alien, 60 halfway.
        {30, 1, 80, 1}, {30, 50, 59, 1}, {30, 50, 61, 0}, {30, 99, 30, 1}, {30, 99, 32, 0}, {30, 99, 330, 1}, {30, 99, 328, 0},
    };
    for (const Case& c : cases) {
        float s, co;
        sincos_deg(c.bearing, s, co);
        hero_at(c.distance * co, c.distance * s);
        EXPECT_EQ(alien_sees_hero(a, 100, c.angle), c.sees) << c.angle << " " << c.distance << " " << c.bearing;
    }
}

TEST_F(SenseTest, ProbesFindWallsAheadAndFloorsBelow) {
    one_wall({9.5, -30, 0}, {10.5, 30, 20});
    AlienRecord* a = walker(0, 0, 0, 0.0f);
    EXPECT_EQ(probe_ray_ahead(a, 0.0f, 10.0f), 1);
    EXPECT_EQ(probe_ray_ahead(a, 0.0f, 9.0f), 0);
    EXPECT_EQ(probe_ray_ahead(a, 180.0f, 40.0f), 0);
    EXPECT_EQ(probe_ray_ahead(a, 180.0f, 60.0f), 1);  // the room's far wall
    const BspNode* floor = probe_ray_down(a, 0.0f, 0.0f, 0.0f);
    ASSERT_NE(floor, nullptr);
    EXPECT_FLOAT_EQ(floor->plane[2], 1.0f);
    // 60 behind it lies outside the room: no floor.
    EXPECT_EQ(probe_ray_down(a, 60.0f, 0.0f, 0.0f), nullptr);
    EXPECT_EQ(probe_ray_down(a, 0.0f, 0.0f, 2.0f), nullptr);  // looking only upward of 3 below 5

    load_program(R"(prog: ifwall 0.0 10.0 goto w | set $2.0 1.0 | end
w: set $2.0 2.0 | end
edge: ifnofloor 60.0 0.0 0.0 goto e | set $2.1 1.0 | end
e: set $2.1 2.0 | end
slope: ifslope 0.0 0.0 0.0 0.5 goto f | set $2.2 1.0 | end
f: set $2.2 2.0 | end
steep: ifslope 0.0 0.0 0.0 1.5 goto g | set $2.3 1.0 | end
g: set $2.3 2.0 | end)");
    one_wall({9.5, -30, 0}, {10.5, 30, 20});
    AlienRecord* b = walker(0, 0, 0, 0.0f);
    for (const char* label : {"prog", "edge", "slope", "steep"}) {
        b->resume_point = at(label);
        alien_run_commands(b);
    }
    EXPECT_EQ(by_value(b->variables[0]), 2.0f);  // a wall within 10
    EXPECT_EQ(by_value(b->variables[1]), 2.0f);  // no floor out there
    EXPECT_EQ(by_value(b->variables[2]), 1.0f);  // a level floor is not below 0.5
    EXPECT_EQ(by_value(b->variables[3]), 2.0f);  // but it is below 1.5
}

TEST_F(SenseTest, APartsCentreIsItsVerticesMeanOrWithoutVerticesThePosition) {
    AlienRecord* a = walker(3, 4, 0, 90.0f);
    float at_head[3];
    alien_part_position(a, "XG1_HEAD", at_head);
    // The head's box and visor about (0.01, 0, 2.51) in the model, turned by 90 degrees.
    EXPECT_NEAR(at_head[0], 3.0f, 0.05f);
    EXPECT_NEAR(at_head[1], 4.14f, 0.01f);
    EXPECT_GT(at_head[2], 2.3f);
    float none[3];
    alien_part_position(a, "NOSUCH", none);
    EXPECT_EQ(none[0], 3.0f);
    ModelPart* head = alien_find_part(a, "XG1_HEAD");
    ASSERT_NE(head, nullptr);
    head->vertex_count = 0;
    float empty[3];
    alien_part_position(a, "XG1_HEAD", empty);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(empty[k], by_value(a->position[k])) << k;
}

class CoverTest : public SenseTest {
protected:
    // The alien at the origin; markers 100 and 300 along x; the hero at 400 behind a wall
    // at 350 that hides both from him.
    void SetUp() override {
        SenseTest::SetUp();
        room(datakit::one_wall_room({-50, -50, 0}, {450, 50, 30}, {349.5, -30, 0}, {350.5, 30, 20}));
        place({entry(5, 0, 100, 0), entry(5, 0, 300, 0), entry(8, 0, 200, 0), entry(5, 0, 4, 0)});
        hero_at(400, 0);
    }
    std::map<float, int> draws(void (*find)(AlienRecord*), uint8_t motion, int n) {
        AlienRecord* a = walker(0, 0);
        std::map<float, int> picked;
        game_srand(12345);
        for (int i = 0; i < n; ++i) {
            a->motion = MOTION_NONE;
            a->move_state = MOVE_STUCK;
            find(a);
            EXPECT_EQ(by_value(a->motion), motion);
            EXPECT_EQ(by_value(a->destination[0]), by_value(a->waypoint[0]));
            EXPECT_EQ(by_value(a->move_state), 0);
            ++picked[by_value(a->destination[0])];
        }
        alien_remove(a);
        return picked;
    }
};

TEST_F(CoverTest, TheNearerOfTwoMarkersIsChosenThreeTimesInFour) {
    for (const auto& [what, find, motion] :
         std::vector<std::tuple<const char*, void (*)(AlienRecord*), uint8_t>>{
             {"near, out of the hero's sight", find_cover_near, MOTION_GO_TO},
             {"far, between them", find_cover_far, MOTION_NO_DETOUR}}) {
        SCOPED_TRACE(what);
        std::map<float, int> picked = draws(find, motion, 4000);
        // Weights 300 and 100: r of 0..399 takes the near one up to 300.
        EXPECT_EQ(picked.size(), 2u);
        EXPECT_EQ(picked[100.0f] + picked[300.0f], 4000);
        EXPECT_NEAR(double(picked[100.0f]) / 4000.0, 301.0 / 400.0, 0.02);
    }
}

TEST_F(CoverTest, AMarkerTheHeroCanSeeIsNoCover) {
    // The wall gone: he sees both markers, and only the far kind of cover is left.
    room(datakit::one_wall_room({-50, -50, 0}, {450, 50, 30}, {-40, 40, 0}, {-39, 41, 1}));
    AlienRecord* a = walker(0, 0);
    a->motion = MOTION_GO_TO;
    find_cover_near(a);
    EXPECT_EQ(by_value(a->motion), MOTION_NONE);
    find_cover_far(a);
    EXPECT_EQ(by_value(a->motion), MOTION_NO_DETOUR);
    // The hero nearer the alien than any marker: none is between them.
    hero_at(50, 0);
    find_cover_far(a);
    EXPECT_EQ(by_value(a->motion), MOTION_NONE);
}

TEST_F(SenseTest, RoamPointsModeOneNeverTakesTheNearestPoint) {
    std::vector<ArenaEntry> list;
    for (int n = 1; n <= 7; ++n) list.push_back(entry(8, n, 60.0f * float(n), 0));
    list.push_back(entry(5, 9, 200, 0));  // a marker is no roam point
    place(list);
    hero_at(-40, 40);
    AlienRecord* a = walker(182, 0);  // by point 3
    std::map<float, int> picked;
    game_srand(777);
    for (int i = 0; i < 2000; ++i) {
        choose_patrol_point(1, a);
        ASSERT_EQ(by_value(a->motion), MOTION_PATROL);
        ++picked[by_value(a->destination[0])];
    }
    // One to three away from 3: 1, 2, 4, 5 and 6; never 3 itself, nor 7.
    EXPECT_EQ(picked.count(180.0f), 0u);
    EXPECT_EQ(picked.count(420.0f), 0u);
    for (const float x : {60.0f, 120.0f, 240.0f, 300.0f, 360.0f}) EXPECT_GT(picked[x], 0) << x;
    // The weights stay in the side words: 0 for the points that did not qualify.
    const ArenaEntry* e = arena_entries(arena_table[0]);
    EXPECT_EQ(by_value(e[2].side), 0);
    EXPECT_EQ(by_value(e[6].side), 0);
    EXPECT_GT(by_value(e[1].side), 0);
    // Other modes: only points 50 to 500 away; none near enough gives no move.
    place({entry(8, 1, 200, 0), entry(8, 2, 600, 0)});
    choose_patrol_point(0, a);
    EXPECT_EQ(by_value(a->motion), MOTION_PATROL);
    EXPECT_EQ(by_value(a->destination[0]), 600.0f);
    place({entry(8, 1, 190, 0)});
    choose_patrol_point(0, a);
    EXPECT_EQ(by_value(a->motion), MOTION_NONE);
}

TEST_F(SenseTest, ALaneSpotNeedsALaneAndEndsEvenWhenTheAliensCannotBeCleared) {
    AlienRecord* a = walker(0, 0);
    hero_at(50, 0);
    // No lane, or one upside down: the alien stays.
    choose_random_spot(a, 10.0f, 10.0f, 100.0f);
    choose_random_spot(a, 20.0f, 10.0f, 100.0f);
    EXPECT_EQ(by_value(a->position[0]), 0.0f);
    // Another alien of the row sits in the middle of a lane too short to step past it: the
    // search runs in a circle and gives up.
    AlienRecord* other = walker(6, 0);
    game_srand(1);
    choose_random_spot(a, 0.0f, 12.0f, 100.0f);
    EXPECT_TRUE(std::isfinite(a->position[0]));
    alien_remove(other);
    // A long lane: somewhere on it, 11.5 or more from the row's other alien.
    AlienRecord* third = walker(100, 0);
    for (int seed = 1; seed < 40; ++seed) {
        game_srand(uint32_t(seed) * 2654435761u);
        hero_at(float(seed * 5), 0);
        damp.previous_position[0] = float(seed * 5) - 0.5f;
        a->position[0] = 0.0f;
        choose_random_spot(a, 0.0f, 200.0f, 100.0f);
        EXPECT_GE(std::fabs(a->position[0] - 100.0f), 11.5f) << seed;
        EXPECT_GE(by_value(a->position[0]), 0.0f) << seed;
    }
    alien_remove(third);
    // Leading the hero over a frame of no time divides by 1/240 s at the least.
    frame_timing.frame_time = 0.0f;
    for (int seed = 1; seed < 20; ++seed) {
        game_srand(uint32_t(seed) * 2654435761u);
        choose_random_spot(a, 0.0f, 200.0f, 100.0f);
        EXPECT_TRUE(std::isfinite(a->position[0])) << seed;
    }
}

TEST_F(SenseTest, LeadingAimTakesALaneOfAliensFacing270) {
    AlienRecord* a = walker(0, 0);
    hero_at(0, -50);
    // An alien of the lane straight below it: the heading is its bearing, and it fires.
    AlienRecord* lane = walker(0.5f, -40.0f);
    game_srand(5);
    EXPECT_EQ(predictive_aim(a, -40.0f, 0.0f), 1);
    EXPECT_NEAR(a->heading, atan2_deg(-40.0f, 0.5f), 1e-4f);
    alien_remove(lane);
    // None: the hero straight below and still, so the aim is in the lane.
    game_srand(5);
    EXPECT_EQ(predictive_aim(a, -40.0f, 0.0f), 1);
    EXPECT_NEAR(a->heading, 270.0f, 0.3f);
    // Over a frame of no time a still hero is still straight below: aimed at, fired at.
    frame_timing.frame_time = 0.0f;
    for (int seed = 1; seed < 10; ++seed) {
        game_srand(uint32_t(seed) * 2654435761u);
        EXPECT_EQ(predictive_aim(a, -40.0f, 0.0f), 1) << seed;
        EXPECT_NEAR(a->heading, 270.0f, 0.3f) << seed;
    }
    frame_timing.frame_time = FRAME_TIME;
    // The hero far off to the side: 270 and a one in three chance.
    hero_at(60, 0);
    int fired = 0;
    for (int i = 0; i < 300; ++i) {
        fired += predictive_aim(a, -40.0f, 0.0f);
        EXPECT_EQ(by_value(a->heading), 270.0f);
    }
    EXPECT_GT(fired, 40);
    EXPECT_LT(fired, 150);
}

TEST_F(SenseTest, AnAlienInAnothersBoxTurnsAQuarterAway) {
    AlienRecord* a = walker(0, 0, 0, 0.0f);
    AlienRecord* b = walker(0.5f, 0, 0, 0.0f);
    alien_overlap_check(a);
    // Away from b is 180: a quarter of the way there.
    EXPECT_NEAR(a->heading, 45.0f, 1e-4f);
    b->flags_a |= ALIEN_NONSOLID;
    a->heading = 0.0f;
    alien_overlap_check(a);
    EXPECT_EQ(by_value(a->heading), 0.0f);
}

TEST_F(SenseTest, TheCameraTiltsUpAtATallAlienInFront) {
    arena_table[0].camera_pitch = 8.0f;
    hero_at(0, 0);
    damp.heading = 0.0f;
    AlienRecord* a = walker(10, 0);
    a->box[5] = 5.0f;
    struct Case {
        const char* what;
        float hero_heading;
        int sniper;
        float want;  // the pitch aimed at
    };
    const float e = atan2_deg(3.5f, 10.0f);  // mode 0: 0.7 of the box's top
    const Case cases[] = {
        {"straight ahead", 0.0f, 0, -e},
        {"off to the side", 60.0f, 0, (120.0f - 60.0f) / 120.0f * -e},
        {"behind him", 180.0f, 0, 8.0f},
        {"in the sniper view nothing", 0.0f, 1, 99.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera.pitch = 2.0f;
        camera.hold_pitch = 0;
        damp.heading = c.hero_heading;
        damp.sniper_mode = c.sniper;
        camera_tilt_to_alien(a, 0, 0.0f);
        if (c.sniper) {
            EXPECT_EQ(by_value(camera.pitch), 2.0f);
            EXPECT_EQ(by_value(camera.hold_pitch), 0);
            continue;
        }
        EXPECT_EQ(by_value(camera.hold_pitch), 1);
        EXPECT_NEAR(camera.pitch, 0.85f * 2.0f + 0.15f * c.want, 1e-4f);
    }
}

TEST_F(SenseTest, AnotherAlienIsPickedAtRandomNearestOrAsTheNearestSpecialInSight) {
    one_wall({9.5, -30, 0}, {10.5, 30, 40});
    AlienRecord* a = walker(0, 0);
    AlienRecord* near = walker(5, 0);
    AlienRecord* far = walker(-20, 0);
    AlienRecord* hidden = walker(15, 0);  // behind the wall
    pick_random_alien(1, "XG", a);
    EXPECT_EQ(by_value(a->linked), alien_handle(near));
    pick_random_alien(1, "NOSUCH", a);
    EXPECT_EQ(by_value(a->linked), 0u);
    std::map<AlienHandle, int> seen;
    game_srand(3);
    for (int i = 0; i < 300; ++i) {
        pick_random_alien(0, "XG", a);
        ++seen[a->linked];
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.count(alien_handle(a)), 0u);
    // Mode 2: the nearest special object the alien can see and reach.
    for (AlienRecord* q : {near, far, hidden}) q->flags_b |= ALIEN_SPECIAL;
    near->position[2] = 12.0f;  // too far above it
    pick_random_alien(2, "XG", a);
    EXPECT_EQ(by_value(a->linked), alien_handle(far));
}

}  // namespace
