/*
 * Turns arguments into text when they are constructed and puts those texts, in order, where a
 * format's conversions stand, so the conversion letter picks no formatting: "%d" given 1.5 prints
 * 1.5.
 */
#include "platform/text/Format.h"

#include <fmt/format.h>

namespace ns {

FormatArgument::FormatArgument(int value) : text_(std::to_string(value)) {}
FormatArgument::FormatArgument(long value) : text_(std::to_string(value)) {}
FormatArgument::FormatArgument(long long value) : text_(std::to_string(value)) {}
FormatArgument::FormatArgument(unsigned value) : text_(std::to_string(value)) {}
FormatArgument::FormatArgument(unsigned long value) : text_(std::to_string(value)) {}
FormatArgument::FormatArgument(double value) : text_(fmt::format("{}", value)) {}

std::string formatWithArguments(std::string_view format, const std::vector<FormatArgument>& arguments) {
    std::string out;
    out.reserve(format.size() + 16 * arguments.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        const char d = format[i + 1];
        switch (d) {
        case '%':
            out += '%';
            ++i;
            break;
        case '@': case 's': case 'd': case 'i': case 'f': case 'g':
            // Too few arguments leave a gap in the output instead of an error; surplus ones are
            // ignored.
            if (next < arguments.size()) out += arguments[next].text();
            ++next;
            ++i;
            break;
        default:
            // Just the percent sign is copied; the next rounds copy what follows, so "%.2f" comes
            // out as written and uses up no argument.
            out += c;
            break;
        }
    }
    return out;
}

}  // namespace ns
