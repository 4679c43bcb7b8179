// The commands that act beyond the alien itself: orders to the other aliens of its arena,
// its sounds, the arena's damage groups, materials and lights, the view and the hero, the
// boss bar, teleports and the level's end, cut-scenes, messages, fans and the path of a
// lobbed grenade.
#include "aliens/opworld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aliens/alienhooks.h"
#include "aliens/allocenm.h"
#include "aliens/cmdrun.h"
#include "aliens/models.h"
#include "aliens/tr_alcmd.h"
#include "aliens/update.h"
#include "platform/debuglog.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/maths.h"
#include "platform/sound.h"
#include "platform/zulfopen.h"
#include "render/camera_record.h"
#include "render/geometry.h"
#include "render/palette.h"
#include "world/arena.h"
#include "world/collide.h"
#include "world/hero.h"
#include "world/levelrec.h"
#include "world/loadmats.h"
#include "world/polygroups.h"
#include "world/ruderuza.h"

namespace {

// picks adds this to both ends of the sight ray, so that the line is tested above the two
// positions and not from the points themselves.
constexpr float SIGHT_RAISE = 8.0f;
constexpr uint32_t LOOP_FLAGS = 0x2000E;
constexpr int32_t FULL_VOLUME = 0x7FFF;
constexpr float SOUND_RANGE = 50.0f;
// ACTION_CALL refuses a call at this depth, so return_points and saved_resume are indexed 0 to 3.
// block_ticks is written at the depth after the call, up to index 4, and needs one entry more.
constexpr int GOSUB_DEPTH = 4;
constexpr int END_LEVEL_CODES = 51;  // 131: codes below end the level, the others are cut-scenes'
constexpr int HERO_CLIMB_STATE = 800;
// This is both the limit and the value set: knock_back stops at this priority or above and sets it
// itself, so a hero already knocked takes no second push until something lowers the priority.
constexpr int KNOCK_PRIORITY = 9;
constexpr float SLIDE_FALL = 128.0f;
constexpr int STAT_SCRIPT = 4;  // 217: the statistics counter the programs add to
// light_fade divides by the seconds, so a time this short, zero or negative takes the full step
// instead.
constexpr float IMMEDIATE_FADE = 0.001f;

// ---- orders ----

bool picks(AlienRecord* a, AlienRecord* q, int action, const void* target, int selector, const char* name,
           float value) {
    if (!q->live || q == a || q->arena != a->arena) return false;
    // These two selectors skip the name test. For the others model_named decides, even where
    // order() read no name and passes its empty default.
    if (selector != SELECT_ANY && selector != SELECT_LED && !model_named(q, name)) return false;
    if (!commanded_by(a, q)) return false;
    // apply_alien_action sets leader with its orders, so an alien ordered earlier by this one
    // counts as led, until another alien orders it.
    if ((selector == SELECT_LED_TYPE || selector == SELECT_LED) && q->leader != alien_handle(a)) return false;
    if (selector == SELECT_ID && q->id != int32_t(value)) return false;
    if (selector == SELECT_IN_SIGHT) {
        const float p[3] = {a->position[0], a->position[1], a->position[2] + SIGHT_RAISE};
        const float s[3] = {q->position[0], q->position[1], q->position[2] + SIGHT_RAISE};
        const float ground_p[3] = {a->position[0], a->position[1], a->position[2]};
        const float ground_q[3] = {q->position[0], q->position[1], q->position[2]};
        // For this selector value is the range. It is tested before the ray, so rays are cast just
        // for aliens near enough.
        if (distance_3d(ground_p, ground_q) > value) return false;
        float hit[3];
        const ArenaRecord* arena = arena_ref(a->arena);
        // Something hit between the two means no sight. Without an arena record no ray is cast and
        // the range alone decides.
        if (arena && ray_cast(p, s, arena_geometry(arena), hit)) return false;
    }
    // Here value is a y coordinate, and an alien exactly on it is still picked.
    if (selector == SELECT_NORTH_OF && q->position[1] < value) return false;
    // An alien already given this program is passed over, since a second order would start it
    // again from the beginning. The action is tested before the cast because target is a program
    // address for programs and calls but three floats for a move. Calls are not filtered here, so
    // a repeated call nests.
    if (action == ACTION_PROGRAM && q->command_program == *static_cast<const CmdAddr*>(target)) return false;
    return q->health != 0;
}

// ---- sounds ----

void loop_sound(Run& r, const Operand& name) {
    AlienRecord* a = r.a;
    // The voice in the alien's slot is stopped before the new name is looked at, so an empty name
    // is the way to silence the loop.
    alien_stop_voice(a);
    a->loop_sound = text_addr(name);
    const char* text = text_of(r, name);
    if (text[0])
        alien_play_loop(a, SndFindSample(text));
    else
        a->loop_sound = 0;
}

// The first operand packs several choices. Its low two bits say what to do: 0 plays, 1 restarts, 2
// starts the sample if no voice has it, 3 stops it. The higher bits say where, and they also shift
// the name operand. For example 0x11 takes an offset from o[1] to o[3], the name from o[4], and
// restarts; 0x24 takes an attach point from o[1], the name from o[2], and plays in the alien's
// kept slot.
void play_sample(Run& r, const Operand* o) {
    AlienRecord* a = r.a;
    const int m = o[0].i;
    const uint8_t* record = reinterpret_cast<const uint8_t*>(a);
    float point[3] = {a->position[0], a->position[1], a->position[2]};
    // Null means the voice is given no moving source and has only the point to go by.
    const float* source = nullptr;
    // Only a turned offset reads the matrix.
    const Matrix34* matrix = reinterpret_cast<const Matrix34*>(record + offsetof(AlienRecord, world_matrix));
    uint32_t flags = 0x1000E;
    const Operand* name = o + 1;
    // The place bits are tried in this order, so 0x10 wins over 0x20, 0x40 and 0x04. Bit 0x04 is
    // tested once more below for the voice slot, so it can be combined with any of the others.
    if (m & 0x10) {
        for (int k = 0; k < 3; ++k) point[k] = o[1 + k].f;
        source = alien_position_source(a);
        flags = 0x4000E;
        name = o + 4;
    } else if (m & 0x20) {
        const int p = o[1].i;
        attach_point(a, p, point);
        // The address inside the record is passed, not a copy of the point. A number outside 0 to
        // 7 would point beyond the attach points, so it falls back to the alien's own position.
        source = p >= 0 && p < 8 ? reinterpret_cast<const float*>(record + offsetof(AlienRecord, attach_points) + 12 * p)
                                 : alien_position_source(a);
        flags = LOOP_FLAGS;
        name = o + 2;
    } else if (m & 0x40) {
        // The operands replace the alien's position and source stays null, so this is a fixed
        // place and not an offset from the alien.
        for (int k = 0; k < 3; ++k) point[k] = o[1 + k].f;
        name = o + 4;
    } else if (m & 0x04) {
        source = alien_position_source(a);
        flags = LOOP_FLAGS;
    }
    // Without bit 0x04 the voice gets no slot, so a later alien_stop_voice has no hold on it
    // through the alien.
    VoiceHandle* owner = nullptr;
    if (m & 0x04) {
        owner = alien_voice_slot(a);
        a->loop_sound = text_addr(*name);
    }
    const char* text = text_of(r, *name);
    SoundSample* sample = SndFindSample(text);
    // A missing sample is reported in development mode only. The null then goes on to the sound
    // calls, and take_slot leaves the voice already held alone.
    if (!sample && game_state.development_mode) {
        char buf[10];
        debug_logf("%s #%d sfx not found: %s", alien_model_name(a, buf), int(a->id), text);
    }
    // With 0x80 the sample plays without a place: point, source and slot are ignored, and the low
    // bits 3 do nothing instead of stopping the sample.
    if (m & 0x80) {
        switch (m % 4) {
            case 0: SndPlaySample(sample); break;
            case 1: SndPlaySingle(sample, 1); break;
            case 2: SndPlaySingle(sample, 0); break;
            default: break;
        }
        return;
    }
    // A new voice in the kept slot: the one held there gives it up first, or its end would
    // clear the new one.  A voice that plays on keeps it.
    const auto take_slot = [&] {
        if (owner && sample) alien_stop_voice(a);
    };
    switch (m % 4) {
        case 0:
            take_slot();
            SndPlayAt(owner, sample, flags, point, source, matrix, FULL_VOLUME, 1.0f, SOUND_RANGE);
            break;
        case 1:
            take_slot();
            SndRestartAt(owner, sample, flags, point, source, matrix, FULL_VOLUME, 1.0f, SOUND_RANGE);
            break;
        case 2:
            // The search goes by sample alone, so a voice started by another alien also keeps this
            // one from starting.
            if (SndFindVoice(sample)) break;
            take_slot();
            SndRestartAt(owner, sample, flags, point, source, matrix, FULL_VOLUME, 1.0f, SOUND_RANGE);
            break;
        default: SndStopSample(sample); break;
    }
}

// ---- damage groups ----

// Entry (group - 1) mod 16 of the arena's group arrays; -1 for group 0, which names none.
int group_entry(int group) { return group >= 1 ? (group - 1) % ARENA_GROUPS : -1; }

// Changes the polygons but not the arena's hidden and nonsolid masks. A caller that uses this
// directly must bring the masks up to date itself, as command 168 does.
void set_group_state(ArenaRecord* arena, int group, int op) {
    Polygon* polygons = arena->polygon_count > 0 ? mem_ref<Polygon>(arena->polygons, uint64_t(arena->polygon_count)) : nullptr;
    polygon_group_set_state(uint32_t(group), op, polygons ? arena->polygon_count : 0, polygons);
}

// Changes the polygons and records the result in the arena's masks. floor_group_op reads those
// masks to skip work already done, so both must change together.
void group_state(ArenaRecord* arena, int group, int op) {
    set_group_state(arena, group, op);
    const uint32_t bit = polygon_group_bit(uint32_t(group));
    switch (op) {
        case GROUP_HIDE_AND_PASS:
            arena->hidden_groups |= bit;
            arena->nonsolid_groups |= bit;
            break;
        case GROUP_HIDE: arena->hidden_groups |= bit; break;
        case GROUP_SHOW: arena->hidden_groups &= ~bit; break;
        case GROUP_PASS: arena->nonsolid_groups |= bit; break;
        case GROUP_BLOCK: arena->nonsolid_groups &= ~bit; break;
        // Clears both masks, and also takes any number that has no case of its own.
        default:
            arena->hidden_groups &= ~bit;
            arena->nonsolid_groups &= ~bit;
            break;
    }
}

// The operations come in pairs that undo each other: 0 and 1, 2 and 3, 4 and 5. Any other number
// gives 0, which fits floor_group_op, where such a number acts as 1.
int inverse_op(int op) {
    switch (op) {
        case 0: return 1;
        case 1: return 0;
        case 2: return 3;
        case 3: return 2;
        case 4: return 5;
        case 5: return 4;
        default: return 0;
    }
}

// op on group i of the arena, only when it changes something.
void floor_group_op(ArenaRecord* arena, int i, int op) {
    // A group whose bit is 0 has no recorded state and reads as neither hidden nor passable.
    // Operations 0, 2 and 4 then run each time for it, while 1, 3 and 5 do nothing.
    const uint32_t bit = polygon_group_bit(uint32_t(i));
    const bool hidden = arena->hidden_groups & bit, passable = arena->nonsolid_groups & bit;
    switch (op) {
        case 0:
            if (!(bit && hidden && passable)) group_state(arena, i, 0);
            break;
        case 2:
            if (!(bit && hidden)) group_state(arena, i, 2);
            break;
        case 3:
            if (hidden) group_state(arena, i, 3);
            break;
        case 4:
            if (!(bit && passable)) group_state(arena, i, 4);
            break;
        case 5:
            if (passable) group_state(arena, i, 5);
            break;
        default:
            if (hidden || passable) group_state(arena, i, 1);
            break;
    }
}

// 194: the groups low..high around the group of the floor the hero stands on.
void floor_groups(const Operand* o) {
    // The arena is the one the hero is in, which need not be the arena of the alien running the
    // command.
    ArenaRecord* arena = arena_ref(damp.current_arena);
    const Polygon* floor = mem_ref<Polygon>(damp.floor_polygon);
    if (!arena || !floor) return;
    const int g = int(polygon_group_of(*floor));
    const int op = o[0].i, low = o[1].i, high = o[2].i, before = o[3].i, after = o[4].i;
    // When the floor has no group, or one outside the range, nothing changes and the groups keep
    // the state they last got.
    if (g < 1 || g < low || g > high) return;
    // Groups near the hero get the opposite of op and the rest of the range gets op. With op 3,
    // range 10 to 20, the hero on group 14, before 1 and after 2, groups 13 to 16 get op 2 and
    // groups 10 to 12 and 17 to 20 get op 3.
    for (int i = low; i <= high; ++i) floor_group_op(arena, i, i >= g - before && i <= g + after ? inverse_op(op) : op);
}

void light_fade(const Operand* o) {
    const int light = o[0].i;
    if (light < 0 || light > 3) {
        debug_log("Illegal transparency fade");
        return;
    }
    const float seconds = o[5].f;
    LightFade& f = light_fades.fade[light];
    light_fades.active[light] |= 1;
    // The rate is a share of 65536 for each step, with 30 steps to the second. Two seconds give
    // 65536 / 60, about 1092 a step; an immediate fade covers the whole way in one.
    f.rate = seconds > IMMEDIATE_FADE ? ftoi(65536.0 / (double(seconds) * 30.0)) : 0x10000;
    f.accumulator = 0;
    // The fade starts from the colour the light has now, so one that interrupts another goes on
    // from there without a jump.
    std::memcpy(f.from, light_colours[light], sizeof f.from);
    for (int k = 0; k < 4; ++k) f.to[k] = uint8_t(o[1 + k].i);
}

// ---- the hero ----

void knock_back(const AlienRecord* a, const Operand* o) {
    const int mode = o[0].i;
    const float amount = o[1].f;
    float push[2];
    float rise;
    // Mode 0 turns two given amounts by the alien's heading and reads the rise from o[3]. Any
    // other mode pushes the hero straight away from the alien and reads it from o[2].
    if (mode == 0) {
        float s, c;
        sincos_deg(a->heading, s, c);
        const float b = o[2].f;
        push[0] = -(amount * c + b * s);
        push[1] = -(b * c + amount * s);
        rise = o[3].f;
    } else {
        float u[2] = {damp.position[0] - a->position[0], damp.position[1] - a->position[1]};
        const float n = std::hypot(u[0], u[1]);
        // A hero exactly at the alien's x and y gives length 0, which cannot be divided by, so the
        // push then goes along x.
        if (n > 0.0f) {
            u[0] /= n;
            u[1] /= n;
        } else {
            u[0] = 1.0f;
            u[1] = 0.0f;
        }
        push[0] = amount * u[0];
        push[1] = amount * u[1];
        rise = o[2].f;
    }
    // Sniper mode is left even when the next test refuses the knock.
    if (damp.sniper_mode) call_hook(alien_hooks.sniper_mode_leave);
    if (damp.state_priority >= KNOCK_PRIORITY || damp.state_number == HERO_CLIMB_STATE) return;
    const float t = frame_timing.frame_time;
    // The push is scaled by the frame time and added to what is already there, while the rise
    // below is added whole.
    damp.knock_back[0] += push[0] * t;
    damp.knock_back[1] += push[1] * t;
    damp.state_number = HERO_KNOCKED;
    damp.state_priority = KNOCK_PRIORITY;
    damp.vertical_speed += rise;
    if (damp.gun_firing) {
        damp.gun_firing = 0;
        hero_fire_sound(0);
    }
}

void slide_zone(const Operand* o) {
    // A zero first operand ends the slide and gives the hero's state its lowest claim back, so
    // other states can take over.
    if (!o[0].i) {
        damp.slide = 0;
        damp.state_priority = 0;
        return;
    }
    const ArenaRecord* arena = arena_ref(damp.current_arena);
    const ArenaEntry* entries = arena ? arena_entries(*arena) : nullptr;
    const float x = damp.position[0], y = damp.position[1], z = damp.position[2];
    for (int32_t i = 0; entries && i < arena->entry_count; ++i) {
        const ArenaEntry e = entries[i];
        if (e.type != ENTRY_SLIDE) continue;
        // The borders belong to the box. The first slide entry that holds the hero is used and the
        // search ends there, so the order of entries decides where boxes overlap.
        if (x < e.x0 || x > e.x1 || y < e.y0 || y > e.y1 || z < e.z0 || z > e.z1) continue;
        damp.slide_cushion = 1;
        // A hero on a floor, or already sliding, is turned and steered afresh each time the
        // command runs. One still in the air is pulled down instead: with a frame of 1/32 second,
        // 128 / 32 takes 4 off the vertical speed.
        if (damp.slide || damp.floor_plane) {
            player_start_slide();
            const float heading = o[1].f, speed = o[2].f;
            damp.heading = heading;
            float s, c;
            sincos_deg(heading, s, c);
            player_slide_steer(speed * c, speed * s);
        } else {
            damp.vertical_speed -= frame_timing.frame_time * SLIDE_FALL;
        }
        return;
    }
}

void boss_bar(const AlienRecord* a, const Operand* o) {
    ArenaRecord* arena = arena_ref(a->arena);
    if (!arena) return;
    int32_t v, full;
    if (o[0].i == 0) {
        const int e = group_entry(o[1].i);
        if (e < 0) return;
        full = o[2].i;
        // The bar shows the hits still left: a full value of 200 with 50 hits counted gives 150.
        // Command 162 sets the same count, so it can refill the bar.
        v = full - arena->group_hits[e];
    } else if (o[0].i == 1) {
        // Only four variables exist; a number past them reads the first.
        const int variable = o[1].i <= 3 ? o[1].i : 0;
        const float low = o[2].f, high = o[3].f;
        full = o[4].i;
        // The bar empties as the variable climbs from low to high. With low 0, high 10, full 100
        // and the variable at 4, it shows (10 - 4) / 10 * 100 = 60.
        v = ftoi(double(high - arena->variables[variable]) / double(high - low) * double(full));
    } else {
        return;
    }
    // The bar is renewed just while the hero fires; otherwise its time and the boss record stay as
    // they were.
    if (!damp.gun_firing) return;
    v = std::min(v, full);
    damp.boss_bar_time = 1.0f;
    // The arena's own program record stands for the boss, so the bar can follow a group or a
    // variable that belongs to no single alien.
    AlienRecord& boss = arena->program;
    damp.boss_alien = alien_handle(&boss);
    boss.live = 1;
    boss.health = v;
    boss.full_health = int16_t(full);
    // This must come after the time is set to 1 above, so that an emptied bar is put away at once.
    if (v <= 0) damp.boss_bar_time = 0.0f;
}

// A teleport to a named arena; a name no arena has stops the program.
ArenaRecord* teleport_arena_named(Run& r, const char* name) {
    ArenaRecord* to = arena_find(name);
    if (!to) {
        debug_logf("Teleport %s not found", name);
        cmd_stop(r);
    }
    return to;
}

void teleport(Run& r, const Operand* o) {
    const char* name = text_of(r, o[0]);
    const float p[3] = {o[1].f, o[2].f, o[3].f};
    // An empty name means a move within the same arena, done here and now. A named arena is only
    // noted in the teleport fields below, and the hero's position is not touched.
    if (!name[0]) {
        // The previous position is set too, so that the jump does not look like one long step from
        // the old place. The platform search below needs the new position.
        for (int k = 0; k < 3; ++k) damp.position[k] = damp.previous_position[k] = p[k];
        damp.heading = o[4].f;
        find_platform_under_hero();
        palette_flash_white(5, 1);
        return;
    }
    ArenaRecord* to = teleport_arena_named(r, name);
    if (!to) return;
    // Command 131 writes the end of the level into this same field, so whichever of the two runs
    // last wins.
    damp.teleport_arena = arena_handle(to);
    for (int k = 0; k < 3; ++k) damp.teleport_position[k] = p[k];
    damp.teleport_heading = o[4].f;
}

void teleport_relative(Run& r, const Operand* o) {
    // Flag 2 on the first operand tells the two forms apart. Without it o[0] is the name and the
    // hero keeps position and heading; with it o[1] is the name, o[2] to o[4] are added to the
    // position and o[5] to the heading.
    const bool first = !(o[0].str_flags & 2);
    ArenaRecord* to = teleport_arena_named(r, text_of(r, first ? o[0] : o[1]));
    if (!to) return;
    damp.teleport_arena = arena_handle(to);
    for (int k = 0; k < 3; ++k) damp.teleport_position[k] = damp.position[k] + (first ? 0.0f : o[2 + k].f);
    damp.teleport_heading = damp.heading + (first ? 0.0f : o[5].f);
}

void order(Run& r, const Operands& ops) {
    AlienRecord* a = r.a;
    const Operand* o = ops.op;
    // The operands have no fixed places: k walks over the action, then what the action needs, then
    // the selector and what that needs. Each part must be read in this order, or the later ones
    // are taken from the wrong operand.
    int k = 0;
    int action = o[k++].i;
    CmdAddr program = 0;
    float point[3] = {};
    const void* target = &program;
    if (action == ACTION_PROGRAM) {
        const Operand& tail = o[k++];
        if (tail.bank == TAIL_GOTO || tail.bank == TAIL_GOSUB || tail.bank == TAIL_CALL)
            program = CmdAddr(tail.i);
        else
            return;  // no program to give
        // A gosub tail becomes a call, so the receiver returns to its own program afterwards; the
        // other tails replace that program.
        if (tail.bank == TAIL_GOSUB) action = ACTION_CALL;
    } else if (action == ACTION_MOVE) {
        const float along = o[k].f, across = o[k + 1].f;
        k += 2;
        const float* t = command_target.position;
        const float p[3] = {a->position[0], a->position[1], a->position[2]};
        // The distance is in hundredths, so along and across are percentages of the way to the
        // command target. From (0, 0) to a target at (200, 0) on the same height, along 50 and
        // across 10 give d = 2 and the point (100, -20).
        const float d = distance_3d(p, t) * 0.01f;
        float s, c;
        sincos_deg(wrap360(atan2_deg(t[1] - p[1], t[0] - p[0])), s, c);
        point[0] = p[0] + along * d * c + across * d * s;
        point[1] = p[1] + along * d * s - across * d * c;
        point[2] = t[2];
        target = point;
    }
    const int selector = o[k++].i;
    float value = 0.0f;
    const char* name = "";
    // SELECT_NORTH_OF has both a number and a name, and the number comes first.
    if (selector == SELECT_IN_SIGHT || selector == SELECT_NORTH_OF) value = o[k++].f;
    if (selector == SELECT_TYPE || (selector >= SELECT_FIRST && selector <= SELECT_LED_TYPE) ||
        selector == SELECT_NORTH_OF)
        name = text_of(r, o[k++]);
    if (selector == SELECT_ID) value = float(o[k++].i);
    command_matching_aliens(a, action, target, selector, name, value);
}

}  // namespace

