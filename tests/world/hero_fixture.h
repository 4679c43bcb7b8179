// The demo level run through the main loop with the hero's own control: keys held on the
// headless keyboard for a number of frames, and what each frame left in the hero's record
// (the request, the state, the animation frame, the position, the vertical speed and the
// fall time); which samples were started, in order.
#pragma once

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "host/headless/headless.h"
#include "platform/controls.h"
#include "platform/input.h"
#include "platform/sound.h"
#include "platform/soundout.h"
#include "world/hero.h"

// The keys of the default bindings (scan code, extended).
struct HeroKey {
    int scan;
    bool extended;
};
constexpr HeroKey KEY_RUN{72, true}, KEY_BACK{80, true}, KEY_TURN_LEFT{75, true}, KEY_TURN_RIGHT{77, true},
    KEY_JUMP{56, false}, KEY_FIRE{29, false}, KEY_SNIPER{57, false}, KEY_LOOK_UP{30, false}, KEY_LOOK_DOWN{44, false},
    KEY_SIDE_LEFT{51, false}, KEY_SIDE_RIGHT{52, false}, KEY_USE{28, false}, KEY_FAST{42, false};

struct HeroSample {
    int32_t requested, request_priority, state, priority, frame;
    float x, y, z, vertical_speed, fall_time, heading;
    int32_t ticks;
    bool on_ground;
    int32_t hold_ticks;
    bool jump_held;
    float look_pitch;
    float frame_time;  // the frame's time the pass ran with
};

class HeroLevelTest : public LevelFrameTest {
protected:
    void SetUp() override {
        LevelFrameTest::SetUp();
        before_start();
        start_level(0);
        forget_sounds();
    }
    // What a test puts in before the level starts (the alien code, for one).
    virtual void before_start() {}
    void TearDown() override {
        for (const HeroKey& k : held) headless_key(k.scan, k.extended, false);
        LevelFrameTest::TearDown();
    }

    // Holds exactly these keys (the others go up) and runs n passes of the loop, keeping
    // a sample of each.
    void hold(std::vector<HeroKey> keys, int n) {
        for (const HeroKey& k : held)
            if (!contains(keys, k)) headless_key(k.scan, k.extended, false);
        for (const HeroKey& k : keys)
            if (!contains(held, k)) headless_key(k.scan, k.extended, true);
        held = keys;
        for (int i = 0; i < n && game_state.game_mode == MODE_LEVEL; ++i) {
            const float frame_time = frame_timing.frame_time;
            pass();
            trace.push_back(sample());
            trace.back().frame_time = frame_time;
            harvest_sounds();
        }
    }
    void idle(int n) { hold({}, n); }

    static HeroSample sample() {
        return {requested_state, request_priority, damp.state_number, damp.state_priority, damp.animation_frame,
                damp.position[0], damp.position[1], damp.position[2], damp.vertical_speed, damp.fall_time,
                damp.heading, frame_timing.frame_ticks, (damp.hero_flags & HERO_ON_GROUND) != 0,
                damp.jump_hold_ticks, damp.jump_held != 0, damp.look_pitch, 0.0f};
    }
    // The hero put down at a point of an arena (made resident), at rest: the keys up first,
    // then no speed, no jump, no state.
    void put(int which, float x, float y, float z, float heading) {
        idle(3);  // a key let go is still seen for a frame
        teleport_hero(arena(which), x, y, z, heading);
        damp.vertical_speed = damp.fall_time = 0.0f;
        damp.forward_speed = damp.side_speed = damp.turn_speed = 0.0f;
        damp.jumping = damp.jump_hold_ticks = damp.jump_latch = damp.jump_held = damp.turn_latch = 0;
        damp.climbing = damp.slide = damp.floating = 0;
        damp.look_pitch = 0.0f;
        damp.state_number = damp.state_priority = 0;
        idle(3);  // he lands, and the frame settles
        trace.clear();
        forget_sounds();
    }
    void forget_sounds() {
        headless_sound_clear_calls();
        played.clear();
    }
    bool seen_state(int32_t state) const {
        for (const HeroSample& s : trace)
            if (s.state == state) return true;
        return false;
    }

    // The samples started since the hero was last put down, in order, by their names.
    const std::vector<std::string>& sounds_played() {
        harvest_sounds();
        return played;
    }
    // The names among wanted, in the order they were started.
    std::vector<std::string> sounds_among(const std::set<std::string>& wanted) {
        std::vector<std::string> out;
        for (const std::string& n : sounds_played())
            if (wanted.count(n)) out.push_back(n);
        return out;
    }

    std::vector<HeroSample> trace;

private:
    // The calls kept by the headless device are few: they are read after every frame.
    void harvest_sounds() {
        for (size_t i = 0; i < headless_sound_call_count(); ++i) {
            const HeadlessSoundCall& c = headless_sound_call(i);
            if (c.op == HeadlessSoundOp::Duplicate && c.result == HOST_OK) original[HostSoundBuffer(c.value)] = c.buffer;
            if (c.op != HeadlessSoundOp::Play) continue;
            HostSoundBuffer b = c.buffer;
            if (original.count(b)) b = original[b];
            for (const SoundSample& s : sound_state.samples)
                if (s.channel && s.channel->buffer == b) played.push_back(s.name);
        }
        headless_sound_clear_calls();
    }
    static bool contains(const std::vector<HeroKey>& keys, const HeroKey& k) {
        for (const HeroKey& h : keys)
            if (h.scan == k.scan && h.extended == k.extended) return true;
        return false;
    }
    std::vector<HeroKey> held;
    std::vector<std::string> played;
    std::map<HostSoundBuffer, HostSoundBuffer> original;  // a duplicate's source
};
