/*
 * Draws a lattice of lines, one at each object's position, over alternately coloured bands that
 * meet halfway between the lines. rebuildLattice turns a list of objects into paths kept in two
 * caches, regions_ for bands and paths_ for lines; drawRect and the query methods then work from
 * those caches without looking at the objects again. Scaling transforms the cached paths in place.
 * A change of the list, the positions or the frame shows only after another rebuild.
 */
#include "CorvenaApi/LatticeLayer.h"

#include "CorvenaApi/MainController.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/GraphicsContext.h"

namespace corvena {

// The function given to paths_ widens a line's bounds before the cache stores its box. A straight
// line has bounds without height or width, which the cache would treat as empty. The cache applies
// it again after each transform, so the box stays 2 thick at any scale.
LatticeLayer::LatticeLayer(LineDirection direction)
    : direction_(direction),
      paths_(direction == LineDirection::horizontal ? &LatticeLayer::thickenHeight : &LatticeLayer::thickenWidth) {}

LatticeLayer::~LatticeLayer() = default;

ns::NSColor LatticeLayer::evenBandColor() { return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.0f, 0.1f, 0.5f, 0.4f); }
ns::NSColor LatticeLayer::oddBandColor() { return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(1.0f, 1.0f, 1.0f, 0.3f); }
ns::NSColor LatticeLayer::lineColor() { return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.6f, 0.0f, 0.0f, 1.0f); }

// Reads back the parity that rebuildLattice stores in the band's line width. Bands are only
// filled, so the width does not affect how they look; stroking one would.
int LatticeLayer::parityOfBand(const ns::NSBezierPath& band) {
    return static_cast<int>(band.lineWidth()) % 2;
}

ns::NSRect LatticeLayer::thickenHeight(ns::NSRect bounds) {
    bounds.size.height = 2.0f;
    return bounds;
}

ns::NSRect LatticeLayer::thickenWidth(ns::NSRect bounds) {
    bounds.size.width = 2.0f;
    return bounds;
}

void LatticeLayer::removeAllPaths() {
    regions_.clear();
    paths_.clear();
}

// Positions must rise along the list, since a band runs from the previous band's end to the middle
// of the next gap and would otherwise get a negative size. An empty list leaves no lines and no
// bands.
void LatticeLayer::rebuildLattice(const ObjectList& list, const PositionOf& positionOf, LastBandEnd lastBandEnd) {
    const bool horizontal = direction_ == LineDirection::horizontal;
    const std::size_t n = list.size();
    regions_.clear(n);
    paths_.clear(n);

    // Each position once: reading a parameter is a visit to an object on the heap, and a sorted
    // list seldom visits them in the order they lie in memory, so each visit waits for memory.
    // The objects a few places ahead are fetched meanwhile (their whole footprint: where the
    // parameter sits inside is the model's affair).
    std::vector<float> positions(n);
    constexpr std::size_t kAhead = 8, kLine = 64;
    for (std::size_t k = 0; k < n; ++k) {
        // Keeps the look ahead inside the list: the last eight rounds fetch nothing.
        if (k + kAhead < n) {
            const char* ahead = reinterpret_cast<const char*>(list[k + kAhead].get());
            for (std::size_t at = 0; at < sizeof(CorvenaObject); at += kLine) __builtin_prefetch(ahead + at);
        }
        positions[k] = positionOf(*list[k]);
    }

    // Lines, across the whole frame at each position.
    for (std::size_t k = 0; k < n; ++k) {
        const float p = positions[k];
        const ns::NSSize frameSize = frame().size;
        auto line = ns::NSBezierPath::bezierPath();
        line->moveToPoint(horizontal ? ns::NSMakePoint(0, p) : ns::NSMakePoint(p, 0));
        line->lineToPoint(horizontal ? ns::NSMakePoint(frameSize.width, p) : ns::NSMakePoint(p, frameSize.height));
        line->setLineWidth(1.0f);
        paths_.append(std::move(line));
        // Runs from 0 upwards without reaching 100 here: four lines report 0, 25, 50 and 75.
        mainController().setProgress(static_cast<float>(100.0 * static_cast<double>(k) / static_cast<double>(n)));
    }

    // Bands, each from the end of the one before to halfway to the next line.
    float low = 0.0f;
    // With positions 10, 20 and 40 in a frame of 50, the bands are 0 to 15, 15 to 30 and 30 to 50;
    // with LastBandEnd::lastLine the last one ends at 40.
    for (std::size_t i = 0; i < n; ++i) {
        float high;
        if (i + 1 < n) {
            const float p1 = positions[i], p2 = positions[i + 1];
            high = static_cast<float>(static_cast<double>(p1) + static_cast<double>(p2 - p1) * 0.5);
        } else if (lastBandEnd == LastBandEnd::lastLine) {
            high = positions[i];
        } else {
            high = horizontal ? frame().size.height : frame().size.width;
        }
        const ns::NSSize frameSize = frame().size;
        auto band = ns::NSBezierPath::bezierPathWithRect(horizontal ? ns::NSMakeRect(0, low, frameSize.width, high - low)
                                                                    : ns::NSMakeRect(low, 0, high - low, frameSize.height));
        // Not a drawing width but the band's parity, which drawRect uses to choose the colour.
        band->setLineWidth(static_cast<float>(i % 2));
        regions_.append(std::move(band));
        low = high;
    }
}

PathList LatticeLayer::regionPathsInRect(ns::NSRect rect) const { return regions_.pathsInRect(rect); }

PathList LatticeLayer::linePathsInRect(ns::NSRect rect) const { return paths_.pathsInRect(rect); }

void LatticeLayer::drawRect(ns::NSRect rect) {
    if (!valueForKey(viewkeys::visible).boolValue()) return;
    if (auto* context = ns::NSGraphicsContext::currentContext()) context->setShouldAntialias(false);

    const ns::NSColor even = evenBandColor(), odd = oddBandColor();
    // Bands go first so that the lines, stroked afterwards, lie on top of them.
    regions_.forEachPathInRect(rect, [&](const ns::NSBezierPath& band) {
        (parityOfBand(band) == 0 ? even : odd).set();
        band.fill();
    });
    lineColor().set();
    paths_.forEachPathInRect(rect, [](const ns::NSBezierPath& line) { line.stroke(); });
}

void LatticeLayer::scaleByXAndY(float sx, float sy) {
    ContainerView::scaleByXAndY(sx, sy);
    ns::NSAffineTransform transform = ns::NSAffineTransform::transform();
    transform.scaleXByYBy(sx, sy);
    // Both caches take the same transform, about the origin, so lines and bands stay aligned
    // without a rebuild: with sx 2, a vertical line at 10 moves to 20.
    paths_.transformAll(transform);
    regions_.transformAll(transform);
}

}  // namespace corvena
