/*
 * Turns the hero's state into a sprite once a frame: player_animation loads the frame counter from
 * the record, lets the rule of the current state advance it, stores it back and draws. The rules
 * do more than choose pictures, for they also end a state by setting its priority to 0, switch to
 * a following state, play sounds, move him up a ledge and set the camera height. The sprites come
 * from lists checked once at level start by load_player_anims, which must run before anything is
 * drawn. A frame outside its list gives an empty sprite, which is not drawn.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/controls.h"
#include "platform/debuglog.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/maths.h"
#include "platform/random.h"
#include "platform/readbin.h"
#include "platform/sound.h"
#include "platform/soundset.h"
#include "render/palette.h"
#include "render/rlesprite.h"
#include "render/view.h"
#include "world/camera.h"
#include "world/drawarena.h"
#include "world/gun.h"
#include "world/hero.h"
#include "world/ruderuza.h"

HeroAnimList hero_lists[HERO_LIST_COUNT];

// Indexed by HeroList, so the order must match that enum; the names are also the keys by which the
// lists are looked up in the bundle and the bank.
const char* const hero_list_names[HERO_LIST_COUNT] = {
    "K_BANG", "K_BFLIP", "K_CHUTE", "K_CHUTEC", "K_CRASHL", "K_FALL", "K_FLOATC", "K_HANG",
    "K_IDLE", "K_JUMP", "K_LAND", "K_LOOKD", "K_LOOKU", "K_MUZZF", "K_RJMP", "K_RUN",
    "K_RUNFIR", "K_SHOT", "K_SIDE", "K_SPWEP", "K_STILL", "K_TAKEOF", "K_TRN45",
    "K_BSLIDE", "K_FSLIDE", "K_SLIDE", "K_SLIP", "K_SURF", "K_SURFJ",
};

// K_RUN and K_RUNFIR step at their footstep frames, the jumps follow the 16 speeds of
// their curve, the parachute opens over 5 frames, the throw leaves at frame 8, the crash
// is held at sprite 4, the muzzle flash takes one of 4 and the climb follows 16 heights.
const int32_t hero_list_minimum[HERO_LIST_COUNT] = {
    1, 1, 5, 1, 5, 1, 1, 16,
    1, 16, 1, 1, 1, 4, 16, 14,
    18, 1, 1, 9, 1, 1, 1,
    1, 1, 1, 1, 1, 1,
};

namespace {

constexpr int RUN_STEP_A = 0, RUN_STEP_B = 13;
constexpr int RUN_FIRE_STEP_A = 4, RUN_FIRE_STEP_B = 17;
constexpr int JUMP_FOLLOW_FROM = 10, JUMP_END = 16;
constexpr int RUN_JUMP_FOLLOW_FROM = 7, RUN_JUMP_END = 12, RUN_JUMP_SPRITE_SHIFT = 4;
// Vertical speed the jump frames wait for, frames 0..15.
constexpr float JUMP_SPEEDS[16] = {25, 26, 27, 20, 15, 13, 9, 6.6f, 4, 0.2f, -3, -6.3f, -10, -14, -17, -20};
constexpr int CHUTE_OPEN = 4;
constexpr int THROW_FRAME = 8;
constexpr int CRASH_HOLD = 8;
constexpr int CLIMB_CURVE_STEPS = 15;
// The 0.5 is there because each step of the climb curves is spread over two ticks.
constexpr float CLIMB_SCALE = 0.5f * 0.70833f;
constexpr float CLIMB_HEIGHT[16] = {0.374f, 0.326f, 0.292f, 0.311f, 0.677f, 1.263f, 2.754f, 4.172f,
                                    4.903f, 5.343f, 5.711f, 6.001f, 6.212f, 6.345f, 6.406f, 6.417f};
constexpr float CLIMB_FORWARD[16] = {0.685f, 0.383f, 0.167f, 0.254f, 0.635f, 1.053f, 0.847f, 0.514f,
                                     0.17f, -0.125f, -0.501f, -0.825f, -1.066f, -1.221f, -1.293f, -1.305f};
constexpr float LOOK_UP_LIMIT = -60.0f, LOOK_DOWN_LIMIT = 90.0f;
constexpr float EYE_HEIGHT = 4.5f, SNIPER_EYE_HEIGHT = 4.0f, FOLLOW_DISTANCE = 8.0f;
constexpr int32_t SPRITE_DY = -101, SNIPER_SPRITE_LIFT = 29;
constexpr int FADE_STEPS = 8;
constexpr int MUZZLE_FRAMES = 4;
constexpr int MUZZLE_JITTER = 5;

// Kept between frames of one level.
int32_t foot_toggle;
int32_t muzzle_last;
// Set once the chute has started to fold, so that the opening frames and the folding sound do not
// come again.
int32_t chute_closing;
// The frame being stepped while the hero is drawn (the record's field is packed).
int32_t anim_frame;

const HeroAnimList& L(HeroList k) { return hero_lists[k]; }
int32_t ticks() { return frame_timing.frame_ticks; }
bool on_ground() { return damp.hero_flags & HERO_ON_GROUND; }
bool landed_now() { return damp.vertical_speed == 0.0f && on_ground(); }

void play_sound(int slot) {
    if (SoundSample* s = level_sounds[slot]) SndPlaySample(s);
}

// The frame rules of the states, each giving the list's sprite of the frame reached; a
// list's frame advances from the second drawn frame on.
struct Frame {
    // Refers to the shared counter, so a rule built on the spot moves the same frame as the one in
    // player_animation.
    int32_t& f = anim_frame;
    bool fresh;

    // Frame n - 1 (or n for late) ends the state's hold on the hero.
    std::span<const uint8_t> once(HeroList k, bool late = false) {
        // With 10 sprites the hold ends on reaching frame 9, or with late on reaching 10, which
        // leaves the last sprite up for at least one more tick. The frame is then put back to 9 so
        // that there is still something to draw.
        if (!fresh) f += ticks();
        const int32_t n = L(k).count;
        if (f >= (late ? n : n - 1)) {
            f = std::max(n - 1, 0);
            damp.state_priority = 0;
        }
        return hero_list_frame(L(k), f);
    }
    std::span<const uint8_t> loop(HeroList k) {
        if (!fresh) f += ticks();
        // The overrun is kept: with 8 sprites, 7 plus 3 ticks gives 2. A missing list counts as 1,
        // or the loop below would not end.
        const int32_t n = std::max(L(k).count, 1);
        while (f >= n) f -= n;
        return hero_list_frame(L(k), f);
    }
    std::span<const uint8_t> loop_short(HeroList k) {
        if (!fresh) f += ticks();
        // Starts over on reaching the last index, so with 8 sprites the cycle is 0 to 6.
        if (f >= L(k).count - 1) f = 0;
        return hero_list_frame(L(k), f);
    }
    std::span<const uint8_t> wrap(HeroList k) {
        if (!fresh) f += ticks();
        // Drops the overrun: with 8 sprites, 7 plus 3 ticks gives 0, not 2.
        if (f >= L(k).count) f = 0;
        return hero_list_frame(L(k), f);
    }
};

// Whether stepping from `from` to `to` of n frames in direction dir passes frame step; a
// fresh state passes only the frame it starts at, whichever way it runs.
bool passes(int32_t from, int32_t to, int32_t step, int dir, bool fresh) {
    if (fresh) return step == to;
    return animation_frame_passed(step, dir, from, to) != 0;
}

// The toggle flips after the second foot, so running forward gives the sounds 1, 2, 3, 4 and then
// 1 again.
void footsteps(int32_t from, int32_t to, int32_t a, int32_t b, bool fresh) {
    const int dir = damp.run_direction < 0 ? -1 : 1;
    if (passes(from, to, a, dir, fresh)) play_sound(foot_toggle ? SND_FOOT3 : SND_FOOT1);
    if (passes(from, to, b, dir, fresh)) {
        play_sound(foot_toggle ? SND_FOOT4 : SND_FOOT2);
        foot_toggle = !foot_toggle;
    }
}

// The landing of a fall or a jump: LAND, and state 200 takes over from its first frame.
bool land_if_down() {
    // The state changes in the middle of drawing. player_animation then records LAND as already
    // drawn, so the next frame goes on from 0 instead of starting afresh.
    if (!landed_now()) return false;
    play_sound(SND_LAND);
    damp.state_number = HERO_LAND;
    damp.state_priority = 2;
    anim_frame = 0;
    return true;
}

std::span<const uint8_t> switch_to(int32_t state, HeroList list, int32_t priority) {
    damp.state_number = state;
    damp.state_priority = priority;
    anim_frame = 0;
    return hero_list_frame(L(list), 0);
}

// The first frames pass one per drawn frame, whatever the ticks. From the follow frame on the
// picture waits for the vertical speed, so a high jump holds its poses longer.
std::span<const uint8_t> jump_frame(bool fresh, bool running) {
    if (land_if_down()) return hero_list_frame(L(K_LAND), 0);
    int32_t& f = anim_frame;
    const int32_t follow = running ? RUN_JUMP_FOLLOW_FROM : JUMP_FOLLOW_FROM;
    const int32_t end = running ? RUN_JUMP_END : JUMP_END;
    if (!fresh && f < follow) ++f;
    // Several frames may pass at once. At frame 10 with a speed of -5, the -3 of that frame is
    // passed and the -6.3 of frame 11 is not, so it stops at 11.
    if (f >= follow)
        while (f < end && damp.vertical_speed <= JUMP_SPEEDS[f]) ++f;
    // Counts drawn frames on the way down, not seconds.
    if (damp.vertical_speed <= 0.0f) damp.fall_time += 1.0f;
    if (f >= end) return switch_to(HERO_FALL, K_FALL, 7);
    // The shift turns running frames 0 to 11 into sprites 4 to 15, the last of the 16 that the
    // list must have.
    return running ? hero_list_frame(L(K_RJMP), f + RUN_JUMP_SPRITE_SHIFT) : hero_list_frame(L(K_JUMP), f);
}

// One counter serves three phases: 0 to 4 opens the chute, from 4 on it sways while he floats, and
// when the hold ends it goes back to 4 and runs through the rest of the opening list to fold.
std::span<const uint8_t> chute_frame(bool fresh) {
    int32_t& f = anim_frame;
    const HeroAnimList& open = L(K_CHUTE);
    const HeroAnimList& sway = L(K_CHUTEC);
    if (fresh) {
        play_sound(SND_CHUTEOUT);
        chute_closing = 0;
    }
    bool stepped = false;
    if (f < CHUTE_OPEN && !chute_closing) {
        if (!fresh) {
            f = std::min(f + ticks(), CHUTE_OPEN);
            // Marks this frame's ticks as spent, so the sway does not add them a second time when
            // the chute has just opened.
            stepped = true;
        }
        if (f < CHUTE_OPEN) return hero_list_frame(open, f);
    }
    if (damp.floating) {
        // The sway plays forward and back from frame 4 while the chute holds him.
        chute_closing = 0;
        // With 10 sway sprites, frames 4 to 13 show 0 to 9 and frames 14 to 21 show 8 down to 1;
        // 22 goes back to 4. Neither end sprite is shown twice in a row.
        const int32_t n = sway.count;
        if (!fresh && !stepped) f += ticks();
        if (f >= 2 * n + 2 || f < CHUTE_OPEN) f = CHUTE_OPEN;
        if (SoundSample* on = level_sounds[SND_CHUTEON]) SndPlaySingle(on, 0);
        return hero_list_frame(sway, f < n + CHUTE_OPEN ? f - CHUTE_OPEN : 2 * n + 2 - f);
    }
    // The first frame after the hold ends: the loop sound stops, the folding sound plays once and
    // later frames go to the last line.
    if (!chute_closing) {
        SoundSample* on = level_sounds[SND_CHUTEON];
        if (on && SndIsPlaying(on)) SndStopSample(on);
        play_sound(SND_CHUTEIN);
        chute_closing = 1;
        f = CHUTE_OPEN;
        return hero_list_frame(open, f);
    }
    return Frame{anim_frame, false}.once(K_CHUTE);
}

// Each sprite lasts two ticks, so 16 sprites end at frame 31. The climb itself happens here: he is
// moved by writing his position directly, without the collision move.
std::span<const uint8_t> climb_frame(bool fresh) {
    const HeroAnimList& list = L(K_HANG);
    int32_t& f = anim_frame;
    const int32_t last = 2 * list.count - 1;
    float s, c;
    sincos_deg(damp.heading, s, c);
    // Going tick by tick makes a slow frame of 3 ticks take the same three steps as three quick
    // ones, so he ends up at the same spot on the ledge.
    for (int32_t t = 0; !fresh && t < ticks() && damp.climbing; ++t) {
        ++f;
        const int32_t k = (f + 1) / 2;
        if (k < CLIMB_CURVE_STEPS) {
            // Only the difference between neighbouring heights is added. Ticks 1 and 2 both use k
            // = 1, each adding half of that step; over k = 1 to 14 he rises about 4.31 units.
            damp.position[2] += CLIMB_SCALE * (CLIMB_HEIGHT[k + 1] - CLIMB_HEIGHT[k]);
            // The sign is turned round: where the forward curve falls he moves ahead along his
            // heading, and where it climbs he moves back a little.
            const float ahead = -CLIMB_SCALE * (CLIMB_FORWARD[k + 1] - CLIMB_FORWARD[k]);
            damp.position[0] += ahead * c;
            damp.position[1] += ahead * s;
        }
        if (f >= last) {
            f = last;
            damp.climbing = 0;
            damp.state_priority = 0;
        }
    }
    return hero_list_frame(list, std::min(f / 2, list.count - 1));
}

// The first half of the list is the leap and is held at its middle frame while he is in the air;
// the second half is the landing.
std::span<const uint8_t> surf_jump_frame(bool fresh) {
    const HeroAnimList& list = L(K_SURFJ);
    int32_t& f = anim_frame;
    const int32_t n = list.count, h = n / 2;
    // With 12 sprites the middle is 6. A floor met at frame 4 or earlier puts him straight back to
    // surfing, while at 5 or 6 he skips to 7 and plays the landing.
    if (mem_ref<Polygon>(damp.floor_polygon)) {
        if (f <= h - 2) {
            damp.camera_height = EYE_HEIGHT;
            return switch_to(HERO_SURF, K_SURF, 2);
        }
        if (f < h + 1) f = h + 1;
    }
    if (!fresh) {
        if (f <= h)
            f = std::min(f + ticks(), h);
        else
            f += ticks();
    }
    if (f >= n) {
        damp.state_number = HERO_SURF;
        damp.state_priority = 2;
        f = n - 1;
    }
    // The eye sinks by 0.2 a frame during the leap, then rises at 1 unit a second back to 4.5.
    if (f < h)
        damp.camera_height = EYE_HEIGHT - 0.2f * float(f);
    else
        damp.camera_height = std::min(damp.camera_height + frame_timing.frame_time, EYE_HEIGHT);
    return hero_list_frame(list, std::clamp(f, 0, n - 1));
}

std::span<const uint8_t> look_frame() {
    const ArenaRecord* cur = arena_ref(damp.current_arena);
    const float arena_pitch = cur ? cur->camera_pitch : 0.0f;
    const float pitch = damp.look_pitch;
    int32_t& f = anim_frame;
    // Looking straight ahead again ends the state.
    if (pitch == 0.0f) {
        f = 0;
        damp.state_priority = 0;
        return hero_list_frame(L(K_LOOKU), 0);
    }
    // The limits come from the arena's pitch, which is data: the divisors keep a size of
    // at least 1, and the frame stays inside its list.
    const bool up = pitch < 0.0f;
    // The look is a share of the way to its limit. With an arena pitch of 10 the upper limit is 70
    // away, so a pitch of -35 is half way and shows sprite 5 of an 11-sprite list.
    const HeroAnimList& list = up ? L(K_LOOKU) : L(K_LOOKD);
    const float divisor = up ? std::min(LOOK_UP_LIMIT - arena_pitch, -1.0f) : std::max(LOOK_DOWN_LIMIT - arena_pitch, 1.0f);
    f = std::clamp(ftoi(double(pitch / divisor * float(list.count - 1))), 0, list.count - 1);
    return hero_list_frame(list, f);
}

void muzzle_flash(std::span<const uint8_t>& flash, int& dx, int& dy, int base_x, int base_y) {
    // Flashes only on odd turns, which makes it flicker. Otherwise the caller's flash stays empty
    // and none is drawn.
    if (!damp.gun_firing || !(damp.turn_counter & 1)) return;
    const int r1 = random_below(MUZZLE_JITTER);
    const int r2 = random_below(MUZZLE_JITTER);
    // Moves on by 1 to 3 places of 4, so the same flash never comes twice running: after 2 comes
    // 3, 0 or 1.
    muzzle_last = (muzzle_last + 1 + random_below(3)) % MUZZLE_FRAMES;
    flash = hero_list_frame(L(K_MUZZF), muzzle_last);
    dx = base_x + r1;
    dy = base_y + r2;
}

}  // namespace

std::span<const uint8_t> hero_list_frame(const HeroAnimList& list, int32_t frame) {
    if (!list.block || frame < 0 || frame >= list.count) return {};
    // The offset was checked by hero_list_take. The list does not tell how long a sprite is, so
    // the span runs to the end of the list's bytes.
    const uint32_t offset = read_le32(list.block + 4 + 4 * uint32_t(frame));
    return std::span<const uint8_t>(list.block + offset, list.size - offset);
}

bool hero_list_take(HeroAnimList& list, const uint8_t* block, uint32_t size, int32_t minimum) {
    if (!block || size < 4) return false;
    const int32_t n = int32_t(read_le32(block));
    // The sum is done in 64 bits, since a huge count times 4 would wrap in 32 bits and seem to
    // fit.
    if (n < std::max(minimum, 1) || 4 + 4 * uint64_t(n) > size) return false;
    for (int32_t f = 0; f < n; ++f) {
        const int32_t offset = int32_t(read_le32(block + 4 + 4 * uint32_t(f)));
        // Each sprite must have room for at least its header before the end of the bytes.
        if (offset < 0 || uint64_t(offset) + RLE_HEADER_BYTES > size) return false;
    }
    // Written only when all checks have passed, so a refused block leaves the old list in place.
    // The bytes are not copied and must outlive the list.
    list = HeroAnimList{block, size, n};
    return true;
}

std::span<const uint8_t> player_frame_step(const HeroAnimList& list, int direction, int32_t* frame) {
    if (damp.state_number != damp.state_drawn) {
        *frame = 0;
    } else if (direction >= 0) {
        *frame += ticks();
        if (*frame >= list.count) *frame = 0;
    } else {
        *frame -= ticks();
        // An empty list stays at 0 instead of going to -1.
        if (*frame < 0) *frame = std::max(list.count - 1, 0);
    }
    return hero_list_frame(list, *frame);
}

std::span<const uint8_t> player_run_frame(const HeroAnimList& list) {
    const int32_t n = std::max(list.count, 1);
    float phase = damp.run_phase;
    if (damp.state_number != damp.state_drawn) {
        phase = 0.0f;
    } else {
        // The stride rate follows his speed, steeply when slow and gently when fast. Both forward
        // formulas give 1 frame per step at a speed of 2/3, so there is no jump between them; a
        // speed of 1 gives 1.125. Backward speeds mirror this with negative rates.
        const float v = damp.forward_speed, b = 1.5f * v;
        float rate;
        if (v > 2.0f / 3.0f) rate = 0.25f * b + 0.75f;
        else if (v > 0.0f) rate = 0.75f * b + 0.25f;
        else if (v >= -2.0f / 3.0f) rate = 0.75f * b - 0.25f;
        else rate = 0.25f * b - 0.75f;
        phase += rate * frame_timing.frame_step;
        // A phase that is not a number would otherwise stay in the record for good.
        if (!std::isfinite(phase)) phase = 0.0f;
        phase = std::fmod(phase, float(n));
        if (phase < 0.0f) phase += float(n);
        // A tiny negative phase plus n can round to n itself, which would lie one past the last
        // sprite.
        if (phase >= float(n)) phase = 0.0f;
    }
    // The fraction is kept here between frames; the whole frame number alone would lose slow
    // strides.
    damp.run_phase = phase;
    anim_frame = std::min(int32_t(phase), n - 1);
    damp.animation_frame = anim_frame;
    return hero_list_frame(list, anim_frame);
}

// fresh is true on the first drawing of a state, which shows frame 0 without advancing. The state
// may change inside the switch, so it is compared before and recorded after.
void player_animation(DisplayNode* node) {
    const bool fresh = damp.state_number != damp.state_drawn;
    anim_frame = fresh ? 0 : damp.animation_frame;
    Frame rule{anim_frame, fresh};
    int32_t& f = anim_frame;
    std::span<const uint8_t> sprite, flash;
    int flash_x = 0, flash_y = 0;
    bool drawn = true;

    // A list the bank lacks draws nothing and holds nothing.
    const auto missing = [&](HeroList list) {
        if (L(list).block) return false;
        damp.state_priority = 0;
        drawn = false;
        return true;
    };

    switch (damp.state_number) {
    case HERO_STILL:
        sprite = rule.once(K_STILL);
        break;
    case HERO_IDLE:
        sprite = rule.once(K_IDLE);
        break;
    case HERO_LAND:
        sprite = rule.once(K_LAND, true);
        break;
    case HERO_SURF:
        if (missing(K_SURF)) break;
        sprite = rule.loop_short(K_SURF);
        damp.camera_height = EYE_HEIGHT;
        muzzle_flash(flash, flash_x, flash_y, -42, 12);
        break;
    case HERO_SHOT:
        sprite = rule.loop_short(K_SHOT);
        break;
    case HERO_TURN: {
        const int32_t n = L(K_TRN45).count;
        // The sprites cover half a turn and repeat for the other half: with 12, headings 90 and
        // 270 both show 6. The second modulo brings negative headings into range, so -45 gives -3
        // and then 9.
        f = n > 0 ? (ftoi(double(damp.heading / 180.0f * float(n))) % n + n) % n : 0;
        sprite = hero_list_frame(L(K_TRN45), f);
        muzzle_flash(flash, flash_x, flash_y, 0, 0);
        break;
    }
    case HERO_SIDE:
        sprite = rule.wrap(K_SIDE);
        muzzle_flash(flash, flash_x, flash_y, 0, 0);
        break;
    case HERO_RUN: {
        // The old frame is kept because the call below overwrites f, and the footsteps need both
        // ends of the step.
        const int32_t last = f;
        sprite = player_run_frame(L(K_RUN));
        footsteps(last, f, RUN_STEP_A, RUN_STEP_B, fresh);
        break;
    }
    case HERO_RUN_FIRE: {
        const int32_t last = f;
        sprite = player_frame_step(L(K_RUNFIR), damp.run_direction, &f);
        footsteps(last, f, RUN_FIRE_STEP_A, RUN_FIRE_STEP_B, fresh);
        break;
    }
    case HERO_FALL:
        if (land_if_down()) {
            if (!control_values.jump) damp.jump_latch = 0;
            sprite = hero_list_frame(L(K_LAND), 0);
            break;
        }
        sprite = rule.loop(K_FALL);
        muzzle_flash(flash, flash_x, flash_y, 40, 6);
        break;
    case HERO_CHUTE:
        sprite = chute_frame(fresh);
        muzzle_flash(flash, flash_x, flash_y, 20, 0);
        break;
    case HERO_JUMP:
        sprite = jump_frame(fresh, false);
        muzzle_flash(flash, flash_x, flash_y, 0, 0);
        break;
    case HERO_RUN_JUMP:
        sprite = jump_frame(fresh, true);
        muzzle_flash(flash, flash_x, flash_y, 0, -10);
        break;
    case HERO_CLIMB:
        sprite = climb_frame(fresh);
        break;
    case HERO_SURF_JUMP:
        // Both lists are needed, because the jump can hand over to surfing in the same call.
        if (missing(K_SURFJ) || missing(K_SURF)) break;
        sprite = surf_jump_frame(fresh);
        break;
    case HERO_SNIPER_ON:
        if (!fresh) f += ticks();
        if (SoundSample* on = level_sounds[SND_SNIPERON]) SndPlaySingle(on, 1);
        damp.camera_distance = 0.0f;
        // Worked out before the next line changes the camera height it depends on.
        damp.hero_sprite_dy = ftoi(double(float(damp.pixels_per_unit) * damp.camera_height + float(SNIPER_SPRITE_LIFT)));
        damp.camera_height = SNIPER_EYE_HEIGHT;
        // Done once per entry: leaving 0 is what lets update_player start the aiming step.
        if (damp.sniper_state == 0) {
            SndSetZoomMode();
            damp.sniper_state = 1;
        }
        sprite = hero_list_frame(L(K_STILL), 0);
        break;
    case HERO_LOOK:
        sprite = look_frame();
        break;
    case HERO_THROW: {
        const int32_t before = f;
        sprite = rule.once(K_SPWEP);
        // Tests for passing frame 8, not for being on it, so a step from 7 to 10 still throws, and
        // just once. The list must have 9 sprites, so frame 8 is always reached.
        if (before < THROW_FRAME && f >= THROW_FRAME && hero_hooks.throw_pickup) hero_hooks.throw_pickup();
        break;
    }
    case HERO_CRASH: {
        const int32_t n = L(K_CRASHL).count;
        if (!fresh) f += ticks();
        // Two frames per sprite. While he is still dropping with no floor and no chute, the crash
        // waits at frame 8 and the rest plays after he is down.
        if (f >= CRASH_HOLD && !damp.floor_polygon && damp.vertical_speed <= 0.0f && !damp.floating) f = CRASH_HOLD;
        if (f >= 2 * n) {
            f = 2 * n - 1;
            damp.state_priority = 0;
        }
        sprite = hero_list_frame(L(K_CRASHL), f / 2);
        break;
    }
    case HERO_SLIP:
        // Without a slip list he goes straight to sliding. The priority is handed on unchanged, so
        // the slide keeps the hold that the slip had.
        if (!L(K_SLIP).block) {
            if (missing(K_SLIDE)) break;
            sprite = switch_to(HERO_SLIDE, K_SLIDE, damp.state_priority);
            break;
        }
        if (!fresh) ++f;
        if (f >= L(K_SLIP).count) {
            if (missing(K_SLIDE)) break;
            sprite = switch_to(HERO_SLIDE, K_SLIDE, damp.state_priority);
            break;
        }
        sprite = hero_list_frame(L(K_SLIP), f);
        break;
    case HERO_SLIDE:
        if (missing(K_SLIDE)) break;
        sprite = rule.loop(K_SLIDE);
        break;
    case HERO_SLIDE_FAST:
        if (missing(K_FSLIDE)) break;
        sprite = rule.loop(K_FSLIDE);
        break;
    case HERO_SLIDE_BRAKE:
        if (missing(K_BSLIDE)) break;
        // Stays on its last sprite and does not end the state itself.
        if (!fresh && f < L(K_BSLIDE).count - 1) ++f;
        sprite = hero_list_frame(L(K_BSLIDE), f);
        break;
    case HERO_SNIPER_OFF:
        // Leaving takes two drawn frames: the first puts the camera and sounds back, the second
        // brings the picture back from black and gives up the hold.
        if (fresh) {
            if (SoundSample* breath = level_sounds[SND_BREATH]) SndStopSample(breath);
            if (SoundSample* off = level_sounds[SND_SNIPEROFF]) SndPlaySingle(off, 1);
            damp.camera_distance = FOLLOW_DISTANCE;
            damp.camera_height = EYE_HEIGHT;
        } else {
            palette_fade_in(FADE_STEPS, scene_palette);
            damp.sniper_fade_done = 0;
            damp.state_priority = 0;
        }
        damp.hero_sprite_dy = SPRITE_DY;
        sprite = hero_list_frame(L(K_STILL), 0);
        break;
    case HERO_KNOCKED: {
        // Two lists play as one run: with 6 and 8 sprites, frames 0 to 5 come from the first and 6
        // to 13 from the second, and the hold ends at 13.
        const int32_t bang = L(K_BANG).count, total = bang + L(K_BFLIP).count;
        if (!fresh) f += ticks();
        if (f >= total - 1) {
            f = total - 1;
            damp.state_priority = 0;
        }
        // The flip ends the push that on_foot_high_states moves him by.
        if (f >= bang) damp.knock_back[0] = damp.knock_back[1] = 0.0f;
        sprite = f < bang ? hero_list_frame(L(K_BANG), f) : hero_list_frame(L(K_BFLIP), f - bang);
        break;
    }
    case HERO_TAKE_OFF:
        if (!fresh) f += ticks();
        if (f >= L(K_TAKEOF).count) {
            // From the next update on the break-up hook moves him in place of the normal control.
            damp.breakup_hero = 1;
            sprite = switch_to(HERO_FLOAT_AWAY, K_FLOATC, damp.state_priority);
            break;
        }
        sprite = hero_list_frame(L(K_TAKEOF), f);
        break;
    case HERO_FLOAT_AWAY:
        sprite = rule.wrap(K_FLOATC);
        break;
    case HERO_DEAD:
        if (fresh) {
            if (SoundSample* breath = level_sounds[SND_BREATH]) SndStopSample(breath);
        } else {
            f += ticks();
        }
        // Stops on the last sprite and keeps its priority, so no other request of 10 or less can
        // raise him.
        f = std::min(f, std::max(L(K_BANG).count - 1, 0));
        sprite = hero_list_frame(L(K_BANG), f);
        break;
    default:
        debug_log("Unknown Damp Animation");
        // Giving up the hold lets the dispatcher choose a known state in the next update.
        damp.state_priority = 0;
        drawn = false;
        break;
    }
    // Recorded after the switch, so a state that a rule has just moved into counts as drawn and
    // continues from its frame 0.
    damp.state_drawn = damp.state_number;
    damp.animation_frame = anim_frame;

    const bool overhead_allows = !overhead_camera || (damp.sniper_mode && damp.sniper_state < 2);
    // Only the drawing depends on these tests. The rules above have already run, so sounds, state
    // changes and the climb go on in frames that are not shown.
    if (drawn && game_state.draw_frame && overhead_allows && !sprite.empty()) {
        // A saved game can hold any offset: far off the view is as far as it goes.
        const int64_t y = int64_t(damp.hero_screen_y) + damp.hero_sprite_dy;
        rle_sprite_draw_shadowed(damp.hero_screen_x, int32_t(std::clamp<int64_t>(y, -(1 << 20), 1 << 20)), sprite, flash,
                                 flash_x, flash_y);
    }
    if (damp.debug_boxes && node) draw_wire_box(node->point_one, node->point_two);
}

void load_player_anims() {
    hero_anim_reset();
    // These lists are required: one that is missing or fails its check ends the program with a
    // data error naming the bundle.
    for (int k = 0; k < HERO_BUNDLE_LISTS; ++k) {
        uint8_t* words = nullptr;
        bni_get_words(hero_list_names[k], &words);
        if (!hero_list_take(hero_lists[k], words, bni_item_extent(words), hero_list_minimum[k]))
            fatal_data_error(current_bundle.path);
    }
    for (int k = HERO_BUNDLE_LISTS; k < HERO_LIST_COUNT; ++k) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        level_bank_find_data(hero_list_names[k], &data, &size);
        // Emptied first so that a list absent from this level does not keep pointing into the last
        // one. Absence is allowed here, but a list that is present and broken is still fatal.
        hero_lists[k] = HeroAnimList{};
        if (data && !hero_list_take(hero_lists[k], data, size, hero_list_minimum[k])) fatal_data_error(level_bank_file());
    }
}

// Clears the counters only; the lists themselves are dropped by player_tear_down.
void hero_anim_reset() {
    foot_toggle = 0;
    muzzle_last = 0;
    chute_closing = 0;
    anim_frame = 0;
}
