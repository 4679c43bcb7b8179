#include "render/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/config.h"
#include "platform/game_state.h"
#include "platform/maths.h"
#include "render/camera_record.h"
#include "render/view.h"

float reciprocal_table[RECIPROCAL_ENTRIES];
namespace {
// Each reciprocal as an integer times a power of two: mantissa x 2^-shift.
int64_t reciprocal_mantissa[RECIPROCAL_ENTRIES];
int reciprocal_shift[RECIPROCAL_ENTRIES];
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
    if (!(in[0] & in[1] & in[2] & in[3])) [[unlikely]]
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
        reciprocal_mantissa[i] = int64_t(std::ldexp(m, 24));
        reciprocal_shift[i] = 24 - e;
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
// count pixels from dst, walking right (Dir 1) or left (Dir -1), texel position (u, v)
// stepping by (du, dv); u is 16.16, v has VShift fraction bits.  Each returns the last
// texel read.  The standard set forms each texel offset from the two positions; the
// family-6 set keeps the offset and the two fractions and adds the carries, as the fast
// routines of that processor did.  Both give the same offsets.  Runs are unrolled by
// four: the four texels are read before the four pixels are written.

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

// The loop shared by both sets: next() reads the texel of the next pixel and steps on.
template <bool Transparent, int Dir, typename Next>
[[gnu::always_inline]] inline uint8_t run_pixels(uint8_t* dst, int count, Next next) {
    uint8_t c = 0;
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const uint8_t c0 = next(), c1 = next(), c2 = next(), c3 = next();
        put<Transparent>(dst + Dir * k, c0);
        put<Transparent>(dst + Dir * (k + 1), c1);
        put<Transparent>(dst + Dir * (k + 2), c2);
        put<Transparent>(dst + Dir * (k + 3), c3);
        c = c3;
    }
    for (; k < count; ++k) {
        c = next();
        put<Transparent>(dst + Dir * k, c);
    }
    return c;
}

// Steps of the four lanes from the first: 0, 1, 2 and 3 pixel steps.
struct LaneSteps {
    u32x4 u, v;
};

[[gnu::always_inline]] inline LaneSteps lane_steps(uint32_t du, uint32_t dv) {
    return {u32x4{0, du, 2 * du, 3 * du}, u32x4{0, dv, 2 * dv, 3 * dv}};
}

template <bool Transparent, bool Tiled, int VShift, int Dir>
[[gnu::always_inline]] inline uint8_t run_standard(uint8_t* dst, int count, uint32_t u, uint32_t v, uint32_t du,
                                                   uint32_t dv, const LaneSteps& lanes, const SpanTexture& t) {
    const uint8_t* const tx = t.texels;
    const int j = t.log2_width;
    // Untiled positions are held inside the texture, so their offsets need no mask.
    const uint32_t mask = Tiled ? t.wrap_mask : 0xFFFFFFFFu;
    if (count < 4) {
        uint8_t c = 0;
        for (int k = 0; k < count; ++k) {
            c = tx[texel_offset<VShift>(u, v, j) & mask];
            put<Transparent>(dst + Dir * k, c);
            u += du;
            v += dv;
        }
        return c;
    }
    // Four pixels at a time, one lane each.  A run that is no multiple of four ends with
    // the last four pixels again: they get the texels they already have.
    u32x4 pu = u + lanes.u, pv = v + lanes.v;
    const u32x4 su = u32x4{} + 4 * du, sv = u32x4{} + 4 * dv;
    uint8_t c3 = 0;
    auto group = [&](uint8_t* p) __attribute__((always_inline)) {
        u32x4 o = ((u32x4)((i32x4)pv >> VShift) << j) + (u32x4)((i32x4)pu >> 16);
        if constexpr (Tiled) o &= mask;
        const uint8_t c0 = tx[o[0]], c1 = tx[o[1]], c2 = tx[o[2]];
        c3 = tx[o[3]];
        put<Transparent>(p, c0);
        put<Transparent>(p + Dir, c1);
        put<Transparent>(p + 2 * Dir, c2);
        put<Transparent>(p + 3 * Dir, c3);
    };
    const int groups = count >> 2;
    for (int g = 0; g < groups; ++g, dst += 4 * Dir) {
        group(dst);
        pu += su;
        pv += sv;
    }
    if (const uint32_t back = uint32_t(-count & 3)) {
        pu -= back * du;
        pv -= back * dv;
        group(dst - int(back) * Dir);
    }
    return c3;
}

