#pragma once
// A graphics context that keeps every fill and stroke instead of painting, so that tests check
// what a layer draws without reading pixels.
//
//     ns::RecordingContext context;
//     { ns::ContextScope scope(context); layer.draw(); }
//     ASSERT_EQ(context.records().size(), 1u);
//     EXPECT_EQ(context.records()[0].kind, ns::PaintKind::stroke);
//     EXPECT_EQ(context.records()[0].color, ns::NSColor::blackColor());
//
// Each record is a copy taken at the time of the call: changing or dropping the path afterwards
// does not change it. The context owns its records until clear() or its end.

#include <cstddef>
#include <iosfwd>
#include <vector>

#include "platform/graphics/GraphicsContext.h"

namespace ns {

struct DrawRecord {
    PaintKind kind;
    // The path as it was painted (for fillRect, the rectangle's closed path).
    std::vector<PathElement> elements;
    // Fill colour for a fill, stroke colour for a stroke.
    NSColor color;
    // The line width in effect: the path's own, or the class default at the time (0: hairline).
    float lineWidth;
    bool antialias;
    // True for NSBezierPath::fillRect.
    bool fromFillRect;

    bool isFill() const { return kind == PaintKind::fill; }
    bool isStroke() const { return kind == PaintKind::stroke; }
    // The points of the moveTo and lineTo elements, in order (closePath adds none).
    std::vector<NSPoint> points() const;
    // The smallest rectangle holding those points (NSZeroRect for none), as NSBezierPath::bounds.
    NSRect bounds() const;
};

// "stroke width 1 aa NSColor(...) fromFillRect {{x, y}, ...}", for test failure messages.
std::ostream& operator<<(std::ostream& out, const DrawRecord& record);

class RecordingContext final : public NSGraphicsContext {
public:
    RecordingContext() = default;

    // Every fill and stroke since the start or the last clear(), in order.
    const std::vector<DrawRecord>& records() const { return records_; }
    std::size_t size() const { return records_.size(); }
    const DrawRecord& operator[](std::size_t i) const { return records_[i]; }
    // Copies of only the fills (fillRect included), or only the strokes, in order.
    std::vector<DrawRecord> fills() const;
    std::vector<DrawRecord> strokes() const;
    // Forgets the records; the state (colours, anti-aliasing) stays.
    void clear() { records_.clear(); }

protected:
    void draw(const PaintRequest& request) override;

private:
    std::vector<DrawRecord> records_;
};

}  // namespace ns
