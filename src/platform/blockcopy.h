// Copies of blocks that the compiler would otherwise turn into string moves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/simd.h"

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

#if defined(__x86_64__)
// The same in 32-byte moves, for a processor with AVX2 (n at least 32).
[[gnu::target("avx2")]] inline void copy_in_32s(uint8_t* to, const uint8_t* from, size_t n) {
    using Block = uint8_t __attribute__((vector_size(32)));
    Block v;
    for (size_t k = 0; n - k >= 32; k += 32) {
        __builtin_memcpy(&v, from + k, sizeof v);
        __builtin_memcpy(to + k, &v, sizeof v);
    }
    __builtin_memcpy(&v, from + n - 32, sizeof v);
    __builtin_memcpy(to + n - 32, &v, sizeof v);
}
#endif

// n bytes in the widest moves the processor has, chosen when the program runs.
inline void copy_in_widest(uint8_t* to, const uint8_t* from, size_t n) {
#if defined(__x86_64__)
    if (n >= 32 && cpu_has_avx2()) return copy_in_32s(to, from, n);
#endif
    copy_in_16s(to, from, n);
}
