/*
 * Moves the hero through one frame, from the control values to a new position, state request and
 * camera roll. player_on_foot drives it: it turns the controls into speeds and a displacement,
 * pushes that through player_move, and then runs the slide, the jump and fall, the look and the
 * item and gun controls in that order. The steps talk through damp, so the order matters:
 * player_vertical finds the floor polygon, plane and ground flag that the look step uses in the
 * same frame and the walking, jumping and sliding steps use in the next. player_move adds the
 * swept, collision-limited part of a displacement to the position, while the ledge grab and a few
 * landing cases set the position directly. Rates are scaled by frame_step, frame_time or whole
 * ticks, according to the step.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/controls.h"
#include "platform/framepace.h"
#include "platform/maths.h"
#include "platform/sound.h"
#include "render/camera_record.h"
#include "render/model_records.h"
#include "world/collide.h"
#include "world/hero.h"
#include "world/ruderuza.h"

namespace {

// The hero's boxes (half extents) and how far above the feet their centres lie.
constexpr float WALK_BOX[3] = {0.6f, 0.6f, 2.5f};
// The box for vertical moves is 0.2 narrower on each side than the walking box, so a wall that the
// walking box rests against does not also catch the hero as he falls beside it.
constexpr float FALL_BOX[3] = {0.4f, 0.4f, 2.5f};
// The lift is the gap between the feet and the bottom of the box; player_move adds the half height
// to it. The walking centre is thus 3.0 above the feet and the falling one 2.51, and a walk passes
// over anything lower than 0.5.
constexpr float WALK_LIFT = 0.5f, FALL_LIFT = 0.01f;
constexpr int MOVE_PASSES = 4;
constexpr float WALK_SLIDE = 0.75f, FALL_SLIDE = 0.5f;
constexpr float LEDGE_BOX[3] = {0.5f, 0.5f, 2.0f};

// Surface factors: side-step and decay.
constexpr float NO_FLOOR_SIDE = 0.75f, NO_FLOOR_DECAY = 0.75f;
constexpr float SLIPPERY_SIDE = 0.5f, SLIPPERY_DECAY = 0.1f;
// Speeds above the split decay at the fast rate, others at the slow one. With a frame step of 1
// and a plain floor, 1.0 goes to 0.822, then 0.644, and from there loses 0.089 a step.
constexpr float SPEED_SPLIT = 2.0f / 3.0f, SPEED_FAST = 0.17778f, SPEED_SLOW = 0.08889f;
constexpr float TURN_SPLIT = 4.0f, TURN_FAST = 1.6f, TURN_SLOW = 0.55f;
constexpr float SWING_RATE = 0.25f, SWING_SNAP = 2.0f, SWING_LIMIT = 10.0f;

constexpr float TAKE_OFF_SPEED = 40.0f;
constexpr int32_t JUMP_HOLD_TICKS = 6;
// Speed taken off for each hold tick left when the jump control is let go: with all 6 left, 20 of
// the take-off speed of 40 is lost.
constexpr float JUMP_CUT = 20.0f / 6.0f;
// Gravity comes as a rate per second and a rate per tick, and the two must stay in step: 64 is 30
// times 2.1333. The same ratio links the two chute pairs below.
constexpr float GRAVITY = 64.0f, GRAVITY_TICK = 2.1333f;
constexpr float TERMINAL = -250.0f;
constexpr float CHUTE_GRAVITY = 21.333f, CHUTE_GRAVITY_TICK = 0.71111f;
constexpr float CHUTE_BRAKE = 256.0f, CHUTE_BRAKE_TICK = 8.5333f, CHUTE_TERMINAL = -8.0f;
// From rest, gravity of 64 needs a quarter of a second to reach this speed, so small steps down do
// not start the fall clock.
constexpr float FALL_STARTS_BELOW = -16.0f;
constexpr float FALL_CUT = 1.75f, FALL_CUT_FROM = 60.0f, FALL_CUT_TO = 20.0f;
constexpr float UPWARD_CAP = 40.0f;
// Without the chute this takes about 1.6 seconds of falling from rest, a drop of some 78 units.
constexpr float CRASH_BELOW = -100.0f;
constexpr int CRASH_DAMAGE = 10;
constexpr float JITTER = 0.35f;
constexpr float PLATFORM_CLEARANCE = 0.05f;
// Floors whose normal has a smaller upward part, steeper than about 75 degrees, do not pull a
// walking hero down with them.
constexpr float SLOPE_HOLD_C = 0.25f;
constexpr float DEATH_DEPTH = 50.0f;
constexpr float LEDGE_PROBE = 4.6041665f;
// A ledge must lie within about 32 degrees of level to be grabbed.
constexpr float LEDGE_UP_MIN = 0.85f;
constexpr float LEDGE_FACING = 30.0f;
constexpr float LEDGE_CLEARANCE = 2.5f;
constexpr float LOOK_SPEED = 90.0f, LOOK_RETURN = 200.0f, LOOK_UP_LIMIT = -60.0f, LOOK_DOWN_LIMIT = 90.0f;
constexpr float SLIDE_TOP = 50.0f, SLIDE_TOP_MAX = 80.0f, SLIDE_TOP_MIN = 15.0f;
constexpr float SLIDE_SPEED_MIN = 15.0f;
constexpr float SLIDE_GAIN = 10.0f, SLIDE_LOSS = 25.0f, SLIDE_SETTLE = 20.0f;
constexpr float STEER_X = 0.1f, STEER_Y = 0.01f, STEER_DECAY = 2.0f;
constexpr float SLIDE_GRADIENT = 10.0f;
constexpr float SLIDE_GRAVITY = 128.0f;
constexpr float SLIDE_EXPECTED = 0.5f;
constexpr int32_t SLIDE_FAST_RATE = 15000, SLIDE_RATE = 11025;
constexpr int BODY_HIT_KIND = 8, BODY_HIT_CODE = -11;
constexpr int FAN_CLASS_HERO = 1;
constexpr int DOOR_MASK_A_AT = 806 - 720;  // inside the record's kind data

const FrameTiming& ft() { return frame_timing; }
ArenaRecord* current() { return arena_ref(damp.current_arena); }
// The adjacent arena while it takes part in the hero's tests.
ArenaRecord* adjacent_usable() { return damp.streaming ? nullptr : arena_ref(damp.adjacent_arena); }
bool on_ground() { return damp.hero_flags & HERO_ON_GROUND; }
Polygon* floor_polygon() { return mem_ref<Polygon>(damp.floor_polygon); }
BspNode* floor_plane() { return mem_ref<BspNode>(damp.floor_plane); }

// The arena the sweep in progress runs through, for its polygon callback.
ArenaRecord* move_arena;

// The slide's two sounds, looked up once a slide runs.
SoundSample* slide_sound;
// Both pointers are null while no slide runs; player_slide stops the sounds and drops the pointers
// on the first frame without one.
SoundSample* brake_sound;

void zero_speeds() {
    damp.forward_speed = damp.side_speed = damp.turn_speed = damp.fourth_speed = 0.0f;
}

// Copies of a point's value out of the packed record.
void position_of(float out[3]) { std::memcpy(out, damp.position, 3 * sizeof(float)); }
void set_position(const float p[3]) { std::memcpy(damp.position, p, 3 * sizeof(float)); }

// Leans the camera by the sign alone; the size of the argument has no effect. The clamp covers the
// side being leaned to, at 10 degrees.
void camera_swing(float sign) {
    float roll = camera.roll;
    if (sign < 0.0f) {
        // A lean to the other side is first cut by a fixed 2 degrees, whatever the frame length,
        // so the camera changes sides quickly. With a frame step of 1, a roll of 5 becomes 2.75,
        // and a roll of 1 crosses straight to -1.25.
        if (roll > 0.0f) roll -= SWING_SNAP;
        roll = std::max(roll - SWING_RATE * ft().frame_step, -SWING_LIMIT);
    } else {
        if (roll < 0.0f) roll += SWING_SNAP;
        roll = std::min(roll + SWING_RATE * ft().frame_step, SWING_LIMIT);
    }
    camera.roll = roll;
    camera_swing_driven = 1;
}

// Step 11 of the on-foot step: the use control.
void use_item() {
    // This object takes over the use control completely: the inventory is not looked at, even when
    // no hook is set.
    if (damp.special_object_2) {
        if (hero_hooks.trigger_special_object) hero_hooks.trigger_special_object();
        return;
    }
    // The count is held to the size of the slot array, so the index test below also keeps the read
    // of play.slots inside it.
    const int32_t used = std::min<int32_t>(play.slots_used, INVENTORY_SLOTS);
    const int32_t selected = play.selected_slot;
    if (used <= 0 || selected < 0 || selected >= used) return;
    const int32_t code = play.slots[selected].code;
    if (code == 6) return;
    if (damp.special_active && code != 1 && code != 8 && code != 9) return;
    // On the ground the throw is a state of its own. In the chute or a jump the pickup is thrown
    // at once and the airborne state carries on; other airborne states, such as a fall, ignore the
    // control.
    if (damp.vertical_speed == 0.0f && on_ground()) {
        request_state(HERO_THROW, 8);
    } else if (damp.state_number == HERO_CHUTE || damp.state_number == HERO_JUMP ||
               damp.state_number == HERO_RUN_JUMP) {
        play.inventory_timer = 60;
        if (hero_hooks.throw_pickup) hero_hooks.throw_pickup();
    }
}

// Switches the mode on and off through the same gate and with the same state request. The hero
// must be steady: either gravity is off for him, or he stands still vertically on a floor with no
// conveyor under it.
void sniper_toggle() {
    if (damp.state_priority >= 8 || request_priority >= 8) return;
    bool steady = !damp.hero_gravity;
    if (!steady && damp.vertical_speed == 0.0f && on_ground()) {
        const int conveyor =
            hero_hooks.arena_conveyor_under ? hero_hooks.arena_conveyor_under(current(), floor_polygon()) : 0;
        steady = !conveyor;
    }
    if (!steady) return;
    damp.gun_firing = 0;
    hero_fire_sound(0);
    damp.sniper_mode = !damp.sniper_mode;
    damp.sniper_state = 0;
    // Left-over speeds would go on decaying, and so go on moving him, after the switch.
    zero_speeds();
    request_state(HERO_SNIPER_ON, 8);
}

void fire_control() {
    const ControlValues& cv = control_values;
    // Priorities of 8 and above block the gun. If fire stays held while such a state runs, neither
    // branch applies and gun_firing keeps its value until the control is released or the priority
    // drops.
    if (cv.fire && damp.state_priority <= 7 && request_priority <= 7) {
        if (!damp.gun_firing) {
            damp.gun_firing = 1;
            hero_fire_sound(1);
        }
        // The choice rests on the state requested so far in this frame, which is why
        // player_on_foot calls this last. Airborne, turning and side-stepping states keep their
        // own state while the gun fires; a run becomes its firing form at the same priority of 6.
        switch (requested_state) {
        case HERO_FALL: case HERO_CHUTE: case HERO_JUMP: case HERO_RUN_JUMP: case HERO_TURN: case HERO_SIDE:
            break;
        case HERO_RUN:
            request_state(HERO_RUN_FIRE, 6);
            break;
        default:
            request_state(HERO_SHOT, 3);
            break;
        }
    } else if (!cv.fire && damp.gun_firing) {
        damp.gun_firing = 0;
        hero_fire_sound(0);
    }
}

// The part boxes of the objects of the current arena against the hero's move: the target
// end is pulled back to where the move first enters one.  True when a part was hit.
bool move_against_aliens(const float centre[3], float target[3], const float half[3]) {
    ArenaRecord* arena = current();
    if (!arena || !collide_hooks.alien_model || !hero_hooks.boxes_overlap || !hero_hooks.segment_box_entry_sides)
        return false;
    // Bounds of the whole move, used to drop distant objects cheaply. From x 10 with a half width
    // of 0.6 and a step of +2, they run from 9.4 to 12.6.
    float reach[6];
    for (int i = 0; i < 3; ++i) {
        const float d = target[i] - centre[i];
        reach[i] = centre[i] - half[i] + std::min(d, 0.0f);
        reach[i + 3] = centre[i] + half[i] + std::max(d, 0.0f);
    }
    const AlienHandle carrier = damp.sniper_platform;
    bool hit = false;
    AlienHandle next = arena->aliens;
    // The step count ends the walk even if the links form a loop.
    for (int steps = 0; next && steps < ALIEN_POOL_SIZE; ++steps) {
        AlienRecord* alien = alien_ref(next);
        if (!alien) break;
        const AlienHandle self = next;
        // The link is read before the tests below, because several of them skip straight to the
        // next object.
        next = alien->next;
        if (!alien->live || alien->health == 0 || (alien->flags_a & ALIEN_NONSOLID) ||
            (alien->flags_b & ALIEN_INTANGIBLE) || self == damp.ridden_object)
            continue;
        float test[6];
        std::memcpy(test, reach, sizeof test);
        // The platform that carries the hero would otherwise be hit by its own top. Raising the
        // bottom of the test box to 1 above the feet leaves just its higher parts as obstacles.
        // The box is copied afresh per object, so the others keep the full height.
        if (self == carrier) test[2] = damp.position[2] + 1.0f;
        float box[6];
        std::memcpy(box, alien->box, sizeof box);
        if (!hero_hooks.boxes_overlap(test, box)) continue;
        const AlienModel* model = collide_hooks.alien_model(alien);
        const ModelPart* parts = model ? model_parts(*model) : nullptr;
        if (!parts) continue;
        uint32_t hidden = alien->hidden_parts;
        if (alien->flags_c & ALIEN_DOOR) {
            uint32_t door_mask;
            // The mask sits at byte 86 of the kind data, which is not a multiple of four, so it is
            // copied out instead of being read through a pointer.
            std::memcpy(&door_mask, alien->kind_data + DOOR_MASK_A_AT, sizeof door_mask);
            hidden |= door_mask;
        }
        const int32_t part_count = model->part_count;
        for (int32_t j = 0; j < part_count; ++j) {
            // The masks have 32 bits: a part past them is never hidden.
            if (j < 32 && (hidden & (1u << j))) continue;
            float part_box[6];
            std::memcpy(part_box, parts[j].world_box, sizeof part_box);
            if (!hero_hooks.boxes_overlap(test, part_box)) continue;
            // Recorded on box overlap, before the exact test, so an object that the move merely
            // passes close to counts as touched too. The last one found stays.
            damp.touched_object = self;
            float grown[6];
            for (int i = 0; i < 3; ++i) {
                // Growing the part by the hero's half extents lets his centre be tested as a point
                // on a line. A part from x 5 to 6 becomes 4.4 to 6.6 for a half width of 0.6.
                grown[i] = part_box[i] - half[i];
                grown[i + 3] = part_box[i + 3] + half[i];
            }
            float entry[3], pressed[3];
            std::memcpy(pressed, target, sizeof pressed);
            const int r = hero_hooks.segment_box_entry_sides(centre, target, grown, entry, pressed);
            if (r != 1 && r != 2) continue;
            // The first hit takes the pressed point; later ones take the entry point unless the
            // result is 2. The target changes inside the loop, so the parts that follow are tested
            // against the move as already corrected.
            std::memcpy(target, (!hit || r == 2) ? pressed : entry, 3 * sizeof(float));
            hit = true;
        }
    }
    return hit;
}

// The priority held by the slide's state is dropped before the next state is requested, so it does
// not weigh against the change.
void end_slide(int32_t state, int32_t priority) {
    damp.slide = 0;
    damp.state_priority = 0;
    request_state(state, priority);
}

}  // namespace


// ---- the small ramps ----

void decay_toward_zero(float* value, float rate) {
    // The value stops at zero and cannot change sign: 0.05 with a step of 0.09 becomes 0, not
    // -0.04.
    const float step = rate * ft().frame_step;
    if (*value > 0.0f)
        *value = std::max(*value - step, 0.0f);
    else if (*value < 0.0f)
        *value = std::min(*value + step, 0.0f);
}

// The rate is picked from the size before the step, so a single step may cross the split at the
// fast rate.
void decay_two_rate(float* value, float slow, float fast, float split) {
    decay_toward_zero(value, std::fabs(*value) > split ? fast : slow);
}

namespace {

// A value that runs against the rate is replaced by the first step instead of being worn down, so
// reversing is immediate: 0.8 with a step of -0.1 becomes -0.1. The limit must have the sign of
// the rate; a value already past it is pulled back to it at once.
void ramp_by(float* value, float step, float rate, float limit) {
    if ((*value > 0.0f && rate < 0.0f) || (*value < 0.0f && rate > 0.0f))
        *value = step;
    else
        *value += step;
    *value = rate >= 0.0f ? std::min(*value, limit) : std::max(*value, limit);
}

}  // namespace

void ramp_toward_limit(float* value, float rate, float limit) { ramp_by(value, rate * ft().frame_step, rate, limit); }
// Adds the whole rate once per call, whatever the frame length, unlike ramp_toward_limit.
void ramp_per_frame(float* value, float rate, float limit) { ramp_by(value, rate, rate, limit); }

// ---- the collision move ----

void player_move_hit(BspNode* node) {
    (void)node;
    // Runs from inside a sweep, where damp.position still holds the start of the move, since
    // player_move writes it at the end. It needs move_arena to name the arena being swept.
    Polygon* polygon = sweep_last_polygon();
    if (!polygon || !hero_hooks.polygon_group_hit) return;
    float at[3], before[3];
    position_of(at);
    std::memcpy(before, damp.previous_position, sizeof before);
    hero_hooks.polygon_group_hit(move_arena, polygon, 0, BODY_HIT_KIND, BODY_HIT_CODE, at, at, before);
}

// Moves the hero by as much of the displacement as the arenas and objects allow, and returns the
// polygon hit, or null, with its plane in plane_out. Unless a box is given, dz alone picks it: any
// vertical part means the narrow falling box. The slide factor is handed on to the sweeps.
Polygon* player_move(float dx, float dy, float dz, float slide, const float* half_in, BspNode** plane_out) {
    const float* half = half_in ? half_in : (dz != 0.0f ? FALL_BOX : WALK_BOX);
    const float lift = half[2] + (dz != 0.0f ? FALL_LIFT : WALK_LIFT);
    const float centre[3] = {damp.position[0], damp.position[1], damp.position[2] + lift};
    float target[3] = {centre[0] + dx, centre[1] + dy, centre[2] + dz};
    Polygon* hit = nullptr;
    BspNode* node = nullptr;
    if (damp.hero_collides) {
        ArenaRecord* cur = current();
        float reached[3];
        std::memcpy(reached, target, sizeof reached);
        move_arena = cur;
        hit = sweep_collide(centre, target, half, reached, MOVE_PASSES, arena_geometry(cur), slide, &node,
                            player_move_hit);
        ArenaRecord* adj = adjacent_usable();
        // The neighbour is swept just when the current arena gave no hit, and it starts from the
        // target the first sweep left. move_arena is switched first so that the callback reports
        // the hit against the right arena.
        if (!hit && adj && adj != cur && damp.adjacent_shown && !damp.ridden_object) {
            float again[3];
            std::memcpy(again, reached, sizeof again);
            move_arena = adj;
            hit = sweep_collide(centre, reached, half, again, 0, arena_geometry(adj), slide, &node, player_move_hit);
            std::memcpy(reached, again, sizeof reached);
        }
        std::memcpy(target, reached, sizeof target);
    }
    for (int i = 0; i < 3; ++i) {
        // This is the box at the start of the move; it is not shifted afterwards to the place
        // reached.
        damp.hero_box[i] = centre[i] - half[i];
        damp.hero_box[i + 3] = centre[i] + half[i];
    }
    // The object test changes the target even when hero_collides is off. When it is on, the
    // changed move is swept through the arena once more, because being pressed aside by an object
    // could push the hero into a wall.
    if (damp.aliens_active && move_against_aliens(centre, target, half) && damp.hero_collides) {
        float again[3];
        std::memcpy(again, target, sizeof again);
        move_arena = current();
        if (Polygon* p = sweep_collide(centre, target, half, again, 0, arena_geometry(current()), slide, &node,
                                       player_move_hit))
            hit = p;
        std::memcpy(target, again, sizeof target);
    }
    move_arena = nullptr;
    if (plane_out) *plane_out = hit ? node : nullptr;
    // The centre is above the feet by the lift, so the difference is added instead of copying the
    // target; the lift cancels out.
    for (int i = 0; i < 3; ++i) damp.position[i] += target[i] - centre[i];
    return hit;
}

// ---- on foot ----

void player_on_foot() {
    if (damp.breakup_running) return;
    const ControlValues& cv = control_values;
    Polygon* floor = floor_polygon();
    float side_factor = 1.0f, decay = 1.0f;
    if (!floor) {
        side_factor = NO_FLOOR_SIDE;
        decay = NO_FLOOR_DECAY;
    } else if (floor->flags & POLY_SLIPPERY) {
        side_factor = SLIPPERY_SIDE;
        decay = SLIPPERY_DECAY;
    }

    bool side_input = false, turn_input = false, forward_input = false;
    float speed;
    if (cv.strafe != 0.0f) {
        // Ramped in a local copy, since the record is packed and a float pointer into it might be
        // misaligned. The other speeds are treated the same way.
        speed = damp.side_speed;
        ramp_toward_limit(&speed, cv.strafe * side_factor, cv.strafe_coarse);
        damp.side_speed = speed;
        side_input = true;
    }
    if (cv.turn != 0.0f && damp.turn_latch == 0) {
        speed = damp.turn_speed;
        if (cv.mouse_steering)
            ramp_toward_limit(&speed, cv.turn, cv.turn_coarse);
        else
            ramp_per_frame(&speed, cv.turn, cv.turn_coarse);
        damp.turn_speed = speed;
        turn_input = true;
    }
    // A latch of 1 lasts while the turn control is negative and a latch of 2 while it is positive;
    // larger values clear at once. The test comes after the turn above, so a latch freed here lets
    // the hero turn from the next frame on.
    if (damp.turn_latch > 2)
        damp.turn_latch = 0;
    else if (damp.turn_latch == 1 && !(cv.turn < 0.0f))
        damp.turn_latch = 0;
    else if (damp.turn_latch == 2 && !(cv.turn > 0.0f))
        damp.turn_latch = 0;

    // While a platform carries him the forward control is ignored, and any forward speed left
    // decays below.
    const bool carried = damp.sniper_platform && damp.sniper_on_platform;
    if (cv.forward != 0.0f && !carried) {
        damp.moved_forward = 1;
        speed = damp.forward_speed;
        ramp_toward_limit(&speed, cv.forward, cv.forward_coarse);
        damp.forward_speed = speed;
        forward_input = true;
        // The product changes sign when he backs up, so the camera leans the other way for the
        // same turn control in reverse.
        const float p = cv.turn * cv.forward;
        if (p < 0.0f) camera_swing(-1.0f);
        else if (p > 0.0f) camera_swing(1.0f);
    }

    // A speed without input this frame runs down. The floor's decay factor applies to forward and
    // side speed but not to turning, so a slippery floor lets him drift ten times longer yet stop
    // turning as usual.
    if (!forward_input) {
        speed = damp.forward_speed;
        decay_two_rate(&speed, SPEED_SLOW * decay, SPEED_FAST * decay, SPEED_SPLIT);
        damp.forward_speed = speed;
    }
    if (!side_input) {
        speed = damp.side_speed;
        decay_two_rate(&speed, SPEED_SLOW * decay, SPEED_FAST * decay, SPEED_SPLIT);
        damp.side_speed = speed;
    }
    if (!turn_input) {
        speed = damp.turn_speed;
        decay_two_rate(&speed, TURN_SLOW, TURN_FAST, TURN_SPLIT);
        damp.turn_speed = speed;
    }

    // Conveyors write their share first and the hero's own movement is added to it, so a belt also
    // moves him when he stands still.
    float d[3] = {0.0f, 0.0f, 0.0f};
    if (floor && hero_hooks.arena_conveyors_apply)
        hero_hooks.arena_conveyors_apply(current(), d, floor);
    float s, c;
    sincos_deg(damp.heading, s, c);
    const float step = ft().frame_step;
    bool run_marked = false;
    if (damp.forward_speed != 0.0f) {
        request_state(HERO_RUN, 6);
        run_marked = true;
        damp.run_direction = damp.forward_speed < 0.0f ? -1 : 1;
        d[0] += damp.forward_speed * step * c;
        d[1] += damp.forward_speed * step * s;
    }
    if (damp.side_speed != 0.0f) {
        if (!run_marked) request_state(HERO_SIDE, 5);
        // Forward is (c, s) and a positive side speed goes along (s, -c), to the right. At heading
        // 90, forward is +y and the side step is +x.
        d[0] += damp.side_speed * step * s;
        d[1] -= damp.side_speed * step * c;
    }
    if (damp.turn_speed != 0.0f) {
        if (!run_marked && !side_input) request_state(HERO_TURN, 4);
        // Applied after the displacement was worked out, so the walk in this frame still follows
        // the old heading, while the ledge grab later in the frame sees the new one.
        damp.heading = wrap360(damp.heading - damp.turn_speed * step);
    }

    const float x0 = damp.position[0], y0 = damp.position[1];
    player_move(d[0], d[1], d[2], WALK_SLIDE, nullptr, nullptr);
    // A run that leads nowhere, such as straight into a wall, is withdrawn so that he does not run
    // on the spot.
    if (requested_state == HERO_RUN && damp.position[0] == x0 && damp.position[1] == y0) request_state(0, 0);

    // The slide goes first because it changes the vertical speed that player_jump_fall then uses.
    // The look comes last because it needs the ground flag settled by the vertical move.
    player_slide();
    player_jump_fall(d);
    player_look();

    // Holding forward wears down a long fall clock: it is first held to 60, then cut by 1.75 per
    // step, but not below 20. A value of 90 becomes 58.25 with a frame step of 1.
    if (cv.forward > 0.0f && damp.fall_time > FALL_CUT_TO) {
        float t = std::min(damp.fall_time, FALL_CUT_FROM);
        damp.fall_time = std::max(t - FALL_CUT * step, FALL_CUT_TO);
    }
    if (cv.item_use) use_item();
    if (cv.sniper) sniper_toggle();
    fire_control();
}

// ---- jumping and falling ----

void player_jump_fall(const float* displacement) {
    const ControlValues& cv = control_values;
    // During a slide there is no jump, chute, slope hold or ledge grab; just gravity and landing
    // run.
    if (damp.slide) {
        player_vertical();
        return;
    }
    const int32_t state = damp.state_number;
    if (state != HERO_JUMP && state != HERO_RUN_JUMP) damp.jumping = 0;

    // Zero means not falling. The clock starts at 1, so a running fall can be told from none, and
    // it ends when he stands or rises outside the chute. Rising in the chute, as over a fan, keeps
    // it running.
    if (damp.fall_time != 0.0f) {
        const bool rising = damp.vertical_speed > 0.0f;
        if ((rising && state != HERO_CHUTE) || (damp.vertical_speed == 0.0f && on_ground()))
            damp.fall_time = 0.0f;
        else
            damp.fall_time += ft().frame_step;
    } else if (damp.vertical_speed < FALL_STARTS_BELOW) {
        damp.fall_time = 1.0f;
    }

    // The longer jump is held, the higher it goes. Letting go with 4 ticks left takes 13.3 off the
    // vertical speed; once the ticks have run out, letting go costs nothing.
    if (damp.jumping) {
        if (cv.jump && damp.jump_held) {
            damp.jump_hold_ticks = std::max(damp.jump_hold_ticks - ft().frame_ticks, 0);
        } else {
            if (damp.jump_hold_ticks > 0) damp.vertical_speed -= float(damp.jump_hold_ticks) * JUMP_CUT;
            damp.jump_hold_ticks = 0;
            damp.jump_held = 0;
        }
    } else if (damp.state_priority < 7 && request_priority < 7 && damp.vertical_speed == 0.0f && on_ground()) {
        // The control must be released once between jumps, or holding it would make him jump again
        // on every landing.
        if (damp.jump_latch) {
            if (!cv.jump) damp.jump_latch = 0;
        } else if (cv.jump) {
            request_state(damp.moved_forward ? HERO_RUN_JUMP : HERO_JUMP, 7);
            damp.jump_hold_ticks = JUMP_HOLD_TICKS;
            // Set before player_vertical runs below, so he leaves the ground in this same frame.
            damp.vertical_speed = TAKE_OFF_SPEED;
            damp.jumping = damp.jump_held = damp.jump_latch = 1;
        }
    }

    damp.floating = 0;
    if (damp.fall_time != 0.0f) {
        if (cv.jump && !damp.slide_cushion) {
            // Falls and jumps also use priority 7, so that standing priority is dropped before the
            // chute asks with the same number.
            if (damp.state_priority == 7) damp.state_priority = 0;
            request_state(HERO_CHUTE, 7);
            damp.floating = 1;
        } else {
            request_state(HERO_FALL, 7);
            // With jump released in the air, the latch is set. A press that opens the chute and is
            // still held at touchdown therefore does not turn into a jump.
            if (!cv.jump) {
                damp.jump_held = 0;
                damp.jump_latch = 1;
            }
        }
    }

    const BspNode* plane = floor_plane();
    if (plane && displacement && !damp.jumping && damp.fall_time == 0.0f) {
        float a = plane->plane[0], b = plane->plane[1], c = plane->plane[2];
        // The plane may face either way, so its normal is first turned upward.
        if (c < 0.0f) a = -a, b = -b, c = -c;
        // A positive product means he walks downhill. The vertical speed is then brought down to
        // match, so he keeps to the slope instead of stepping off it. A product of 0.06 with a
        // time divisor of 0.03 gives at most -2.
        const float dot = displacement[0] * a + displacement[1] * b;
        if (c > SLOPE_HOLD_C && dot > 0.0f) {
            const float hold = -dot / frame_time_divisor();
            if (damp.vertical_speed > hold) damp.vertical_speed = hold;
        }
    }

    player_vertical();
    player_ledge_grab();
    // Cleared after player_vertical has tested it for a hard landing. A slide returns before this
    // line, so the cushion lasts until the slide is over.
    damp.slide_cushion = 0;
}

void player_vertical() {
    if (!damp.hero_gravity || damp.climbing) return;
    const FrameTiming& t = ft();
    const bool chute = damp.floating != 0;
    float vs = damp.vertical_speed;
    float dz = 0.0f;
    // The rise is worked out in whole ticks, so the height of a jump does not depend on how the
    // ticks are split into frames. Falls and slides use the frame time in one step.
    if (vs > 0.0f && !damp.slide) {
        for (int32_t tick = 0; tick < t.frame_ticks; ++tick) {
            vs -= chute ? CHUTE_GRAVITY_TICK : GRAVITY_TICK;
            if (chute && vs < CHUTE_TERMINAL) vs = std::min(vs + CHUTE_BRAKE_TICK, CHUTE_TERMINAL);
            vs = std::max(vs, TERMINAL);
            dz += vs * TICK_SECONDS;
        }
    } else {
        vs -= (chute ? CHUTE_GRAVITY : GRAVITY) * t.frame_time;
        // The chute brakes a fast fall towards -8, and the minimum stops the brake from going past
        // it. At -100 with a frame of 0.05 seconds, gravity gives -101.07 and the brake brings it
        // to -88.27.
        if (chute && vs < CHUTE_TERMINAL) vs = std::min(vs + CHUTE_BRAKE * t.frame_time, CHUTE_TERMINAL);
        vs = std::max(vs, TERMINAL);
        dz = vs * t.frame_time;
    }

    float velocity[3] = {0.0f, 0.0f, vs};
    float at[3];
    position_of(at);
    int fan = 0;
    if (hero_hooks.arena_fans_apply) {
        fan = hero_hooks.arena_fans_apply(current(), at, velocity, FAN_CLASS_HERO);
        if (!fan) {
            // The neighbour's fans are asked just when none in the current arena applied, so he is
            // not pushed twice.
            if (ArenaRecord* adj = adjacent_usable())
                fan = hero_hooks.arena_fans_apply(adj, at, velocity, FAN_CLASS_HERO);
        }
    }
    if (fan) {
        vs = velocity[2];
        if (damp.state_priority == 7) damp.state_priority = 0;
        request_state(HERO_CHUTE, 7);
        // The clock is kept at 1 or more, so the lift still counts as a fall and the chute logic
        // goes on after he leaves the fan.
        damp.fall_time = std::max(damp.fall_time - FALL_CUT * t.frame_step, 1.0f);
        damp.floating = 1;
        dz = vs * t.frame_time;
        if (SoundSample* s = level_sounds[SND_FAN]) SndPlaySingle(s, 0);
    } else {
        if (SoundSample* s = level_sounds[SND_FAN]) SndStopSample(s);
        // The cap is skipped over a fan, which may lift him faster than 40. The distance is worked
        // out again because the earlier one came from the higher speed.
        if (damp.state_number < HERO_CLIMB && !damp.ridden_object && vs > UPWARD_CAP) {
            vs = UPWARD_CAP;
            dz = UPWARD_CAP * t.frame_time;
        }
    }
    damp.vertical_speed = vs;

    bool landed = false;
    // A step that would end at or below the platform's top is shortened to stop 0.05 above it.
    // With the top at 10, feet at 10.2 and a step of -0.5, the step becomes -0.15.
    if (vs <= 0.0f && (damp.hero_flags & HERO_ON_PLATFORM) && damp.position[2] + dz <= damp.platform_z) {
        dz = damp.platform_z + PLATFORM_CLEARANCE - damp.position[2];
        landed = true;
    }

    // The ground flag has to be earned again each frame, and the floor handles below become null
    // in the air.
    damp.hero_flags &= uint8_t(~HERO_ON_GROUND);
    float before[3];
    position_of(before);
    BspNode* plane = nullptr;
    Polygon* hit = player_move(0.0f, 0.0f, dz, FALL_SLIDE, nullptr, &plane);
    damp.floor_polygon = mem_handle(hit);
    damp.floor_plane = mem_handle(plane);
    const float moved_z = damp.position[2] - before[2];

    if (hit || landed) {
        // An arena polygon hit on the way down counts before the platform; the platform is taken
        // as footing when no polygon was hit. Landing on an object that does not carry him ends
        // the sniper mode tied to a former carrier.
        if (!hit) {
            damp.sniper_platform = damp.platform_alien;
            damp.sniper_platform_bit = damp.platform_part_bit;
            const AlienRecord* carrier = alien_ref(damp.sniper_platform);
            if (carrier && (carrier->flags_c & ALIEN_CARRIES_HERO)) {
                damp.sniper_on_platform = 1;
            } else if (damp.sniper_on_platform) {
                sniper_mode_leave();
                damp.sniper_on_platform = 0;
            }
        }
        if (damp.slide) {
            // A slide keeps the speed at which he really sank, so it follows the slope from frame
            // to frame. The ground flag stays clear, which also keeps free look out of a slide.
            damp.vertical_speed = moved_z / frame_time_divisor();
        } else if (damp.vertical_speed <= 0.0f) {
            if (damp.vertical_speed < CRASH_BELOW && !damp.slide_cushion) {
                const bool snowboard = damp.ridden_object && (damp.ride_flags[2] & 0x02);
                if (!snowboard) {
                    request_state(HERO_CRASH, 8);
                    damp.state_priority = 0;
                    damage_player_plain(CRASH_DAMAGE);
                    // Set after the damage call, so that whatever amount that call left does not
                    // remain.
                    damp.hurt_amount = 0.0f;
                }
                damp.fall_time = 0.0f;
            } else {
                float now[3];
                position_of(now);
                // A tiny shift while resting is undone, or he would creep down gentle slopes. With
                // a frame of 0.05 seconds the threshold is 0.0175 units.
                if (distance_3d(before, now) < JITTER * t.frame_time) set_position(before);
            }
            damp.vertical_speed = 0.0f;
            damp.hero_flags |= HERO_ON_GROUND;
            if (!hit) damp.position[2] = damp.platform_z;
        } else {
            // Hitting something while rising is a ceiling, not a footing, so the polygon is
            // dropped and player_on_foot does not take it for a floor.
            damp.vertical_speed = 0.0f;
            damp.floor_polygon = 0;
            damp.hero_flags &= uint8_t(~HERO_ON_GROUND);
        }
    } else if (moved_z < 0.0f) {
        // Something other than a polygon, such as an object, may have shortened the fall. Taking
        // the speed from the distance really moved keeps it from building up meanwhile.
        damp.vertical_speed = moved_z / frame_time_divisor();
    }

    // The lowest vertex is the bottom of the arena's bounds; without geometry there is none.
    const ArenaRecord* cur = current();
    if (cur && arena_geometry(cur).vertices) {
        const float lowest = cur->bounds_min[2];
        // Falling 50 units below the arena kills him. He is also marked as standing, which ends
        // the fall clock on the next pass.
        if (lowest - DEATH_DEPTH >= damp.position[2]) {
            play.health = 0;
            damp.vertical_speed = 0.0f;
            damp.hero_flags |= HERO_ON_GROUND;
        }
    }
}

// ---- the ledge grab ----

float segment_cross_param(const float p[3], const float q[3], const float a[3], const float b[3]) {
    // Finds how far along p to q the line through a and b is crossed, seen from above; -1 means
    // parallel or outside p to q. From (0,0) to (4,0), an edge at x 1 gives 0.25. The crossing may
    // lie beyond a or b, so the caller also asks with the pairs swapped.
    const float ex = b[0] - a[0], ey = b[1] - a[1];
    const float den = ex * (q[1] - p[1]) - ey * (q[0] - p[0]);
    if (den == 0.0f) return -1.0f;
    const float t = (ey * (p[0] - a[0]) - ex * (p[1] - a[1])) / den;
    return t >= 0.0f && t <= 1.0f ? t : -1.0f;
}

// Catches an edge when the hero falls past it with forward held. It needs the position after the
// vertical move, and on success it overrides that position.
void player_ledge_grab() {
    const ControlValues& cv = control_values;
    if (!(cv.forward > 0.0f) || !(damp.vertical_speed <= -0.25f) || damp.climbing ||
        damp.state_number == HERO_CLIMB || damp.state_priority > 8)
        return;
    float s, c;
    sincos_deg(damp.heading, s, c);
    ArenaRecord* arenas[2] = {current(), adjacent_usable()};
    BspGeometry g{};
    BspNode* node = nullptr;
    float hit[3] = {};
    int ahead = 0;
    // A point 4.6 above the feet is traced from its last position to the present one, 1, 2 and
    // then 3 units ahead. A hit means this height has just sunk through a floor, and the nearest
    // distance wins.
    for (int i = 1; i <= 3 && !node; ++i) {
        const float from[3] = {damp.previous_position[0] + float(i) * c, damp.previous_position[1] + float(i) * s,
                               damp.previous_position[2] + LEDGE_PROBE};
        const float to[3] = {damp.position[0] + float(i) * c, damp.position[1] + float(i) * s,
                             damp.position[2] + LEDGE_PROBE};
        for (int k = 0; k < 2; ++k) {
            ArenaRecord* a = arenas[k];
            if (!a || (k == 1 && a == arenas[0])) continue;
            g = arena_geometry(a);
            node = ray_cast_floors(from, to, g, hit);
            if (node) {
                ahead = i;
                break;
            }
        }
    }
    if (!node) return;
    const float nc = node->plane[2];
    if (std::fabs(nc) < LEDGE_UP_MIN) return;
    // The hit is carried back to above the hero, so the line from hit to here must cross the outer
    // edge of the ledge.
    const float back[3] = {hit[0] - float(ahead) * c, hit[1] - float(ahead) * s, hit[2]};

    // The node keeps its polygons by side; the list that faces up depends on which way the normal
    // points.
    const int count = nc > 0.0f ? node->front_count : node->back_count;
    const int first = nc > 0.0f ? node->front_first : node->back_first;
    float best = -1.0f, best_u = 0.0f;
    float edge_start[3] = {}, edge_end[3] = {}, edge_other[3] = {};
    const int last = std::min(first + count, int(g.polygon_count));
    for (int k = first; k < last && g.polygons; ++k) {
        const Polygon& poly = g.polygons[k];
        float corner[3][3];
        bool inside = true;
        for (int j = 0; j < 3; ++j) {
            const uint16_t index = poly.corners[j];
            // One bad corner index drops the whole polygon, since its edges cannot be worked out.
            if (index >= g.vertex_count) inside = false;
            if (!inside) break;
            corner[j][0] = g.vertices[index].x;
            corner[j][1] = g.vertices[index].y;
            corner[j][2] = g.vertices[index].z;
        }
        if (!inside) continue;
        for (int j = 0; j < 3; ++j) {
            const float* a = corner[j];
            const float* b = corner[(j + 1) % 3];
            const float t = segment_cross_param(hit, back, a, b);
            const float u = segment_cross_param(a, b, hit, back);
            // The largest t is the crossing nearest the hero. Edges shared by two triangles inside
            // the ledge are crossed earlier, with a smaller t, and so lose to the outer rim.
            if (t > best && u >= 0.0f && u <= 1.0f) {
                best = t;
                best_u = u;
                std::memcpy(edge_start, a, sizeof edge_start);
                std::memcpy(edge_end, b, sizeof edge_end);
                std::memcpy(edge_other, corner[(j + 2) % 3], sizeof edge_other);
            }
        }
    }
    if (best < 0.0f) return;

    float ledge[3];
    for (int i = 0; i < 3; ++i) ledge[i] = edge_start[i] + best_u * (edge_end[i] - edge_start[i]);
    const float ex = edge_end[0] - edge_start[0], ey = edge_end[1] - edge_start[1];
    float yaw = atan2_deg(ey, ex) - 90.0f;
    // The hero faces into the ledge: across the edge toward the rest of its polygon,
    // whichever way round the polygon's corners run.
    float ys, yc;
    sincos_deg(yaw, ys, yc);
    // For an edge running along +x the first guess is -90; with the third corner on the +y side
    // the product is negative and the yaw becomes 90.
    if (yc * (edge_other[0] - edge_start[0]) + ys * (edge_other[1] - edge_start[1]) < 0.0f) yaw += 180.0f;
    yaw = wrap360(yaw);
    float diff = wrap360(yaw - damp.heading);
    // Takes the shorter way round: a difference of 350 counts as 10.
    if (diff > 180.0f) diff = 360.0f - diff;
    if (diff > LEDGE_FACING) return;

    sincos_deg(yaw, s, c);
    const float from[3] = {ledge[0] - c, ledge[1] - s, ledge[2] + LEDGE_CLEARANCE};
    const float to[3] = {ledge[0] + 0.5f * c, ledge[1] + 0.5f * s, ledge[2] + LEDGE_CLEARANCE};
    float reached[3];
    // The spot above the ledge must have room for him. The box travels from 1 unit before the edge
    // to half a unit past it, with its bottom 0.5 above the ledge.
    if (sweep_collide(from, to, LEDGE_BOX, reached, 0, arena_geometry(current()), 0.0f, nullptr, nullptr)) return;

    // A nonzero value also switches off player_vertical, so gravity does not pull him away during
    // the climb.
    damp.climbing = 2;
    damp.heading = yaw;
    request_state(HERO_CLIMB, 8);
    damp.state_priority = 0;
    damp.fall_time = 0.0f;
    damp.vertical_speed = 0.0f;
    damp.position[0] = ledge[0] - c;
    damp.position[1] = ledge[1] - s;
    damp.position[2] = ledge[2] - LEDGE_PROBE;
}

// ---- free look ----

void player_look() {
    const ControlValues& cv = control_values;
    if (!((damp.state_priority < 8 || damp.state_number == HERO_LOOK) && damp.vertical_speed == 0.0f && on_ground()))
        return;
    const ArenaRecord* cur = current();
    const float arena_pitch = cur ? cur->camera_pitch : 0.0f;
    const float t = ft().frame_time;
    float pitch = damp.look_pitch;
    if (cv.look_up) {
        // The limits hold for the look and the arena's own camera pitch together. With an arena
        // pitch of 10 the look runs from -70 to 80; negative is up.
        pitch = std::max(pitch - LOOK_SPEED * t, LOOK_UP_LIMIT - arena_pitch);
        request_state(HERO_LOOK, 8);
    } else if (cv.look_down) {
        pitch = std::min(pitch + LOOK_SPEED * t, LOOK_DOWN_LIMIT - arena_pitch);
        request_state(HERO_LOOK, 8);
    } else if (pitch != 0.0f) {
        // Without input the view swings back at 200 degrees a second, and the look state is still
        // requested until it arrives at 0.
        const float step = LOOK_RETURN * t;
        pitch = pitch > 0.0f ? std::max(pitch - step, 0.0f) : std::min(pitch + step, 0.0f);
        request_state(HERO_LOOK, 8);
    }
    damp.look_pitch = pitch;
}

// ---- the butt slide ----

void player_start_slide() {
    if (damp.slide) return;
    // Without its two lists the slide would have nothing to show.
    if (!hero_lists[K_SLIP].block || !hero_lists[K_SLIDE].block) return;
    damp.gun_firing = 0;
    hero_fire_sound(0);
    damp.slide = 1;
    damp.slide_top_speed = SLIDE_TOP;
    damp.slide_velocity[0] = damp.slide_velocity[1] = 0.0f;
    // The slope starts level and at rest and is blended towards the floor later. On a truly level
    // floor player_slide therefore ends the slide on its first pass.
    damp.slope_normal[0] = damp.slope_normal[1] = 0.0f;
    damp.slope_normal[2] = 1.0f;
    damp.animation_frame = 0;
    damp.state_number = HERO_SLIP;
}

void player_slide_steer(float gx, float gy) {
    const float t = ft().frame_time;
    const auto steer = [t](float v, float g, float threshold) {
        // Acceleration grows with the square of the gradient and keeps its sign: a normal part of
        // 0.3 gives a gradient of 3 and 9 units a second squared. Below the threshold the speed
        // instead decays to exactly 0, which the end test in player_slide relies on.
        if (g > threshold) return v + g * g * t;
        if (g < -threshold) return v - g * g * t;
        const float step = STEER_DECAY * t;
        return v > 0.0f ? std::max(v - step, 0.0f) : std::min(v + step, 0.0f);
    };
    damp.slide_velocity[0] = steer(damp.slide_velocity[0], gx, STEER_X);
    damp.slide_velocity[1] = steer(damp.slide_velocity[1], gy, STEER_Y);
}

void player_slide() {
    if (!damp.slide) {
        if (slide_sound) SndStopSample(slide_sound);
        if (brake_sound) SndStopSample(brake_sound);
        slide_sound = brake_sound = nullptr;
        return;
    }
    if (!slide_sound) slide_sound = SndFindSample("BUTSLIDE");
    if (!brake_sound) brake_sound = SndFindSample("BUTBRAKE");
    const FrameTiming& t = ft();

    // A negative value is a countdown in ticks, and the slide ends when it reaches zero. The value
    // 1 set at the start has no time limit.
    if (damp.slide < 0) {
        damp.slide += t.frame_ticks;
        if (damp.slide >= 0) {
            damp.slide_velocity[0] = damp.slide_velocity[1] = 0.0f;
            end_slide(HERO_FALL, 7);
            return;
        }
    }
    if (damp.fall_time > 20.0f) {
        damp.slide_velocity[0] = damp.slide_velocity[1] = 0.0f;
        end_slide(HERO_FALL, 7);
        return;
    }

    if (const BspNode* plane = floor_plane()) {
        // The game computed with rounding toward zero, under which a slope that dies away
        // reaches 0; rounding to nearest would hold its last denormal for ever.
        const auto settle = [](float v) { return std::fabs(v) < FLT_MIN ? 0.0f : v; };
        // The slope follows the floor gradually, so edges between polygons do not jolt the slide.
        // From 0 towards 0.5 the first two passes give 0.1 and 0.18.
        damp.slope_normal[0] = settle(0.2f * plane->plane[0] + 0.8f * damp.slope_normal[0]);
        damp.slope_normal[1] = settle(0.2f * plane->plane[1] + 0.8f * damp.slope_normal[1]);
        damp.slope_normal[2] = 0.5f * plane->plane[2] + 0.5f * damp.slope_normal[2];
        damp.fall_time = 0.0f;
        const float gx = SLIDE_GRADIENT * damp.slope_normal[0], gy = SLIDE_GRADIENT * damp.slope_normal[1];
        if (gx == 0.0f && gy == 0.0f && damp.slide_velocity[0] == 0.0f && damp.slide_velocity[1] == 0.0f) {
            end_slide(HERO_KNOCKED, 9);
            damp.state_drawn = HERO_KNOCKED;
            damp.animation_frame = hero_lists[K_BANG].count;
            return;
        }
    } else {
        // player_jump_fall leaves the clock alone during a slide, so time without a floor is
        // counted here; more than 20 turns the slide into a fall.
        damp.fall_time += float(t.frame_ticks);
    }
    player_slide_steer(SLIDE_GRADIENT * damp.slope_normal[0], SLIDE_GRADIENT * damp.slope_normal[1]);

    float vx = damp.slide_velocity[0], vy = damp.slide_velocity[1];
    float heading = atan2_deg(vy, vx);
    // At a near standstill the direction of the velocity means little, so the hero keeps his
    // heading. The turn control is added to both headings, which steers the motion as well as the
    // view.
    if (std::fabs(vx) + std::fabs(vy) > 0.5f) damp.heading = heading;
    const float turn = control_values.slide_turn * t.frame_time;
    heading = wrap360(heading + turn);
    damp.heading = wrap360(damp.heading + turn);

    float speed = std::min(std::sqrt(vx * vx + vy * vy), damp.slide_top_speed);
    const float throttle = control_values.slide_forward;
    int32_t state = HERO_SLIDE;
    if (throttle > 0.0f) {
        // Pushing forward adds speed from 15 upward, and braking does not take it below 15. The
        // top speed moves as well, up to 80 or down to 15, and settles back to 50 when the control
        // is released.
        if (speed >= SLIDE_SPEED_MIN) speed += throttle * t.frame_time;
        damp.slide_top_speed = std::min(damp.slide_top_speed + SLIDE_GAIN * t.frame_time, SLIDE_TOP_MAX);
        state = HERO_SLIDE_FAST;
    } else if (throttle < 0.0f) {
        if (speed > SLIDE_SPEED_MIN) speed = std::max(speed + throttle * t.frame_time, SLIDE_SPEED_MIN);
        damp.slide_top_speed = std::max(damp.slide_top_speed - SLIDE_LOSS * t.frame_time, SLIDE_TOP_MIN);
        state = HERO_SLIDE_BRAKE;
    } else {
        const float top = damp.slide_top_speed, step = SLIDE_SETTLE * t.frame_time;
        damp.slide_top_speed = top > SLIDE_TOP ? std::max(top - step, SLIDE_TOP) : std::min(top + step, SLIDE_TOP);
    }
    if (damp.state_number == HERO_SLIP) state = HERO_SLIP;
    // The priority is the hundreds digit of the state number. The standing priority is then
    // cleared, so the slide can change state freely on the next frame.
    request_state(state, state / 100);
    damp.state_priority = 0;
    if (state == HERO_SLIDE_FAST) {
        if (brake_sound) SndStopSample(brake_sound);
        if (slide_sound) SndPlaySingleRate(slide_sound, 0, SLIDE_FAST_RATE);
    } else if (state == HERO_SLIDE_BRAKE) {
        if (slide_sound) SndStopSample(slide_sound);
        if (brake_sound) SndPlaySingle(brake_sound, 0);
    } else {
        if (brake_sound) SndStopSample(brake_sound);
        if (slide_sound) SndPlaySingleRate(slide_sound, 0, SLIDE_RATE);
    }

    // The throttle may have raised the speed, or the brake lowered the top, since the first cap.
    speed = std::min(speed, damp.slide_top_speed);
    float hs, hc;
    sincos_deg(heading, hs, hc);
    vx = speed * hc;
    vy = speed * hs;
    float before[3];
    position_of(before);
    const float ex = vx * t.frame_time, ey = vy * t.frame_time;
    player_move(ex, ey, 0.0f, WALK_SLIDE, nullptr, nullptr);
    // This extra pull comes on top of the gravity in player_vertical and presses him onto a
    // falling slope. That step then resets the speed to what he really sank.
    damp.vertical_speed -= SLIDE_GRAVITY * t.frame_time;

    const float mx = damp.position[0] - before[0], my = damp.position[1] - before[1];
    const auto short_of = [](float expected, float moved) {
        // True when a step longer than 0.5 got less than half way in its own direction: 1.0
        // expected and 0.4 moved counts as blocked, while -1.0 and -0.7 does not.
        return std::fabs(expected) > SLIDE_EXPECTED && moved * (expected > 0.0f ? 1.0f : -1.0f) < 0.5f * std::fabs(expected);
    };
    if (short_of(ex, mx) || short_of(ey, my)) {
        // Halfway between the way it slid and the way it went, along the shorter arc.
        const float went = atan2_deg(my, mx);
        // Sliding at 350 and moved towards 10, the difference is 20, so the new heading is 0 and
        // not 180.
        float turn_by = wrap360(went - heading);
        if (turn_by > 180.0f) turn_by -= 360.0f;
        heading = wrap360(heading + 0.5f * turn_by);
        speed = 0.5f * (speed + std::sqrt(mx * mx + my * my) / frame_time_divisor());
        sincos_deg(heading, hs, hc);
        vx = speed * hc;
        vy = speed * hs;
    }
    damp.slide_velocity[0] = vx;
    damp.slide_velocity[1] = vy;

    const float len = std::sqrt(vx * vx + vy * vy);
    // A direction cannot be worked out from almost no speed, so it is left at zero and the camera
    // levels out.
    const float nx = len > 0.01f ? vx / len : 0.0f, ny = len > 0.01f ? vy / len : 0.0f;
    const float across = damp.slope_normal[0] * ny - damp.slope_normal[1] * nx;
    // The camera takes a tenth of the way to the sideways tilt of the slope on each pass. A level
    // slope gives 0; an upward part of 0.866 with 0.5 across gives a target of 30, so a level
    // camera rolls by 3.
    camera.roll = 0.9f * camera.roll + 0.1f * (90.0f - atan2_deg(damp.slope_normal[2], across));
    camera_swing_driven = 1;
}

// Drops the sample pointers without stopping the sounds; the next slide looks them up again.
void hero_move_reset() {
    move_arena = nullptr;
    slide_sound = brake_sound = nullptr;
}
