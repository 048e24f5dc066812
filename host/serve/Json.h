#pragma once
// The little JSON the server writes: quoted text, and objects and arrays built member by member.
//
//     json::Object o;
//     o.add("id", 3).add("name", "theme").addRaw("rows", json::array(rows));
//     std::string text = o.text();   // {"id":3,"name":"theme","rows":[...]}

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace corvena::host::serve::json {

// text as a JSON string, quotes included; control characters escaped, bytes of 0x80 and up kept.
inline std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
            else out += c;
        }
    }
    out += '"';
    return out;
}

// A number as JSON writes it (shortest round trip); null when it is not finite.
inline std::string number(double value) { return std::isfinite(value) ? fmt::format("{}", value) : "null"; }

class Object {
public:
    // The object in text (what text() answered) with more members to come.
    static Object extend(std::string text) {
        Object o;
        if (!text.empty() && text.back() == '}') text.pop_back();
        o.text_ = std::move(text);
        return o;
    }
    Object& add(std::string_view key, std::string_view value) { return addRaw(key, quote(value)); }
    Object& add(std::string_view key, const char* value) { return addRaw(key, quote(value)); }
    Object& add(std::string_view key, const std::string& value) { return addRaw(key, quote(value)); }
    Object& add(std::string_view key, bool value) { return addRaw(key, value ? "true" : "false"); }
    Object& add(std::string_view key, int value) { return addRaw(key, std::to_string(value)); }
    Object& add(std::string_view key, long value) { return addRaw(key, std::to_string(value)); }
    Object& add(std::string_view key, std::uint64_t value) { return addRaw(key, std::to_string(value)); }
    Object& add(std::string_view key, double value) { return addRaw(key, number(value)); }
    // value written as it stands (an object, an array, null).
    Object& addRaw(std::string_view key, std::string_view value) {
        text_ += text_.size() > 1 ? "," : "";
        text_ += quote(key);
        text_ += ':';
        text_ += value;
        return *this;
    }
    std::string text() const { return text_ + "}"; }

private:
    std::string text_ = "{";
};

// The items, each JSON already, as an array.
inline std::string array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += items[i];
    }
    return out + "]";
}

}  // namespace corvena::host::serve::json
