/*
 * Runs the hero's part of a level frame: one control branch moves him, and the state that this
 * branch or a later step requests is applied near the end if its priority beats the current one.
 * Hurting him lowers play.health and adds to damp.hurt_amount; the update then turns a large
 * enough sum, or death, into a knock-down. A dead hero passes through a countdown and a red fade
 * that ends the level. player_animation is the other half of the cycle, since it gives up the
 * priority of a finished state and so lets the next request in.
 */
#include "world/hero.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/config.h"
#include "platform/controls.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/random.h"
#include "platform/sound.h"
#include "platform/zulfopen.h"
#include "render/camera_record.h"
#include "render/palette.h"
#include "world/arena.h"
#include "world/camera.h"
#include "world/collide.h"
#include "world/levelframe.h"
#include "world/ruderuza.h"

int32_t requested_state;
int32_t request_priority;
int32_t camera_swing_driven;
HeroHooks hero_hooks;

namespace {

constexpr float SWING_SETTLE_SHARE = 0.35f, SWING_SETTLE_MAX = 2.5f, SWING_SETTLE_MIN = 0.05f;
constexpr int32_t DEATH_TIMER_START = 240, DEATH_TIMER_FAST_BELOW = 210, DEATH_TIMER_FAST = 30;
constexpr int IDLE_CHANCE = 5;
constexpr int DEATH_FLASH_RATE = 100;  // levels per second
constexpr int DEATH_FLASH_END = 255;
constexpr int DEATH_FADE_STEPS = 60;
constexpr float KNOCK_DOWN_HURT = 5.0f;
constexpr float HURT_DECAY = 2.0f;  // points per second
constexpr float HURT_COOLDOWN = 3.0f;
constexpr float FLOOR_PROBE_BELOW = 13.0f;
constexpr float KNOCKED_FALL = -64.0f;
constexpr float KNOCK_BACK_DECAY = 0.1f;
constexpr int RED_FLASH_PER_POINT = 25, RED_FLASH_MIN = 75, RED_FLASH_MAX = 180;
constexpr int32_t INVULNERABLE_HEALTH = 65000;
constexpr float SNIPER_FOCAL = 2.4f;
constexpr float EYE_HEIGHT = 4.5f, FOLLOW_DISTANCE = 8.0f;
constexpr int32_t SPRITE_DY = -101;
constexpr uint8_t RIDE_DAMAGE_TO_OBJECT = 0x01;

ArenaRecord* current() { return arena_ref(damp.current_arena); }
// With no_death set he counts as alive even at 0 health.
bool dead() { return play.health <= 0 && !game_state.no_death; }
bool on_ground() { return damp.hero_flags & HERO_ON_GROUND; }

void zero_speeds() {
    damp.forward_speed = damp.side_speed = damp.turn_speed = damp.fourth_speed = 0.0f;
}

void inventory_keys() { call_hook(hero_hooks.inventory_select_keys); }

// Turns the roll back to level by 35% of its size per frame step, kept between 0.05 and 2.5: a
// roll of 10 loses 2.5, one of 4 loses 1.4, one of 0.1 loses 0.05. The lower bound makes it reach
// 0 in the end, and the clamps in the last line stop it from swinging past.
void swing_settle() {
    if (camera_swing_driven) return;
    float roll = camera.roll;
    if (roll == 0.0f) return;
    const float size = std::fabs(roll);
    const float step = std::max(std::min(SWING_SETTLE_SHARE * size, SWING_SETTLE_MAX), SWING_SETTLE_MIN) *
                       frame_timing.frame_step;
    camera.roll = roll > 0.0f ? std::max(roll - step, 0.0f) : std::min(roll + step, 0.0f);
}

// From CLIMB up his walking step is left out, but he can still slide, fall, look round and pick
// from the inventory.
void on_foot_high_states() {
    zero_speeds();
    if (damp.state_number == HERO_KNOCKED && (damp.knock_back[0] != 0.0f || damp.knock_back[1] != 0.0f)) {
        float push[3] = {damp.knock_back[0], damp.knock_back[1], 0.0f};
        if (hero_hooks.arena_conveyors_apply)
            hero_hooks.arena_conveyors_apply(current(), push, mem_ref<Polygon>(damp.floor_polygon));
        // The push goes through the collision move so that walls stop him; his height is left to
        // player_jump_fall.
        player_move(push[0], push[1], 0.0f, 0.75f, nullptr, nullptr);
        float k = damp.knock_back[0];
        decay_toward_zero(&k, KNOCK_BACK_DECAY);
        damp.knock_back[0] = k;
        k = damp.knock_back[1];
        decay_toward_zero(&k, KNOCK_BACK_DECAY);
        damp.knock_back[1] = k;
    }
    player_slide();
    player_jump_fall(nullptr);
    player_look();
    inventory_keys();
}

void on_foot_low_states() {
    player_on_foot();
    inventory_keys();
    // Standing on the sniper platform counts as touching it, which puts it up for the ride test
    // below.
    if (damp.sniper_platform && damp.sniper_on_platform) damp.touched_object = damp.sniper_platform;
    AlienRecord* touched = alien_ref(damp.touched_object);
    if (touched && touched->live && (touched->flags_d & ALIEN_RIDEABLE) && !damp.ridden_object && !damp.gun_firing)
        call_hook(hero_hooks.ride_take, touched);
}

// A timer of 0 means not started, so the countdown stops at 1. It loses the frame's ticks, and 30
// more once it is below 210 and he is no longer sinking: at 1 tick a frame it goes 210, 179, 148
// and so on.
void dead_step() {
    std::memset(&control_values, 0, sizeof control_values);
    if (damp.death_timer == 0) {
        damp.death_timer = DEATH_TIMER_START;
        return;
    }
    int32_t t = damp.death_timer - frame_timing.frame_ticks;
    if (t < DEATH_TIMER_FAST_BELOW && !(damp.position[2] < damp.previous_position[2])) t -= DEATH_TIMER_FAST;
    damp.death_timer = std::max(t, 1);
}

// The red fade after death; once it passes its end the game is saved and the level ends.
// True when the level ended.
bool death_end() {
    // The timer is a second way in: a hero killed where knock_down_step finds no floor may not get
    // the DEAD state, but his countdown still reaches 1.
    if (damp.state_number != HERO_DEAD && damp.death_timer != 1) return false;
    // At more than 100 frames a second the rate's whole part would be 0 and the fade would
    // never end.
    damp.red_flash += std::max(int(float(DEATH_FLASH_RATE) * frame_timing.frame_time), 1);
    if (damp.red_flash <= DEATH_FLASH_END) return false;
    damp.red_flash = 0;
    // Counted before the save so that the save hook sees the new total.
    play.death_count += 1;
    uint8_t thumbnail[SAVE_THUMBNAIL_BYTES] = {};
    call_hook(hero_hooks.save_thumbnail_grab, thumbnail);
    const std::string path = last_game_path();
    if (hero_hooks.save_game) hero_hooks.save_game(path.c_str(), thumbnail, 1);
    palette_fade_out(DEATH_FADE_STEPS);
    clear_screen();
    end_level();
    // The mode is left before the frame goes on, so nothing runs on the ended level.
    game_state.game_mode = MODE_FRONT_END;
    call_hook(game_modes[MODE_FRONT_END].enter, 1);
    return true;
}

// Hurt drains at 2 points a second and 5 points knock him down, so two quick hits of 3 do it while
// 1 point every half second does not add up. Death sets the sum to 5 and takes the same path. The
// cap of 5 near the end means that hurt he could not fall from is gone within 2.5 seconds.
void knock_down_step() {
    if (dead()) damp.hurt_amount = KNOCK_DOWN_HURT;
    if (damp.hurt_amount >= KNOCK_DOWN_HURT && !damp.climbing && !damp.ridden_object) {
        bool down = true;
        // In the air he goes down only if a floor lies within 13 units below him, and then at a
        // speed of 64 or more so that the drop is short.
        if (damp.vertical_speed != 0.0f || !on_ground()) {
            const float from[3] = {damp.position[0], damp.position[1], damp.position[2]};
            const float to[3] = {from[0], from[1], from[2] - FLOOR_PROBE_BELOW};
            float hit[3];
            down = ray_cast(from, to, arena_geometry(current()), hit) != nullptr;
            if (down) damp.vertical_speed = std::min(damp.vertical_speed, KNOCKED_FALL);
        }
        if (down) {
            sniper_mode_leave();
            // sniper_mode_leave returns early when the view is already off, so a fade still
            // waiting from it is undone here.
            if (damp.sniper_fade_done) {
                palette_fade_in(1, scene_palette);
                damp.sniper_fade_done = 0;
            }
            if (dead()) {
                // A death during demo playback closes the demo and posts no DEAD state.
                if (demo_key_hooks.playing && demo_key_hooks.playing()) {
                    call_hook(demo_key_hooks.demo_close);
                    keys_clear();
                    call_hook(demo_key_hooks.demo_stop);
                } else {
                    // 10 beats the 9 of KNOCKED, so death can break into a knock-down. It cannot
                    // restart itself, because the dispatcher wants a strictly higher priority.
                    request_state(HERO_DEAD, 10);
                }
            } else {
                request_state(HERO_KNOCKED, 9);
            }
            damp.look_pitch = 0.0f;
            damp.hurt_amount = 0.0f;
            damp.hurt_cooldown = HURT_COOLDOWN;
            if (damp.gun_firing) {
                damp.gun_firing = 0;
                hero_fire_sound(0);
            }
        }
    }
    damp.hurt_amount = std::min(damp.hurt_amount, KNOCK_DOWN_HURT);
    if (damp.hurt_amount > 0.0f)
        damp.hurt_amount = std::max(damp.hurt_amount - HURT_DECAY * frame_timing.frame_time, 0.0f);
    if (damp.hurt_cooldown > 0.0f) damp.hurt_cooldown -= frame_timing.frame_time;
}

// Runs after the request is applied and writes the state straight into the record, so nothing
// asked for in this frame overrides it. state_drawn 0 makes the take-off start at its first frame.
// Once he is off the ground breakup_hero is set, and the next update hands him to the break-up
// hook.
void end_of_level_step() {
    if (!damp.breakup_running) return;
    if (damp.state_number != HERO_TAKE_OFF) {
        sniper_mode_leave();
        zero_speeds();
        damp.state_drawn = 0;
        damp.state_number = HERO_TAKE_OFF;
        damp.animation_frame = 0;
        damp.state_priority = 10;
    }
    if (!on_ground()) {
        damp.breakup_hero = 1;
        damp.state_number = HERO_FLOAT_AWAY;
        damp.state_priority = 10;
    }
}

// Whole-number scaling: on skill 0, 5 points become 3 and 1 stays 1; on skill 2, 5 become 10.
int scaled_damage(int points) {
    switch (config.skill) {
    case 0: return std::max(2 * points / 3, 1);
    case 2: return 2 * points;
    default: return points;
    }
}

// From no flash, 1 point gives 25, which is lifted to 75; 10 points give 250, which is cut to 180.
void red_flash_for(int points) {
    if (points > 0) damp.red_flash = std::clamp(damp.red_flash + RED_FLASH_PER_POINT * points, RED_FLASH_MIN, RED_FLASH_MAX);
}

void hurt_hero(int points) {
    play.health = std::max(play.health - points, 0);
    damp.hurt_amount += float(points);
}

}  // namespace

