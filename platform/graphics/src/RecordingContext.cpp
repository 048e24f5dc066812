/*
 * Turns each paint request into a DrawRecord and keeps the records in painting order. The filters
 * by kind return copies in that same order, so they stay valid when more is painted. A record's
 * bounds come from its points, which leave out closePath elements.
 */
#include "platform/graphics/RecordingContext.h"

#include <algorithm>
#include <ostream>

namespace ns {

std::vector<NSPoint> DrawRecord::points() const {
    std::vector<NSPoint> points;
    points.reserve(elements.size());
    for (const auto& e : elements)
        if (e.type != NSBezierPathElement::closePath) points.push_back(e.point);
    return points;
}

NSRect DrawRecord::bounds() const {
    const auto pts = points();
    // The minima and maxima below start from pts[0], so a record without points has to leave here.
    if (pts.empty()) return NSZeroRect;
    float minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
    for (const auto& p : pts) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Line width plays no part: a stroke from (2, 5) to (10, 5) gives {{2, 5}, {8, 0}} however
    // wide it is.
    return NSMakeRect(minX, minY, maxX - minX, maxY - minY);
}

std::ostream& operator<<(std::ostream& out, const DrawRecord& r) {
    out << (r.isFill() ? "fill" : "stroke") << " width " << r.lineWidth << (r.antialias ? " aa " : " no-aa ") << r.color;
    if (r.fromFillRect) out << " fromFillRect";
    out << " [";
    for (const auto& e : r.elements) {
        switch (e.type) {
        case NSBezierPathElement::moveTo: out << " M" << e.point; break;
        case NSBezierPathElement::lineTo: out << " L" << e.point; break;
        case NSBezierPathElement::closePath: out << " Z"; break;
        }
    }
    return out << " ]";
}

std::vector<DrawRecord> RecordingContext::fills() const {
    std::vector<DrawRecord> out;
    std::copy_if(records_.begin(), records_.end(), std::back_inserter(out), [](const DrawRecord& r) { return r.isFill(); });
    return out;
}

std::vector<DrawRecord> RecordingContext::strokes() const {
    std::vector<DrawRecord> out;
    std::copy_if(records_.begin(), records_.end(), std::back_inserter(out),
                 [](const DrawRecord& r) { return r.isStroke(); });
    return out;
}

void RecordingContext::draw(const PaintRequest& request) {
    // The request only views the caller's elements through a span, so the record copies them into
    // a vector of its own to outlive the call.
    records_.push_back(DrawRecord{
        request.kind,
        std::vector<PathElement>(request.elements.begin(), request.elements.end()),
        request.color,
        request.lineWidth,
        request.antialias,
        request.fromFillRect,
    });
}

}  // namespace ns
