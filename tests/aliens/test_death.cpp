// How an alien dies and what hurts it besides the weapons: the kill with and without a
// death program, the explosion's sound, flash, debris and sprite, the fall out of the
// arena, area damage, parts blown off and bullet holes painted into a texture.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "alien_fixture.h"
#include "aliens/death.h"
#include "aliens/drawalien.h"
#include "datakit/sounds.h"
#include "effect_hooks.h"
#include "platform/game_state.h"
#include "platform/memmgr.h"
#include "platform/sound.h"
#include "render/camera_record.h"
#include "render/materials.h"
#include "world/hero.h"
#include "world/ruderuza.h"

using testing::ElementsAre;
using testing::HasSubstr;

// Kills, explodes, drops and damages aliens, then checks the record together with what was asked
// of the effects. This log is shared state: the fakes write calls, damage and thrown meshes into
// it, and its counts of particles and chunks left let a test make these run out. A test loads a
// program first, since types and labels come from it, then creates grunts in the first arena and
// acts on them. The decal tests put a small hole picture in place and compare the skin's texels
// before and after a hit. Where rows of a table would disturb one another, the loop resets or
// restores what they changed.
EffectLog effects;

namespace {

class DeathTest : public EffectCommandTest {
protected:
    // A grunt of the demo's types at a point, with no program and no death program.
    AlienRecord* grunt_at(float x, float y, float z, int id = 1) {
        AlienRecord* a = alien_create(&arena_table[0], x, y, z, id, type("XG"), 0, 0);
        a->stop_frame = -1;
        return a;
    }
    int live_sprites() {
        int n = 0;
        alien_chain_each(&arena_table[0], [&](AlienRecord* q) {
            // Type 0 is the SPRITE type of the loaded file. Together with the live and sprite
            // checks this counts what explosions leave behind and not the grunts.
            n += q->live && q->type_index == 0 && alien_is_sprite(q);
            return true;
        });
        return n;
    }
};

TEST_F(DeathTest, ADeathProgramTakesOverAndASecondKillExplodes) {
    load_program("prog: here | end\nlast: here | end");
    AlienRecord* a = grunt_at(0, 0, 0);
    a->death_program = at("last");
    // A motion and a wait are left running on purpose: the kill has to clear both, or the death
    // program would start in the middle of what the alien was doing.
    a->motion = 43;
    a->wait_timer = 2.0f;
    alien_kill(a);
    EXPECT_EQ(by_value(a->live), 1);
    EXPECT_EQ(by_value(a->health), 0);
    EXPECT_TRUE(a->flags_a & ALIEN_INERT);
    EXPECT_EQ(by_value(a->motion), 0);
    EXPECT_EQ(by_value(a->wait_timer), 0.0f);
    EXPECT_EQ(by_value(a->resume_point), at("last"));
    EXPECT_EQ(by_value(a->wait_resume), at("last"));
    // Taking the program clears the field, and that is what sends the next kill down the other
    // path, to the explosion.
    EXPECT_EQ(by_value(a->death_program), 0u);
    EXPECT_EQ(live_sprites(), 0);

    alien_kill(a);
    EXPECT_EQ(by_value(a->live), 0);
    // The explosion ends the alien and leaves one sprite; the kill that only started the death
    // program left none.
    EXPECT_EQ(live_sprites(), 1);
    // A record that is no longer live is left alone.
    alien_kill(a);
    EXPECT_EQ(live_sprites(), 1);
}

TEST_F(DeathTest, TheFlashGrowsAsTheHeroIsNearerAndStopsAt150) {
    // The rows fit a flash that grows by 1000 over the distance, cut to a whole number and held
    // between 0 and 150. At 10 away 20 becomes 120, and 100 would become 200 but stops at 150. At
    // 2000 the gain of 0.5 is lost, and at 1000 a flash of -5 reaches -4 and is raised to 0. A
    // distance of 0 adds nothing, so there is no division by it.
    struct Case {
        const char* what;
        float hero_x;
        int32_t before, after;
    };
    const Case cases[] = {
        {"at the hero's own position", 0.0f, 20, 20},
        {"10 away", 10.0f, 20, 120},
        {"10 away with a flash on", 10.0f, 100, 150},
        {"right beside him", 0.5f, 0, 150},
        {"far away", 2000.0f, 20, 20},
        {"far away from a flash below 0", 1000.0f, -5, 0},
    };
    load_program("prog: end");
    for (const Case& c : cases) {
        AlienRecord* a = grunt_at(0, 0, 0);
        // The point and the hero share y 0 and z 3, so the distance is just the row's hero_x.
        const float point[3] = {0.0f, 0.0f, 3.0f};
        damp.position[0] = c.hero_x;
        damp.position[1] = 0.0f;
        damp.position[2] = 3.0f;
        damp.flash = c.before;
        alien_explode(a, point, 0.0f);
        EXPECT_EQ(damp.flash, c.after) << c.what;
    }
}

TEST_F(DeathTest, TheExplosionSoundsItsOwnDeathSoundOrExplode) {
    ASSERT_EQ(voices_init(1), 1);
    const datakit::Bytes wave = datakit::wave_file(datakit::synth_tone(300.0, 0.5, 11025, 8, 6000));
    // Both samples use the same wave, so the test tells them apart by the sample a voice plays and
    // not by its sound.
    SoundSample* explode = SndAddSample("EXPLODE", wave.data(), uint32_t(wave.size()), 0x7FFF, 0);
    SoundSample* bang = SndAddSample("BANG", wave.data(), uint32_t(wave.size()), 0x7FFF, 0);
    ASSERT_TRUE(explode && bang);
    level_sounds[SND_EXPLODE] = explode;
    load_program("prog: end\nbang: .str \"BANG\"\nnone: .str \"QUIET\"");
    struct Case {
        const char* what;
        const char* label;
        SoundSample* heard;
    };
    const Case cases[] = {
        {"no death sound", nullptr, explode},
        {"its own", "bang", bang},
        {"one no bank holds", "none", explode},
    };
    for (const Case& c : cases) {
        // Voices of the row before would otherwise still be found and answer for this row.
        SndStopAll();
        AlienRecord* a = grunt_at(0, 0, 0);
        // The field holds the label's value plus 1. The row without a label leaves the field as
        // creation set it.
        if (c.label) a->death_sound = at(c.label) + 1;
        alien_kill(a);
        EXPECT_NE(SndFindVoice(c.heard), nullptr) << c.what;
        // The other sample must stay silent, so a death sound replaces the explosion's and does
        // not play on top of it.
        EXPECT_EQ(SndFindVoice(c.heard == bang ? explode : bang), nullptr) << c.what;
    }
    SndShutdown();
}

TEST_F(DeathTest, DebrisComesFromTheVariantsPartsOrAsSixteenPieces) {
    struct Case {
        const char* what;
        bool variant;
        bool head_hidden;
        // The blow-off option decides about the particles here; the variant's parts are thrown
        // with it on or off.
        int blow_off;
        int particles_left;
        int chunks_left;
        std::vector<std::string> expected_prefixes;  // the calls, as prefixes, in order
    };
    const std::string debris = "debris ";
    const Case cases[] = {
        {"the variant's three parts and 32 particles", true, false, 1, 1000, 1000,
         {"alloc 30", "part 1 XG1_BODY", "alloc 30", "part 2 XG1_HEAD", "alloc 30", "part 3 XG_GUN"}},
        {"a part hidden on the alien is left out", true, true, 0, 1000, 1000,
         {"alloc 30", "part 1 XG1_BODY", "alloc 30", "part 2 XG_GUN"}},
        {"particles stop at the first that cannot be made", true, true, 1, 3, 1000,
         {"alloc 30", "part 1 XG1_BODY", "alloc 30", "part 2 XG_GUN"}},
        {"no variant: 16 pieces at priority 20", false, false, 1, 1000, 1000, {}},
        {"no chunk to be had", false, false, 1, 1000, 0, {}},
    };
    for (const Case& c : cases) {
        load_program("prog: end");
        install_effect_fakes();
        effects.particles_left = c.particles_left;
        effects.chunks_left = c.chunks_left;
        game_state.blow_off = c.blow_off;
        // The variant is another enemy type whose model supplies the debris parts, held as a
        // handle in the enemy table.
        if (c.variant) enemy_table[type("XG")].variant = enemy_model_handle(type("XGD"));
        AlienRecord* a = grunt_at(2, 3, 0);
        // Bit 1 is the second part, the head. It is hidden on the alien itself, yet the matching
        // part of the variant's model is what gets left out.
        if (c.head_hidden) a->hidden_parts |= 1u << 1;
        alien_kill(a);
        int particles = effects.count("particle from"), refused = effects.count("particle none");
        if (c.variant) {
            // Just the leading calls are compared, because the particle calls come after the
            // parts.
            const std::vector<std::string> parts(effects.calls.begin(), effects.calls.begin() + long(c.expected_prefixes.size()));
            EXPECT_EQ(parts, c.expected_prefixes) << c.what;
            // With 1000 particles to be had all 32 are made and none refused. With 3 left, 3 are
            // made and the fourth request fails.
            const int made = c.blow_off ? std::min(32, c.particles_left) : 0;
            EXPECT_EQ(particles, made) << c.what;
            // One refusal and not 29: the loop gives up at the first particle it cannot have.
            EXPECT_EQ(refused, c.blow_off && c.particles_left < 32 ? 1 : 0) << c.what;
            EXPECT_EQ(effects.count(debris), 0) << c.what;
        } else {
            // Sixteen chunks are asked for even when none can be had, so a refused chunk does not
            // stop this loop as a refused particle stops the other.
            EXPECT_EQ(effects.count("alloc 20"), 16) << c.what;
            EXPECT_EQ(effects.count(debris), c.chunks_left ? 16 : 0) << c.what;
            if (c.chunks_left) {
                EXPECT_THAT(effects.calls, testing::Contains("debris 1 at 2.00 3.00 0.00 size 1.00 colours 48 16")) << c.what;
            }
            // Plain debris brings no particles, although both of these rows have the blow-off
            // option on.
            EXPECT_EQ(particles, 0) << c.what;
        }
    }
}

TEST_F(DeathTest, AnOverlayVariantThatCannotBeResolvedMeansPlainDebris) {
    load_file(R"(.type "SPRITE" m_sprite
.type "XG" m_xg
.type "XGD" 0
.align 4
m_sprite: .blob m_sprite
m_xg: .blob m_xg
)",
              datakit::demo_command_blobs());
    // The type is known and has a handle, but its model is 0 in the file, so the failure comes
    // when the explosion tries to resolve it.
    enemy_table[type("XG")].variant = enemy_model_handle(type("XGD"));
    AlienRecord* a = grunt_at(0, 0, 0);
    alien_kill(a);
    EXPECT_EQ(effects.count("alloc 20"), 16);
    // The failed variant must leave nothing behind in the model cache.
    EXPECT_EQ(model_cache_count(), 0);
    EXPECT_THAT(log(), HasSubstr("Failed to resolve overlay alien XGD"));
}

