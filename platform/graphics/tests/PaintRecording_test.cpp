#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/PaintRecording.h"

namespace ns {
namespace {

// Anti-aliased strokes of several widths and colours that cross each other and leave the picture
// (nearly level ones, where Cairo's rasterising near the edge shows), sharp miter joins, fills
// with and without anti-aliasing, half-transparent paints over earlier ones, a path with a point
// at infinity, and state saved and restored between paints.
void paintSome() {
    NSGraphicsContext& context = *NSGraphicsContext::currentContext();
    NSColor::colorWithDeviceRedGreenBlueAlpha(0.1f, 0.3f, 0.9f, 0.6f).set();
    NSBezierPath::fillRect(NSMakeRect(150.5f, 10.25f, 80, 40));
    for (int i = 0; i < 60; ++i) {
        const float f = static_cast<float>(i);
        auto line = NSBezierPath::bezierPath();
        line->moveToPoint(NSMakePoint(100.0f + f * 3.7f, -5));
        line->lineToPoint(NSMakePoint(700.0f - f * 11.1f, 90.0f + f * 0.13f));
        line->lineToPoint(NSMakePoint(90.0f + f * 7, 30.0f + f * 0.07f));  // nearly level, a sharp turn
        if (i == 17) line->lineToPoint(NSMakePoint(INFINITY, 3));
        line->setLineWidth(static_cast<float>(i % 4) * 0.75f);
        context.saveGraphicsState();
        NSColor::colorWithDeviceRedGreenBlueAlpha(static_cast<float>(i % 5) / 5, 0.5f, 0.2f, i % 3 ? 1.0f : 0.5f).set();
        context.setShouldAntialias(i % 7 != 0);
        line->stroke();
        if (i % 9 == 0) line->fill();
        context.restoreGraphicsState();
    }
    // Paths that stop short of columns 40..41 and still colour them: a wide stroke beside them, a
    // sharp miter join whose tip reaches past its point.
    auto beside = NSBezierPath::bezierPath();
    beside->moveToPoint(NSMakePoint(138.5f, 5));
    beside->lineToPoint(NSMakePoint(138.5f, 75));
    beside->setLineWidth(4);
    beside->stroke();
    auto chevron = NSBezierPath::bezierPath();
    chevron->moveToPoint(NSMakePoint(100, 20));
    chevron->lineToPoint(NSMakePoint(134, 24.5f));  // about 15 degrees: a miter 7.7 times the half width
    chevron->lineToPoint(NSMakePoint(100, 29));
    chevron->setLineWidth(2);
    chevron->stroke();
}

int differingPixels(const CairoContext& a, const CairoContext& b, int fromColumn, int toColumn) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = fromColumn; x < toColumn; ++x) differing += *a.pixelAt(x, y) != *b.pixelAt(x, y);
    return differing;
}

TEST(PaintRecording, PlayedIntoAPictureOnAnotherThreadGivesThePixelsOfPaintingThere) {
    const CairoOptions options{.whiteBackground = true, .originX = 100};
    CairoContext direct(CairoSurfaceKind::image, 300, 80, options);
    PaintRecording recording;
    for (NSGraphicsContext* context : {static_cast<NSGraphicsContext*>(&direct), static_cast<NSGraphicsContext*>(&recording)}) {
        ContextScope scope(*context);
        paintSome();
    }
    EXPECT_EQ(recording.size(), 1u + 60 + 7 + 2);
    CairoContext played(CairoSurfaceKind::image, 300, 80, options);
    std::thread([&] { recording.playInto(played); }).join();
    EXPECT_EQ(differingPixels(played, direct, 0, 300), 0);
    EXPECT_NE(*played.pixelAt(150, 40), (Pixel{255, 255, 255, 255}));  // something was drawn

    // Played for an area alone: the paints that cannot reach it are left out, its pixels the same.
    for (const auto& [from, to] : {std::pair{0, 40}, {40, 41}, {120, 200}, {299, 300}}) {
        SCOPED_TRACE(::testing::Message() << "columns " << from << " to " << to);
        CairoContext part(CairoSurfaceKind::image, 300, 80, options);
        recording.playInto(part, NSMakeRect(static_cast<float>(100 + from), 0, static_cast<float>(to - from), 80));
        EXPECT_EQ(differingPixels(part, direct, from, to), 0);
    }
}

