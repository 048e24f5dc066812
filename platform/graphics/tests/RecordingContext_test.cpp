/*
 * Checks that drawing through NSBezierPath and NSColor lands in a RecordingContext as records that
 * can be read back. A ContextScope makes a context current, so colour and path calls that name no
 * context still reach it, and a paint adds a record with the colour, line width and antialiasing
 * in force at that moment. The tests read the records by index, in paint order, and also cover
 * saved state and the lifetime of the current-context pointer.
 */
#include <gtest/gtest.h>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/RecordingContext.h"

namespace ns {
namespace {

class RecordingContextTest : public ::testing::Test {
protected:
    // The default line width belongs to the class, so a test that sets it to 0 would change the
    // strokes of later tests in the process. GoogleTest runs TearDown after a failed ASSERT too.
    void TearDown() override { NSBezierPath::setDefaultLineWidth(savedWidth_); }
    // Read while the fixture is built, before the test body can change it.
    float savedWidth_ = NSBezierPath::defaultLineWidth();
};

TEST_F(RecordingContextTest, ScopeMakesTheContextCurrentAndRestoresTheOneBefore) {
    EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr);
    RecordingContext outer, inner;
    {
        ContextScope a(outer);
        EXPECT_EQ(NSGraphicsContext::currentContext(), &outer);
        {
            ContextScope b(inner);
            EXPECT_EQ(NSGraphicsContext::currentContext(), &inner);
        }
        EXPECT_EQ(NSGraphicsContext::currentContext(), &outer);
    }
    EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr);
}

TEST_F(RecordingContextTest, RecordsColourWidthAndAntialiasing) {
    RecordingContext context;
    EXPECT_TRUE(context.shouldAntialias());
    const auto red = NSColor::colorWithDeviceRedGreenBlueAlpha(1, 0, 0, 1);
    const auto blue = NSColor::colorWithDeviceRedGreenBlueAlpha(0, 0, 1, 0.5f);
    {
        ContextScope scope(context);
        auto line = NSBezierPath::bezierPath();
        line->moveToPoint(NSMakePoint(0, 0));
        line->lineToPoint(NSMakePoint(10, 0));
        line->setLineWidth(2);

        red.set();
        line->stroke();

        NSGraphicsContext::currentContext()->setShouldAntialias(false);
        blue.set();
        NSBezierPath::setDefaultLineWidth(0);
        auto plain = NSBezierPath::bezierPath();
        plain->moveToPoint(NSMakePoint(0, 1));
        plain->lineToPoint(NSMakePoint(0, 5));
        plain->stroke();

        NSBezierPath::fillRect(NSMakeRect(1, 2, 3, 4));
        line->moveToPoint(NSMakePoint(50, 50));  // after the paint: the record keeps its copy
    }
    // ASSERT ends the test on a wrong count, before the indexing below could reach past the
    // records.
    ASSERT_EQ(context.size(), 3u);

    const auto& first = context[0];
    EXPECT_TRUE(first.isStroke());
    EXPECT_EQ(first.color, red);
    EXPECT_FLOAT_EQ(first.lineWidth, 2);
    EXPECT_TRUE(first.antialias);
    EXPECT_EQ(first.points(), (std::vector<NSPoint>{{0, 0}, {10, 0}}));
    EXPECT_FALSE(first.fromFillRect);

    const auto& second = context[1];
    EXPECT_TRUE(second.isStroke());
    EXPECT_EQ(second.color, blue);
    EXPECT_FLOAT_EQ(second.lineWidth, 0);  // the class default: a hairline
    EXPECT_FALSE(second.antialias);
    // From (0, 1) to (0, 5): a vertical line has width 0 and height 5 - 1 = 4.
    EXPECT_EQ(second.bounds(), NSMakeRect(0, 1, 0, 4));

    const auto& third = context[2];
    EXPECT_TRUE(third.isFill());
    EXPECT_TRUE(third.fromFillRect);
    EXPECT_EQ(third.color, blue);
    EXPECT_EQ(third.bounds(), NSMakeRect(1, 2, 3, 4));
    EXPECT_EQ(third.elements.back().type, NSBezierPathElement::closePath);

    EXPECT_EQ(context.strokes().size(), 2u);
    EXPECT_EQ(context.fills().size(), 1u);
    context.clear();
    EXPECT_EQ(context.size(), 0u);
    EXPECT_FALSE(context.shouldAntialias());  // the state stays
}

TEST_F(RecordingContextTest, FillAndStrokeColoursAreSeparate) {
    RecordingContext context;
    ContextScope scope(context);
    NSColor::redColor().setFill();
    NSColor::blueColor().setStroke();
    auto path = NSBezierPath::bezierPathWithRect(NSMakeRect(0, 0, 2, 2));
    path->fill();
    path->stroke();
    ASSERT_EQ(context.size(), 2u);
    EXPECT_EQ(context[0].color, NSColor::redColor());
    EXPECT_EQ(context[1].color, NSColor::blueColor());
}

TEST_F(RecordingContextTest, SaveAndRestoreGraphicsState) {
    RecordingContext context;
    ContextScope scope(context);
    // set() changes the fill and the stroke colour together, so both are checked after the
    // restore.
    NSColor::redColor().set();
    {
        GraphicsStateScope state(context);
        NSColor::greenColor().set();
        context.setShouldAntialias(false);
        EXPECT_EQ(context.fillColor(), NSColor::greenColor());
    }
    EXPECT_EQ(context.fillColor(), NSColor::redColor());
    EXPECT_EQ(context.strokeColor(), NSColor::redColor());
    EXPECT_TRUE(context.shouldAntialias());
    context.restoreGraphicsState();  // nothing saved: nothing happens
    EXPECT_EQ(context.fillColor(), NSColor::redColor());
}

TEST_F(RecordingContextTest, DestroyingTheCurrentContextLeavesNone) {
    {
        auto context = std::make_unique<RecordingContext>();
        // Only a raw pointer is handed over: the unique_ptr still destroys the context at the
        // brace, and the check below needs that destruction to have cleared the pointer.
        NSGraphicsContext::setCurrentContext(context.get());
    }
    EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr);
}

}  // namespace
}  // namespace ns
