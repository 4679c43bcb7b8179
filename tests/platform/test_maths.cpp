/*
 * Checks the maths helpers against values worked out by hand or by a second, plainer calculation,
 * going from strings and angles through matrices and projection to spline tangents. The matrix
 * builders are compared with products of single-axis rotations in double precision, and matrices
 * they build then serve as input for the multiply, transform and projection checks. Projection
 * depends on a selected layout that outlasts a call, so its fixture selects layout 0 before and
 * after each test. Several checks also run with the output on top of an input or with stale values
 * in the output.
 */
#include "platform/maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// ---- strings ----

struct StringCase {
    const char* a;
    const char* b;
    // Both expected results are compared as numbers, so the functions must return exactly 1 for
    // equal and 0 for different, not just any non-zero value.
    int exact;
    int nocase;
};

// Only the comparison without case lets a blank end a string: "FAN" and "FAN " are equal there but
// differ exactly. Case is dropped by ignoring bit 5 of each character, so '@' (0x40) matches '`'
// (0x60) and '[' (0x5B) matches '{' (0x7B). A change to a letters-only conversion would fail that
// row.
const StringCase string_cases[] = {
    {"ALIEN", "ALIEN", 1, 1},
    {"alien", "ALIEN", 0, 1},
    {"AlIeN", "aLiEn", 0, 1},
    {"ALIEN", "ALIENS", 0, 0},   // one a prefix of the other
    {"", "", 1, 1},
    {"", "A", 0, 0},
    {"FAN 2", "fan", 0, 1},      // a blank ends a string like NUL
    {"FAN 2", "FAN 3", 0, 1},    // ... so what follows it is never compared
    {"FAN", "FAN ", 0, 1},
    {"", " ", 0, 1},
    {"A1", "A2", 0, 0},
    {"@[", "`{", 0, 1},          // bit 5 folds these pairs too
};

TEST(MathsStrings, WholeStrings) {
    for (const StringCase& c : string_cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
        EXPECT_EQ(strings_equal(c.a, c.b), c.exact);
        // Swapping the arguments puts the shorter string on either side, so an end test that looks
        // at one string only is caught.
        EXPECT_EQ(strings_equal(c.b, c.a), c.exact);
        EXPECT_EQ(strings_equal_nocase(c.a, c.b), c.nocase);
        EXPECT_EQ(strings_equal_nocase(c.b, c.a), c.nocase);
    }
}

struct BoundedCase {
    const char* a;
    const char* b;
    // At most this many characters are compared, and 0 makes any two strings equal.
    int n;
    int exact;
    int nocase;
};

// In the "FAN 1" row the blank at index 3 ends both strings, so the 1 and the 2 are not reached
// although n is 5. The last row stops exactly at the end of the shorter string: its terminator
// would be character 11 and must not be compared with the 'e'.
const BoundedCase bounded_cases[] = {
    {"ALIENS", "ALIENX", 5, 1, 1},   // differs only past n
    {"ALIENS", "ALIENX", 6, 0, 0},
    {"abc", "ABC", 3, 0, 1},
    {"AB", "AB", 8, 1, 1},           // both end together before n
    {"AB", "ABC", 8, 0, 0},          // one ends first
    {"AB", "ABC", 2, 1, 1},
    {"x", "y", 0, 1, 1},
    {"FAN 1", "fan 2", 5, 0, 1},     // blank ends both within n
    {"SWITCHNAME", "SWITCHNAMEextra", 10, 1, 1},
};

TEST(MathsStrings, FirstNCharacters) {
    for (const BoundedCase& c : bounded_cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << "\" n=" << c.n);
        EXPECT_EQ(strings_equal_n(c.a, c.b, c.n), c.exact);
        EXPECT_EQ(strings_equal_n(c.b, c.a, c.n), c.exact);
        EXPECT_EQ(strings_equal_nocase_n(c.a, c.b, c.n), c.nocase);
        EXPECT_EQ(strings_equal_nocase_n(c.b, c.a, c.n), c.nocase);
    }
}

