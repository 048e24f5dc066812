/*
 * Makes colours with components held between 0 and 1 and hands them to the calling thread's
 * current graphics context. The setters look that context up at the moment of the call, so a
 * context has to be made current first. With none current they do nothing.
 */
#include "platform/graphics/Color.h"

#include <ostream>

#include "platform/graphics/GraphicsContext.h"

namespace ns {
namespace {

// Every comparison with NaN is false, so the negated test sends it to 0; written as v <= 0 it
// would let NaN fall through to 1.
float clampUnit(float v) {
    if (!(v > 0)) return 0;  // also NaN
    return v < 1 ? v : 1;
}

}  // namespace

NSColor NSColor::colorWithDeviceRedGreenBlueAlpha(float red, float green, float blue, float alpha) {
    return NSColor(clampUnit(red), clampUnit(green), clampUnit(blue), clampUnit(alpha));
}

NSColor NSColor::colorWithAlphaComponent(float alpha) const { return NSColor(r_, g_, b_, clampUnit(alpha)); }

void NSColor::set() const {
    if (auto* context = NSGraphicsContext::currentContext()) {
        context->setFillColor(*this);
        context->setStrokeColor(*this);
    }
}

void NSColor::setFill() const {
    if (auto* context = NSGraphicsContext::currentContext()) context->setFillColor(*this);
}

void NSColor::setStroke() const {
    if (auto* context = NSGraphicsContext::currentContext()) context->setStrokeColor(*this);
}

std::ostream& operator<<(std::ostream& out, const NSColor& c) {
    return out << "NSColor(" << c.redComponent() << ", " << c.greenComponent() << ", " << c.blueComponent() << ", "
               << c.alphaComponent() << ')';
}

}  // namespace ns
