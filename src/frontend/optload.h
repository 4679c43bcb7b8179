// The loading screen: two progress bars under the level's loading picture, drawn while
// the level files are copied and while a level loads.  The file copier and the level
// start reach it through the main loop's progress hooks, which switch it on and off.
//
// The load-game screen (pause state 1): the saved games of the saves folder, sorted without
// case, with the chosen one's thumbnail (a level save) or its level's loading picture (a
// between-levels save).  The save-game screen (pause state 8, optsave.cpp): the name entry,
// asked for between levels by a yes/no question first.
#pragma once

#include <cstdint>

struct LoadProgress {
    int32_t on;          // drawn while non-zero
    int32_t main_done;   // the main bar: done of total steps
    int32_t main_total;
    uint32_t file_done;  // the current file: done of total bytes (0: no file bar)
    uint32_t file_total;
    const char* caption;     // text item shown as the caption, or null
    int32_t picture_width;
    int32_t picture_height;
    const uint8_t* picture;  // pixels shown above the bars, or null
};
extern LoadProgress load_progress;

constexpr int LOAD_BAR_LEFT = 10;
constexpr int LOAD_BAR_RIGHT = 590;
constexpr int LOAD_BAR_WIDTH = LOAD_BAR_RIGHT - LOAD_BAR_LEFT;
constexpr int LOAD_MAIN_TOP = 290, LOAD_MAIN_BOTTOM = 310;
constexpr int LOAD_FILE_TOP = 330, LOAD_FILE_BOTTOM = 350;
constexpr int LOAD_CAPTION_ROW = 260;

void loading_bar_draw();
void loading_bar_set(int32_t done, int32_t total);
void loading_bar_file_progress(uint32_t done, uint32_t total);

// Puts the loading screen into the progress hooks of the file copier and the level start.
void loading_install();

// ---- the load-game screen ----

constexpr int SAVE_NAME_CHARS = 8;
constexpr int SAVE_LIST_LINES = 13;  // names shown at once
constexpr int SAVE_LIST_MAX = 1000;  // names listed; a folder holding more shows the first ones
constexpr int SAVE_LIST_TOP = 103, SAVE_LIST_BOTTOM = 310, SAVE_LIST_STEP = 16, SAVE_LIST_X = 98;
constexpr int LOAD_PICTURES = 6;     // the loading pictures of play positions 0 to 5
constexpr uint32_t PAGE_REPEAT_TICKS = 7;
constexpr uint32_t PAGE_STALE_TICKS = 100;

// One listed name: up to 8 characters and its terminator.
struct SaveName {
    char text[SAVE_NAME_CHARS + 1];
};
static_assert(sizeof(SaveName) == SAVE_NAME_CHARS + 1);

struct LoadPicture {
    uint8_t* pixels;
    int width, height;
};
struct LoadScreen {
    SaveName* names;     // save_list, null while the screen shows none
    int32_t count;
    int32_t selection;   // kept from one opening to the next
    int32_t first_line;
    int32_t peeked;      // index of the save last peeked, -1 none
    int32_t peek_position, peek_health, peek_deaths;
    uint32_t peek_mode;
    int32_t bad;
    int32_t pointer_scroll;
    uint32_t page_deadline;  // shared by Page Up and Page Down
    int32_t page_key;        // -1 Page Up, 1 Page Down, 0 neither held
    uint8_t* palettes;       // the palette shown when it opened, then the six pictures'
    LoadPicture pictures[LOAD_PICTURES];
};
extern LoadScreen load_screen;
// The THMB payload the load screen peeks into and the save screen grabs.
extern uint8_t save_thumbnail[];

void load_screen_open();
void load_screen_step();
void load_screen_close(int resume);
// Page Up (-1) or Page Down (1) firing this frame, 0 for neither.
int page_key_repeat();
// Names compared as the sort and the typed jump see them: ASCII case folded.
int save_name_compare(const char* a, const char* b);

// ---- the save-game screen ----

struct SaveScreen {
    int32_t between_levels;  // the question first, a fade in, the between-levels form
    int32_t faded_in;
    int32_t return_state;    // the pause state to go back to
    char name[SAVE_NAME_CHARS + 1];
    int32_t cursor;
    int32_t question;        // 0 yes, 1 no
    int32_t name_entry;
};
extern SaveScreen save_screen;

void save_screen_open(int between_levels);
void save_screen_step();
void save_screen_close();
// 1 when the game was saved under name; LASTGAME, which goes at exit, is refused.
int save_screen_save(const char* name);

// The screens, the continue item and the hero's save into the tables that call them.
void saves_install();
// Forgets the screens' state (tests start clean); touches no memory.
void saves_state_reset();
