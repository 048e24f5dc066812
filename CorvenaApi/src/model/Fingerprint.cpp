/*
 * Hashes, compares and deep-copies values by their content. ofValue and equalContent follow the
 * same rules for numbers, so that objects can be compared by fingerprint first and confirmed value
 * by value only when the fingerprints agree. Values holding objects recurse through
 * contentFingerprint, isEqualTo and copyWithZone, so the object graph must have no cycles.
 */
#include "model/Fingerprint.h"

#include <bit>
#include <cmath>
#include <functional>

#include "CorvenaApi/CorvenaObject.h"

namespace corvena::fingerprint {

// std::hash promises equal results only within one run of the program, so fingerprints must not be
// stored for a later one.
std::uint64_t ofString(std::string_view s) { return mix(std::hash<std::string_view>{}(s) ^ 0x51ed270b27c3f5a1ull); }

namespace {
std::uint64_t ofNumber(double d) {
    // NaNs with different bits share one constant, because equalContent counts two NaNs as equal.
    if (std::isnan(d)) return 0x7ff8dead0000beefull;
    if (d == 0.0) d = 0.0;  // -0 and +0 are one number
    return mix(std::bit_cast<std::uint64_t>(d) ^ 0x1f3d5b79a2c4e6f8ull);
}
}  // namespace

std::uint64_t ofValue(const Value& v) {
    using K = Value::Kind;
    switch (v.kind()) {
    case K::None: return 0;
    // Integer 2 and Double 2.0 both hash the bits of 2.0, as equalContent compares numbers across
    // kinds.
    case K::Double: case K::Float: case K::Integer: case K::Boolean: return ofNumber(v.doubleValue());
    case K::String: return ofString(v.string());
    case K::Color: {
        const auto c = v.colorValue();
        std::uint64_t h = 0xc0105ull;
        for (float f : {c.red, c.green, c.blue, c.alpha}) h = combine(h, ofNumber(f));
        return h;
    }
    case K::Object: {
        const auto o = v.objectValue();
        return combine(0x0b1ec7ull, o ? o->contentFingerprint() : 0);
    }
    case K::List: {
        std::uint64_t h = 0x1157ull;
        for (const auto& o : *v.listValue()) h = combine(h, o ? o->contentFingerprint() : 0);
        return h;
    }
    case K::Array: {
        std::uint64_t h = 0xa88a7ull;
        for (const auto& e : *v.arrayValue()) h = combine(h, ofValue(e));
        return h;
    }
    }
    return 0;
}

bool equalContent(const Value& a, const Value& b) {
    using K = Value::Kind;
    // Has to come before the kind test, which would make Integer 2 and Double 2.0 unequal.
    if (a.isNumber() && b.isNumber()) {
        const double x = a.doubleValue(), y = b.doubleValue();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case K::None: return true;
    case K::String: return a.string() == b.string();
    case K::Color: return a.colorValue() == b.colorValue();
    case K::Object: {
        const auto x = a.objectValue(), y = b.objectValue();
        // The same pointer, or two nulls, is equal at once; a null against an object is not.
        return x == y || (x && y && x->isEqualTo(*y));
    }
    case K::List: {
        const auto& x = *a.listValue();
        const auto& y = *b.listValue();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!(x[i] == y[i] || (x[i] && y[i] && x[i]->isEqualTo(*y[i])))) return false;
        return true;
    }
    case K::Array: {
        const auto& x = *a.arrayValue();
        const auto& y = *b.arrayValue();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!equalContent(x[i], y[i])) return false;
        return true;
    }
    default: return false;
    }
}

Value deepCopy(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Object: {
        const auto o = v.objectValue();
        return o ? Value(o->copyWithZone(nullptr)) : v;
    }
    case Value::Kind::List: {
        // The copy gets its own list and its own children, so adding to it leaves the source's
        // list alone; null entries keep their places.
        auto list = std::make_shared<ObjectList>();
        for (const auto& o : *v.listValue()) list->push_back(o ? o->copyWithZone(nullptr) : nullptr);
        return Value(list);
    }
    default: return v;  // strings and arrays are immutable and shared
    }
}

}  // namespace corvena::fingerprint
