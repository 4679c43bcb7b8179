/*
 * Defines the shared state record and loop flags, zero at start.
 */
#include "platform/game_state.h"

GameState game_state;
int32_t game_paused;
int32_t dev_texts_on;
int32_t level_complete;
uint32_t dev_display_bits;
