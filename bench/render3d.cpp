// The 3D renderer: each kind of span filler over a mix of textured triangles, in pixels
// (bytes) per second, against memcpy of the same bytes; and a whole frame of a compiled
// room of about 2,000 triangles with models, drawn through draw_bsp_world, against memcpy
// of three view buffers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/support/room_scene.h"
#include "platform/config.h"
#include "platform/game_state.h"
#include "platform/memblock.h"
#include "render/camera_record.h"
#include "render/draw3d.h"
#include "render/raster.h"
#include "render/view.h"

namespace {

struct Triangle {
    ScreenCorner c[3];
};

struct Setup {
    std::vector<uint8_t> texels;
    Material material = {};
    std::vector<Triangle> mix;
    std::vector<uint8_t> source = std::vector<uint8_t>(VIEW_BYTES, 7);
    RoomScene room;
};

void draw_kind(const Material& m, int kind, const Triangle& t) {
    config.force_p_correct = kind != SPAN_KIND_AFFINE;
    game_state.perspective_polygon = kind == SPAN_KIND_ENDS;
    tri_textured_persp(m, t.c[0], t.c[1], t.c[2]);
}

Setup& setup() {
    static Setup* s = [] {
        auto* made = new Setup;
        config = config_defaults;
        memory_pool.pool_size_kb = 32768;
        memblock_init();
        view_buffer_alloc();
        raster_tables_init();
        camera.focal = camera.view_focal = 2.4f;
        game_state.draw_frame = 1;
        game_state.sort_polygons = 1;
        game_state.split_models = 1;
        game_state.perspective_allowed = 1;
        // A 64 x 64 texture without texel 0.
        Material& m = made->material;
        made->texels.resize(64 * 64);
        for (int i = 0; i < 64 * 64; ++i) made->texels[size_t(i)] = uint8_t(64 + (i * 7 + i / 64 * 3) % 180);
        mem_block_register(made->texels.data(), made->texels.size());
        m.log2_width = 6;
        m.width = m.height = 64;
        m.u_mask = 63;
        m.v_mask = 63 << 6;
        m.minus_width = -64;
        m.texels = mem_handle(made->texels.data());
        // Triangles of 20 to 120 pixels a side over the view, a depth ratio up to 3.
        uint32_t seed = 99;
        auto next = [&seed](float lo, float hi) {
            seed = seed * 1103515245u + 12345u;
            return lo + (hi - lo) * float((seed >> 8) & 0xFFFF) / 65535.0f;
        };
        for (int i = 0; i < 400; ++i) {
            const float x = next(0, 480), y = next(0, 240), size = next(20, 120);
            Triangle t;
            t.c[0] = {x + next(0, size), y, next(10, 30), next(0, 64), next(0, 64)};
            t.c[1] = {x + size, y + next(0, size), next(10, 30), next(0, 64), next(0, 64)};
            t.c[2] = {x, y + size, next(10, 30), next(0, 64), next(0, 64)};
            std::sort(std::begin(t.c), std::end(t.c), [](const ScreenCorner& a, const ScreenCorner& b) { return a.sy < b.sy; });
            made->mix.push_back(t);
        }
        room_scene_load(made->room, 2000);
        room_add_cast(made->room);
        return made;
    }();
    return *s;
}

struct Span {
    int32_t offset, length;
};

// Pixels one pass of the mix writes (each triangle counted on its own), and its spans.
int64_t mix_pixels(int kind, std::vector<Span>* spans = nullptr) {
    Setup& s = setup();
    int64_t total = 0;
    for (const Triangle& t : s.mix) {
        view_buffer_clear();
        draw_kind(s.material, kind, t);
        for (int y = 0; y < VIEW_HEIGHT; ++y)
            for (int x = 0; x < VIEW_WIDTH; ++x) {
                if (!view_buffer[y * VIEW_WIDTH + x]) continue;
                int end = x;
                while (end < VIEW_WIDTH && view_buffer[y * VIEW_WIDTH + end]) ++end;
                total += end - x;
                if (spans) spans->push_back({y * VIEW_WIDTH + x, end - x});
                x = end;
            }
    }
    return total;
}

void BM_Filler(benchmark::State& state) {
    Setup& s = setup();
    const int kind = int(state.range(0));
    raster_select_fillers(int(state.range(1)));
    const int64_t pixels = mix_pixels(kind);
    for (auto _ : state) {
        for (const Triangle& t : s.mix) draw_kind(s.material, kind, t);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels);
    state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
    state.SetLabel(kind == 0 ? "every 32 columns" : kind == 1 ? "span ends" : "affine");
}
BENCHMARK(BM_Filler)->ArgsProduct({{0, 1, 2}, {0, 1}});

// memcpy of as many bytes as the mix writes, a view at a time.
void BM_MemcpyMixBytes(benchmark::State& state) {
    Setup& s = setup();
    const int64_t pixels = mix_pixels(SPAN_KIND_AFFINE);
    for (auto _ : state) {
        for (int64_t left = pixels; left > 0; left -= VIEW_BYTES)
            std::memcpy(view_buffer, s.source.data(), size_t(std::min<int64_t>(left, VIEW_BYTES)));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels);
}
BENCHMARK(BM_MemcpyMixBytes);

// memcpy of the same spans, one call a span, as a filler writes them.
void BM_MemcpyMixSpans(benchmark::State& state) {
    Setup& s = setup();
    std::vector<Span> spans;
    const int64_t pixels = mix_pixels(SPAN_KIND_AFFINE, &spans);
    for (auto _ : state) {
        for (const Span& sp : spans) {
            std::memcpy(view_buffer + sp.offset, s.source.data() + sp.offset, size_t(sp.length));
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels);
    state.counters["spans"] = double(spans.size());
}
BENCHMARK(BM_MemcpyMixSpans);

// The least a texture mapper does per pixel: one texel read at an address that varies from
// pixel to pixel and one write, over the same spans.  The texel offsets are worked out
// before timing, so this bounds the fillers from above more fairly than memcpy does.
std::vector<uint16_t> span_offsets(const std::vector<Span>& spans) {
    std::vector<uint16_t> offsets;
    uint32_t u = 0, v = 0;
    for (const Span& sp : spans)
        for (int k = 0; k < sp.length; ++k, u += 0x9E37, v += 0x79B9) offsets.push_back(uint16_t(((v >> 10) & 0xFC0) | (u >> 10 & 63)));
    return offsets;
}

void gather_spans(const std::vector<Span>& spans, const uint16_t* offsets, const uint8_t* texels) {
    for (const Span& sp : spans) {
        uint8_t* dst = view_buffer + sp.offset;
        int k = 0;
        // Four reads before four writes, as the fillers do.
        for (; k + 4 <= sp.length; k += 4) {
            const uint8_t c0 = texels[offsets[k]], c1 = texels[offsets[k + 1]], c2 = texels[offsets[k + 2]],
                          c3 = texels[offsets[k + 3]];
            dst[k] = c0;
            dst[k + 1] = c1;
            dst[k + 2] = c2;
            dst[k + 3] = c3;
        }
        for (; k < sp.length; ++k) dst[k] = texels[offsets[k]];
        offsets += sp.length;
        benchmark::ClobberMemory();
    }
}

void BM_GatherMixSpans(benchmark::State& state) {
    Setup& s = setup();
    std::vector<Span> spans;
    const int64_t pixels = mix_pixels(SPAN_KIND_AFFINE, &spans);
    const std::vector<uint16_t> offsets = span_offsets(spans);
    for (auto _ : state) gather_spans(spans, offsets.data(), s.texels.data());
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels);
    state.counters["spans"] = double(spans.size());
}
BENCHMARK(BM_GatherMixSpans);

void room_shot() {
    const float eye[3] = {300, 300, 150};
    room_camera(eye, 45, 0);
    camera.sky_yaw = 45;
}

// Layers drawn per pixel: every arena polygon as a remap that counts.
double room_overdraw() {
    Setup& s = setup();
    Polygon* polys = bsp_polygons(s.room.layout);
    std::vector<int16_t> kept(size_t(s.room.layout.polygon_count));
    for (int i = 0; i < s.room.layout.polygon_count; ++i) {
        kept[size_t(i)] = polys[i].colour;
        polys[i].colour = -1024;
    }
    uint8_t* rows = shade_table_reserve(1);
    for (int i = 0; i < 256; ++i) rows[i] = uint8_t(std::min(i + 1, 255));
    view_buffer_clear();
    room_draw(s.room);
    int64_t layers = 0;
    for (int i = 0; i < VIEW_BYTES; ++i) layers += view_buffer[i];
    for (int i = 0; i < s.room.layout.polygon_count; ++i) polys[i].colour = kept[size_t(i)];
    shade_table_forget();
    return double(layers) / VIEW_BYTES;
}

void BM_RoomFrame(benchmark::State& state) {
    Setup& s = setup();
    raster_select_fillers(0);
    config.force_p_correct = 0;
    room_shot();
    const double overdraw = room_overdraw();
    fill_triangle_count = 0;
    view_buffer_fill_sky();
    room_draw(s.room);
    const uint32_t triangles = fill_triangle_count;
    for (auto _ : state) {
        view_buffer_fill_sky();
        room_draw(s.room);
        benchmark::ClobberMemory();
    }
    state.counters["arena_polygons"] = double(s.room.layout.polygon_count);
    state.counters["screen_triangles"] = double(triangles);
    state.counters["overdraw"] = overdraw;
    state.SetBytesProcessed(int64_t(state.iterations()) * VIEW_BYTES);
}
BENCHMARK(BM_RoomFrame)->Unit(benchmark::kMicrosecond);

// The pixel work of the frame alone: as many texel reads and writes as the frame has
// layers of pixels, over the spans of the mix (the room's own triangles are smaller, so
// this is the kinder bound).
void BM_GatherFramePixels(benchmark::State& state) {
    Setup& s = setup();
    raster_select_fillers(0);
    config.force_p_correct = 0;
    room_shot();
    const int64_t pixels = int64_t(room_overdraw() * VIEW_BYTES);
    std::vector<Span> spans;
    mix_pixels(SPAN_KIND_AFFINE, &spans);
    std::vector<Span> frame;
    for (int64_t left = pixels; left > 0;)
        for (const Span& sp : spans) {
            if (left <= 0) break;
            frame.push_back({sp.offset, int32_t(std::min<int64_t>(sp.length, left))});
            left -= frame.back().length;
        }
    const std::vector<uint16_t> offsets = span_offsets(frame);
    for (auto _ : state) gather_spans(frame, offsets.data(), s.texels.data());
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels);
}
BENCHMARK(BM_GatherFramePixels)->Unit(benchmark::kMicrosecond);

void BM_MemcpyThreeViews(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) std::memcpy(view_buffer, s.source.data(), VIEW_BYTES);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * VIEW_BYTES * 3);
}
BENCHMARK(BM_MemcpyThreeViews)->Unit(benchmark::kMicrosecond);

}  // namespace
