// The FLIC player's tests: a memory pool and a display (so colour chunks reach the
// headless palette), files written into the test's folder, and players opened on them
// from memory, from the file, or loaded piece by piece.
#pragma once

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "datakit/flickit.h"
#include "host/headless/headless.h"
#include "movie/flic.h"
#include "platform/memblock.h"
#include "platform/window.h"
#include "support/test_support.h"

enum class FlicMode { Memory, File, Whole };

inline const char* mode_name(FlicMode m) {
    return m == FlicMode::Memory ? "memory" : m == FlicMode::File ? "file" : "whole";
}
inline void PrintTo(FlicMode m, std::ostream* os) { *os << mode_name(m); }

class FlicTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        memory_pool.pool_size_kb = 4096;
        memblock_init();
        ASSERT_EQ(init_platform(1, 0, "", 1), 1);
        flic_forget_buffer();
    }
    void TearDown() override {
        flic_close(&player);
        flic_forget_buffer();
        memblock_free();
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        GameTest::TearDown();
    }

    // Opens the file image in the mode; in memory the image is a copy of exactly its size.
    int open(FlicMode mode, const datakit::Bytes& file, uint32_t flags = 0) {
        std::memset(&player, 0, sizeof player);
        if (mode == FlicMode::Memory) {
            memory = file;
            const int r = flic_open_memory(memory.data(), uint32_t(memory.size()), &player, 0);
            player.flags |= flags;
            return r;
        }
        put_file(dir / "T.FLC", std::string(file.begin(), file.end()));
        return flic_open_file("T.FLC", &player, 0, flags | (mode == FlicMode::Whole ? uint32_t(FLIC_IN_MEMORY) : 0u));
    }
    // The image the player draws into: width x height with the given pitch, and guard
    // bytes behind it that must never change.
    void give_image(int width, int height, int pitch = 0) {
        if (!pitch) pitch = width;
        image_pitch = pitch;
        image_width = width;
        image_height = height;
        image.assign(size_t(pitch) * size_t(height) + GUARD, GUARD_BYTE);
        for (int y = 0; y < height; ++y) std::memset(&image[size_t(y) * size_t(pitch)], 0, size_t(width));
        player.image = image.data();
        player.pitch = pitch;
    }
    // The visible pixels, row by row.
    datakit::Bytes shown() const {
        datakit::Bytes out;
        for (int y = 0; y < image_height; ++y)
            out.insert(out.end(), image.begin() + long(y) * image_pitch, image.begin() + long(y) * image_pitch + image_width);
        return out;
    }
    // The row gaps and the guard behind the image still hold their fill.
    bool untouched_outside() const {
        for (int y = 0; y < image_height; ++y)
            for (int x = image_width; x < image_pitch; ++x)
                if (image[size_t(y) * size_t(image_pitch) + size_t(x)] != GUARD_BYTE) return false;
        for (size_t i = image.size() - GUARD; i < image.size(); ++i)
            if (image[i] != GUARD_BYTE) return false;
        return true;
    }
    // The palette as the display shows it.
    static datakit::Bytes screen_palette() {
        HostColour hw[256];
        headless_read_palette(hw);
        datakit::Bytes rgb;
        for (const HostColour& c : hw) rgb.insert(rgb.end(), {c.red, c.green, c.blue});
        return rgb;
    }

    static constexpr size_t GUARD = 64;
    static constexpr uint8_t GUARD_BYTE = 0xEE;
    FlicPlayer player{};
    datakit::Bytes memory;
    std::vector<uint8_t> image;
    int image_pitch = 0, image_width = 0, image_height = 0;
};
