// The commands that deal and take damage: health and the kill, the death program's blast,
// area damage, parts blown off and bullet holes; explosion sprites and blasts at a point,
// bubbles, debris, particles and jets; and the door that joins the alien's arena to
// another.
#include <cmath>
#include <cstring>

#include "aliens/alienhooks.h"
#include "aliens/allocenm.h"
#include "aliens/cmdrun.h"
#include "aliens/death.h"
#include "aliens/doors.h"
#include "aliens/models.h"
#include "aliens/setupob.h"
#include "aliens/update.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/maths.h"
#include "platform/random.h"
#include "world/arena.h"
#include "world/levelrec.h"

namespace {

constexpr int32_t UNHURT = 65000;
constexpr int BLAST_CODE = -5;
constexpr uint32_t BLAST_EVERYTHING = 0xFFFFFFFFu;
constexpr int SPRITE_AT_POINT = 3;   // 172, 178: the point is an attachment point
constexpr int POINT_GIVEN = 255;     // 132: the point follows
constexpr int BUBBLE_CHANCES = 150;  // 132: below, bubbles; from here, debris
constexpr float DEBRIS_RAISE = 5.0f;
constexpr uint32_t DOOR_FLAGS = 0x01108000;  // door, camera keeps out, no part mask
constexpr int JETS = 8;

void kill_and_end(Run& r) {
    alien_kill(r.a);
    r.end = true;
}

// The point of 172 and 178 from the operands at o (mode first); the operand after it.
const Operand* effect_point(const AlienRecord* a, const Operand* o, float out[3]) {
    const int mode = o[0].i;
    if (mode == SPRITE_AT_POINT) {
        attach_point(a, o[1].i, out);
        return o + 2;
    }
    const float p[3] = {o[1].f, o[2].f, o[3].f};
    if (mode == 1) {
        for (int k = 0; k < 3; ++k) out[k] = a->position[k] + p[k];
    } else if (mode == 2) {
        local_to_world(a, p, out);
    } else {
        std::memcpy(out, p, sizeof p);
    }
    return o + 4;
}

void blast(const float point[3], float damage, float radius, int counts, uint32_t classes) {
    if (alien_hooks.apply_blast) alien_hooks.apply_blast(point, ftoi(damage), radius, counts, nullptr, classes, BLAST_CODE);
}

// 184: inert, the blast, the box squeezed about its middle, the kill.
void blast_and_die(Run& r, const Operand* o) {
    AlienRecord* a = r.a;
    a->flags_a |= ALIEN_INERT;
    if (o[0].f != 0.0f && o[1].f != 0.0f) {
        const float at[3] = {a->position[0], a->position[1], a->position[2]};
        blast(at, o[0].f, o[1].f, 0, BLAST_EVERYTHING);
    }
    const float factor = o[2].f;
    const float m = (a->box[5] + a->box[2]) * 0.5f;
    a->box[5] = m + (a->box[5] - m) * factor;
    a->box[2] = m + (a->box[2] - m) * factor;
    kill_and_end(r);
}

void bubble_or_debris(Run& r, const Operand* o) {
    AlienRecord* a = r.a;
    const AlienHooks& h = alien_hooks;
    ArenaRecord* arena = arena_ref(a->arena);
    const int chance = o[0].i;
    // The draw is made whether or not the effect can be: the random sequence stays the same.
    const int roll = game_rand() % 100;
    if (chance < BUBBLE_CHANCES) {
        if (roll >= chance) return;
        float p[3];
        if (o[1].i == POINT_GIVEN) {
            for (int k = 0; k < 3; ++k) p[k] = o[2 + k].f;
        } else {
            attach_point(a, o[1].i, p);
        }
        if (h.chunk_spawn_bubble) h.chunk_spawn_bubble(p, arena);
        return;
    }
    if (roll >= chance - BUBBLE_CHANCES || !h.chunk_alloc || !h.chunk_init_debris) return;
    const float p[3] = {a->position[0], a->position[1], a->position[2] + DEBRIS_RAISE};
    if (const ChunkHandle c = h.chunk_alloc(arena, 0)) h.chunk_init_debris(c, p, 0.25f, 48, 16);
}

void particles(Run& r, const Operand* o) {
    AlienRecord* a = r.a;
    int n = o[0].i;
    const float vx = o[1].f, vy = o[2].f, vz = o[3].f;
    const float spread = o[4].f / 32768.0f;
    Matrix34 source{};
    source.m[0][0] = source.m[1][1] = source.m[2][2] = 1.0f;
    for (int k = 0; k < 3; ++k) source.m[k][3] = o[6 + k].f + (o[5].i == 0 ? a->position[k] : 0.0f);
    if (!game_state.blow_off) n = n <= 1 ? 0 : 1;
    ArenaRecord* arena = arena_ref(a->arena);
    for (int i = 0; i < n; ++i) {
        const float r1 = float(game_rand()), r2 = float(game_rand()), r3 = float(game_rand());
        const float velocity[3] = {(r1 - 16384.0f) * spread + vx, (r2 - 16384.0f) * spread + vy,
                                   (r3 - 2048.0f) * spread + vz};
        const float size = float(game_rand()) * 0.0005f + o[9].f;
        if (alien_hooks.chunk_spawn_particle) alien_hooks.chunk_spawn_particle(source, velocity, arena, size);
    }
}

// 128: a jet between two attachment points, kept in the slot of the first.
void jet(Run& r, const Operand* o) {
    AlienRecord* a = r.a;
    const int from = o[1].i, to = o[2].i;
    // There are eight slots and eight points.
    if (!game_state.blow_off || from >= JETS || to >= JETS) return;
    if (std::strcmp(text_of(r, o[0]), "OFF") == 0 && from == to) {
        if (const ChunkHandle c = a->chunks[from]) call_hook(alien_hooks.chunk_free, c);
        a->chunks[from] = 0;
        return;
    }
    if (a->chunks[from] || !alien_hooks.chunk_attach_jet) return;
    const float p[3] = {a->attach_points[from][0], a->attach_points[from][1], a->attach_points[from][2]};
    a->chunks[from] = alien_hooks.chunk_attach_jet(a, p, from, to);
}

// 129: the list is stepped over whatever the mode.
void blow_off(Run& r, const Operand* o) {
    const uint32_t list = o[1].at;
    const uint64_t extent = r.size - list;
    switch (o[0].i) {
        case 0: blow_off_parts(r.a, r.body + list, extent, 0); break;
        case 1: blow_off_parts(r.a, r.body + list, extent, 1); break;
        case 2: blow_off_parts_or_skip(r.a, r.body + list, extent, 0); break;
        default: break;
    }
}

// 149: the door to another arena; when it exists already it is brought to the other side.
void make_door(Run& r, const Operand* o) {
    ArenaRecord* own = arena_ref(r.a->arena);
    ArenaRecord* other = arena_by_name(text_of(r, o[6]));
    if (!other || !own) return;
    const int type = enemy_type_find(text_of(r, o[5]));
    if (type < 0) return;
    if (AlienRecord* d = find_arena_link(own, other, type)) {
        if (d->arena != damp.current_arena && d->arena != damp.adjacent_arena) {
            d->pending_arena = kind_u32(*d, KIND_DOOR_ARENA);
            alien_change_arena(d);
        }
        return;
    }
    AlienRecord* door = alien_create(own, o[0].f, o[1].f, o[2].f, o[4].i, type, CmdAddr(o[7].i), 1);
    if (!door) return;
    // A type whose model could not be copied gives no door at all.
    if (alien_is_sprite(door) && type != 0) {
        alien_remove(door);
        return;
    }
    door->heading = o[3].f;
    set_kind_u32(*door, KIND_DOOR_ARENA, arena_handle(other));
    alien_set_flags_word(*door, DOOR_FLAGS);
    uint32_t lock = 0, moving = 0;
    const AlienModel* model = alien_model_of(door);
    const ModelPart* parts = model ? model_parts(*model) : nullptr;
    for (int32_t p = 0; parts && p < model->part_count; ++p) {
        char name[MODEL_PART_NAME_SIZE + 1] = {};
        std::memcpy(name, parts[p].name, MODEL_PART_NAME_SIZE);
        if (std::strcmp(name, "LOCK") == 0)
            lock |= 1u << (p & 31);
        else if (std::strncmp(name, "HC", 2) == 0)
            moving |= 1u << (p & 31);
    }
    set_kind_u32(*door, KIND_DOOR_MASK_LOCKED, lock);
    set_kind_u32(*door, KIND_DOOR_MASK_MOVING, moving);
}

}  // namespace

