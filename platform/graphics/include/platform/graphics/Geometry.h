#pragma once
// Points, sizes and rectangles of the drawing stand-in (Foundation's NSGeometry), in 32-bit floats.
//
// All are plain values: copy them freely; nothing here owns anything or touches a context.
// Coordinates follow the platform: y grows upward, a rectangle's origin is its lower-left corner.
// A rectangle whose width or height is zero, negative or NaN is empty (NSIsEmptyRect).

#include <iosfwd>

namespace ns {

struct NSPoint {
    float x = 0;
    float y = 0;
    friend bool operator==(const NSPoint&, const NSPoint&) = default;
};

struct NSSize {
    float width = 0;
    float height = 0;
    friend bool operator==(const NSSize&, const NSSize&) = default;
};

struct NSRect {
    NSPoint origin;
    NSSize size;
    friend bool operator==(const NSRect&, const NSRect&) = default;
};

inline constexpr NSPoint NSZeroPoint{};
inline constexpr NSSize NSZeroSize{};
inline constexpr NSRect NSZeroRect{};

constexpr NSPoint NSMakePoint(float x, float y) { return NSPoint{x, y}; }
constexpr NSSize NSMakeSize(float width, float height) { return NSSize{width, height}; }
constexpr NSRect NSMakeRect(float x, float y, float width, float height) {
    return NSRect{NSPoint{x, y}, NSSize{width, height}};
}

// Edges as AppKit reads them: min is the origin, max is origin plus size (for a non-negative size).
constexpr float NSMinX(const NSRect& r) { return r.origin.x; }
constexpr float NSMinY(const NSRect& r) { return r.origin.y; }
constexpr float NSMaxX(const NSRect& r) { return r.origin.x + r.size.width; }
constexpr float NSMaxY(const NSRect& r) { return r.origin.y + r.size.height; }

// True when the rectangle encloses no area: width or height zero, negative or NaN.
constexpr bool NSIsEmptyRect(const NSRect& r) { return !(r.size.width > 0) || !(r.size.height > 0); }

// True when a and b overlap in an area of non-zero size. An empty rectangle meets nothing (not
// even one it lies inside); rectangles that only share an edge or a corner do not intersect.
constexpr bool NSIntersectsRect(const NSRect& a, const NSRect& b) {
    return !NSIsEmptyRect(a) && !NSIsEmptyRect(b) && NSMinX(a) < NSMaxX(b) && NSMinX(b) < NSMaxX(a) &&
           NSMinY(a) < NSMaxY(b) && NSMinY(b) < NSMaxY(a);
}

// True when p lies in r, counting the lower and left edges but not the upper and right ones (as
// AppKit's NSPointInRect for an unflipped view). An empty rectangle holds no point.
constexpr bool NSPointInRect(const NSPoint& p, const NSRect& r) {
    return !NSIsEmptyRect(r) && p.x >= NSMinX(r) && p.x < NSMaxX(r) && p.y >= NSMinY(r) && p.y < NSMaxY(r);
}

// Readable forms, "{x, y}", "{w, h}", "{{x, y}, {w, h}}" (NSStringFromRect), so that test
// failures print the values.
std::ostream& operator<<(std::ostream& out, const NSPoint& p);
std::ostream& operator<<(std::ostream& out, const NSSize& s);
std::ostream& operator<<(std::ostream& out, const NSRect& r);

}  // namespace ns