// ---- distances and angles ----

TEST(MathsAngles, Distances) {
    // The differences are 3, 4 and 12, so the squares add up to 9 + 16 + 144 = 169 with root 13,
    // and x and y alone give 5.
    const float a[3] = {1.0f, 2.0f, 3.0f};
    const float b[3] = {4.0f, 6.0f, 15.0f};
    EXPECT_FLOAT_EQ(distance_sq_3d(a, b), 169.0f);
    EXPECT_FLOAT_EQ(distance_3d(a, b), 13.0f);
    EXPECT_FLOAT_EQ(distance_xy(a, b), 5.0f);
}

TEST(MathsAngles, NormalizeVector) {
    float v[3] = {3.0f, 0.0f, -4.0f};
    normalize_vector(v);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    EXPECT_FLOAT_EQ(v[2], -0.8f);

    // A vector without length has no direction. Dividing by its length would give NaN, so it has
    // to come back unchanged.
    float zero[3] = {0.0f, 0.0f, 0.0f};
    normalize_vector(zero);
    EXPECT_EQ(zero[0], 0.0f);
    EXPECT_EQ(zero[1], 0.0f);
    EXPECT_EQ(zero[2], 0.0f);
}

TEST(MathsAngles, Atan2Quadrants) {
    struct Case {
        float y, x, degrees;
    };
    // Results run from 0 up to but not including 360, so the -135 of the standard function becomes
    // 225. The standard function gives -180 for two negative zeros, which would fold to 180, so
    // the expected 0 needs the zero vector handled apart from the rest.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},    {-0.0f, -0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
        {1.0f, 1.0f, 45.0f},   {1.0f, 0.0f, 90.0f},  {1.0f, -1.0f, 135.0f},
        {0.0f, -1.0f, 180.0f}, {-0.0f, -1.0f, 180.0f},  // -180 from atan2 is folded up
        {-1.0f, -1.0f, 225.0f}, {-1.0f, 0.0f, 270.0f}, {-1.0f, 1.0f, 315.0f},
        {-3.0f, 3.0f * std::sqrt(3.0f), 330.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "y=" << c.y << " x=" << c.x);
        EXPECT_NEAR(atan2_deg(c.y, c.x), c.degrees, 1e-4);
    }
}

TEST(MathsAngles, SinCosInDegrees) {
    struct Case {
        float angle, s, c;
    };
    // Angles outside one turn are allowed: -90 and 450 need no reduction by the caller.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f},    {30.0f, 0.5f, 0.8660254f}, {90.0f, 1.0f, 0.0f},
        {180.0f, 0.0f, -1.0f}, {-90.0f, -1.0f, 0.0f},     {450.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle=" << c.angle);
        EXPECT_NEAR(sin_deg(c.angle), c.s, 1e-6);
        EXPECT_NEAR(cos_deg(c.angle), c.c, 1e-6);
        // 9 is no possible sine or cosine, so an output that was not written is noticed.
        float s = 9.0f, co = 9.0f;
        sincos_deg(c.angle, s, co);
        // Exact comparison: the combined function must give the very same floats as the two single
        // ones.
        EXPECT_EQ(s, sin_deg(c.angle));
        EXPECT_EQ(co, cos_deg(c.angle));
    }
}

TEST(MathsAngles, Atan2InvertsSinCos) {
    // The start and step keep clear of the seam at 0 and 360, where a tiny error would turn a
    // value near 0 into one near 360. The last angle tried is 355.75.
    for (float h = 0.5f; h < 360.0f; h += 7.25f) {
        SCOPED_TRACE(testing::Message() << "h=" << h);
        EXPECT_NEAR(atan2_deg(sin_deg(h), cos_deg(h)), h, 1e-3);
    }
}

