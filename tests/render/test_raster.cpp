// Triangle set-up and span fillers: the fixed-point conversion, the tables, the choice of
// span routine, the 32-column cuts, the variants, the edges of every fill, and the two
// filler sets against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/config.h"
#include "platform/game_state.h"
#include "render/camera_record.h"
#include "render/raster.h"
#include "render/raster_fixture.h"
#include "render/view.h"

namespace {

class RasterTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        camera.focal = camera.view_focal = 1.0f;
    }
    static void background(uint8_t colour) { std::memset(view_buffer, colour, VIEW_BYTES); }
    static uint8_t* row(int y) { return view_buffer + y * VIEW_WIDTH; }
};

TEST(FixedPoint, ConversionsFloorTheScaledValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        int bits;
        int32_t want;
    } cases[] = {
        {1.5f, 16, 98304},   {-0.5f, 16, -32768},       {-1e-7f, 16, -1},   {0.0f, 16, 0},
        {3.99998f, 0, 3},    {-3.5f, 0, -4},            {1.0f / 4096, 12, 1}, {-1.0f / 8192, 12, -1},
        {70000.0f, 16, 292552704},  // the low 32 bits of 70000 x 65536
        {nan, 16, 0},        {1e30f, 16, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(fixed_floor(c.value, c.bits), c.want) << c.value << " << " << c.bits;
}

TEST_F(RasterTest, TablesHoldReciprocalsAndSmallWaveOffsets) {
    EXPECT_EQ(reciprocal_table[0], 1.0f);
    EXPECT_EQ(reciprocal_table[1], 1.0f);
    EXPECT_EQ(reciprocal_table[3], 1.0f / 3.0f);
    EXPECT_EQ(reciprocal_table[639], 1.0f / 639.0f);
    int lowest = 0, highest = 0;
    for (int8_t w : wave_table) {
        lowest = std::min<int>(lowest, w);
        highest = std::max<int>(highest, w);
    }
    EXPECT_EQ(lowest, -3);
    EXPECT_EQ(highest, 3);
    // sin(i x 360/64) x sin(i x 360/256) x 4, truncated: a few entries by hand, then the
    // period of 256 entries, half of it turning the sign.
    const struct {
        int i, value;
    } entries[] = {{0, 0}, {8, 0}, {16, 1}, {48, -3}, {80, 3}, {112, -1}, {144, -1}, {176, 3}, {208, -3}, {240, 1}};
    for (const auto& e : entries) EXPECT_EQ(wave_table[e.i], e.value) << e.i;
    for (int i = 0; i + 256 < WAVE_ENTRIES; ++i) ASSERT_EQ(wave_table[i + 256], wave_table[i]) << i;
    for (int i = 0; i + 128 < WAVE_ENTRIES; ++i) ASSERT_EQ(wave_table[i + 128], -wave_table[i]) << i;
}

TEST_F(RasterTest, SelectingASetLoadsItsTwelveRoutines) {
    raster_select_fillers(1);
    EXPECT_EQ(std::memcmp(span_fillers, span_fillers_family6, sizeof span_fillers), 0);
    raster_select_fillers(0);
    EXPECT_EQ(std::memcmp(span_fillers, span_fillers_standard, sizeof span_fillers), 0);
    EXPECT_NE(span_fillers_standard[0], span_fillers_family6[0]);
}

TEST_F(RasterTest, TrianglesWithoutRowsOrAreaDrawNothing) {
    TestTexture tex(16, 16, 0, [](int, int) { return uint8_t(9); });
    install_filler_spy();
    tri_textured_persp(tex.material, corner(10, 20.1f), corner(50, 20.5f), corner(30, 20.9f));  // one row
    tri_textured_persp(tex.material, corner(10, 10), corner(20, 20), corner(30, 30));          // a line
    tri_textured_affine(tex.material, corner(10, 10), corner(20, 20), corner(30, 30));
    EXPECT_TRUE(spied_slots().empty());
    raster_select_fillers(0);
    flat_triangle_fill(7, corner(10, 20.1f), corner(50, 20.5f), corner(30, 20.9f));
    EXPECT_EQ(lit(), 0);
    // Wholly below or above the view, however far: nothing drawn, no row of the view
    // reckoned from them (the sanitizers watch the arithmetic).
    for (float y : {5.0e6f, -5.0e6f, 2.0e9f, -2.0e9f}) {
        tri_textured_affine(tex.material, corner(10, y), corner(50, y + 20.0f), corner(30, y + 40.0f));
        tri_textured_persp(tex.material, corner(10, y), corner(50, y + 20.0f), corner(30, y + 40.0f));
    }
    EXPECT_EQ(lit(), 0);
}

TEST_F(RasterTest, TheSetUpChoosesTheKindByDepthsMaterialAndSwitches) {
    struct Case {
        const char* what;
        int32_t flags;
        int perspective_polygon;
        int force;
        float z[3];
        float affine_distance, affine_factor;
        int slot;
    } cases[] = {
        {"flat depths go affine", 0, 0, 0, {10, 10, 10}, 0, 0, 8},
        {"affine keeps the variant", 3, 1, 0, {10, 11, 12}, 0, 0, 11},
        {"ForcePCorrect: every 32 columns", 1, 0, 1, {10, 10, 10}, 0, 0, 1},
        {"ForcePCorrect with the polygon flag: span ends", 2, 1, 1, {10, 10, 10}, 0, 0, 6},
        {"nearer than the affine distance", 0, 0, 0, {10, 10, 10}, 20, 0, 0},
        {"too deep for the affine factor", 0, 1, 0, {10, 20, 30}, 0, 1, 4},
        {"a depth ratio over 64", 0, 0, 0, {1, 100, 100}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TestTexture tex(16, 16, c.flags, [](int, int) { return uint8_t(9); });
        tex.material.affine_distance = c.affine_distance;
        tex.material.affine_factor = c.affine_factor;
        config.force_p_correct = c.force;
        game_state.perspective_polygon = c.perspective_polygon;
        install_filler_spy();
        tri_textured_persp(tex.material, corner(100, 10, c.z[0]), corner(200, 50, c.z[1]), corner(120, 90, c.z[2]));
        ASSERT_FALSE(spied_slots().empty()) << c.what;
        EXPECT_EQ(spied_slots()[0], c.slot) << c.what;
    }
}

TEST_F(RasterTest, NearCornersArePushedToASixtyFourthOfTheFarthestDepth) {
    TestTexture tex(64, 64, 0, [](int u, int v) { return uint8_t(1 + (u * 7 + v * 13) % 200); });
    config.force_p_correct = 1;
    auto draw = [&](float near_z) {
        background(0);
        tri_textured_persp(tex.material, corner(300, 20, near_z, 0, 0), corner(500, 200, 100, 63, 0),
                           corner(100, 300, 100, 0, 63));
        return view_hash();
    };
    const uint64_t pushed = draw(1.5625f);
    EXPECT_GT(lit(), 1000);
    EXPECT_EQ(draw(1.0f), pushed);
    EXPECT_EQ(draw(0.5f), pushed);
    EXPECT_NE(draw(3.0f), pushed);
}

// A texture whose texel is its column: each pixel shows the whole u it was drawn with.
struct ColumnTexture : TestTexture {
    explicit ColumnTexture(int32_t flags = 0) : TestTexture(256, 16, flags, [](int u, int) { return uint8_t(u); }) {}
};

void set_span(const Material& m, int x, int n, const float left[3], const float right[3], const float gradient[3]) {
    SpanRecord& s = span_record;
    s.destination = view_buffer + 5 * VIEW_WIDTH + x;
    s.x = x;
    s.n = n;
    for (int i = 0; i < 3; ++i) {
        s.left[i] = left[i];
        s.right[i] = right[i];
        s.gradient[i] = gradient[i];
        s.gradient32[i] = gradient[i] * 32.0f;
    }
    s.texture.texels = material_texels(m);
    s.texture.log2_width = m.log2_width;
    s.texture.wrap_mask = uint32_t(m.u_mask | m.v_mask);
    s.texture.size = int64_t(material_texel_reach(m));
    s.texture.u_limit = (m.width << 16) - 1;
    s.texture.v_limit = (m.height << 12) - 1;
    s.width = 1 << m.log2_width;
}

TEST_F(RasterTest, EveryThirtyTwoColumnsSpansAreExactAtTheCuts) {
    ColumnTexture tex;
    // A span from x = 31.7 to x = 100.2 under strong perspective: 1/z falls along it.
    const float left[3] = {1.0f, 10.0f, 0.0f}, gradient[3] = {-0.009f, 0.5f, 0.0f};
    float right[3];
    for (int i = 0; i < 3; ++i) right[i] = left[i] + gradient[i] * 69.0f;
    for (int kind : {0, 1}) {
        background(0);
        set_span(tex.material, 31, 69, left, right, gradient);
        span_fillers[kind * 4]();
        const uint8_t* r = row(5);
        EXPECT_EQ(r[30], 0) << kind;
        EXPECT_EQ(r[101], 0) << kind;
        for (int x = 31; x <= 100; ++x) EXPECT_NE(r[x], 0) << kind << " column " << x;
        EXPECT_EQ(r[100], r[99]) << kind;  // the last pixel repeats the one before
        // At the cuts 32, 64 and 96 the every-32 kind shows the exact texel.
        float f[3] = {left[0], left[1], left[2]};
        for (int i = 0; i < 3; ++i) f[i] += gradient[i];
        for (int cut : {32, 64, 96}) {
            const int exact = fixed_floor(f[1] * (1.0f / f[0]), 16) >> 16;
            if (kind == 0) {
                EXPECT_EQ(r[cut], exact) << "cut " << cut;
            }
            for (int i = 0; i < 3; ++i) f[i] += gradient[i] * 32.0f;
        }
    }
    // The span-end kind steps from end to end and misses the middle cut.
    EXPECT_NE(row(5)[64], fixed_floor((left[1] + gradient[1] * 33.0f) / (left[0] + gradient[0] * 33.0f), 16) >> 16);
}

TEST_F(RasterTest, ASpanOfNoLengthWritesOnePixel) {
    ColumnTexture tex;
    const float at[3] = {1.0f, 42.0f, 0.0f}, flat[3] = {};
    for (int kind : {0, 1}) {
        background(0);
        set_span(tex.material, 200, 0, at, at, flat);
        span_fillers[kind * 4]();
        EXPECT_EQ(row(5)[200], 42);
        EXPECT_EQ(lit(), 1);
        set_span(tex.material, 300, -3, at, at, flat);
        span_fillers[kind * 4]();
        EXPECT_EQ(row(5)[300], 42);
        EXPECT_EQ(lit(), 2);
    }
}

TEST_F(RasterTest, SpanEndRoutinesStepOverNPlusTwoColumns) {
    // A span of n = 62 from u = 0 to u = 128 at 1/z = 1 steps by 128 / 64 = 2 texels: pixel
    // k shows texel 2k, and the last repeats the one before it.
    ColumnTexture tex;
    const float left[3] = {1.0f, 0.0f, 0.0f}, right[3] = {1.0f, 128.0f, 0.0f}, flat[3] = {};
    for (int set : {0, 1})
        for (int variant : {0, SPAN_VARIANT_TILED}) {
            raster_select_fillers(set);
            background(0);
            set_span(tex.material, 100, 62, left, right, flat);
            span_fillers[SPAN_KIND_ENDS * 4 + variant]();
            for (int k = 0; k < 62; ++k) EXPECT_EQ(row(5)[100 + k], 2 * k) << "set " << set << " pixel " << k;
            EXPECT_EQ(row(5)[162], 122);
            EXPECT_EQ(row(5)[163], 0);
        }
}

TEST_F(RasterTest, BothSetUpsWidenTheCrossProductByTwiceTheRows) {
    // T (100, 100), M (200, 150), L (100, 200), u 0, 100 and 0 at z 1: cross -10000, 100
    // rows.  Perspective divides by cross - 2h = -10200, affine by |cross| + 2h = 10200.
    TestTexture tex(128, 128, 0, [](int u, int) { return uint8_t(u); });
    install_filler_spy();
    config.force_p_correct = 1;
    game_state.perspective_polygon = 0;
    const ScreenCorner t = corner(100, 100, 1, 0, 0), m = corner(200, 150, 1, 100, 0), l = corner(100, 200, 1, 0, 0);
    tri_textured_persp(tex.material, t, m, l);
    ASSERT_FALSE(spied_slots().empty());
    EXPECT_FLOAT_EQ(span_record.gradient[1], 10000.0f / 10200.0f);
    EXPECT_FLOAT_EQ(span_record.gradient32[1], 32.0f * 10000.0f / 10200.0f);
    EXPECT_FLOAT_EQ(span_record.gradient[0], 0.0f);
    tri_textured_affine(tex.material, t, m, l);
    EXPECT_EQ(spied_slots().back(), SPAN_KIND_AFFINE * 4);
    EXPECT_EQ(half_triangle.du, 64250u);  // floor(65536 x 10000 / 10200)
    EXPECT_EQ(half_triangle.dv, 0u);
}

TEST_F(RasterTest, TheAffineStartIsMaskedIntoTheTexture) {
    // On a 64 x 64 texture the start (70.25, 70.5) becomes (6.25, 6.5), and (-1.5, 130) becomes
    // (62.5, 2); the fractions stay.
    TestTexture tex(64, 64, 0, [](int u, int v) { return uint8_t(u + 64 * v); });
    install_filler_spy();
    const struct {
        float u, v;
        uint32_t want_u, want_v;
    } cases[] = {{70.25f, 70.5f, 6 * 65536 + 16384, 6 * 65536 + 32768}, {-1.5f, 130.0f, 62 * 65536 + 32768, 2 * 65536}};
    for (const auto& c : cases) {
        tri_textured_affine(tex.material, corner(100, 100, 1, c.u, c.v), corner(200, 150, 1, c.u, c.v),
                            corner(100, 200, 1, c.u, c.v));
        EXPECT_EQ(half_triangle.u, c.want_u) << c.u;
        EXPECT_EQ(half_triangle.v, c.want_v) << c.v;
    }
    // Drawn, the first pixel shows texel (6, 6).
    raster_select_fillers(0);
    background(0);
    tri_textured_affine(tex.material, corner(100, 100, 1, 70.25f, 70.5f), corner(200, 150, 1, 70.25f, 70.5f),
                        corner(100, 200, 1, 70.25f, 70.5f));
    EXPECT_EQ(at(100, 100), uint8_t(6 + 64 * 6));
}

// Corners for a triangle drawn with one kind of routine.
void draw_kind(const Material& m, int kind, const ScreenCorner& t, const ScreenCorner& mid, const ScreenCorner& l) {
    config.force_p_correct = kind != SPAN_KIND_AFFINE;
    game_state.perspective_polygon = kind == SPAN_KIND_ENDS;
    tri_textured_persp(m, t, mid, l);
}

TEST_F(RasterTest, TiledAndUntiledOffsetsCarryIntoTheNextRowInsideTheStorage) {
    // Texel (u, v) holds u + 64 v (mod 256): u = 70 is texel 6 of row 1, tiled or not;
    // on the last row only the tiled one wraps back to row 0.
    TestTexture tiled(64, 64, SPAN_VARIANT_TILED, [](int u, int v) { return uint8_t(u + 64 * v); });
    TestTexture plain(64, 64, 0, [](int u, int v) { return uint8_t(u + 64 * v); });
    const float at[3] = {1.0f, 70.0f, 0.0f}, last_row[3] = {1.0f, 70.0f, 63.5f}, flat[3] = {};
    for (int kind : {0, 1}) {
        set_span(tiled.material, 10, 4, at, at, flat);
        span_fillers[kind * 4 + SPAN_VARIANT_TILED]();
        EXPECT_EQ(row(5)[10], 70) << kind;
        set_span(plain.material, 10, 4, at, at, flat);
        span_fillers[kind * 4]();
        EXPECT_EQ(row(5)[10], 70) << kind;
        set_span(tiled.material, 10, 4, last_row, last_row, flat);
        span_fillers[kind * 4 + SPAN_VARIANT_TILED]();
        EXPECT_EQ(row(5)[10], 6) << kind;
        set_span(plain.material, 10, 4, last_row, last_row, flat);
        span_fillers[kind * 4]();
        EXPECT_EQ(row(5)[10], 255) << kind;  // (63, 63): the read stays in the storage
    }
}

// A span on row 5 from column 0 whose u runs one texel a column from (u, v), at 1/z = 1,
// so that both perspective kinds step exactly (every 32 columns: whole segments; span
// ends: n + 2 = 64); returns n.
int exact_span(const Material& m, int kind, float u, float v) {
    const int n = kind == SPAN_KIND_EVERY_32 ? 64 : 62;
    const float left[3] = {1.0f, u, v}, right[3] = {1.0f, u + 64.0f, v}, gradient[3] = {0.0f, 1.0f, 0.0f};
    set_span(m, 0, n, left, right, gradient);
    return n;
}

uint8_t hash_texel(int u, int v) { return uint8_t(1 + (u * 7 + v * 31) % 250); }

// Where every offset a span reads lies inside the texture's storage, an untiled texture
// shows the texels at those offsets, as a tiled one whose masks cover the whole storage.
TEST_F(RasterTest, UntiledRunsReadStraightOnWhileTheyStayInTheStorage) {
    TestTexture tiled(64, 64, SPAN_VARIANT_TILED, hash_texel);
    TestTexture plain(64, 64, 0, hash_texel);
    // A row from u = 8 on row 5: from column 56 on it shows row 6.
    for (int set : {0, 1})
        for (int kind : {SPAN_KIND_EVERY_32, SPAN_KIND_ENDS}) {
            raster_select_fillers(set);
            background(0);
            const int n = exact_span(plain.material, kind, 8.0f, 5.5f);
            span_fillers[kind * 4]();
            for (int x = 0; x <= n; ++x) {
                const int u = 8 + std::min(x, n - 1);
                EXPECT_EQ(row(5)[x], hash_texel(u % 64, 5 + u / 64)) << "set " << set << " kind " << kind << " x " << x;
            }
        }
    // Triangles whose texel positions leave the texture's sides but not its storage, in
    // every kind.
    uint32_t seed = 4321;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * float((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    for (int kind : {SPAN_KIND_EVERY_32, SPAN_KIND_ENDS, SPAN_KIND_AFFINE}) {
        std::vector<std::array<ScreenCorner, 3>> tris;
        for (int i = 0; i < 80; ++i) {
            std::array<ScreenCorner, 3> c;
            const float x = next(0, 520), y = next(0, 300), z = next(2, 20);
            for (ScreenCorner& k : c)
                k = corner(x + next(0, 80), y + next(0, 60), kind == SPAN_KIND_AFFINE ? z : z * next(1, 3), next(-16, 80),
                           next(2, 58));
            std::sort(c.begin(), c.end(), [](const ScreenCorner& a, const ScreenCorner& b) { return a.sy < b.sy; });
            tris.push_back(c);
        }
        for (int set : {0, 1}) {
            raster_select_fillers(set);
            uint64_t hashes[2];
            for (const TestTexture* tex : {&tiled, &plain}) {
                background(0);
                for (const auto& c : tris) draw_kind(tex->material, kind, c[0], c[1], c[2]);
                hashes[tex == &plain] = view_hash();
            }
            EXPECT_GT(lit(), 20000) << kind;
            EXPECT_EQ(hashes[1], hashes[0]) << "set " << set << " kind " << kind;
        }
    }
}

// A read that would leave the storage (before its first texel or past its last) takes
// the texel nearest to its position inside the texture; the reads of the same run that
// stay inside are the run's own.
TEST_F(RasterTest, UntiledReadsThatWouldLeaveTheStorageTakeTheNearestTexel) {
    // The texels fill their storage exactly: a read past them is a sanitizer error.
    TestTexture plain(64, 64, 0, hash_texel);
    EXPECT_EQ(plain.texels.size(), 4096u);
    struct Case {
        const char* what;
        float u, v;  // at the left end of the span
    } cases[] = {
        {"past the last texel", 30.0f, 63.5f},
        {"before the first texel", -20.0f, 0.5f},
    };
    for (const Case& c : cases)
        for (int set : {0, 1})
            for (int kind : {SPAN_KIND_EVERY_32, SPAN_KIND_ENDS}) {
                raster_select_fillers(set);
                background(0);
                const int n = exact_span(plain.material, kind, c.u, c.v);
                span_fillers[kind * 4]();
                const int v = int(c.v);
                for (int x = 0; x <= n; ++x) {
                    const int u = int(c.u) + std::min(x, n - 1);
                    const int offset = v * 64 + u;
                    const uint8_t want = offset < 0      ? hash_texel(0, 0)
                                         : offset >= 4096 ? hash_texel(std::min(u, 63), 63)
                                                          : hash_texel(offset % 64, offset / 64);
                    EXPECT_EQ(row(5)[x], want) << c.what << " set " << set << " kind " << kind << " x " << x;
                }
            }
}

TEST_F(RasterTest, TransparentTexelsLeaveTheViewInEveryKind) {
    TestTexture tex(32, 32, SPAN_VARIANT_TRANSPARENT, [](int u, int v) { return uint8_t(((u >> 2) + (v >> 2)) & 1 ? 7 : 0); });
    for (int kind : {SPAN_KIND_EVERY_32, SPAN_KIND_ENDS, SPAN_KIND_AFFINE}) {
        background(3);
        draw_kind(tex.material, kind, corner(100, 10, 10, 0, 0), corner(300, 100, 10, 31, 0), corner(120, 200, 10, 0, 31));
        int threes = 0, sevens = 0, others = 0;
        for (int i = 0; i < VIEW_BYTES; ++i) (view_buffer[i] == 3 ? threes : view_buffer[i] == 7 ? sevens : others)++;
        EXPECT_EQ(others, 0) << kind;
        EXPECT_GT(sevens, 1000) << kind;
        EXPECT_GT(threes, VIEW_BYTES / 2) << kind;
    }
}

TEST_F(RasterTest, UntiledFillersHoldTexelPositionsAtTheTextureEdges) {
    // The texels fill their storage exactly: a read past them is a sanitizer error.
    TestTexture tex(16, 16, 0, [](int u, int v) { return uint8_t(1 + u + 16 * v); });
    EXPECT_EQ(tex.texels.size(), 256u);
    const float far = 5000.0f;
    for (int kind : {SPAN_KIND_EVERY_32, SPAN_KIND_ENDS, SPAN_KIND_AFFINE})
        for (float sign : {1.0f, -1.0f}) {
            background(0);
            draw_kind(tex.material, kind, corner(10, 10, 10, -sign * far, sign * far), corner(590, 150, 12, sign * far, -far),
                      corner(40, 350, 14, -far, sign * far));
            EXPECT_GT(lit(), 50000) << kind;
        }
    // In perspective u below 0 shows column 0, v past the last row shows row 15 (the
    // affine kind wraps its start into the texture first).
    background(0);
    draw_kind(tex.material, SPAN_KIND_EVERY_32, corner(10, 10, 10, -50, 40), corner(100, 10.5f, 10, -50, 40),
              corner(50, 60, 10, -50, 40));
    EXPECT_EQ(row(20)[50], 1 + 16 * 15);
}

TEST_F(RasterTest, BothFillerSetsGiveTheSamePixels) {
    TestTexture textures[] = {
        {64, 64, 0, [](int u, int v) { return uint8_t(64 + ((u * 3) ^ (v * 5)) % 190); }},
        {32, 16, SPAN_VARIANT_TILED, [](int u, int v) { return uint8_t(u * 8 + v); }},
        {128, 128, SPAN_VARIANT_TRANSPARENT, [](int u, int v) { return uint8_t((u + v) % 5 ? 90 + u % 50 : 0); }},
        {16, 16, SPAN_VARIANT_TILED | SPAN_VARIANT_TRANSPARENT, [](int u, int v) { return uint8_t(u == v ? 0 : 200 + u); }},
    };
    uint32_t seed = 12345;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * float((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    struct Tri {
        int texture, kind;
        ScreenCorner c[3];
    };
    std::vector<Tri> tris;
    for (int i = 0; i < 300; ++i) {
        Tri t{int(next(0, 3.99f)), int(next(0, 2.99f)), {}};
        for (ScreenCorner& k : t.c) k = corner(next(0, 599.9f), next(0, 359.9f), next(1, 80), next(-100, 300), next(-100, 300));
        std::sort(std::begin(t.c), std::end(t.c), [](const ScreenCorner& a, const ScreenCorner& b) { return a.sy < b.sy; });
        tris.push_back(t);
    }
    auto draw_all = [&](int set, bool wide) {
        raster_select_fillers(set);
        raster_select_wide_lanes(wide);
        background(0);
        for (const Tri& t : tris) draw_kind(textures[t.texture].material, t.kind, t.c[0], t.c[1], t.c[2]);
        return view_hash();
    };
    const uint64_t standard = draw_all(0, false);
    EXPECT_GT(lit(), VIEW_BYTES / 2);
    EXPECT_EQ(draw_all(1, false), standard);
    if (!raster_select_wide_lanes(true)) GTEST_SKIP() << "no wide lanes on this processor";
    EXPECT_EQ(draw_all(0, true), standard) << "wide lanes";
    EXPECT_EQ(draw_all(1, true), standard) << "wide lanes";
}

// Rows of every width from a pixel to past five groups of eight, at every start column
// modulo 32, in each kind and variant, walking either way from the long edge, with texel
// positions read up to the last byte of the storage: the wide lanes draw what the four
// lanes draw.
TEST_F(RasterTest, WideLanesGiveTheSamePixelsAsFourLanes) {
    if (!raster_select_wide_lanes(true)) GTEST_SKIP() << "no wide lanes on this processor";
    TestTexture textures[] = {
        {16, 8, 0, [](int u, int v) { return uint8_t(1 + u * 16 + v); }},
        {16, 8, SPAN_VARIANT_TRANSPARENT, [](int u, int v) { return uint8_t((u + v) % 3 ? 1 + u * 16 + v : 0); }},
        {16, 8, SPAN_VARIANT_TILED, [](int u, int v) { return uint8_t(1 + u * 16 + v); }},
        {16, 8, SPAN_VARIANT_TILED | SPAN_VARIANT_TRANSPARENT, [](int u, int v) { return uint8_t((u ^ v) & 1 ? u + 16 * v : 0); }},
    };
    for (int kind : {SPAN_KIND_EVERY_32, SPAN_KIND_ENDS, SPAN_KIND_AFFINE})
        for (int variant = 0; variant < 4; ++variant) {
            uint64_t found[2] = {};
            for (bool wide : {false, true}) {
                raster_select_wide_lanes(wide);
                background(0);
                // Each triangle narrows from width w at its top row to a point, so its rows
                // take every width below w; the long edge lies left in one, right in the next.
                for (int w = 1; w <= 40; ++w)
                    for (int start = 0; start < 32; start += 5) {
                        const float x = float(8 + start + (w % 4) * 140), y = float((w * 9) % 320);
                        const bool flip = (w + start) % 2 != 0;
                        const float near = 2.0f, far = kind == SPAN_KIND_AFFINE ? 2.2f : 9.0f;
                        // u reaches the texture's right side and v its last row.
                        const ScreenCorner top_left = corner(x, y, near, 0, 0), top_right = corner(x + float(w), y, far, 16, 0);
                        const ScreenCorner point = corner(flip ? x : x + float(w), y + float(w), near, 8, 8);
                        draw_kind(textures[variant].material, kind, flip ? top_right : top_left, flip ? top_left : top_right,
                                  point);
                    }
                found[wide] = view_hash();
                EXPECT_GT(lit(), 10000) << "kind " << kind << " variant " << variant;
            }
            EXPECT_EQ(found[1], found[0]) << "kind " << kind << " variant " << variant;
        }
}

// The pixels of every routine over a mix of triangles and raw spans (wide and narrow,
// near and far, clipped at the view's edges, texel positions well off the texture) are
// stored, so that a faster routine has to draw exactly what the old one drew.
TEST_F(RasterTest, EveryRoutineKeepsItsStoredPixels) {
    TestTexture textures[] = {
        {64, 40, 0, [](int u, int v) { return uint8_t(1 + (u * 7 + v * 13) % 250); }},
        {128, 128, SPAN_VARIANT_TRANSPARENT, [](int u, int v) { return uint8_t((u * 3 + v) % 7 ? 20 + (u ^ v) % 200 : 0); }},
        {32, 16, SPAN_VARIANT_TILED, [](int u, int v) { return uint8_t(1 + u * 8 + v); }},
        {256, 256, SPAN_VARIANT_TILED | SPAN_VARIANT_TRANSPARENT, [](int u, int v) { return uint8_t((u + 2 * v) % 5 ? u ^ v : 0); }},
    };
    const uint64_t stored[3][4] = {
        {0x616d63d205e650aeull, 0x12879d866f357608ull, 0xfc418703c80d0f66ull, 0x8441e2718a51b4cfull},
        {0x8fb60e7c82e928deull, 0x85585ee9419e0312ull, 0xa5fa22171ff765ebull, 0x4831343a01837dd2ull},
        {0x89d82b88e393ad71ull, 0x712ec0348efeef87ull, 0x7cadb9d8df985d58ull, 0xb1ee86c5baee0de8ull},
    };
    const bool print = std::getenv("ZUL_GOLDEN_PRINT") != nullptr;
    for (int kind : {SPAN_KIND_EVERY_32, SPAN_KIND_ENDS, SPAN_KIND_AFFINE})
        for (int variant = 0; variant < 4; ++variant) {
            const Material& m = textures[variant].material;
            // Both sets, in four lanes and (where the processor has them) in wide ones.
            uint64_t found[4] = {};
            const int passes = raster_select_wide_lanes(true) ? 4 : 2;
            for (int pass = 0; pass < passes; ++pass) {
                const int set = pass % 2;
                raster_select_fillers(set);
                raster_select_wide_lanes(pass >= 2);
                background(0);
                uint32_t seed = uint32_t(1 + kind * 4 + variant);
                auto next = [&seed](float lo, float hi) {
                    seed = seed * 1103515245u + 12345u;
                    return lo + (hi - lo) * float((seed >> 8) & 0xFFFF) / 65535.0f;
                };
                for (int i = 0; i < 240; ++i) {
                    // Small, middling and view-wide triangles; texel ranges inside the
                    // texture, a few times across it, and far off it.
                    const float size = i % 3 == 0 ? 12.0f : i % 3 == 1 ? 90.0f : 700.0f;
                    const float reach = i % 4 == 0 ? 60.0f : i % 4 == 1 ? 600.0f : i % 4 == 2 ? 9000.0f : i % 8 == 3 ? 50000.0f : 200.0f;
                    const float x = next(-40, 600), y = next(-40, 360);
                    const float near = next(0.5f, 40), far = near * (kind == SPAN_KIND_AFFINE ? next(1, 1.5f) : next(1, 90));
                    ScreenCorner c[3];
                    for (ScreenCorner& k : c)
                        k = {x + next(-size, size), y + next(-size, size), next(near, far), next(-reach, reach), next(-reach, reach)};
                    std::sort(std::begin(c), std::end(c), [](const ScreenCorner& a, const ScreenCorner& b) { return a.sy < b.sy; });
                    draw_kind(m, kind, c[0], c[1], c[2]);
                }
                if (kind != SPAN_KIND_AFFINE) {
                    // Raw spans as the set-up hands them on, from no length to the whole row.
                    for (int i = 0; i < 200; ++i) {
                        const int x = int(next(0, 599.9f));
                        const int n = i % 7 == 0 ? int(next(-3, 1)) : std::min(int(next(0, i % 2 ? 40 : 600)), 599 - x);
                        const float w = next(0.01f, 1.0f), reach = i % 3 ? 3.0f : 80.0f;
                        const float left[3] = {w, next(-reach, reach) * w, next(-reach, reach) * w};
                        const float gradient[3] = {next(-w, w) / 700.0f, next(-reach, reach) / 200.0f, next(-reach, reach) / 200.0f};
                        float right[3];
                        for (int k = 0; k < 3; ++k) right[k] = left[k] + gradient[k] * float(n);
                        set_span(m, x, n, left, right, gradient);
                        span_record.destination += (i % 300) * VIEW_WIDTH;
                        span_fillers[kind * 4 + variant]();
                    }
                }
                EXPECT_GT(lit(), VIEW_BYTES / 3) << "kind " << kind << " variant " << variant;
                found[pass] = view_hash();
            }
            if (print) std::printf("kind %d variant %d 0x%016llxull\n", kind, variant, static_cast<unsigned long long>(found[0]));
            for (int pass = 1; pass < passes; ++pass)
                EXPECT_EQ(found[pass], found[0]) << "kind " << kind << " variant " << variant << ": set " << pass % 2
                                                 << (pass >= 2 ? " in wide lanes" : "") << " differs";
            EXPECT_EQ(found[0], stored[kind][variant]) << "kind " << kind << " variant " << variant;
        }
}

// A routine of the sets draws whole halves at once; the same routine reached through
// another function (here one that counts its calls) is called for every row through the
// span record, and both ways give the same pixels.
int forwarded_rows;
template <int Set, int Slot>
void forward_filler() {
    ++forwarded_rows;
    (Set ? span_fillers_family6 : span_fillers_standard)[Slot]();
}

TEST_F(RasterTest, RoutinesGiveTheSamePixelsRowByRowAsByHalves) {
    TestTexture plain(64, 64, 0, [](int u, int v) { return uint8_t(1 + (u * 5 + v * 11) % 250); });
    TestTexture tiled(32, 32, SPAN_VARIANT_TILED | SPAN_VARIANT_TRANSPARENT, [](int u, int v) { return uint8_t((u ^ v) & 3 ? u + 8 * v : 0); });
    const SpanFiller forwards[2][8] = {
        {forward_filler<0, 0>, forward_filler<0, 1>, forward_filler<0, 2>, forward_filler<0, 3>, forward_filler<0, 4>,
         forward_filler<0, 5>, forward_filler<0, 6>, forward_filler<0, 7>},
        {forward_filler<1, 0>, forward_filler<1, 1>, forward_filler<1, 2>, forward_filler<1, 3>, forward_filler<1, 4>,
         forward_filler<1, 5>, forward_filler<1, 6>, forward_filler<1, 7>},
    };
    uint32_t seed = 777;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * float((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    std::vector<std::array<ScreenCorner, 3>> tris;
    for (int i = 0; i < 60; ++i) {
        std::array<ScreenCorner, 3> c;
        const float x = next(-50, 650), y = next(-50, 400), size = i % 2 ? 40.0f : 400.0f, near = next(0.5f, 20);
        for (ScreenCorner& k : c) k = {x + next(-size, size), y + next(-size, size), near * next(1, 80), next(-300, 300), next(-300, 300)};
        std::sort(c.begin(), c.end(), [](const ScreenCorner& a, const ScreenCorner& b) { return a.sy < b.sy; });
        tris.push_back(c);
    }
    for (int set = 0; set < 2; ++set)
        for (int kind : {SPAN_KIND_EVERY_32, SPAN_KIND_ENDS})
            for (const TestTexture* tex : {&plain, &tiled}) {
                auto draw_all = [&](bool forwarded) {
                    raster_select_fillers(set);
                    if (forwarded)
                        for (int slot = 0; slot < 8; ++slot) span_fillers[slot] = forwards[set][slot];
                    forwarded_rows = 0;
                    background(0);
                    for (const auto& c : tris) draw_kind(tex->material, kind, c[0], c[1], c[2]);
                    return view_hash();
                };
                const uint64_t by_halves = draw_all(false);
                EXPECT_EQ(forwarded_rows, 0);
                EXPECT_GT(lit(), VIEW_BYTES / 4);
                EXPECT_EQ(draw_all(true), by_halves) << "set " << set << " kind " << kind;
                EXPECT_GT(forwarded_rows, 2000);
            }
}

TEST_F(RasterTest, FlatFillsCoverBothEndsAndShadeFillsStopBeforeTheRight) {
    const ScreenCorner t = corner(10.2f, 5.1f), m = corner(30.7f, 25.3f), l = corner(12.2f, 40.9f);
    flat_triangle_fill(7, t, m, l);
    std::vector<uint8_t> flat(view_buffer, view_buffer + VIEW_BYTES);
    uint8_t plus_one[256];
    for (int i = 0; i < 256; ++i) plus_one[i] = uint8_t(i + 1);
    background(1);
    shade_triangle_fill(plus_one, t, m, l);
    int rows = 0;
    for (int y = 0; y < VIEW_HEIGHT; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < VIEW_WIDTH; ++x)
            if (flat[size_t(y) * VIEW_WIDTH + size_t(x)] == 7) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        rows++;
        for (int x = 0; x < VIEW_WIDTH; ++x)
            EXPECT_EQ(row(y)[x], x >= first && x < last ? 2 : 1) << "row " << y << " column " << x;
    }
    EXPECT_EQ(rows, 40 - 5);
}

TEST_F(RasterTest, FlatFillEdgesStartHalfAPixelIn) {
    // Corners (100, 100), (120, 102), (101, 104): the long edge moves a quarter pixel a row
    // from x 100.5, the lower short edge -9.5 a row from 120.5, so rows 102 and 103 start
    // at column 101 and row 103 ends at 111 (from x 100 they would start at 100 and end
    // at 110).
    flat_triangle_fill(7, corner(100, 100), corner(120, 102), corner(101, 104));
    EXPECT_TRUE(view_matches(99, 100, {".7..............................",
                                       ".77777777777....................",
                                       "..77777777777777777777..........",
                                       "..77777777777...................",
                                       "................................"}));
}

TEST_F(RasterTest, ScreenTrianglesOffTheViewAreLeftOut) {
    auto pv = [](float x, float y) { return ProjectedVertex{0, 0, 10, x, y, 0}; };
    fill_screen_triangle(5, pv(10, 10), pv(10, 360.0f), pv(100, 50));
    fill_screen_triangle(5, pv(-0.5f, 10), pv(10, 100), pv(100, 50));
    fill_screen_triangle(5, pv(600.0f, 10), pv(10, 100), pv(100, 50));
    EXPECT_EQ(lit(), 0);
    fill_screen_triangle(5, pv(100, 50), pv(10, 100), pv(10, 10));  // any order
    EXPECT_GT(lit(), 1000);
    EXPECT_EQ(at(30, 50), 5);
}

TEST_F(RasterTest, WaveFillsRepeatTheEdgeColumnsWherePixelsShiftPastThem) {
    for (int y = 0; y < VIEW_HEIGHT; ++y)
        for (int x = 0; x < VIEW_WIDTH; ++x) row(y)[x] = uint8_t(1 + x % 200);
    game_state.frame_counter = 5;
    const std::vector<uint8_t> before(view_buffer, view_buffer + VIEW_BYTES);
    wave_triangle_fill(corner(0, 0), corner(599.9f, 100), corner(0, 200));
    const int base = 5 & 0x3FF;
    bool left_seen = false;
    for (int y = 0; y < 150; ++y) {
        const int s = wave_table[base + y];
        // Column 0 lies in every row's span; where the shift reaches left it repeats itself.
        EXPECT_EQ(row(y)[0], before[size_t(y) * VIEW_WIDTH + size_t(std::max(s, 0))]) << y;
        if (s < -1) {
            EXPECT_EQ(row(y)[1], row(y)[0]) << y;
            left_seen = true;
        }
    }
    EXPECT_TRUE(left_seen);
    // A triangle whose first and last rows are the same changes nothing.
    const std::vector<uint8_t> now(view_buffer, view_buffer + VIEW_BYTES);
    wave_triangle_fill(corner(0, 300.2f), corner(100, 300.5f), corner(0, 300.9f));
    EXPECT_EQ(std::memcmp(now.data(), view_buffer, VIEW_BYTES), 0);
}

TEST_F(RasterTest, WaveRowsTakeTheirOffsetFromTheFrameCountAndTheTopRow) {
    // Row r of a triangle whose top row is 40 takes wave entry ((frame + 40) AND 0x3FF) + r.
    for (int y = 0; y < VIEW_HEIGHT; ++y)
        for (int x = 0; x < VIEW_WIDTH; ++x) row(y)[x] = uint8_t(1 + x % 200);
    const std::vector<uint8_t> before(view_buffer, view_buffer + VIEW_BYTES);
    for (int frame : {5, 1000}) {
        std::memcpy(view_buffer, before.data(), VIEW_BYTES);
        game_state.frame_counter = frame;
        wave_triangle_fill(corner(100, 40), corner(500, 40.5f), corner(100, 240));
        const int base = (frame + 40) & 0x3FF;
        int shifted = 0;
        for (int r = 0; r < 150; ++r) {
            const int y = 40 + r, s = wave_table[base + r];
            EXPECT_EQ(row(y)[200], before[size_t(y) * VIEW_WIDTH + size_t(200 + s)]) << "frame " << frame << " row " << y;
            shifted += s != 0;
        }
        EXPECT_GT(shifted, 50) << frame;
    }
}

class BackdropTest : public RasterTest {
protected:
    std::vector<uint8_t> pixels;
    // A panorama of 16 x 8 (rows of 20), and its second one behind it when second is set.
    void panorama(bool second, size_t bytes = 0) {
        pixels.assign(bytes ? bytes : size_t(20 * 8 * (second ? 2 : 1)), 0);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(100 + i % 150);
        SkyPanorama& s = sky_panorama;
        s = SkyPanorama{};
        s.width = 16;
        s.height = 8;
        s.colour_above = 0x01010101;
        s.colour_below = 0x02020202;
        s.second_on = second;
        s.second_colour_above = 0x03030303;
        s.second_colour_below = 0x04040404;
        s.pixels = pixels.data();
        s.pixel_bytes = uint32_t(pixels.size());
        s.column = 3;
    }
};

TEST_F(BackdropTest, BackgroundTrianglesShowAMirroredBandOfThePanorama) {
    panorama(false);
    // Offset -44 from row 0: panorama row 8 - y, so rows 0-1 are below, 2-8 the panorama
    // rows 6..0 and rows from 9 above.
    background_triangle_fill(-44, corner(0, 0), corner(599.9f, 0.5f), corner(0, 30));
    EXPECT_EQ(at(2, 0), 2);
    EXPECT_EQ(at(2, 1), 2);
    for (int y = 2; y <= 8; ++y) EXPECT_EQ(at(2, y), pixels[size_t(8 - y) * 20 + 3 + 2]) << y;
    EXPECT_EQ(at(2, 9), 1);
    EXPECT_EQ(at(2, 20), 1);
}

TEST_F(BackdropTest, TheSecondPanoramaUsesItsOwnPixelsAndColours) {
    panorama(true);
    background_triangle_fill(-44, corner(0, 0), corner(599.9f, 0.5f), corner(0, 30));
    EXPECT_EQ(at(2, 0), 4);
    for (int y = 2; y <= 8; ++y) EXPECT_EQ(at(2, y), pixels[160 + size_t(8 - y) * 20 + 3 + 2]) << y;
    EXPECT_EQ(at(2, 9), 3);
    // A second panorama that was not stored reads as its colour below, and nothing past
    // the stored pixels is read.
    panorama(true, 20 * 8 + 7);
    background_triangle_fill(-44, corner(0, 0), corner(599.9f, 0.5f), corner(0, 30));
    EXPECT_EQ(at(2, 4), 4);
    EXPECT_EQ(at(500, 4), 4);
}

}  // namespace

namespace {

// What the pixel trace was told, as a count of traced pixels per view byte and kind.
struct TraceRecord {
    std::vector<uint8_t> layers[4];
    bool outside = false;  // a run that did not lie inside the view
};
TraceRecord* trace_record;

void record_trace(PixelRun kind, const uint8_t* destination, int count) {
    TraceRecord& r = *trace_record;
    const int64_t first = destination - view_buffer;
    if (count <= 0 || first < 0 || first + count > VIEW_BYTES) {
        r.outside = true;
        return;
    }
    for (int i = 0; i < count; ++i) ++r.layers[int(kind)][size_t(first + i)];
}

// The trace tells each pixel a routine writes once, with the kind of work it was: the
// frame benchmarks replay a frame's pixel work from it.
TEST_F(BackdropTest, ThePixelTraceTellsEveryPixelTheFillsWriteOnce) {
    TestTexture plain(64, 64, 0, [](int u, int v) { return uint8_t(1 + (u + 3 * v) % 200); });
    TestTexture tiled(32, 32, SPAN_VARIANT_TILED, [](int u, int v) { return uint8_t(1 + (u ^ v)); });
    uint8_t remap[256];
    for (int i = 0; i < 256; ++i) remap[i] = uint8_t(255 - i);
    panorama(false);
    const ScreenCorner t = corner(300, -20, 10, 0, 0), m = corner(620, 150, 20, 63, 5), l = corner(-15, 350, 30, 9, 63);
    constexpr int textured = 1 << int(PixelRun::Textured), remapped = 1 << int(PixelRun::Remapped);
    constexpr int copied = 1 << int(PixelRun::Copied), filled = 1 << int(PixelRun::Filled);
    struct Case {
        const char* what;
        int kinds;  // the kinds of run the fill may tell
        std::function<void()> draw;
    } cases[] = {
        {"every 32 columns", textured, [&] { draw_kind(plain.material, SPAN_KIND_EVERY_32, t, m, l); }},
        {"span ends", textured, [&] { draw_kind(tiled.material, SPAN_KIND_ENDS, t, m, l); }},
        {"affine", textured, [&] { draw_kind(tiled.material, SPAN_KIND_AFFINE, t, m, l); }},
        {"flat", filled, [&] { flat_triangle_fill(7, t, m, l); }},
        {"shade", remapped, [&] { shade_triangle_fill(remap, t, m, l); }},
        {"wave", copied, [&] { wave_triangle_fill(t, m, l); }},
        {"backdrop", copied | filled, [&] { background_triangle_fill(-44, t, m, l); }},
        {"sky", copied | filled, [&] { sky_draw(nullptr, VIEW_WIDTH, VIEW_HEIGHT); }},
    };
    for (const Case& c : cases)
        for (int set = 0; set < 2; ++set) {
            raster_select_fillers(set);
            // Columns of their own, so that a shifted or remapped pixel shows as changed.
            std::vector<uint8_t> before(VIEW_BYTES);
            for (int i = 0; i < VIEW_BYTES; ++i) before[size_t(i)] = uint8_t(i % VIEW_WIDTH % 97);
            std::memcpy(view_buffer, before.data(), VIEW_BYTES);
            TraceRecord r;
            for (auto& layer : r.layers) layer.assign(VIEW_BYTES, 0);
            trace_record = &r;
            pixel_trace = record_trace;
            c.draw();
            pixel_trace = nullptr;
            EXPECT_FALSE(r.outside) << c.what;
            int changed = 0, missed = 0, twice = 0, other = 0;
            for (int i = 0; i < VIEW_BYTES; ++i) {
                int told = 0;
                for (int k = 0; k < 4; ++k) {
                    told += r.layers[k][size_t(i)];
                    if (!(c.kinds >> k & 1)) other += r.layers[k][size_t(i)];
                }
                twice += told > 1;
                if (view_buffer[i] != before[size_t(i)]) {
                    ++changed;
                    missed += told == 0;
                }
            }
            EXPECT_GT(changed, 20000) << c.what;
            EXPECT_EQ(missed, 0) << c.what << " set " << set;
            EXPECT_EQ(twice, 0) << c.what << " set " << set;
            EXPECT_EQ(other, 0) << c.what << " set " << set;
        }
}

}  // namespace
