// Game mode 0, the front end: the title song, the title sequence (two logo animations, or
// one or two still pictures with palette fades), the title animation or still picture
// behind the main menu, the menu with its five items, the slide show of numbered GIF
// pictures, the development start keys and the way out of the front end.  Also the fire
// effect of game mode 1, which no transition enters.
//
// The front end's bundle "MISC\OPTIONS.BNI" lives in level memory from
// options_bundle_open to front_end_leave.  Every item taken from it is checked against
// the bundle before it is read: a damaged one ends the game ("Error in data in" the
// bundle's path).
#pragma once

#include <cstdint>

#include "movie/flic.h"
#include "platform/sound.h"

enum MenuItem : int { MENU_CONTINUE, MENU_NEW_GAME, MENU_LOAD, MENU_OPTIONS, MENU_QUIT, MENU_ITEMS };

constexpr int MENU_FIRST_ROW = 31;
constexpr int MENU_ROW_STEP = 36;
constexpr int MENU_POINTER_TOP = 5;  // row (y - 5) / 36 of the pointer selects
constexpr int FADE_STEPS_SLIDE = 4;
constexpr float SLIDE_BACKDROP_SECONDS = 5.0f;
constexpr float SLIDE_FIRST_SECONDS = 4.0f;
constexpr float SLIDE_NEXT_SECONDS = 2.0f;
constexpr float SLIDE_AT_ONCE = 999.0f;
constexpr float SPEED_TEST_PASS = 30.0f;
constexpr uint32_t LOGO_LOAD_PIECE = 262144;
constexpr int FIRE_FIRST_ROW = 300;
constexpr int FIRE_LAST_ROW = 358;

// A full-view picture item: its palette (768 bytes, colours 64-255 used), then the
// 600x360 pixels behind the 16-bit width and height.
struct ViewPicture {
    const uint8_t* palette;
    uint8_t* pixels;
};
// The item name of the current bundle as a full-view picture; a missing item ends the game
// ("Error finding"), one that is not 600x360 or does not fit the bundle too ("Error in
// data in" the bundle's path).
ViewPicture view_picture_get(const char* name);

// Calls into modules that are not built yet (null: the saved game "LASTGAME" never
// checks, so continue is never offered).
struct TitleHooks {
    int (*save_check)(const char* path);  // 1 when the saved game at path is sound
    int (*load_game)(const char* path);   // 1 when it was loaded and play goes on
};
extern TitleHooks title_hooks;

struct TitleState {
    int32_t menu_selection;
    int32_t continue_offered;
    int32_t keys_released;
    int32_t intro_state;  // 0: no title sequence runs
    float intro_timer;
    int32_t dev_level_key;
    SoundSample* title_song;
    FlicPlayer title_movie;
    int32_t movie_open;
    uint8_t* movie_frame;  // the movie's 600x360 picture (ZULOPT's pixels)
    int32_t bundle_open;
    // Items of the bundle: the pictures of the title sequence (INTRO2 may be absent) and
    // the menu backdrop.
    const uint8_t* intro1a;
    uint32_t intro1a_size;
    const uint8_t* intro2;
    uint32_t intro2_size;
    ViewPicture menu_picture;  // null pixels while none was fetched
    int32_t slide_index;       // -1 no show, 0 the backdrop, n the picture n
    float slide_timer;
    uint8_t* slide_palette;
    uint8_t* slide_pixels;
    uint8_t* fire_buffer;
};
extern TitleState title;

void back_to_title(int with_intro);
void title_menu_step();
void front_end_leave();
void options_bundle_open();
void title_song_start();
void title_song_stop();
void title_menu_enter();
void slide_show_next();
void intro_sequence();

// The run-length stream from view_buffer's first pixel: a signed byte n, then -n bytes
// copied (n < 0) or the next byte n times (n > 0); 0 ends.  Stops at the view's end and at
// the end of the size bytes given; returns the pixels written.
uint32_t rle_picture_draw(const uint8_t* stream, uint32_t size);

void fire_init();
void fire_step();
void fire_free();

// Forgets the front end's state (tests start clean); touches no memory.
void title_state_reset();
