/*
 * Runs an arena's aliens for a frame and keeps their models and looping sounds in step with which
 * arenas are resident. A record goes through its behaviours in a fixed order, and since a program,
 * a move or an animation may end it, its live flag is read again on the way. Changing arena
 * relinks the record and then loads or unloads it by the residence of the new arena. Positions of
 * the previous frame are the shared state here: velocity and platform carrying are worked out from
 * them before they are replaced.
 */
#include "aliens/update.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aliens/alienhooks.h"
#include "aliens/allocenm.h"
#include "aliens/animate.h"
#include "aliens/cmdfile.h"
#include "aliens/doors.h"
#include "aliens/models.h"
#include "aliens/setupob.h"
#include "aliens/tr_alcmd.h"
#include "platform/debuglog.h"
#include "platform/framepace.h"
#include "platform/hooks.h"
#include "platform/maths.h"
#include "platform/sound.h"
#include "render/camera_record.h"
#include "world/ruderuza.h"

namespace {

constexpr int PROJECTILE_SLOTS = 3;
constexpr uint32_t LOOP_FLAGS = 0x2000E;
constexpr uint32_t EXPLODE_FLAGS = 0x10006;
constexpr int32_t FULL_VOLUME = 0x7FFF;
constexpr float LOOP_RANGE = 50.0f;
constexpr float EXPLODE_RANGE = 200.0f;
constexpr float EYE_RAISE = 3.0f;

// A handle of 0 is never resident, even while adjacent_arena is 0 itself.
bool resident(MemHandle arena) { return arena && (arena == damp.current_arena || arena == damp.adjacent_arena); }

// These are held straight from the enemy table, as alien_load_model does with entry 0, so
// alien_drop_model must not free them under the other records that use them.
bool shared_model(ModelHandle m) { return m == enemy_model_handle(0) || m == enemy_model_handle(1); }

// One alien's frame; false once it is no longer live.
void update_one(AlienRecord* a) {
    const AlienHooks& h = alien_hooks;
    if (!a->live) return;
    // With several live records of kind 1 the last one updated wins; alien_unload_model clears the
    // handle again.
    if (a->kind == 1) target_override = alien_handle(a);
    if (a->flags_c & ALIEN_DOOR) update_door(a);
    if (a->flags_c & ALIEN_PENDULUM) update_pendulum(a);
    if (a->flags_d & ALIEN_HAZARD) {
        update_mobile_hazard(a);
        if (a->health == 0) return;
    }
    // After a move the record stands in another chain and may even have been removed by
    // alien_unload_model, so nothing more is done with it here.
    if (a->pending_arena && alien_change_arena(a) == 1) return;
    if (a->resume_point) {
        alien_run_commands(a);
        if (!a->live) return;
    }
    if (a->path) call_hook(h.alien_follow_path, a);
    call_hook(h.alien_update_motion, a);
    if (!a->live) return;
    call_hook(h.alien_apply_gravity, a);
    call_hook(h.alien_move, a);
    if (!a->live) return;
    if (a->flags_b & ALIEN_SPECIAL) {
        call_hook(h.update_special_object, a);
        if (!a->live) return;
    } else if (a->flags_c & ALIEN_WORLD_ITEM) {
        call_hook(h.update_world_item, a);
    }
    alien_step_animation(a);
    if (!a->live) return;
    const float step = frame_step_divisor();
    // Taken from the distance really covered, whatever moved the alien: 6 units with a divisor of
    // 2 give 3. It must come before previous_position is overwritten below.
    for (int k = 0; k < 3; ++k) a->measured_velocity[k] = (a->position[k] - a->previous_position[k]) / step;
    if (a->flags_a & ALIEN_ROLLING) call_hook(h.alien_roll_ball, a);
    // The platform's displacement and turn in this frame are passed on. The turn changes the
    // heading alone; the position is not swung round the platform's centre.
    if (damp.sniper_platform && damp.sniper_platform == alien_handle(a)) {
        for (int k = 0; k < 3; ++k) damp.position[k] += a->position[k] - a->previous_position[k];
        damp.heading = wrap360(damp.heading + (a->heading - a->previous_heading));
    }
    for (int k = 0; k < 3; ++k) a->previous_position[k] = a->position[k];
    a->previous_heading = a->heading;
}

}  // namespace


