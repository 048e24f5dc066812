#include "Rulers.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/LatticeLayer.h"

namespace corvena::host {

void ForwardingContext::draw(const ns::PaintRequest& request) {
    ++paints_;
    if (request.kind == ns::PaintKind::fill)
        target_.setFillColor(request.color);
    else
        target_.setStrokeColor(request.color);
    target_.setShouldAntialias(request.antialias);
    if (dx_ == 0 && dy_ == 0) {
        target_.paint(request.kind, request.elements, request.lineWidth, request.fromFillRect);
        return;
    }
    moved_.assign(request.elements.begin(), request.elements.end());
    for (auto& e : moved_) e.point = ns::NSMakePoint(e.point.x + dx_, e.point.y + dy_);
    target_.paint(request.kind, moved_, request.lineWidth, request.fromFillRect);
}

std::vector<Tick> rulerTicks(double low, double high, double pixelsPerUnit, float gap) {
    std::vector<Tick> ticks;
    if (!std::isfinite(pixelsPerUnit) || !(pixelsPerUnit > 0) || !std::isfinite(low) || !std::isfinite(high) || high < low)
        return ticks;
    const double least = gap / pixelsPerUnit;  // the smallest step that keeps the marks apart
    double power = std::pow(10.0, std::floor(std::log10(least)));
    double step = power;
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= least * (1 - 1e-9)) {
            step = m * power;
            break;
        }
    if (step >= 10 * power) power *= 10;
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    const double first = std::ceil(low / step - 1e-9);
    for (double k = first; k * step <= high + step * 1e-6 && ticks.size() < 1000; ++k) {
        const double value = k * step;
        std::string label = fmt::format("{:.{}f}", value, decimals);
        if (label.find_first_not_of("-0.") == std::string::npos) label = fmt::format("{:.{}f}", 0.0, decimals);  // no "-0"
        ticks.push_back({value, static_cast<float>((value - low) * pixelsPerUnit), std::move(label)});
    }
    return ticks;
}

namespace {

// The strokes of each character on a grid 4 wide and 6 high (y up), as polylines.
using Stroke = std::vector<ns::NSPoint>;
const std::vector<Stroke>& strokesOf(char c) {
    static const std::vector<Stroke> none;
    static const std::vector<Stroke> digits[10] = {
        {{{0, 0}, {4, 0}, {4, 6}, {0, 6}, {0, 0}}},
        {{{1, 5}, {2, 6}, {2, 0}}, {{1, 0}, {3, 0}}},
        {{{0, 6}, {4, 6}, {4, 3}, {0, 3}, {0, 0}, {4, 0}}},
        {{{0, 6}, {4, 6}, {4, 0}, {0, 0}}, {{0, 3}, {4, 3}}},
        {{{0, 6}, {0, 3}, {4, 3}}, {{4, 6}, {4, 0}}},
        {{{4, 6}, {0, 6}, {0, 3}, {4, 3}, {4, 0}, {0, 0}}},
        {{{4, 6}, {0, 6}, {0, 0}, {4, 0}, {4, 3}, {0, 3}}},
        {{{0, 6}, {4, 6}, {4, 0}}},
        {{{0, 0}, {4, 0}, {4, 6}, {0, 6}, {0, 0}}, {{0, 3}, {4, 3}}},
        {{{4, 3}, {0, 3}, {0, 6}, {4, 6}, {4, 0}, {0, 0}}},
    };
    static const std::vector<Stroke> point{{{0.5f, 0}, {1.5f, 0}, {1.5f, 1}, {0.5f, 1}, {0.5f, 0}}};
    static const std::vector<Stroke> minus{{{0.5f, 3}, {3.5f, 3}}};
    static const std::vector<Stroke> plus{{{0.5f, 3}, {3.5f, 3}}, {{2, 1.5f}, {2, 4.5f}}};
    static const std::vector<Stroke> s{{{4, 4}, {0, 4}, {0, 2}, {4, 2}, {4, 0}, {0, 0}}};
    static const std::vector<Stroke> sharp{{{1, 0.5f}, {1.5f, 5.5f}}, {{2.5f, 0.5f}, {3, 5.5f}}, {{0, 2}, {4, 2}}, {{0, 4}, {4, 4}}};
    static const std::vector<Stroke> dot{{{1.5f, 2.5f}, {2.5f, 2.5f}, {2.5f, 3.5f}, {1.5f, 3.5f}, {1.5f, 2.5f}}};
    static const std::vector<Stroke> letters[26] = {
        {{{0, 0}, {0, 4}, {2, 6}, {4, 4}, {4, 0}}, {{0, 3}, {4, 3}}},                                  // A
        {{{0, 0}, {0, 6}, {3, 6}, {4, 5}, {4, 4}, {3, 3}, {0, 3}}, {{3, 3}, {4, 2}, {4, 1}, {3, 0}, {0, 0}}},  // B
        {{{4, 6}, {0, 6}, {0, 0}, {4, 0}}},                                                           // C
        {{{0, 0}, {0, 6}, {2, 6}, {4, 4}, {4, 2}, {2, 0}, {0, 0}}},                                   // D
        {{{4, 6}, {0, 6}, {0, 0}, {4, 0}}, {{0, 3}, {3, 3}}},                                         // E
        {{{4, 6}, {0, 6}, {0, 0}}, {{0, 3}, {3, 3}}},                                                 // F
        {{{4, 6}, {0, 6}, {0, 0}, {4, 0}, {4, 3}, {2, 3}}},                                           // G
        {{{0, 0}, {0, 6}}, {{4, 0}, {4, 6}}, {{0, 3}, {4, 3}}},                                       // H
        {{{1, 6}, {3, 6}}, {{2, 6}, {2, 0}}, {{1, 0}, {3, 0}}},                                       // I
        {{{4, 6}, {4, 0}, {0, 0}, {0, 2}}},                                                           // J
        {{{0, 0}, {0, 6}}, {{4, 6}, {0, 3}, {4, 0}}},                                                 // K
        {{{0, 6}, {0, 0}, {4, 0}}},                                                                   // L
        {{{0, 0}, {0, 6}, {2, 3}, {4, 6}, {4, 0}}},                                                   // M
        {{{0, 0}, {0, 6}, {4, 0}, {4, 6}}},                                                           // N
        {{{0, 0}, {4, 0}, {4, 6}, {0, 6}, {0, 0}}},                                                   // O
        {{{0, 0}, {0, 6}, {4, 6}, {4, 3}, {0, 3}}},                                                   // P
        {{{0, 0}, {4, 0}, {4, 6}, {0, 6}, {0, 0}}, {{2, 2}, {4.5f, -0.5f}}},                          // Q
        {{{0, 0}, {0, 6}, {4, 6}, {4, 3}, {0, 3}, {4, 0}}},                                           // R
        {{{4, 6}, {0, 6}, {0, 3}, {4, 3}, {4, 0}, {0, 0}}},                                           // S
        {{{0, 6}, {4, 6}}, {{2, 6}, {2, 0}}},                                                         // T
        {{{0, 6}, {0, 0}, {4, 0}, {4, 6}}},                                                           // U
        {{{0, 6}, {2, 0}, {4, 6}}},                                                                   // V
        {{{0, 6}, {1, 0}, {2, 3}, {3, 0}, {4, 6}}},                                                   // W
        {{{0, 0}, {4, 6}}, {{0, 6}, {4, 0}}},                                                         // X
        {{{0, 6}, {2, 3}, {4, 6}}, {{2, 3}, {2, 0}}},                                                 // Y
        {{{0, 6}, {4, 6}, {0, 0}, {4, 0}}},                                                           // Z
    };
    if (c >= '0' && c <= '9') return digits[c - '0'];
    if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
    if (c >= 'a' && c <= 'z' && c != 's') return letters[c - 'a'];
    switch (c) {
    case '.': return point;
    case '-': return minus;
    case '+': return plus;
    case 's': return s;
    case '#': return sharp;
    case '\xB7': return dot;  // the second byte of '·' in UTF-8
    default: return none;
    }
}

// A small capital: a lower-case letter drawn as its capital, narrower and two thirds as high.
bool smallCapital(char c) { return c >= 'a' && c <= 'z' && c != 's'; }

// The advance of a character in grid units: none for the first byte of '·'.
float advanceOf(char c) {
    if (c == '\xC2') return 0.0f;
    if (c == '.') return 3.0f;
    return smallCapital(c) ? 5.0f : 6.0f;
}

}  // namespace

