#pragma once
// A 2-D affine transform (Foundation's NSAffineTransform), as a plain value.
//
// A point (x, y) maps to (m11·x + m21·y + tX, m12·x + m22·y + tY), the platform's matrix layout.
// The AppKit class is a reference type; this one is copied by value, and every operation changes
// the receiver in place, as the platform's do. It never touches a graphics context: to move a
// path, call NSBezierPath::transformUsingAffineTransform with it.

#include "platform/graphics/Geometry.h"

namespace ns {

// The six numbers of a transform (NSAffineTransformStruct).
struct NSAffineTransformStruct {
    float m11 = 1, m12 = 0, m21 = 0, m22 = 1, tX = 0, tY = 0;
    friend bool operator==(const NSAffineTransformStruct&, const NSAffineTransformStruct&) = default;
};

class NSAffineTransform {
public:
    // The identity: maps every point to itself.
    NSAffineTransform() = default;
    explicit NSAffineTransform(const NSAffineTransformStruct& matrix) : m_(matrix) {}

    // A new identity transform (+[NSAffineTransform transform]).
    static NSAffineTransform transform() { return NSAffineTransform(); }

    // Composes a scale about the origin onto the receiver, applied to points BEFORE what the
    // receiver already does (as the platform's scaleXBy:yBy:): with t = translate(10, 0) then
    // scale(2, 2), t maps (1, 0) to (12, 0).
    void scaleXByYBy(float sx, float sy);
    void scaleBy(float s) { scaleXByYBy(s, s); }

    // Composes a translation, likewise applied before what the receiver already does.
    void translateXByYBy(float dx, float dy);

    // appendTransform: the receiver becomes "first its old self, then other" (the platform's
    // appendTransform:). prependTransform: "first other, then its old self".
    void appendTransform(const NSAffineTransform& other);
    void prependTransform(const NSAffineTransform& other);

    // Where the point goes under the full transform.
    NSPoint transformPoint(NSPoint p) const {
        return NSPoint{m_.m11 * p.x + m_.m21 * p.y + m_.tX, m_.m12 * p.x + m_.m22 * p.y + m_.tY};
    }
    // Where a displacement goes: the transform without its translation.
    NSSize transformSize(NSSize s) const {
        return NSSize{m_.m11 * s.width + m_.m21 * s.height, m_.m12 * s.width + m_.m22 * s.height};
    }

    const NSAffineTransformStruct& transformStruct() const { return m_; }
    void setTransformStruct(const NSAffineTransformStruct& matrix) { m_ = matrix; }

    friend bool operator==(const NSAffineTransform&, const NSAffineTransform&) = default;

private:
    NSAffineTransformStruct m_;
};

}  // namespace ns