bool run_combat_command(Run& r, uint8_t op, const Operands& ops) {
    AlienRecord* a = r.a;
    const Operand* o = ops.op;
    switch (op) {
        case 16: {
            const int32_t h = o[0].i;
            a->health = h;
            a->full_health = int16_t(h);
            if (h >= UNHURT) a->invulnerable = 1;
            if (h == 0) kill_and_end(r);
            break;
        }
        case 56:
            if (a->health < UNHURT) {
                a->health += o[0].i;
                if (a->health <= 0) {
                    a->health = 0;
                    kill_and_end(r);
                }
            }
            break;
        case 158: {
            const int options = o[2].i;
            const int hit = alien_area_damage(a, o[0].i, o[1].i, options);
            if (a->health == 0) {
                r.end = true;
                break;
            }
            if (hit && (options & 0x02)) cmd_goto(r, uint32_t(o[3].i));
            break;
        }
        case 184: blast_and_die(r, o); break;
        case 129: blow_off(r, o); break;
        case 130: paint_hit_decal(a); break;
        case 172: {
            float p[3];
            const Operand* size = effect_point(a, o, p);
            spawn_explosion_sprite(arena_ref(a->arena), p, size[0].f);
            break;
        }
        case 178: {
            float p[3];
            const Operand* rest = effect_point(a, o, p);
            spawn_explosion_sprite(arena_ref(a->arena), p, rest[0].f);
            blast(p, rest[1].f, rest[2].f, 1, uint32_t(rest[3].i));
            break;
        }
        case 132: bubble_or_debris(r, o); break;
        case 136: particles(r, o); break;
        case 128: jet(r, o); break;
        case 149: make_door(r, o); break;
        default: return false;
    }
    return true;
}