TEST_F(DeathTest, TheSpriteLeftBehindIsAsTallAsTheAlienWas) {
    using datakit::ModelDesc;
    ModelDesc upright = datakit::demo_enemy_types()[0].model;
    ModelDesc flat;
    flat.textures = {"EXPLO"};
    datakit::ModelPartDesc lying{"SPRITE", {}, {}};
    // All four corners lie at z 0, so this sprite has no height to divide by.
    datakit::add_part_quad(lying, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, 0, 32.0, 32.0);
    flat.parts = {lying};
    ModelDesc partless;
    partless.textures = {"EXPLO"};
    struct Case {
        const char* what;
        ModelDesc sprite;
        // The expected scale is the alien's height over the sprite's, times 1.5: 2.75 / 2 * 1.5 =
        // 2.0625. A sprite with no height, or with no parts to measure, is scaled by the alien's
        // height alone: 2.75 * 1.5 = 4.125.
        float scale;
    };
    // The grunt stands 2.75 tall; the demo's sprite is 2 tall.
    const Case cases[] = {
        {"the sprite's own height", upright, 2.75f / 2.0f * 1.5f},
        {"a flat sprite", flat, 2.75f * 1.5f},
        {"a sprite without parts", partless, 2.75f * 1.5f},
    };
    // The eye is 20 away along y and 7 above the explosion point at z 3. The pitch checked below
    // comes from these numbers: 7 + 5 = 12 up over 20 across, about 31 degrees.
    camera.eye[0] = 0.0f;
    camera.eye[1] = -20.0f;
    camera.eye[2] = 10.0f;
    for (const Case& c : cases) {
        std::map<std::string, datakit::Bytes> blobs = datakit::demo_command_blobs();
        blobs["m_sprite"] = datakit::model_block(c.sprite);
        use_materials(datakit::demo_enemy_materials());
        load_file(".type \"SPRITE\" m_sprite\n.type \"XG\" m_xg\n.align 4\nm_sprite: .blob m_sprite\nm_xg: .blob m_xg\n",
                  blobs);
        AlienRecord* a = grunt_at(0, 0, 0);
        // Pins the height that the expected scales are worked out from, so a changed demo model
        // fails here first.
        ASSERT_FLOAT_EQ(a->box[5] - a->box[2], 2.75f) << c.what;
        const float point[3] = {0.0f, 0.0f, 3.0f};
        alien_explode(a, point, 123.0f);
        // The sprite must be a record of its own, made after the grunt, and not the grunt turned
        // into a sprite.
        AlienRecord* s = newest();
        ASSERT_NE(s, a) << c.what;
        EXPECT_TRUE(alien_is_sprite(s)) << c.what;
        EXPECT_EQ(by_value(s->type_index), 0) << c.what;
        EXPECT_EQ(by_value(s->health), 0) << c.what;
        EXPECT_TRUE(s->flags_a & ALIEN_INERT) << c.what;
        EXPECT_EQ(by_value(s->anim_frame), -1) << c.what;
        EXPECT_EQ(by_value(s->heading), 123.0f) << c.what;
        // Both headings are set to the same value, so the sprite has no turn between its previous
        // heading and its present one.
        EXPECT_EQ(by_value(s->previous_heading), 123.0f) << c.what;
        // 5 above the eye's drop to the point, 20 across.
        EXPECT_NEAR(s->pitch, std::atan2(12.0, 20.0) * 180.0 / M_PI, 1e-3) << c.what;
        EXPECT_FLOAT_EQ(s->scale, c.scale) << c.what;
        EXPECT_TRUE(std::isfinite(s->scale)) << c.what;
    }
}