// Played into a picture, a paint hidden by the opaque boxes painted after it is left out, and
// the pixels are those of every paint: a lane's anti-aliased segments through points closer
// than a pixel and farther, the opaque 5 x 5 knobs over them (some leaving the picture), then
// translucent and anti-aliased paints over the knobs, at an origin of a page's.
TEST(PaintRecording, PlayedIntoAPictureWhatLaterOpaqueBoxesHideChangesNoPixel) {
    const CairoOptions options{.whiteBackground = true, .originX = 300, .everyPaint = true};
    CairoContext direct(CairoSurfaceKind::image, 200, 60, options);
    PaintRecording recording(PaintRecording::Target::pixels);
    std::vector<NSPoint> points;
    for (int i = 0; i < 900; ++i) {
        const float t = static_cast<float>(i);
        points.push_back(NSMakePoint(290 + t * (i < 600 ? 0.07f : 0.6f), 30 + 25 * std::sin(t * 0.05f) + 3 * std::sin(t * 1.7f)));
    }
    for (NSGraphicsContext* context : {static_cast<NSGraphicsContext*>(&direct), static_cast<NSGraphicsContext*>(&recording)}) {
        ContextScope scope(*context);
        context->setShouldAntialias(true);
        NSColor::blackColor().set();
        for (std::size_t i = 1; i < points.size(); ++i) {
            auto segment = NSBezierPath::bezierPath();
            segment->moveToPoint(points[i - 1]);
            segment->lineToPoint(points[i]);
            segment->setLineWidth(0);
            segment->stroke();
        }
        context->setShouldAntialias(false);
        for (std::size_t i = 0; i < points.size(); ++i) {
            (i % 50 == 0 ? NSColor::colorWithDeviceRedGreenBlueAlpha(0, 0.7f, 1, 1) : NSColor::colorWithDeviceRedGreenBlueAlpha(1, 0.6f, 0, 1)).set();
            NSBezierPath::fillRect(NSMakeRect(points[i].x - 2.5f, points[i].y - 2.5f, 5, 5));
        }
        NSColor::colorWithDeviceRedGreenBlueAlpha(0, 0.1f, 0.5f, 0.4f).set();
        NSBezierPath::fillRect(NSMakeRect(320, 10, 30, 40));
        context->setShouldAntialias(true);
        NSColor::blackColor().set();
        auto across = NSBezierPath::bezierPath();
        across->moveToPoint(NSMakePoint(300, 5));
        across->lineToPoint(NSMakePoint(500, 55));
        across->stroke();
    }
    for (const auto& [from, to] : {std::pair{0, 200}, {30, 31}, {100, 150}}) {
        SCOPED_TRACE(::testing::Message() << "columns " << from << " to " << to);
        CairoContext played(CairoSurfaceKind::image, 200, 60, options);
        recording.playInto(played, NSMakeRect(static_cast<float>(300 + from), 0, static_cast<float>(to - from), 60));
        EXPECT_EQ(differingPixels(played, direct, from, to), 0);
    }
}

// A recording for pixels leaves out a paint that repeats the one before it, opaque and not
// anti-aliased, and keeps every other; played, it gives the pixels of every paint.
TEST(PaintRecording, ForPixelsARepeatOfAnOpaquePaintWithoutAntialiasingIsLeftOut) {
    const auto line = [](float y) {
        auto path = NSBezierPath::bezierPath();
        path->moveToPoint(NSMakePoint(0, y));
        path->lineToPoint(NSMakePoint(60, y + 3));
        return path;
    };
    const NSColor red = NSColor::colorWithDeviceRedGreenBlueAlpha(0.6f, 0, 0, 1), pale = NSColor::colorWithDeviceRedGreenBlueAlpha(0, 0.1f, 0.5f, 0.4f);
    const struct {
        const char* name;
        NSColor color;
        bool antialias;
        bool otherBetween;  // another line painted between the two
        float secondWidth;
        std::size_t kept;
    } cases[] = {
        {"opaque, the same again", red, false, false, 1, 1},
        {"opaque, another width", red, false, false, 2, 2},
        {"translucent", pale, false, false, 1, 2},
        {"anti-aliased", red, true, false, 1, 2},
        {"another paint between", red, false, true, 1, 3},
    };
    for (const auto& c : cases) {
        PaintRecording recording(PaintRecording::Target::pixels);
        CairoContext direct(CairoSurfaceKind::image, 60, 20, {.whiteBackground = true, .everyPaint = true});
        for (NSGraphicsContext* context : {static_cast<NSGraphicsContext*>(&direct), static_cast<NSGraphicsContext*>(&recording)}) {
            ContextScope scope(*context);
            context->setShouldAntialias(c.antialias);
            c.color.set();
            auto first = line(5);
            first->stroke();
            if (c.otherBetween) {
                NSColor::blackColor().set();
                line(6)->stroke();
                c.color.set();
            }
            auto second = line(5);
            second->setLineWidth(c.secondWidth);
            second->stroke();
        }
        EXPECT_EQ(recording.size(), c.kept) << c.name;
        CairoContext played(CairoSurfaceKind::image, 60, 20, {.whiteBackground = true, .everyPaint = true});
        recording.playInto(played);
        EXPECT_EQ(differingPixels(played, direct, 0, 60), 0) << c.name;
    }
    // For any context, every paint is kept.
    PaintRecording any;
    {
        ContextScope scope(any);
        any.setShouldAntialias(false);
        red.set();
        line(5)->stroke();
        line(5)->stroke();
    }
    EXPECT_EQ(any.size(), 2u);
}

}  // namespace
}  // namespace ns
