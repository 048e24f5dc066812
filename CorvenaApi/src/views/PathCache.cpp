#include "CorvenaApi/PathCache.h"

#include <algorithm>
#include <limits>

namespace corvena {

PathCache::Box PathCache::boxOf(ns::NSRect rect) {
    if (ns::NSIsEmptyRect(rect)) {
        constexpr float inf = std::numeric_limits<float>::infinity();
        return Box{inf, inf, -inf, -inf};
    }
    return Box{ns::NSMinX(rect), ns::NSMinY(rect), ns::NSMaxX(rect), ns::NSMaxY(rect)};
}

PathCache::Box PathCache::boxOfPath(const ns::NSBezierPath& path) const {
    return boxOf(shape_ ? shape_(path.bounds()) : path.bounds());
}

void PathCache::clear(std::size_t n) {
    paths_.clear();
    boxes_.clear();
    // Room grows by at least half again: a layer rebuilt with one path more each time (a lane
    // gaining breakpoints one by one) keeps its arrays instead of trading them for ones a path larger.
    if (n > paths_.capacity()) paths_.reserve(std::max(n, paths_.capacity() + paths_.capacity() / 2));
    if (n > boxes_.capacity()) boxes_.reserve(std::max(n, boxes_.capacity() + boxes_.capacity() / 2));
}

void PathCache::append(ns::NSBezierPathRef path) {
    if (!path) return;
    boxes_.push_back(boxOfPath(*path));
    paths_.push_back(std::move(path));
}

void PathCache::transformAll(const ns::NSAffineTransform& transform) {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        paths_[i]->transformUsingAffineTransform(transform);
        boxes_[i] = boxOfPath(*paths_[i]);
    }
}

ns::NSRect PathCache::boxAtIndex(std::size_t i) const {
    const Box& b = boxes_[i];
    if (b.minX > b.maxX) return ns::NSZeroRect;
    return ns::NSMakeRect(b.minX, b.minY, b.maxX - b.minX, b.maxY - b.minY);
}

PathList PathCache::pathsInRect(ns::NSRect rect) const {
    PathList found;
    forEachIndexInRect(rect, [&](std::size_t i) { found.push_back(paths_[i]); });
    return found;
}

}  // namespace corvena
