#include "Rulers.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/LatticeLayer.h"
#include "CorvenaApi/Names.h"
#include "Pitches.h"

namespace corvena::host {

void ForwardingContext::draw(const ns::PaintRequest& request) {
    ++paints_;
    // The target's paint call takes no colour or antialias setting, so both must be set on it
    // before each paint.
    if (request.kind == ns::PaintKind::fill)
        target_.setFillColor(request.color);
    else
        target_.setStrokeColor(request.color);
    target_.setShouldAntialias(request.antialias);
    if (dx_ == 0 && dy_ == 0) {
        target_.paint(request.kind, request.elements, request.lineWidth, request.fromFillRect);
        return;
    }
    // The request's elements belong to the caller, so the shift is made on a copy; moved_ is a
    // member so that its storage is reused from paint to paint.
    moved_.assign(request.elements.begin(), request.elements.end());
    for (auto& e : moved_) e.point = ns::NSMakePoint(e.point.x + dx_, e.point.y + dy_);
    target_.paint(request.kind, moved_, request.lineWidth, request.fromFillRect);
}

std::vector<Tick> rulerTicks(double low, double high, double pixelsPerUnit, float gap) {
    std::vector<Tick> ticks;
    if (!std::isfinite(pixelsPerUnit) || !(pixelsPerUnit > 0) || !std::isfinite(low) || !std::isfinite(high) || high < low)
        return ticks;
    const double least = gap / pixelsPerUnit;  // the smallest step that keeps the marks apart
    // The largest power of ten not above least, so ten times it is sure to be enough in the loop
    // below.
    double power = std::pow(10.0, std::floor(std::log10(least)));
    double step = power;
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= least * (1 - 1e-9)) {
            step = m * power;
            break;
        }
    if (step >= 10 * power) power *= 10;
    // A step of 0.5 has a logarithm near -0.3, whose floor of -1 gives one decimal; 0.05 gives
    // two, and 20 is clamped to none. The 1e-9 guards exact powers of ten against rounding down.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    const double first = std::ceil(low / step - 1e-9);
    // Each value is computed as k * step, not summed, so errors do not build up. The slack admits
    // a mark that falls on high, and the cap of 1000 bounds the list.
    for (double k = first; k * step <= high + step * 1e-6 && ticks.size() < 1000; ++k) {
        const double value = k * step;
        std::string label = fmt::format("{:.{}f}", value, decimals);
        if (label.find_first_not_of("-0.") == std::string::npos) label = fmt::format("{:.{}f}", 0.0, decimals);  // no "-0"
        ticks.push_back({value, static_cast<float>((value - low) * pixelsPerUnit), std::move(label)});
    }
    return ticks;
}

std::vector<Tick> pitchTicks(double low, double high, double pixelsPerSemitone, float gap) {
    std::vector<Tick> ticks;
    if (!std::isfinite(pixelsPerSemitone) || !(pixelsPerSemitone > 0) || !std::isfinite(low) || !std::isfinite(high) || high < low)
        return ticks;
    // A step in cents: whole semitones (100 to 1200) while a semitone is narrower than two gaps,
    // then parts of one.
    int step = 1200;
    for (const int cents : {1, 2, 5, 10, 20, 25, 50, 100, 200, 300, 600, 1200})
        if (cents * pixelsPerSemitone / 100 >= gap * (1 - 1e-9) && (cents >= 100 || 2 * gap <= pixelsPerSemitone)) {
            step = cents;
            break;
        }
    const double first = std::ceil(low * 100 / step - 1e-9);
    for (double k = first; k * step / 100 <= high + 1e-9 && ticks.size() < 1000; ++k) {
        const double value = k * step / 100;
        ticks.push_back({value, static_cast<float>((value - low) * pixelsPerSemitone), noteName(value)});
    }
    return ticks;
}

bool yShowsPitch(const ContainerView& view) { return view.parameterOnY() == keys::pitchF; }

bool yMeansNothing(const ContainerView& view) {
    const auto* grid = dynamic_cast<const LatticeLayer*>(&view);
    return grid && grid->lineDirection() == LatticeLayer::LineDirection::vertical;
}

