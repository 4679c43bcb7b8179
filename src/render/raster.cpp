#include "render/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/config.h"
#include "platform/game_state.h"
#include "platform/maths.h"
#include "platform/simd.h"
#include "render/camera_record.h"
#include "render/view.h"

float reciprocal_table[RECIPROCAL_ENTRIES];
namespace {
// Each reciprocal as an integer times a power of two: mantissa x 2^-shift.
struct ExactReciprocal {
    int64_t mantissa;
    // 2e9 x 2^shift, the product below which a step stays inside 2e9; past 2^62 no product
    // of a 33-bit difference and a mantissa reaches it.
    int64_t step_limit;
    int shift;
};
ExactReciprocal exact_reciprocal[RECIPROCAL_ENTRIES];
}  // namespace
int8_t wave_table[WAVE_ENTRIES];
SpanRecord span_record;
HalfTriangle half_triangle;

namespace {

// Four lanes through the compilers' vector extensions.  Each lane does the same IEEE
// single or integer operation as the scalar code would, so the results are the same on
// every compiler (no lane ever takes a value a conversion cannot hold).
using f32x4 = float __attribute__((vector_size(16)));
using i32x4 = int32_t __attribute__((vector_size(16)));
using u32x4 = uint32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline f32x4 splat(float v) { return f32x4{v, v, v, v}; }

// Bit i set where lane i of a comparison's result is set.
[[gnu::always_inline]] inline int lane_bits(i32x4 m) {
#if defined(__SSE__)
    return __builtin_ia32_movmskps((f32x4)m);
#else
    return (m[0] & 1) | (m[1] & 2) | (m[2] & 4) | (m[3] & 8);
#endif
}

// Scaling by a power of two is exact; the floor is taken by hand so no rounding mode or
// compiler choice can change it.  Values inside 32 bits stay in float.
[[gnu::always_inline]] inline int32_t fixed_floor_fast(float value, int bits) {
    const float f = value * float(int64_t(1) << bits);
    if (f > -2147483520.0f && f < 2147483520.0f) {
        const int32_t i = int32_t(f);
        return float(i) > f ? i - 1 : i;
    }
    return fixed_floor(value, bits);
}

}  // namespace

namespace {

// fixed_floor_fast of four lanes at once, lane i scaled by 2^Bi.
template <int B0, int B1, int B2, int B3>
[[gnu::always_inline]] inline i32x4 fixed_floor4(f32x4 value) {
    const f32x4 scaled = value * f32x4{float(1 << B0), float(1 << B1), float(1 << B2), float(1 << B3)};
    const f32x4 limit = splat(2147483520.0f);
    const i32x4 in = (scaled > -limit) & (scaled < limit);
    if (lane_bits(in) != 15) [[unlikely]]
        return i32x4{fixed_floor_fast(value[0], B0), fixed_floor_fast(value[1], B1), fixed_floor_fast(value[2], B2),
                     fixed_floor_fast(value[3], B3)};
    const i32x4 i = __builtin_convertvector(scaled, i32x4);
    return i + (__builtin_convertvector(i, f32x4) > scaled);
}

}  // namespace

int32_t fixed_floor(float value, int bits) {
    const double d = double(value) * double(int64_t(1) << bits);
    if (!(d > -9.0e18 && d < 9.0e18)) return 0;
    int64_t i = int64_t(d);
    if (double(i) > d) --i;
    return int32_t(uint32_t(uint64_t(i)));
}

void raster_tables_init() {
    reciprocal_table[0] = 1.0f;
    for (int i = 1; i < RECIPROCAL_ENTRIES; ++i) reciprocal_table[i] = 1.0f / float(i);
    for (int i = 0; i < RECIPROCAL_ENTRIES; ++i) {
        int e = 0;
        const float m = std::frexp(reciprocal_table[i], &e);
        ExactReciprocal& r = exact_reciprocal[i];
        r.mantissa = int64_t(std::ldexp(m, 24));
        r.shift = 24 - e;
        r.step_limit = r.shift < 31 ? int64_t(2000000000) << r.shift : INT64_MAX;
    }
    for (int i = 0; i < WAVE_ENTRIES; ++i) {
        const float a = sin_deg(float(i) * 5.625f);    // i x 360 / 64
        const float b = sin_deg(float(i) * 1.40625f);  // i x 360 / 256
        wave_table[i] = int8_t(int(a * (b * 4.0f)));
    }
}

void raster_select_fillers(int flag) {
    std::memcpy(span_fillers, flag ? span_fillers_family6 : span_fillers_standard, sizeof span_fillers);
}

