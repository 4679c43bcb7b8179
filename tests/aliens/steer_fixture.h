// Grunts of the demo's types moving and looking about in a room the kit compiles: the
// room's geometry installed as PLAZA's (the current arena), frames of 1/32 s and one tick,
// and the hero standing where a test puts him.
#pragma once

#include <cstring>
#include <vector>

#include "alien_fixture.h"
#include "aliens/alienhooks.h"
#include "aliens/drawalien.h"
#include "datakit/geometry.h"
#include "world/arena.h"

class SteerTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        frame_timing.frame_step = FRAME_TIME * 30.0f;
        load_program("prog: here | end");
    }
    // The scene's geometry as PLAZA's.
    void room(const datakit::Scene& s) {
        const datakit::Bytes block = datakit::compile_geometry(s);
        auto* in_pool = static_cast<uint8_t*>(level_alloc(uint32_t(block.size())));
        std::memcpy(in_pool, block.data(), block.size());
        arena_take_geometry(&arena_table[0], in_pool, uint32_t(block.size()), "ROOM");
    }
    // A room 100 by 100 and 30 high about the origin with one block standing in it.
    void one_wall(datakit::Vec3 lo, datakit::Vec3 hi) { room(datakit::one_wall_room({-50, -50, 0}, {50, 50, 30}, lo, hi)); }
    // A grunt of PLAZA at the point, facing heading, on its feet and meeting the walls as
    // the demo's grunts are, with no program.
    AlienRecord* walker(float x, float y, float z = 0.0f, float heading = 0.0f) {
        AlienRecord* a = alien_create(&arena_table[0], x, y, z, 7, type("XG"), 0, 0);
        a->flags_a |= ALIEN_WALKER | ALIEN_COLLIDES;
        a->heading = a->previous_heading = heading;
        alien_update_transform(a);
        return a;
    }
    // Every alien gone (between the cases of a table).
    void clear_aliens() {
        alien_pool_reset();
        for (int i = 0; i < ARENAS; ++i) arena_table[i].aliens = 0;
    }
    void hero_at(float x, float y, float z = 0.0f) {
        const float p[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) damp.position[k] = damp.previous_position[k] = p[k];
        const float box[6] = {x - 0.5f, y - 0.5f, z, x + 0.5f, y + 0.5f, z + 3.0f};
        std::memcpy(damp.hero_box, box, sizeof box);
    }
    // A frame of PLAZA's aliens, their boxes following them as the drawing would move them.
    void frame() {
        aliens_frame(&arena_table[0]);
        alien_chain_each(&arena_table[0], [](AlienRecord* q) {
            if (q->live) alien_update_transform(q);
            return true;
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    static void send(AlienRecord* a, float x, float y, float z, uint8_t motion) {
        const float d[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) a->destination[k] = a->waypoint[k] = d[k];
        a->motion = motion;
    }
};
