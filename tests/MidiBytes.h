#pragma once
// MIDI files made by hand, byte by byte, for the tests that read damaged, unusual or exactly
// shaped files: a variable-length quantity, bytes by value, a big-endian number.

#include <cstdint>
#include <initializer_list>
#include <string>

namespace corvena::test {

// n as a variable-length quantity (seven bits a byte, the high bit set on all but the last).
inline std::string vlq(std::uint32_t n) {
    std::string out(1, static_cast<char>(n & 0x7f));
    while (n >>= 7) out.insert(out.begin(), static_cast<char>((n & 0x7f) | 0x80));
    return out;
}
// The bytes of values, each 0 to 255.
inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}
// v in n bytes, big-endian.
inline std::string be(std::uint32_t v, int n) {
    std::string out;
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return out;
}

}  // namespace corvena::test