TEST_F(DeathTest, AnAlienThatFallsOutIsRemovedOrHeldForItsDeathProgram) {
    load_program("prog: end\nlast: here | end");
    // The floor at -10 sets the limit: 200 below it is -210. A grunt at -300 is past that and is
    // held at -160, which is 150 below the floor, while one at -100 keeps its place.
    arena_table[0].bounds_min[2] = -10.0f;
    struct Case {
        const char* what;
        float z;
        bool death_program;
        bool live;
        // Not looked at for an alien that is removed.
        float z_after;
        bool walker;
    };
    const Case cases[] = {
        {"no death program", -300.0f, false, false, 0.0f, false},
        {"far below, with one", -300.0f, true, true, -160.0f, false},
        {"not yet 200 below, with one", -100.0f, true, true, -100.0f, true},
    };
    for (const Case& c : cases) {
        AlienRecord* a = grunt_at(0, 0, c.z);
        a->flags_a |= ALIEN_WALKER;
        a->velocity[2] = -40.0f;
        if (c.death_program) a->death_program = at("last");
        alien_fall_out(a);
        EXPECT_EQ(by_value(a->live == 1), c.live) << c.what;
        if (!c.live) continue;
        EXPECT_EQ(by_value(a->resume_point), at("last")) << c.what;
        EXPECT_TRUE(a->flags_a & ALIEN_INERT) << c.what;
        EXPECT_EQ(by_value(a->position[2]), c.z_after) << c.what;
        // Holding the alien takes away its walker flag and its fall speed together, so it stays
        // put while the death program runs. Above the limit both are kept and it goes on falling.
        EXPECT_EQ(by_value((a->flags_a & ALIEN_WALKER) != 0), c.walker) << c.what;
        EXPECT_EQ(by_value(a->velocity[2]), c.walker ? -40.0f : 0.0f) << c.what;
    }
}

