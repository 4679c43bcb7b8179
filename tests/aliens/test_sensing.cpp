// The pure questions of the alien programs: comparisons, boxes and segments, and turning.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "aliens/sensing.h"

namespace {

TEST(TestCondition, TheEightComparisonsWithTheirTolerance) {
    struct Case {
        int kind;
        float a, b, c;
        int want;
    };
    // Kinds 1 and 2 are strict, so equal values give 0. The rows for 3 to 6 bracket a tolerance
    // between 0.04 and 0.06. Kinds 7 (within b to c) and 8 (outside it) both accept the ends
    // themselves, and the unknown kinds 9 and 0 answer 0.
    const Case cases[] = {
        {1, 1.0f, 2.0f, 0, 1},   {1, 2.0f, 2.0f, 0, 0},  {2, 3.0f, 2.0f, 0, 1},   {2, 2.0f, 2.0f, 0, 0},
        {3, 1.04f, 1.0f, 0, 1},  {3, 1.06f, 1.0f, 0, 0}, {4, 0.96f, 1.0f, 0, 1},  {4, 0.94f, 1.0f, 0, 0},
        {5, 1.0f, 1.04f, 0, 1},  {5, 1.0f, 1.06f, 0, 0}, {6, 1.0f, 1.06f, 0, 1},  {6, 1.0f, 1.04f, 0, 0},
        {7, 5.0f, 5.0f, 9.0f, 1}, {7, 9.0f, 5.0f, 9.0f, 1}, {7, 9.5f, 5.0f, 9.0f, 0},
        {8, 9.0f, 5.0f, 9.0f, 1}, {8, 5.0f, 5.0f, 9.0f, 1}, {8, 6.0f, 5.0f, 9.0f, 0},
        {9, 1.0f, 1.0f, 1.0f, 0}, {0, 1.0f, 2.0f, 3.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test_condition(c.kind, c.a, c.b, c.c), c.want) << c.kind << " " << c.a << " " << c.b << " " << c.c;
}

TEST(AngleApproach, StepsTheShortWayAcrossZero) {
    struct Case {
        float target, current, step, want;
    };
    // A step longer than the way left lands on the target: 350 to 10 is 20 degrees, so a step of
    // 30 gives 10. From 10 to 200 is 190 up but 170 down, so 15 down wraps to 355. An exact half
    // turn goes down.
    const Case cases[] = {
        {10, 350, 30, 10},  {10, 350, 5, 355},  {350, 10, 5, 5},   {350, 10, 30, 350},
        {90, 80, 5, 85},    {90, 80, 50, 90},   {80, 90, 5, 85},   {80, 90, 50, 80},
        {180, 0, 10, 350},  {0, 180, 10, 170},  {200, 10, 15, 355}, {90, 90, 5, 90},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(angle_approach(c.target, c.current, c.step), c.want)
            << c.target << " from " << c.current << " by " << c.step;
    // A target that is not a number must leave the heading exactly as it was.
    EXPECT_EQ(angle_approach(std::numeric_limits<float>::quiet_NaN(), 40.0f, 5.0f), 40.0f);
}

// The three minimums come first, then the three maximums.
const float BOX[6] = {0, 0, 0, 10, 10, 10};

TEST(Boxes, OverlapTouchingAndScaled) {
    const float touching[6] = {10, 0, 0, 20, 10, 10};
    const float apart[6] = {10.1f, 0, 0, 20, 10, 10};
    EXPECT_EQ(boxes_overlap(BOX, touching), 1);
    EXPECT_EQ(boxes_overlap(touching, BOX), 1);
    EXPECT_EQ(boxes_overlap(BOX, apart), 0);
    float b[6] = {0, 2, 4, 10, 4, 8};
    // Scales in place about the centre of each axis: y from 2 to 4 has centre 3 and half width 1,
    // which doubles to 1 to 5.
    box_scale(2.0f, b);
    const float want[6] = {-5, 1, 2, 15, 5, 10};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(b[k], want[k]);
}

TEST(SegmentBoxEntry, WhereASegmentComesIn) {
    struct Case {
        const char* what;
        float start[3], end[3];
        int want;
        // On an entry, pressed is the end point moved onto the face crossed. From inside, each
        // axis takes the end's value only where it moves away from the box's middle, otherwise the
        // start's.
        float entry[3], pressed[3];
    };
    // In the max y row the face lies 5/7 of the way along, so z is 5 + 2 * 5/7 = 6.42857.
    const Case cases[] = {
        {"in through the min x face", {-5, 5, 5}, {5, 5, 5}, 1, {0, 5, 5}, {0, 5, 5}},
        {"in through the max y face", {5, 15, 5}, {5, 8, 7}, 1, {5, 10, 6.42857143f}, {5, 10, 7}},
        {"short of the box", {-5, 5, 5}, {-1, 5, 5}, 0, {}, {}},
        {"beside the box", {-5, 15, 5}, {5, 15, 5}, 0, {}, {}},
        {"from a face outward", {10, 5, 5}, {12, 5, 5}, 0, {}, {}},
        {"from inside", {2, 5, 5}, {1, 8, 5}, 2, {2, 5, 5}, {1, 8, 5}},
        {"from inside toward the middle", {2, 2, 2}, {4, 3, 1}, 2, {2, 2, 2}, {2, 2, 1}},
    };
    for (const Case& c : cases) {
        float entry[3] = {-99, -99, -99}, pressed[3] = {-99, -99, -99};
        EXPECT_EQ(segment_box_entry(c.start, c.end, BOX, entry, pressed), c.want) << c.what;
        // On a miss the row's entry and pressed are only placeholders.
        if (c.want == 0) continue;
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(entry[k], c.entry[k]) << c.what << " entry " << k;
            EXPECT_FLOAT_EQ(pressed[k], c.pressed[k]) << c.what << " pressed " << k;
        }
    }
    float entry[3];
    // The pressed point is optional.
    EXPECT_EQ(segment_box_entry(cases[0].start, cases[0].end, BOX, entry, nullptr), 1);
}

TEST(SegmentBoxEntry, TheSidesOnly) {
    float entry[3];
    // Height still counts: a segment wholly below or above the box misses its sides.
    const float below_a[3] = {-5, 5, -2}, below_b[3] = {5, 5, -1};
    EXPECT_EQ(segment_box_entry_sides(below_a, below_b, BOX, entry, nullptr), 0);
    const float above_a[3] = {-5, 5, 12}, above_b[3] = {5, 5, 11};
    EXPECT_EQ(segment_box_entry_sides(above_a, above_b, BOX, entry, nullptr), 0);
    // Down through the top is no side: the start counts as inside the four sides.
    const float top_a[3] = {5, 5, 15}, top_b[3] = {5, 5, 5};
    EXPECT_EQ(segment_box_entry_sides(top_a, top_b, BOX, entry, nullptr), 2);
    const float side_a[3] = {-5, 5, 5}, side_b[3] = {5, 5, 5};
    EXPECT_EQ(segment_box_entry_sides(side_a, side_b, BOX, entry, nullptr), 1);
    EXPECT_FLOAT_EQ(entry[0], 0.0f);
}

TEST(SegmentBoxOverlap, TheSegmentsBoundsAgainstTheBox) {
    const float a[3] = {-5, -5, -5}, b[3] = {-1, 20, 5};
    EXPECT_EQ(segment_box_overlap(a, b, BOX), 0);
    // The segment's x ends at -1, one short of the box, so a margin of 1 makes them touch, which
    // counts.
    const float margin[3] = {1, 0, 0};
    EXPECT_EQ(segment_box_overlap_margin(a, b, BOX, margin), 1);
    // The ends may come in either order along an axis.
    const float c[3] = {12, 5, 5}, d[3] = {10, 6, 5};
    EXPECT_EQ(segment_box_overlap(c, d, BOX), 1);
}

}  // namespace
