/*
 * Writes points, sizes and rects to a stream in nested braces, so NSMakeRect(1, 2, 3, 4) prints as
 * {{1, 2}, {3, 4}}.
 */
#include "platform/graphics/Geometry.h"

#include <ostream>

namespace ns {

std::ostream& operator<<(std::ostream& out, const NSPoint& p) { return out << '{' << p.x << ", " << p.y << '}'; }

std::ostream& operator<<(std::ostream& out, const NSSize& s) {
    return out << '{' << s.width << ", " << s.height << '}';
}

std::ostream& operator<<(std::ostream& out, const NSRect& r) { return out << '{' << r.origin << ", " << r.size << '}'; }

}  // namespace ns
