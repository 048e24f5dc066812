/*
 * Checks the rules for rects, the order in which transforms combine, and the clamping of colours.
 * Rect intersection runs as a table through one parameterised test, while the rest are single
 * tests with numbers worked out by hand. The transform tests map a point other than the origin,
 * because the order of a scale and a move shows in where it lands.
 */
#include <gtest/gtest.h>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace ns {
namespace {

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// characters GoogleTest accepts there, such as letters and digits.
struct IntersectsCase {
    const char* name;
    NSRect a;
    NSRect b;
    bool expected;
};

class IntersectsRect : public ::testing::TestWithParam<IntersectsCase> {};

TEST_P(IntersectsRect, AnswersBothWaysRound) {
    const auto& c = GetParam();
    // Asked in both orders, since an emptiness check on just one argument would pass one way round
    // and fail the other.
    EXPECT_EQ(NSIntersectsRect(c.a, c.b), c.expected) << c.a << " and " << c.b;
    EXPECT_EQ(NSIntersectsRect(c.b, c.a), c.expected) << c.b << " and " << c.a;
}

// Rects that share only an edge or a corner do not intersect. Empty ones never do, even inside the
// other, and comparing edges alone would miss that: for negativeWidth the far edge is 5 - 3 = 2,
// and 0 < 2 and 5 < 10 both hold.
INSTANTIATE_TEST_SUITE_P(
    Table, IntersectsRect,
    ::testing::Values(
        IntersectsCase{"overlap", NSMakeRect(0, 0, 10, 10), NSMakeRect(5, 5, 10, 10), true},
        IntersectsCase{"overlapNegativeOrigin", NSMakeRect(-10, -10, 11, 11), NSMakeRect(0, 0, 5, 5), true},
        IntersectsCase{"contained", NSMakeRect(0, 0, 10, 10), NSMakeRect(2, 2, 3, 3), true},
        IntersectsCase{"same", NSMakeRect(1, 2, 3, 4), NSMakeRect(1, 2, 3, 4), true},
        IntersectsCase{"crossing", NSMakeRect(0, 4, 10, 2), NSMakeRect(4, 0, 2, 10), true},
        IntersectsCase{"touchingRightEdge", NSMakeRect(0, 0, 10, 10), NSMakeRect(10, 0, 10, 10), false},
        IntersectsCase{"touchingTopEdge", NSMakeRect(0, 0, 10, 10), NSMakeRect(0, 10, 10, 10), false},
        IntersectsCase{"touchingCorner", NSMakeRect(0, 0, 10, 10), NSMakeRect(10, 10, 5, 5), false},
        IntersectsCase{"apart", NSMakeRect(0, 0, 10, 10), NSMakeRect(20, 20, 5, 5), false},
        IntersectsCase{"zeroWidthInside", NSMakeRect(0, 0, 10, 10), NSMakeRect(5, 0, 0, 10), false},
        IntersectsCase{"zeroHeightInside", NSMakeRect(0, 0, 10, 10), NSMakeRect(0, 5, 10, 0), false},
        IntersectsCase{"zeroWithZero", NSMakeRect(5, 5, 0, 0), NSMakeRect(5, 5, 0, 0), false},
        IntersectsCase{"negativeWidth", NSMakeRect(0, 0, 10, 10), NSMakeRect(5, 5, -3, 3), false},
        IntersectsCase{"tinyOverlap", NSMakeRect(0, 0, 10, 10), NSMakeRect(9.5f, 9.5f, 1, 1), true}),
    [](const ::testing::TestParamInfo<IntersectsCase>& info) { return std::string(info.param.name); });

TEST(Geometry, EmptyRectAndPointInRect) {
    EXPECT_TRUE(NSIsEmptyRect(NSZeroRect));
    // One side of 0 is enough to make a rect empty.
    EXPECT_TRUE(NSIsEmptyRect(NSMakeRect(0, 0, 5, 0)));
    EXPECT_FALSE(NSIsEmptyRect(NSMakeRect(0, 0, 5, 1)));
    // The low edges belong to the rect and the far ones do not, so rects side by side never share
    // a point.
    EXPECT_TRUE(NSPointInRect(NSMakePoint(0, 0), NSMakeRect(0, 0, 1, 1)));
    EXPECT_FALSE(NSPointInRect(NSMakePoint(1, 0), NSMakeRect(0, 0, 1, 1)));
    EXPECT_FLOAT_EQ(NSMaxX(NSMakeRect(1, 2, 3, 4)), 4);
    EXPECT_FLOAT_EQ(NSMaxY(NSMakeRect(1, 2, 3, 4)), 6);
}

TEST(AffineTransform, IdentityLeavesPointsAlone) {
    const auto t = NSAffineTransform::transform();
    EXPECT_EQ(t.transformPoint(NSMakePoint(3, -4)), NSMakePoint(3, -4));
}

TEST(AffineTransform, ScaleIsAboutTheOriginAndAppliesBeforeWhatIsThere) {
    auto t = NSAffineTransform::transform();
    t.scaleXByYBy(2, 3);
    EXPECT_EQ(t.transformPoint(NSMakePoint(1, 1)), NSMakePoint(2, 3));
    EXPECT_EQ(t.transformPoint(NSMakePoint(0, 0)), NSMakePoint(0, 0));

    auto u = NSAffineTransform::transform();
    u.translateXByYBy(10, 0);
    u.scaleXByYBy(2, 2);
    // The scale was added last but acts first: 1 * 2 + 10 = 12.
    EXPECT_EQ(u.transformPoint(NSMakePoint(1, 0)), NSMakePoint(12, 0));

    auto v = NSAffineTransform::transform();
    v.scaleXByYBy(2, 2);
    v.translateXByYBy(10, 0);
    // Here the move acts first: (1 + 10) * 2 = 22.
    EXPECT_EQ(v.transformPoint(NSMakePoint(1, 0)), NSMakePoint(22, 0));
}

TEST(AffineTransform, AppendAndPrepend) {
    NSAffineTransform scale, move;
    scale.scaleXByYBy(2, 2);
    move.translateXByYBy(1, 1);
    // Works on a copy, because appending changes the transform in place and scale is needed again
    // below.
    auto a = scale;
    a.appendTransform(move);  // scale, then move
    // 1 * 2 + 1 = 3 for both coordinates.
    EXPECT_EQ(a.transformPoint(NSMakePoint(1, 1)), NSMakePoint(3, 3));
    auto p = scale;
    p.prependTransform(move);  // move, then scale
    // (1 + 1) * 2 = 4, so the two orders can be told apart.
    EXPECT_EQ(p.transformPoint(NSMakePoint(1, 1)), NSMakePoint(4, 4));
}

TEST(Color, ComponentsClampAndCompare) {
    // Green lies above the range and blue below it, so they become 1 and 0; the other two pass
    // unchanged.
    const auto c = NSColor::colorWithDeviceRedGreenBlueAlpha(0.25f, 1.5f, -1, 0.5f);
    EXPECT_FLOAT_EQ(c.redComponent(), 0.25f);
    EXPECT_FLOAT_EQ(c.greenComponent(), 1);
    EXPECT_FLOAT_EQ(c.blueComponent(), 0);
    EXPECT_FLOAT_EQ(c.alphaComponent(), 0.5f);
    EXPECT_EQ(NSColor::blackColor(), NSColor::colorWithDeviceRedGreenBlueAlpha(0, 0, 0, 1));
    // A default-made colour is opaque black, not transparent.
    EXPECT_EQ(NSColor(), NSColor::blackColor());
    EXPECT_NE(NSColor::blackColor(), NSColor::whiteColor());
    EXPECT_EQ(c.colorWithAlphaComponent(1).alphaComponent(), 1);
}

}  // namespace
}  // namespace ns
