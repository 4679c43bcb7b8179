// The one saturating conversion to int and the one angle wrap.
#include <gtest/gtest.h>

#include <limits>

#include "platform/maths.h"

namespace {

// Truncation goes toward zero, so -2.7 gives -2 and not -3. Values outside the range of int32_t
// stop at its nearest end, and NaN gives 0.
TEST(Numbers, FloatToIntTruncatesAndSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        int32_t want;
    };
    const Case cases[] = {{2.7, 2},           {-2.7, -2},          {-0.5, 0},          {3.0e9, INT32_MAX},
                          {-3.0e9, INT32_MIN}, {inf, INT32_MAX},    {-inf, INT32_MIN},  {2147483647.0, INT32_MAX},
                          {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(ftoi(c.v), c.want) << c.v;
}

TEST(Numbers, AnglesWrapIntoAWholeTurn) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v, want;
    };
    // The turn is half open: 360 itself becomes 0. Infinities and NaN have no angle and give 0
    // too.
    const Case cases[] = {{-30, 330}, {370, 10}, {360, 0},   {720, 0}, {0, 0}, {359.5f, 359.5f},
                          {-360, 0},  {inf, 0},  {-inf, 0},  {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(wrap360(c.v), c.want) << c.v;
    // Huge angles and a tiny negative one still end inside [0, 360).
    for (float v : {1.0e30f, -1.0e30f, -1.0e-10f, 1.0e7f + 0.5f}) {
        // Adding 360 to -1.0e-10f rounds to exactly 360 in float, so one correction alone would
        // leave the range.
        const float w = wrap360(v);
        EXPECT_GE(w, 0.0f) << v;
        EXPECT_LT(w, 360.0f) << v;
    }
}

}  // namespace