TEST_F(DeathTest, AreaDamageHurtsTheHeroOncePerTouchingPart) {
    struct Case {
        const char* what;
        // The three minimums come first, then the three maximums. The row from z 2.3 up clears the
        // body at 2.2 and the gun at 1.65, and so meets the head alone.
        float hero_box[6];
        uint32_t hidden;
        int calls;
    };
    // The grunt: body 0..2.2 high, head 2.25..2.75, gun at 1.45..1.65 reaching x 1.3, and
    // its three armour pieces about the body.
    const Case cases[] = {
        {"all six parts", {-1, -1, -1, 2, 2, 3}, 0, 6},
        {"a hidden part is not counted", {-1, -1, -1, 2, 2, 3}, 1u << 1, 5},
        {"only the head reaches up there", {-1, -1, 2.3f, 1, 1, 3}, 0, 1},
        {"a box the alien's own does not touch", {5, 5, 0, 6, 6, 2}, 0, 0},
    };
    load_program("prog: end");
    for (const Case& c : cases) {
        effects.damage.clear();
        AlienRecord* a = grunt_at(0, 0, 0);
        a->hidden_parts = c.hidden;
        for (int k = 0; k < 6; ++k) damp.hero_box[k] = c.hero_box[k];
        // The result tells whether anything was hit, not how often: six touching parts still give
        // 1.
        EXPECT_EQ(alien_area_damage(a, AREA_HERO, 7, 0), c.calls ? 1 : 0) << c.what;
        // The damage is not shared out among the parts: each touching one deals the full 7, so six
        // of them cost the hero 42.
        EXPECT_EQ(effects.damage, std::vector<int>(size_t(c.calls), 7)) << c.what;
    }
}

