// The 3D renderer: each kind of span filler over a mix of textured triangles, in pixels
// (bytes) per second, against a texel gather and memcpy of the same spans; the affine
// routine over the halves of a room frame against the gather of its spans; and a whole
// frame of a compiled room of about 2,000 triangles with models, drawn through
// draw_bsp_world, against its own pixel work replayed and memcpy of three view buffers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../tests/support/room_scene.h"
#include "own_bound.h"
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

// What one pass of the mix drawn with kind writes, recorded once.
const OwnBound& mix_bound(int kind) {
    static OwnBound bounds[3];
    static bool recorded[3];
    if (!recorded[kind]) {
        Setup& s = setup();
        raster_select_fillers(0);
        own_bound_record(bounds[kind], [&] {
            for (const Triangle& t : s.mix) draw_kind(s.material, kind, t);
        });
        recorded[kind] = true;
    }
    return bounds[kind];
}

// Pixels one pass of the mix writes (each triangle counted on its own), and its spans.
int64_t mix_pixels(int kind, std::vector<Span>* spans = nullptr) {
    const OwnBound& b = mix_bound(kind);
    if (spans)
        for (const OwnBoundRun& r : b.runs) spans->push_back({r.offset, r.count});
    return own_bound_pixels(b);
}

void BM_Filler(benchmark::State& state) {
    Setup& s = setup();
    const int kind = int(state.range(0));
    raster_select_fillers(int(state.range(1)));
    const OwnBound& bound = mix_bound(kind);
    const int64_t pixels = own_bound_pixels(bound);
    // gather_ratio: the gather's time over the filler's on the same spans, in the same run.
    const OwnBoundTimes times = own_bound_time_frame(state, bound, [&] {
        for (const Triangle& t : s.mix) draw_kind(s.material, kind, t);
    });
    state.counters["gather_ratio"] = times.bound / times.frame;
    raster_select_fillers(0);
    state.SetBytesProcessed(int64_t(state.iterations()) * pixels);
    state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
    state.SetLabel(std::string(kind == 0 ? "every 32 columns" : kind == 1 ? "span ends" : "affine") +
                   (state.range(1) ? ", family-6 set" : ", standard set"));
}
BENCHMARK(BM_Filler)->ArgNames({"kind", "family6"})->ArgsProduct({{0, 1, 2}, {0, 1}})->UseManualTime();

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

void room_frame() {
    view_buffer_fill_sky();
    room_draw(setup().room);
}

// What one room frame writes: the sky, then the room's spans.
const OwnBound& room_bound() {
    static OwnBound* bound = [] {
        setup();
        auto* b = new OwnBound;
        raster_select_fillers(0);
        config.force_p_correct = 0;
        room_shot();
        own_bound_record(*b, room_frame);
        return b;
    }();
    return *bound;
}

// Layers drawn per pixel: the pixels the span routines write for the room, in views.
double room_overdraw() {
    const OwnBound& b = room_bound();
    return double(own_bound_pixels(b) - VIEW_BYTES) / VIEW_BYTES;
}

void BM_RoomFrame(benchmark::State& state) {
    Setup& s = setup();
    const OwnBound& bound = room_bound();
    raster_select_fillers(0);
    config.force_p_correct = 0;
    room_shot();
    fill_triangle_count = 0;
    room_frame();
    const uint32_t triangles = fill_triangle_count;
    own_bound_frame_row(state, bound, room_frame);
    state.counters["arena_polygons"] = double(s.room.layout.polygon_count);
    state.counters["screen_triangles"] = double(triangles);
    state.counters["overdraw"] = room_overdraw();
    state.SetBytesProcessed(int64_t(state.iterations()) * VIEW_BYTES);
}
BENCHMARK(BM_RoomFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RoomFrameOwnBound(benchmark::State& state) { own_bound_time(state, room_bound()); }
BENCHMARK(BM_RoomFrameOwnBound)->Unit(benchmark::kMicrosecond);

// As many texel reads and writes as the room frame's layers of pixels, over the spans of
// the mix (the room's own spans are shorter, so this is the kinder bound).
void BM_GatherFramePixels(benchmark::State& state) {
    Setup& s = setup();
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

// The affine halves of a room frame drawn with every material affine, as the set-up
// handed them to the routine.
struct RecordedHalf {
    HalfTriangle half;
    int slot;
};

std::vector<RecordedHalf>& recorded_halves() {
    static std::vector<RecordedHalf> halves;
    return halves;
}

template <int Slot>
void record_half() {
    recorded_halves().push_back({half_triangle, Slot});
    span_fillers_standard[Slot]();
}

void draw_halves(int set) {
    const SpanFiller* fillers = set ? span_fillers_family6 : span_fillers_standard;
    for (const RecordedHalf& h : recorded_halves()) {
        half_triangle = h.half;
        fillers[h.slot]();
    }
}

void BM_FrameAffine(benchmark::State& state) {
    Setup& s = setup();
    static OwnBound* bound = [&s] {
        raster_select_fillers(0);
        config.force_p_correct = 0;
        room_shot();
        std::vector<std::pair<float, float>> kept;
        for (int32_t i = 0; i < material_lists.main_count; ++i) {
            Material& m = material_lists.main[i];
            kept.push_back({m.affine_distance, m.affine_factor});
            m.affine_distance = -1.0f;
            m.affine_factor = 0.0f;
        }
        span_fillers[8] = record_half<8>;
        span_fillers[9] = record_half<9>;
        span_fillers[10] = record_half<10>;
        span_fillers[11] = record_half<11>;
        room_draw(s.room);
        raster_select_fillers(0);
        for (int32_t i = 0; i < material_lists.main_count; ++i) {
            material_lists.main[i].affine_distance = kept[size_t(i)].first;
            material_lists.main[i].affine_factor = kept[size_t(i)].second;
        }
        auto* b = new OwnBound;
        own_bound_record(*b, [] { draw_halves(0); });
        return b;
    }();
    const int set = int(state.range(0));
    const OwnBoundTimes t = own_bound_time_frame(state, *bound, [set] { draw_halves(set); });
    state.counters["gather_ratio"] = t.bound / t.frame;
    state.counters["halves"] = double(recorded_halves().size());
    state.SetBytesProcessed(int64_t(state.iterations()) * own_bound_pixels(*bound));
    state.SetLabel(set ? "family-6 set" : "standard set");
}
BENCHMARK(BM_FrameAffine)->ArgName("family6")->Arg(0)->Arg(1)->UseManualTime();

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
