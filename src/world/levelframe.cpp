/*
 * Runs one turn of a level and sets up the calls that lead to it. level_frame moves the player,
 * aliens and portals first, then settles the camera, draws sky, arenas and overlays from it,
 * presents the picture and ends the frame. The steps communicate mostly through the global damp
 * record, so their order matters: a step reads what earlier ones left there this turn, or what the
 * previous turn stored. A turn with draw_frame zero still simulates and presents, but skips the
 * sky, HUD and palette work. level_frame_install must put level_frame in the mode table before the
 * level mode can reach it.
 */
#include "world/levelframe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/fonttable.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/mainloop.h"
#include "platform/random.h"
#include "platform/readbin.h"
#include "platform/sound.h"
#include "platform/soundset.h"
#include "platform/text.h"
#include "platform/zulfopen.h"
#include "render/camera_record.h"
#include "render/draw3d.h"
#include "render/hud.h"
#include "render/palette.h"
#include "render/raster.h"
#include "render/rlesprite.h"
#include "render/scaled.h"
#include "render/view.h"
#include "world/arena.h"
#include "world/camera.h"
#include "world/collide.h"
#include "world/drawarena.h"
#include "world/hero.h"
#include "world/loadmats.h"
#include "world/polygroups.h"
#include "world/ruderuza.h"

LevelFrameHooks level_frame_hooks;
int32_t debug_markers_on;
float debug_marker_points[2][3];
uint32_t* level_profile[PROFILE_COUNT];

