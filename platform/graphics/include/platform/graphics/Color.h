#pragma once
// Colours of the drawing stand-in (AppKit's NSColor), device RGB only, as plain values.
//
// Components are floats in 0..1; the factory clamps values outside that range (and NaN) into it,
// as the platform does. Colours are compared component by component. A colour only takes effect
// when set() into the current graphics context (GraphicsContext.h).

#include <iosfwd>

namespace ns {

class NSColor {
public:
    // Opaque black, the colour a new context starts with.
    constexpr NSColor() = default;

    // A device-RGB colour; each component is clamped to 0..1 (NaN gives 0).
    static NSColor colorWithDeviceRedGreenBlueAlpha(float red, float green, float blue, float alpha);

    static NSColor blackColor() { return NSColor(0, 0, 0, 1); }
    static NSColor whiteColor() { return NSColor(1, 1, 1, 1); }
    static NSColor redColor() { return NSColor(1, 0, 0, 1); }
    static NSColor greenColor() { return NSColor(0, 1, 0, 1); }
    static NSColor blueColor() { return NSColor(0, 0, 1, 1); }
    // Black with alpha 0: paints nothing with the default (source-over) compositing.

    float redComponent() const { return r_; }
    float greenComponent() const { return g_; }
    float blueComponent() const { return b_; }
    float alphaComponent() const { return a_; }

    // The same colour with another alpha (clamped to 0..1).
    NSColor colorWithAlphaComponent(float alpha) const;

    // Makes this the fill AND stroke colour of the current context (NSGraphicsContext::
    // currentContext()). With no current context it does nothing. The context keeps a copy.
    void set() const;
    // Only the fill colour, or only the stroke colour, of the current context; likewise.
    void setFill() const;
    void setStroke() const;

    friend bool operator==(const NSColor&, const NSColor&) = default;

private:
    constexpr NSColor(float r, float g, float b, float a) : r_(r), g_(g), b_(b), a_(a) {}
    float r_ = 0, g_ = 0, b_ = 0, a_ = 1;
};

// "NSColor(r, g, b, a)", for test failure messages.
std::ostream& operator<<(std::ostream& out, const NSColor& color);

}  // namespace ns
