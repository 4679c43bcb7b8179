// The loading screen: two progress bars under the level's loading picture, drawn while
// the level files are copied and while a level loads.  The file copier and the level
// start reach it through the main loop's progress hooks, which switch it on and off.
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
