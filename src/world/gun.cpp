/*
 * Resolves the hero's gun as an instant hit on each frame that it fires. hero_gun_hitscan spends
 * ammunition, works out the damage and searches the current arena, and the adjacent one when it is
 * shown, for the best target box in a cone around the heading. A target found goes to hit_target,
 * which damages a part, the alien or both; otherwise hit_wall casts a ray and passes the hit to
 * the polygon groups. Both can end in spawn_hit_effect for sound and debris. gun_install publishes
 * these functions to the frame loop, the hero and the aliens.
 */
#include "world/gun.h"

#include <algorithm>
#include <cstring>

#include "aliens/alienhooks.h"
#include "aliens/allocenm.h"
#include "aliens/cmdfile.h"
#include "aliens/models.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/maths.h"
#include "platform/random.h"
#include "platform/sound.h"
#include "world/chunks.h"
#include "world/collide.h"
#include "world/hero.h"
#include "world/levelframe.h"
#include "world/polygroups.h"
#include "world/ruderuza.h"

namespace {

constexpr float MUZZLE_HEIGHT = 5.0f;
constexpr float MIN_TARGET_SIZE = 10.0f;
constexpr float TARGET_RANGE = 140.0f;
constexpr float WALL_RANGE = 150.0f;
constexpr float CONE = 90.0f;
// Health at or above this value is never reduced by the gun.
constexpr int32_t INVULNERABLE = 65000;
constexpr int32_t BOSS_BAR_MAX = 900;
constexpr float CHAIN_GUN_PUSH = 20.0f;
constexpr int CHAIN_GUN_POWER = 6;
constexpr int CHAIN_GUN_ITEM = 6;  // the inventory code of the rounds
constexpr int GUN_HIT_KIND = 2;    // the bit the damage groups react to
constexpr int PART_SLOTS = 8;
// Byte offsets from the start of the whole record, not of kind_data. The eight 16-bit healths fill
// 782 to 797, so the full values start at 798.
constexpr int KIND_PART_PREFIX = 770, KIND_PART_PREFIX_LENGTH = 774, KIND_PART_HEALTH = 782, KIND_PART_MAX = 798;
constexpr uint32_t SOUND_AT_POINT = 0x1000E;  // a copied point, with distance volume, pan and Doppler
constexpr int32_t FULL_VOLUME = 0x7FFF;
constexpr float SOUND_RANGE = 50.0f;
constexpr float DEBRIS_SIZE = 0.5f;

ArenaRecord* current() { return arena_ref(damp.current_arena); }
ArenaRecord* adjacent() { return arena_ref(damp.adjacent_arena); }
// The adjacent arena the ray casts also look into: one is set and nothing streams.
ArenaRecord* adjacent_for_rays() { return damp.streaming ? nullptr : adjacent(); }

int16_t kind_i16(const AlienRecord& a, int offset) {
    const int at = offset - int(offsetof(AlienRecord, kind_data));
    // The low byte comes first and no alignment is needed: bytes 0x2C, 0x01 read as 300.
    return int16_t(uint16_t(a.kind_data[at] | a.kind_data[at + 1] << 8));
}
void set_kind_i16(AlienRecord& a, int offset, int16_t v) {
    const int at = offset - int(offsetof(AlienRecord, kind_data));
    a.kind_data[at] = uint8_t(uint16_t(v));
    a.kind_data[at + 1] = uint8_t(uint16_t(v) >> 8);
}

void box_centre(const float box[6], float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = (box[k] + box[k + 3]) * 0.5f;
}

// The best box so far, where a lower score is better. A negative score means none was found yet,
// and part -1 means the alien as a whole.
struct Target {
    AlienRecord* alien = nullptr;
    int part = -1;
    float angle = 0.0f;
    float box[6] = {};
    float score = -1.0f;
};

// Tries one box for the best target; true when it became the best.
bool try_box(Target& best, AlienRecord* a, int part, const float box[6], const float muzzle[3]) {
    float centre[3], hit[3], angle = 0.0f;
    box_centre(box, centre);
    // Passing the best score lets a worse box be refused before any ray is cast. A refusal leaves
    // best untouched, and on a tie the later box wins.
    const float score = gun_target_score(box, centre, best.score, hit, muzzle, &angle);
    if (score < 0.0f) return false;
    best.alien = a;
    best.part = part;
    best.angle = angle;
    best.score = score;
    std::memcpy(best.box, box, sizeof best.box);
    return true;
}

void search_arena(Target& best, ArenaRecord* arena, const float muzzle[3]) {
    alien_chain_each(arena, [&](AlienRecord* a) {
        if (!a->live || a->health == 0 || (a->flags_a & (ALIEN_NONSOLID | ALIEN_INERT))) return true;
        if (damp.ridden_object && damp.ridden_object == alien_handle(a)) return true;
        bool part_best = false;
        if (a->flags_b & ALIEN_KIND_PROGRAM) {
            const AlienModel* model = alien_model_of(a);
            ModelPart* parts = model ? model_parts(*model) : nullptr;
            // hidden_parts has 32 bits, so the shift below must stay under 32.
            const int32_t count = parts ? std::min<int32_t>(model->part_count, 32) : 0;
            for (int32_t i = 0; i < count; ++i) {
                if ((a->hidden_parts >> i) & 1) continue;
                char name[MODEL_PART_NAME_SIZE + 1] = {};
                std::memcpy(name, parts[i].name, MODEL_PART_NAME_SIZE);
                if (gun_part_slot(*a, name) < 0) continue;
                float box[6];
                std::memcpy(box, parts[i].world_box, sizeof box);
                // try_box stands on the left of the || so that it runs for each part; the other
                // way round, the first success would stop the rest from being tried.
                part_best = try_box(best, a, int(i), box, muzzle) || part_best;
            }
        }
        // The whole box competes only when none of the parts became the best, so a part hit is not
        // replaced by its own alien's larger box.
        if (!part_best) {
            float box[6];
            std::memcpy(box, a->box, sizeof box);
            try_box(best, a, -1, box, muzzle);
        }
        return true;
    });
}

// The energy bar shows a part through the arena's own record.
void boss_bar_for_part(AlienRecord* a, int16_t health, int16_t full) {
    ArenaRecord* arena = arena_ref(a->arena);
    if (!arena) return;
    arena->program.live = 1;
    arena->program.health = health;
    arena->program.full_health = full;
    // The bar follows an alien handle and a part has no record of its own, so the arena's program
    // record carries the part's numbers.
    damp.boss_alien = alien_handle(&arena->program);
    damp.boss_bar_time = 1.0f;
}

void hit_target(const Target& t, int damage, int kind, bool power) {
    AlienRecord* a = t.alien;
    // 255 marks a plain hit. A part that runs out of health replaces it with its index plus one,
    // at most 32, and the test further down then leaves that part's hit details alone.
    a->hit_event = 255;
    if (t.part >= 0) {
        const AlienModel* model = alien_model_of(a);
        const ModelPart* parts = model ? model_parts(*model) : nullptr;
        char name[MODEL_PART_NAME_SIZE + 1] = {};
        if (parts) std::memcpy(name, parts[t.part].name, MODEL_PART_NAME_SIZE);
        const int slot = gun_part_slot(*a, name);
        if (slot >= 0) {
            // Each health takes two bytes, so slot 3 is read at 782 + 6 = 788. A part with 10 left
            // that takes 12 is stored as 0, not -2.
            int32_t health = kind_i16(*a, KIND_PART_HEALTH + 2 * slot) - damage;
            if (health < 1) {
                health = 0;
                a->hit_kind = 0;
                a->hit_face = 0;
                a->hit_part = uint8_t(t.part + 1);
                a->hit_event = uint8_t(t.part + 1);
                a->hit_heading = t.angle;
                a->hit_pitch = 0.0f;
            }
            set_kind_i16(*a, KIND_PART_HEALTH + 2 * slot, int16_t(std::max<int32_t>(health, INT16_MIN)));
            const int16_t full = kind_i16(*a, KIND_PART_MAX + 2 * slot);
            if (full <= BOSS_BAR_MAX) boss_bar_for_part(a, int16_t(health), full);
        }
    }
    damp.stats[1] += frame_timing.frame_ticks;
    // The alien loses the full damage even when a part was hit, so both healths fall together.
    if (a->health < INVULNERABLE) a->health -= damage;
    if (a->hit_event == 255) {
        a->hit_kind = int8_t(kind);
        a->hit_heading = t.angle;
        a->hit_pitch = 0.0f;
    }
    float centre[3];
    box_centre(t.box, centre);
    float s, c;
    sincos_deg(t.angle, s, c);
    if (a->health < 1) {
        call_hook(hero_hooks.stats_count_kill, a);
        if (power) {
            // The push follows the shot and is added before the kill hook, so the hook finds it in
            // the velocity.
            a->velocity[0] += CHAIN_GUN_PUSH * c;
            a->velocity[1] += CHAIN_GUN_PUSH * s;
        }
        if (hero_hooks.alien_kill_at) hero_hooks.alien_kill_at(a, centre, t.angle + 180.0f);
        return;
    }
    // Moves the effect from the box's centre toward the hero by the half width and half depth,
    // scaled by the shot's direction. For a box 10 wide and an angle of 0 it sits 5 units back in
    // x, at the centre's height.
    const float point[3] = {centre[0] - (t.box[3] - t.box[0]) * 0.5f * c, centre[1] - (t.box[4] - t.box[1]) * 0.5f * s,
                            centre[2]};
    // A part hit has already chosen its own bar above, so this must not replace it.
    if (t.part < 0 && a->full_health <= BOSS_BAR_MAX) {
        damp.boss_alien = alien_handle(a);
        damp.boss_bar_time = 1.0f;
    }
    char sound[SOUND_NAME_SIZE] = {};
    cmd_text(a->hit_sound, sound, sizeof sound);
    // No field of the record holds a style of its own: its reserved bytes are 0.
    spawn_hit_effect(arena_ref(a->arena), point, sound, 1, HIT_STYLE_PLAIN);
}

void hit_wall(const float muzzle[3], int damage, int kind) {
    float s, c;
    sincos_deg(damp.heading, s, c);
    // The shot keeps the muzzle's height over its whole length and follows the heading only.
    const float end[3] = {muzzle[0] + WALL_RANGE * c, muzzle[1] + WALL_RANGE * s, muzzle[2]};
    float hit[3];
    ArenaRecord* arena = current();
    BspNode* node = ray_cast(muzzle, end, arena_geometry(arena), hit);
    // The arena variable is switched along with the ray, because the polygon found must be passed
    // on with the arena that owns it.
    if (!node && (arena = adjacent_for_rays())) node = ray_cast(muzzle, end, arena_geometry(arena), hit);
    if (!node) return;
    // Read at once, since this is the polygon of the latest ray and another cast would replace it.
    Polygon* polygon = ray_last_polygon();
    // A unit back toward the hero.
    for (int k = 0; k < 2; ++k) hit[k] -= (k == 0 ? c : s);
    const int result = polygon_group_hit_at(arena, polygon, damage, GUN_HIT_KIND, kind, hit, end, muzzle);
    spawn_hit_effect(arena, hit, nullptr, 1, (result & GROUP_HIT_RAN) ? HIT_STYLE_DEBRIS : HIT_STYLE_SPARKS);
}

}  // namespace

