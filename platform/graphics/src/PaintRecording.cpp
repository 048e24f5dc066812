#include "platform/graphics/PaintRecording.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace ns {

namespace {

// The area a paint may colour: its finite points' bounds (the only ones a back end draws),
// widened by a pixel and, for a stroke, by half its width (a hairline's is 1) ten times over, the
// miter limit. NSZeroRect for a path without a finite point.
NSRect reachOf(const PaintRequest& request) {
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto& e : request.elements) {
        if (e.type == NSBezierPathElement::closePath || !std::isfinite(e.point.x) || !std::isfinite(e.point.y)) continue;
        minX = std::min(minX, e.point.x);
        maxX = std::max(maxX, e.point.x);
        minY = std::min(minY, e.point.y);
        maxY = std::max(maxY, e.point.y);
    }
    if (minX > maxX) return NSZeroRect;
    const float width = request.lineWidth > 0 ? request.lineWidth : 1.0f;
    const float margin = 1.0f + (request.kind == PaintKind::stroke ? width * 5.0f : 0.0f);
    return NSMakeRect(minX - margin, minY - margin, maxX - minX + 2 * margin, maxY - minY + 2 * margin);
}

bool meet(NSRect a, NSRect b) {
    return a.size.width > 0 && a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
           a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

}  // namespace

bool PaintRecording::repeatsLast(const PaintRequest& request) const {
    if (target_ != Target::pixels || paints_.empty() || request.antialias || request.color.alphaComponent() != 1.0f) return false;
    const Paint& last = paints_.back();
    // A fill does not use its width (a band's may be a tag).
    return !last.antialias && last.kind == request.kind && last.color == request.color &&
           (request.kind == PaintKind::fill || last.lineWidth == request.lineWidth) && last.count == request.elements.size() &&
           std::equal(request.elements.begin(), request.elements.end(), elements_.begin() + last.first);
}

void PaintRecording::draw(const PaintRequest& request) {
    if (repeatsLast(request)) return;
    const auto first = static_cast<std::uint32_t>(elements_.size());
    elements_.insert(elements_.end(), request.elements.begin(), request.elements.end());
    paints_.push_back({request.color, reachOf(request), first, static_cast<std::uint32_t>(request.elements.size()),
                       request.lineWidth, request.kind, request.antialias, request.fromFillRect});
}

void PaintRecording::play(NSGraphicsContext& target, const Paint& p) const {
    if (p.kind == PaintKind::fill) target.setFillColor(p.color);
    else target.setStrokeColor(p.color);
    target.setShouldAntialias(p.antialias);
    target.paint(p.kind, std::span<const PathElement>(elements_.data() + p.first, p.count), p.lineWidth, p.fromFillRect);
}

void PaintRecording::playInto(NSGraphicsContext& target) const {
    for (const Paint& p : paints_) play(target, p);
}

void PaintRecording::playInto(NSGraphicsContext& target, NSRect area) const {
    for (const Paint& p : paints_)
        if (meet(p.reach, area)) play(target, p);
}

}  // namespace ns