void update_arena_aliens(ArenaRecord* arena) {
    alien_chain_each(arena, [](AlienRecord* a) {
        update_one(a);
        return true;
    });
    // The slots do not depend on the arena: each call steps all three.
    for (int slot = 0; slot < PROJECTILE_SLOTS; ++slot) call_hook(alien_hooks.update_projectile, slot);
}

void aliens_frame(ArenaRecord* arena) {
    update_arena_aliens(arena);
    // Dead records stay linked until the walk is over, so the sweep cannot take one out from under
    // it.
    sweep_dead_aliens(arena);
}

int alien_change_arena(AlienRecord* a) {
    ArenaRecord* to = arena_ref(a->pending_arena);
    // A request for the same arena, or for one that does not resolve, is cleared so that it is not
    // tried again next frame.
    if (a->pending_arena == a->arena || !to) {
        a->pending_arena = 0;
        debug_log("Alien has NOT changed arenas");
        return 0;
    }
    const MemHandle from = a->arena;
    // The unlinking comes first because next still belongs to the old chain until it is
    // overwritten below.
    if (!alien_chain_unlink(arena_ref(from), a)) {
        debug_log("Alien is not in linked list it should be in");
        a->pending_arena = 0;
        return 0;
    }
    a->next = to->aliens;
    to->aliens = alien_handle(a);
    if (a->flags_c & ALIEN_DOOR) {
        // A door remembers the arena it left and faces the other way: 270 becomes 450, then 90.
        set_kind_u32(*a, KIND_DOOR_ARENA, from);
        float turned = a->heading + 180.0f;
        if (turned >= 360.0f) turned -= 360.0f;
        a->heading = turned;
    }
    a->arena = a->pending_arena;
    a->pending_arena = 0;
    if (resident(a->arena))
        alien_load_model(a);
    else
        alien_unload_model(a);
    return 1;
}

void alien_drop_model(AlienRecord* a) {
    if (a->model && !shared_model(a->model)) {
        model_free(a->model);
        a->model = 0;
        a->anim_frame = -1;
    }
    // This applies to shared models too, whose handle is kept.
    if (a->animation && a->stop_frame == ANIM_STOP_FINISHED) a->stop_frame = -1;
}

void alien_unload_model(AlienRecord* a) {
    const AlienHandle handle = alien_handle(a);
    if (handle && target_override == handle) target_override = 0;
    // Such records do not outlive their arena's residence: the references in damp are dropped
    // first, then the record itself.
    if (a->flags_b & (ALIEN_SPECIAL | ALIEN_DROP_WITH_ARENA)) {
        const uint32_t code = kind_u32(*a, KIND_SPECIAL_CODE);
        if (code == 1 && damp.special_object_1 == handle) damp.special_object_1 = 0;
        if (code == 2 && damp.special_object_2 == handle) damp.special_object_2 = 0;
        alien_remove(a);
        return;
    }
    // loop_sound is left in place, so alien_load_model can start the loop again.
    alien_stop_voice(a);
    alien_drop_model(a);
}

