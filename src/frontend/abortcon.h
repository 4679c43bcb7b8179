// The abort confirmation (pause screen 9): yes leaves the game mode for the title menu, or
// ends the program when asked in the front end; no goes back to where it was.
#pragma once

#include <cstdint>

extern int32_t abort_selection;  // 0 yes, 1 no
// The palette on show when the screen opened (768 bytes).
extern uint8_t* abort_palette_keep;

void abort_screen_open();
void abort_screen_step();
void abort_confirm();
void abort_resume();
