#pragma once
// Scanner: Foundation's NSScanner over an ASCII text, with the operations the import plug-ins
// use, and the platform's reading of a number at the start of a text.
//
// Every scan first passes over the characters to be skipped (blank, tab, line feed, carriage
// return, vertical tab and form feed unless set otherwise), then tries its match. A scan that
// fails leaves the scan location where it was, skipped characters included. The scanner owns a
// copy of its text. Threads: one thread at a time.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

class NSScanner {
public:
    explicit NSScanner(std::string text);
    static NSScanner scannerWithString(std::string text) { return NSScanner(std::move(text)); }

    const std::string& string() const { return text_; }
    // Index of the next character to read; 0 at the start, the text's length at its end.
    std::size_t scanLocation() const { return location_; }
    // Moves the location (clamped to the text's length).
    void setScanLocation(std::size_t location);
    // The characters passed over before each scan, as a set of bytes; empty skips nothing.
    void setCharactersToBeSkipped(std::string characters) { skipped_ = std::move(characters); }

    // Passes over text when it stands (case-sensitively) at the location; false otherwise.
    // A copy of what was passed over goes to *into when given.
    bool scanStringIntoString(std::string_view text, std::string* into = nullptr);
    // Passes over everything up to the next occurrence of stop, or to the end when there is
    // none; the stop itself stays. False when nothing was passed over: stop stands at the
    // location, or only skipped characters remain.
    bool scanUpToStringIntoString(std::string_view stop, std::string* into = nullptr);
    // Reads a decimal number (optional sign, digits, optional point and digits, optional
    // exponent) into a 32-bit float, rounded once; out of range reads +-infinity or 0, as the
    // platform does. False, nothing read, when no number stands at the location.
    bool scanFloat(float* value);
    // The same into a double.
    bool scanDouble(double* value);
    // Whether only characters to be skipped remain.
    bool isAtEnd() const;

private:
    std::size_t afterSkipped(std::size_t from) const;
    std::string text_;
    std::size_t location_ = 0;
    std::string skipped_;
};

// The length of the decimal number (optional sign, digits, optional point and digits, at least
// one digit in all, optional exponent "e" or "E" with optional sign and digits) at the start of
// text, or 0 when none stands there. An "e" not followed by digits ends the number before it.
std::size_t decimalNumberLength(std::string_view text);

// A text read as a number the way the platform's text fields and strings do: white space passed
// over, then the leading decimal number; 0 when there is none ("abc", "", "nan").
double doubleValueOfString(std::string_view text);
// The leading integer (optional sign, digits) after white space, clamped to the 32-bit range;
// 0 when there is none. "3.7" reads 3, "12abc" 12.
int intValueOfString(std::string_view text);

// The one rule for a text that is to be a number, as a dialog's number field is checked: white
// space before and after it (the platform passes over both: what leads is skipped, a reading
// stops before what follows), then exactly one decimal number as above; answers its value as
// doubleValueOfString reads it, which is infinite for a number beyond a double ("1e400").
// Nothing for any other text: "", "abc", "nan", "inf", "0x10", "1.5 kg".
std::optional<double> numberOfWholeString(std::string_view text);
// The same for a whole number (optional sign, digits, white space around), answered as
// intValueOfString reads it; nothing for "1.5", "1e3" or a number beyond 32 bits.
std::optional<int> integerOfWholeString(std::string_view text);

}  // namespace ns