TEST(MathsAngles, AsinClampsPastOne) {
    struct Case {
        float x, degrees;
    };
    // Rounding can push a sine slightly past one, as in the 1.0000001 row, and the plain arc sine
    // would then return NaN. Values far outside are held at 90 or -90 in the same way.
    const Case cases[] = {
        {0.0f, 0.0f},   {0.5f, 30.0f},   {1.0f, 90.0f},       {-1.0f, -90.0f},
        {1.5f, 90.0f},  {-7.0f, -90.0f}, {1.0000001f, 90.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x);
        const float r = asin_deg(c.x);
        EXPECT_TRUE(std::isfinite(r));
        EXPECT_NEAR(r, c.degrees, 1e-4);
    }
}

// ---- matrices ----

// Reference rotations, in double, straight from their definitions.
struct Ref3 {
    double m[3][3];
};

// The result starts at zero because the products are added up in it. With column vectors, the
// right-hand rotation is the one applied first.
Ref3 ref_mul(const Ref3& a, const Ref3& b) {
    Ref3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

double rad(double deg) { return deg * 3.14159265358979323846 / 180.0; }

// A positive angle turns y towards z; about the y axis it turns z towards x, and about the z axis
// x towards y.
Ref3 ref_rx(double a) {
    const double s = std::sin(rad(a)), c = std::cos(rad(a));
    return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}
Ref3 ref_ry(double b) {
    const double s = std::sin(rad(b)), c = std::cos(rad(b));
    return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}
Ref3 ref_rz(double c) {
    const double s = std::sin(rad(c)), co = std::cos(rad(c));
    return {{{co, -s, 0}, {s, co, 0}, {0, 0, 1}}};
}

// The caller passes the translation ready-made because the builders differ: build_matrix_xyz
// scales it and the others do not. The tolerance for the rotation part grows with the scale, as
// the rounding error does.
void expect_matrix(const Matrix34& got, const Ref3& rot, double scale, const double t[3]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(got.m[i][j], scale * rot.m[i][j], 2e-6 * scale) << "row " << i << " col " << j;
        EXPECT_NEAR(got.m[i][3], t[i], 1e-5) << "translation " << i;
    }
}

struct AngleSet {
    float a, b, c;
};

// Single axes catch a wrong sign, mixed sets a wrong order.
const AngleSet angle_sets[] = {
    {0, 0, 0}, {30, 0, 0}, {0, 45, 0}, {0, 0, 60}, {30, 45, 60}, {-120, 200, 15}, {90, -90, 270},
};

constexpr float SCALE = 2.5f;
// Three different values, one of them negative, so that swapped components show.
constexpr float TX = 1.0f, TY = -2.0f, TZ = 3.0f;

TEST(MathsMatrix, BuildXyz) {
    // Gives 2.5, -5 and 7.5 here.
    const double t[3] = {SCALE * TX, SCALE * TY, SCALE * TZ};  // translation scaled too
    for (const AngleSet& s : angle_sets) {
        SCOPED_TRACE(testing::Message() << s.a << ", " << s.b << ", " << s.c);
        Matrix34 m;
        build_matrix_xyz(s.a, s.b, s.c, SCALE, TX, TY, TZ, m);
        // The rotation about z acts first on a point, then y, then x.
        expect_matrix(m, ref_mul(ref_mul(ref_rx(s.a), ref_ry(s.b)), ref_rz(s.c)), SCALE, t);
    }
}

TEST(MathsMatrix, BuildFromAngles) {
    const double t[3] = {TX, TY, TZ};
    for (const AngleSet& s : angle_sets) {
        SCOPED_TRACE(testing::Message() << s.a << ", " << s.b << ", " << s.c);
        Matrix34 m;
        build_matrix_from_angles(s.a, s.b, s.c, SCALE, TX, TY, TZ, m);
        // The order is the reverse of build_matrix_xyz, so x acts first, and the angle about y is
        // taken with the opposite sign. The two builders agree only for special angles and cannot
        // stand in for each other.
        expect_matrix(m, ref_mul(ref_mul(ref_rz(s.c), ref_ry(-s.b)), ref_rx(s.a)), SCALE, t);
    }
}

