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
// Culling: each cache is a PathCache (PathCache.h), the bands by their bounds, the lines by their
// bounds given a thickness of 2.0, so a redraw of a small area is one pass over an array of
// rectangles.
//
// The rebuild: a grid plug-in sorts its content and hands the list to rebuildLattice with the
// position of each sub-object's line; the base makes the lines, then the bands, and reports
// progress once per line. The plug-in keeps only its sort, its positions and its own progress
// task, if any.

#include <cstddef>
#include <functional>
#include <vector>

#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/PathCache.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"

namespace corvena {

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
    const PathList& regions() const { return regions_.paths(); }
    const PathList& paths() const { return paths_.paths(); }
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

    // Where the last band ends: at the frame's far edge (the pitch grid's bands fill the layer)
    // or at the last line itself (the time grid has no band beyond its last line).
    enum class LastBandEnd { frameEdge, lastLine };
    // The line's position of one sub-object: its y for horizontal lines, its x for vertical ones,
    // as a 32-bit float. Asked once per sub-object, in list order, before any path is made.
    using PositionOf = std::function<float(const CorvenaObject& subObject)>;

    // Empties both caches and rebuilds them from list, in its order. Lines: one per sub-object
    // at positionOf, across the whole frame (width for horizontal lines, height for vertical
    // ones), line width 1, with setProgress(100 × k / n) after line k. Bands: band i from the
    // end of band i - 1 (0 for the first) to halfway between line i and line i + 1 (the
    // difference in 32-bit float, the half and the sum in double, the end stored as a float),
    // the last to lastBandEnd; across the whole frame; line width i mod 2. The frame is read
    // afresh for each path. Every entry of list must be an object (sub-object lists hold no nulls).
    void rebuildLattice(const ObjectList& list, const PositionOf& positionOf, LastBandEnd lastBandEnd);
    // Empties both caches (a layer with nothing to show).
    void removeAllPaths();

private:
    static ns::NSRect thickenHeight(ns::NSRect bounds);
    static ns::NSRect thickenWidth(ns::NSRect bounds);

    LineDirection direction_;
    PathCache regions_;
    PathCache paths_;
};

}  // namespace corvena
