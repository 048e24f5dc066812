/*
 * Checks how paths are built, measured, transformed, copied and given a line width, and that
 * painting with no current context is harmless. The default line width is shared by the whole
 * class, so the fixture guards it around each test. Elements are compared by index, which also
 * fixes the exact sequence a path has to store.
 */
#include <gtest/gtest.h>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"

namespace ns {
namespace {

// Puts the class-wide default line width back after each test.
class BezierPathTest : public ::testing::Test {
protected:
    void TearDown() override { NSBezierPath::setDefaultLineWidth(saved_); }
    // GoogleTest builds a new fixture for each test, so this initialiser reads the default before
    // the test body can change it.
    float saved_ = NSBezierPath::defaultLineWidth();
};

TEST_F(BezierPathTest, NewPathIsEmpty) {
    auto path = NSBezierPath::bezierPath();
    // An assertion that stops the test, since the pointer is dereferenced below.
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->isEmpty());
    EXPECT_EQ(path->elementCount(), 0u);
    EXPECT_EQ(path->bounds(), NSZeroRect);
}

TEST_F(BezierPathTest, BoundsOfHorizontalAndVerticalLines) {
    auto h = NSBezierPath::bezierPath();
    h->moveToPoint(NSMakePoint(10, 5));
    h->lineToPoint(NSMakePoint(2, 5));
    // The points run from right to left, yet the origin is the smaller x: 2, with width 10 - 2 =
    // 8. A flat line has height 0 and still keeps its position.
    EXPECT_EQ(h->bounds(), NSMakeRect(2, 5, 8, 0));

    auto v = NSBezierPath::bezierPath();
    v->moveToPoint(NSMakePoint(3, 7));
    v->lineToPoint(NSMakePoint(3, -1));
    EXPECT_EQ(v->bounds(), NSMakeRect(3, -1, 0, 8));
}

TEST_F(BezierPathTest, BoundsHoldEveryPointAndFollowChanges) {
    auto path = NSBezierPath::bezierPath();
    path->moveToPoint(NSMakePoint(0, 0));
    path->lineToPoint(NSMakePoint(4, 1));
    path->moveToPoint(NSMakePoint(-2, 3));
    path->lineToPoint(NSMakePoint(1, -5));
    path->closePath();
    // x runs from -2 to 4 and y from -5 to 3, giving 6 by 8. Both subpaths count, and closePath
    // adds no point.
    EXPECT_EQ(path->bounds(), NSMakeRect(-2, -5, 6, 8));
    path->removeAllPoints();
    EXPECT_EQ(path->bounds(), NSZeroRect);
    path->moveToPoint(NSMakePoint(7, 8));
    // Bounds must start afresh after removal: had the old ones or a zero rect been widened
    // instead, the size would not be 0 by 0.
    EXPECT_EQ(path->bounds(), NSMakeRect(7, 8, 0, 0));
}

TEST_F(BezierPathTest, RectPathIsClosedAroundTheRect) {
    auto path = NSBezierPath::bezierPathWithRect(NSMakeRect(1, 2, 3, 4));
    EXPECT_EQ(path->bounds(), NSMakeRect(1, 2, 3, 4));
    // One move, three lines and a close: the fourth side comes from closePath, not from a line
    // back to the start.
    ASSERT_EQ(path->elementCount(), 5u);
    EXPECT_EQ(path->elementAtIndex(0), (PathElement{NSBezierPathElement::moveTo, {1, 2}}));
    EXPECT_EQ(path->elementAtIndex(1), (PathElement{NSBezierPathElement::lineTo, {4, 2}}));
    EXPECT_EQ(path->elementAtIndex(2), (PathElement{NSBezierPathElement::lineTo, {4, 6}}));
    EXPECT_EQ(path->elementAtIndex(3), (PathElement{NSBezierPathElement::lineTo, {1, 6}}));
    EXPECT_EQ(path->elementAtIndex(4).type, NSBezierPathElement::closePath);
    // Closing moves the current point back to the subpath's start, not to the last corner (1, 6).
    EXPECT_EQ(path->currentPoint(), NSMakePoint(1, 2));
}

TEST_F(BezierPathTest, LineWithoutCurrentPointStartsASubpath) {
    auto path = NSBezierPath::bezierPath();
    // With no current point the line is stored as a moveTo, so the path ends up as moveTo and
    // closePath.
    path->lineToPoint(NSMakePoint(1, 1));
    path->closePath();  // a closed single point; closing twice adds nothing
    path->closePath();
    ASSERT_EQ(path->elementCount(), 2u);
    EXPECT_EQ(path->elementAtIndex(0).type, NSBezierPathElement::moveTo);
}

TEST_F(BezierPathTest, TransformMapsPointsInPlaceAndKeepsLineWidth) {
    auto path = NSBezierPath::bezierPath();
    path->moveToPoint(NSMakePoint(1, 1));
    path->lineToPoint(NSMakePoint(3, 2));
    path->setLineWidth(2.5f);
    const auto sameObject = path.get();

    auto t = NSAffineTransform::transform();
    // The negative factor turns y upside down: 1 and 2 become -2 and -4, so the point that was
    // higher now gives the bounds their origin, -4.
    t.scaleXByYBy(10, -2);
    path->transformUsingAffineTransform(t);

    EXPECT_EQ(path.get(), sameObject);
    EXPECT_EQ(path->elementAtIndex(0).point, NSMakePoint(10, -2));
    EXPECT_EQ(path->elementAtIndex(1).point, NSMakePoint(30, -4));
    EXPECT_EQ(path->bounds(), NSMakeRect(10, -4, 20, 2));
    EXPECT_FLOAT_EQ(path->lineWidth(), 2.5f);
}

TEST_F(BezierPathTest, DefaultLineWidthAppliesToPathsWithoutTheirOwn) {
    // Holds only while the default is untouched, which is why the other tests must put it back.
    EXPECT_FLOAT_EQ(NSBezierPath::defaultLineWidth(), 1.0f);
    auto plain = NSBezierPath::bezierPath();
    auto own = NSBezierPath::bezierPath();
    own->setLineWidth(3);
    EXPECT_FLOAT_EQ(plain->lineWidth(), 1.0f);

    NSBezierPath::setDefaultLineWidth(0);
    EXPECT_FLOAT_EQ(NSBezierPath::defaultLineWidth(), 0);
    EXPECT_FLOAT_EQ(plain->lineWidth(), 0);  // read at each call: also for paths made before
    EXPECT_FALSE(plain->hasOwnLineWidth());
    EXPECT_FLOAT_EQ(own->lineWidth(), 3);
    EXPECT_FLOAT_EQ(NSBezierPath::bezierPath()->lineWidth(), 0);

    NSBezierPath::setDefaultLineWidth(-4);
    EXPECT_FLOAT_EQ(NSBezierPath::defaultLineWidth(), 0);
}

TEST_F(BezierPathTest, CopyIsIndependent) {
    auto path = NSBezierPath::bezierPathWithRect(NSMakeRect(0, 0, 1, 1));
    auto copy = path->copy();
    copy->moveToPoint(NSMakePoint(9, 9));
    EXPECT_EQ(path->elementCount(), 5u);
    EXPECT_EQ(copy->elementCount(), 6u);
}

TEST_F(BezierPathTest, PaintingWithoutAContextDoesNothing) {
    // A context left current on this thread would receive the paints below, and the test would no
    // longer show the case without one.
    ASSERT_EQ(NSGraphicsContext::currentContext(), nullptr);
    auto path = NSBezierPath::bezierPathWithRect(NSMakeRect(0, 0, 1, 1));
    path->fill();
    path->stroke();
    NSBezierPath::fillRect(NSMakeRect(0, 0, 1, 1));
    NSColor::blackColor().set();
}

TEST_F(BezierPathTest, StaysSmall) {
    // Views cache 100,000+ paths: elements, bounds and a width, no more.
    EXPECT_LE(sizeof(NSBezierPath), 48u);
}

}  // namespace
}  // namespace ns
