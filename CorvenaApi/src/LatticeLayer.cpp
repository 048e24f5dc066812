#include "CorvenaApi/LatticeLayer.h"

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

PathList LatticeLayer::regionPathsInRect(ns::NSRect rect) const {
    PathList found;
    for (const auto& band : regions_)
        if (ns::NSIntersectsRect(band->bounds(), rect)) found.push_back(band);
    return found;
}

PathList LatticeLayer::linePathsInRect(ns::NSRect rect) const {
    PathList found;
    const bool horizontal = direction_ == LineDirection::horizontal;
    for (const auto& line : paths_) {
        ns::NSRect box = line->bounds();
        if (horizontal) box.size.height = 2.0f;
        else box.size.width = 2.0f;
        if (ns::NSIntersectsRect(box, rect)) found.push_back(line);
    }
    return found;
}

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
    for (const auto& line : paths_) line->transformUsingAffineTransform(transform);
    for (const auto& band : regions_) band->transformUsingAffineTransform(transform);
}

}  // namespace corvena
