/*
 * Makes message text fit for one line on a terminal: control characters become visible escapes,
 * bytes that are not well-formed UTF-8 become \xNN, and the rest passes unchanged. report sends
 * its whole message through printable, so a newline inside it cannot start a second line. A
 * backslash already in the text is not doubled, so the result cannot be turned back with
 * certainty.
 */
#include "Messages.h"

#include <iostream>

#include <fmt/format.h>

namespace corvena::host {

namespace {

// The length of the well-formed UTF-8 sequence at the start of s (1 to 4), or 0.
std::size_t sequenceLength(std::string_view s) {
    // char may be signed, and the range tests below need values from 0 to 255. s must not be
    // empty, as its first byte is read unchecked.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto continuation = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char c = byte(0);
    if (c < 0x80) return 1;
    // C0 and C1 could only begin overlong forms, and 80 to BF only continue a sequence, so they
    // all end in 0.
    if (c >= 0xC2 && c <= 0xDF) return continuation(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if ((c == 0xE0 && byte(1) < 0xA0) || (c == 0xED && byte(1) > 0x9F)) return 0;  // overlong, surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if ((c == 0xF0 && byte(1) < 0x90) || (c == 0xF4 && byte(1) > 0x8F)) return 0;  // overlong, beyond U+10FFFF
        return 4;
    }
    return 0;
}

void escapeControl(std::string& out, unsigned code) {
    switch (code) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    default: out += fmt::format("\\u{:04x}", code);
    }
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceLength(text.substr(i));
        const auto c = static_cast<unsigned char>(text[i]);
        if (n == 0) {
            out += fmt::format("\\x{:02X}", c);
            // Only one byte is skipped, so reading resumes at the next possible start: E2 82 41
            // becomes \xE2\x82A, and the A survives.
            ++i;
            continue;
        }
        if (n == 1 && (c < 0x20 || c == 0x7F)) {
            escapeControl(out, c);
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            escapeControl(out, static_cast<unsigned char>(text[i + 1]));  // C2 80..9F: U+0080..U+009F
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

void report(std::string_view message) { std::cerr << "corvena: " << printable(message) << "\n"; }

}  // namespace corvena::host
