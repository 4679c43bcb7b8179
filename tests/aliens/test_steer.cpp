// Grunts steered through rooms with one wall or one pillar: the detour points round what
// blocks the way, the stuck rules of the three moves, turning, shots, chains, attachments,
// gravity, bounces and jumps.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "aliens/alienmove.h"
#include "aliens/steer.h"
#include "aliens/tactics.h"
#include "platform/maths.h"
#include "steer_fixture.h"

namespace {

std::vector<std::array<float, 3>> killed_at;
int fallen_out;

class SteerRoomTest : public SteerTest {
protected:
    void SetUp() override {
        SteerTest::SetUp();
        killed_at.clear();
        fallen_out = 0;
        alien_hooks.alien_kill = [](AlienRecord* a) {
            killed_at.push_back({a->position[0], a->position[1], a->position[2]});
            alien_remove(a);
        };
        alien_hooks.alien_fall_out = [](AlienRecord*) { ++fallen_out; };
    }
};

TEST_F(SteerRoomTest, AWayRoundAWallIsTriedOnTheMinusSideFirst) {
    struct Case {
        const char* what;
        float wall_y0, wall_y1;
        float waypoint[3];
    };
    // From (0, 0) to (20, 0): side points at (10, -+t 20) raised by 8, t = 0.1, 0.2, ...
    const Case cases[] = {
        {"nothing in the way", 20, 30, {20, 0, 0}},
        {"a short wall: both sides clear", -1, 1, {10, -2, 8}},
        {"a wall out to the minus side", -30, 1, {10, 2, 8}},
        {"the plus side clear only further out", -30, 3, {10, 4, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        one_wall({9.5, c.wall_y0, 0}, {10.5, c.wall_y1, 20});
        AlienRecord* a = walker(0, 0);
        const float to[3] = {20, 0, 0};
        for (int k = 0; k < 3; ++k) a->destination[k] = to[k];
        find_detour_point(a);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a->waypoint[k], c.waypoint[k], 1e-4f) << k;
        alien_remove(a);
    }
}

TEST_F(SteerRoomTest, AMoveWithoutDetoursStopsAfterNineTicksAgainstAWall) {
    one_wall({9.5, -30, 0}, {10.5, 30, 20});
    struct Case {
        const char* what;
        float speed;
        bool stops;
    };
    for (const Case& c : {Case{"faster than 2", 5.0f, true}, Case{"at 2 it never counts", 2.0f, false}}) {
        SCOPED_TRACE(c.what);
        AlienRecord* a = walker(8, 0);
        send(a, 20, 0, 0, MOTION_NO_DETOUR);
        a->max_speed = a->speed = c.speed;
        std::vector<int> ticks;
        int stopped_after = -1;
        for (int f = 0; f < 80 && a->motion; ++f) {
            frame();
            ticks.push_back(a->stuck_ticks);
            if (!a->motion) stopped_after = f;
        }
        EXPECT_TRUE(a->move_state & MOVE_HIT_WALL);
        EXPECT_LT(by_value(a->position[0]), 9.5f);
        if (!c.stops) {
            EXPECT_EQ(by_value(a->motion), MOTION_NO_DETOUR);
            EXPECT_THAT(ticks, testing::Each(0));
            alien_remove(a);
            continue;
        }
        // The ticks climb 1 to 9 frame by frame in contact; the frame after, it stops.
        ASSERT_GE(stopped_after, 9);
        for (int k = 1; k <= 9; ++k) EXPECT_EQ(ticks[size_t(stopped_after - 10 + k)], k) << k;
        EXPECT_EQ(by_value(a->speed), 0.0f);
        EXPECT_EQ(by_value(a->detour_tries), 1);
        alien_remove(a);
    }
}

TEST_F(SteerRoomTest, AGoToSearchesADetourAtItsFirstContactAndStopsAtItsSecond) {
    // A wall too long to find a way round: pressed against it, the grunt keeps its contact.
    one_wall({9.5, -30, 0}, {10.5, 30, 20});
    AlienRecord* a = walker(8, 0);
    send(a, 20, 0, 0, MOTION_GO_TO);
    a->max_speed = a->speed = 12.0f;
    std::vector<int> tries;
    for (int f = 0; f < 120 && a->motion; ++f) {
        frame();
        tries.push_back(a->detour_tries);
    }
    // 0 until the contact; 2 after its frame (1 counted, 1 for the search); 3 at the next.
    ASSERT_GE(tries.size(), 3u);
    EXPECT_EQ(tries.back(), 3);
    EXPECT_EQ(tries[tries.size() - 2], 2);
    EXPECT_TRUE(std::all_of(tries.begin(), tries.end() - 2, [](int t) { return t == 0; }));
    EXPECT_EQ(by_value(a->motion), MOTION_NONE);
    EXPECT_EQ(by_value(a->speed), 0.0f);
    EXPECT_LT(by_value(a->position[0]), 9.5f);

    // Pushing through, the same walk slides on at the waypoint and gets there.
    AlienRecord* b = walker(8, 2);
    send(b, 20, 2, 0, MOTION_PUSH_THROUGH);
    b->max_speed = b->speed = 12.0f;
    for (int f = 0; f < 200 && b->motion; ++f) frame();
    EXPECT_EQ(by_value(b->motion), MOTION_NONE);
    const float here[3] = {b->position[0], b->position[1], 0.0f}, there[3] = {20, 2, 0};
    EXPECT_LT(distance_xy(here, there), 5.0f);

    // With a way round the end of a shorter wall, the search sends it there and on.
    one_wall({9.5, -5, 0}, {10.5, 5, 20});
    AlienRecord* c = walker(8, 0);
    send(c, 20, 0, 0, MOTION_GO_TO);
    c->max_speed = c->speed = 12.0f;
    bool round_the_end = false;
    for (int f = 0; f < 300 && c->motion; ++f) {
        frame();
        round_the_end = round_the_end || std::fabs(c->waypoint[1]) > 5.0f;
    }
    EXPECT_TRUE(round_the_end);
    EXPECT_EQ(by_value(c->motion), MOTION_NONE);
    EXPECT_GT(by_value(c->position[0]), 15.0f);
}

TEST_F(SteerRoomTest, AGruntGoesRoundAPillar) {
    load_program("prog: moveto 20.0 0.0 0.0 | end");
    room(datakit::pillar_room({-50, -50, 0}, {50, 50, 30}, 10, 0, 1.0, 20));
    // A move as the commands start one: the detour point first, then the destination.
    AlienRecord* a = walker(0, 0);
    a->resume_point = at("prog");
    alien_run_commands(a);
    a->resume_point = 0;
    EXPECT_GT(std::fabs(a->waypoint[1]), 1.0f);
    float closest_y = 99.0f;
    for (int f = 0; f < 400 && a->motion; ++f) {
        frame();
        if (std::fabs(a->position[0] - 10.0f) < 1.0f) closest_y = std::fmin(closest_y, std::fabs(a->position[1]));
    }
    EXPECT_EQ(by_value(a->motion), MOTION_NONE);
    EXPECT_GT(by_value(a->position[0]), 15.0f);
    EXPECT_GT(closest_y, 1.0f);  // passing the pillar it kept clear of it
}

TEST_F(SteerRoomTest, TurningFrom350ToAPointAt10NeverOvershoots) {
    AlienRecord* a = walker(0, 0, 0, 350.0f);
    float s, c;
    sincos_deg(10.0f, s, c);
    const float point[3] = {100 * c, 100 * s, 0};
    std::vector<float> headings;
    for (int f = 0; f < 8; ++f) {
        turn_toward_quiet(a, point);
        headings.push_back(a->heading);
    }
    // 180 degrees a second at 1/32 s: 5.625 a frame, up through 360.
    const std::vector<float> want = {355.625f, 1.25f, 6.875f, 10.0f, 10.0f, 10.0f, 10.0f, 10.0f};
    ASSERT_EQ(headings.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(headings[i], want[i], 1e-3f) << i;
    float left = 0;
    a->heading = 90.0f;
    turn_toward(a, point, &left);
    EXPECT_NEAR(left, -80.0f, 1e-3f);
}

TEST_F(SteerRoomTest, ShotsFlyHitWallsTouchTheHeroAndExpire) {
    one_wall({9.5, -30, 0}, {10.5, 30, 20});
    struct Case {
        const char* what;
        float start[3];
        float heading;
        float life;
        float speed;
        bool hero_in_the_way;
        int frames;
        bool killed;
        float at[3];
        bool touched;
    };
    // 60 a second at 1/32 s: 1.875 a frame.  The hero's box, widened by 1, spans x -6.5 to -3.5.
    const Case cases[] = {
        {"life out in mid-air: it ends where it is", {0, 0, 5}, 180.0f, 0.05f, 60.0f, false, 2, true, {-3.75f, 0, 5}, false},
        {"into the wall: it ends on it", {8, 0, 5}, 0.0f, 1.5f, 60.0f, false, 1, true, {9.5f, 0, 5}, false},
        {"into the hero: it stays where it reached him", {0, 0, 1}, 180.0f, 1.5f, 60.0f, true, 2, false, {-3.75f, 0, 1}, true},
        {"through the hero in one frame: back at his box", {0, 0, 1}, 180.0f, 1.5f, 320.0f, true, 1, false, {-6.5f, 0, 1},
         true},
        {"past him above", {0, 0, 5}, 180.0f, 1.5f, 60.0f, true, 4, false, {-7.5f, 0, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        killed_at.clear();
        hero_at(c.hero_in_the_way ? -5.0f : -40.0f, 0);
        AlienRecord* b = alien_create(&arena_table[0], c.start[0], c.start[1], c.start[2], 1, type("BOLT"), 0, 0);
        ASSERT_NE(b, nullptr);
        b->motion = MOTION_SHOT;
        b->heading = c.heading;
        b->speed = c.speed;
        set_kind_float(*b, 770, c.life);
        for (int f = 0; f < c.frames; ++f) frame();
        if (c.killed) {
            ASSERT_EQ(killed_at.size(), 1u);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(killed_at[0][k], c.at[k], 1e-4f) << k;
            continue;
        }
        EXPECT_TRUE(killed_at.empty());
        EXPECT_EQ(by_value(bool(b->move_state & MOVE_SHOT_TOUCHED_HERO)), c.touched);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(b->position[k], c.at[k], 1e-4f) << k;
        alien_remove(b);
    }
    // With nothing to show its end, a spent shot just goes.
    alien_hooks.alien_kill = nullptr;
    AlienRecord* b = alien_create(&arena_table[0], 0, 0, 5, 1, type("BOLT"), 0, 0);
    b->motion = MOTION_SHOT;
    b->speed = 60.0f;
    set_kind_float(*b, 770, 0.01f);
    frame();
    EXPECT_EQ(by_value(b->live), 0);
}

TEST_F(SteerRoomTest, AChainWhoseSecondSegmentDiesBreaksBehindIt) {
    // Four segments behind a grunt: ids 3, 2, 1, 0 in the order they are made.
    AlienRecord* leader = run("prog: chain 4 \"XG\" 0 | end", [](AlienRecord& r) { r.heading = 30.0f; });
    std::vector<AlienRecord*> segment(4, nullptr);
    alien_chain_each(&arena_table[0], [&](AlienRecord* q) {
        if (q->live && q->leader == alien_handle(leader)) segment[size_t(q->id)] = q;
        return true;
    });
    for (AlienRecord* s : segment) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(by_value(s->motion), MOTION_CHAIN);
        EXPECT_EQ(by_value(s->spawn_ticks), 7);
    }
    // Standing still in the air, they are moved by the chain alone.
    leader->resume_point = 0;
    for (AlienRecord* q : {leader, segment[0], segment[1], segment[2], segment[3]}) q->flags_a &= uint8_t(~ALIEN_WALKER);
    frame();
    // Segment 0 placed them all, each turned a further 90 degrees, head to tail: each one's
    // first reference point on the one before's second (the leader's first).
    const auto point = [](const AlienRecord* a, int ref) {
        Matrix34 m;
        build_matrix_zx_scaled(a->roll, a->heading, a->scale, a->position[0], a->position[1], a->position[2], m);
        const AlienModel* model = alien_model_of(a);
        const float r[3] = {model->ref_points[ref][0], model->ref_points[ref][1], model->ref_points[ref][2]};
        float out[3];
        transform_point(m, r, out);
        return std::array<float, 3>{out[0], out[1], out[2]};
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(segment[size_t(i)]->heading, wrap360(30.0f + 90.0f * float(i)), 1e-3f) << i;
        const auto at = point(segment[size_t(i)], 0);
        const auto on = i == 0 ? point(leader, 0) : point(segment[size_t(i - 1)], 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[size_t(k)], on[size_t(k)], 1e-3f) << i << " " << k;
    }
    alien_remove(segment[1]);
    frame();
    for (int i : {2, 3}) {
        EXPECT_EQ(by_value(segment[size_t(i)]->leader), 0u) << i;
        EXPECT_EQ(by_value(segment[size_t(i)]->motion), MOTION_NONE) << i;
    }
    EXPECT_EQ(by_value(segment[0]->leader), alien_handle(leader));
    EXPECT_EQ(by_value(segment[0]->motion), MOTION_CHAIN);
}

TEST_F(SteerRoomTest, AnAttachedAlienRidesItsTargetsPointAndOnlyEightExist) {
    AlienRecord* target = walker(5, 5, 0, 45.0f);
    struct Case {
        const char* what;
        uint8_t own, lead;
        uint8_t motion;
    };
    const Case cases[] = {
        {"points 0 and 1", 0, 1, MOTION_ATTACHED},
        {"its own point 8", 8, 1, MOTION_NONE},
        {"the target's point 200", 0, 200, MOTION_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlienRecord* a = walker(0, 0);
        a->position[0] = a->position[1] = a->position[2] = 0.0f;
        a->motion = MOTION_ATTACHED;
        a->attach_target = alien_handle(target);
        a->own_attach = c.own;
        a->leader_attach = c.lead;
        alien_update_motion(a);
        EXPECT_EQ(by_value(a->motion), c.motion);
        if (c.motion == MOTION_ATTACHED) {
            // Its own point 0 now on the target's point 1.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(a->position[k], target->attach_points[1][k] - a->attach_points[0][k], 1e-4f) << k;
            EXPECT_EQ(by_value(a->heading), 45.0f);
        }
        alien_remove(a);
    }
    // The target gone, the rider stops.
    AlienRecord* rider = walker(0, 0);
    rider->motion = MOTION_ATTACHED;
    rider->attach_target = alien_handle(target);
    alien_remove(target);
    alien_update_motion(rider);
    EXPECT_EQ(by_value(rider->motion), MOTION_NONE);
}

TEST_F(SteerRoomTest, GravityBouncesAndTheFall) {
    one_wall({40, 40, 0}, {41, 41, 1});
    // A walker falling through nothing never goes faster than 220 a second down.
    AlienRecord* faller = alien_create(&arena_table[1], 0, 0, 0, 1, type("XG"), 0, 0);
    faller->flags_a |= ALIEN_WALKER | ALIEN_COLLIDES;
    faller->gravity = 640.0f;
    float lowest_vz = 0.0f;
    for (int f = 0; f < 40; ++f) {
        aliens_frame(&arena_table[1]);
        lowest_vz = std::fmin(lowest_vz, faller->velocity[2]);
    }
    EXPECT_EQ(lowest_vz, -220.0f);
    EXPECT_EQ(by_value(faller->velocity[2]), -220.0f);
    EXPECT_GT(fallen_out, 0);  // far below its arena

    // A bouncing flyer hits the floor at 100 and leaves it at 80.
    AlienRecord* ball = walker(0, 0, 1.0f);
    ball->flags_a = uint8_t((ball->flags_a & ~ALIEN_WALKER) | ALIEN_COLLIDES);
    ball->flags_d |= ALIEN_BOUNCES;
    ball->friction = 0.0f;
    ball->velocity[2] = -100.0f;
    alien_move(ball);
    EXPECT_FLOAT_EQ(ball->velocity[2], 80.0f);
    EXPECT_TRUE(ball->move_state & MOVE_ON_GROUND);

    // A walker lands and stays: on the ground, no vertical speed.
    AlienRecord* lander = walker(5, 0, 0.5f);
    frames(10);
    EXPECT_TRUE(lander->move_state & MOVE_ON_GROUND);
    EXPECT_EQ(by_value(lander->velocity[2]), 0.0f);
    EXPECT_NEAR(lander->position[2], 0.0f, 0.02f);
    EXPECT_NE(by_value(lander->ground), 0u);
}

TEST_F(SteerRoomTest, ABallisticJumpLandsAtItsDestination) {
    // Room to rise 30; friction would take the speed the flight's reckoning counts on.
    room(datakit::one_wall_room({-50, -50, 0}, {50, 50, 60}, {40, 40, 0}, {41, 41, 1}));
    AlienRecord* a = walker(0, 0, 0, 0.0f);
    a->friction = 0.0f;
    frames(2);  // on the ground
    const float to[3] = {20, 0, 0};
    for (int k = 0; k < 3; ++k) a->destination[k] = to[k];
    start_ballistic_jump(a, 90.0f);
    ASSERT_EQ(by_value(a->motion), MOTION_JUMP);
    const float flight = kind_float(*a, 770);
    EXPECT_GT(flight, 0.0f);
    int f = 0;
    for (; f < 400 && a->motion == MOTION_JUMP; ++f) frame();
    EXPECT_EQ(by_value(a->motion), MOTION_NONE);
    EXPECT_NEAR(float(f) * FRAME_TIME, flight, 0.1f);
    EXPECT_NEAR(a->position[0], 20.0f, 1.0f);

    // Without a pull down, or a pull up, there is no jump to work out.
    for (const float g : {0.0f, -32.0f}) {
        AlienRecord* b = walker(0, 10, 0, 0.0f);
        for (int k = 0; k < 3; ++k) b->destination[k] = k == 1 ? 10.0f : to[k];
        b->gravity = g;
        start_ballistic_jump(b, 90.0f);
        EXPECT_EQ(by_value(b->motion), MOTION_NONE) << g;
        EXPECT_EQ(by_value(b->velocity[0]), 0.0f) << g;
        EXPECT_TRUE(std::isfinite(b->velocity[2])) << g;
        alien_remove(b);
    }
}

TEST_F(SteerRoomTest, DrivingAttackRunsAndFormations) {
    // Driving: up to the most speed along the heading, then braking to a stop.
    AlienRecord* car = walker(0, 0, 0, 90.0f);
    car->motion = MOTION_DRIVE;
    car->drive_on = 1;
    car->max_speed = 12.0f;
    car->acceleration = 96.0f;
    car->deceleration = 96.0f;
    frames(8);
    EXPECT_EQ(by_value(car->speed), 12.0f);
    EXPECT_GT(by_value(car->position[1]), 1.0f);
    EXPECT_NEAR(car->position[0], 0.0f, 1e-3f);
    car->drive_on = 0;
    frames(8);
    EXPECT_EQ(by_value(car->speed), 0.0f);
    EXPECT_EQ(by_value(car->motion), MOTION_NONE);

    // An attack run fires its zap ray down at the hero it faces: a point of damage.
    std::vector<int> damage;
    static std::vector<int>* seen = nullptr;
    seen = &damage;
    alien_hooks.damage_player = [](int amount) { seen->push_back(amount); };
    int effects = 0;
    static int* effect_count = nullptr;
    effect_count = &effects;
    alien_hooks.spawn_hit_effect = [](ArenaRecord*, const float*, const char*, int, int) { ++*effect_count; };
    hero_at(17.32f, 0.0f);
    for (int k = 0; k < 3; ++k) command_target.position[k] = damp.position[k];
    AlienRecord* flyer = walker(0, 0, 10, 0.0f);
    flyer->flags_a &= uint8_t(~ALIEN_WALKER);
    flyer->motion = MOTION_ATTACK_RUN;
    flyer->speed = 1.0f;
    alien_update_motion(flyer);
    EXPECT_EQ(damage, (std::vector<int>{1}));
    EXPECT_EQ(effects, 1);
    EXPECT_GT(by_value(flyer->position[0]), 0.0f);  // on toward the point above the hero
    EXPECT_GT(by_value(flyer->speed), 1.0f);       // faster while facing it

    // A formation place five behind the leader, kept as the leader moves.
    AlienRecord* leader = walker(0, 20, 0, 0.0f);
    AlienRecord* wing = walker(-5, 20, 0, 90.0f);
    wing->motion = MOTION_FORMATION;
    wing->leader = alien_handle(leader);
    wing->waypoint[1] = 5.0f;
    alien_update_motion(wing);
    EXPECT_EQ(by_value(wing->position[0]), -5.0f);
    EXPECT_NEAR(wing->heading, 90.0f - 5.625f, 1e-3f);  // turning to the leader's heading
    leader->position[0] = 10.0f;
    alien_update_motion(wing);
    EXPECT_EQ(by_value(wing->destination[0]), 5.0f);
    EXPECT_GT(by_value(wing->drive_velocity[0]), 0.0f);
    alien_remove(leader);
    alien_update_motion(wing);
    EXPECT_EQ(by_value(wing->motion), MOTION_NONE);
}

TEST_F(SteerRoomTest, ADirectFlightOverAFrameOfNoTimeStaysFinite) {
    // Demo playback and a limiter switched off can make a frame of no time.
    for (const float ft : {FRAME_TIME, 0.0f}) {
        SCOPED_TRACE(ft);
        frame_timing.frame_time = ft;
        AlienRecord* a = walker(0, 0, 5);
        a->flags_a &= uint8_t(~ALIEN_WALKER);
        a->flags_c |= ALIEN_DIRECT_FLIGHT;
        send(a, 10, 0, 5, MOTION_GO_TO);
        a->speed = 8.0f;
        steer_flying(a);
        EXPECT_TRUE(std::isfinite(a->drive_velocity[0]));
        // At most the way left over the frame's time, never over less than 1/240 s.
        EXPECT_NEAR(a->drive_velocity[0], std::fmin(a->speed * ft, 10.0f) / std::fmax(ft, 1.0f / 240.0f), 1e-3f);
        alien_remove(a);
    }
}

// With the game's own alien code in place, a shot's end and a fall out of the arena go
// through the one kill and the one fall: the spent bolt explodes where it is, and a grunt
// far below its arena with no death program is gone.
TEST_F(SteerTest, ASpentShotExplodesAndAGruntFallenOutOfItsArenaIsGone) {
    one_wall({9.5, -30, 0}, {10.5, 30, 20});
    AlienRecord* b = alien_create(&arena_table[0], 0, 0, 5, 1, type("BOLT"), 0, 0);
    ASSERT_NE(b, nullptr);
    b->motion = MOTION_SHOT;
    b->heading = 180.0f;
    b->speed = 60.0f;
    set_kind_float(*b, 770, 0.01f);
    frame();
    EXPECT_EQ(by_value(b->live), 0);
    std::vector<AlienRecord*> sprites;
    alien_chain_each(&arena_table[0], [&](AlienRecord* q) {
        if (q->live && q->type_index == 0) sprites.push_back(q);
        return true;
    });
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_NEAR(sprites[0]->position[0], -1.875f, 1e-4f);  // one frame on at 60 a second
    EXPECT_NEAR(sprites[0]->position[1], 0.0f, 1e-4f);

    const float lowest = arena_table[0].bounds_min[2];
    AlienRecord* faller = alien_create(&arena_table[0], 0, 0, lowest - 199.0f, 1, type("XG"), 0, 0);
    ASSERT_NE(faller, nullptr);
    faller->flags_a = uint8_t(faller->flags_a & ~(ALIEN_WALKER | ALIEN_COLLIDES));
    faller->velocity[2] = -64.0f;  // 2 below the limit over the frame
    faller->friction = 0.0f;
    alien_move(faller);
    EXPECT_EQ(by_value(faller->live), 0);
}

}  // namespace