namespace {

constexpr int FADE_STEPS = 8;
constexpr int SCREEN_BYTES = 640 * 480;
constexpr int SCOPE_STEPS_MAX = 999;
constexpr int CROSS_X = 299, CROSS_Y = 219;
constexpr int SNIPER_X = 108, SNIPER_Y = 80, SNIPER_W = 384, SNIPER_H = 280;
constexpr float BOSS_HEALTH_FULL = 900.0f;
constexpr int BOSS_BAR_LENGTH = 500;
constexpr float SHAKE_SCALE = 0.0001f;
constexpr float SHAKE_DECAY = 0.25f;
constexpr float SHAKE_FLOOR = 0.25f;
constexpr float SHAKE_STILL = 3.0f;
constexpr int FLASH_DECAY = 4;
constexpr int STATE_DEAD = 1002;
constexpr uint32_t DEV_DAMP_LINE = 0x2, DEV_RATE_LINE = 0x4;

// The position of a name is its slot number, so this order has to agree with the PROFILE_
// constants used by profile_start and profile_end.
const char* const profile_names[PROFILE_COUNT] = {"BG", "CLIP", "DRAW", "COPY", "SYNC", "ALIEN"};

// The "last BSP ID" read-out keeps its value when there is no floor.
int last_bsp_id;

// Subtracting the counter here and adding it in profile_end leaves the elapsed cycles added to the
// slot. The value between the two calls may wrap below zero, which unsigned arithmetic undoes: 0 -
// 1000 + 1500 gives 500. A null slot is skipped.
inline void profile_start(int slot) {
    if (level_profile[slot]) *level_profile[slot] -= read_cycle_counter();
}
inline void profile_end(int slot) {
    if (level_profile[slot]) *level_profile[slot] += read_cycle_counter();
}

ArenaRecord* current() { return arena_ref(damp.current_arena); }
ArenaRecord* adjacent() { return arena_ref(damp.adjacent_arena); }

bool drawing() { return game_state.draw_frame != 0; }

// Called before sniper_enter_step, so the state 2 set there is seen here only on the next turn. In
// the opposite order both steps would run in one turn, and the fade-in would follow the entry at
// once.
void sniper_leave_step() {
    if (!damp.sniper_mode || damp.sniper_state != 2) return;
    palette_fade_in(FADE_STEPS, scene_palette);
    damp.sniper_fade_done = 0;
    damp.sniper_state = 3;
}

void sniper_enter_step() {
    if (!damp.sniper_mode || damp.sniper_state != 1) return;
    // The flag keeps the fade-out from running twice for one entry; sniper_leave_step clears it
    // for the next one.
    if (!damp.sniper_fade_done) {
        palette_fade_out_from(FADE_STEPS, scene_palette);
        damp.sniper_fade_done = 1;
    }
    // The frame picture is the item's pixels behind its 4-byte header, the whole screen.
    const uint8_t* frame = level_pictures.sniper_frame;
    // The item must hold its 4-byte header plus 307,200 pixels, or the picture is not presented.
    // The rest of the entry goes ahead either way.
    if (frame && bni_item_extent(frame) >= 4u + SCREEN_BYTES) present_image(frame + 4);
    game_state.camera_mode = 1;
    camera.pitch = 0.0f;
    damp.look_pitch = 0.0f;
    std::memset(damp.sniper_reserved, 0, sizeof damp.sniper_reserved);
    if (SoundSample* breath = level_sounds[SND_BREATH]) SndPlaySingle(breath, 0);
    damp.sniper_state = 2;
    if (arena_hooks.sniper_shade_tables) arena_hooks.sniper_shade_tables();
    damp.scope_close = 1.0f;
    damp.scope_pulse = 1.0f;
}

void aliens_step() {
    profile_start(PROFILE_ALIEN);
    const LevelFrameHooks& h = level_frame_hooks;
    ArenaRecord* cur = current();
    ArenaRecord* adj = adjacent();
    // Only the alien updates depend on aliens_active. The arena programs below run regardless, as
    // long as they have a resume point.
    if (damp.aliens_active) {
        damp.special_active = 0;
        damp.special_counter = 0;
        if (cur && h.aliens_update) h.aliens_update(cur);
        if (damp.adjacent_shown && adj && h.aliens_update) h.aliens_update(adj);
    }
    if (cur && cur->program.resume_point && h.arena_program_run) h.arena_program_run(cur);
    if (damp.adjacent_shown && adj && adj->program.resume_point && h.arena_program_run) h.arena_program_run(adj);
    profile_end(PROFILE_ALIEN);
}

void portal_step() {
    // The end-of-level value is left in place here, because level_frame acts on it after the frame
    // has been presented. Any other request is cleared even when its handle finds no arena, so it
    // is tried once.
    if (damp.teleport_arena && damp.teleport_arena != TELEPORT_END_LEVEL) {
        if (ArenaRecord* to = arena_ref(damp.teleport_arena))
            teleport_hero(to, damp.teleport_position[0], damp.teleport_position[1], damp.teleport_position[2],
                          damp.teleport_heading);
        damp.teleport_arena = 0;
    }
    // Looked up after the teleport, so that the crossing test starts from whatever arena is
    // current by then.
    ArenaRecord* cur = current();
    if (!cur) return;
    float from[3], to_point[3];
    std::memcpy(from, damp.previous_position, sizeof from);
    std::memcpy(to_point, damp.position, sizeof to_point);
    // The test covers the whole segment moved this turn, not just its end point. On a crossing the
    // arena being left becomes the adjacent one and stays shown, so the adjacent handle must be
    // stored before current_arena is overwritten.
    if (ArenaRecord* to = find_portal_crossing(cur, from, to_point)) {
        if (damp.slide > 0) damp.slide = -15;
        damp.adjacent_arena = damp.current_arena;
        damp.adjacent_shown = 1;
        damp.current_arena = arena_handle(to);
        show_arena(to);
    }
    // Looks the arena up again, since a crossing may just have changed it; triggers are checked in
    // the arena the hero ended in.
    if (ArenaRecord* now = current()) check_arena_triggers(now);
}

void arenas_step() {
    ArenaRecord* cur = current();
    ArenaRecord* adj = adjacent();
    // While streaming, only the current arena is handled. Otherwise both are, and the one drawn
    // last is the adjacent arena if eye_in_adjacent is set, else the current one.
    ArenaRecord* order[2] = {cur, nullptr};
    if (!damp.streaming) {
        if (eye_in_adjacent) {
            order[1] = adj;
        } else {
            order[0] = adj;
            order[1] = cur;
        }
    }
    damp.target_found = 0;
    profile_start(PROFILE_CLIP);
    // DRAW time that builds up inside the CLIP interval would be counted twice, so its growth is
    // taken off CLIP at the end. If DRAW goes from 200 to 700 while CLIP gains 900, CLIP keeps 400
    // of that.
    const uint32_t draw_before = level_profile[PROFILE_DRAW] ? *level_profile[PROFILE_DRAW] : 0;
    if (damp.breakup_running && level_frame_hooks.breakup_step) level_frame_hooks.breakup_step();
    for (ArenaRecord* arena : order) {
        if (!arena) continue;
        if (level_frame_hooks.chunks_update) level_frame_hooks.chunks_update(arena);
        if (level_frame_hooks.fans_update) level_frame_hooks.fans_update(arena);
        // A hidden adjacent arena still gets its chunk and fan updates and is only left undrawn.
        // The comparison with cur keeps the current arena drawn if both handles name the same one.
        if (arena == adj && arena != cur && !damp.adjacent_shown) continue;
        draw_arena(arena);
    }
    profile_end(PROFILE_CLIP);
    if (level_profile[PROFILE_CLIP] && level_profile[PROFILE_DRAW])
        *level_profile[PROFILE_CLIP] -= *level_profile[PROFILE_DRAW] - draw_before;
}

void debug_markers() {
    // Each point becomes a diamond four units wide and high, made of two triangles in colours 11
    // and 13 that share the horizontal middle line. Points with any outcode bit set are skipped
    // whole.
    for (const auto& point : debug_marker_points) {
        ProjectedVertex v;
        transform_and_project(camera.world_to_view, point, v);
        if (v.outcode) continue;
        ProjectedVertex a = v, b = v, c = v;
        a.sy -= 2.0f, b.sx += 2.0f, c.sx -= 2.0f;
        fill_screen_triangle(11, a, b, c);
        a = v, b = v, c = v;
        a.sy += 2.0f, b.sx += 2.0f, c.sx -= 2.0f;
        fill_screen_triangle(13, a, b, c);
    }
}

void sniper_overlays() {
    // Cleared before the early return, so a hit from an earlier turn does not linger once sniper
    // mode is off.
    damp.line_of_fire_hit = 0;
    if (!damp.sniper_mode || damp.sniper_state <= 1) return;
    call_hook(level_frame_hooks.projectile_insets);
    if (drawing()) {
        call_hook(level_frame_hooks.scope_mask);
        if (const uint8_t* cross = level_pictures.cross)
            rle_sprite_draw_at(CROSS_X, CROSS_Y, std::span<const uint8_t>(cross, bni_item_extent(cross)));
        // Counts drawn turns only, and stops at 999.
        if (damp.scope_steps < SCOPE_STEPS_MAX) ++damp.scope_steps;
        if (const uint8_t* delta = level_pictures.scope_delta)
            draw_screen_delta(std::span<const uint8_t>(delta, bni_item_extent(delta)));
    }
    call_hook(level_frame_hooks.sniper_ammo_models);
}

void boss_bar() {
    if (damp.boss_bar_time > 0.0f) damp.boss_bar_time -= frame_timing.frame_time;
    const AlienRecord* boss = alien_ref(damp.boss_alien);
    // Any of these conditions ends the display at once instead of letting the timer run out. A
    // full health above 900 is among them, because the bar's 500 units stand for 900 health.
    if (damp.sniper_mode || !boss || !boss->live || boss->full_health <= 0 || boss->full_health > BOSS_HEALTH_FULL ||
        boss->health <= 0)
        damp.boss_bar_time = 0.0f;
    if (damp.boss_bar_time <= 0.0f || !boss) return;
    // With health 450 and full health 600, the filled part is 450 * 500 / 900 = 250 and the
    // outline 333. The 64-bit product cannot overflow for large health values, and the clamp
    // limits health above 900 to the full length.
    const int filled = std::clamp(int(int64_t(boss->health) * BOSS_BAR_LENGTH / int64_t(BOSS_HEALTH_FULL)), 0,
                                  BOSS_BAR_LENGTH);
    const int outline = std::clamp(int(boss->full_health * BOSS_BAR_LENGTH / int(BOSS_HEALTH_FULL)), 0, BOSS_BAR_LENGTH);
    fill_box(3, 0, 4, filled, 10);
    draw_box_outline(4, 0, 4, outline, 10);
}

void development_texts() {
    char line[160];
    const uint32_t bits = dev_display_bits;
    if (dev_texts_on) {
        if (bits & DEV_DAMP_LINE) {
            const ArenaRecord* cur = current();
            // One byte longer than the stored name and zeroed, so a name that fills its whole
            // field is still terminated for snprintf.
            char name[ARENA_NAME_SIZE + 1] = {};
            if (cur) std::memcpy(name, cur->name, ARENA_NAME_SIZE);
            std::snprintf(line, sizeof line, "Damp: %s: %4.2f %4.2f %4.2f VPN: %4.2f VPNZ: %4.2f", name,
                          double(damp.position[0]), double(damp.position[1]), double(damp.position[2]),
                          double(damp.heading), double(camera.pitch));
            text_draw_f8(10, 4, 16, line);
            const Polygon* floor = mem_ref<Polygon>(damp.floor_polygon, 1);
            if (floor && (floor->flags & POLY_SLIPPERY)) text_draw_f8(1, 0, 200, "SLIPPY");
            if (damp.sound_set_pending || damp.streaming || damp.corridors_pending) {
                // The sound set and the block count as one load.
                const int64_t remaining = (damp.sound_set_pending ? int64_t(overlay_sounds_pending()) : 0) +
                                          (damp.streaming ? std::max<int64_t>(overlay_remaining(), 0) : 0);
                const int64_t total = int64_t(arena_progress.sound_set_total) + arena_progress.block_total;
                // The bar's right edge moves from 200 to 580 as the load shrinks: with 250 of 1000
                // remaining, left is 95 and the edge is at 485. A zero total avoids the division
                // and shows a full bar, as does a wait for corridors alone.
                const int left = total ? int(remaining * 380 / total) : 0;
                fill_box(1, 200, 28, std::clamp(580 - left, 200, 580), 40);
                draw_box_outline(2, 200, 28, 580, 40);
            }
        }
        if (message_text[0]) text_draw_f8(10, 4, 320, message_text);
        if (bits & DEV_RATE_LINE) {
            std::snprintf(line, sizeof line, "Rate: %2.2f     turn %d", double(30.0f / frame_timing.frame_step),
                          damp.turn_counter);
            text_draw_f8(10, 4, 4, line);
            if (const Polygon* floor = mem_ref<Polygon>(damp.floor_polygon, 1)) last_bsp_id = int(floor->flags >> 24);
            std::snprintf(line, sizeof line, "last BSP ID = %d", last_bsp_id);
            text_draw_f8(1, 300, 4, line);
        }
    } else if (!game_state.dev_letter_d && (bits & DEV_RATE_LINE)) {
        std::snprintf(line, sizeof line, "%2d", int(std::lround(30.0f / frame_timing.frame_step)));
        text_draw_f8(10, 570, 4, line);
    }
}

// A coordinate of the shaken view, clamped in float before it becomes an integer.
int shake_offset(float centre, float shake, int lo, int hi) {
    // A random value of 16384 means no displacement. A value of 26384 with shake 10 gives 10000 *
    // 10 * 0.0001, which is 10 pixels from the centre.
    const float v = float(game_rand() - 16384) * shake * SHAKE_SCALE + centre;
    // Written as a negated comparison so that a NaN also ends up at lo and never reaches the
    // integer conversion.
    if (!(v >= float(lo))) return lo;
    if (v > float(hi)) return hi;
    return int(v);
}

void skull_and_demo_texts() {
    // red_flash is also the skull's scale, so it must be positive here. level_frame stops reducing
    // it in the dead state, which keeps the skull from shrinking away through the usual decay.
    if (play.health == 0 && damp.red_flash > 0 && damp.state_number == STATE_DEAD) {
        if (uint8_t* item = bni_find("SKULL")) {
            int w = 0, h = 0, n = 0;
            uint8_t* pixels = nullptr;
            bni_get_picture("SKULL", &w, &h, &n, &pixels);
            SpriteDraw s{};
            s.centre_x = 300;
            s.centre_y = 180;
            s.scale_x = s.scale_y = damp.red_flash;
            s.source_width = w;
            s.source_height = h;
            s.texels = pixels;
            s.span = sprite_span_transparent;
            (void)item;
            draw_scaled_sprite(s);
        }
    }
    if (game_state.demo_active) {
        const char* one = font_table_text("DEM_PLY1");
        const char* two = font_table_text("DEM_PLY2");
        if (one && two) {
            // The shaded box is a tenth wider than the longer text, so 200 becomes 220. If that
            // exceeds the view, x stops at 0 and w is cut to the view width.
            const int width = int(1.1f * float(std::max(text_width_big(one), text_width_big(two))));
            const int x = std::clamp((VIEW_WIDTH - width) / 2, 0, VIEW_WIDTH - 1);
            const int w = std::min(width, VIEW_WIDTH - x);
            if (const uint8_t* row = shade_row(0); row && w > 0) remap_box(row, x, 4, w, 42);
            text_draw_big_centred(0, 16, one);
            text_draw_big_centred(0, 32, two);
        }
    }
}

void present_step(int dx, int dy) {
    if (damp.shake == 0.0f) {
        present_view();
    } else if (sniper_view_shown()) {
        // The sniper view is presented in its usual place, and the displacement is only recorded
        // in shake_dx and shake_dy.
        damp.shake_dx = float(dx - VIEW_X);
        damp.shake_dy = float(dy - VIEW_Y);
        present_view();
    } else {
        // With page flipping, the page about to be used last held the picture from two turns ago,
        // so the older position applies. Without it, the previous turn's position does.
        const int old_x = game_state.page_flipping ? damp.old_view_x : damp.view_x;
        const int old_y = game_state.page_flipping ? damp.old_view_y : damp.view_y;
        present_view_at(dx, dy, old_x, old_y);
    }
    if (damp.shake != 0.0f) {
        // The floor of 0.25 keeps shake non-zero, and so keeps the displaced presentation in use,
        // until the view has been at its home position for this turn and the two before it.
        // Dropping to zero sooner would switch to present_view while a page might still hold a
        // shifted picture.
        damp.shake = std::max(damp.shake - frame_timing.frame_step * SHAKE_DECAY, SHAKE_FLOOR);
        const bool still = damp.old_view_x == VIEW_X && damp.old_view_y == VIEW_Y && damp.view_x == VIEW_X &&
                           damp.view_y == VIEW_Y && dx == VIEW_X && dy == VIEW_Y;
        if (still && damp.shake < SHAKE_STILL) damp.shake = 0.0f;
    }
    // This history moves on only after the stillness test and the choice of old position have read
    // it.
    damp.old_view_x = damp.view_x;
    damp.old_view_y = damp.view_y;
    damp.view_x = dx;
    damp.view_y = dy;
}

void residency_step() {
    const MemHandle cur = damp.current_arena, adj = damp.adjacent_arena;
    // Contents are freed once an arena is neither current nor adjacent. Going from A with B
    // adjacent to C with A adjacent frees B and keeps A. The extra comparison in the second test
    // prevents freeing the same arena twice when both remembered handles are equal.
    if (damp.remembered_arena != cur && damp.remembered_arena != adj)
        free_arena_contents(arena_ref(damp.remembered_arena));
    if (damp.remembered_adjacent != cur && damp.remembered_adjacent != adj &&
        damp.remembered_adjacent != damp.remembered_arena)
        free_arena_contents(arena_ref(damp.remembered_adjacent));
    damp.remembered_arena = cur;
    damp.remembered_adjacent = adj;
}

}  // namespace