// A part can be shot when its name is the alien's prefix followed directly by a digit from 0 to 7,
// which is its slot. With the prefix "gun", "gun3" gives 3, while "gun9", "gun" and "arm3" give
// -1.
int gun_part_slot(const AlienRecord& alien, const char* part_name) {
    // Read as signed, so a huge stored length turns negative and is refused.
    const int32_t n = int32_t(kind_u32(alien, KIND_PART_PREFIX_LENGTH));
    if (n < 0 || n >= MODEL_PART_NAME_SIZE || !part_name) return -1;
    const uint8_t* prefix = cmd_resolve(kind_u32(alien, KIND_PART_PREFIX), uint32_t(n > 0 ? n : 1));
    if (n > 0 && (!prefix || std::memchr(prefix, 0, size_t(n)))) return -1;
    // The length is tested first, so the comparison and the digit after it stay inside the name.
    if (std::strlen(part_name) <= size_t(n) || (n > 0 && std::memcmp(part_name, prefix, size_t(n)) != 0)) return -1;
    const int digit = part_name[n] - '0';
    // The record holds eight healths: other digits have none.
    return digit >= 0 && digit < PART_SLOTS ? digit : -1;
}

// Returns -1 for a box that can't be hit or is worse than best, otherwise a squared distance where
// less is better. The cheap range, angle and score tests come before the ray casts.
float gun_target_score(const float box[6], const float centre[3], float best, float hit_out[3], const float muzzle[3],
                       float* angle_out) {
    const float u = distance_3d(muzzle, centre);
    float size = distance_3d(box, box + 3);  // the box's diagonal
    if (!(size >= MIN_TARGET_SIZE)) size = MIN_TARGET_SIZE;
    // The box's size extends the range: with the smallest size of 10, a centre up to 150 units
    // away still counts.
    if (!(u <= TARGET_RANGE + size)) return -1.0f;
    const float angle = atan2_deg(centre[1] - muzzle[1], centre[0] - muzzle[0]);
    // Written even when a later test refuses the box, so a caller should keep it only if the score
    // is not negative.
    if (angle_out) *angle_out = angle;
    const float d = wrap360(angle - damp.heading);
    // The cone narrows with distance and widens with size. Size 10 at 32 units gives 90 * 8 / 40 =
    // 18 degrees to either side. The minimum size keeps size - 2 positive.
    const float w = CONE * (size - 2.0f) / (u + size - 2.0f);
    // The difference is wrapped to a full turn, so the other side of the heading shows up near
    // 360: with w at 18, both 10 and 350 pass.
    if (d > w && d < 360.0f - w) return -1.0f;
    const float dx = centre[0] - muzzle[0], dy = centre[1] - muzzle[1], dz = centre[2] - damp.position[2];
    // Height counts double, measured from the hero's position rather than the muzzle: 10 units up
    // weigh as much as 20 sideways.
    const float score = dx * dx + dy * dy + 4.0f * dz * dz;
    if (best >= 0.0f && score > best) return -1.0f;
    if (ray_cast(muzzle, centre, arena_geometry(current()), hit_out)) return -1.0f;
    if (ArenaRecord* adj = adjacent_for_rays())
        if (ray_cast(muzzle, centre, arena_geometry(adj), hit_out)) return -1.0f;
    return score;
}

