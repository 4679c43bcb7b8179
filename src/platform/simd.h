// What the processor offers beyond the build's baseline instruction set, for the code
// paths chosen when the program runs.
#pragma once

// Whether the processor runs AVX2 instructions; asked once.
inline bool cpu_has_avx2() {
#if defined(__x86_64__)
    // Initialised here, as it may first be asked while static objects are made.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}