float strokeTextWidth(const std::string& text, float size) {
    float units = 0;
    for (const char c : text) units += advanceOf(c);
    if (!text.empty()) units -= 2;  // no space after the last
    return units * size / 6.0f;
}

float strokeText(const std::string& text, float x, float y, float size) {
    const float unit = size / 6.0f;
    float at = x;
    for (const char c : text) {
        const float sx = smallCapital(c) ? 0.75f : 1.0f, sy = smallCapital(c) ? 4.0f / 6.0f : 1.0f;
        for (const auto& stroke : strokesOf(c)) {
            auto path = ns::NSBezierPath::bezierPath();
            path->setLineWidth(1);
            for (std::size_t i = 0; i < stroke.size(); ++i) {
                const ns::NSPoint p = ns::NSMakePoint(at + stroke[i].x * sx * unit, y + stroke[i].y * sy * unit);
                if (i == 0)
                    path->moveToPoint(p);
                else
                    path->lineToPoint(p);
            }
            path->stroke();
        }
        at += advanceOf(c) * unit;
    }
    return strokeTextWidth(text, size);
}

bool yMeansNothing(const ContainerView& view) {
    const auto* grid = dynamic_cast<const LatticeLayer*>(&view);
    return grid && grid->lineDirection() == LatticeLayer::LineDirection::vertical;
}

RulerScales rulerScalesOf(const ContainerView& view) {
    const auto [zoomX, zoomY] = view.zoomFactors();
    const double minY = view.parameterValueForY(Value(0.0)).doubleValue();
    const double perUnit = yMeansNothing(view) ? 0.0
        : (view.yForParameterValue(Value(minY + 1)).doubleValue() - view.yForParameterValue(Value(minY)).doubleValue()) * zoomY;
    return {view.convertTimeToX(Value(1.0)).doubleValue() * zoomX, minY, perUnit};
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
            return alike(r.minY, s.minY) && alike(r.pixelsPerUnitY, s.pixelsPerUnitY);
        });
        if (same != rulers.end())
            same->layers += "+" + number;
        else
            rulers.push_back({s.minY, s.pixelsPerUnitY, number});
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
        for (const auto& t : rulerTicks(ruler.minY, top, ruler.pixelsPerUnitY, kGap / 2)) {
            const float y = std::round(bottom + t.at) + 0.5f;
            line(edge - 1, y, edge - 1 - kMark, y);
            strokeText(t.label, edge - 1 - kMark - 3 - strokeTextWidth(t.label, kText), y - kText / 2, kText);
        }
        if (yRulers.size() > 1) strokeText(ruler.layers, edge - kYRulerWidth + 4, bottom + height + 10, kHeader);
    }
}

}  // namespace corvena::host
