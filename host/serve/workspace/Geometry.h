#pragma once
// The one place the server converts between the page's pixels and a stack's layers at a zoom,
// and where a stack's zoom is bounded.
//
// A row on the page is the layers' frame drawn at zoom level z (factor 2^z on x, 1 on y): a point
// of the page's row is x pixels from the row's left end (the page's scroll included) and y pixels
// upward from the row's foot, which is the layer's own coordinates at that zoom. Tiles are kept
// by their area at zoom 1 (TileCache), so an area of the zoomed layer is divided by the factor.
//
// The zoom range of a stack: the shallowest level shows the whole width in half the frame at
// zoom 1 (the window the frame is made for, with room for a narrower one); the deepest is at
// least options.deepestZoomAtLeast and deep enough that the densest place of every document (its
// two nearest distinct starts) is options.pickPixels apart, so one event can be picked there,
// but never wider than options.widestZoomedPixels (the layers' coordinates are floats).

#include <vector>

#include "CorvenaApi/CorvenaObject.h"
#include "platform/graphics/Geometry.h"
#include "serve/workspace/Options.h"

namespace corvena::host::serve {

struct ZoomedFrame {
    ns::NSSize frame;   // the layers' frame at zoom 1 (after any widening)
    double span = 0;    // the seconds its width shows at zoom 1
    int zoom = 0;

    double factor() const;
    // The width of the layers as zoomed (frame × factor), and the page's row: that, whole pixels.
    double zoomedWidth() const;
    double rowWidth() const;
    int tiles(int tileWidth) const;
    // Pixels a second at the zoom; 0 for a frame that shows no time.
    double pixelsPerSecond() const;
    // A page point kept within the zoomed frame (0 to zoomedWidth, 0 to the height).
    ns::NSPoint withinFrame(ns::NSPoint page) const;
    // The seconds at x of the zoomed row, and back.
    double timeAt(double x) const;
    double xAt(double seconds) const;
    // An area of the zoomed layer as tiles keep it (zoom 1 coordinates), grown by margin pixels
    // of zoom 1 on the left and right.
    ns::NSRect unzoomed(ns::NSRect zoomed, double margin = 0) const;
    // Tile index's rectangle in the zoomed layer.
    ns::NSRect tileRect(int index, int tileWidth) const;
};

struct ZoomRange {
    int shallowest = 0, deepest = 0;
    int clamp(int zoom) const { return zoom < shallowest ? shallowest : zoom > deepest ? deepest : zoom; }
};

// The nearest two distinct "start"s among document's sub-objects (seconds); 0 for fewer than two
// distinct ones. Sorts a copy of the starts: n log n.
double nearestStarts(const CorvenaObject& document);

// The zoom range of a stack whose frame at zoom 1 is atOne (its zoom ignored), of documents
// whose nearest distinct starts are gaps (a 0 for a document without two).
ZoomRange zoomRangeOf(const ZoomedFrame& atOne, const std::vector<double>& gaps, const WorkspaceOptions& options);

}  // namespace corvena::host::serve
