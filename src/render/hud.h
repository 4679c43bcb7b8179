// The in-game overlay drawn over the finished view: the status panel with the hero's
// health, the wedge that eats the panel as the level timer runs down, and in sniper view
// the zoom figure, the range bar, the weapon picture and the six ammunition slots.
//
// The pictures come from the current sprite bundle into 21 numbered slots; the name table
// bound depends on the game mode.  What the overlay shows of the hero comes through
// hud_status, which the world fills before each draw (the renderer keeps none of the
// world's records).
#pragma once

#include <cstdint>

constexpr int HUD_SLOTS = 21;
enum : int {
    HUD_STATUS = 2,
    HUD_STATUS_SPENT = 3,
    HUD_RANGE_BAR = 5,
    HUD_WEAPON = 6,
    HUD_DIGITS = 7,
    HUD_SELECTED_FIRST = 8,  // 8-13 by ammunition type
    HUD_AMMO_FIRST = 14,     // 14-19 by slot
};
constexpr int HUD_AMMO_TYPES = 6;
constexpr int HUD_DIGIT_WIDTH = 8;
constexpr int HUD_BLINK_MASK = 31;

struct HudSlot {
    uint8_t* pixels;     // rows of width bytes; null for an empty slot
    int32_t record[3];   // width, height, width x height
};
extern HudSlot hud_slots[HUD_SLOTS];

// The level's table, and the skydive's and tube ride's.
extern const char* const hud_level_names[HUD_SLOTS];
extern const char* const hud_ride_names[HUD_SLOTS];

// What the overlay shows of the hero this frame.
struct HudStatus {
    int32_t health;
    float hurt_timer;       // the health figure flickers while above 0
    int32_t sniper_mode;
    int32_t sniper_state;
    int32_t requested_ammo;  // 0-5
    int32_t ammo_counts[HUD_AMMO_TYPES];
};
extern HudStatus hud_status;

// Module state: the blink counter (0-31) and the range bar's shown height.
extern int32_t hud_blink;
extern int32_t hud_range_shown;

// Binds every slot: a name through the bundle (a missing name is fatal there), an empty
// entry to zeros.
void hud_load_sprites(const char* const names[HUD_SLOTS]);
// The pictures belong to the bundle: nothing to give back.
void hud_release_sprites(const char* const names[HUD_SLOTS]);
void hud_draw();
// The number's digits from the digit strip, centred on centre_x, from row top_y.
void hud_draw_number(int number, int centre_x, int top_y);
// size[0] x size[1] bytes of pixels, rows source[0] apart, onto the view at (x, y),
// leaving out pixels equal to key and what falls outside the view.
void hud_blit(const uint8_t* pixels, const int32_t source[3], int x, int y, const int32_t size[2], int key);
// Wipes the status panel between two angles (radians).
void hud_timer_arc(float now, float before);
void hud_wedge(float a, float b);

// Empties the slots and the module state.
void hud_reset();