// A later request replaces an earlier one: movement asks first, idle or still only fill in when
// nothing was asked, and knock-down or death come last.
void update_player() {
    // Cleared first so that a touch from the last frame cannot start a ride in this one.
    damp.touched_object = 0;
    camera_swing_driven = 0;
    damp.moved_forward = 0;
    if (damp.breakup_hero) {
        call_hook(hero_hooks.breakup_hero_step);
        return;
    }
    request_state(0, 0);
    // These states last only while they are asked for again: at priority 0 the next request of 1
    // or more replaces them. The others keep their hold until some step gives it up.
    switch (damp.state_number) {
    case HERO_SHOT: case HERO_TURN: case HERO_SIDE: case HERO_RUN: case HERO_RUN_FIRE:
        damp.state_priority = 0;
        break;
    default:
        break;
    }

    if (damp.ridden_object) {
        call_hook(hero_hooks.ride_control);
    } else if (damp.sniper_mode) {
        // 0 means the view is still being entered: player_animation sets 1 when it draws
        // SNIPER_ON, and until then he stands still.
        if (damp.sniper_state != 0) {
            call_hook(hero_hooks.sniper_step);
            call_hook(hero_hooks.sniper_ammo_select_keys);
        } else {
            zero_speeds();
        }
    } else if (damp.state_number >= HERO_CLIMB) {
        on_foot_high_states();
    } else {
        on_foot_low_states();
    }

    swing_settle();
    call_hook(hero_hooks.debug_keys_step);
    read_player_controls();
    // Must follow the read above, since it wipes the control values.
    if (dead()) dead_step();
    call_hook(hero_hooks.collect_pickups);

    if (damp.state_priority == 0 && request_priority == 0) {
        if (random_below(100) < IDLE_CHANCE && !damp.ridden_object) {
            request_state(HERO_IDLE, 1);
        } else {
            // Makes STILL count as a new state, so its frames start over.
            damp.state_drawn = 0;
            request_state(HERO_STILL, 1);
        }
    }

    // The level has ended here, so the rest of the update must not run on it.
    if (death_end()) return;
    knock_down_step();

    if (request_priority > damp.state_priority) {
        damp.state_number = requested_state;
        damp.state_priority = request_priority;
    }

    // He takes the platform's x and y, but his z is only ever raised: he can be above its top and
    // cannot sink below it.
    if (damp.sniper_platform && damp.sniper_on_platform) {
        if (const AlienRecord* carrier = alien_ref(damp.sniper_platform)) {
            damp.position[0] = carrier->position[0];
            damp.position[1] = carrier->position[1];
            damp.position[2] = std::max(damp.position[2], carrier->position[2] + damp.platform_offset);
        }
    }
    end_of_level_step();
}

