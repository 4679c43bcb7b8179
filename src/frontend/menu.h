// The widgets every front-end and pause screen shares: the menu pointer, the click sound,
// the confirm latch, the auto-repeating arrow keys, the pulsing menu lines; and the few
// steps of a frame that every screen takes alike.
#pragma once

#include <cstdint>

// Calls into parts of the game that are not built yet (null: nothing happens).
struct MenuHooks {
    void (*title_song_start)();
    void (*title_song_stop)();
    void (*front_end_leave)();
    void (*sniper_restore_frame)();
};
extern MenuHooks menu_hooks;

enum MenuArrow : int { ARROW_UP, ARROW_DOWN, ARROW_LEFT, ARROW_RIGHT, ARROW_COUNT };

struct MenuWidgets {
    const uint8_t* pointer;  // the pointer sprite inside "ARROW", found once
    uint32_t pointer_bytes;  // readable bytes from there
    int32_t click_muted;
    int32_t confirm_latch;   // set on a frame without mouse buttons
    uint32_t repeat_deadline[ARROW_COUNT];  // total ticks, 0 while the key is up
    int32_t pulse_x, pulse_y;       // the line highlighted now
    int32_t previous_x, previous_y; // the one it replaced
    float pulse_timer;              // frame_step units since the line was highlighted
};
extern MenuWidgets menu_widgets;

// Auto-repeat: a press fires at once; held, it fires on the first tick past 30 ticks
// after the press, then on the first tick past each further 3.
constexpr uint32_t REPEAT_FIRST_TICKS = 30;
constexpr uint32_t REPEAT_NEXT_TICKS = 3;
constexpr uint32_t REPEAT_STALE_TICKS = 100;  // a deadline further ahead is dropped
// Pulsing lines grow from the rest scale to full size in this many frame_step units.
constexpr float PULSE_TICKS = 5.0f;
constexpr float PULSE_REST_SCALE = 0.65f;
// Where the pointer is kept so that all of it shows.
constexpr int POINTER_MAX_X = 590;
constexpr int POINTER_MAX_Y = 350;

// The pointer sprite with its hot spot at (x, y).  A sprite offset that leaves the item
// ends the game ("Error in data in ARROW").
void menu_pointer_draw(int x, int y);
// Registers the click "SND_PUSH" of the text table as a sample.
void menu_click_load();
void menu_click();
// 1 once per press of Enter or of a mouse button; plays the click.
int menu_select();
int menu_repeat_up();
int menu_repeat_down();
int menu_repeat_left();
int menu_repeat_right();
// The scale of the menu line (x, y); highlighted makes it the current line.
float menu_text_pulse(int highlighted, int x, int y);
// FONTBIG text centred across the view at row y, pulsing.
void menu_item_draw(int highlighted, int y, const char* text);
// The same centred on column cx, or starting at column x.
void menu_item_draw_at(int highlighted, int cx, int y, const char* text);
void menu_item_draw_left(int highlighted, int x, int y, const char* text);

// ---- the steps screens share ----

// The text item name; a missing one ends the game ("Error finding"), so does one that
// runs past the end of the table ("Error in data in").
const char* menu_text(const char* name);
// When the mouse moved this frame or a button is down: the pointer kept within
// POINTER_MAX_X, POINTER_MAX_Y, and true.
bool menu_pointer_moved();
// Up and down (auto-repeating) move *line through count lines with wrap-around; 1 when
// either moved it.
int menu_lines_step(int32_t* line, int count);
// When the pointer moved or a button is down, the row (y - top) / step it is on (the
// division truncating) becomes *line when it is one of the count lines.
void menu_pointer_line(int32_t* line, int top, int step, int count);
// Left, right (both auto-repeating) and confirm of this frame, each handed to act as -1,
// +1 and 0 while screen is still the pause screen open; false when an action closed it.
bool menu_actions(int screen, void (*act)(int direction));
// The pointer at the mouse cursor, the view presented, the frame paced (wait_frame).
void menu_frame_end();
// Back to play after a screen: every voice resumed, and in an arena level the sniper
// frame shown again.
void menu_resume_play();
// The leave operation of the game mode in play (the front end has none).
void game_mode_leave();
// Enters the front end without the title sequence (with_intro 0) or with it; while the
// front end is not built in, only the game mode changes.
void menu_back_to_title(int with_intro);
