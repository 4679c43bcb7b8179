// The settings screens of the options menu: sound (pause screen 2), joystick (3), mouse (4)
// and key bindings (5).  Each edits configuration values in place and marks the
// configuration changed; each goes back to the options menu when it closes.
#pragma once

#include <cstdint>

// The joystick buttons the configuration has a word for (JoyWButtMapA to L): a device with
// more shows and binds these only.
constexpr int JOY_SCREEN_BUTTONS = 12;
constexpr int JOY_SCREEN_AXES = 6;
constexpr int MOUSE_SCREEN_AXES = 3;
constexpr int MOUSE_SCREEN_BUTTONS = 4;
// The action letters A to P a button can be bound to, one bit each.
constexpr int BUTTON_ACTIONS = 16;
constexpr int KEY_SCREEN_ACTIONS = 19;
constexpr int KEY_LINE_RESET = 19;
constexpr int KEY_LINE_QUIT = 20;
constexpr int KEY_SCREEN_LINES = 21;

// One device screen (joystick or mouse): what the screen keeps while it is open.
struct DeviceScreen {
    int32_t line;
    int32_t cursor;      // the button box of the selected action row
    int32_t buttons;     // boxes shown per row
    int32_t axes;        // axis lines
    int32_t joy_on;      // the edited JoyOn (the joystick screen)
};
extern DeviceScreen joystick_screen;
extern DeviceScreen mouse_screen;

extern int32_t sound_screen_line;
extern int32_t key_screen_line;
extern int32_t key_waiting;

// Key code to the glyph shown as its label (0: none), for the US, AZERTY and QWERTZ
// keyboards; "LANG" of the text table chooses one.
extern const uint8_t key_label_tables[3][128];
int key_label_of(int code);

void sound_setup_open();
void sound_setup_step();
void joystick_setup_open();
void joystick_setup_step();
void mouse_setup_open();
void mouse_setup_step();
void key_setup_open();
void key_setup_step();

// Binds action letter (0-15 for A-P) to the button's word, or unbinds it when bound.
// Binding first clears the letters that exclude it on that button.
void joy_button_bind_toggle(int32_t* word, int letter);
// The letter of axis in map (size bytes with its NUL) one step forward or back through 0,
// A ... last, 0; a map too short is first padded with "0"; any other letter becomes 0.
void joy_axis_letter_cycle(char* map, int size, int axis, int forward, char last);