TEST_F(DeathTest, AreaDamageHitsTheOtherAliensItTouches) {
    load_program("prog: end");
    // Shrinks the hero's box to a far point, well away from all the grunts.
    for (int k = 0; k < 6; ++k) damp.hero_box[k] = 100.0f;
    AlienRecord* dies = grunt_at(0.5f, 0, 0, 2);
    dies->health = 5;
    AlienRecord* hurt = grunt_at(1.0f, 0, 0, 3);
    hurt->health = 30;
    AlienRecord* tough = grunt_at(0.0f, 0.5f, 0, 4);
    // A health this high is not reduced, though the alien still gets its hit event as the others
    // do.
    tough->health = 65000;
    AlienRecord* inert = grunt_at(0.0f, -0.5f, 0, 5);
    inert->flags_a |= ALIEN_INERT;
    AlienRecord* ghost = grunt_at(0.2f, 0.2f, 0, 6);
    ghost->flags_b |= ALIEN_INTANGIBLE;
    AlienRecord* far = grunt_at(3.0f, 0, 0, 7);
    AlienRecord* a = grunt_at(0, 0, 0, 1);
    a->heading = 45.0f;
    a->pitch = 7.0f;
    EXPECT_EQ(alien_area_damage(a, AREA_ALIENS, 10, 0), 1);
    EXPECT_EQ(by_value(dies->live), 0);
    EXPECT_EQ(by_value(hurt->health), 20);
    EXPECT_EQ(by_value(hurt->hit_event), 253);
    // The field is a signed byte, so 252 is stored as -4 and the expected value has to be cast the
    // same way.
    EXPECT_EQ(by_value(hurt->hit_kind), int8_t(252));
    // The heading and pitch are those of the alien that deals the damage, which is why it was
    // given 45 and 7 above.
    EXPECT_EQ(by_value(hurt->hit_heading), 45.0f);
    EXPECT_EQ(by_value(hurt->hit_pitch), 7.0f);
    EXPECT_EQ(by_value(tough->health), 65000);
    EXPECT_EQ(by_value(tough->hit_event), 253);
    for (const AlienRecord* q : {inert, ghost, far}) {
        // The health of 10 is what a new grunt starts with, so these three were neither hurt nor
        // told of a hit.
        EXPECT_EQ(by_value(q->health), 10) << q->id;
        EXPECT_EQ(by_value(q->hit_event), 0) << q->id;
    }
    // The alien's own box touches itself, so it has to be left out of its own search.
    EXPECT_EQ(by_value(a->health), 10);
    EXPECT_TRUE(effects.damage.empty());

    // Scaled up three times its box reaches the one further off; the self-kill option then
    // ends the alien too.
    a->area_scale = 3.0f;
    EXPECT_EQ(alien_area_damage(a, AREA_ALIENS, 1, AREA_SELF_KILL), 1);
    // The grunt 3 away goes from 10 to 9. At a scale of 1 the same box did not reach it.
    EXPECT_EQ(by_value(far->health), 9);
    EXPECT_EQ(by_value(a->live), 0);
    // Nothing hit: the option does nothing.
    AlienRecord* alone = grunt_at(50, 50, 0, 8);
    // Both kinds of target are asked for and neither is near, so the result is 0 and the self-kill
    // option has nothing to act on.
    EXPECT_EQ(alien_area_damage(alone, AREA_ALIENS | AREA_HERO, 1, AREA_SELF_KILL), 0);
    EXPECT_EQ(by_value(alone->live), 1);
    EXPECT_EQ(by_value(alone->health), 10);
}

TEST_F(DeathTest, NamedPartsAreBlownOffAsOneMesh) {
    struct Case {
        const char* what;
        const char* program;
        int blow_off;
        bool thrown;
        // Which sprite setting came with the thrown mesh; -1 stands for no throw.
        int sprite;
        // Parts as bits: the head is part 1 and the gun part 2, so 2 + 4 = 6.
        uint32_t blown;
    };
    const Case cases[] = {
        {"mode 0", "blowoff 0 [\"XG1_HEAD\" \"XG_GUN\"]", 1, true, 0, 6},
        {"mode 1 leaves a sprite", "blowoff 1 [\"XG1_HEAD\" \"XG_GUN\"]", 0, true, 1, 6},
        {"mode 2 with the option on", "blowoff 2 [\"XG1_HEAD\" \"XG_GUN\"]", 1, true, 0, 6},
        {"mode 2 with the option off", "blowoff 2 [\"XG1_HEAD\" \"XG_GUN\"]", 0, false, -1, 0},
        {"a mode of no meaning", "blowoff 3 [\"XG1_HEAD\" \"XG_GUN\"]", 1, false, -1, 0},
        {"names no part has", "blowoff 0 [\"ARM\" \"LEG\"]", 1, false, -1, 0},
    };
    for (const Case& c : cases) {
        // The commands after the blow-off are part of the test: show asks for all parts back, and
        // rank leaves a trace that can be read afterwards.
        load_program(std::string("prog: ") + c.program + " | show [\"ALL\"] | rank 5 | end");
        install_effect_fakes();
        game_state.blow_off = c.blow_off;
        AlienRecord* a = grunt();
        alien_run_commands(a);
        // The list is stepped over whatever happened: the commands behind it ran.
        EXPECT_EQ(by_value(a->rank), 5) << c.what;
        EXPECT_EQ(by_value(a->blown_parts), c.blown) << c.what;
        // Still equal to the blown parts after show "ALL" has run, so a part that was blown off
        // cannot be shown again.
        EXPECT_EQ(by_value(a->hidden_parts), c.blown) << c.what;
        // Two parts go into one chunk, which makes one request and not two.
        EXPECT_EQ(effects.count("alloc"), c.thrown ? 1 : 0) << c.what;
        EXPECT_EQ(effects.blowoff != nullptr, c.thrown) << c.what;
        EXPECT_EQ(effects.blowoff_sprite, c.sprite) << c.what;
        effects.release();
    }
}