void command_matching_aliens(AlienRecord* a, int action, const void* target, int selector, const char* name,
                             float value) {
    int counter = 0;
    // The linked alien gets the order directly: none of the tests in picks are made for it.
    if (selector == SELECT_LINKED) {
        if (AlienRecord* linked = alien_ref(a->linked)) apply_alien_action(a, action, target, &counter, linked);
        return;
    }
    // Which aliens any other selector should pick is not known: it picks none.
    if (selector < SELECT_TYPE || selector > SELECT_NORTH_OF) return;
    alien_chain_each(arena_ref(a->arena), [&](AlienRecord* q) {
        if (!picks(a, q, action, target, selector, name, value)) return true;
        apply_alien_action(a, action, target, &counter, q);
        // Returning false ends the walk, so SELECT_FIRST orders the first alien that passed the
        // tests, not simply the first in the chain.
        return selector != SELECT_FIRST;
    });
}

// The type behind target depends on the action: a program address for a program or a call, three
// floats for a move, and unread for a formation. The counter is used by the formation alone, to
// give each alien its own place.
void apply_alien_action(AlienRecord* a, int action, const void* target, int* counter, AlienRecord* other) {
    const AlienHandle self = alien_handle(a);
    switch (action) {
        case ACTION_PROGRAM: {
            const CmdAddr program = *static_cast<const CmdAddr*>(target);
            // A program order drops all the alien was doing: the wait is cut short, both resume
            // points lead to the new program, and the depth of 0 forgets any pending returns.
            other->wait_timer = 0.0f;
            other->resume_point = other->wait_resume = program;
            other->leader = self;
            other->gosub_depth = 0;
            other->block_ticks[0] = 0;
            // picks compares this field to avoid giving the same program twice. A call leaves it
            // alone, so the alien still counts as being on the program it was ordered to.
            other->command_program = program;
            break;
        }
        case ACTION_CALL: {
            const int32_t d = other->gosub_depth;
            // A call that finds no room is reported and dropped whole, before any field of the
            // alien has changed.
            if (d < 0 || d >= GOSUB_DEPTH) {
                report_gosub_error(other);
                break;
            }
            const CmdAddr program = *static_cast<const CmdAddr*>(target);
            // The return point must be saved before resume_point is overwritten below.
            other->return_points[d] = other->saved_resume[d] = other->resume_point;
            other->gosub_depth = d + 1;
            other->wait_timer = 0.0f;
            other->resume_point = other->wait_resume = program;
            other->leader = self;
            // Each depth has its own tick count, and the one for the new depth may still hold a
            // value from an earlier call.
            other->block_ticks[d + 1] = 0;
            break;
        }
        case ACTION_MOVE:
            // Move orders take effect only for aliens in the arena the hero is in.
            if (other->arena != damp.current_arena) break;
            start_move(other, static_cast<const float*>(target), 43);
            other->leader = self;
            break;
        case ACTION_FORMATION: {
            const AlienModel* m = alien_model_of(other);
            const bool big = m && std::strcmp(m->name, "XE") == 0;
            // This one model gets wider places: its sideways distance is 4 times as large and its
            // distance along the heading 2.5 times.
            const float s1 = big ? 4.0f : 1.0f, s2 = big ? 2.5f : 1.0f;
            const int n = *counter;
            const float side = (n % 2) ? 1.0f : -1.0f;
            // The places alternate between the two sides and step outwards in pairs: counts 0, 1,
            // 2 and 3 give -5, 5, -10 and 10 before scaling.
            const float x = side * float(5 * (n / 2) + 5) * s1, y = s2 * -4.0f, z = 8.0f;
            // The waypoint keeps the place relative to the leader, while the destination below is
            // the same place in the world. With heading 0, count 0 and no scaling, x = -5 and y =
            // -4 put the destination at the leader's position plus (4, 5).
            other->waypoint[0] = x;
            other->waypoint[1] = y;
            other->waypoint[2] = z;
            float s, c;
            sincos_deg(a->heading, s, c);
            other->destination[0] = a->position[0] - y * c + x * s;
            other->destination[1] = a->position[1] - y * s - x * c;
            other->destination[2] = a->position[2] + 8.0f;
            other->leader = self;
            other->motion = 1;
            other->path = 0;
            *counter = n + 1;
            break;
        }
        default: break;
    }
}

