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
    // paths are the cached ones, shared, not copies; the list is the caller's.
    PathList regionPathsInRect(ns::NSRect rect) const;
    // The same over the lines, a line's bounds first given a thickness of 2.0 (its height for
    // horizontal lines, its width for vertical ones), so a line at y meets a rect that reaches
    // above y and starts below y + 2.0.
    PathList linePathsInRect(ns::NSRect rect) const;

    // The caches, read-only, for hosts and tests.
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
    // Both caches, for the subclass's rebuild; it empties and refills them.
    PathList regions_;
    PathList paths_;

private:
    LineDirection direction_;
};

}  // namespace corvena