template <bool Transparent, bool Tiled, int VShift, int Dir>
[[gnu::always_inline]] inline uint8_t run_carry(uint8_t* dst, int count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv,
                  const SpanTexture& t) {
    const uint8_t* const tx = t.texels;
    const int j = t.log2_width;
    const uint32_t mask = Tiled ? t.wrap_mask : 0xFFFFFFFFu;
    const uint32_t width = uint32_t(1) << j;
    uint32_t offset = texel_offset<VShift>(u, v, j);
    const uint32_t step = texel_offset<VShift>(du, dv, j);
    uint32_t uf = u << 16, vf = v << (32 - VShift);
    const uint32_t duf = du << 16, dvf = dv << (32 - VShift);
    auto next = [&]() __attribute__((always_inline)) {
        const uint8_t c = tx[offset & mask];
        const uint32_t nv = vf + dvf, nu = uf + duf;
        offset += step + (nv < vf ? width : 0) + (nu < uf ? 1 : 0);
        vf = nv;
        uf = nu;
        return c;
    };
    // Four chains of carries, each four pixels apart, while no position wraps in 32 bits
    // (then every chain gives the offsets of the one-pixel chain).
    auto wraps = [count](uint32_t start, uint32_t d) {
        const int64_t last = int64_t(int32_t(start)) + int64_t(int32_t(d)) * int64_t(count - 1);
        const int64_t four = 4 * int64_t(int32_t(d));
        return last != int64_t(int32_t(uint32_t(last))) || four != int64_t(int32_t(uint32_t(four)));
    };
    if (count < 8 || wraps(u, du) || wraps(v, dv)) return run_pixels<Transparent, Dir>(dst, count, next);
    u32x4 o, fu, fv;
    for (int i = 0; i < 4; ++i) {
        o[i] = offset;
        fu[i] = uf;
        fv[i] = vf;
        next();
    }
    const uint32_t step4 = texel_offset<VShift>(4 * du, 4 * dv, j);
    const uint32_t duf4 = (4 * du) << 16, dvf4 = (4 * dv) << (32 - VShift);
    uint8_t c3 = 0;
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const u32x4 oi = o & mask;
        const uint8_t c0 = tx[oi[0]], c1 = tx[oi[1]], c2 = tx[oi[2]];
        c3 = tx[oi[3]];
        put<Transparent>(dst + Dir * k, c0);
        put<Transparent>(dst + Dir * (k + 1), c1);
        put<Transparent>(dst + Dir * (k + 2), c2);
        put<Transparent>(dst + Dir * (k + 3), c3);
        const u32x4 nv = fv + dvf4, nu = fu + duf4;
        // A carry lane is all ones: width for a v carry, minus minus one for a u carry.
        o += step4 + ((u32x4)(nv < fv) & width) - (u32x4)(nu < fu);
        fv = nv;
        fu = nu;
    }
    if (k == count) return c3;
    offset = o[0];
    uf = fu[0];
    vf = fv[0];
    return run_pixels<Transparent, Dir>(dst + Dir * k, count - k, next);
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

// The texel of an untiled texture at one position: the one at its offset, read straight
// on into the next row where u passes the width; a read that would leave the storage
// takes the texel nearest to the position inside the texture instead.
template <int VShift>
[[gnu::always_inline]] inline uint8_t texel_untiled(uint32_t u, uint32_t v, const SpanTexture& t) {
    const int64_t offset = int64_t(int32_t(v) >> VShift) * (int64_t(1) << t.log2_width) + (int32_t(u) >> 16);
    if (offset >= 0 && offset < t.size) return t.texels[offset];
    const uint32_t cu = uint32_t(std::clamp<int64_t>(int32_t(u), 0, t.u_limit));
    const uint32_t cv = uint32_t(std::clamp<int64_t>(int32_t(v), 0, t.v_limit));
    return t.texels[texel_offset<VShift>(cu, cv, t.log2_width)];
}

// An untiled run that reaches out of the storage somewhere: each read on its own.
template <bool Transparent, int VShift, int Dir>
[[gnu::noinline]] uint8_t run_untiled_guarded(uint8_t* dst, int count, uint32_t u, uint32_t v, uint32_t du,
                                              uint32_t dv, const SpanTexture& t) {
    return run_pixels<Transparent, Dir>(dst, count, [&]() __attribute__((always_inline)) {
        const uint8_t c = texel_untiled<VShift>(u, v, t);
        u += du;
        v += dv;
        return c;
    });
}

