/*
 * Angles in degrees pass through shared float-rounded sine and cosine helpers, and the rotation
 * builders write the finished matrix product term by term instead of multiplying matrices. A point
 * normally travels through transform_and_project, which moves it into view space, sets its outcode
 * and calls the projector held in active_projector. That pointer is the one piece of changeable
 * state here, so select_projector has to run before the vertices of a view are projected. Key
 * splines are handled one key at a time, with spline_tangents_open choosing the neighbours for
 * spline_tangents.
 */
#include "platform/maths.h"

#include <cmath>

namespace {

constexpr float DEG_PER_RAD = 57.29578f;
constexpr float RAD_PER_DEG = 0.017453293f;
constexpr float NEAR_Z = 0.05f;

// Every projector adds this to its results.
constexpr float SCREEN_BIAS = 0.05f;

// The radian argument is formed in float, the function itself is evaluated in double and
// rounded once, so every caller sees the same values.
float sin_rad(float r) { return static_cast<float>(std::sin(static_cast<double>(r))); }
float cos_rad(float r) { return static_cast<float>(std::cos(static_cast<double>(r))); }

// (x + z) / z runs from 0 at the left edge (x = -z) to 2 at the right (x = z), so the factor is
// half the view's width. x = -z gives 0.05, x = 0 gives 300 and x = z gives 599.95. The projectors
// divide by z unchecked; the callers here keep z = 0 away.
void project_full(ProjectedVertex& v) {
    v.sx = (v.x + v.z) / v.z * 299.95f + SCREEN_BIAS;
    v.sy = (v.y + v.z) / v.z * 180.4f + SCREEN_BIAS;
}

// The constant after the scale is the view's left or top edge: x covers 108.05 to 491.95 and y
// covers 80.05 to 359.95.
void project_sniper(ProjectedVertex& v) {
    v.sx = (v.x + v.z) / v.z * 191.95f + 108.0f + SCREEN_BIAS;
    v.sy = (v.y + v.z) / v.z * 139.95f + 80.0f + SCREEN_BIAS;
}

void project_inset0(ProjectedVertex& v) {
    v.sx = (v.x + v.z) / v.z * 69.95f + 72.0f + SCREEN_BIAS;
    v.sy = (v.y + v.z) / v.z * 34.95f + 10.0f + SCREEN_BIAS;
}

void project_inset1(ProjectedVertex& v) {
    v.sx = (v.x + v.z) / v.z * 69.95f + 228.0f + SCREEN_BIAS;
    v.sy = (v.y + v.z) / v.z * 34.95f + SCREEN_BIAS;
}

void project_inset2(ProjectedVertex& v) {
    v.sx = (v.x + v.z) / v.z * 69.95f + 384.0f + SCREEN_BIAS;
    v.sy = (v.y + v.z) / v.z * 34.95f + 10.0f + SCREEN_BIAS;
}

// Continuity pulls a timing factor towards 1.
float blend_towards_one(float a, float c) {
    const float ac = std::fabs(c);
    // Same as a + |c| * (1 - a): c = 0 keeps a, and c = 1 or -1 gives 1. For a = 0.5 and c = 0.5
    // the result is 0.75.
    return a + ac - a * ac;
}

}  // namespace

// ---- strings ----

int strings_equal(const char* a, const char* b) {
    for (int i = 0;; ++i) {
        if (a[i] != b[i]) return 0;
        // The bytes are known to be equal here, so testing one string for its end covers both.
        // Strings of unequal length already differ at the shorter one's NUL, so neither is read
        // past its end.
        if (a[i] == '\0') return 1;
    }
}

int strings_equal_n(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i]) return 0;
        if (a[i] == '\0') return 1;
    }
    // Also reached at once when n is 0 or negative, so an empty comparison counts as equal.
    return 1;
}

int strings_equal_nocase_n(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        // Clearing bit 5 folds case, and also folds a blank onto NUL.
        const unsigned ca = static_cast<unsigned char>(a[i]) & ~0x20u;
        const unsigned cb = static_cast<unsigned char>(b[i]) & ~0x20u;
        if (ca != cb) return 0;
        // Since a blank has become 0 too, "ab cd" equals "AB": nothing after the first blank is
        // compared.
        if (ca == 0) return 1;
    }
    return 1;
}