TEST_F(DeathTest, TheBlownOffMeshHoldsThePartsAroundTheFirstOnesCentre) {
    load_program("prog: blowoff 0 [\"XG1_HEAD\" \"XG_GUN\"] | end");
    AlienRecord* a = grunt();
    const ModelPart* parts = parts_of(a);
    // Copied before the command runs, so the mesh is compared with the parts as they were.
    const ModelPart head = parts[1], gun = parts[2];
    alien_run_commands(a);
    ASSERT_NE(effects.blowoff, nullptr);
    const ModelPart& mesh = *effects.blowoff;
    EXPECT_STREQ(mesh.name, "BLOWOFF");
    EXPECT_EQ(by_value(mesh.vertex_count), head.vertex_count + gun.vertex_count);
    EXPECT_EQ(by_value(mesh.face_count), head.face_count + gun.face_count);
    const Vertex* hv = mem_ref<Vertex>(head.vertices, uint64_t(head.vertex_count));
    const Vertex* gv = mem_ref<Vertex>(gun.vertices, uint64_t(gun.vertex_count));
    float centre[3] = {};
    // The centre is the average of the head's vertices, not the middle of its box, so crowded
    // vertices pull it towards them.
    for (int i = 0; i < head.vertex_count; ++i) {
        centre[0] += hv[i].x / float(head.vertex_count);
        centre[1] += hv[i].y / float(head.vertex_count);
        centre[2] += hv[i].z / float(head.vertex_count);
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(effects.blowoff_offset[k], centre[k], 1e-5f) << k;
    const Vertex* mv = mem_ref<Vertex>(mesh.vertices, uint64_t(mesh.vertex_count));
    ASSERT_NE(mv, nullptr);
    EXPECT_NEAR(mv[0].x, hv[0].x - centre[0], 1e-5f);
    // The gun's vertices start right behind the head's and are moved by the head's centre, not
    // their own. This keeps the two parts in the same place relative to each other.
    EXPECT_NEAR(mv[head.vertex_count].z, gv[0].z - centre[2], 1e-5f);
    // The gun's faces follow the head's, their corners moved past the head's vertices.
    const Polygon* mf = mem_ref<Polygon>(mesh.faces, uint64_t(mesh.face_count));
    const Polygon* gf = mem_ref<Polygon>(gun.faces, uint64_t(gun.face_count));
    ASSERT_TRUE(mf && gf);
    const Polygon first_gun = mf[head.face_count], own = gf[0];
    // Corners are indices into the joined vertex list. If the head had 8 vertices, corner 3 of the
    // gun would become 11; left at 3 it would point into the head.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(first_gun.corners[k], own.corners[k] + head.vertex_count) << k;
    EXPECT_EQ(by_value(first_gun.colour), by_value(own.colour));
    EXPECT_EQ(by_value(first_gun.uv[2][1]), by_value(own.uv[2][1]));
}

TEST_F(DeathTest, AMeshNoChunkTakesIsGivenBack) {
    load_program("prog: blowoff 0 [\"XG1_HEAD\"] | end");
    AlienRecord* a = grunt();
    testing::internal::CaptureStdout();
    MemLeakReport();
    // The leak report is text on standard output. Taking it before and after the command and
    // comparing the two shows whether a block was left allocated.
    const std::string before = testing::internal::GetCapturedStdout();
    // With no chunk to be had the finished mesh has no taker, so the command has to free it
    // itself.
    effects.chunks_left = 0;
    alien_run_commands(a);
    EXPECT_EQ(effects.calls, std::vector<std::string>{"alloc 30 none"});
    // The head counts as blown off even though nothing was thrown.
    EXPECT_EQ(by_value(a->blown_parts), 2u);
    testing::internal::CaptureStdout();
    MemLeakReport();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), before);
}