TEST(MathsMatrix, BuildZx) {
    const double t[3] = {TX, TY, TZ};
    for (const AngleSet& s : angle_sets) {
        SCOPED_TRACE(testing::Message() << s.a << ", " << s.b);
        // The second angle turns about z here, not about y, and the third one of the set is not
        // used.
        const Ref3 rot = ref_mul(ref_rz(s.b), ref_rx(s.a));
        Matrix34 m;
        build_matrix_zx(s.a, s.b, TX, TY, TZ, m);
        expect_matrix(m, rot, 1.0, t);
        build_matrix_zx_scaled(s.a, s.b, SCALE, TX, TY, TZ, m);
        expect_matrix(m, rot, SCALE, t);
    }
}

TEST(MathsMatrix, Build3Xy) {
    for (const AngleSet& s : angle_sets) {
        SCOPED_TRACE(testing::Message() << s.a << ", " << s.b);
        const Ref3 rot = ref_mul(ref_rx(s.a), ref_ry(s.b));
        Matrix33 m;
        build_matrix3_xy(s.a, s.b, m);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], rot.m[i][j], 2e-6);
    }
}

TEST(MathsMatrix, FromAnglesZeroIsIdentityWithTranslation) {
    Matrix34 m;
    build_matrix_from_angles(0, 0, 0, 1, 7.0f, -8.0f, 9.5f, m);
    const Matrix34 expected = {{{1, 0, 0, 7.0f}, {0, 1, 0, -8.0f}, {0, 0, 1, 9.5f}}};
    // Exact comparison works because sin 0 is exactly 0 and cos 0 exactly 1.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], expected.m[i][j]);
}

void expect_vec_near(const float* got, const float* want, double tol) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

TEST(MathsMatrix, MultiplyAppliesBThenA) {
    Matrix34 a, b, ab;
    // Two unlike matrices with their own scale and translation, so that a swapped order or a
    // translation of b that skips a's rotation and scale changes the result.
    build_matrix_xyz(20, -35, 110, 1.5f, 4, 5, -6, a);
    build_matrix_from_angles(-70, 15, 40, 0.75f, -3, 2, 8, b);
    matrix_multiply(a, b, ab);

    const float points[][3] = {{0, 0, 0}, {1, 0, 0}, {-2.5f, 7, 3}};
    // The origin isolates the combined translation; the other two points bring in the rotation and
    // scale.
    for (const auto& p : points) {
        float bp[3], abp[3], direct[3];
        transform_point(b, p, bp);
        transform_point(a, bp, abp);
        transform_point(ab, p, direct);
        expect_vec_near(direct, abp, 1e-4);
    }

    // A caller composing in place ("m = m x spin") must get the same result.
    Matrix34 in_a = a, in_b = b;
    // With the output on top of an operand, writing an element too early would spoil a later sum.
    // Both sides are tried, as each is read in a different pattern, and the result must match the
    // separate output exactly.
    matrix_multiply(in_a, b, in_a);
    matrix_multiply(a, in_b, in_b);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(in_a.m[i][j], ab.m[i][j]);
            EXPECT_EQ(in_b.m[i][j], ab.m[i][j]);
        }
}

TEST(MathsMatrix, TransformAndRotateVector) {
    Matrix34 m;
    build_matrix_zx(0, 90, 10, 20, 30, m);  // quarter turn about z: x -> y
    float p[3] = {1, 2, 3};
    float v[3] = {1, 2, 3};
    // The quarter turn takes (x, y) to (-y, x), so (1, 2, 3) becomes (-2, 1, 3). Adding (10, 20,
    // 30) gives (8, 21, 33) for the point, while the vector ignores the translation.
    const float moved[3] = {8, 21, 33};
    const float turned[3] = {-2, 1, 3};
    transform_point(m, p, p);  // in place
    rotate_vector(m, v, v);
    expect_vec_near(p, moved, 1e-5);
    expect_vec_near(v, turned, 1e-5);
}