namespace {

constexpr int LAST_COLUMN = VIEW_WIDTH - 1;

int trunc_int(float v) {
    if (!(v > -1.0e9f && v < 1.0e9f)) return v > 0 ? 1000000000 : -1000000000;
    return int(v);
}

int floor_int(float v) {
    const int i = trunc_int(v);
    return float(i) > v ? i - 1 : i;
}

// The texture of a material as the span routines read it; false when it has no texels.
// vshift is the number of fraction bits of v in the routine (12 or 16).
bool span_texture_of(const Material& m, int vshift, SpanTexture& out) {
    const uint8_t* texels = material_texels(m);
    if (!texels) return false;
    const uint64_t reach = material_texel_reach(m);
    const int j = std::clamp(m.log2_width, 0, 12);
    const int64_t width = std::clamp<int64_t>(m.width, 0, int64_t(1) << j);
    if (width <= 0 || reach < uint64_t(width)) return false;
    const int64_t rows = std::min<int64_t>(int64_t((reach - uint64_t(width)) >> j) + 1, 32767);
    out.texels = texels;
    out.log2_width = j;
    // The masks are disjoint bit ranges, so their union stays below the reach.
    out.wrap_mask = uint32_t(m.u_mask | m.v_mask) & uint32_t(std::min<uint64_t>(reach - 1, 0xFFFFFFFFu));
    out.size = int64_t(std::min<uint64_t>(reach, uint64_t(INT32_MAX)));
    out.u_limit = int32_t((width << 16) - 1);
    out.v_limit = int32_t(std::min<int64_t>((rows << vshift) - 1, INT32_MAX));
    return true;
}

// ---- the pixel runs ----
//
// A run of pixels is drawn in two passes: the texel offsets of its pixels are worked out
// four at a time into a buffer, then the texels at those offsets are read and written.
// A row of a perspective span is one run however many segments it has, so that the
// row's reads and writes loop once.

template <int VShift>
[[gnu::always_inline]] inline uint32_t texel_offset(uint32_t u, uint32_t v, int j) {
    return (uint32_t(int32_t(v) >> VShift) << j) + uint32_t(int32_t(u) >> 16);
}

// Texel 0 of a transparent texture leaves the pixel as it was.  The pixel is written back
// all the same, so that the loops do not branch on the texels.
template <bool Transparent>
[[gnu::always_inline]] inline void put(uint8_t* dst, uint8_t c) {
    if constexpr (Transparent)
        *dst = uint8_t(c | (*dst & uint8_t(-int(c == 0))));
    else
        *dst = c;
}

// Steps of the four lanes from the first: 0, 1, 2 and 3 pixel steps.
struct LaneSteps {
    u32x4 u, v;
};

// 0, d, 2d and 3d from d in every lane and 2d in every lane.
[[gnu::always_inline]] inline u32x4 lane_multiples(uint32_t d) {
    const u32x4 one = u32x4{} + d;
    return (one & u32x4{0, ~0u, 0, ~0u}) + ((one + one) & u32x4{0, 0, ~0u, ~0u});
}

[[gnu::always_inline]] inline LaneSteps lane_steps(uint32_t du, uint32_t dv) {
    return {lane_multiples(du), lane_multiples(dv)};
}

// Both ends in 0..limit (limit is never negative).
[[gnu::always_inline]] inline bool stays_inside(uint32_t start, uint32_t step, int count, int32_t limit) {
    const int64_t last = int64_t(int32_t(start)) + int64_t(int32_t(step)) * int64_t(count - 1);
    return start <= uint32_t(limit) && uint64_t(last) <= uint64_t(limit);
}

// Every texel offset of a run lies in the texture's storage.  The positions move evenly
// while neither wraps in 32 bits, so the offsets lie between those of the corners of the
// box the run's two ends span.
template <int VShift>
[[gnu::always_inline]] inline bool run_in_storage(uint32_t u, uint32_t v, uint32_t du, uint32_t dv, int count,
                                                  const SpanTexture& t) {
    const int64_t u0 = int32_t(u), u1 = u0 + int64_t(int32_t(du)) * (count - 1);
    const int64_t v0 = int32_t(v), v1 = v0 + int64_t(int32_t(dv)) * (count - 1);
    if (u1 != int64_t(int32_t(u1)) || v1 != int64_t(int32_t(v1))) return false;
    const int64_t width = int64_t(1) << t.log2_width;
    const int64_t lo = (std::min(v0, v1) >> VShift) * width + (std::min(u0, u1) >> 16);
    const int64_t hi = (std::max(v0, v1) >> VShift) * width + (std::max(u0, u1) >> 16);
    return lo >= 0 && hi < t.size;
}

// Where an untiled texture is read at one position: the texel at its offset, read straight
// on into the next row where u passes the width; a read that would leave the storage
// takes the texel nearest to the position inside the texture instead.
template <int VShift>
[[gnu::always_inline]] inline uint32_t untiled_index(uint32_t u, uint32_t v, const SpanTexture& t) {
    const int64_t offset = int64_t(int32_t(v) >> VShift) * (int64_t(1) << t.log2_width) + (int32_t(u) >> 16);
    if (offset >= 0 && offset < t.size) return uint32_t(offset);
    const uint32_t cu = uint32_t(std::clamp<int64_t>(int32_t(u), 0, t.u_limit));
    const uint32_t cv = uint32_t(std::clamp<int64_t>(int32_t(v), 0, t.v_limit));
    return texel_offset<VShift>(cu, cv, t.log2_width);
}

// Where the variant reads at one position.
template <bool Tiled, int VShift>
[[gnu::always_inline]] inline uint32_t texel_index(uint32_t u, uint32_t v, const SpanTexture& t) {
    if constexpr (Tiled) return texel_offset<VShift>(u, v, t.log2_width) & t.wrap_mask;
    return untiled_index<VShift>(u, v, t);
}

// An untiled run that reaches out of the storage somewhere: each offset on its own.
template <int VShift>
[[gnu::noinline]] void offsets_guarded(uint32_t* out, int count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv,
                                       const SpanTexture& t) {
    for (int k = 0; k < count; ++k, u += du, v += dv) out[k] = untiled_index<VShift>(u, v, t);
}

// Offsets a row's run may need: a whole row, the last offset repeated, and seven more
// that a group of four or eight may write or read past the end.
constexpr int RUN_OFFSETS = VIEW_WIDTH + 8;

// The offsets of a run a vector at a time (V, with S its signed lanes), from the positions
// of its first lanes and the steps of a whole vector.  Up to a vector's
// lanes less one are written past count, which nothing reads.
template <bool Tiled, int VShift, typename V, typename S>
[[gnu::always_inline]] inline void run_offsets_by(uint32_t* out, int count, const V& first_u, const V& first_v,
                                                  uint32_t step_u, uint32_t step_v, const SpanTexture& t) {
    constexpr int LANES = int(sizeof(V) / sizeof(uint32_t));
    V pu = first_u, pv = first_v;
    const int j = t.log2_width;
    const V mask = V{} + (Tiled ? t.wrap_mask : 0xFFFFFFFFu);
    const V su = V{} + step_u, sv = V{} + step_v;
    for (int k = 0; k < count; k += LANES) {
        V o = ((V)((S)pv >> VShift) << j) + (V)((S)pu >> 16);
        if constexpr (Tiled) o &= mask;
        __builtin_memcpy(out + k, &o, sizeof o);
        pu += su;
        pv += sv;
    }
}

// count pixels from dst, walking right (Dir 1) or left (Dir -1), from the texels at the
// offsets.  Four texels are read before four pixels are written; a run that is no
// multiple of four ends with its last four pixels again, which get the texels they have.
template <bool Transparent, int Dir>
[[gnu::always_inline]] inline void gather_run(uint8_t* dst, const uint32_t* off, int count, const uint8_t* tx) {
    auto group = [&](int k) __attribute__((always_inline)) {
        const uint8_t c0 = tx[off[k]], c1 = tx[off[k + 1]], c2 = tx[off[k + 2]], c3 = tx[off[k + 3]];
        put<Transparent>(dst + Dir * k, c0);
        put<Transparent>(dst + Dir * (k + 1), c1);
        put<Transparent>(dst + Dir * (k + 2), c2);
        put<Transparent>(dst + Dir * (k + 3), c3);
    };
    if (count < 4) {
        for (int k = 0; k < count; ++k) put<Transparent>(dst + Dir * k, tx[off[k]]);
        return;
    }
    int k = 0;
    for (; k + 4 <= count; k += 4) group(k);
    if (k < count) group(count - 4);
}

// ---- perspective routines ----

// floor((to - from) x reciprocal_table[entry]), taken exactly: the 33-bit difference times
// the reciprocal's 24-bit mantissa is a whole number below 2^57, whose floor is an
// arithmetic shift.  A step of 2e9 or more either way is 0.
[[gnu::always_inline]] inline int32_t segment_step(int32_t from, int32_t to, int entry) {
    const ExactReciprocal& r = exact_reciprocal[entry];
    const int64_t product = (int64_t(to) - int64_t(from)) * r.mantissa;
    if (!(product > -r.step_limit && product < r.step_limit)) return 0;
    return int32_t(product >> r.shift);
}

// Every segment a view row can hold: the first ends within 32 columns, the rest of 598
// columns needs 19 more.
constexpr int ROW_SEGMENTS = 20;

// Four rows of a half, one a lane, planned side by side: the segment ends of all four
// are stepped, divided through and converted together, each lane doing what the row's
// own routine does.
constexpr int BATCH_ROWS = 4;

struct RowBatch {
    uint8_t* destination[BATCH_ROWS];  // null for a lane without a row to draw
    i32x4 x, n;                        // column of the left end; trunc(right x) - trunc(left x)
    f32x4 left[3], right[3];           // 1/z, u/z, v/z at the two ends
};

// u and v of four ends (one a lane) divided through: z = 1 / (1/z), u = (u/z) z in 16.16
// and v = (v/z) z in 20.12.
[[gnu::always_inline]] inline void divide_through4(const f32x4 f[3], i32x4& u, i32x4& v) {
    const f32x4 z = splat(1.0f) / f[0];
    u = fixed_floor4<16, 16, 16, 16>(f[1] * z);
    v = fixed_floor4<12, 12, 12, 12>(f[2] * z);
}

// One pixel, for a span of no length.
template <bool Transparent, bool Tiled>
[[gnu::always_inline]] inline void draw_one_pixel(uint8_t* dst, uint32_t u, uint32_t v, const SpanTexture& t) {
    put<Transparent>(dst, t.texels[texel_index<Tiled, 12>(u, v, t)]);
    trace_pixels(PixelRun::Textured, dst, 1);
}

// The run of a row whose count pixels have their offsets: the pixel after them repeats
// the texel of the last one.
template <bool Transparent>
[[gnu::always_inline]] inline void draw_row_run(uint8_t* dst, uint32_t* off, int count, const SpanTexture& t) {
    // The row is written in whole groups of four, up to three pixels past its end (into
    // the next row, or the guard row below the view), which are put back as they were:
    // one loop of a length that does not depend on the row's length modulo four.
    for (int k = count; k < count + 4; ++k) off[k] = off[count - 1];
    uint32_t after;
    __builtin_memcpy(&after, dst + count + 1, sizeof after);
    const uint8_t* const tx = t.texels;
    for (int k = 0; k <= count; k += 4) {
        const uint8_t c0 = tx[off[k]], c1 = tx[off[k + 1]], c2 = tx[off[k + 2]], c3 = tx[off[k + 3]];
        put<Transparent>(dst + k, c0);
        put<Transparent>(dst + k + 1, c1);
        put<Transparent>(dst + k + 2, c2);
        put<Transparent>(dst + k + 3, c3);
    }
    __builtin_memcpy(dst + count + 1, &after, sizeof after);
    trace_pixels(PixelRun::Textured, dst, count + 1);
}

// ---- the same runs in wide lanes ----
//
// Where the processor has 8-lane vectors (chosen when the program runs), the rows twins
// and the affine rows form their texel offsets eight at a time: a whole segment of 32
// columns in four turns, which loses less to the turns' ends than eight of four.  Each lane
// does what the four-lane code does for its pixel, so the pixels are the same.  (Sixteen
// lanes, where the processor has them, were no quicker than eight; gathering the texels
// sixteen at a time was slower than reading them one by one.)

// The wide entry points are compiled for AVX2 (elsewhere their eight lanes are plain
// vector code, never chosen).
#if defined(__x86_64__)
#define WIDE_LANES gnu::target("avx2")
#else
#define WIDE_LANES gnu::hot
#endif
using u32x8 = uint32_t __attribute__((vector_size(32)));
using i32x8 = int32_t __attribute__((vector_size(32)));

bool wide_lanes = cpu_has_avx2();

// The texel offsets of count pixels from (u, v), stepping by (du, dv), into out, four at
// a time (lanes are lane_steps(du, dv)) or eight at a time.
template <bool Tiled, int VShift, bool Wide>
[[gnu::always_inline]] inline void run_offsets(uint32_t* out, int count, uint32_t u, uint32_t v, uint32_t du,
                                               uint32_t dv, const LaneSteps& lanes, const SpanTexture& t) {
    // Most untiled runs stay inside the texture's sides, which is quicker to see.
    if (!Tiled && !(stays_inside(u, du, count, t.u_limit) && stays_inside(v, dv, count, t.v_limit)) &&
        !run_in_storage<VShift>(u, v, du, dv, count, t)) [[unlikely]] {
        offsets_guarded<VShift>(out, count, u, v, du, dv, t);
        return;
    }
    if constexpr (Wide) {
        const u32x8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
        run_offsets_by<Tiled, VShift, u32x8, i32x8>(out, count, u + lane * du, v + lane * dv, 8 * du, 8 * dv, t);
    } else {
        run_offsets_by<Tiled, VShift, u32x4, i32x4>(out, count, u + lanes.u, v + lanes.v, 4 * du, 4 * dv, t);
    }
}

// A batch planned: every lane's exact u and v at its segment ends, worked out before any
// of its pixels is written, so that the divisions of one batch overlap the pixels of the
// one before.
struct BatchPlan {
    uint8_t* destination[BATCH_ROWS];
    i32x4 x, n;
    // Every 32 columns: the ends of segment k of every lane in entry k (a lane without a
    // segment k repeats its last end).  Span ends: entries 0 and 1 hold the two ends.
    i32x4 eu[ROW_SEGMENTS + 1], ev[ROW_SEGMENTS + 1];
};

[[gnu::always_inline]] inline void plan_rows(const RowBatch& b, BatchPlan& p) {
    for (int r = 0; r < BATCH_ROWS; ++r) p.destination[r] = b.destination[r];
    p.x = b.x;
    p.n = b.n;
}

// The batch's rows cut every 32 columns: the segment ends of each lane are stepped from
// its left end by the gradients times the segment's length (the x32 gradients for whole
// segments) and divided through.  With Whole32 the x32 gradients are the gradients times
// 32, as the set-up makes them, so every segment steps by the gradients times its length.
template <bool Whole32>
void plan_every_32(const RowBatch& b, f32x4 g, f32x4 g32, BatchPlan& p) {
    plan_rows(b, p);
    f32x4 f[3] = {b.left[0], b.left[1], b.left[2]};
    i32x4 n = b.n;
    const i32x4 zero = {}, whole = i32x4{} + 32;
    i32x4 length = whole - (b.x & 31);
    length = length < n ? length : n;
    length = length > zero ? length : zero;
    const f32x4 gl[3] = {splat(g[0]), splat(g[1]), splat(g[2])};
    const f32x4 gw[3] = {splat(g32[0]), splat(g32[1]), splat(g32[2])};
    for (int k = 0;; ++k) {
        divide_through4(f, p.eu[k], p.ev[k]);
        if (!lane_bits(length > zero)) break;
        const f32x4 lf = __builtin_convertvector(length, f32x4);
        if constexpr (Whole32) {
            for (int i = 0; i < 3; ++i) f[i] += gl[i] * lf;
        } else {
            const i32x4 is_whole = length == whole;
            for (int i = 0; i < 3; ++i) {
                const i32x4 by_length = (i32x4)(gl[i] * lf), by_whole = (i32x4)gw[i];
                f[i] += (f32x4)((by_whole & is_whole) | (by_length & ~is_whole));
            }
        }
        n -= length;
        length = n < whole ? n : whole;
        length = length > zero ? length : zero;
    }
}

// Each segment steps from its start to its end.
template <bool Transparent, bool Tiled, bool Wide>
void draw_every_32(const BatchPlan& p, const SpanTexture& t) {
    uint32_t off[RUN_OFFSETS];
    for (int r = 0; r < BATCH_ROWS; ++r) {
        if (!p.destination[r]) continue;
        uint32_t u = uint32_t(p.eu[0][r]), v = uint32_t(p.ev[0][r]);
        const int total = p.n[r];
        if (total <= 0) {
            draw_one_pixel<Transparent, Tiled>(p.destination[r], u, v, t);
            continue;
        }
        int done = 0, len = std::min(32 - (p.x[r] & 31), total);
        for (int i = 1; done < total; ++i) {
            const int32_t nu = p.eu[i][r], nv = p.ev[i][r];
            // (For 32 the reciprocal is exact, and the step the difference shifted down by 5.)
            const uint32_t du = uint32_t(segment_step(int32_t(u), nu, len));
            const uint32_t dv = uint32_t(segment_step(int32_t(v), nv, len));
            run_offsets<Tiled, 12, Wide>(off + done, len, u, v, du, dv, lane_steps(du, dv), t);
            done += len;
            len = std::min(32, total - done);
            u = uint32_t(nu);
            v = uint32_t(nv);
        }
        draw_row_run<Transparent>(p.destination[r], off, total, t);
    }
}

// The batch's rows exact at their two ends.
void plan_ends(const RowBatch& b, BatchPlan& p) {
    plan_rows(b, p);
    divide_through4(b.left, p.eu[0], p.ev[0]);
    divide_through4(b.right, p.eu[1], p.ev[1]);
}

// Each row one segment stepped by (right - left) / (n + 2).
template <bool Transparent, bool Tiled, bool Wide>
void draw_ends(const BatchPlan& p, const SpanTexture& t) {
    uint32_t off[RUN_OFFSETS];
    for (int r = 0; r < BATCH_ROWS; ++r) {
        if (!p.destination[r]) continue;
        const int n = p.n[r];
        const int32_t lu = p.eu[0][r], lv = p.ev[0][r], ru = p.eu[1][r], rv = p.ev[1][r];
        if (n <= 0) {
            draw_one_pixel<Transparent, Tiled>(p.destination[r], uint32_t(lu), uint32_t(lv), t);
            continue;
        }
        const int e = std::min(n + 2, RECIPROCAL_ENTRIES - 1);
        const uint32_t du = uint32_t(segment_step(lu, ru, e)), dv = uint32_t(segment_step(lv, rv, e));
        run_offsets<Tiled, 12, Wide>(off, n, uint32_t(lu), uint32_t(lv), du, dv, lane_steps(du, dv), t);
        draw_row_run<Transparent>(p.destination[r], off, n, t);
    }
}

f32x4 span_values(const float f[3]) { return f32x4{f[0], f[1], f[2], 0.0f}; }

// The span record as a batch of one row; the other lanes repeat it but draw nothing.
RowBatch span_record_batch() {
    const SpanRecord& s = span_record;
    RowBatch b;
    b.destination[0] = s.destination;
    for (int r = 1; r < BATCH_ROWS; ++r) b.destination[r] = nullptr;
    b.x = i32x4{} + s.x;
    b.n = i32x4{} + s.n;
    for (int i = 0; i < 3; ++i) {
        b.left[i] = splat(s.left[i]);
        b.right[i] = splat(s.right[i]);
    }
    return b;
}

template <bool Transparent, bool Tiled, int Set>
void persp_span_ends() {
    BatchPlan p;
    plan_ends(span_record_batch(), p);
    draw_ends<Transparent, Tiled, false>(p, span_record.texture);
}

// The x32 gradients are the gradients times 32 (in every lane, so no lane is a NaN).
bool whole_32(f32x4 g, f32x4 g32) { return lane_bits((i32x4)(g * splat(32.0f)) == (i32x4)g32) == 15; }

template <bool Transparent, bool Tiled, int Set>
void persp_every_32() {
    const SpanRecord& s = span_record;
    const f32x4 g = span_values(s.gradient), g32 = span_values(s.gradient32);
    BatchPlan p;
    if (whole_32(g, g32))
        plan_every_32<true>(span_record_batch(), g, g32, p);
    else
        plan_every_32<false>(span_record_batch(), g, g32, p);
    draw_every_32<Transparent, Tiled, false>(p, s.texture);
}

// ---- the perspective rows of a triangle ----

// One edge of a perspective triangle: x and the three values (lanes 0-3), stepped per row.
struct PerspEdge {
    f32x4 p, d;
    void start(f32x4 p0, f32x4 p1, int rows) {
        p = p0;
        d = (p1 - p0) / splat(float(rows));
    }
    void step() { p += d; }
    void skip(int rows) { p += d * splat(float(rows)); }
};

// The span of one row between two edges, as the set-up hands it on; false when the row
// shows nothing of the triangle.
struct RowSpan {
    uint8_t* destination;
    int x, n;
    f32x4 left, right;  // 1/z, u/z, v/z in lanes 0-2
};

[[gnu::always_inline]] inline bool row_span(int y, const PerspEdge& left, const PerspEdge& right, RowSpan& out) {
    if (y < 0 || y >= VIEW_HEIGHT) return false;
    int lx = trunc_int(left.p[0]);
    int rx = trunc_int(right.p[0]);
    if (rx < 0 || lx > LAST_COLUMN) return false;
    lx = std::max(lx, 0);
    rx = std::min(rx, LAST_COLUMN);
    out.destination = view_buffer + y * VIEW_PITCH + lx;
    out.x = lx;
    out.n = rx - lx;
    out.left = f32x4{left.p[1], left.p[2], left.p[3], 0.0f};
    out.right = f32x4{right.p[1], right.p[2], right.p[3], 0.0f};
    return true;
}

// Rows above the view are stepped over at once; returns the first row left.
int skip_rows_above(int y, int end, PerspEdge& long_edge, PerspEdge& short_edge) {
    if (y >= 0) return y;
    const int skip = std::min(end, 0) - y;
    long_edge.skip(skip);
    short_edge.skip(skip);
    return y + skip;
}

// The half through the span record, one call of the slot's routine a row.
void persp_half(int y, int end, PerspEdge& long_edge, PerspEdge& short_edge, bool long_left, SpanFiller filler) {
    y = skip_rows_above(y, end, long_edge, short_edge);
    for (end = std::min(end, VIEW_HEIGHT); y < end; ++y) {
        RowSpan row;
        if (row_span(y, long_left ? long_edge : short_edge, long_left ? short_edge : long_edge, row)) {
            SpanRecord& s = span_record;
            s.destination = row.destination;
            s.x = row.x;
            s.n = row.n;
            for (int i = 0; i < 3; ++i) {
                s.left[i] = row.left[i];
                s.right[i] = row.right[i];
            }
            filler();
        }
        long_edge.step();
        short_edge.step();
    }
}

// The four edge points p[0..3] (x, 1/z, u/z, v/z) as x, 1/z, u/z and v/z of four lanes.
[[gnu::always_inline]] inline void transpose4(const f32x4 p[4], f32x4 out[4]) {
    const f32x4 t0 = __builtin_shufflevector(p[0], p[1], 0, 4, 1, 5), t1 = __builtin_shufflevector(p[2], p[3], 0, 4, 1, 5);
    const f32x4 t2 = __builtin_shufflevector(p[0], p[1], 2, 6, 3, 7), t3 = __builtin_shufflevector(p[2], p[3], 2, 6, 3, 7);
    out[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    out[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    out[3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// trunc_int of four lanes.
[[gnu::always_inline]] inline i32x4 trunc_int4(f32x4 v) {
    const i32x4 in = (v > splat(-1.0e9f)) & (v < splat(1.0e9f));
    const i32x4 out = (v > splat(0.0f)) ? i32x4{} + 1000000000 : i32x4{} - 1000000000;
    return in ? __builtin_convertvector(v, i32x4) : out;
}

// The same half drawn by the rows twin of one of this file's routines, four rows at a
// time, with the same pixels as the routine gives row by row.
// (Not forced inline: the four-lane body is then compiled as a function of its own, as
// it always was, and only the wide entry points draw it into themselves.)
template <bool Transparent, bool Tiled, bool Ends, bool Wide>
inline void persp_rows_in(int y, int end, PerspEdge& long_edge_out, PerspEdge& short_edge_out, bool long_left) {
    const SpanRecord& s = span_record;
    const SpanTexture t = s.texture;
    const f32x4 g = span_values(s.gradient), g32 = span_values(s.gradient32);
    const bool whole = whole_32(g, g32);
    // The edges are stepped in copies, which stay in registers.
    PerspEdge long_edge = long_edge_out, short_edge = short_edge_out;
    BatchPlan plans[2];
    int next = 0;
    bool pending = false;
    auto draw = [&t](const BatchPlan& p) __attribute__((always_inline)) {
        if constexpr (Ends)
            draw_ends<Transparent, Tiled, Wide>(p, t);
        else
            draw_every_32<Transparent, Tiled, Wide>(p, t);
    };
    y = skip_rows_above(y, end, long_edge, short_edge);
    for (end = std::min(end, VIEW_HEIGHT); y < end; y += BATCH_ROWS) {
        // The edges at each of the four rows, stepped once a row; lanes past the half's
        // last row repeat that row and draw nothing.
        const int count = std::min(BATCH_ROWS, end - y);
        f32x4 at_long[BATCH_ROWS], at_short[BATCH_ROWS];
        for (int r = 0; r < BATCH_ROWS; ++r) {
            at_long[r] = long_edge.p;
            at_short[r] = short_edge.p;
            if (r + 1 < count) {
                long_edge.step();
                short_edge.step();
            }
        }
        long_edge.step();
        short_edge.step();
        f32x4 left[4], right[4];
        transpose4(long_left ? at_long : at_short, left);
        transpose4(long_left ? at_short : at_long, right);
        RowBatch batch;
        const i32x4 lx = trunc_int4(left[0]), rx = trunc_int4(right[0]);
        const i32x4 zero = {}, last = i32x4{} + LAST_COLUMN;
        const i32x4 shown = (rx >= zero) & (lx <= last) & (i32x4{0, 1, 2, 3} < count);
        batch.x = lx > zero ? lx : zero;
        batch.n = shown & ((rx < last ? rx : last) - batch.x);
        for (int r = 0; r < BATCH_ROWS; ++r) {
            batch.destination[r] = shown[r] ? view_buffer + (y + r) * VIEW_PITCH + batch.x[r] : nullptr;
            // The rows' pixels are fetched while this batch is planned and the one before
            // it drawn, so that the writes do not wait for them.
            if (shown[r]) {
                __builtin_prefetch(batch.destination[r], 1);
                __builtin_prefetch(batch.destination[r] + batch.n[r], 1);
            }
        }
        for (int i = 0; i < 3; ++i) {
            batch.left[i] = left[i + 1];
            batch.right[i] = right[i + 1];
        }
        // This batch is planned before the one before it is drawn.
        BatchPlan& plan = plans[next];
        if constexpr (Ends)
            plan_ends(batch, plan);
        else if (whole)
            plan_every_32<true>(batch, g, g32, plan);
        else
            plan_every_32<false>(batch, g, g32, plan);
        if (pending) draw(plans[next ^ 1]);
        pending = true;
        next ^= 1;
    }
    if (pending) draw(plans[next ^ 1]);
    long_edge_out = long_edge;
    short_edge_out = short_edge;
}

template <bool Transparent, bool Tiled, bool Ends>
void persp_rows(int y, int end, PerspEdge& long_edge, PerspEdge& short_edge, bool long_left) {
    persp_rows_in<Transparent, Tiled, Ends, false>(y, end, long_edge, short_edge, long_left);
}

using PerspRows = void (*)(int, int, PerspEdge&, PerspEdge&, bool);

// The same in wide lanes, everything it calls drawn into it.
template <bool Transparent, bool Tiled, bool Ends>
[[WIDE_LANES, gnu::flatten]] void persp_rows_wide(int y, int end, PerspEdge& long_edge, PerspEdge& short_edge,
                                                  bool long_left) {
    persp_rows_in<Transparent, Tiled, Ends, true>(y, end, long_edge, short_edge, long_left);
}

// The rows twins of the slots, the same for both sets: in four lanes, and in wide ones.
constexpr PerspRows rows_twin_of_slot[2][8] = {
    {
        persp_rows<false, false, false>, persp_rows<true, false, false>,
        persp_rows<false, true, false>,  persp_rows<true, true, false>,
        persp_rows<false, false, true>,  persp_rows<true, false, true>,
        persp_rows<false, true, true>,   persp_rows<true, true, true>,
    },
    {
        persp_rows_wide<false, false, false>, persp_rows_wide<true, false, false>,
        persp_rows_wide<false, true, false>,  persp_rows_wide<true, true, false>,
        persp_rows_wide<false, false, true>,  persp_rows_wide<true, false, true>,
        persp_rows_wide<false, true, true>,   persp_rows_wide<true, true, true>,
    },
};

// ---- affine routine ----

// The long-edge state of the half moves on by rows rows.
void affine_advance(HalfTriangle& h, int rows) {
    const uint32_t n = uint32_t(rows);
    h.u += h.row_du * n;
    h.v += h.row_dv * n;
    h.long_x = int32_t(uint32_t(h.long_x) + uint32_t(h.long_step) * n);
    h.short_x = int32_t(uint32_t(h.short_x) + uint32_t(h.short_step) * n);
    h.row += rows;
}

// (Not forced inline, for the same reason as persp_rows_in.)
template <bool Transparent, bool Tiled, bool Wide>
inline void affine_rows_in() {
    // Worked on in a copy: the pixel writes cannot touch it, so it stays in registers.
    HalfTriangle h = half_triangle;
    const SpanTexture& t = h.texture;
    int rows = h.rows;
    // Rows above the view are stepped over at once, rows below it are not walked.
    if (h.row < 0) {
        const int skip = std::min(-h.row, rows);
        affine_advance(h, skip);
        rows -= skip;
    }
    const int drawn = std::clamp(VIEW_HEIGHT - h.row, 0, rows);
    // Only a row of the view is ever pointed at (drawn > 0 puts h.row inside it).
    uint8_t* row = drawn > 0 ? view_buffer + h.row * VIEW_PITCH : nullptr;
    const LaneSteps lanes = lane_steps(h.du, h.dv);
    uint32_t off[RUN_OFFSETS];
    for (int r = 0; r < drawn; ++r, row += VIEW_PITCH) {
        const int lx = h.long_x >> 16, sx = h.short_x >> 16;
        // Pixels k = 0 .. |sx - lx| from the long edge; those off the view are left out.
        if (h.long_x <= h.short_x) {
            const int k0 = std::max(0, -lx), k1 = std::min(sx - lx, LAST_COLUMN - lx);
            if (k0 <= k1) {
                run_offsets<Tiled, 16, Wide>(off, k1 - k0 + 1, h.u + uint32_t(k0) * h.du, h.v + uint32_t(k0) * h.dv,
                                             h.du, h.dv, lanes, t);
                gather_run<Transparent, 1>(row + lx + k0, off, k1 - k0 + 1, t.texels);
                trace_pixels(PixelRun::Textured, row + lx + k0, k1 - k0 + 1);
            }
        } else {
            const int k0 = std::max(0, lx - LAST_COLUMN), k1 = std::min(lx - sx, lx);
            if (k0 <= k1) {
                run_offsets<Tiled, 16, Wide>(off, k1 - k0 + 1, h.u + uint32_t(k0) * h.du, h.v + uint32_t(k0) * h.dv,
                                             h.du, h.dv, lanes, t);
                gather_run<Transparent, -1>(row + lx - k0, off, k1 - k0 + 1, t.texels);
                trace_pixels(PixelRun::Textured, row + lx - k1, k1 - k0 + 1);
            }
        }
        affine_advance(h, 1);
    }
    affine_advance(h, rows - drawn);
    half_triangle = h;
}

template <bool Transparent, bool Tiled>
[[gnu::noinline]] void affine_rows() {
    affine_rows_in<Transparent, Tiled, false>();
}

template <bool Transparent, bool Tiled>
[[WIDE_LANES, gnu::noinline, gnu::flatten]] void affine_rows_wide() {
    affine_rows_in<Transparent, Tiled, true>();
}

template <bool Transparent, bool Tiled, int Set>
void affine_half() {
    if (wide_lanes)
        affine_rows_wide<Transparent, Tiled>();
    else
        affine_rows<Transparent, Tiled>();
}

// The two sets are routines of their own, so that the choice by processor and the slots
// stay as they are, but they draw through the same code: forming each texel offset from
// the two positions, four lanes at a time, is quicker than stepping it by carries on
// every processor that reports family 6 today.  The code they share is one copy (the
// rows twins and the affine rows), so that neither set depends on where its own copy
// happens to lie in memory.
template <int Set>
constexpr SpanFiller filler_set[SPAN_FILLER_SLOTS] = {
    persp_every_32<false, false, Set>, persp_every_32<true, false, Set>,
    persp_every_32<false, true, Set>,  persp_every_32<true, true, Set>,
    persp_span_ends<false, false, Set>, persp_span_ends<true, false, Set>,
    persp_span_ends<false, true, Set>,  persp_span_ends<true, true, Set>,
    affine_half<false, false, Set>,    affine_half<true, false, Set>,
    affine_half<false, true, Set>,     affine_half<true, true, Set>,
};

// ---- set-up shared by the textured triangles ----

struct Rows {
    int top, mid, bottom, height;
    int64_t cross;
};

// The integer rows and cross product; false when the triangle has no rows or no area.
bool triangle_rows(const ScreenCorner& t, const ScreenCorner& m, const ScreenCorner& l, Rows& r) {
    r.top = trunc_int(t.sy);
    r.mid = trunc_int(m.sy);
    r.bottom = trunc_int(l.sy);
    r.height = r.bottom - r.top;
    if (r.height <= 0) return false;
    r.cross = int64_t(trunc_int(l.sx) - trunc_int(t.sx)) * (r.mid - r.top) +
              int64_t(trunc_int(t.sx) - trunc_int(m.sx)) * r.height;
    return r.cross != 0;
}

}  // namespace

bool raster_select_wide_lanes(bool wide) {
    wide_lanes = wide && cpu_has_avx2();
    return wide_lanes;
}

const SpanFiller span_fillers_standard[SPAN_FILLER_SLOTS] = {
    filler_set<0>[0], filler_set<0>[1], filler_set<0>[2],  filler_set<0>[3],
    filler_set<0>[4], filler_set<0>[5], filler_set<0>[6],  filler_set<0>[7],
    filler_set<0>[8], filler_set<0>[9], filler_set<0>[10], filler_set<0>[11],
};
// The standard set until start-up chooses.
SpanFiller span_fillers[SPAN_FILLER_SLOTS] = {
    filler_set<0>[0], filler_set<0>[1], filler_set<0>[2],  filler_set<0>[3],
    filler_set<0>[4], filler_set<0>[5], filler_set<0>[6],  filler_set<0>[7],
    filler_set<0>[8], filler_set<0>[9], filler_set<0>[10], filler_set<0>[11],
};
const SpanFiller span_fillers_family6[SPAN_FILLER_SLOTS] = {
    filler_set<1>[0], filler_set<1>[1], filler_set<1>[2],  filler_set<1>[3],
    filler_set<1>[4], filler_set<1>[5], filler_set<1>[6],  filler_set<1>[7],
    filler_set<1>[8], filler_set<1>[9], filler_set<1>[10], filler_set<1>[11],
};

void tri_textured_persp(const Material& material, const ScreenCorner& t, const ScreenCorner& m,
                        const ScreenCorner& l) {
    if (!view_buffer) return;
    Rows r;
    if (!triangle_rows(t, m, l, r)) return;
    const float zmin = std::min({t.z, m.z, l.z});
    const float zmax = std::max({t.z, m.z, l.z});
    ScreenCorner c[3] = {t, m, l};
    if (zmax > PERSPECTIVE_DEPTH_RATIO * zmin) {
        const float nearest = zmax / PERSPECTIVE_DEPTH_RATIO;
        for (ScreenCorner& k : c)
            if (k.z < nearest) k.z = nearest;
    } else if (!config.force_p_correct && zmin > material.affine_distance &&
               zmin * (camera.focal / camera.view_focal) > (zmax - zmin) * material.affine_factor) {
        tri_textured_affine(material, t, m, l);
        return;
    }
    SpanRecord& s = span_record;
    if (!span_texture_of(material, 12, s.texture)) return;
    s.width = 1 << s.texture.log2_width;
    const int slot = (material.flags & 3) + (game_state.perspective_polygon ? 4 : 0);
    const SpanFiller filler = span_fillers[slot];
    if (!filler) return;

    // Screen x, 1/z, u/z and v/z of each corner.
    const f32x4 w = f32x4{1.0f, 1.0f, 1.0f, 1.0f} / f32x4{c[0].z, c[1].z, c[2].z, 1.0f};
    f32x4 k[3];
    for (int i = 0; i < 3; ++i) k[i] = f32x4{c[i].sx, w[i], c[i].u * w[i], c[i].v * w[i]};
    const float denominator = float(r.cross > 0 ? r.cross + 2 * r.height : r.cross - 2 * r.height);
    const float upper = float(r.mid - r.top), rows = float(r.height);
    const f32x4 g = ((k[2] - k[0]) * splat(upper) + (k[0] - k[1]) * splat(rows)) / splat(denominator);
    for (int i = 0; i < 3; ++i) {
        s.gradient[i] = g[i + 1];
        s.gradient32[i] = g[i + 1] * 32.0f;
    }

    // One of this file's routines draws whole halves through its rows twin; any other
    // routine in the slot is called row by row.
    const PerspRows rows_twin =
        filler == filler_set<0>[slot] || filler == filler_set<1>[slot] ? rows_twin_of_slot[wide_lanes][slot] : nullptr;
    auto half = [&](int y, int end, PerspEdge& long_edge, PerspEdge& short_edge, bool long_left) {
        if (rows_twin)
            rows_twin(y, end, long_edge, short_edge, long_left);
        else
            persp_half(y, end, long_edge, short_edge, long_left, filler);
    };
    PerspEdge long_edge, short_edge;
    long_edge.start(k[0], k[2], r.height);
    if (r.mid > r.top) {
        short_edge.start(k[0], k[1], r.mid - r.top);
        half(r.top, r.mid, long_edge, short_edge, long_edge.d[0] < short_edge.d[0]);
    }
    if (r.bottom > r.mid && r.mid < VIEW_HEIGHT) {
        short_edge.start(k[1], k[2], r.bottom - r.mid);
        half(r.mid, r.bottom, long_edge, short_edge, long_edge.p[0] < c[1].sx);
    }
}

void tri_textured_affine(const Material& material, const ScreenCorner& t, const ScreenCorner& m,
                         const ScreenCorner& l) {
    if (!view_buffer) return;
    Rows r;
    if (!triangle_rows(t, m, l, r)) return;
    HalfTriangle& h = half_triangle;
    if (!span_texture_of(material, 16, h.texture)) return;
    const SpanFiller filler = span_fillers[(material.flags & 3) + 8];
    if (!filler) return;
    const float denominator = float((r.cross < 0 ? -r.cross : r.cross) + 2 * r.height);
    const float upper = float(r.mid - r.top), rows = float(r.height);
    const int upper_rows = r.mid - r.top, lower_rows = r.bottom - r.mid;
    // The divisions side by side; a row count of 1 or less takes the plain difference.
    const f32x4 q = f32x4{(m.u - t.u) * rows - (l.u - t.u) * upper, (m.v - t.v) * rows - (l.v - t.v) * upper,
                          l.u - t.u, l.v - t.v} /
                    f32x4{denominator, denominator, rows, rows};
    const f32x4 e = f32x4{l.sx - t.sx, m.sx - t.sx, l.sx - m.sx, 0.0f} /
                    f32x4{rows, upper_rows > 1 ? upper : 1.0f, lower_rows > 1 ? float(lower_rows) : 1.0f, 1.0f};
    const i32x4 steps = fixed_floor4<16, 16, 16, 16>(q), edge_steps = fixed_floor4<16, 16, 16, 16>(e);
    const i32x4 starts = fixed_floor4<16, 16, 16, 16>(f32x4{t.u, t.v, t.sx, m.sx});
    h.du = uint32_t(steps[0]);
    h.dv = uint32_t(steps[1]);
    h.row_du = uint32_t(steps[2]);
    h.row_dv = uint32_t(steps[3]);
    // The start wraps into the texture, as the first texel pointer is masked.
    const uint32_t j = uint32_t(h.texture.log2_width);
    h.u = uint32_t(starts[0]) & ((uint32_t(material.u_mask) << 16) | 0xFFFFu);
    h.v = uint32_t(starts[1]) & (((uint32_t(material.v_mask) >> j) << 16) | 0xFFFFu);
    h.long_x = starts[2];
    h.long_step = edge_steps[0];

    h.short_x = h.long_x;
    h.short_step = edge_steps[1];
    h.row = r.top;
    h.rows = std::max(upper_rows, 0);
    filler();

    h.short_x = starts[3];
    h.short_step = edge_steps[2];
    h.row = std::max(r.mid, r.top);
    h.rows = std::max(lower_rows, 0);
    filler();
}

// ---- the untextured fills ----

namespace {

// The two x edges of a triangle in 16.16 from its corners floored to integers, each
// starting half a pixel in; each calls span(row, left, right) with left <= right.
template <typename Span>
void walk_edges(const ScreenCorner& t, const ScreenCorner& m, const ScreenCorner& l, Span span) {
    const int yt = floor_int(t.sy), ym = floor_int(m.sy), yl = floor_int(l.sy);
    if (yl - yt <= 0) return;
    const int64_t xt = floor_int(t.sx), xm = floor_int(m.sx), xl = floor_int(l.sx);
    const int64_t long_step = (xl - xt) * 65536 / (yl - yt);
    const int64_t upper_step = ym > yt ? (xm - xt) * 65536 / (ym - yt) : 0;
    const int64_t lower_step = yl > ym ? (xl - xm) * 65536 / (yl - ym) : 0;
    // Each row's x as the edges reach it row by row (integer steps, so the same).
    for (int y = std::max(yt, 0), end = std::min(yl, VIEW_HEIGHT); y < end; ++y) {
        const int64_t long_x = xt * 65536 + 0x8000 + long_step * (y - yt);
        const int64_t short_x = y < ym ? xt * 65536 + 0x8000 + upper_step * (y - yt)
                                       : xm * 65536 + 0x8000 + lower_step * (y - ym);
        span(y, std::min(long_x, short_x), std::max(long_x, short_x));
    }
}

// The columns [first, last] of a span, inside the view; false when none is left.
bool clip_columns(int64_t left, int64_t right_end, int& first, int& last) {
    first = int(std::max<int64_t>(left, 0));
    last = int(std::min<int64_t>(right_end, LAST_COLUMN));
    return first <= last;
}

}  // namespace

void flat_triangle_fill(int colour, const ScreenCorner& t, const ScreenCorner& m, const ScreenCorner& l) {
    if (!view_buffer) return;
    const uint8_t c = uint8_t(colour);
    walk_edges(t, m, l, [c](int y, int64_t left, int64_t right) {
        int first, last;
        if (!clip_columns(left >> 16, right >> 16, first, last)) return;
        std::memset(view_buffer + y * VIEW_PITCH + first, c, size_t(last - first + 1));
        trace_pixels(PixelRun::Filled, view_buffer + y * VIEW_PITCH + first, last - first + 1);
    });
}

void shade_triangle_fill(const uint8_t* row, const ScreenCorner& t, const ScreenCorner& m, const ScreenCorner& l) {
    if (!view_buffer || !row) return;
    walk_edges(t, m, l, [row](int y, int64_t left, int64_t right) {
        int first, last;
        if (!clip_columns(left >> 16, (right >> 16) - 1, first, last)) return;
        uint8_t* p = view_buffer + y * VIEW_PITCH;
        for (int x = first; x <= last; ++x) p[x] = row[p[x]];
        trace_pixels(PixelRun::Remapped, p + first, last - first + 1);
    });
}

void wave_triangle_fill(const ScreenCorner& t, const ScreenCorner& m, const ScreenCorner& l) {
    if (!view_buffer) return;
    const int top = floor_int(t.sy);
    const int base = (game_state.frame_counter + top) & 0x3FF;
    walk_edges(t, m, l, [top, base](int y, int64_t left, int64_t right) {
        int first, last;
        if (!clip_columns(left >> 16, (right >> 16) - 1, first, last)) return;
        const int s = wave_table[std::min(base + (y - top), WAVE_ENTRIES - 1)];
        // Every pixel takes the row's old pixel s columns on, so the row is read first.
        uint8_t* p = view_buffer + y * VIEW_PITCH;
        uint8_t old[VIEW_WIDTH];
        std::memcpy(old, p, VIEW_WIDTH);
        for (int x = first; x <= last; ++x) p[x] = old[std::clamp(x + s, 0, LAST_COLUMN)];
        trace_pixels(PixelRun::Copied, p + first, last - first + 1);
    });
}

void background_triangle_fill(int offset, const ScreenCorner& t, const ScreenCorner& m, const ScreenCorner& l) {
    if (!view_buffer) return;
    SkyPanorama sky = sky_panorama;
    const int64_t pitch = int64_t(sky.width) + 4;
    const int64_t panorama_bytes = pitch * std::max(sky.height, 0);
    if (sky.second_on) {
        // The second panorama follows the first; what is not stored reads as its colour below.
        const bool stored = sky.pixels && panorama_bytes < int64_t(sky.pixel_bytes);
        sky.pixels = stored ? sky.pixels + panorama_bytes : nullptr;
        sky.pixel_bytes = stored ? uint32_t(int64_t(sky.pixel_bytes) - panorama_bytes) : 0;
        sky.colour_above = sky.second_colour_above;
        sky.colour_below = sky.second_colour_below;
    }
    const int top = floor_int(t.sy);
    const int64_t first_row = 8 * int64_t(offset) - top - sky.row_offset + VIEW_HEIGHT;
    walk_edges(t, m, l, [&](int y, int64_t left, int64_t right) {
        int first, last;
        if (!clip_columns(left >> 16, (right >> 16) - 1, first, last)) return;
        uint8_t* dst = view_buffer + y * VIEW_PITCH + first;
        const int width = last - first + 1;
        const int64_t i = first_row - (y - top);
        if (i < 0) {
            std::memset(dst, uint8_t(sky.colour_above), size_t(width));
            trace_pixels(PixelRun::Filled, dst, width);
        } else if (i >= int64_t(sky.height) - 1 || pitch <= 4) {
            std::memset(dst, uint8_t(sky.colour_below), size_t(width));
            trace_pixels(PixelRun::Filled, dst, width);
        } else {
            // Row i from the sky column plus x, read straight on: a span past the row's end
            // goes on into the rows below (the band never takes the last row).
            sky_read_panorama(sky, dst, i * pitch + int64_t(sky.column) + first, width);
        }
    });
}

void fill_screen_triangle(int colour, const ProjectedVertex& a, const ProjectedVertex& b, const ProjectedVertex& c) {
    const ProjectedVertex* v[3] = {&a, &b, &c};
    for (const ProjectedVertex* p : v)
        if (!(p->sx >= 0.0f && p->sy >= 0.0f && p->sx < float(VIEW_WIDTH) && p->sy < float(VIEW_HEIGHT))) return;
    if (v[1]->sy < v[0]->sy) std::swap(v[0], v[1]);
    if (v[2]->sy < v[1]->sy) std::swap(v[1], v[2]);
    if (v[1]->sy < v[0]->sy) std::swap(v[0], v[1]);
    ScreenCorner k[3];
    for (int i = 0; i < 3; ++i) k[i] = {v[i]->sx, v[i]->sy, v[i]->z, 0.0f, 0.0f};
    flat_triangle_fill(colour, k[0], k[1], k[2]);
}
