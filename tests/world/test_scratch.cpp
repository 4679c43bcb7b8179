/*
 * Moves the hero through the demo arenas and prints what happened, asserting nothing. Apart from
 * ShaftHit, which calls player_move directly, the tests place him with put, drive him with hold
 * and idle, then dump the samples in trace.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "hero_fixture.h"
#include "world/collide.h"
namespace {
class ScratchTest : public HeroLevelTest {
protected:
  void dump(const char* what) { for (size_t i = 0; i < trace.size(); ++i) { auto& s = trace[i]; std::printf("%s %zu: req %d/%d st %d pr %d f %d pos %.3f %.3f %.3f vs %.3f ft %.3f ticks %d g %d hold %d\n", what, i, s.requested, s.request_priority, s.state, s.priority, s.frame, s.x, s.y, s.z, s.vertical_speed, s.fall_time, s.ticks, s.on_ground, s.hold_ticks); } }
};
TEST_F(ScratchTest, Jump) {
    put(TOWER, -15.0f, 25.0f, 0.0f, 90.0f);
    // Clearing drops the first hold's samples, so the dump starts at the second.
    hold({KEY_JUMP}, 1); trace.clear();
    hold({KEY_JUMP}, 1);
    idle(6);
    dump("jump");
}
TEST_F(ScratchTest, Shaft) {
    // The gap spans y 44 to 48, so he starts 3 units short, facing it.
    put(TOWER, -14.0f, 41.0f, 0.0f, 90.0f);
    hold({KEY_RUN}, 12);
    idle(10);
    dump("shaft");
}
}
namespace {
TEST_F(ScratchTest, ShaftHit) {
    put(TOWER, -14.0f, 44.2f, 0.0f, 90.0f);
    BspNode* node = nullptr;
    float before = damp.position[1];
    Polygon* p = player_move(0.0f, 0.5f, 0.0f, 0.75f, nullptr, &node);
    std::printf("moved %f hit %p\n", damp.position[1] - before, (void*)p);
    if (node) std::printf("plane %f %f %f %f\n", node->plane[0], node->plane[1], node->plane[2], node->plane[3]);
    if (p) { BspGeometry g = arena_geometry(arena(TOWER)); for (int j=0;j<3;++j){ auto v=g.vertices[p->corners[j]]; std::printf("  v %f %f %f\n", v.x, v.y, v.z);} }
}
}
namespace {
TEST_F(ScratchTest, Ramp) {
    // The ramp climbs from 0 at y 14 to 10 at y 30: 9.375 at y 29, just under his feet.
    put(TOWER, -4.0f, 29.0f, 9.5f, 270.0f);
    hold({KEY_RUN}, 30);
    dump("ramp");
}
}
namespace {
TEST_F(ScratchTest, Steps) {
    put(PLAZA, 20.0f, -38.0f, 0.0f, 90.0f);
    hold({KEY_RUN}, 30);
    for (auto& n : sounds_played()) { std::printf("%s ", n.c_str()); }
    std::printf("\n");
    dump("steps");
}
TEST_F(ScratchTest, Hole) {
    put(CDEAD, 20.0f, 8.0f, 0.0f, 90.0f);
    hold({KEY_RUN}, 20);
    // The pit has no floor, so he keeps falling while no key is held.
    idle(100);
    dump("hole");
    std::printf("health %d timer %d flash %d mode %d\n", play.health, damp.death_timer, damp.red_flash, game_state.game_mode);
}
}