TEST(MathsMatrix, Multiply3x3) {
    Matrix33 rx, ry, xy;
    build_matrix3_xy(35, 0, rx);
    build_matrix3_xy(0, -50, ry);
    // A turn about x alone times one about y alone must equal the matrix built from both angles,
    // in that order.
    build_matrix3_xy(35, -50, xy);

    Matrix33 prod;
    matrix3_multiply(rx, ry, prod);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(prod.m[i][j], xy.m[i][j], 1e-6);

    // out aliasing the left operand, as the ball roll does with its own rotation.
    matrix3_multiply(rx, ry, rx);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(rx.m[i][j], prod.m[i][j]);
}

// ---- projection ----

class MathsProjection : public testing::Test {
protected:
    void SetUp() override {
        select_projector(0);
        build_matrix_from_angles(0, 0, 0, 1, 0, 0, 0, identity);
    }
    // The selected layout is shared state and would otherwise carry over into whichever test runs
    // next.
    void TearDown() override { select_projector(0); }

    ProjectedVertex project(float x, float y, float z) {
        const float p[3] = {x, y, z};
        ProjectedVertex v;
        v.sx = v.sy = -777.0f;  // stale values a reused vertex would hold
        // All the low bits are set beforehand, so outcode bits merely added to the old ones would
        // show.
        v.outcode = 0x7F;
        transform_and_project(identity, p, v);
        return v;
    }

    Matrix34 identity;
};

