#pragma once
// Formatting with the platform's format strings: "%@" takes the next argument as text.
//
// Format strings are used exactly as they stand ("%@_FVrtx", "%@: ERROR: no envelope!").
// Supported directives: %@ (any argument, as text), %s (text), %d / %i (integer),
// %f / %g (number), %% (a percent sign). An argument missing for a directive gives an empty text;
// arguments beyond the directives are ignored.

#include <string>
#include <string_view>
#include <vector>

namespace ns {

// One argument of stringWithFormat, converted to its text once.
class FormatArgument {
public:
    FormatArgument(std::string_view text) : text_(text) {}
    FormatArgument(const std::string& text) : text_(text) {}
    FormatArgument(const char* text) : text_(text ? text : "(null)") {}
    FormatArgument(int value);
    FormatArgument(long value);
    FormatArgument(long long value);
    FormatArgument(unsigned value);
    FormatArgument(unsigned long value);
    FormatArgument(double value);
    const std::string& text() const { return text_; }
private:
    std::string text_;
};

// The format string with its directives replaced by the arguments, in order.
std::string formatWithArguments(std::string_view format, const std::vector<FormatArgument>& arguments);

// NSString's stringWithFormat:, for the format strings of the system's messages and names.
template <typename... Args>
std::string stringWithFormat(std::string_view format, const Args&... args) {
    return formatWithArguments(format, std::vector<FormatArgument>{FormatArgument(args)...});
}

}  // namespace ns