// lanes, when given, are lane_steps(du, dv) worked out once for many runs.
template <bool Transparent, bool Tiled, int VShift, int Set, int Dir>
[[gnu::always_inline]] inline uint8_t run(uint8_t* dst, int count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv,
                                          const SpanTexture& t, const LaneSteps* lanes = nullptr) {
    if (count <= 0) return 0;
    // Most runs stay inside the texture's sides, which is quicker to see.
    if (!Tiled && !(stays_inside(u, du, count, t.u_limit) && stays_inside(v, dv, count, t.v_limit)) &&
        !run_in_storage<VShift>(u, v, du, dv, count, t)) [[unlikely]]
        return run_untiled_guarded<Transparent, VShift, Dir>(dst, count, u, v, du, dv, t);
    if constexpr (Set == 0) {
        if (lanes) return run_standard<Transparent, Tiled, VShift, Dir>(dst, count, u, v, du, dv, *lanes, t);
        return run_standard<Transparent, Tiled, VShift, Dir>(dst, count, u, v, du, dv, lane_steps(du, dv), t);
    } else {
        return run_carry<Transparent, Tiled, VShift, Dir>(dst, count, u, v, du, dv, t);
    }
}

// The texel at one position, with the edge rule of the variant.
template <bool Tiled, int VShift>
uint8_t texel_at(uint32_t u, uint32_t v, const SpanTexture& t) {
    if (Tiled) return t.texels[texel_offset<VShift>(u, v, t.log2_width) & t.wrap_mask];
    return texel_untiled<VShift>(u, v, t);
}

// ---- perspective routines ----

struct Exact {
    int32_t u, v;  // 16.16 and 20.12
};

// 1/z, u/z and v/z in lanes 0-2 of a and b, divided through: u and v of a in lanes 0 and
// 1, of b in lanes 2 and 3.  One division and one conversion serve both.
[[gnu::always_inline]] inline i32x4 divide_through_pair(f32x4 a, f32x4 b) {
    const f32x4 z = f32x4{1.0f, 1.0f, 1.0f, 1.0f} / f32x4{a[0], a[0], b[0], b[0]};
    return fixed_floor4<16, 12, 16, 12>(f32x4{a[1], a[2], b[1], b[2]} * z);
}

// floor((to - from) x reciprocal_table[entry]), taken exactly: the 33-bit difference times
// the reciprocal's 24-bit mantissa is a whole number, whose floor is an arithmetic shift.
// A step of 2e9 or more either way is 0.
[[gnu::always_inline]] inline int32_t segment_step(int32_t from, int32_t to, int entry) {
    const int shift = reciprocal_shift[entry];
    const __int128 product = __int128(int64_t(to) - int64_t(from)) * reciprocal_mantissa[entry];
    const __int128 limit = __int128(2000000000) << shift;
    if (!(product > -limit && product < limit)) return 0;
    return int32_t(int64_t(product >> shift));
}

// Every segment a view row can hold: the first ends within 32 columns, the rest of 598
// columns needs 19 more.
constexpr int PLAN_SEGMENTS = 20;

struct Segment {
    uint32_t u, v, du, dv;
    int length;
};

// The pixels of a span (or of part of one) worked out before any is written, so that
// the divisions of one span overlap the pixels of the one before.
struct SpanPlan {
    uint8_t* dst;
    int count;       // segments; 0 when the span is the one pixel at (u, v)
    uint32_t u, v;
    bool ends;       // the last segment ends the span: its last texel is repeated
    Segment segment[PLAN_SEGMENTS];
};

// A span cut every 32 columns, as far as it has been planned.
struct Every32 {
    f32x4 f, g, g32;  // 1/z, u/z, v/z at the next segment start; per column; per 32 columns
    int length, remaining;
    Exact start;
    bool started;
};

Every32 every_32_walk(f32x4 left, f32x4 g, f32x4 g32, int x, int n) {
    return {left, g, g32, std::min(32 - (x & 31), n), n, {0, 0}, false};
}