void level_profile_claim() {
    for (int i = 0; i < PROFILE_COUNT; ++i) level_profile[i] = profile_slot(profile_names[i]);
    // Points fill_profile_slot at the DRAW counter, the one arenas_step takes off the CLIP time.
    fill_profile_slot = level_profile[PROFILE_DRAW];
}

void hud_status_fill() {
    HudStatus& s = hud_status;
    s.health = play.health;
    s.hurt_timer = damp.hurt_cooldown;
    s.sniper_mode = damp.sniper_mode;
    s.sniper_state = damp.sniper_state;
    s.requested_ammo = play.requested_ammo;
    // The size comes from the destination, so play.ammo_counts must be at least as large as the
    // HUD's array.
    std::memcpy(s.ammo_counts, play.ammo_counts, sizeof s.ammo_counts);
}

int level_frame() {
    const LevelFrameHooks& h = level_frame_hooks;
    // A cutscene replaces the whole turn: no simulation, presentation or end_frame call from here
    // takes place.
    if (damp.cutscene_code) {
        call_hook(h.cutscene_frame);
        return 0;
    }
    if (!level_profile[0]) level_profile_claim();

    level_timer_update();
    update_ambience();
    sniper_leave_step();
    sniper_enter_step();
    arena_streaming_step();

    call_hook(h.update_player);
    // The player update can change the mode. The turn then stops here, before anything is drawn or
    // presented.
    if (game_state.game_mode != MODE_LEVEL) return 0;
    float p[3];
    std::memcpy(p, damp.position, sizeof p);
    // The box is 2.5 wide on both horizontal axes and rises 4.25 from the position, so position[2]
    // is its bottom. It is stored before the gun hook and the alien step run.
    const float box[6] = {p[0] - 1.25f, p[1] - 1.25f, p[2], p[0] + 1.25f, p[1] + 1.25f, p[2] + 4.25f};
    std::memcpy(damp.hero_box, box, sizeof box);
    call_hook(h.hero_gun_hitscan);

    aliens_step();
    portal_step();

    // Follows the portal step so that the camera is built from the position and arena the hero has
    // after any teleport or crossing. The sky, the arenas and the sound listener all depend on it.
    update_level_camera();
    game_state.perspective_allowed = camera.roll + camera.roll_offset == 0.0f ? 1 : 0;
    select_projector(game_state.camera_mode != 0 ? 1 : 0);

    profile_start(PROFILE_BG);
    if (drawing()) {
        if (damp.sniper_mode && damp.sniper_state != 0) {
            const int origin[2] = {SNIPER_X, SNIPER_Y};
            sky_draw(origin, SNIPER_W, SNIPER_H);
        } else {
            sky_draw(nullptr, VIEW_WIDTH, VIEW_HEIGHT);
        }
    }
    profile_end(PROFILE_BG);

    arenas_step();

    if (drawing()) {
        if (dev_texts_on && debug_markers_on) debug_markers();
        call_hook(h.inventory_strip);
    }
    sniper_overlays();
    if (damp.ridden_object && (damp.ride_flags[2] & 0x04)) call_hook(h.bombing_run_overlay);
    if (drawing()) {
        boss_bar();
        hud_status_fill();
        hud_draw();
    }

    if (ArenaRecord* cur = current()) polygon_groups_refresh(cur, 0);
    if (ArenaRecord* adj = adjacent(); adj && damp.adjacent_shown && adj != current()) polygon_groups_refresh(adj, 0);
    find_platform_under_hero();

    draw_profile_bars(dev_texts_on, 4, 44);
    // Claims the slots again once the bars are drawn. No start and end pair may straddle this
    // call, since the end could then add to a different counter than the start subtracted from.
    level_profile_claim();

    if (h.ticker_step) h.ticker_step(drawing() ? 1 : 0);
    development_texts();

    Matrix34 listener;
    std::memcpy(listener.m, camera.planes, sizeof listener.m);
    SndUpdate(&listener);
    profile_start(PROFILE_COPY);

    int dx = VIEW_X, dy = VIEW_Y;
    // At 1 or below the view stays at home even though shake is not yet zero, which gives
    // present_step the still turns it waits for.
    if (damp.shake != 0.0f && damp.shake > 1.0f) {
        dx = shake_offset(float(VIEW_X), damp.shake, 1, 39);
        dy = shake_offset(float(VIEW_Y), damp.shake, 1, 119);
    }

    if (drawing()) {
        // The shown values change only on drawn turns, so a flash that changes during an undrawn
        // one is still noticed at the next drawn one.
        if (damp.flash != damp.flash_shown || damp.red_flash != damp.red_flash_shown) {
            pal_show_flash(damp.flash, damp.red_flash);
            damp.flash_shown = damp.flash;
            damp.red_flash_shown = damp.red_flash;
        }
        skull_and_demo_texts();
        pal_flush();
    }
    present_step(dx, dy);

    // Falls by 4 per tick and stops at 0: a flash of 10 with two ticks a turn goes to 2, then 0.
    damp.flash = std::max(damp.flash - FLASH_DECAY * frame_timing.frame_ticks, 0);
    if (damp.state_number != STATE_DEAD && damp.death_timer != 1)
        damp.red_flash = std::max(damp.red_flash - FLASH_DECAY * frame_timing.frame_ticks, 0);

    profile_end(PROFILE_COPY);
    damp.turn_counter = int32_t(uint32_t(damp.turn_counter) + 1u);  // wraps, whatever a save held
    profile_start(PROFILE_SYNC);
    end_frame();
    call_hook(h.typed_code_check);
    profile_end(PROFILE_SYNC);

    // Comes after presentation, so an arena drawn this turn is not freed before its picture is
    // out.
    residency_step();

    // Picks up the request that portal_step left alone. It is cleared first so the ending starts
    // once, and the position is copied again because the hero may have moved since p was filled.
    if (damp.teleport_arena == TELEPORT_END_LEVEL) {
        damp.teleport_arena = 0;
        damp.aliens_active = 0;
        damp.gun_firing = 0;
        if (h.hero_fire_sound) h.hero_fire_sound(0);
        std::memcpy(p, damp.position, sizeof p);
        // Without the break-up the level is complete at once.
        if (h.endlev_start)
            h.endlev_start(p);
        else
            level_complete = 1;
    }
    return 0;
}

