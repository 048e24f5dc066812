/*
 * Converts colours between the program's Color, the drawing layer's NSColor, text and Value. Text
 * comes in as #RRGGBB, #RRGGBBAA or three to four comma-separated numbers from 0 to 1, and goes
 * out through textOfColor as eight hex digits. Parsing that fails gives nullopt, which
 * colorFromValue and nsColorFromValue pass on.
 */
#include "CorvenaApi/ColorBridge.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace corvena {

ns::NSColor nsColorFromColor(const Color& color) {
    return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(color.red, color.green, color.blue, color.alpha);
}

Color colorFromNSColor(const ns::NSColor& color) {
    return Color{color.redComponent(), color.greenComponent(), color.blueComponent(), color.alphaComponent()};
}

namespace {

std::optional<Color> fromHex(std::string_view digits) {
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    // Alpha starts at 1, so six digits give an opaque colour.
    std::array<float, 4> c{0, 0, 0, 1};
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int v = 0;
        for (const char ch : digits.substr(i, 2)) {
            int d;
            if (ch >= '0' && ch <= '9') d = ch - '0';
            else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
            else return std::nullopt;
            // The first digit is the high one: "C0" gives 12 * 16 + 0 = 192, which becomes 192 /
            // 255, about 0.753.
            v = v * 16 + d;
        }
        c[i / 2] = static_cast<float>(v) / 255.0f;
    }
    return Color{c[0], c[1], c[2], c[3]};
}

std::optional<Color> fromComponents(std::string_view text) {
    std::array<float, 4> c{0, 0, 0, 1};
    std::size_t count = 0, begin = 0;
    while (true) {
        const std::size_t comma = text.find(',', begin);
        // A copy, because strtod needs a terminated string and must not read on past the comma.
        const std::string part(text.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin));
        char* end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        // The range test is written so that NaN fails it too. Empty parts are refused, so "1,0,0,"
        // fails at its trailing comma, and count == 4 stops a fifth number before it is stored
        // past the array.
        if (part.empty() || end != part.c_str() + part.size() || !(v >= 0.0 && v <= 1.0) || count == 4) return std::nullopt;
        c[count++] = static_cast<float>(v);
        if (comma == std::string_view::npos) break;
        begin = comma + 1;
    }
    if (count < 3) return std::nullopt;
    return Color{c[0], c[1], c[2], c[3]};
}

}  // namespace

std::optional<Color> colorFromText(std::string_view text) {
    if (text.starts_with('#')) return fromHex(text.substr(1));
    return fromComponents(text);
}

std::optional<Color> colorFromValue(const Value& value) {
    if (value.kind() == Value::Kind::Color) return value.colorValue();
    if (value.isString()) return colorFromText(value.string());
    return std::nullopt;
}

std::optional<ns::NSColor> nsColorFromValue(const Value& value) {
    if (auto color = colorFromValue(value)) return nsColorFromColor(*color);
    return std::nullopt;
}

std::string textOfColor(const Color& color) {
    auto byte = [](float v) {
        // NaN fails the first comparison and becomes 0. A component of 0.5 gives 127.5, which
        // lround takes to 128, written as 80.
        const float clamped = v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
        return static_cast<int>(std::lround(clamped * 255.0f));
    };
    return fmt::format("#{:02X}{:02X}{:02X}{:02X}", byte(color.red), byte(color.green), byte(color.blue), byte(color.alpha));
}

}  // namespace corvena
