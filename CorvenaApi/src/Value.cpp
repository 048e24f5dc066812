/*
 * Reads a Value as whichever type the caller wants, whatever kind it holds. The numeric readers go
 * through doubleValue unless the stored kind already answers exactly, and text is parsed for its
 * leading number. Readers for text by reference, colours, objects, lists and arrays do not
 * convert: a different kind gives an empty or default result rather than an error.
 */
#include "CorvenaApi/Value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "CorvenaApi/CorvenaObject.h"

namespace corvena {
namespace {

double parseLeadingNumber(const std::string& s) {
    // Like the platform's number-from-text: leading blanks, then as much of a decimal number as
    // there is; no number reads 0.
    const char* begin = s.c_str();
    while (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r') ++begin;
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // strtod leaves end at begin when it found no number; "12px" reads 12 and "px" reads 0.
    return end == begin ? 0.0 : v;
}

// Casting a double outside Int's range is undefined, so the limits are tested first. For 64 bits
// the maximum rounds up to 2^63 as a double, hence >= and not >: 2^63 itself must not reach the
// cast. NaN gives 0, and -2.7 gives -2.
template <typename Int>
Int truncateClamped(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    if (v <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    return static_cast<Int>(v);
}

const std::string& emptyString() {
    static const std::string empty;
    return empty;
}

}  // namespace

// Goes by the stored kind alone: the text "5" is no number here, though doubleValue reads it as 5.
bool Value::isNumber() const {
    switch (kind()) {
    case Kind::Double: case Kind::Float: case Kind::Integer: case Kind::Boolean: return true;
    default: return false;
    }
}

double Value::doubleValue() const {
    switch (kind()) {
    case Kind::Double: return std::get<double>(data_);
    case Kind::Float: return std::get<float>(data_);
    case Kind::Integer: return static_cast<double>(std::get<std::int64_t>(data_));
    case Kind::Boolean: return std::get<bool>(data_) ? 1.0 : 0.0;
    case Kind::String: return parseLeadingNumber(*std::get<std::shared_ptr<const std::string>>(data_));
    default: return 0.0;
    }
}

float Value::floatValue() const {
    if (kind() == Kind::Float) return std::get<float>(data_);
    return static_cast<float>(doubleValue());
}

int Value::intValue() const {
    // Clamped as an integer, with no detour through double.
    if (kind() == Kind::Integer) {
        const auto v = std::get<std::int64_t>(data_);
        if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return static_cast<int>(v);
    }
    return truncateClamped<int>(doubleValue());
}

std::int64_t Value::integerValue() const {
    // Returned directly because a double holds integers exactly only up to 2^53: 9007199254740993
    // would come back as 9007199254740992.
    if (kind() == Kind::Integer) return std::get<std::int64_t>(data_);
    return truncateClamped<std::int64_t>(doubleValue());
}

// Text is true for these four spellings or a nonzero leading number: "2" is true, while "no" and
// "True" both parse to 0 and are false.
bool Value::boolValue() const {
    if (kind() == Kind::String) {
        const auto& s = string();
        if (s == "YES" || s == "yes" || s == "true" || s == "TRUE") return true;
    }
    return doubleValue() != 0.0;
}

std::string Value::stringValue() const {
    switch (kind()) {
    case Kind::None: return {};
    case Kind::Double: return fmt::format("{}", std::get<double>(data_));
    // Formatted as a float, so 0.1f gives "0.1" and not the longer digits of its double.
    case Kind::Float: return fmt::format("{}", std::get<float>(data_));
    case Kind::Integer: return fmt::format("{}", std::get<std::int64_t>(data_));
    case Kind::Boolean: return std::get<bool>(data_) ? "1" : "0";
    case Kind::String: return *std::get<std::shared_ptr<const std::string>>(data_);
    case Kind::Color: {
        const auto c = std::get<Color>(data_);
        return fmt::format("rgba({}, {}, {}, {})", c.red, c.green, c.blue, c.alpha);
    }
    case Kind::Object: return "<object>";
    case Kind::List: return "<list>";
    case Kind::Array: return "<array>";
    }
    return {};
}

// Unlike stringValue it converts nothing: a number gives the empty string. The reference refers to
// text the value shares, so it must not outlive that text.
const std::string& Value::string() const {
    if (kind() == Kind::String) return *std::get<std::shared_ptr<const std::string>>(data_);
    return emptyString();
}

Color Value::colorValue() const {
    if (kind() == Kind::Color) return std::get<Color>(data_);
    return Color{};
}

ObjectRef Value::objectValue() const {
    if (kind() == Kind::Object) return std::get<ObjectRef>(data_);
    return nullptr;
}

ObjectListRef Value::listValue() const {
    if (kind() == Kind::List) return std::get<ObjectListRef>(data_);
    return nullptr;
}

ValueArrayRef Value::arrayValue() const {
    if (kind() == Kind::Array) return std::get<ValueArrayRef>(data_);
    return nullptr;
}

// Kinds must match first, so Integer 1 and Double 1.0 differ. Strings and arrays are held by
// pointer and are compared by content here; the default case compares the stored data itself, so a
// NaN Double is unequal even to itself.
bool operator==(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Value::Kind::None: return true;
    case Value::Kind::String: return a.string() == b.string();
    case Value::Kind::Array: {
        const auto& x = *a.arrayValue();
        const auto& y = *b.arrayValue();
        return x == y;
    }
    default: return a.data_ == b.data_;
    }
}

// One shared None value, for callers that must return a reference when there is nothing to refer
// to.
const Value& noneValue() {
    static const Value none;
    return none;
}

}  // namespace corvena
