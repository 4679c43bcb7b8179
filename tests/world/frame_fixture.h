// The demo level started as the main loop starts it, on the headless display with its view
// buffer, and a scripted hero: the player step walks the hero's position along a path of
// waypoints at a fixed pace, facing the way it goes, drawn running.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "datakit/texts.h"
#include "level_fixture.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/mainloop.h"
#include "render/view.h"
#include "world/camera.h"
#include "world/hero.h"
#include "world/levelframe.h"

struct WalkPoint {
    float x, y;
};

namespace frame_fixture {

struct Script {
    std::vector<WalkPoint> path;
    size_t next = 1;
    float x = 0, y = 0;
    float pace = 0.5f;  // units a frame
    bool done = false;
};
inline Script& script() {
    static Script s;
    return s;
}

// The scripted hero: the next step along the path; the camera's pushes of the hero last
// one frame, as the path, not the last position, says where he is.
inline void walk_step() {
    Script& s = script();
    if (s.next >= s.path.size()) {
        s.done = true;
    } else {
        float left = s.pace;
        while (left > 0.0f && s.next < s.path.size()) {
            const WalkPoint& to = s.path[s.next];
            const float dx = to.x - s.x, dy = to.y - s.y;
            const float d = std::hypot(dx, dy);
            if (d > 0.0f) damp.heading = atan2_deg(dy, dx);
            if (d <= left) {
                s.x = to.x, s.y = to.y;
                left -= d;
                ++s.next;
            } else {
                s.x += dx / d * left, s.y += dy / d * left;
                left = 0.0f;
            }
        }
    }
    damp.position[0] = s.x;
    damp.position[1] = s.y;
    damp.position[2] = 0.0f;
    // Drawn running while he walks, standing once he is there.
    damp.state_number = s.done ? HERO_STILL : HERO_RUN;
    damp.run_direction = 1;
    damp.forward_speed = s.done ? 0.0f : 2.0f / 3.0f;
}

// The hero's collision move, as far as the camera needs it: he moves by what he is told.
inline void scripted_move(float dx, float dy, float dz, float) {
    damp.position[0] += dx;
    damp.position[1] += dy;
    damp.position[2] += dz;
}

}  // namespace frame_fixture

// What the start-up does before a level once the display is there: the view buffer, the
// system colours, a new game's health, the world's modules, the first play position and the
// frame limiter on (each frame takes 33 ms of the clock).
inline void game_start_up() {
    view_buffer_alloc();
    const datakit::Bytes colours = datakit::system_palette();
    std::memcpy(scene_palette, colours.data(), 64 * 3);
    pal_set_range(0, 64, colours.data());
    play_reset_new_game();
    world_install();
    game_state.play_position = 0;
    game_state.frame_limiter = 1;
}

class LevelFrameTest : public DemoLevelTest {
protected:
    void SetUp() override {
        DemoLevelTest::SetUp();
        ASSERT_NE(host_register_window_class("ZUL"), 0);
        ASSERT_NE(host_create_window("ZUL", "ZUL", 0, 0, 640, 480, true, false), 0u);
        ASSERT_EQ(init_dd(), 1);
        ASSERT_EQ(init_palette(), 1);
        game_start_up();
        frame_timing.frame_ticks = 1;
    }
    void TearDown() override {
        if (game_state.game_mode == MODE_LEVEL) end_level();
        view_buffer_free();
        shutdown_dd();
        DemoLevelTest::TearDown();
    }
    // Starts the level with the hero scripted along path (its first point the start).
    void start_walk(const std::vector<WalkPoint>& path) {
        frame_fixture::Script& s = frame_fixture::script();
        s = frame_fixture::Script{};
        s.path = path;
        s.x = path[0].x;
        s.y = path[0].y;
        level_frame_hooks.update_player = frame_fixture::walk_step;
        camera_hooks.player_move = frame_fixture::scripted_move;
        start_level(0);
        damp.position[0] = s.x;
        damp.position[1] = s.y;
        damp.position[2] = 0.0f;
        std::memcpy(damp.previous_position, damp.position, sizeof damp.position);
    }
    // One pass of the main loop, which runs the level's frame.
    void pass() { game_loop_pass(); }
    ArenaRecord* cur() { return arena_ref(damp.current_arena); }
    ArenaRecord* adj() { return arena_ref(damp.adjacent_arena); }
    std::string cur_name() { return cur() ? std::string(cur()->name) : ""; }
};
