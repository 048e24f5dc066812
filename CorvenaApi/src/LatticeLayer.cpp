/*
 * Draws a lattice of coloured bands with lines over them, limited to what meets the rectangle
 * being redrawn. Each path is stored beside a precomputed box at the same index, so a lookup
 * compares plain floats and doesn't ask the path for its bounds. Appending and scaling must
 * therefore change a path and its box together.
 */
#include "CorvenaApi/LatticeLayer.h"

#include <limits>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/GraphicsContext.h"

namespace corvena {

LatticeLayer::LatticeLayer(LineDirection direction) : direction_(direction) {}

LatticeLayer::~LatticeLayer() = default;

ns::NSColor LatticeLayer::evenBandColor() { return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.0f, 0.1f, 0.5f, 0.4f); }
ns::NSColor LatticeLayer::oddBandColor() { return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(1.0f, 1.0f, 1.0f, 0.3f); }
ns::NSColor LatticeLayer::lineColor() { return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.6f, 0.0f, 0.0f, 1.0f); }

int LatticeLayer::parityOfBand(const ns::NSBezierPath& band) {
    return static_cast<int>(band.lineWidth()) % 2;
}

// A straight line's bounds have no thickness and would count as empty, so the thin side is set to
// 2: a horizontal line at y 10 covers 10 to 12.
ns::NSRect LatticeLayer::lineBounds(const ns::NSBezierPath& line) const {
    ns::NSRect box = line.bounds();
    if (direction_ == LineDirection::horizontal) box.size.height = 2.0f;
    else box.size.width = 2.0f;
    return box;
}

// An empty rectangle becomes an inside-out infinite box, which fails the comparisons in
// pathsMeeting and so is never found.
LatticeLayer::Box LatticeLayer::boxOf(ns::NSRect rect) {
    if (ns::NSIsEmptyRect(rect)) {
        constexpr float inf = std::numeric_limits<float>::infinity();
        return Box{inf, inf, -inf, -inf};
    }
    return Box{ns::NSMinX(rect), ns::NSMinY(rect), ns::NSMaxX(rect), ns::NSMaxY(rect)};
}

void LatticeLayer::removeAllPaths(std::size_t n) {
    regions_.clear();
    paths_.clear();
    regionBoxes_.clear();
    lineBoxes_.clear();
    regions_.reserve(n);
    paths_.reserve(n);
    regionBoxes_.reserve(n);
    lineBoxes_.reserve(n);
}

// The box is taken before the move, which leaves the reference empty.
void LatticeLayer::appendLine(ns::NSBezierPathRef line) {
    if (!line) return;
    lineBoxes_.push_back(boxOf(lineBounds(*line)));
    paths_.push_back(std::move(line));
}

void LatticeLayer::appendBand(ns::NSBezierPathRef band) {
    if (!band) return;
    regionBoxes_.push_back(boxOf(band->bounds()));
    regions_.push_back(std::move(band));
}

PathList LatticeLayer::pathsMeeting(const PathList& paths, const std::vector<Box>& boxes, ns::NSRect rect) {
    PathList found;
    if (ns::NSIsEmptyRect(rect)) return found;
    // NSIntersectsRect(box, rect), with the rect's edges taken once and the box's kept.
    const Box r = boxOf(rect);
    const Box* box = boxes.data();
    const std::size_t n = boxes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Box& b = box[i];
        // Strict comparisons: a box ending at x 10 doesn't meet a rectangle starting there.
        const bool meets = (b.minX < r.maxX) & (r.minX < b.maxX) & (b.minY < r.maxY) & (r.minY < b.maxY);
        if (meets) [[unlikely]] found.push_back(paths[i]);
    }
    return found;
}

PathList LatticeLayer::regionPathsInRect(ns::NSRect rect) const { return pathsMeeting(regions_, regionBoxes_, rect); }

PathList LatticeLayer::linePathsInRect(ns::NSRect rect) const { return pathsMeeting(paths_, lineBoxes_, rect); }

void LatticeLayer::drawRect(ns::NSRect rect) {
    if (!valueForKey(viewkeys::visible).boolValue()) return;
    if (auto* context = ns::NSGraphicsContext::currentContext()) context->setShouldAntialias(false);

    const ns::NSColor even = evenBandColor(), odd = oddBandColor();
    for (const auto& band : regionPathsInRect(rect)) {
        (parityOfBand(*band) == 0 ? even : odd).set();
        band->fill();
    }
    lineColor().set();
    for (const auto& line : linePathsInRect(rect)) line->stroke();
}

void LatticeLayer::scaleByXAndY(float sx, float sy) {
    ContainerView::scaleByXAndY(sx, sy);
    ns::NSAffineTransform transform = ns::NSAffineTransform::transform();
    transform.scaleXByYBy(sx, sy);
    // Boxes are measured again, not scaled, because a line's thickness of 2 must stay the same at
    // any scale.
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        paths_[i]->transformUsingAffineTransform(transform);
        lineBoxes_[i] = boxOf(lineBounds(*paths_[i]));
    }
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        regions_[i]->transformUsingAffineTransform(transform);
        regionBoxes_[i] = boxOf(regions_[i]->bounds());
    }
}

}  // namespace corvena
