#pragma once
// LatticeLayer: the part that the grid layers share. A grid is one straight line per
// sub-object and, behind the lines, one band per line, tinted alternately; the layer keeps both
// as cached paths, culls them against the area to redraw and zooms them in place. A grid
// plug-in derives from it and fills the caches in its createViewsForCorvenaObjectController.
//
// Why a base in CorvenaApi: the pitch grid and the time grid must draw, cull and zoom alike,
// and a plug-in never includes another's code; a base that owns the two caches keeps the
// shared passes in one place and leaves each plug-in only its own rebuild.
//
// The caches: regions() holds the bands (closed rectangle paths), paths() the lines (open
// two-point paths), both in the order of the sorted sub-objects, owned by the layer. Each band
// carries the parity of its index in its line width (0 even, 1 odd): bands are only filled, so
// the width is free to serve as the tag, and transforms leave it alone, so it survives zooms.
// Lines have width 1 and are only stroked.
//
// Culling tests one rectangle per cached path, against a box kept beside the path in one
// contiguous array (the band's bounds; the line's bounds with its thickness of 2.0), refreshed at
// every append and zoom. Why: a redraw of a small area then costs one pass over an array of
// rectangles, not a visit to every path object on the heap.

#include <cstddef>
#include <vector>

#include "CorvenaApi/ContainerView.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"

namespace corvena {

using PathList = std::vector<ns::NSBezierPathRef>;

class LatticeLayer : public ContainerView {
public:
    // Which way the lines run: across the layer at one y (a pitch grid) or up it at one x (a
    // time grid). It decides how linePathsInRect widens a line's bounds.
    enum class LineDirection { horizontal, vertical };

    ~LatticeLayer() override;

    // Nothing while "visible" is false. Otherwise: anti-aliasing off in the current context (left
    // off), each band of regionPathsInRect(rect) filled in the colour of its tag, then each line
    // of linePathsInRect(rect) stroked in lineColor(), so lines lie on top. Does not call the
    // base: a grid has no children.
    void drawRect(ns::NSRect rect) override;
    // The base's scaleByXAndY first, then one scale about the origin applied in place to every
    // line, then to every band. Line widths, and so the tags, stay.
    void scaleByXAndY(float sx, float sy) override;

    // A new list of the bands whose bounds meet rect (NSIntersectsRect), in cache order. The
    // paths are the cached ones, shared, not copies; the list is the caller's, the paths stay the
    // layer's: a caller must not change them (their culling boxes would no longer match).
    PathList regionPathsInRect(ns::NSRect rect) const;
    // The same over the lines, a line's bounds first given a thickness of 2.0 (its height for
    // horizontal lines, its width for vertical ones), so a line at y meets a rect that reaches
    // above y and starts below y + 2.0.
    PathList linePathsInRect(ns::NSRect rect) const;

    // The caches, for hosts and tests; the paths must not be changed (see regionPathsInRect).
    const PathList& regions() const { return regions_; }
    const PathList& paths() const { return paths_; }
    LineDirection lineDirection() const { return direction_; }

    // The parity a band's tag says: the integer part of its line width, modulo 2.
    static int parityOfBand(const ns::NSBezierPath& band);
    // Colours (device RGB): bands with tag 0 (0.0, 0.1, 0.5, 0.4), with tag 1
    // (1.0, 1.0, 1.0, 0.3); lines (0.6, 0.0, 0.0, 1.0).
    static ns::NSColor evenBandColor();
    static ns::NSColor oddBandColor();
    static ns::NSColor lineColor();

protected:
    explicit LatticeLayer(LineDirection direction);
    // For the subclass's rebuild: empty both caches (reserving room for n of each), then append
    // the lines and the bands in order. Appending takes the path's bounds as they are then: set
    // its points first. The layer shares the path from then on.
    void removeAllPaths(std::size_t n = 0);
    void appendLine(ns::NSBezierPathRef line);
    void appendBand(ns::NSBezierPathRef band);

private:
    // A culling box by its edges, as NSIntersectsRect reads a rectangle (max = origin + size);
    // a rectangle without area is kept as a box that meets nothing.
    struct Box {
        float minX, minY, maxX, maxY;
    };
    static Box boxOf(ns::NSRect rect);
    ns::NSRect lineBounds(const ns::NSBezierPath& line) const;
    static PathList pathsMeeting(const PathList& paths, const std::vector<Box>& boxes, ns::NSRect rect);

    PathList regions_;
    PathList paths_;
    std::vector<Box> regionBoxes_;  // of regions_[i]->bounds()
    std::vector<Box> lineBoxes_;    // of lineBounds(*paths_[i])
    LineDirection direction_;
};

}  // namespace corvena