int damage_player_plain(int points) {
    if (dead()) return 0;
    const int a = scaled_damage(points);
    red_flash_for(a);
    hurt_hero(a);
    return a;
}

void damage_player(int points) {
    if (dead()) return;
    const int32_t s = damp.state_number;
    // For 3 seconds after a knock-down, and during a crash, knock-down or death, a hit costs no
    // health and also clears the hurt collected so far.
    if (damp.hurt_cooldown > 0.0f || s == HERO_CRASH || s == HERO_KNOCKED || s == HERO_DEAD || damp.death_timer == 1) {
        damp.hurt_amount = 0.0f;
        return;
    }
    const int a = scaled_damage(points);
    red_flash_for(a);
    AlienRecord* ridden = alien_ref(damp.ridden_object);
    // With this flag the ridden object takes the points in his place, though the screen still
    // flashes. Health of 65000 or more marks one that cannot be hurt.
    if (ridden && (damp.ride_flags[0] & RIDE_DAMAGE_TO_OBJECT)) {
        if (ridden->health < INVULNERABLE_HEALTH) {
            ridden->health -= a;
            if (ridden->health <= 0) call_hook(hero_hooks.alien_kill, ridden);
        }
        return;
    }
    hurt_hero(a);
}

// The ammunition count in slot 0 picks the sound. Stopping the other one first makes the change
// clean when the count runs out in the middle of a burst.
void hero_fire_sound(int on) {
    SoundSample* multi = level_sounds[SND_MULTIFIRE];
    SoundSample* gatt = level_sounds[SND_GATTFIRE];
    if (!on) {
        if (multi) SndStopSample(multi);
        if (gatt) SndStopSample(gatt);
        return;
    }
    SoundSample* keep = play.ammo_counts[0] > 0 ? gatt : multi;
    SoundSample* other = keep == gatt ? multi : gatt;
    if (other) SndStopSample(other);
    if (keep) SndPlaySingle(keep, 0);
}

