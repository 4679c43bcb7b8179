// Copies of blocks that the compiler would otherwise turn into string moves.
#pragma once

#include <cstddef>
#include <cstdint>

// n bytes in 16-byte moves, the last one overlapping (fewer than 16 copied as they are).
// The compiler's own copy of a block of a few hundred bytes is a string move, several times
// slower, above all where the block is not 8-byte aligned.
[[gnu::always_inline]] inline void copy_in_16s(uint8_t* to, const uint8_t* from, size_t n) {
    if (n < 16) {
        __builtin_memcpy(to, from, n);
        return;
    }
    for (size_t k = 0; k + 16 <= n; k += 16) __builtin_memcpy(to + k, from + k, 16);
    __builtin_memcpy(to + n - 16, from + n - 16, 16);
}
