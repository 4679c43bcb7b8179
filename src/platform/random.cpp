#include "platform/random.h"

namespace {

uint32_t random_state = 1;

}  // namespace

void game_srand(uint32_t seed) { random_state = seed; }

// A linear congruential step; the upper bits are the better ones.
int game_rand() {
    random_state = random_state * 214013u + 2531011u;
    return int((random_state >> 16) & 0x7FFF);
}

int random_below(int n) {
    // A signed 32-bit product and an arithmetic shift, as every caller assumes.
    int64_t product = int64_t(n) * game_rand();
    int r = int(int32_t(uint32_t(product)) >> 15);
    if (n <= 0) return 0;
    return r;
}