TEST_F(MathsProjection, Outcodes) {
    struct Case {
        float x, y, z;
        int32_t outcode;
    };
    // Bit 1 means y > z, 2 means y < -z, 4 means x > z, 8 means x < -z, and 16 means nearer than
    // the near plane. Behind the eye, at z = -1, both tests of an axis hold for 0, yet only the
    // first is reported: the second is not made once the first has hit.
    const Case cases[] = {
        {0, 0, 10, 0},
        {0, 11, 10, 1},
        {0, -11, 10, 2},
        {11, 0, 10, 4},
        {-11, 0, 10, 8},
        {11, 11, 10, 1 | 4},
        {-11, -11, 10, 2 | 8},
        {10, -10, 10, 0},           // on the view planes is inside
        {0, 0, 0.05f, 0},           // on the near plane is inside
        {0, 0, 0.01f, 16},
        {0, 0, -1, 1 | 4 | 16},     // behind the eye: 0 > -1 on both axes
        {0, 0, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        EXPECT_EQ(project(c.x, c.y, c.z).outcode, c.outcode);
    }
}

TEST_F(MathsProjection, NearVertexStillProjected) {
    const ProjectedVertex v = project(0.001f, 0, 0.01f);
    EXPECT_EQ(v.outcode, 16);
    // x / z is 0.1, so the column is (0.1 + 1) x 299.95 + 0.05 = 329.995. A vertex nearer than the
    // near plane gets its bit and still gets usable screen coordinates.
    EXPECT_NEAR(v.sx, 1.1f * 299.95f + 0.05f, 1e-3);
    EXPECT_NEAR(v.sy, 180.45f, 1e-4);
}

TEST_F(MathsProjection, DepthZeroGivesScreenOrigin) {
    const ProjectedVertex v = project(3, -4, 0);
    // There is nothing to divide by at depth zero. The result is the corner (0, 0), not the centre
    // of the view, and the stale coordinates are replaced.
    EXPECT_EQ(v.sx, 0.0f);
    EXPECT_EQ(v.sy, 0.0f);

    ProjectedVertex w = {5, 6, 0, -777.0f, -777.0f, 0};
    // Layout 1 has its centre at (300, 220), so this also shows that the zero result does not
    // depend on the layout.
    select_projector(1);
    project_vertex(w);
    EXPECT_EQ(w.sx, 0.0f);
    EXPECT_EQ(w.sy, 0.0f);
}

TEST_F(MathsProjection, KeepsViewSpacePosition) {
    Matrix34 m;
    build_matrix_from_angles(0, 0, 90, 1, 0, 0, 5, m);  // quarter turn about z, 5 ahead
    const float p[3] = {2, 0, 0};
    ProjectedVertex v;
    transform_and_project(m, p, v);
    // The turn takes (2, 0, 0) to (0, 2, 0) and the translation sets z to 5. The row is then (2 /
    // 5 + 1) x 180.4 + 0.05 = 252.61.
    EXPECT_NEAR(v.x, 0, 1e-6);
    EXPECT_NEAR(v.y, 2, 1e-6);
    EXPECT_NEAR(v.z, 5, 1e-6);
    EXPECT_EQ(v.outcode, 0);
    EXPECT_NEAR(v.sx, 300.0f, 1e-3);
    EXPECT_NEAR(v.sy, 7.0f / 5.0f * 180.4f + 0.05f, 1e-3);
}

TEST_F(MathsProjection, Layouts) {
    struct Case {
        int layout;
        float centre_x, centre_y;  // vertex (0, 0, z)
        float corner_x, corner_y;  // vertex (-z, -z, z)
    };
    // Centre minus corner is the distance from the middle to the edge: 300 - 108.05 = 191.95
    // across for layout 1. With the corner as offset, a column is (x / z + 1) times that distance
    // plus the offset.
    const Case cases[] = {
        {0, 300.0f, 180.45f, 0.05f, 0.05f},
        {1, 300.0f, 220.0f, 108.05f, 80.05f},
        {2, 142.0f, 45.0f, 72.05f, 10.05f},
        {3, 298.0f, 35.0f, 228.05f, 0.05f},
        {4, 454.0f, 45.0f, 384.05f, 10.05f},
        {5, 300.0f, 180.45f, 0.05f, 0.05f},   // unknown layouts give the full view
        {-1, 300.0f, 180.45f, 0.05f, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout);
        select_projector(1);  // a different projector before, so a no-op select shows
        select_projector(c.layout);
        // Only the ratio to the depth counts, so both depths must land on the same pixels.
        for (float z : {0.5f, 40.0f}) {
            const ProjectedVertex centre = project(0, 0, z);
            EXPECT_FLOAT_EQ(centre.sx, c.centre_x);
            EXPECT_FLOAT_EQ(centre.sy, c.centre_y);
            const ProjectedVertex corner = project(-z, -z, z);
            EXPECT_NEAR(corner.sx, c.corner_x, 1e-5);
            EXPECT_NEAR(corner.sy, c.corner_y, 1e-5);

            // project_vertex starts from a position already in view space. It must agree exactly
            // with the function that transforms first.
            ProjectedVertex v = {0, 0, z, 0, 0, 0};
            project_vertex(v);
            EXPECT_EQ(v.sx, centre.sx);
            EXPECT_EQ(v.sy, centre.sy);
        }
    }
}

// ---- key splines ----

SplineKey make_key(int32_t time, float x, float y, float z) {
    // Zeroed, so tension, continuity and bias are neutral and both tangents start at 0 unless a
    // test sets them.
    SplineKey k{};
    k.time = time;
    k.position[0] = x;
    k.position[1] = y;
    k.position[2] = z;
    return k;
}

void expect_tangents(const SplineKey& k, const float in[3], const float out[3]) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(k.in_tangent[i], in[i], 1e-4) << "in " << i;
        EXPECT_NEAR(k.out_tangent[i], out[i], 1e-4) << "out " << i;
    }
}