// Returns false only for a number that is not handled here. A command that finds no arena, group
// or hook does nothing but still counts as handled.
bool run_world_command(Run& r, uint8_t op, const Operands& ops) {
    AlienRecord* a = r.a;
    const Operand* o = ops.op;
    ArenaRecord* arena = arena_ref(a->arena);
    const AlienHooks& h = alien_hooks;
    switch (op) {
        case 4: order(r, ops); break;
        case 107: loop_sound(r, o[0]); break;
        case 89: play_sample(r, o); break;

        case 98:
            if (arena) group_state(arena, o[0].i, o[1].i);
            break;
        case 168: {
            const int e = group_entry(o[0].i);
            if (!arena || e < 0) break;
            arena->group_reaction[e] = uint8_t(o[1].i);
            // The top bit stays in the stored reaction and also hides the group at once. Its
            // nonsolid bit is left as it was.
            if (o[1].i & 0x80) {
                set_group_state(arena, o[0].i, GROUP_HIDE);
                arena->hidden_groups |= polygon_group_bit(uint32_t(o[0].i));
            }
            break;
        }
        case 99: {  // the kinds come before the group
            const int e = group_entry(o[1].i);
            if (!arena || e < 0) break;
            arena->group_hit_mask[e] = uint8_t(o[0].i);
            arena->group_program[e] = CmdAddr(o[2].i);
            break;
        }
        case 162: {
            const int e = group_entry(o[0].i);
            if (arena && e >= 0) arena->group_hits[e] = o[1].i;
            break;
        }
        case 140:
            if (h.polygon_group_set_colour) h.polygon_group_set_colour(o[0].i, o[1].i, arena);
            break;
        case 137:
        case 138:
        case 139: {
            // All three numbers shatter the group, but 138 and 139 burst it first. Only 138
            // carries a direction; 139 passes zeros and its later operands are not read.
            if (op != 137 && h.polygon_group_burst) {
                const float centre[3] = {o[4].f, o[5].f, o[6].f};
                const float direction[3] = {op == 138 ? o[7].f : 0.0f, op == 138 ? o[8].f : 0.0f,
                                            op == 138 ? o[9].f : 0.0f};
                h.polygon_group_burst(centre, direction);
            }
            if (h.polygon_group_shatter) h.polygon_group_shatter(o[0].i, o[1].f, o[2].f, arena, o[3].f);
            break;
        }
        case 194: floor_groups(o); break;
        case 133: {
            Material* m = arena ? table_material(arena->material_table, arena->texture_name_count, text_of(r, o[0]))
                                : nullptr;
            if (!m) break;
            const int mode = o[1].i;
            const float v = o[2].f;
            // Mode 0 counts from 1 in the programs and from 0 in the call. Mode 1 is a rate per
            // second, so 8 with a frame of 0.05 seconds becomes 0.4. Other modes pass the number
            // unchanged.
            material_anim_step(m, mode, mode == 0 ? v - 1.0f : mode == 1 ? v * frame_timing.frame_time : v);
            break;
        }
        case 141: light_fade(o); break;
        case 196:
            // This changes the arena the hero is in, not the one of the alien that runs the
            // command.
            if (ArenaRecord* current = arena_ref(damp.current_arena)) current->camera_pitch = value_of(r, o[0]);
            r.end = true;
            break;
        case 202: game_state.sky_mode = o[0].i; break;
        case 100: BSPShow(text_of(r, o[0])); break;
        case 223: arena_preload(text_of(r, o[0])); break;

        case 5:
            // The focal length is only ever raised here, and just in sniper mode, so a view
            // already closer than the operand is kept.
            if (damp.sniper_mode && damp.sniper_state > 0 && camera.focal < o[0].f) camera.focal = o[0].f;
            break;
        case 135: call_hook(level_hooks.shake_screen, o[0].f); break;
        // The larger value stays, so a weak flash does not cut a stronger one short.
        case 215: damp.flash = std::max(damp.flash, ftoi(value_of(r, o[0]))); break;
        case 240: {
            int v = o[0].i;
            // The value 1 stands for 5 and is held back while the cooldown runs. Other values are
            // set whatever the cooldown is. The amount is replaced, not added to, so the last one
            // set counts.
            if (v == 1) {
                v = 5;
                if (damp.hurt_cooldown > 0.0f) break;
            }
            damp.hurt_amount = float(v);
            break;
        }
        // A nonzero first operand lengthens the cooldown and zero replaces it: with 2 seconds
        // left, an operand of 3 gives 5 or 3.
        case 244: damp.hurt_cooldown = o[0].i ? damp.hurt_cooldown + o[1].f : o[1].f; break;
        case 248: knock_back(a, o); break;
        case 224: slide_zone(o); break;
        case 217:
            // The program's own numbers: the counter wraps round, whatever they add.
            if (o[0].i == 1) damp.stats[STAT_SCRIPT] = int32_t(uint32_t(damp.stats[STAT_SCRIPT]) + uint32_t(o[1].i));
            break;
        case 181: boss_bar(a, o); break;
        case 112: teleport(r, o); break;
        case 173: teleport_relative(r, o); break;
        case 131:
            if (o[0].i < END_LEVEL_CODES)
                damp.teleport_arena = TELEPORT_END_LEVEL;
            else if (h.cutscene_command)
                h.cutscene_command(a, o[0].i);
            break;
        case 247:
            if (level_hooks.message_show) level_hooks.message_show(text_of(r, o[1]), o[0].i, o[2].f);
            break;
        case 28: call_hook(h.projectile_set_path, CmdAddr(o[0].i)); break;

        case 142:
            if (h.fan_create_at_hotspot) h.fan_create_at_hotspot(o[0].i, text_of(r, o[1]), arena, o[2].i, o[3].i, o[4].f);
            break;
        case 144: {
            const float box[6] = {o[1].f, o[2].f, o[3].f, o[4].f, o[5].f, o[6].f};
            if (h.fan_create_box) h.fan_create_box(text_of(r, o[0]), arena, box, o[7].i, o[8].i, o[9].f);
            break;
        }
        case 146: {
            const float direction[3] = {o[3].f, o[4].f, o[5].f};
            if (h.fan_create_conveyor)
                h.fan_create_conveyor(o[0].i, text_of(r, o[1]), arena, o[2].f, direction, o[6].f, o[7].f);
            break;
        }
        case 143:
        case 147:
            if (h.fan_remove) h.fan_remove(text_of(r, o[0]), arena);
            break;
        case 145:
        case 148:
            if (h.fan_set_strength) h.fan_set_strength(text_of(r, o[0]), arena, o[1].f, o[2].f);
            break;
        case 190:
            // Here the number comes before the fan's name, the reverse of the remove and strength
            // commands above.
            if (h.fan_set_affects_hero) h.fan_set_affects_hero(arena, text_of(r, o[1]), o[0].i);
            break;
        default: return false;
    }
    return true;
}
