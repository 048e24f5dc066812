#include "CorvenaApi/StrokeText.h"

#include <vector>

#include "platform/graphics/BezierPath.h"

namespace corvena {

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
    static const std::vector<Stroke> cent{{{3.5f, 4.5f}, {0.5f, 4.5f}, {0.5f, 0.5f}, {3.5f, 0.5f}}, {{2, -0.5f}, {2, 5.5f}}};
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
    case '\xB7': return dot;   // the second byte of '·' in UTF-8
    case '\xA2': return cent;  // the second byte of '¢'
    default: return none;
    }
}

// A small capital: a lower-case letter drawn as its capital, narrower and two thirds as high.
bool smallCapital(char c) { return c >= 'a' && c <= 'z' && c != 's'; }

// The advance of a character in grid units: none for the first byte of '·' and '¢'.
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

}  // namespace corvena