// Plans the next PLAN_SEGMENTS segments at most; ends[0] is the start, divided through
// only for the first plan of a span.
[[gnu::always_inline]] inline void plan_every_32(Every32& w, SpanPlan& plan) {
    f32x4 ends[PLAN_SEGMENTS + 1];
    int lengths[PLAN_SEGMENTS];
    ends[0] = w.f;
    int segments = 0;
    for (; segments < PLAN_SEGMENTS && w.remaining > 0; ++segments) {
        w.f += w.length == 32 ? w.g32 : w.g * splat(float(w.length));
        ends[segments + 1] = w.f;
        lengths[segments] = w.length;
        w.remaining -= w.length;
        w.length = std::min(32, w.remaining);
    }
    Exact exact[PLAN_SEGMENTS + 1];
    int k = w.started ? 1 : 0;
    exact[0] = w.start;
    for (; k + 1 <= segments; k += 2) {
        const i32x4 e = divide_through_pair(ends[k], ends[k + 1]);
        exact[k] = {e[0], e[1]};
        exact[k + 1] = {e[2], e[3]};
    }
    if (k == segments) {
        const i32x4 e = divide_through_pair(ends[k], ends[k]);
        exact[k] = {e[0], e[1]};
    }
    plan.count = segments;
    plan.u = uint32_t(exact[0].u);
    plan.v = uint32_t(exact[0].v);
    for (int i = 0; i < segments; ++i) {
        Segment& g = plan.segment[i];
        g.u = uint32_t(exact[i].u);
        g.v = uint32_t(exact[i].v);
        g.length = lengths[i];
        if (lengths[i] == 32) {
            // A difference of two 32-bit values times 1/32 is exact and far inside the
            // range segment_step keeps: its floor is the difference shifted down.
            g.du = uint32_t(int32_t((int64_t(exact[i + 1].u) - exact[i].u) >> 5));
            g.dv = uint32_t(int32_t((int64_t(exact[i + 1].v) - exact[i].v) >> 5));
        } else {
            g.du = uint32_t(segment_step(exact[i].u, exact[i + 1].u, lengths[i]));
            g.dv = uint32_t(segment_step(exact[i].v, exact[i + 1].v, lengths[i]));
        }
    }
    w.start = exact[segments];
    w.started = true;
    plan.ends = w.remaining <= 0;
}

// A span exact at its two ends: one segment of n pixels, stepped by (right - left) / (n + 2).
[[gnu::always_inline]] inline void plan_ends(f32x4 left, f32x4 right, int n, SpanPlan& plan) {
    const i32x4 e = divide_through_pair(left, right);
    plan.u = uint32_t(e[0]);
    plan.v = uint32_t(e[1]);
    plan.ends = true;
    if (n <= 0) {
        plan.count = 0;
        return;
    }
    const int r = std::min(n + 2, RECIPROCAL_ENTRIES - 1);
    plan.count = 1;
    plan.segment[0] = {plan.u, plan.v, uint32_t(segment_step(e[0], e[2], r)), uint32_t(segment_step(e[1], e[3], r)),
                       n};
}

// Writes a plan; returns the pixel after its last segment.
template <bool Transparent, bool Tiled, int Set>
[[gnu::always_inline]] inline uint8_t* draw_plan(const SpanPlan& p, const SpanTexture& t) {
    uint8_t* dst = p.dst;
    if (p.count == 0) {
        put<Transparent>(dst, texel_at<Tiled, 12>(p.u, p.v, t));
        trace_pixels(PixelRun::Textured, dst, 1);
        return dst;
    }
    uint8_t last = 0;
    for (int i = 0; i < p.count; ++i) {
        const Segment& s = p.segment[i];
        last = run<Transparent, Tiled, 12, Set, 1>(dst, s.length, s.u, s.v, s.du, s.dv, t);
        dst += s.length;
    }
    if (p.ends) put<Transparent>(dst, last);
    trace_pixels(PixelRun::Textured, p.dst, int(dst - p.dst) + (p.ends ? 1 : 0));
    return dst;
}

f32x4 span_values(const float f[3]) { return f32x4{f[0], f[1], f[2], 0.0f}; }

template <bool Transparent, bool Tiled, int Set>
void persp_span_ends() {
    const SpanRecord& s = span_record;
    const SpanTexture t = s.texture;
    SpanPlan plan;
    plan.dst = s.destination;
    plan_ends(span_values(s.left), span_values(s.right), s.n, plan);
    draw_plan<Transparent, Tiled, Set>(plan, t);
}

