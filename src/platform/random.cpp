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
    int r = game_rand();
    if (n <= 0) return 0;
    // The product is taken in 64 bits so a large n cannot overflow out of range.
    return int((int64_t(n) * r) >> 15);
}
