/*
 * Measures a decimal number by a grammar of its own and hands the C library just the measured
 * characters, so what counts as a number is settled here and not by strtod. The whole-text checks
 * use the same measure and demand that it cover everything between the outer white space. The
 * scanner's reads work on a local position past the skipped characters and store the location
 * last, after a match, which is how a failed scan moves nothing.
 */
#include "platform/text/Scanner.h"

#include <climits>
#include <cstdlib>

namespace ns {

namespace {

// Both tests compare with fixed characters, so neither the locale nor a negative char changes the
// answer.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view afterSpaces(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    return text.substr(i);
}

}  // namespace

std::size_t decimalNumberLength(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    // Digits on both sides of the point are counted together: ".5" and "5." are numbers, "." and
    // "-" are not.
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // j looks ahead and i follows once a digit is found: "2e+5" measures 4, "2e+" measures 1.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

double doubleValueOfString(std::string_view text) {
    const std::string_view rest = afterSpaces(text);
    const std::size_t length = decimalNumberLength(rest);
    if (length == 0) return 0.0;
    // strtod reads exactly the matched decimal text: no hexadecimal, no "inf", no locale.
    const std::string number(rest.substr(0, length));
    return std::strtod(number.c_str(), nullptr);
}

int intValueOfString(std::string_view text) {
    const std::string_view rest = afterSpaces(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
    long long value = 0;
    bool any = false;
    for (; i < rest.size() && isDigit(rest[i]); ++i) {
        any = true;
        // Growth stops once the value is past 2147483648, so a text of any length cannot overflow
        // the long long; the largest value reached is 21474836489.
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (rest[i] - '0');
    }
    if (!any) return 0;
    // 2147483648 itself is not clamped: negated, it is exactly INT_MIN.
    if (negative) return value > static_cast<long long>(INT_MAX) + 1 ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

namespace {
// text without the white space around it, when what is left is exactly one decimal number.
std::optional<std::string_view> wholeNumber(std::string_view text) {
    std::string_view rest = afterSpaces(text);
    while (!rest.empty() && isSpace(rest.back())) rest.remove_suffix(1);
    // "12 3" measures 2 of its 4 characters and is turned down.
    if (rest.empty() || decimalNumberLength(rest) != rest.size()) return std::nullopt;
    return rest;
}
}  // namespace

std::optional<double> numberOfWholeString(std::string_view text) {
    // The untrimmed text will do here, as the reading skips leading white space itself and stops
    // before what trails.
    if (!wholeNumber(text)) return std::nullopt;
    return doubleValueOfString(text);
}

std::optional<int> integerOfWholeString(std::string_view text) {
    const auto number = wholeNumber(text);
    if (!number) return std::nullopt;
    const bool negative = number->front() == '-';
    // front() needs a character to be there; wholeNumber answers nothing for an empty rest.
    std::string_view digits = number->substr(number->front() == '+' || negative ? 1 : 0);
    // wholeNumber also accepts a point or an exponent, so "1.5" and "1e3" are turned down here.
    for (const char c : digits)
        if (!isDigit(c)) return std::nullopt;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // Beyond 32 bits the platform's reading is clamped: no longer the number written.
    if (digits.size() > 10) return std::nullopt;
    // With at most ten digits left strtoll cannot overflow. The sign goes on before the range
    // check, so "-2147483648" passes and "2147483648" does not.
    long long value = std::strtoll(std::string(digits).c_str(), nullptr, 10);
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

NSScanner::NSScanner(std::string text) : text_(std::move(text)), skipped_(" \t\n\r\v\f") {}

// The clamp keeps later substr calls valid, as they throw for a start beyond the text.
void NSScanner::setScanLocation(std::size_t location) { location_ = location < text_.size() ? location : text_.size(); }

std::size_t NSScanner::afterSkipped(std::size_t from) const {
    while (from < text_.size() && skipped_.find(text_[from]) != std::string::npos) ++from;
    return from;
}

bool NSScanner::scanStringIntoString(std::string_view text, std::string* into) {
    const std::size_t at = afterSkipped(location_);
    // An empty text is refused, so a success always moves the location. Near the end substr gives
    // a shorter piece, which compares unequal.
    if (text.empty() || std::string_view(text_).substr(at, text.size()) != text) return false;
    if (into) *into = text;
    location_ = at + text.size();
    return true;
}

bool NSScanner::scanUpToStringIntoString(std::string_view stop, std::string* into) {
    const std::size_t at = afterSkipped(location_);
    if (at >= text_.size()) return false;
    // find would report an empty stop right at the start; it is treated as absent instead, and the
    // scan takes the rest.
    std::size_t found = stop.empty() ? std::string::npos : text_.find(stop, at);
    if (found == std::string::npos) found = text_.size();
    if (found == at) return false;
    if (into) *into = text_.substr(at, found - at);
    location_ = found;
    return true;
}

bool NSScanner::scanFloat(float* value) {
    const std::size_t at = afterSkipped(location_);
    const std::size_t length = decimalNumberLength(std::string_view(text_).substr(at));
    if (length == 0) return false;
    // strtof rounds the decimal text to a float once (no detour through a double).
    const std::string number = text_.substr(at, length);
    const float v = std::strtof(number.c_str(), nullptr);
    if (value) *value = v;
    location_ = at + length;
    return true;
}

bool NSScanner::scanDouble(double* value) {
    const std::size_t at = afterSkipped(location_);
    const std::size_t length = decimalNumberLength(std::string_view(text_).substr(at));
    if (length == 0) return false;
    const std::string number = text_.substr(at, length);
    const double v = std::strtod(number.c_str(), nullptr);
    if (value) *value = v;
    location_ = at + length;
    return true;
}

bool NSScanner::isAtEnd() const { return afterSkipped(location_) >= text_.size(); }

}  // namespace ns
