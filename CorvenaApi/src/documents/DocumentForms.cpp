// The grammar a document adds to JSON: decoding the forms, the words of a fault, and the keys
// of an object each once.
#include "documents/DocumentForms.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

namespace corvena::document {

std::optional<double> numberDoubleFromText(std::string_view text) {
    if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity") return std::numeric_limits<double>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
    double d = 0;
    const bool decimal = !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (!decimal || r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return d;
}

std::string_view numberDoubleText(double d) {
    if (std::isnan(d)) return "NaN";
    return d > 0 ? "Infinity" : "-Infinity";
}

bool colorComponentFits(double d) { return std::fabs(d) <= std::numeric_limits<float>::max(); }

std::string unknownClass(std::string_view className) { return fmt::format("unknown class \"{}\"", className); }
std::string duplicateKey(std::string_view key) { return fmt::format("duplicate key \"{}\"", key); }
std::string formNotAnArray(Form form) {
    return fmt::format("\"{}\" must be an array", form == Form::List ? kList : kArray);
}
std::string notAnObject(std::string_view what, std::string_view is) {
    return fmt::format("{} must be an object, not {}", what, is);
}

bool KeyFrames::offerLong(std::size_t mark, std::string_view key) {
    // The innermost open frame is this one: a frame's keys are offered only while the frames
    // inside it are closed.
    if (sets_.empty() || sets_.back().first != mark) {
        auto set = std::make_unique<std::unordered_set<std::string_view>>(keys_.begin() + static_cast<std::ptrdiff_t>(mark),
                                                                          keys_.end());
        sets_.emplace_back(mark, std::move(set));
    }
    return sets_.back().second->insert(key).second;
}

void KeyFrames::close(std::size_t mark) {
    keys_.resize(mark);
    while (!sets_.empty() && sets_.back().first >= mark) sets_.pop_back();
}

}  // namespace corvena::document
