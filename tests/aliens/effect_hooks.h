// Fakes of the parts the deaths, blasts and world commands set off (debris chunks, the
// blast, damage groups, cut-scenes, fans, the hero's damage): each call is noted as a line
// of text, in order, and chunks are handed out as numbers from 1.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "aliens/alienhooks.h"
#include "alien_fixture.h"
#include "aliens/death.h"
#include "platform/game_state.h"
#include "render/model_records.h"

struct EffectLog {
    std::vector<std::string> calls;
    int chunks_given = 0;
    int chunks_left = 1000;      // chunk_alloc gives none once they are used up
    int particles_left = 1000;   // chunk_spawn_particle gives none once they are used up
    // The blown-off mesh of the last chunk_init_blowoff (the fake chunk owns it).
    ModelPart* blowoff = nullptr;
    float blowoff_offset[3] = {};
    int blowoff_sprite = -1;
    std::vector<int> damage;

    void note(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }
    void release() {
        blowoff_free(blowoff);
        blowoff = nullptr;
    }
};
extern EffectLog effects;

inline void EffectLog::note(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    calls.push_back(line);
}

// Every effect hook of alien_hooks filled with its fake, the log emptied (the mesh of a
// test before is given back by its tear-down).
inline void install_effect_fakes() {
    effects = EffectLog{};
    AlienHooks& h = alien_hooks;
    h.chunk_alloc = [](ArenaRecord*, int priority) -> ChunkHandle {
        if (effects.chunks_left <= 0) {
            effects.note("alloc %d none", priority);
            return 0;
        }
        --effects.chunks_left;
        effects.note("alloc %d", priority);
        return ChunkHandle(++effects.chunks_given);
    };
    h.chunk_free = [](ChunkHandle c) { effects.note("free %u", c); };
    h.chunk_init_debris = [](ChunkHandle c, const float p[3], float size, int base, int range) {
        effects.note("debris %u at %.2f %.2f %.2f size %.2f colours %d %d", c, p[0], p[1], p[2], size, base, range);
    };
    h.chunk_spawn_bubble = [](const float p[3], ArenaRecord*) -> ChunkHandle {
        effects.note("bubble at %.2f %.2f %.2f", p[0], p[1], p[2]);
        return 1;
    };
    h.chunk_spawn_particle = [](const Matrix34& m, const float v[3], ArenaRecord*, float size) -> ChunkHandle {
        if (effects.particles_left <= 0) {
            effects.note("particle none");
            return 0;
        }
        --effects.particles_left;
        effects.note("particle from %.2f %.2f %.2f v %.3f %.3f %.3f size %.4f", m.m[0][3], m.m[1][3], m.m[2][3], v[0], v[1],
                     v[2], size);
        return 1;
    };
    h.chunk_attach_jet = [](AlienRecord*, const float p[3], int from, int to) -> ChunkHandle {
        effects.note("jet %d %d at %.2f %.2f %.2f", from, to, p[0], p[1], p[2]);
        return ChunkHandle(++effects.chunks_given);
    };
    h.chunk_init_alien_part = [](ChunkHandle c, AlienRecord*, ModelPart* part, Material**, int32_t) {
        effects.note("part %u %.12s", c, part->name);
    };
    h.chunk_init_blowoff = [](ChunkHandle c, AlienRecord*, ModelPart* block, const float offset[3], int sprite) {
        effects.note("blowoff %u", c);
        effects.release();
        effects.blowoff = block;
        for (int k = 0; k < 3; ++k) effects.blowoff_offset[k] = offset[k];
        effects.blowoff_sprite = sprite;
    };
    h.apply_blast = [](const float p[3], int damage, float radius, int counts, AlienRecord* direct, uint32_t classes,
                       int code) {
        effects.note("blast at %.2f %.2f %.2f damage %d radius %.2f counts %d direct %d classes %x code %d", p[0], p[1],
                     p[2], damage, radius, counts, direct != nullptr, classes, code);
    };
    h.polygon_group_set_colour = [](int group, int colour, ArenaRecord*) { effects.note("colour %d %d", group, colour); };
    h.polygon_group_burst = [](const float c[3], const float d[3]) {
        effects.note("burst %.1f %.1f %.1f dir %.1f %.1f %.1f", c[0], c[1], c[2], d[0], d[1], d[2]);
    };
    h.polygon_group_shatter = [](int group, float life, float size, ArenaRecord*, float speed) {
        effects.note("shatter %d life %.1f size %.1f speed %.1f", group, life, size, speed);
    };
    h.cutscene_command = [](AlienRecord*, int code) { effects.note("cutscene %d", code); };
    h.projectile_set_path = [](CmdAddr path) { effects.note("grenade path %u", path); };
    h.fan_create_at_hotspot = [](int id, const char* name, ArenaRecord*, int uniform, int kind, float strength) {
        effects.note("fan %d %s %d %d %.1f", id, name, uniform, kind, strength);
    };
    h.fan_create_box = [](const char* name, ArenaRecord*, const float b[6], int uniform, int kind, float strength) {
        effects.note("fan box %s %.0f %.0f %.0f %.0f %.0f %.0f %d %d %.1f", name, b[0], b[1], b[2], b[3], b[4], b[5], uniform,
                     kind, strength);
    };
    h.fan_create_conveyor = [](int id, const char* name, ArenaRecord*, float strength, const float d[3], float u,
                               float v) {
        effects.note("conveyor %d %s %.1f %.0f %.0f %.0f %.1f %.1f", id, name, strength, d[0], d[1], d[2], u, v);
    };
    h.fan_remove = [](const char* name, ArenaRecord*) { effects.note("fan off %s", name); };
    h.fan_set_strength = [](const char* name, ArenaRecord*, float strength, float seconds) {
        effects.note("fan power %s %.1f %.1f", name, strength, seconds);
    };
    h.fan_set_affects_hero = [](ArenaRecord*, const char* name, int on) { effects.note("fan hero %s %d", name, on); };
    h.damage_player = [](int amount) { effects.damage.push_back(amount); };
}

// Programs run on grunts of the demo's types with every effect faked and the blow-off option
// on.
class EffectCommandTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        install_effect_fakes();
        game_state.blow_off = 1;
    }
    void TearDown() override {
        effects.release();
        CommandTest::TearDown();
    }
    // The pool as the level start leaves it, every chain empty.
    void fresh_pool() {
        alien_pool_reset();
        for (int i = 0; i < arena_count; ++i) arena_table[i].aliens = 0;
    }
};
