/*
 * Composes 2D affine transforms in place, in the row-vector layout where x' = m11*x + m21*y + tX:
 * scaling and translating take effect before what the matrix already does, as prependTransform
 * does, while appendTransform takes effect after it.
 */
#include "platform/graphics/AffineTransform.h"

namespace ns {
namespace {

// first then second: the matrix of "apply first, then second" in the row-vector layout.
NSAffineTransformStruct concat(const NSAffineTransformStruct& first, const NSAffineTransformStruct& second) {
    return NSAffineTransformStruct{
        first.m11 * second.m11 + first.m12 * second.m21,
        first.m11 * second.m12 + first.m12 * second.m22,
        first.m21 * second.m11 + first.m22 * second.m21,
        first.m21 * second.m12 + first.m22 * second.m22,
        first.tX * second.m11 + first.tY * second.m21 + second.tX,
        first.tX * second.m12 + first.tY * second.m22 + second.tY,
    };
}

}  // namespace

void NSAffineTransform::scaleXByYBy(float sx, float sy) {
    m_.m11 *= sx;
    m_.m12 *= sx;
    m_.m21 *= sy;
    m_.m22 *= sy;
}

void NSAffineTransform::translateXByYBy(float dx, float dy) {
    // The offset passes through the linear part first: after a scale by 2, translating by 3 adds 6
    // to tX.
    m_.tX += m_.m11 * dx + m_.m21 * dy;
    m_.tY += m_.m12 * dx + m_.m22 * dy;
}

void NSAffineTransform::appendTransform(const NSAffineTransform& other) { m_ = concat(m_, other.m_); }

void NSAffineTransform::prependTransform(const NSAffineTransform& other) { m_ = concat(other.m_, m_); }

}  // namespace ns
