/*
 * Builds paths as a flat list of moveTo, lineTo and closePath elements and hands them to the
 * thread's current context to paint. The building calls go through addPoint, which keeps the
 * bounding box up to date as points arrive, so bounds() only reads it; a transform moves the
 * points in place and then rebuilds the box. Painting leaves the path unchanged and does nothing
 * without a current context.
 */
#include "platform/graphics/BezierPath.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/graphics/GraphicsContext.h"

namespace ns {
namespace {

// One value shared by all threads: atomic so that it can be set while others paint, relaxed
// because no other data is published through it.
std::atomic<float> gDefaultLineWidth{1.0f};

float nonNegative(float width) { return width > 0 ? width : 0; }  // negative and NaN give 0

std::array<PathElement, 5> rectElements(NSRect r) {
    const float x0 = NSMinX(r), y0 = NSMinY(r), x1 = NSMaxX(r), y1 = NSMaxY(r);
    return {{
        {NSBezierPathElement::moveTo, {x0, y0}},
        {NSBezierPathElement::lineTo, {x1, y0}},
        {NSBezierPathElement::lineTo, {x1, y1}},
        {NSBezierPathElement::lineTo, {x0, y1}},
        {NSBezierPathElement::closePath, {x0, y0}},
    }};
}

}  // namespace

NSBezierPathRef NSBezierPath::bezierPath() { return std::make_shared<NSBezierPath>(); }

NSBezierPathRef NSBezierPath::bezierPathWithRect(NSRect rect) {
    auto path = bezierPath();
    const auto elements = rectElements(rect);
    path->elements_.reserve(elements.size());
    for (const auto& e : elements) path->addPoint(e.type, e.point);
    return path;
}

void NSBezierPath::fillRect(NSRect rect) {
    if (auto* context = NSGraphicsContext::currentContext()) {
        const auto elements = rectElements(rect);
        context->paint(PaintKind::fill, elements, defaultLineWidth(), true);
    }
}

void NSBezierPath::setDefaultLineWidth(float width) {
    gDefaultLineWidth.store(nonNegative(width), std::memory_order_relaxed);
}

float NSBezierPath::defaultLineWidth() { return gDefaultLineWidth.load(std::memory_order_relaxed); }

void NSBezierPath::addPoint(NSBezierPathElement type, NSPoint p) {
    if (elements_.empty()) {
        // Room for a move and a line at once, the commonest path of all (a grid's line, a
        // lane's segment), so that it is one allocation, not two.
        elements_.reserve(2);
        // The first point sets the box outright; merging it with the zeros left by removeAllPoints
        // would pull the origin in. A move to (1, 2) and a line to (4, 0) give x 1..4 and y 0..2,
        // so bounds() is {{1, 0}, {3, 2}}.
        minX_ = maxX_ = p.x;
        minY_ = maxY_ = p.y;
    } else if (type != NSBezierPathElement::closePath) {
        minX_ = std::min(minX_, p.x);
        maxX_ = std::max(maxX_, p.x);
        minY_ = std::min(minY_, p.y);
        maxY_ = std::max(maxY_, p.y);
    }
    elements_.push_back(PathElement{type, p});
}

void NSBezierPath::moveToPoint(NSPoint point) { addPoint(NSBezierPathElement::moveTo, point); }

// On an empty path the line becomes a moveTo, which keeps the rule closePath relies on: the first
// element is a moveTo.
void NSBezierPath::lineToPoint(NSPoint point) {
    addPoint(elements_.empty() ? NSBezierPathElement::moveTo : NSBezierPathElement::lineTo, point);
}

void NSBezierPath::closePath() {
    // Closing an empty path, or closing twice in a row, adds no element.
    if (elements_.empty() || elements_.back().type == NSBezierPathElement::closePath) return;
    // The subpath starts at the last moveTo; a path always begins with one.
    auto start = std::find_if(elements_.rbegin(), elements_.rend(),
                              [](const PathElement& e) { return e.type == NSBezierPathElement::moveTo; });
    const NSPoint origin = start != elements_.rend() ? start->point : elements_.front().point;
    addPoint(NSBezierPathElement::closePath, origin);
}

void NSBezierPath::removeAllPoints() {
    elements_.clear();
    minX_ = minY_ = maxX_ = maxY_ = 0;
}

void NSBezierPath::setLineWidth(float width) {
    lineWidth_ = nonNegative(width);
    // Set even for width 0, so that an explicit hairline is told apart from a path with no width
    // of its own.
    hasLineWidth_ = true;
}

NSRect NSBezierPath::bounds() const {
    if (elements_.empty()) return NSZeroRect;
    return NSMakeRect(minX_, minY_, maxX_ - minX_, maxY_ - minY_);
}

// Goes over the points again because a rotation changes which of them are outermost; mapping the
// old box's corners could give too large a box.
void NSBezierPath::recomputeBounds() {
    bool first = true;
    for (const auto& e : elements_) {
        if (e.type == NSBezierPathElement::closePath) continue;
        if (first) {
            minX_ = maxX_ = e.point.x;
            minY_ = maxY_ = e.point.y;
            first = false;
        } else {
            minX_ = std::min(minX_, e.point.x);
            maxX_ = std::max(maxX_, e.point.x);
            minY_ = std::min(minY_, e.point.y);
            maxY_ = std::max(maxY_, e.point.y);
        }
    }
    if (first) minX_ = minY_ = maxX_ = maxY_ = 0;
}

void NSBezierPath::transformUsingAffineTransform(const NSAffineTransform& transform) {
    for (auto& e : elements_) e.point = transform.transformPoint(e.point);
    recomputeBounds();
}

void NSBezierPath::fill() const {
    if (auto* context = NSGraphicsContext::currentContext()) context->paint(PaintKind::fill, elements_, lineWidth(), false);
}

void NSBezierPath::stroke() const {
    if (auto* context = NSGraphicsContext::currentContext())
        context->paint(PaintKind::stroke, elements_, lineWidth(), false);
}

}  // namespace ns