// Takes back just what is missing, so a record that still has its model and voice is left as it
// is.
void alien_load_model(AlienRecord* a) {
    if (!a->model) {
        const uint16_t type = a->type_index;
        if (type == ALIEN_TYPE_BOX) {
            char name[BOX_NAME_SIZE + 1];
            alien_box_name(a, name);
            a->model = alien_make_box(name, kind_float(*a, KIND_BOX_SIZE), kind_float(*a, KIND_BOX_SIZE + 4),
                                      kind_float(*a, KIND_BOX_SIZE + 8));
        } else if (type == 0 || type >= ENEMY_TABLE_SIZE) {
            a->model = enemy_model_handle(0);
        } else {
            a->model = model_copy(&enemy_table[type]);
            AnimView v;
            if (a->model && alien_anim_view(a, &v)) {
                // The pose of the frame it stood at, at most one turn of the animation.
                a->anim_frame = -1;
                // Time counts from -1, so the steps to replay are the time plus 1: at time 7 of 30
                // frames it is 8, at time 45 it is held to 30.
                const int k = std::clamp(ftoi(double(a->anim_time) + 1.0), 0, v.frame_count);
                const uint8_t flags = a->flags_d;
                // Root motion is off during the replay, as those steps already moved the alien
                // once; the old flags return afterwards.
                a->flags_d = uint8_t(flags | ALIEN_NO_ROOT_MOTION);
                a->anim_time = -1.0f;
                alien_advance_frames(a, k, v);
                a->flags_d = flags;
            }
        }
    }
    if (a->voice || !a->loop_sound) return;
    char name[SOUND_NAME_SIZE];
    cmd_text(a->loop_sound, name, sizeof name);
    if (name[0]) alien_play_loop(a, SndFindSample(name));
}

VoiceHandle* alien_voice_slot(AlienRecord* a) {
    return reinterpret_cast<VoiceHandle*>(reinterpret_cast<uint8_t*>(a) + offsetof(AlienRecord, voice));
}

const float* alien_position_source(const AlienRecord* a) {
    return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(a) + offsetof(AlienRecord, position));
}

void alien_play_loop(AlienRecord* a, SoundSample* sample) {
    // The start point is a copy, but the voice follows the record itself, so it has to be stopped
    // before the record is reused.
    const float at[3] = {a->position[0], a->position[1], a->position[2]};
    SndPlayAt(alien_voice_slot(a), sample, LOOP_FLAGS, at, alien_position_source(a), nullptr, FULL_VOLUME, 1.0f,
              LOOP_RANGE);
}

AlienRecord* spawn_explosion_sprite(ArenaRecord* arena, const float point[3], float size) {
    const float d[3] = {camera.eye[0] - point[0], camera.eye[1] - point[1], camera.eye[2] + EYE_RAISE - point[2]};
    const float heading = atan2_deg(d[1], d[0]);
    const float h = std::hypot(d[0], d[1]);
    // With the eye within 5 units across and 8 in height the sprite stays upright, as the angle
    // would swing wildly so close.
    const float pitch = (std::fabs(h) > 5.0f || std::fabs(d[2]) > 8.0f) ? atan2_deg(d[2], h) : 0.0f;
    AlienRecord* a = alien_alloc(arena);
    if (!a) return nullptr;
    a->model = enemy_model_handle(0);
    a->type_index = 0;
    for (int k = 0; k < 3; ++k) a->position[k] = a->home[k] = point[k];
    alien_init(a);
    // Set after alien_init so that these values stand whatever it fills in.
    a->anim_frame = -1;
    a->anim_time = -1.0f;
    a->health = 0;
    a->flags_a |= ALIEN_INERT;
    a->heading = a->previous_heading = heading;
    a->pitch = pitch;
    a->scale = size;
    SndPlayAt(nullptr, level_sounds[SND_EXPLODE], EXPLODE_FLAGS, point, nullptr, nullptr, FULL_VOLUME, 1.0f,
              EXPLODE_RANGE);
    return a;
}

// Three minima, then three maxima: (1,5,0) and (3,2,0) give 1,2,0,3,5,0.
void points_box(float box[6], const float* points, int count) {
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            const float v = points[3 * i + k];
            box[k] = i == 0 ? v : std::min(box[k], v);
            box[k + 3] = i == 0 ? v : std::max(box[k + 3], v);
        }
}