int strings_equal_nocase(const char* a, const char* b) {
    for (int i = 0;; ++i) {
        const unsigned ca = static_cast<unsigned char>(a[i]) & ~0x20u;
        const unsigned cb = static_cast<unsigned char>(b[i]) & ~0x20u;
        if (ca != cb) return 0;
        if (ca == 0) return 1;
    }
}

// ---- distances and angles ----

float distance_sq_3d(const float a[3], const float b[3]) {
    const float dx = b[0] - a[0];
    const float dy = b[1] - a[1];
    const float dz = b[2] - a[2];
    return dx * dx + dy * dy + dz * dz;
}

float distance_3d(const float a[3], const float b[3]) { return std::sqrt(distance_sq_3d(a, b)); }

float distance_xy(const float a[3], const float b[3]) {
    const float dx = b[0] - a[0];
    const float dy = b[1] - a[1];
    return std::sqrt(dx * dx + dy * dy);
}

void normalize_vector(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negated test so that a NaN length also returns here and leaves v unchanged.
    if (!(len > 0.0f)) return;
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

int32_t ftoi(double v) {
    // NaN is the one value that differs from itself. It has to be caught first, because it would
    // fail both range tests below and reach the cast.
    if (!(v == v)) return 0;
    // Converting an out-of-range double to an integer is undefined in C++, so both limits are
    // handled before the cast.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

float wrap360(float angle) {
    if (!std::isfinite(angle)) return 0.0f;
    if (angle >= 0.0f && angle < 360.0f) return angle;
    // fmod keeps the sign of its first argument: -450 gives -90, which the next step turns into
    // 270.
    float a = std::fmod(angle, 360.0f);
    if (a < 0.0f) a += 360.0f;
    // A tiny negative remainder rounds up to 360 itself.
    if (a >= 360.0f) a = 0.0f;
    return a;
}

float atan2_deg(float y, float x) {
    if (y == 0.0f && x == 0.0f) return 0.0f;
    float angle = static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
    angle *= DEG_PER_RAD;
    // atan2 yields -180 to 180, so the lower half turn is moved up: y = -1, x = 0 gives -90 and
    // then 270.
    if (angle < 0.0f) angle += 360.0f;
    return angle;
}

void sincos_deg(float angle, float& sin_out, float& cos_out) {
    const float r = angle * RAD_PER_DEG;
    sin_out = sin_rad(r);
    cos_out = cos_rad(r);
}

float sin_deg(float angle) { return sin_rad(angle * RAD_PER_DEG); }

float cos_deg(float angle) { return cos_rad(angle * RAD_PER_DEG); }

float asin_deg(float x) {
    // Rounding in callers' ratios can land just past 1.
    if (x > 1.0f) x = 1.0f;
    if (x < -1.0f) x = -1.0f;
    return static_cast<float>(std::asin(static_cast<double>(x))) * DEG_PER_RAD;
}

// ---- matrices ----

void matrix_multiply(const Matrix34& a, const Matrix34& b, Matrix34& out) {
    // The product is built in a local because out may be a or b, whose elements are still needed
    // until the last row is done.
    Matrix34 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        // b's translation is turned by a's rotation before a's own is added, as if both matrices
        // had a fourth row of 0 0 0 1.
        r.m[i][3] =
            a.m[i][0] * b.m[0][3] + a.m[i][1] * b.m[1][3] + a.m[i][2] * b.m[2][3] + a.m[i][3];
    }
    out = r;
}

void transform_point(const Matrix34& m, const float p[3], float out[3]) {
    // All three inputs are read before the first write, which is what lets out be the same array
    // as p.
    const float x = p[0], y = p[1], z = p[2];
    for (int i = 0; i < 3; ++i)
        out[i] = m.m[i][0] * x + m.m[i][1] * y + m.m[i][2] * z + m.m[i][3];
}

void rotate_vector(const Matrix34& m, const float v[3], float out[3]) {
    const float x = v[0], y = v[1], z = v[2];
    for (int i = 0; i < 3; ++i) out[i] = m.m[i][0] * x + m.m[i][1] * y + m.m[i][2] * z;
}

void matrix3_multiply(const Matrix33& a, const Matrix33& b, Matrix33& out) {
    Matrix33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    out = r;
}

void build_matrix_xyz(float a, float b, float c, float scale, float tx, float ty, float tz,
                      Matrix34& out) {
    float sa, ca, sb, cb, sc, cc;
    sincos_deg(a, sa, ca);
    sincos_deg(b, sb, cb);
    sincos_deg(c, sc, cc);
    out.m[0][0] = scale * (cb * cc);
    out.m[0][1] = scale * (-cb * sc);
    out.m[0][2] = scale * sb;
    // Here the scale multiplies the translation as well: scale 2 with tx 5 stores 10, where the
    // other scaled builders store 5.
    out.m[0][3] = scale * tx;
    out.m[1][0] = scale * (sa * sb * cc + ca * sc);
    out.m[1][1] = scale * (ca * cc - sa * sb * sc);
    out.m[1][2] = scale * (-sa * cb);
    out.m[1][3] = scale * ty;
    out.m[2][0] = scale * (sa * sc - ca * sb * cc);
    out.m[2][1] = scale * (ca * sb * sc + sa * cc);
    out.m[2][2] = scale * (ca * cb);
    out.m[2][3] = scale * tz;
}

void build_matrix_zx_scaled(float a, float b, float scale, float tx, float ty, float tz,
                            Matrix34& out) {
    float sa, ca, sb, cb;
    sincos_deg(a, sa, ca);
    sincos_deg(b, sb, cb);
    out.m[0][0] = scale * cb;
    out.m[0][1] = scale * (-sb * ca);
    out.m[0][2] = scale * (sb * sa);
    out.m[0][3] = tx;
    out.m[1][0] = scale * sb;
    out.m[1][1] = scale * (cb * ca);
    out.m[1][2] = scale * (-cb * sa);
    out.m[1][3] = ty;
    // The rotation about x leaves the x axis alone and the one about z keeps it in the xy plane,
    // so it gains no z part.
    out.m[2][0] = 0.0f;
    out.m[2][1] = scale * sa;
    out.m[2][2] = scale * ca;
    out.m[2][3] = tz;
}

void build_matrix_zx(float a, float b, float tx, float ty, float tz, Matrix34& out) {
    build_matrix_zx_scaled(a, b, 1.0f, tx, ty, tz, out);
}

void build_matrix_from_angles(float a, float b, float c, float scale, float tx, float ty,
                              float tz, Matrix34& out) {
    float sa, ca, sb, cb, sc, cc;
    sincos_deg(a, sa, ca);
    sincos_deg(b, sb, cb);
    sincos_deg(c, sc, cc);
    out.m[0][0] = scale * (cc * cb);
    out.m[0][1] = scale * (-sc * ca - cc * sb * sa);
    out.m[0][2] = scale * (sc * sa - cc * sb * ca);
    out.m[0][3] = tx;
    out.m[1][0] = scale * (sc * cb);
    out.m[1][1] = scale * (cc * ca - sc * sb * sa);
    out.m[1][2] = scale * (-cc * sa - sc * sb * ca);
    out.m[1][3] = ty;
    // The sine is positive because the middle rotation is by -b: with b = 90 the x axis (1, 0, 0)
    // ends up at (0, 0, 1).
    out.m[2][0] = scale * sb;
    out.m[2][1] = scale * (cb * sa);
    out.m[2][2] = scale * (cb * ca);
    out.m[2][3] = tz;
}

void build_matrix3_xy(float a, float b, Matrix33& out) {
    float sa, ca, sb, cb;
    sincos_deg(a, sa, ca);
    sincos_deg(b, sb, cb);
    out.m[0][0] = cb;
    // These are the rotation terms of build_matrix_xyz with c = 0 and scale 1, so a change of
    // convention in one has to be matched in the other.
    out.m[0][1] = 0.0f;
    out.m[0][2] = sb;
    out.m[1][0] = sa * sb;
    out.m[1][1] = ca;
    out.m[1][2] = -sa * cb;
    out.m[2][0] = -ca * sb;
    out.m[2][1] = sa;
    out.m[2][2] = ca * cb;
}

// ---- projection ----

Projector active_projector = project_full;

// The choice holds for every later projection until the next call, so a caller that draws an inset
// has to select the layout again for the next view.
void select_projector(int layout) {
    switch (layout) {
    case 1: active_projector = project_sniper; break;
    case 2: active_projector = project_inset0; break;
    case 3: active_projector = project_inset1; break;
    case 4: active_projector = project_inset2; break;
    default: active_projector = project_full; break;
    }
}

void transform_and_project(const Matrix34& m, const float p[3], ProjectedVertex& out) {
    float v[3];
    transform_point(m, p, v);
    out.x = v[0];
    out.y = v[1];
    out.z = v[2];

    // The view volume is |x| <= z and |y| <= z, and a point exactly on a side sets no bit. With
    // negative z both tests of an axis can hold, and the else keeps just the first: (0, 0, -1)
    // gets 1 + 4 + 16 = 21.
    int32_t code = 0;
    if (out.y > out.z)
        code |= 1;
    else if (out.y < -out.z)
        code |= 2;
    if (out.x > out.z)
        code |= 4;
    else if (out.x < -out.z)
        code |= 8;
    if (out.z < NEAR_Z) {
        // These zeros last only when z is exactly 0; otherwise the projector call below overwrites
        // them.
        out.sx = 0.0f;
        out.sy = 0.0f;
        code |= 16;
    }
    out.outcode = code;
    // Vertices behind the near plane still get coordinates; the clipper reads bit 16.
    if (out.z != 0.0f) active_projector(out);
}

// Leaves v.outcode as it was, so a caller that changed x, y or z must update the outcode itself.
void project_vertex(ProjectedVertex& v) {
    if (v.z == 0.0f) {
        v.sx = 0.0f;
        v.sy = 0.0f;
        return;
    }
    active_projector(v);
}

// ---- key splines ----

void spline_tangents(const SplineKey& previous, SplineKey& key, const SplineKey& next) {
    // Times go through 64 bits so that far-apart keys cannot overflow.
    const float span = static_cast<float>(static_cast<int64_t>(next.time) - previous.time);
    float a_in = 1.0f;
    float a_out = 1.0f;
    // Keys sharing one time would divide by zero: treat them as evenly spaced.
    if (span != 0.0f) {
        const float half = span * 0.5f;
        // Each interval is measured against the average of the two. Times 0, 10, 40 give half =
        // 20, a_in = 0.5 and a_out = 1.5.
        a_in = static_cast<float>(static_cast<int64_t>(key.time) - previous.time) / half;
        a_out = static_cast<float>(static_cast<int64_t>(next.time) - key.time) / half;
    }
    const float c = key.continuity;
    const float bias = key.bias;
    a_in = blend_towards_one(a_in, c);
    a_out = blend_towards_one(a_out, c);
    // Tension 1 makes both tangents zero, 0 gives the factor 0.5 and -1 gives 1.
    const float k = 0.5f * (1.0f - key.tension);

    // Bias shifts weight between the step into the key (d0) and the step out of it (d1): 1 uses d0
    // alone, -1 uses d1 alone. With continuity 0 the in and out weights are equal.
    const float in0 = (1.0f + bias) * (1.0f - c);
    const float in1 = (1.0f - bias) * (1.0f + c);
    const float out0 = (1.0f + bias) * (1.0f + c);
    const float out1 = (1.0f - bias) * (1.0f - c);
    for (int i = 0; i < 3; ++i) {
        const float d0 = key.position[i] - previous.position[i];
        const float d1 = next.position[i] - key.position[i];
        // With even times and all three parameters 0, steps of 10 and 30 give 0.5 * (10 + 30) = 20
        // for both tangents.
        key.in_tangent[i] = a_in * k * (in0 * d0 + in1 * d1);
        key.out_tangent[i] = a_out * k * (out0 * d0 + out1 * d1);
    }
}

// Neighbours are read for time and position only, so tangents already written don't affect later
// keys. With parameters of 0 the first key gets a zero in tangent and an out tangent equal to the
// full step to the second. A lone key gets zero tangents.
void spline_tangents_open(int count, SplineKey* keys) {
    for (int i = 0; i < count; ++i) {
        const SplineKey& previous = keys[i > 0 ? i - 1 : i];
        const SplineKey& next = keys[i < count - 1 ? i + 1 : i];
        spline_tangents(previous, keys[i], next);
    }
}
