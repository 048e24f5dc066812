#pragma once
// Content fingerprints and content equality of values, for CorvenaObject::isEqualTo.

#include <cstdint>
#include <string_view>

#include "CorvenaApi/Value.h"

namespace corvena::fingerprint {

// A strong 64-bit mixer (the finaliser of splitmix64).
inline std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

inline std::uint64_t combine(std::uint64_t seed, std::uint64_t v) { return mix(seed ^ (v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2))); }

std::uint64_t ofString(std::string_view s);
// Numbers of every kind by numeric value (so 1, 1.0 and 1.0f agree); all NaNs alike; -0 as 0.
std::uint64_t ofValue(const Value& v);
// The equality the fingerprint stands for.
bool equalContent(const Value& a, const Value& b);
// A value with any object or list in it copied deeply.
Value deepCopy(const Value& v);

}  // namespace corvena::fingerprint
