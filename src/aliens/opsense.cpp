// The commands that make chains of followers, aliens along a path and bullets, hurt the
// hero, and ask the world's questions that move or turn the alien; and the conditions on
// cover, roam points, jumps, touching and seeing the hero, walls and floors near it.
#include <cmath>
#include <cstring>

#include "aliens/alienhooks.h"
#include "aliens/allocenm.h"
#include "aliens/cmdrun.h"
#include "aliens/models.h"
#include "aliens/paths.h"
#include "aliens/sensing.h"
#include "aliens/setupob.h"
#include "aliens/steer.h"
#include "aliens/tactics.h"
#include "platform/debuglog.h"
#include "platform/hooks.h"
#include "world/levelrec.h"

namespace {

constexpr int16_t CHAIN_SPAWN_TICKS = 7;
constexpr uint32_t BULLET_FLAGS = 0x80820;
constexpr uint32_t PATH_SPAWN_FLAGS = 0x2008A6;

// The first of the enemy table's entries named exactly name, -1 for none.
int enemy_entry(const char* name) {
    for (int i = 0; i < ENEMY_TABLE_SIZE; ++i)
        if (enemy_table[i].name[0] && std::strncmp(enemy_table[i].name, name, MODEL_NAME_SIZE) == 0) return i;
    return -1;
}

// A record of type t made by the command itself at the point, initialised; null when the
// pool is empty, the model cannot be copied (the record then stays with the sprite model)
// or the init program ended it.
AlienRecord* spawn_here(const AlienRecord* a, int t, const float at[3]) {
    AlienRecord* n = alien_alloc(arena_ref(a->arena));
    if (!n) return nullptr;
    n->model = model_copy(&enemy_table[t]);
    if (!n->model) {
        n->model = enemy_model_handle(0);
        return nullptr;
    }
    n->type_index = uint16_t(t);
    for (int k = 0; k < 3; ++k) n->home[k] = n->position[k] = n->previous_position[k] = at[k];
    alien_init(n);
    return n->live ? n : nullptr;
}

void make_chain(Run& r, const Operand* o) {
    AlienRecord* a = r.a;
    const char* type = text_of(r, o[1]);
    const int t = enemy_entry(type);
    if (t < 0) {
        debug_logf("CreateChain %s not found", type);
        return;
    }
    const AlienHandle self = alien_handle(a);
    int top = -1;
    alien_chain_each(arena_ref(a->arena), [&](AlienRecord* q) {
        if (q->live && q->leader && q->leader == self && q->id > top) top = q->id;
        return true;
    });
    const int n = o[0].i;
    const float at[3] = {a->position[0], a->position[1], a->position[2]};
    for (int j = 0; j < n; ++j) {
        AlienRecord* s = spawn_here(a, t, at);
        if (!s) break;
        s->spawn_ticks = CHAIN_SPAWN_TICKS;
        s->motion = MOTION_CHAIN;
        s->leader = self;
        s->id = int16_t(top + n - j);
        s->resume_point = CmdAddr(o[2].i);
    }
}

void make_along_path(Run& r, const Operand* o) {
    const CmdAddr path = CmdAddr(o[0].i);
    if (!path_valid(path)) return;
    const float step = o[1].f;
    const float last = float(path_last_time(path));
    int id = highest_alien_id(text_of(r, o[2]), arena_ref(r.a->arena)) + 1;
    for (float t = 0.0f; t < last;) {
        float p[3];
        spline_path_eval(path, t, p);
        AlienRecord* made = spawn_by_type(r, p, o[2], o[3], id++);
        if (!made) break;
        alien_set_flags_word(*made, PATH_SPAWN_FLAGS);
        // A step that does not carry the time on would make aliens without end.
        const float next = t + step;
        if (!(next > t)) break;
        t = next;
    }
}

void fire_bullet(Run& r, const Operand* o) {
    AlienRecord* a = r.a;
    float start[3];
    if (o[0].i == 0)
        attach_point(a, o[1].i, start);
    else
        alien_part_position(a, text_of(r, o[1]), start);
    const char* type = text_of(r, o[2]);
    const int t = enemy_entry(type);
    if (t < 0) {
        debug_logf("Bullet %s not found", type);
        return;
    }
    AlienRecord* b = spawn_here(a, t, start);
    if (!b) return;
    b->motion = MOTION_SHOT;
    alien_set_flags_word(*b, alien_flags_word(*b) | BULLET_FLAGS);
    b->heading = a->heading;
    b->pitch = a->pitch;
    b->resume_point = CmdAddr(o[3].i);
}

// 108: the alien touches the hero.
bool touches_hero(const AlienRecord* a) {
    if (a->motion == MOTION_SHOT) return a->move_state & MOVE_SHOT_TOUCHED_HERO;
    float box[6], hero[6], part[6];
    for (int k = 0; k < 6; ++k) {
        box[k] = a->box[k];
        hero[k] = damp.hero_box[k];
    }
    box_scale(a->area_scale, box);
    return boxes_overlap(box, hero) && part_box_overlap(hero, part, a);
}

}  // namespace

bool run_sense_command(Run& r, uint8_t op, const Operands& ops) {
    AlienRecord* a = r.a;
    const Operand* o = ops.op;
    switch (op) {
        case 29: make_chain(r, o); break;
        case 206: make_along_path(r, o); break;
        case 61: fire_bullet(r, o); break;
        case 109: call_hook(alien_hooks.damage_player, o[0].i); break;
        case 245:
            if (o[0].str_flags & 1)
                pick_random_alien(o[1].i, text_of(r, o[2]), a);
            else
                pick_random_alien(0, text_of(r, o[0]), a);
            break;
        case 203: camera_tilt_to_alien(a, o[0].i, o[0].i == 1 ? o[1].f : 0.0f); break;
        case 204: alien_overlap_check(a); break;
        case 220: choose_random_spot(a, o[0].f, o[1].f, o[2].f); break;
        default: return false;
    }
    return true;
}

bool test_sense_condition(Run& r, uint8_t op, const Operands& ops, bool* result) {
    AlienRecord* a = r.a;
    const Operand* o = ops.op;
    switch (op) {
        case 46:
            find_cover_near(a);
            *result = a->motion == MOTION_GO_TO;
            return true;
        case 197:
            find_cover_far(a);
            *result = a->motion == MOTION_NO_DETOUR;
            return true;
        case 221:
            choose_patrol_point(o[0].i, a);
            *result = a->motion == MOTION_PATROL;
            return true;
        case 229:
            start_ballistic_jump(a, o[0].f);
            *result = a->motion == MOTION_JUMP;
            return true;
        case 108: *result = touches_hero(a); return true;
        case 87: *result = hero_sees_alien(a, float(o[0].i), float(o[1].i), float(o[2].i)) != 0; return true;
        case 115: *result = probe_ray_ahead(a, o[0].f, o[1].f) != 0; return true;
        case 192: {
            const BspNode* floor = probe_ray_down(a, o[0].f, o[1].f, o[2].f);
            *result = !floor || std::fabs(floor->plane[2]) < o[3].f;
            return true;
        }
        case 236: *result = probe_ray_down(a, o[0].f, o[1].f, o[2].f) == nullptr; return true;
        case 219: *result = predictive_aim(a, o[0].f, o[1].f) != 0; return true;
        default: return false;
    }
}
