// corvena serve's one conversion between the page's pixels and the layers at a zoom
// (workspace/Geometry): a page point at a zoom and a scroll to the layer's point and its time,
// tiles' areas kept at zoom 1, and the zoom range a stack's documents give.

#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "CorvenaTesting/Testing.h"
#include "serve/workspace/Geometry.h"

namespace corvena::host::serve {
namespace {

// A row of 1200 × 150 showing 10 s: 120 px a second at x1.
const ZoomedFrame kRow{ns::NSMakeSize(1200, 150), 10.0, 0};

ZoomedFrame at(int zoom) {
    ZoomedFrame frame = kRow;
    frame.zoom = zoom;
    return frame;
}

TEST(Geometry, APagePointAtAZoomAndScrollIsTheLayersPointAndTime) {
    // The page's point: the row's scroll plus the pointer's place in the window; y from the
    // row's foot. Kept within the frame as zoomed (x to 1200 × factor), time from that.
    struct Case {
        int zoom;
        double scroll, windowX, y;
        double x, keptY, seconds;
    } cases[] = {
        {0, 0, 750, 40, 750, 40, 6.25},
        {0, 0, 1500, 40, 1200, 40, 10},  // beyond the row's end: its end
        {0, 0, -20, -5, 0, 0, 0},
        // x4, scrolled: 6.25 s is at 3000 px, far beyond the unzoomed width.
        {2, 2400, 600, 40, 3000, 40, 6.25},
        {2, 2400, 2300, 200, 4700, 150, 4700 / 480.0},
        {2, 4000, 1000, 40, 4800, 40, 10},
        {-1, 0, 300, 75, 300, 75, 5},
        {-1, 0, 900, 75, 600, 75, 10},
        // The deepest zoom of a dense document (x128), far along.
        {7, 150000, 360, 10, 150360, 10, 150360 / (120.0 * 128)},
        {7, 153500, 600, 10, 153600, 10, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("zoom {} scroll {} x {}", c.zoom, c.scroll, c.windowX));
        const ZoomedFrame frame = at(c.zoom);
        const ns::NSPoint kept = frame.withinFrame(ns::NSMakePoint(static_cast<float>(c.scroll + c.windowX), static_cast<float>(c.y)));
        EXPECT_FLOAT_EQ(kept.x, static_cast<float>(c.x));
        EXPECT_FLOAT_EQ(kept.y, static_cast<float>(c.keptY));
        EXPECT_NEAR(frame.timeAt(kept.x), c.seconds, 1e-9);
        EXPECT_NEAR(frame.xAt(c.seconds), c.x, 1e-6);
    }
}

TEST(Geometry, TheRowsWidthTilesAndTheirAreasAtZoomOne) {
    struct Case {
        int zoom;
        double width, pps;
        int tiles;
    } cases[] = {{0, 1200, 120, 3}, {2, 4800, 480, 10}, {-3, 150, 15, 1}, {7, 153600, 15360, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("zoom {}", c.zoom));
        const ZoomedFrame frame = at(c.zoom);
        EXPECT_EQ(frame.rowWidth(), c.width);
        EXPECT_EQ(frame.pixelsPerSecond(), c.pps);
        EXPECT_EQ(frame.tiles(512), c.tiles);
    }
    // Tile 3 at x4 shows 1536..2048 of the zoomed layer: 384..512 at zoom 1.
    const ZoomedFrame x4 = at(2);
    const ns::NSRect tile = x4.tileRect(3, 512);
    EXPECT_EQ(tile.origin.x, 1536);
    EXPECT_EQ(tile.size.height, 150);
    const ns::NSRect kept = x4.unzoomed(tile);
    EXPECT_EQ(kept.origin.x, 384);
    EXPECT_EQ(kept.size.width, 128);
    // With a margin of zoom 1's pixels on both sides.
    const ns::NSRect grown = x4.unzoomed(tile, 3);
    EXPECT_EQ(grown.origin.x, 381);
    EXPECT_EQ(grown.size.width, 134);
    // A frame that shows no time has no pixels a second and time 0 everywhere.
    const ZoomedFrame timeless{ns::NSMakeSize(1200, 150), 0.0, 2};
    EXPECT_EQ(timeless.pixelsPerSecond(), 0);
    EXPECT_EQ(timeless.timeAt(100), 0);
}

TEST(Geometry, TheNearestDistinctStartsOfADocument) {
    using corvena::test::makeEvent;
    using corvena::test::makeObject;
    const auto document = [](const std::vector<double>& starts) {
        std::vector<ObjectRef> events;
        for (const double s : starts) events.push_back(makeEvent({{"start", s}}));
        return makeObject(events);
    };
    EXPECT_EQ(nearestStarts(*document({})), 0);
    EXPECT_EQ(nearestStarts(*document({2.0})), 0);
    EXPECT_EQ(nearestStarts(*document({1.0, 1.0, 1.0})), 0);  // one place: nothing to tell apart
    EXPECT_DOUBLE_EQ(nearestStarts(*document({3.0, 0.0, 1.0, 1.0, 1.25, 2.0})), 0.25);  // out of order, a tie
}

TEST(Geometry, TheZoomRangeIsTheDocumentsWholeWidthToTheirDensestPlace) {
    WorkspaceOptions options;  // a frame of 1200 at x1; x64 at least; 8 px; 2^22 px at most
    struct Case {
        const char* what;
        double width, span;
        std::vector<double> gaps;
        int shallowest, deepest;
    } cases[] = {
        {"sparse: x64 deep, out to half the frame", 1200, 4, {0.4}, -1, 6},
        {"no two starts", 1200, 4, {0, 0}, -1, 6},
        // 120 px a second at x1: 1 ms apart is 0.12 px, 8 px at 2^7 (15.4 px) and not at 2^6 (7.7 px).
        {"a millisecond apart", 1200, 10, {0.5, 0.001}, -1, 7},
        // 100,000 events 50 ms apart over 5000 s, widened to 32767: 0.33 px at x1, 10.5 px at x32.
        {"100,000 events", 32767, 5000, {0.05}, -6, 6},
        {"as dense, 1 ms apart: no wider than 2^22 px", 32767, 5000, {0.001}, -6, 7},
        {"starts a microsecond apart: the widest still", 1200, 10, {1e-6}, -1, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ZoomRange range = zoomRangeOf({ns::NSMakeSize(static_cast<float>(c.width), 150), c.span, 0}, c.gaps, options);
        EXPECT_EQ(range.shallowest, c.shallowest);
        EXPECT_EQ(range.deepest, c.deepest);
        // The shallowest is the first to show the whole width in half the frame.
        EXPECT_LE(c.width * std::ldexp(1.0, range.shallowest), 600);
        if (range.shallowest < 0) {
            EXPECT_GT(c.width * std::ldexp(1.0, range.shallowest + 1), 600);
        }
        // The deepest tells every document's nearest starts apart, unless the width stops it.
        const int widest = static_cast<int>(std::floor(std::log2(options.widestZoomedPixels / c.width)));
        EXPECT_LE(range.deepest, widest);
        for (const double gap : c.gaps)
            if (gap > 0 && range.deepest < widest) {
                EXPECT_GE(gap * c.width / c.span * std::ldexp(1.0, range.deepest), options.pickPixels);
            }
    }
    EXPECT_EQ((ZoomRange{-1, 6}.clamp(9)), 6);
    EXPECT_EQ((ZoomRange{-1, 6}.clamp(-3)), -1);
}

}  // namespace
}  // namespace corvena::host::serve
