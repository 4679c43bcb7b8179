// What the 3D drawing tests share: textures on the heap (registered, sized to exactly what
// the fillers may read, so a read past them is caught by the address sanitizer), screen
// corners and a spy for the span routines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/memhandle.h"
#include "render/materials.h"
#include "render/raster.h"
#include "render/render_fixture.h"

struct TestTexture {
    std::vector<uint8_t> texels;
    Material material = {};
    TestTexture(int width, int height, int32_t flags, const std::function<uint8_t(int u, int v)>& texel) {
        int j = 0;
        while ((1 << j) < width) ++j;
        Material& m = material;
        m.log2_width = j;
        m.width = width;
        m.height = height;
        m.flags = flags;
        m.u_mask = (1 << j) - 1;
        int rows = 16;
        while (rows < height && rows < 1024) rows *= 2;
        m.v_mask = (height == width ? (1 << j) - 1 : rows - 1) << j;
        m.minus_width = -(1 << j);
        texels.assign(size_t(material_texel_reach(m)), 0);
        for (int v = 0; v < height; ++v)
            for (int u = 0; u < width; ++u) texels[size_t(v) * size_t(1 << j) + size_t(u)] = texel(u, v);
        EXPECT_TRUE(mem_block_register(texels.data(), texels.size()));
        m.texels = mem_handle(texels.data());
    }
    ~TestTexture() { mem_block_unregister(texels.data()); }
    TestTexture(const TestTexture&) = delete;
    TestTexture& operator=(const TestTexture&) = delete;
};

inline ScreenCorner corner(float sx, float sy, float z = 10.0f, float u = 0.0f, float v = 0.0f) {
    return {sx, sy, z, u, v};
}

// Which span routine slots were called.
inline std::vector<int>& spied_slots() {
    static std::vector<int> slots;
    return slots;
}

template <int Slot>
void spy_filler() {
    spied_slots().push_back(Slot);
}

inline void install_filler_spy() {
    spied_slots().clear();
    static const SpanFiller spies[SPAN_FILLER_SLOTS] = {
        spy_filler<0>, spy_filler<1>, spy_filler<2>, spy_filler<3>, spy_filler<4>,  spy_filler<5>,
        spy_filler<6>, spy_filler<7>, spy_filler<8>, spy_filler<9>, spy_filler<10>, spy_filler<11>,
    };
    for (int i = 0; i < SPAN_FILLER_SLOTS; ++i) span_fillers[i] = spies[i];
}