void spawn_hit_effect(ArenaRecord* arena, const float point[3], const char* sound_name, int count, int style) {
    ChunkLink* ring = arena_chunk_ring(arena);
    // A ring whose link points to itself holds no chunks. While debris is about, a single-chunk
    // effect sounds only on every fourth turn, which keeps steady fire from restarting the sound
    // each frame.
    const bool quiet_ring = !ring || ring->next == mem_handle(ring);
    if (quiet_ring || count > 1 || (damp.turn_counter & 3) == 0) {
        if (sound_name && sound_name[0]) {
            SndRestartAt(nullptr, SndFindSample(sound_name), SOUND_AT_POINT, point, nullptr, nullptr, FULL_VOLUME, 1.0f,
                         SOUND_RANGE);
        } else {
            // Needs the three ricochet samples to stand next to each other in level_sounds, as the
            // offset is 0, 1 or 2.
            SoundSample* rico = level_sounds[SND_RICO1 + random_below(3)];
            SndPlayAt(nullptr, rico, SOUND_AT_POINT, point, nullptr, nullptr, FULL_VOLUME, 1.0f, SOUND_RANGE);
        }
    }
    // These defaults serve HIT_STYLE_DEBRIS; the other two styles replace some or all of them.
    int base = 10, range = 3;
    float speed = 1.0f;
    if (style == HIT_STYLE_PLAIN) {
        base = game_state.blow_off ? 3 : 13;
    } else if (style == HIT_STYLE_SPARKS) {
        base = 37;
        range = 240;
        speed = 0.5f;
    }
    // Without a ring a chunk would belong to nothing and never end.
    for (int i = 0; ring && i < count; ++i) {
        ChunkRecord* c = chunk_alloc(ring, 0);
        if (!c) continue;
        chunk_init_debris(c, point, DEBRIS_SIZE, base, range);
        for (float& v : c->velocity) v *= speed;
    }
}