RulerScales rulerScalesOf(const ContainerView& view) {
    const auto [zoomX, zoomY] = view.zoomFactors();
    const double minY = view.parameterValueForY(Value(0.0)).doubleValue();
    const double perUnit = yMeansNothing(view) ? 0.0
        : (view.yForParameterValue(Value(minY + 1)).doubleValue() - view.yForParameterValue(Value(minY)).doubleValue()) * zoomY;
    return {view.convertTimeToX(Value(1.0)).doubleValue() * zoomX, minY, perUnit, yShowsPitch(view)};
}

std::vector<YRuler> yRulersFor(const std::vector<RulerScales>& layers) {
    const auto alike = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)}); };
    std::vector<YRuler> rulers;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const RulerScales& s = layers[i];
        // A layer whose y means nothing (the time grid) reads no ruler, unless it stands alone.
        if (!(s.pixelsPerUnitY > 0) && !(rulers.empty() && i + 1 == layers.size())) continue;
        const std::string number = std::to_string(i + 1);
        const auto same = std::find_if(rulers.begin(), rulers.end(), [&](const YRuler& r) {
            return alike(r.minY, s.minY) && alike(r.pixelsPerUnitY, s.pixelsPerUnitY) && r.pitch == s.pitch;
        });
        if (same != rulers.end())
            same->layers += "+" + number;
        else
            rulers.push_back({s.minY, s.pixelsPerUnitY, number, s.pitch});
    }
    return rulers;
}

void drawRulers(double pixelsPerSecond, const std::vector<YRuler>& yRulers, float width, float height, const RulerMargins& margins) {
    constexpr float kText = 10, kHeader = 8, kMark = 4, kGap = 70;
    const float left = margins.left, bottom = margins.bottom;
    const auto line = [](float x0, float y0, float x1, float y1) {
        auto path = ns::NSBezierPath::bezierPath();
        path->setLineWidth(1);
        path->moveToPoint(ns::NSMakePoint(x0, y0));
        path->lineToPoint(ns::NSMakePoint(x1, y1));
        path->stroke();
    };
    ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.45f, 0.45f, 0.45f, 1).setStroke();
    auto frame = ns::NSBezierPath::bezierPathWithRect(ns::NSMakeRect(left - 0.5f, bottom - 0.5f, width + 1, height + 1));
    frame->setLineWidth(1);
    frame->stroke();
    // A further ruler's own line, at the right edge of its column.
    for (std::size_t i = 1; i < yRulers.size(); ++i) {
        const float x = left - static_cast<float>(i) * kYRulerWidth - 0.5f;
        line(x, bottom - 0.5f, x, bottom + height + 0.5f);
    }
    ns::NSColor::blackColor().setStroke();
    // Seconds under the area, from 0 at its left edge.
    const auto times = rulerTicks(0, width / pixelsPerSecond, pixelsPerSecond, kGap);
    for (const auto& t : times) {
        const float x = std::round(left + t.at) + 0.5f;
        line(x, bottom - 1, x, bottom - 1 - kMark);
        strokeText(t.label, x - strokeTextWidth(t.label, kText) / 2, bottom - 1 - kMark - 3 - kText, kText);
    }
    if (!times.empty()) {  // the unit, clear of the last label
        const float x = std::max(left + width + 4, left + times.back().at + strokeTextWidth(times.back().label, kText) / 2 + 3);
        strokeText("s", x, bottom - 1 - kMark - 3 - kText, kText);
    }
    // Each ruler's y values at the right edge of its column, from its minY at the bottom.
    for (std::size_t i = 0; i < yRulers.size(); ++i) {
        const YRuler& ruler = yRulers[i];
        const float edge = left - static_cast<float>(i) * kYRulerWidth;
        const double top = ruler.minY + height / ruler.pixelsPerUnitY;
        const auto ticks = ruler.pitch ? pitchTicks(ruler.minY, top, ruler.pixelsPerUnitY, kGap / 2)
                                       : rulerTicks(ruler.minY, top, ruler.pixelsPerUnitY, kGap / 2);
        const float room = kYRulerWidth - 1 - kMark - 3 - 3;
        for (const auto& t : ticks) {
            const float y = std::round(bottom + t.at) + 0.5f;
            line(edge - 1, y, edge - 1 - kMark, y);
            const float size = std::min(kText, kText * room / strokeTextWidth(t.label, kText));
            strokeText(t.label, edge - 1 - kMark - 3 - strokeTextWidth(t.label, size), y - size / 2, size);
        }
        if (yRulers.size() > 1) strokeText(ruler.layers, edge - kYRulerWidth + 4, bottom + height + 10, kHeader);
    }
}

}  // namespace corvena::host
