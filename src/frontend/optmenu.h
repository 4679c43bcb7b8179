// The options menu (pause screen 11), the hub of the settings screens, and the help screen
// (pause screen 10).  Closing the options menu rewrites the configuration file when a
// settings screen changed a value.
#pragma once

#include <cstdint>

enum OptionsItem : int {
    OM_ITEM_HELP,
    OM_ITEM_SOUND,
    OM_ITEM_JOY,
    OM_ITEM_MOUSE,
    OM_ITEM_KEY,
    OM_ITEM_PERF,
    OM_ITEM_SKILL,
    OM_ITEM_DISPLAY,
    OM_ITEM_QUIT,
    OM_ITEM_COUNT
};

constexpr int OPTIONS_FIRST_ROW = 49;
constexpr int OPTIONS_ROW_STEP = 36;
constexpr int OPTIONS_POINTER_TOP = 23;  // row (y - 23) / 36 of the pointer selects
constexpr int HELP_LINES = 18;

extern int32_t options_selection;
// The palette on show when the menu opened (768 bytes), given back when it closes.
extern uint8_t* options_palette_keep;
// Set by every settings screen that changes a configuration value.
extern int32_t config_changed;
// The pause screen help goes back to.
extern int32_t help_return_state;

void options_menu_open();
void options_menu_step();
void options_menu_close();

void help_screen_open();
void help_screen_step();
// Help line index (0-17) at row 60 + 16 index in FONTSML: a tab splits it into a label at
// x 4 and a text at x 150; without one the whole line is at x 4.
void help_line_draw(int index, const char* text);
