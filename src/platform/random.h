// The game's own random generator: 15-bit results (0..32767) on every platform.
#pragma once

#include <cstdint>

constexpr int GAME_RAND_MAX = 32767;

void game_srand(uint32_t seed);
int game_rand();
// A number from 0 to n-1 for positive n (0 otherwise).
int random_below(int n);
