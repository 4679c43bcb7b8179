// What every fuzz target shares: a headless game whose data folders are a fresh temporary
// folder, and the end of the program thrown back into the fuzz entry.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "platform/config.h"
#include "platform/fatalexit.h"
#include "platform/memblock.h"
#include "platform/readbin.h"
#include "render/view.h"

struct FuzzExit {
    int code;
};

inline std::string fuzz_temp_dir;

[[noreturn]] inline void fuzz_throw_exit(int code) { throw FuzzExit{code}; }

inline void fuzz_remove_temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(fuzz_temp_dir, ec);
}

// cd_sub and hd_sub name the CD and hard-disk folders inside the temporary folder; a pool
// of pool_kb is set up when it is not 0 (small: the level area is cleared every run).
inline void fuzz_begin(int hduse, uint32_t pool_kb, const char* cd_sub = "", const char* hd_sub = "") {
    host_use_headless();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();  // the game's error messages
    char tmpl[] = "/tmp/zul-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    fuzz_temp_dir = tmpl;
    std::atexit(fuzz_remove_temp_dir);
    std::snprintf(config.cddata, sizeof config.cddata, "%s%s", tmpl, cd_sub);
    std::snprintf(config.hddata, sizeof config.hddata, "%s%s", tmpl, hd_sub);
    config.hduse = hduse;
    font_table_loaded = true;
    set_exit_hook(fuzz_throw_exit);
    if (pool_kb) {
        memory_pool.pool_size_kb = pool_kb;
        memblock_init();
    }
}

// Writes the input as a file of the temporary folder.
inline bool fuzz_put_input(const std::string& name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen((fuzz_temp_dir + "/" + name).c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Runs one reader call; false when it ended the program.
template <typename F>
bool fuzz_run(F&& body) {
    try {
        body();
        return true;
    } catch (const FuzzExit&) {
        return false;
    }
}

// A fresh level area holding a copy of the input (inputs over 1 MB are passed over:
// null), as the level loaders read their files into level memory.
inline uint8_t* fuzz_level_copy(const uint8_t* data, size_t size) {
    level_area_reset();
    if (size > 1 << 20) return nullptr;
    auto* copy = static_cast<uint8_t*>(level_alloc(uint32_t(size)));
    if (size) std::memcpy(copy, data, size);
    return copy;
}

// A heap block of exactly size bytes holding the input (one byte for none), so that a read
// past its end is caught; free it with std::free.
inline uint8_t* fuzz_exact_copy(const uint8_t* data, size_t size) {
    auto* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(copy, data, size);
    return copy;
}

// For the draw targets: fuzz_begin(2, 0) and a view of exactly its visible bytes on the
// heap, with no guard rows, so that a draw past it is caught.
inline void fuzz_begin_exact_view() {
    fuzz_begin(2, 0);
    view_buffer = static_cast<uint8_t*>(std::malloc(VIEW_BYTES));
}
