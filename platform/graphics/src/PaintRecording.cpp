#include "platform/graphics/PaintRecording.h"

#include "platform/graphics/CairoContext.h"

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

void PaintRecording::playInto(CairoContext& target, NSRect area) const {
    const int width = target.width(), height = target.height();
    std::vector<std::uint8_t> set(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    const auto allSet = [&](const CairoContext::PixelRect& r) {
        for (int y = r.y0; y < r.y1; ++y) {
            const std::uint8_t* row = set.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            for (int x = r.x0; x < r.x1; ++x)
                if (!row[x]) return false;
        }
        return true;
    };
    std::vector<std::uint32_t> shown;
    for (std::size_t i = paints_.size(); i-- > 0;) {
        const Paint& p = paints_[i];
        if (!meet(p.reach, area)) continue;
        NSRect touched = p.reach;
        const PathElement* e = elements_.data() + p.first;
        if (p.kind == PaintKind::stroke && p.count == 2 && e[0].type == NSBezierPathElement::moveTo && e[1].type == NSBezierPathElement::lineTo) {
            // The reach's margin less the miter's share: half the width and a pixel.
            const float w = p.lineWidth > 0 ? p.lineWidth : 1.0f;
            const float in = w * 4.5f;
            touched = NSMakeRect(touched.origin.x + in, touched.origin.y + in, touched.size.width - 2 * in, touched.size.height - 2 * in);
        }
        const auto pixels = target.pixelsMeeting(touched);
        if (!pixels || allSet(*pixels)) continue;  // outside the picture, or hidden by what comes later
        shown.push_back(static_cast<std::uint32_t>(i));
        const PaintRequest request{p.kind, std::span<const PathElement>(e, p.count), p.lineWidth, p.color, p.antialias, p.fromFillRect};
        if (const auto hides = target.pixelsSetBy(request))
            for (int y = hides->y0; y < hides->y1; ++y)
                std::fill_n(set.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + hides->x0, hides->x1 - hides->x0, 1);
    }
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) play(target, paints_[*it]);
}

}  // namespace ns
