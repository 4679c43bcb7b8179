// Inside the SDL backend: what its window part and its input part share.
#pragma once

#include <SDL.h>

// A PC set-1 scan code (1..127) with these marks above it.
constexpr int SDL_PC_EXTENDED = 0x100;
constexpr int SDL_PC_PAUSE = 0x200;  // the Pause key: left Ctrl with code 69

// The PC scan code of an SDL scancode, 0 for a key the PC keyboard has no code for.
int sdl_pc_scan_code(SDL_Scancode sc);
// The codes one key event stands for, in the order the PC keyboard sends them (Pause is
// two); returns their number, 0 to 2.
int sdl_key_codes(const SDL_KeyboardEvent& key, int codes[2]);

// Every event the backend takes off SDL's queue, before the window part sees it.
void sdl_input_event(const SDL_Event& ev);
// Closes the joystick and gives the pointer back.
void sdl_input_shutdown();