// Tells whether an animation going from old to now reached frame, counting now but not old.
// Forward from 2 to 5 passes 3, 4 and 5; a wrap from 8 to 1 passes the frames after 8 and then 0
// and 1. A step of 0 or less is taken as backward.
int animation_frame_passed(int32_t frame, int32_t step, int32_t old, int32_t now) {
    if (old == now) return 0;
    if (step > 0) return old < now ? (frame > old && frame <= now) : (frame > old || frame <= now);
    return old > now ? (frame >= now && frame < old) : (frame < old || frame >= now);
}

void hero_gun_hitscan() {
    if (!damp.gun_firing) return;
    // While riding, the gun fires only if the ride's flags allow it.
    if (damp.ridden_object && !(damp.ride_flags[0] & 0x02)) return;
    const float muzzle[3] = {damp.position[0], damp.position[1], damp.position[2] + MUZZLE_HEIGHT};
    const int32_t ticks = frame_timing.frame_ticks;
    bool power = false;
    if (play.ammo_counts[0] >= 1) {
        power = true;
        // Rounds are counted in ticks. With 2 left and a frame of 3 ticks the count falls to -1,
        // the item is removed and the count is set to 0, yet this frame still fires at full power.
        play.ammo_counts[0] -= ticks;
        if (play.ammo_counts[0] < 1) {
            const int32_t used = std::clamp<int32_t>(play.slots_used, 0, INVENTORY_SLOTS);
            for (int32_t i = 0; i < used; ++i)
                if (play.slots[i].code == CHAIN_GUN_ITEM) {
                    // The search stops right after the removal, since the slots may have changed.
                    call_hook(hero_hooks.inventory_remove_slot, int(i));
                    break;
                }
            play.ammo_counts[0] = 0;
            hero_fire_sound(1);
        }
    }
    // Scaling by ticks keeps the damage over time independent of the frame rate: 3 ticks do 18
    // with the chain gun and 3 without.
    const int damage = power ? CHAIN_GUN_POWER * ticks : ticks;
    const int kind = power ? -2 : -1;
    damp.stats[0] += damage;

    Target best;
    search_arena(best, current(), muzzle);
    // The same best is carried on, so the two arenas compete for one target.
    if (damp.adjacent_shown) search_arena(best, adjacent(), muzzle);
    if (best.alien)
        hit_target(best, damage, kind, power);
    else
        hit_wall(muzzle, damage, kind);
}

void gun_install() {
    level_frame_hooks.hero_gun_hitscan = hero_gun_hitscan;
    hero_hooks.polygon_group_hit = polygon_group_hit_at;
    // The aliens' shots hit walls with the same effect, and their programs act on the groups.
    alien_hooks.spawn_hit_effect = spawn_hit_effect;
    alien_hooks.polygon_group_set_colour = [](int group, int colour, ArenaRecord* arena) {
        polygon_group_set_colour(uint32_t(group), colour, arena);
    };
    // This only stores the centre and direction in the shared group_burst and breaks nothing
    // itself.
    alien_hooks.polygon_group_burst = [](const float centre[3], const float direction[3]) {
        for (int k = 0; k < 3; ++k) {
            group_burst.centre[k] = centre[k];
            group_burst.direction[k] = direction[k];
        }
    };
    alien_hooks.polygon_group_shatter = [](int group, float life, float size, ArenaRecord* arena, float speed) {
        polygon_group_shatter(uint32_t(group), life, size, arena, speed);
    };
}
