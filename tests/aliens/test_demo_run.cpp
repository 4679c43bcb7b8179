// The demo level run through the main loop with a scripted hero who kills its grunts as the
// hero's gun will: each plays its death program, then explodes with its sound, a flash,
// the debris of its variant and a bullet hole where it was hit; PLAZA cleared, the door to
// CLINK unlocks and slides open with its sounds, goes with the hero into CLINK and shuts
// behind him; TOWER's last grunt dead, the level asks for its end and the loop ends it.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "aliens/alienhooks.h"
#include "aliens/doors.h"
#include "aliens/tr_alcmd.h"
#include "datakit/cmdasm.h"
#include "demo_aliens.h"
#include "effect_hooks.h"
#include "render/materials.h"
#include "world/frame_fixture.h"

namespace {

class DemoRunTest : public LevelFrameTest {
protected:
    void SetUp() override {
        LevelFrameTest::SetUp();
        aliens_install();
        install_effect_fakes();
        alien_hooks.damage_player = damage_player;
        game_state.blow_off = 1;
        labels = datakit::demo_command_assembly().labels;
    }
    void TearDown() override {
        effects.release();
        LevelFrameTest::TearDown();
    }
    // What was heard this frame of the door's and the explosion's samples.
    std::string heard() {
        std::string out;
        for (const char* name : {"EXPLODE", "DOORUP", "DOOROPEN", "DOORSHUT"}) {
            SoundSample* s = SndFindSample(name);
            if (s && SndFindVoice(s)) {
                out += std::string(out.empty() ? "" : " ") + name;
                SndStopSample(s);
            }
        }
        return out;
    }
    AlienRecord* the_door() {
        for (int a : {PLAZA, CLINK})
            if (AlienRecord* d = demo_alien(arena(a), "DOOR")) return d;
        return nullptr;
    }
    // Kills the grunt as the hero's gun does and runs frames until it has exploded.
    void kill(AlienRecord* grunt, int* max_flash, bool* exploded_heard) {
        ASSERT_NE(hero_hooks.alien_kill, nullptr);
        hero_hooks.alien_kill(grunt);
        EXPECT_EQ(by_value(grunt->live), 1);
        EXPECT_EQ(by_value(grunt->resume_point), labels.at("xg_die"));
        EXPECT_EQ(by_value(grunt->health), 0);
        for (int i = 0; i < 40 && grunt->live; ++i) {
            pass();
            *max_flash = std::max(*max_flash, damp.flash);
            *exploded_heard = *exploded_heard || heard().find("EXPLODE") != std::string::npos;
        }
        EXPECT_EQ(by_value(grunt->live), 0);
    }
    std::map<std::string, uint32_t> labels;
};

TEST_F(DemoRunTest, GruntsDieTheDoorOpensAndTowersLastKillEndsTheLevel) {
    start_walk({{12.5f, -30.0f}});
    frame_fixture::script().pace = 0.0f;
    pass();
    AlienRecord* guard = demo_alien(arena(PLAZA), "XG", 1);
    AlienRecord* watcher = demo_alien(arena(PLAZA), "XG", 3);
    AlienRecord* door = the_door();
    ASSERT_TRUE(guard && watcher && door);
    EXPECT_EQ(by_value(door->arena), arena_handle(arena(PLAZA)));
    EXPECT_EQ(kind_u32(*door, KIND_DOOR_ARENA), arena_handle(arena(CLINK)));
    EXPECT_EQ(kind_u32(*door, KIND_DOOR_STATE) & 0xFF, uint32_t(DOOR_CLOSED | DOOR_LOCKED | DOOR_PASSABLE_OPEN));

    // A hit on the guard's chest: its program paints the hole into the grunts' skin.
    Material* skin = material_find("XGSKIN");
    ASSERT_NE(skin, nullptr);
    const std::vector<uint8_t> skin_before(material_texels(*skin), material_texels(*skin) + 32 * 32);
    ASSERT_TRUE(demo_shoot(guard));
    pass();
    EXPECT_NE(std::vector<uint8_t>(material_texels(*skin), material_texels(*skin) + 32 * 32), skin_before);

    int flash = 0;
    bool boom = false;
    kill(guard, &flash, &boom);
    EXPECT_TRUE(boom);
    EXPECT_GT(flash, 20);  // 23.8 away: 1000 / 23.8 less a frame's fading
    // Its variant's six parts (with its three armour pieces) fly, and 32 particles with them.
    EXPECT_EQ(effects.count("part "), 6);
    EXPECT_EQ(effects.count("particle from"), 32);
    // The sprite it left shows its frames and goes.
    EXPECT_NE(demo_alien(arena(PLAZA), "SPRITE"), nullptr);
    // One grunt left: the door stays locked.
    EXPECT_TRUE(kind_u32(*door, KIND_DOOR_STATE) & DOOR_LOCKED);

    flash = 0;
    boom = false;
    kill(watcher, &flash, &boom);
    EXPECT_TRUE(boom);
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_EQ(damp.global_flags & 0x2u, 0x2u);
    EXPECT_FALSE(kind_u32(*door, KIND_DOOR_STATE) & DOOR_LOCKED);

    // To the door, through it into CLINK, and north into TOWER.
    frame_fixture::Script& s = frame_fixture::script();
    s.path = {{12.5f, -30.0f}, {12.5f, -22.0f}, {4.0f, -20.0f}, {-3.0f, -20.0f}, {-12.0f, -18.0f},
              {-15.0f, -8.0f},  {-15.0f, 6.0f},  {-15.0f, 18.0f}, {-22.0f, 34.0f}};
    s.next = 1;
    s.pace = 0.75f;
    s.done = false;
    std::string sounds;
    std::vector<uint8_t> states;
    bool passable_when_open = true, carried = false, shut_behind = false;
    for (int frame = 0; frame < 200 && !s.done; ++frame) {
        pass();
        const std::string h = heard();
        if (!h.empty()) sounds += (sounds.empty() ? "" : " ") + h;
        const uint8_t state = uint8_t(kind_u32(*door, KIND_DOOR_STATE) & 0x0F);
        if (states.empty() || states.back() != state) states.push_back(state);
        if (state == DOOR_OPEN) passable_when_open = passable_when_open && (door->flags_a & ALIEN_NONSOLID);
        if (cur() == arena(CLINK) && door->arena == arena_handle(arena(CLINK))) {
            carried = true;
            EXPECT_EQ(kind_u32(*door, KIND_DOOR_ARENA), arena_handle(arena(PLAZA)));
            EXPECT_EQ(by_value(door->heading), 0.0f);  // 180 turned about
        }
        shut_behind = shut_behind || (carried && state == DOOR_CLOSED);
    }
    EXPECT_TRUE(s.done);
    EXPECT_EQ(states, (std::vector<uint8_t>{DOOR_CLOSED, DOOR_OPENING, DOOR_OPEN, DOOR_CLOSING, DOOR_CLOSED}));
    EXPECT_EQ(sounds, "DOORUP DOOROPEN DOORUP DOORSHUT");
    EXPECT_TRUE(passable_when_open);
    EXPECT_TRUE(carried);
    EXPECT_TRUE(shut_behind);

    // TOWER's only grunt dies: its program asks for the level's end, which the loop acts on.
    ASSERT_EQ(cur(), arena(TOWER));
    for (int i = 0; i < 5 && !demo_alien(arena(TOWER), "XG", 2); ++i) pass();
    AlienRecord* rover = demo_alien(arena(TOWER), "XG", 2);
    ASSERT_NE(rover, nullptr);
    hero_hooks.alien_kill(rover);
    int frames = 0;
    while (!level_complete && frames < 10) {
        pass();
        ++frames;
    }
    EXPECT_EQ(level_complete, 1);
    EXPECT_LE(frames, 2);
    EXPECT_EQ(damp.teleport_arena, 0u);
    pass();
    EXPECT_EQ(level_complete, 0);
    EXPECT_EQ(arena_table, nullptr);  // the level was ended
    EXPECT_EQ(model_copies_in_use(), 0);
}

}  // namespace