// The arena manager's platform test through the model segment test.
int platform_segment_hit(AlienRecord* alien, const float from[3], const float to[3], float* hit_z, int* part) {
    // The segment test works on a copy because it takes a writable end point, and the hit height
    // is read back from it. On a miss, marked by a negative part, hit_z is left untouched.
    float end[3] = {to[0], to[1], to[2]};
    int triangle = 0;
    model_segment_hit(from, end, alien, part, &triangle);
    if (*part < 0) return 0;
    *hit_z = end[2];
    return 1;
}

void level_frame_install() {
    game_modes[MODE_LEVEL].step = level_frame;
    arena_hooks.model_segment_hit = platform_segment_hit;
    level_start_hooks.camera_level_reset = camera_level_reset;
    level_start_hooks.hud_sprites_bind = [] { hud_load_sprites(hud_level_names); };
    level_start_hooks.hud_sprites_release = [] { hud_release_sprites(hud_level_names); };
    hero_install();
}

void level_frame_reset() {
    // Unbinds every hook in the table, so they must be set again before the next level. The null
    // profile slots make level_frame claim them afresh on its next full turn.
    level_frame_hooks = LevelFrameHooks{};
    debug_markers_on = 0;
    std::memset(debug_marker_points, 0, sizeof debug_marker_points);
    std::memset(level_profile, 0, sizeof level_profile);
    fill_profile_slot = nullptr;
    last_bsp_id = 0;
}
