// The renderer's tests draw into a real view buffer taken from a small memory pool.
#pragma once

#include <cstring>
#include <span>
#include <vector>

#include "platform/display.h"
#include "platform/memblock.h"
#include "render/view.h"
#include "support/golden.h"
#include "support/test_support.h"

class RenderTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        memory_pool.pool_size_kb = 1024;
        memblock_init();
        view_buffer_alloc();
    }
    void TearDown() override {
        view_buffer_free();
        memblock_free();
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        GameTest::TearDown();
    }
    static uint8_t at(int x, int y) { return view_buffer[y * VIEW_WIDTH + x]; }
    // Pixels of the view that are not 0.
    static int lit() {
        int n = 0;
        for (int i = 0; i < VIEW_BYTES; ++i) n += view_buffer[i] != 0;
        return n;
    }
    static std::span<const uint8_t> bytes(const std::vector<uint8_t>& v) { return {v.data(), v.size()}; }
};
