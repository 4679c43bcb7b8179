// Shared maths and string helpers: string equality, distances, trigonometry in degrees,
// 3x4 matrices and their rotation builders, the view projectors and key-spline tangents.
// Angles are degrees; vectors are three floats.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- strings (each returns 1 or 0) ----

// Byte for byte, through the terminating NUL.
int strings_equal(const char* a, const char* b);
// Equal in the first n characters, or both end together before that.
int strings_equal_n(const char* a, const char* b, int n);
// Each byte compared with bit 5 cleared: letters match in either case, and a blank
// (0x20) ends a string just as NUL does.
int strings_equal_nocase(const char* a, const char* b);
int strings_equal_nocase_n(const char* a, const char* b, int n);

// ---- distances and angles ----

float distance_3d(const float a[3], const float b[3]);
float distance_sq_3d(const float a[3], const float b[3]);
// The first two coordinates only.
float distance_xy(const float a[3], const float b[3]);
// Scales v to unit length; a zero vector is left as it is.
void normalize_vector(float v[3]);

// Float to int, truncating toward zero; values past the int's range saturate and a value
// that is no number gives 0.  Every conversion of a number from a file or the clock uses it.
int32_t ftoi(double v);
// An angle brought into [0, 360); a value that is no number (or infinite) gives 0.
float wrap360(float angle);

// Direction in degrees, 0 up to 360; 0 when both arguments are 0.
float atan2_deg(float y, float x);
void sincos_deg(float angle, float& sin_out, float& cos_out);
float sin_deg(float angle);
float cos_deg(float angle);
// -90 to 90; arguments past +-1 count as +-1.
float asin_deg(float x);

// ---- matrices ----

// Three rows of (three rotation terms, translation): p maps to R p + t.
struct Matrix34 {
    float m[3][4];
};
struct Matrix33 {
    float m[3][3];
};

// out = a after b.  out may be a or b.
void matrix_multiply(const Matrix34& a, const Matrix34& b, Matrix34& out);
// m applied to p with translation.  out may be p.
void transform_point(const Matrix34& m, const float p[3], float out[3]);
// The rotation part only.  out may be v.
void rotate_vector(const Matrix34& m, const float v[3], float out[3]);
// out = a x b.  out may be a or b.
void matrix3_multiply(const Matrix33& a, const Matrix33& b, Matrix33& out);

// Rx, Ry, Rz: right-handed rotations about x, y, z.
// scale Rx(a) Ry(b) Rz(c), translation scale (tx, ty, tz).
void build_matrix_xyz(float a, float b, float c, float scale, float tx, float ty, float tz,
                      Matrix34& out);
// Rz(b) Rx(a), translation (tx, ty, tz).
void build_matrix_zx(float a, float b, float tx, float ty, float tz, Matrix34& out);
// scale Rz(c) Ry(-b) Rx(a), translation (tx, ty, tz).
void build_matrix_from_angles(float a, float b, float c, float scale, float tx, float ty,
                              float tz, Matrix34& out);
// scale Rz(b) Rx(a), translation (tx, ty, tz).
void build_matrix_zx_scaled(float a, float b, float scale, float tx, float ty, float tz,
                            Matrix34& out);
// Rx(a) Ry(b).
void build_matrix3_xy(float a, float b, Matrix33& out);

// ---- projection ----

// A vertex in view space (z the depth in front of the eye) with its screen position.
// Outcode bits: 1 y > z, 2 y < -z, 4 x > z, 8 x < -z, 16 z < 0.05 (nearer than the near
// plane; such a vertex still gets screen coordinates unless z is exactly 0).
struct ProjectedVertex {
    float x, y, z;
    float sx, sy;
    int32_t outcode;
};
static_assert(sizeof(ProjectedVertex) == 24);

using Projector = void (*)(ProjectedVertex&);
// Fills sx, sy from x, y, z of a vertex with z not 0.  Starts as the full view.
extern Projector active_projector;

// 0 (and any unknown layout) the full 600x360 view, 1 the sniper view, 2-4 the insets of
// projectile slots 0-2.
void select_projector(int layout);
// out.x, y, z = m applied to p, then outcode and screen position.
void transform_and_project(const Matrix34& m, const float p[3], ProjectedVertex& out);
// The active projector on a vertex already in view space; z of 0 gives screen 0, 0.
void project_vertex(ProjectedVertex& v);

// ---- key splines ----

struct __attribute__((packed)) SplineKey {
    int32_t time;
    float continuity;
    float tension;
    float bias;
    float position[3];
    float in_tangent[3];
    float out_tangent[3];
};
static_assert(sizeof(SplineKey) == 52);
static_assert(offsetof(SplineKey, continuity) == 4 && offsetof(SplineKey, position) == 16);
static_assert(offsetof(SplineKey, in_tangent) == 28 && offsetof(SplineKey, out_tangent) == 40);

// Kochanek-Bartels tangents of key from its neighbours; writes key's two tangents.
// previous or next may be key itself.
void spline_tangents(const SplineKey& previous, SplineKey& key, const SplineKey& next);
// Every key of an open path: the first key is its own previous, the last its own next.
void spline_tangents_open(int count, SplineKey* keys);