// The bullet hole lands on the texel of the hit point of the face's texture.
class DecalTest : public DeathTest {
protected:
    void SetUp() override {
        DeathTest::SetUp();
        load_program("prog: end");
        std::memset(hole, HOLE, sizeof hole);
        // The picture is a member of the fixture, so it outlives the calls that paint from it. Its
        // 3 by 3 texels all hold the one value, which makes a painted texel easy to recognise.
        level_pictures.bullet_hole = hole;
        level_pictures.bullet_hole_width = level_pictures.bullet_hole_height = 3;
        level_pictures.bullet_hole_size = 9;
        skin = material_find("XGSKIN");
        ASSERT_NE(skin, nullptr);
        // Points at the material's own texels, so what the painting writes can be read here
        // directly.
        texels = material_texels(*skin);
        ASSERT_NE(texels, nullptr);
    }
    // The hit at the middle of face f of part p, in world space; the texel it maps to.
    void aim(AlienRecord* a, int p, int f, int* tx, int* ty) {
        const ModelPart& part = parts_of(a)[p];
        const Polygon face = mem_ref<Polygon>(part.faces, uint64_t(part.face_count))[f];
        const Vertex* v = mem_ref<Vertex>(part.vertices, uint64_t(part.vertex_count));
        float local[3] = {}, u = 0, w = 0;
        // The mean of the three corners lies inside the triangle, and the mean of their texture
        // coordinates is the texel found there. Both must use the same weights, or the expected
        // texel would not belong to the point.
        for (int c = 0; c < 3; ++c) {
            const Vertex corner = v[face.corners[c]];
            local[0] += corner.x / 3.0f;
            local[1] += corner.y / 3.0f;
            local[2] += corner.z / 3.0f;
            u += face.uv[c][0] / 3.0f;
            w += face.uv[c][1] / 3.0f;
        }
        // The matrix must be up to date. After a change of heading or scale the caller has to run
        // alien_update_transform before it aims.
        const Matrix34 m = a->world_matrix;
        float world[3];
        transform_point(m, local, world);
        for (int k = 0; k < 3; ++k) a->hit_point[k] = world[k];
        // Parts are counted from 1 here so that 0 can mean no hit part, while the face number
        // below counts from 0.
        a->hit_part = uint8_t(p + 1);
        a->hit_face = f;
        *tx = int(u) & skin->u_mask;
        *ty = int(w) & (skin->v_mask >> skin->log2_width);
    }
    // The texels that changed, as indices.
    std::vector<int> changed(const std::vector<uint8_t>& before) const {
        std::vector<int> out;
        // Compares against the caller's copy, so the copy must cover the whole texture for a stray
        // write to be noticed.
        for (size_t i = 0; i < before.size(); ++i)
            if (texels[i] != before[i]) out.push_back(int(i));
        return out;
    }
    static constexpr uint8_t HOLE = 251;
    uint8_t hole[9];
    Material* skin = nullptr;
    uint8_t* texels = nullptr;
};

TEST_F(DecalTest, AHitPaintsAHoleAtItsPointOfTheTexture) {
    struct Case {
        const char* what;
        float heading, scale;
    };
    const Case cases[] = {{"standing", 0.0f, 1.0f}, {"turned and twice the size", 90.0f, 2.0f}};
    for (const Case& c : cases) {
        AlienRecord* a = grunt_at(4, 5, 0);
        a->heading = c.heading;
        a->scale = c.scale;
        // The heading and scale were changed after the alien was made, so its matrix has to be
        // rebuilt before the aim goes through it.
        alien_update_transform(a);
        int x = 0, y = 0;
        aim(a, 0, 0, &x, &y);  // the body's top, textured with the skin
        const std::vector<uint8_t> before(texels, texels + skin->width * skin->height);
        paint_hit_decal(a);
        // Texels are stored row by row, so the index is y times the width plus x.
        EXPECT_EQ(texels[y * skin->width + x], HOLE) << c.what;
        const std::vector<int> moved = changed(before);
        EXPECT_GE(moved.size(), 1u) << c.what;
        // A 3 by 3 picture can change nine texels at most. Those that already held the value would
        // not show up as changed.
        EXPECT_LE(moved.size(), 9u) << c.what;
        for (int i : moved) {
            // The remainder gives the column and the quotient the row, so the two checks keep the
            // hole within one texel of the hit point both ways.
            EXPECT_LE(std::abs(i % skin->width - x), 1) << c.what;
            EXPECT_LE(std::abs(i / skin->width - y), 1) << c.what;
        }
        // The skin is shared by the rows, and an old hole would hide what the next row paints.
        std::memcpy(texels, before.data(), before.size());
    }
}

