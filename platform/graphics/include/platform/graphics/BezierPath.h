#pragma once
// Paths of straight lines (AppKit's NSBezierPath, without curves), and how they are painted.
//
// A path is a reference type, held through NSBezierPathRef (std::shared_ptr): whoever holds a
// reference shares the same path, and changes are seen by all holders. Views may cache 100,000
// and more of them, so a path is kept small: its elements, its bounds (kept up to date as points
// are added, so bounds() costs nothing), and its own line width if it has one.
//
// Painting (fill, stroke, fillRect) goes to NSGraphicsContext::currentContext() in its current
// colour and anti-aliasing state; with no current context it does nothing. A context copies what
// it needs during the call: the path may be changed or dropped right after.
//
// Thread: a path is not locked; use one from one thread at a time. The class-wide default line
// width is atomic, but set it before drawing starts (a plug-in's set-up), not while others draw.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Geometry.h"

namespace ns {

class NSBezierPath;
using NSBezierPathRef = std::shared_ptr<NSBezierPath>;

// The kinds of path elements (NSBezierPathElement; curves are not supported).
enum class NSBezierPathElement : unsigned char {
    moveTo,     // starts a subpath at point
    lineTo,     // a straight line from the current point to point
    closePath,  // a line back to the subpath's start; point is that start (where the pen now is)
};

struct PathElement {
    NSBezierPathElement type;
    NSPoint point;
    friend bool operator==(const PathElement&, const PathElement&) = default;
};

class NSBezierPath {
public:
    // An empty path with no width of its own. Prefer bezierPath(): paths are shared by reference.
    NSBezierPath() = default;

    // A new empty path (+bezierPath).
    static NSBezierPathRef bezierPath();
    // A new closed path around rect: move to its origin, then lines counter-clockwise through the
    // lower-right, upper-right and upper-left corners, then close (+bezierPathWithRect:). An
    // empty rect still gives the four corners (a degenerate path that fills no pixel).
    static NSBezierPathRef bezierPathWithRect(NSRect rect);

    // Fills rect in the current context's fill colour (+fillRect:); no path is kept. Nothing
    // happens without a current context.
    static void fillRect(NSRect rect);

    // The width used by stroke() for every path that has no width of its own (+setDefaultLineWidth:).
    // 0 asks for the thinnest line the device can show (one device pixel); negative is taken as 0.
    // Starts at 1.0; class-wide, for all threads.
    static void setDefaultLineWidth(float width);
    static float defaultLineWidth();

    // Starts a new subpath at point.
    void moveToPoint(NSPoint point);
    // A straight line from the current point to point. The platform raises when there is no
    // current point (an empty path); here the call then acts as moveToPoint(point).
    void lineToPoint(NSPoint point);
    // Closes the current subpath with a line back to its start, where the pen then stands. Does
    // nothing on an empty path or on a subpath that is already closed.
    void closePath();
    // Removes every element; the path's own line width stays.
    void removeAllPoints();

    // The path's own stroke width (negative taken as 0; 0 is a one-device-pixel hairline).
    void setLineWidth(float width);
    // The path's own width, or defaultLineWidth() when it has none (read at each call, so a later
    // change of the default applies to it).
    float lineWidth() const { return hasLineWidth_ ? lineWidth_ : defaultLineWidth(); }
    bool hasOwnLineWidth() const { return hasLineWidth_; }

    // The smallest rectangle holding every point of the path (closePath adds none). A horizontal
    // line has height 0, a vertical one width 0; an empty path answers NSZeroRect. Costs nothing.
    NSRect bounds() const;
    // The platform's controlPointBounds: the same for a path without curves.
    NSRect controlPointBounds() const { return bounds(); }

    bool isEmpty() const { return elements_.empty(); }
    std::size_t elementCount() const { return elements_.size(); }
    // Element i (0 ≤ i < elementCount(); out of range is undefined, as on the platform).
    const PathElement& elementAtIndex(std::size_t i) const { return elements_[i]; }
    // Every element in order, for back ends and tests. Valid until the path is next changed.
    std::span<const PathElement> elements() const { return elements_; }
    // The pen's position: the last element's point; NSZeroPoint on an empty path.
    NSPoint currentPoint() const { return elements_.empty() ? NSZeroPoint : elements_.back().point; }

    // Paints the inside of the path (non-zero winding rule; open subpaths are closed for the
    // fill) in the current context's fill colour.
    void fill() const;
    // Paints the outline at lineWidth() in the current context's stroke colour; line widths are
    // device pixels, whatever transform made the points.
    void stroke() const;

    // Maps every point through transform, in place. The line width is not changed.
    void transformUsingAffineTransform(const NSAffineTransform& transform);

    // A new path with the same elements and the same own line width (or none).
    NSBezierPathRef copy() const { return std::make_shared<NSBezierPath>(*this); }

private:
    void addPoint(NSBezierPathElement type, NSPoint point);
    void recomputeBounds();

    std::vector<PathElement> elements_;
    float minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;  // valid when elements_ is not empty
    float lineWidth_ = 1;
    bool hasLineWidth_ = false;
};

}  // namespace ns
