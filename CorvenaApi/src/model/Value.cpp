/*
 * Implements a value that is either a number held in place or a pointer to a reference-counted box
 * for text, colours, objects, lists and arrays. The kind decides which member of bits_ may be
 * read, and every accessor checks it first. Numeric readings convert between kinds, while colour,
 * object, list and array readings give a default or null for a value of another kind.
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
    // strtod leaves end at begin when it finds no number, which tells "abc" from a real 0. Text
    // after a number is ignored, so "12 dB" reads 12.
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    return end == begin ? 0.0 : v;
}

// Converting a double that doesn't fit an integer type is undefined in C++, so NaN and the limits
// are handled before the cast. For int, 3.9 gives 3, -3.9 gives -3 and 1e10 gives 2147483647.
template <typename Int>
Int truncateClamped(double v) {
    if (std::isnan(v)) return 0;
    // The largest 64-bit integer has no exact double and rounds up to 2^63, which itself doesn't
    // fit. Comparing with >= catches that value too.
    if (v >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    if (v <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    return static_cast<Int>(v);
}

// Lets string() return a reference for values that hold no text.
const std::string& emptyString() {
    static const std::string empty;
    return empty;
}

}  // namespace

Value::Value(std::string v) : kind_(Kind::String) { bits_.box = new detail::Boxed<std::string>(std::move(v)); }
Value::Value(std::string_view v) : Value(std::string(v)) {}
// A null pointer becomes empty text, since building a std::string from null is undefined.
Value::Value(const char* v) : Value(std::string(v ? v : "")) {}
Value::Value(Color v) : kind_(Kind::Color) { bits_.box = new detail::Boxed<Color>(v); }
Value::Value(ObjectRef v) : kind_(Kind::Object) { bits_.box = new detail::Boxed<ObjectRef>(std::move(v)); }
Value::Value(ObjectListRef v) : kind_(Kind::List) { bits_.box = new detail::Boxed<ObjectListRef>(std::move(v)); }
Value::Value(ValueArray v) : Value(std::make_shared<const ValueArray>(std::move(v))) {}
Value::Value(ValueArrayRef v) : kind_(Kind::Array) { bits_.box = new detail::Boxed<ValueArrayRef>(std::move(v)); }

// Must be called only for a boxed kind, because bits_.box is read without a check. The owner that
// takes the count from 1 to 0 deletes the box, and acquire-release ordering makes the other
// owners' work on it complete before that. kind_ supplies the box's real type for the delete.
void Value::release() noexcept {
    detail::ValueBox* box = bits_.box;
    if (box->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    switch (kind_) {
    case Kind::String: delete static_cast<detail::Boxed<std::string>*>(box); break;
    case Kind::Color: delete static_cast<detail::Boxed<Color>*>(box); break;
    case Kind::Object: delete static_cast<detail::Boxed<ObjectRef>*>(box); break;
    case Kind::List: delete static_cast<detail::Boxed<ObjectListRef>*>(box); break;
    case Kind::Array: delete static_cast<detail::Boxed<ValueArrayRef>*>(box); break;
    default: break;
    }
}

double Value::otherDoubleValue() const {
    switch (kind()) {
    case Kind::Double: return bits_.real;
    case Kind::Float: return bits_.single;
    case Kind::Integer: case Kind::Boolean: return static_cast<double>(bits_.integer);
    case Kind::String: return parseLeadingNumber(boxed<std::string>());
    // None, colours, objects, lists and arrays read as 0.
    default: return 0.0;
    }
}

float Value::floatValue() const {
    if (kind() == Kind::Float) return bits_.single;
    return static_cast<float>(doubleValue());
}

int Value::intValue() const {
    // An integer is clamped directly, without passing through a double: 3000000000 gives
    // 2147483647.
    if (kind() == Kind::Integer) {
        const auto v = bits_.integer;
        if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return static_cast<int>(v);
    }
    return truncateClamped<int>(doubleValue());
}

std::int64_t Value::integerValue() const {
    // Going through a double would lose digits beyond 2^53: 9007199254740993 would come back as
    // 9007199254740992.
    if (kind() == Kind::Integer) return bits_.integer;
    return truncateClamped<std::int64_t>(doubleValue());
}

bool Value::boolValue() const {
    if (kind() == Kind::String) {
        const auto& s = string();
        // Only these exact spellings count as words for true. Other text is judged by its leading
        // number, so "0.5" is true, while "True" and "no" read 0 and are false.
        if (s == "YES" || s == "yes" || s == "true" || s == "TRUE") return true;
    }
    return doubleValue() != 0.0;
}

std::string Value::stringValue() const {
    switch (kind()) {
    case Kind::None: return {};
    case Kind::Double: return fmt::format("{}", bits_.real);
    // Formatted as a float, 0.1f gives "0.1"; widened to double first, it would show the digits of
    // its rounding error.
    case Kind::Float: return fmt::format("{}", bits_.single);
    case Kind::Integer: return fmt::format("{}", bits_.integer);
    case Kind::Boolean: return bits_.integer ? "1" : "0";
    case Kind::String: return boxed<std::string>();
    case Kind::Color: {
        const auto c = boxed<Color>();
        return fmt::format("rgba({}, {}, {}, {})", c.red, c.green, c.blue, c.alpha);
    }
    case Kind::Object: return "<object>";
    case Kind::List: return "<list>";
    case Kind::Array: return "<array>";
    }
    return {};
}

// The result refers into the box or to the shared empty string, so it must not be used after the
// box is released.
const std::string& Value::string() const {
    if (kind() == Kind::String) return boxed<std::string>();
    return emptyString();
}

Color Value::colorValue() const {
    if (kind() == Kind::Color) return boxed<Color>();
    return Color{};
}

ObjectRef Value::objectValue() const {
    if (kind() == Kind::Object) return boxed<ObjectRef>();
    return nullptr;
}

ObjectListRef Value::listValue() const {
    if (kind() == Kind::List) return boxed<ObjectListRef>();
    return nullptr;
}

ValueArrayRef Value::arrayValue() const {
    if (kind() == Kind::Array) return boxed<ValueArrayRef>();
    return nullptr;
}

bool operator==(const Value& a, const Value& b) {
    // Kinds must agree before contents are compared: Integer 1 and Double 1.0 are unequal, as are
    // Boolean true and Integer 1.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Value::Kind::None: return true;
    case Value::Kind::Double: return a.bits_.real == b.bits_.real;
    case Value::Kind::Float: return a.bits_.single == b.bits_.single;
    case Value::Kind::Integer: case Value::Kind::Boolean: return a.bits_.integer == b.bits_.integer;
    case Value::Kind::String: return a.string() == b.string();
    case Value::Kind::Color: return a.colorValue() == b.colorValue();
    // Objects and lists are equal only when both values point to the same one; their contents are
    // not looked at.
    case Value::Kind::Object: return a.boxed<ObjectRef>() == b.boxed<ObjectRef>();
    case Value::Kind::List: return a.boxed<ObjectListRef>() == b.boxed<ObjectListRef>();
    case Value::Kind::Array: {
        const auto& x = a.boxed<ValueArrayRef>();
        const auto& y = b.boxed<ValueArrayRef>();
        // A shared array is equal without a look at its elements, even if it holds a NaN.
        // Otherwise two null arrays have already matched here, so a single null below means a
        // difference.
        if (x == y) return true;
        if (!x || !y) return false;
        return *x == *y;
    }
    }
    return false;
}

}  // namespace corvena
// Larger contents belong in a box; a wider member in bits_ would break this size.
static_assert(sizeof(corvena::Value) == 16, "a value is two words");
