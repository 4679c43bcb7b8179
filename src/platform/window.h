// The game's one window: class, creation, the window procedure and the message pump.
#pragma once

#include <cstdint>

#include "host/host.h"

// A normal desktop window in place of the exclusive full screen (command line "debug").
extern int windowed;
extern uint32_t window_handle;
extern uint32_t window_instance;

// Mouse motion and buttons gathered by the window procedure while no mouse device is
// acquired; read and cleared by the mouse reader.
extern int32_t window_mouse_dx;
extern int32_t window_mouse_dy;
extern uint32_t window_mouse_buttons;
// The most motion the window gathers in either direction before it is read.
constexpr int32_t WINDOW_MOUSE_LIMIT = 4 * 640;

constexpr int PUMP_MESSAGE_LIMIT = 17;

// Whether the command line asks for the windowed mode: it begins with "debug" in any case.
bool command_line_wants_window(const char* command_line);

int init_platform(uint32_t instance, uint32_t previous_instance, const char* command_line,
                  int show);
uint32_t init_application(uint32_t instance);
int init_instance(uint32_t instance, int show);
int32_t window_proc(const HostMessage& msg);
// Handles at most PUMP_MESSAGE_LIMIT pending messages; returns how many there were.
int pump_messages();
void hide_cursor();
void shutdown_platform();
uint32_t get_time_ms();