TEST_F(DecalTest, AHitThatNamesNoTexturedFaceLeavesTheTextureAlone) {
    struct Case {
        const char* what;
        // Takes the alien and the material, since one of the rows spoils the texture and the rest
        // spoil the hit.
        std::function<void(AlienRecord&, Material&)> spoil;
    };
    const Case cases[] = {
        {"no hit part", [](AlienRecord& a, Material&) { a.hit_part = 0; }},
        {"a part the model lacks", [](AlienRecord& a, Material&) { a.hit_part = 4; }},
        {"a face past the part's", [](AlienRecord& a, Material&) { a.hit_face = 36; }},
        {"a face below 0", [](AlienRecord& a, Material&) { a.hit_face = -1; }},
        {"a flat-coloured face", [](AlienRecord& a, Material&) { a.hit_face = 12; }},  // a leg
        {"a texture that takes no marks", [](AlienRecord&, Material& m) { m.flags |= 0x02; }},
        {"a scale of 0", [](AlienRecord& a, Material&) { a.scale = 0.0f; }},
    };
    for (const Case& c : cases) {
        AlienRecord* a = grunt_at(0, 0, 0);
        int x = 0, y = 0;
        aim(a, 0, 0, &x, &y);
        // The flags belong to the shared skin, so the row that sets one must not leave it on for
        // the rows after it.
        const int32_t flags = skin->flags;
        // Comes after the aim, so the hit was good until one thing about it was changed. The scale
        // of 0 is set here too, after the world point was worked out with the proper one.
        c.spoil(*a, *skin);
        const std::vector<uint8_t> before(texels, texels + skin->width * skin->height);
        paint_hit_decal(a);
        EXPECT_TRUE(changed(before).empty()) << c.what;
        skin->flags = flags;
    }
}

TEST_F(DecalTest, AFaceNumberPastThePartsCountPaintsNothing) {
    AlienRecord* a = grunt_at(0, 0, 0);
    int x = 0, y = 0;
    aim(a, 0, 1, &x, &y);  // a face of the body's skin
    const std::vector<uint8_t> before(texels, texels + skin->width * skin->height);
    paint_hit_decal(a);
    // Without this the last check would prove nothing, as the face might never have taken a hole.
    ASSERT_FALSE(changed(before).empty());  // the face takes a hole
    std::memcpy(texels, before.data(), before.size());
    // The part's record holds fewer faces than the hit names: the face behind is not its own.
    ModelPart& torso = parts_of(a)[0];
    const int32_t faces = torso.face_count;
    // With a count of 1 the only valid face is 0. Face 1 is the first one past the end, although
    // its data still lies in memory.
    torso.face_count = 1;
    paint_hit_decal(a);
    // Put back before the check, so the shared model is whole again whatever the result.
    torso.face_count = faces;
    EXPECT_TRUE(changed(before).empty());
}

TEST(EdgeParameter, WhereALineCrossesAnEdge) {
    struct Case {
        const char* what;
        float p[3], q[3], r[3], s[3];
        // The two axes the crossing is worked out on; the third is ignored.
        int i, j;
        // The place of the crossing along p to q, as a fraction. From z 0 to z 4 a crossing at z 1
        // gives 0.25. It is not held to the edge: x 3 on an edge of length 2 gives 1.5. Parallel
        // lines give -1.
        float t;
    };
    const Case cases[] = {
        {"the middle of the edge", {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, 0, 1, 0.5f},
        {"beyond its end", {0, 0, 0}, {2, 0, 0}, {3, -1, 0}, {3, 1, 0}, 0, 1, 1.5f},
        {"on the y and z axes", {5, 0, 0}, {5, 0, 4}, {5, -2, 1}, {5, 2, 1}, 1, 2, 0.25f},
        {"parallel", {0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}, 0, 1, -1.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(edge_parameter_2d(c.p, c.q, c.r, c.s, c.i, c.j), c.t) << c.what;
}

TEST_F(DeathTest, TheHerosGunKillsThroughTheOneKill) {
    load_program("prog: end");
    // The test does not set this hook itself, so it must already have been connected by the time
    // the hero's gun calls it.
    ASSERT_NE(hero_hooks.alien_kill, nullptr);
    AlienRecord* a = grunt_at(0, 0, 0);
    hero_hooks.alien_kill(a);
    EXPECT_EQ(by_value(a->live), 0);
    // The same outcome as a direct kill of an alien without a death program: the record is dead
    // and one sprite is left.
    EXPECT_EQ(live_sprites(), 1);
}

}  // namespace
