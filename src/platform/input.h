// Keyboard state fed by the window messages (until a buffered keyboard device is read).
#pragma once

#include <cstdint>

constexpr int KEY_CODES = 128;

// Key block: words 0-3 the latched bitmap (down at any moment of this frame), words 4-7
// the held bitmap (down now).
extern uint32_t key_block[8];

// A key message from the window: an extended key's code comes from the mapping table;
// down sets the latched and held bits, up clears the held bit.
void key_event(int down, int scan_code, int extended);
// The key code of a scan code with its extended mark.
int key_code_of(int scan_code, int extended);

// Whether a buffered keyboard or an exclusive mouse device is acquired; while not, the
// window messages drive them.
bool input_keyboard_acquired();
bool input_mouse_acquired();