// Keys at t 0, 10, 30: d0 = (10, 0, 0), d1 = (0, 20, 0); a_in = 2/3, a_out = 4/3.
TEST(MathsSpline, TangentsByHand) {
    struct Case {
        float tension, continuity, bias;
        float in[3], out[3];
    };
    // In the last row the timing factors are again 5/6 and 7/6 but k is 0.5, so in = 5/12 (1.5 d0
    // + 0.5 d1) = (6.25, 25/6) and out = 7/12 (0.5 d0 + 1.5 d1) = (35/12, 17.5).
    const Case cases[] = {
        // k = 0.5: in = 1/3 (d0 + d1), out = 2/3 (d0 + d1)
        {0, 0, 0, {10.0f / 3, 20.0f / 3, 0}, {20.0f / 3, 40.0f / 3, 0}},
        // k = 0.25, a_in 5/6, a_out 7/6; in = 5/24 (0.25 d0 + 2.25 d1), out = 7/24 (0.75 d0 + 0.75 d1)
        {0.5f, 0.5f, -0.5f, {0.5208333f, 9.375f, 0}, {2.1875f, 4.375f, 0}},
        // negative continuity blends the timing by its magnitude but flips the weights
        {0, -0.5f, 0, {6.25f, 25.0f / 6, 0}, {35.0f / 12, 17.5f, 0}},
    };
    const SplineKey prev = make_key(0, 0, 0, 0);
    const SplineKey next = make_key(30, 10, 20, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.tension << " c=" << c.continuity
                                        << " b=" << c.bias);
        SplineKey key = make_key(10, 10, 0, 0);
        key.tension = c.tension;
        key.continuity = c.continuity;
        key.bias = c.bias;
        spline_tangents(prev, key, next);
        expect_tangents(key, c.in, c.out);
        // Only the tangents are results; the time and position of the key must survive.
        EXPECT_EQ(key.time, 10);
        EXPECT_EQ(key.position[0], 10.0f);
    }
}

TEST(MathsSpline, OpenPathEndsUseThemselves) {
    // An end key stands in for its absent neighbour. The difference on that side is then zero, and
    // so is the tangent there.
    SplineKey keys[3] = {make_key(0, 0, 0, 0), make_key(10, 10, 0, 0), make_key(30, 10, 20, 0)};
    spline_tangents_open(3, keys);
    const float zero[3] = {0, 0, 0};
    const float first_out[3] = {10, 0, 0};        // a_out = 2, d1 = (10, 0, 0)
    const float mid_in[3] = {10.0f / 3, 20.0f / 3, 0};
    const float mid_out[3] = {20.0f / 3, 40.0f / 3, 0};
    const float last_in[3] = {0, 20, 0};          // a_in = 2, d0 = (0, 20, 0)
    expect_tangents(keys[0], zero, first_out);
    expect_tangents(keys[1], mid_in, mid_out);
    expect_tangents(keys[2], last_in, zero);
}

TEST(MathsSpline, DegenerateTimesStayFinite) {
    // All keys at one time: treated as evenly spaced, so in = out = 0.5 (d0 + d1).
    SplineKey same[3] = {make_key(5, 0, 0, 0), make_key(5, 10, 0, 0), make_key(5, 10, 20, 0)};
    spline_tangents(same[0], same[1], same[2]);
    const float even[3] = {5, 10, 0};
    expect_tangents(same[1], even, even);

    // Times far apart enough to overflow a 32-bit difference.
    SplineKey far[3] = {make_key(-2000000000, 0, 0, 0), make_key(0, 10, 0, 0),
                        make_key(2000000000, 10, 20, 0)};
    spline_tangents(far[0], far[1], far[2]);
    expect_tangents(far[1], even, even);

    // One key is its own neighbour on both sides.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SplineKey single = make_key(7, 1, 2, 3);
    // NaN fails the comparison, so both tangents must really be written and not left as they were.
    for (int i = 0; i < 3; ++i) single.in_tangent[i] = single.out_tangent[i] = nan;
    spline_tangents_open(1, &single);
    const float zero[3] = {0, 0, 0};
    expect_tangents(single, zero, zero);
}

TEST(MathsSpline, NoKeysLeavesDataAlone) {
    SplineKey key = make_key(3, 1, 2, 3);
    // Marks that would change if a count of zero or less still touched the first key.
    key.in_tangent[0] = 42.0f;
    key.out_tangent[2] = -42.0f;
    spline_tangents_open(0, &key);
    spline_tangents_open(-4, &key);
    EXPECT_EQ(key.in_tangent[0], 42.0f);
    EXPECT_EQ(key.out_tangent[2], -42.0f);
    // With no keys the pointer must not be read at all.
    spline_tangents_open(0, nullptr);
}

}  // namespace
