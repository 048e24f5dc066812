#include "serve/workspace/Geometry.h"

#include <algorithm>
#include <cmath>

#include "CorvenaApi/Names.h"

namespace corvena::host::serve {

double ZoomedFrame::factor() const { return std::ldexp(1.0, zoom); }

double ZoomedFrame::zoomedWidth() const { return frame.width * factor(); }

double ZoomedFrame::rowWidth() const { return std::ceil(zoomedWidth()); }

int ZoomedFrame::tiles(int tileWidth) const { return static_cast<int>(std::ceil(rowWidth() / tileWidth)); }

double ZoomedFrame::pixelsPerSecond() const { return span > 0 ? frame.width / span * factor() : 0.0; }

ns::NSPoint ZoomedFrame::withinFrame(ns::NSPoint page) const {
    const auto within = [](float v, double high) { return static_cast<float>(std::clamp(static_cast<double>(v), 0.0, high)); };
    return ns::NSMakePoint(within(page.x, zoomedWidth()), within(page.y, frame.height));
}

double ZoomedFrame::timeAt(double x) const {
    const double pps = pixelsPerSecond();
    return pps > 0 ? x / pps : 0.0;
}

double ZoomedFrame::xAt(double seconds) const { return seconds * pixelsPerSecond(); }

ns::NSRect ZoomedFrame::unzoomed(ns::NSRect zoomed, double margin) const {
    const double f = factor();
    const double x0 = NSMinX(zoomed) / f - margin, x1 = NSMaxX(zoomed) / f + margin;
    return ns::NSMakeRect(static_cast<float>(x0), zoomed.origin.y, static_cast<float>(x1 - x0), zoomed.size.height);
}

ns::NSRect ZoomedFrame::tileRect(int index, int tileWidth) const {
    return ns::NSMakeRect(static_cast<float>(index) * static_cast<float>(tileWidth), 0, static_cast<float>(tileWidth),
                          std::ceil(frame.height));
}

double nearestStarts(const CorvenaObject& document) {
    const auto subObjects = document.subObjects();
    if (!subObjects) return 0;
    std::vector<double> starts;
    starts.reserve(subObjects->size());
    for (const auto& object : *subObjects)
        if (object) {
            const double start = object->valueForKey(keys::start).doubleValue();
            if (std::isfinite(start)) starts.push_back(start);
        }
    std::sort(starts.begin(), starts.end());
    double nearest = 0;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const double gap = starts[i] - starts[i - 1];
        if (gap > 0 && (nearest == 0 || gap < nearest)) nearest = gap;
    }
    return nearest;
}

ZoomRange zoomRangeOf(const ZoomedFrame& atOne, const std::vector<double>& gaps, const WorkspaceOptions& options) {
    ZoomRange range;
    const double width = atOne.frame.width;
    if (!(width > 0)) return {0, options.deepestZoomAtLeast};
    // The whole width in half the frame: 2^z × width <= frame / 2, never deeper than 0.
    const double window = options.rowSize.width / 2;
    range.shallowest = std::min(0, static_cast<int>(std::floor(std::log2(window / width))));
    // Wider than the float coordinates keep to a pixel's fraction: no deeper.
    const int widest = std::max(0, static_cast<int>(std::floor(std::log2(options.widestZoomedPixels / width))));
    int deepest = options.deepestZoomAtLeast;
    const double pps = ZoomedFrame{atOne.frame, atOne.span, 0}.pixelsPerSecond();
    for (const double gap : gaps)
        if (gap > 0 && pps > 0) deepest = std::max(deepest, static_cast<int>(std::ceil(std::log2(options.pickPixels / (gap * pps)))));
    range.deepest = std::max(range.shallowest, std::min(deepest, widest));
    return range;
}

}  // namespace corvena::host::serve