// Puts the follow view back in one go, without passing through SNIPER_OFF. STILL is set directly
// at priority 0, so a request made in the same frame can replace it.
void sniper_mode_leave() {
    if (!damp.sniper_mode) return;
    damp.sniper_mode = 0;
    clear_screen();
    if (damp.sniper_fade_done) {
        palette_fade_in(1, scene_palette);
        damp.sniper_fade_done = 0;
    }
    if (const ArenaRecord* cur = current()) camera.pitch = cur->camera_pitch;
    game_state.camera_mode = 0;
    zero_speeds();
    camera.focal = SNIPER_FOCAL;
    SndSetNormalMode();
    if (SoundSample* zoom = level_sounds[SND_ZOOM]) SndStopSample(zoom);
    if (SoundSample* breath = level_sounds[SND_BREATH]) SndStopSample(breath);
    damp.sniper_state = 0;
    damp.camera_height = EYE_HEIGHT;
    damp.hero_sprite_dy = SPRITE_DY;
    damp.look_pitch = 0.0f;
    damp.state_priority = 0;
    damp.camera_distance = FOLLOW_DISTANCE;
    damp.state_number = HERO_STILL;
}

// The lists point into the level's data and do not own it, so they are dropped when the level is
// released.
void player_tear_down() {
    for (HeroAnimList& list : hero_lists) list = HeroAnimList{};
}

namespace {

// The camera's push of the hero goes through his own collision move.
void camera_pushes_hero(float dx, float dy, float dz, float slide) { player_move(dx, dy, dz, slide, nullptr, nullptr); }

}  // namespace

// hero_hooks is not filled here. hero_state_reset empties it, so its owners have to fill it again
// after a reset.
void hero_install() {
    level_frame_hooks.update_player = update_player;
    level_frame_hooks.hero_fire_sound = hero_fire_sound;
    draw_hooks.hero_draw = player_animation;
    level_start_hooks.hero_level_bind = load_player_anims;
    level_start_hooks.hero_level_release = player_tear_down;
    arena_hooks.sniper_leave = sniper_mode_leave;
    camera_hooks.player_move = camera_pushes_hero;
    control_hooks.hero_gliding = [] { return int(damp.floating); };
    loop_hooks.hero_health = [] { return play.health; };
}

void hero_state_reset() {
    requested_state = request_priority = 0;
    camera_swing_driven = 0;
    hero_hooks = HeroHooks{};
    player_tear_down();
    hero_anim_reset();
    hero_move_reset();
}
