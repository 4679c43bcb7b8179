// One frame of the arena level (game mode 3), in its fixed order: the timer and ambience,
// the sniper view's transitions, one streaming step, the hero, the aliens and the arena
// programs, the teleport, the portals and triggers, the camera, the drawing of the sky,
// the arenas and the overlays, the development texts, the sound, the shake and flashes,
// the presentation, the pacing, the residency and the end request.
#pragma once

#include <cstdint>

#include "world/levelrec.h"

// The steps whose owners are not built in; null does nothing.  Each later part fills its
// own member and the order around it stays as it is.
struct LevelFrameHooks {
    void (*cutscene_frame)();               // replaces the whole frame while a cut-scene runs
    void (*update_player)();                // the hero's control, state and movement
    void (*hero_gun_hitscan)();
    void (*aliens_update)(ArenaRecord* arena);  // its aliens, dead records back to the pool
    void (*arena_program_run)(ArenaRecord* arena);  // the arena's own program
    void (*breakup_step)();
    void (*chunks_update)(ArenaRecord* arena);
    void (*fans_update)(ArenaRecord* arena);
    void (*inventory_strip)();
    void (*projectile_insets)();
    void (*scope_mask)();
    void (*sniper_ammo_models)();
    void (*bombing_run_overlay)();
    void (*ticker_step)(int draw);
    void (*typed_code_check)();
    void (*hero_fire_sound)(int on);
    void (*endlev_start)(const float position[3]);
};
extern LevelFrameHooks level_frame_hooks;

// The two points a typed code marks, drawn with the development texts.
extern int32_t debug_markers_on;
extern float debug_marker_points[2][3];

// The step of game mode 3; always 0 (the loop reads no result of it).
int level_frame();

// The profiler counts the frame charges, claimed in their order.
enum : int { PROFILE_BG, PROFILE_CLIP, PROFILE_DRAW, PROFILE_COPY, PROFILE_SYNC, PROFILE_ALIEN, PROFILE_COUNT };
extern uint32_t* level_profile[PROFILE_COUNT];
void level_profile_claim();

// What the overlay shows of the hero, from the level's records.
void hud_status_fill();

// Fills the main loop's mode 3 step, the level start's hooks of the camera and the HUD.
void level_frame_install();
// Forgets the frame's state (tests start clean).
void level_frame_reset();