template <bool Transparent, bool Tiled, int Set>
void persp_every_32() {
    const SpanRecord& s = span_record;
    const SpanTexture t = s.texture;
    Every32 w = every_32_walk(span_values(s.left), span_values(s.gradient), span_values(s.gradient32), s.x, s.n);
    SpanPlan plan;
    plan.dst = s.destination;
    do {
        plan_every_32(w, plan);
        plan.dst = draw_plan<Transparent, Tiled, Set>(plan, t);
    } while (w.remaining > 0);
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

bool row_span(int y, const PerspEdge& left, const PerspEdge& right, RowSpan& out) {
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

// Rows y .. end - 1 of one half; rows above the view are stepped over at once.  span(row)
// is called for each row that shows something.
template <typename Span>
[[gnu::always_inline]] inline void walk_half(int y, int end, PerspEdge& long_edge, PerspEdge& short_edge,
                                             bool long_left, Span span) {
    if (y < 0) {
        const int skip = std::min(end, 0) - y;
        long_edge.skip(skip);
        short_edge.skip(skip);
        y += skip;
    }
    for (end = std::min(end, VIEW_HEIGHT); y < end; ++y) {
        RowSpan row;
        if (row_span(y, long_left ? long_edge : short_edge, long_left ? short_edge : long_edge, row)) span(row);
        long_edge.step();
        short_edge.step();
    }
}

// The half through the span record, one call of the slot's routine a row.
void persp_half(int y, int end, PerspEdge& long_edge, PerspEdge& short_edge, bool long_left, SpanFiller filler) {
    walk_half(y, end, long_edge, short_edge, long_left, [filler](const RowSpan& row) {
        SpanRecord& s = span_record;
        s.destination = row.destination;
        s.x = row.x;
        s.n = row.n;
        for (int i = 0; i < 3; ++i) {
            s.left[i] = row.left[i];
            s.right[i] = row.right[i];
        }
        filler();
    });
}

// The same half drawn by the rows twin of one of this file's routines: each row is
// planned before the row above it is written, with the same pixels as the routine gives.
template <bool Transparent, bool Tiled, int Set, bool Ends>
void persp_rows(int y, int end, PerspEdge& long_edge, PerspEdge& short_edge, bool long_left) {
    const SpanRecord& s = span_record;
    const SpanTexture t = s.texture;
    const f32x4 g = span_values(s.gradient), g32 = span_values(s.gradient32);
    SpanPlan plans[2];
    int next = 0;
    bool pending = false;
    walk_half(y, end, long_edge, short_edge, long_left, [&](const RowSpan& row) {
        SpanPlan& plan = plans[next];
        plan.dst = row.destination;
        if constexpr (Ends) {
            plan_ends(row.left, row.right, row.n, plan);
        } else {
            Every32 w = every_32_walk(row.left, g, g32, row.x, row.n);
            plan_every_32(w, plan);  // a view row fits one plan
        }
        if (pending) draw_plan<Transparent, Tiled, Set>(plans[next ^ 1], t);
        pending = true;
        next ^= 1;
    });
    if (pending) draw_plan<Transparent, Tiled, Set>(plans[next ^ 1], t);
}

using PerspRows = void (*)(int, int, PerspEdge&, PerspEdge&, bool);

template <int Set>
constexpr PerspRows rows_set[8] = {
    persp_rows<false, false, Set, false>, persp_rows<true, false, Set, false>,
    persp_rows<false, true, Set, false>,  persp_rows<true, true, Set, false>,
    persp_rows<false, false, Set, true>,  persp_rows<true, false, Set, true>,
    persp_rows<false, true, Set, true>,   persp_rows<true, true, Set, true>,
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

template <bool Transparent, bool Tiled, int Set>
void affine_half() {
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
    for (int r = 0; r < drawn; ++r, row += VIEW_PITCH) {
        const int lx = h.long_x >> 16, sx = h.short_x >> 16;
        // Pixels k = 0 .. |sx - lx| from the long edge; those off the view are left out.
        if (h.long_x <= h.short_x) {
            const int k0 = std::max(0, -lx), k1 = std::min(sx - lx, LAST_COLUMN - lx);
            if (k0 <= k1) {
                run<Transparent, Tiled, 16, Set, 1>(row + lx + k0, k1 - k0 + 1, h.u + uint32_t(k0) * h.du,
                                                    h.v + uint32_t(k0) * h.dv, h.du, h.dv, t, &lanes);
                trace_pixels(PixelRun::Textured, row + lx + k0, k1 - k0 + 1);
            }
        } else {
            const int k0 = std::max(0, lx - LAST_COLUMN), k1 = std::min(lx - sx, lx);
            if (k0 <= k1) {
                run<Transparent, Tiled, 16, Set, -1>(row + lx - k0, k1 - k0 + 1, h.u + uint32_t(k0) * h.du,
                                                     h.v + uint32_t(k0) * h.dv, h.du, h.dv, t, &lanes);
                trace_pixels(PixelRun::Textured, row + lx - k1, k1 - k0 + 1);
            }
        }
        affine_advance(h, 1);
    }
    affine_advance(h, rows - drawn);
    half_triangle = h;
}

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
    const PerspRows rows_twin = filler == filler_set<0>[slot]   ? rows_set<0>[slot]
                                : filler == filler_set<1>[slot] ? rows_set<1>[slot]
                                                                : nullptr;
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
