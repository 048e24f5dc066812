#pragma once
// PathCache: a layer's cached paths in drawing order, each with the box a redraw culls it by.
// Every layer that keeps its geometry as paths and redraws only what meets the area to redraw
// keeps one (or several) of these: the grids' bands and lines, the envelope's chunks, the
// automation lane's segments.
//
// The box of a path is its bounds as the layer's BoxShape sees them (a line given a thickness,
// a segment grown by a margin, or the bounds as they are); it is taken when the path is
// appended and again after every transformAll. Why: a redraw of a small area then costs one
// pass over an array of rectangles, not a visit to every path object on the heap.
//
// Ownership: the cache shares its paths with whoever holds them; the lists pathsInRect answers
// are the caller's, their paths still the cache's. A caller must not change a cached path in
// place (its box would no longer match) except through transformAll.
// Threads: one thread at a time, like the layer that owns it.

#include <cstddef>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Geometry.h"

namespace corvena {

using PathList = std::vector<ns::NSBezierPathRef>;

class PathCache {
public:
    // The rectangle a path is culled by, made from its bounds. Null: the bounds themselves.
    using BoxShape = ns::NSRect (*)(ns::NSRect bounds);

    explicit PathCache(BoxShape shape = nullptr) : shape_(shape) {}

    // Empties the cache, keeping room for n paths. The storage stays: it grows only when n
    // exceeds it, and then by at least half again, so a rebuild with a few paths more each time
    // seldom allocates.
    void clear(std::size_t n = 0);
    // Appends path (ignored when null) with its box, from the bounds it has now: set its points
    // first.
    void append(ns::NSBezierPathRef path);
    // Maps every path through transform in place (line widths stay) and takes the boxes anew.
    void transformAll(const ns::NSAffineTransform& transform);

    // A new list of the paths whose box meets rect (NSIntersectsRect: an area of positive size in
    // common; a rect or box without area meets nothing), in cache order.
    PathList pathsInRect(ns::NSRect rect) const;
    // Calls visit(const ns::NSBezierPath&) for each path pathsInRect(rect) would list, in the same
    // order, without making the list: the pass a redraw makes. visit must not change the cache.
    template <typename Visit>
    void forEachPathInRect(ns::NSRect rect, Visit&& visit) const;

    const PathList& paths() const { return paths_; }
    std::size_t size() const { return paths_.size(); }
    bool empty() const { return paths_.empty(); }
    // The box path i is culled by (i < size()).
    ns::NSRect boxAtIndex(std::size_t i) const;

private:
    // A box by its edges, as NSIntersectsRect reads a rectangle (max = origin + size); a
    // rectangle without area is kept as a box that meets nothing.
    struct Box {
        float minX, minY, maxX, maxY;
    };
    static Box boxOf(ns::NSRect rect);
    Box boxOfPath(const ns::NSBezierPath& path) const;
    // Calls visit(i) for the index of each path whose box meets rect, in order.
    template <typename Visit>
    void forEachIndexInRect(ns::NSRect rect, Visit&& visit) const;

    BoxShape shape_;
    PathList paths_;
    std::vector<Box> boxes_;
};

template <typename Visit>
void PathCache::forEachPathInRect(ns::NSRect rect, Visit&& visit) const {
    forEachIndexInRect(rect, [&](std::size_t i) { visit(static_cast<const ns::NSBezierPath&>(*paths_[i])); });
}

template <typename Visit>
void PathCache::forEachIndexInRect(ns::NSRect rect, Visit&& visit) const {
    if (ns::NSIsEmptyRect(rect)) return;
    // NSIntersectsRect(box, rect), with the rect's edges taken once and the box's kept.
    const Box r = boxOf(rect);
    const Box* box = boxes_.data();
    for (std::size_t i = 0, n = boxes_.size(); i < n; ++i) {
        const Box& b = box[i];
        if ((b.minX < r.maxX) & (r.minX < b.maxX) & (b.minY < r.maxY) & (r.minY < b.maxY)) visit(i);
    }
}

}  // namespace corvena
