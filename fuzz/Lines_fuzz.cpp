// The line splitter on any bytes: the lines hold no line end, and the lines joined with the
// ends found between them give back the text; every position finds the line that holds it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/Lines.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "Lines_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lines = ns::linesOfString(text);
    std::size_t at = 0;
    for (const auto& line : lines) {
        if (line.find_first_of("\r\n") != std::string::npos) fail("a line holds a line end");
        if (text.substr(at, line.size()) != line) fail("a line is not the text at its place");
        at += line.size();
        if (at < text.size()) {
            // One end: a line feed, a carriage return, or both in that order.
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') at += 2;
            else if (text[at] == '\r' || text[at] == '\n') at += 1;
            else fail("a line stops before the end of its contents");
        }
    }
    if (at != text.size()) fail("the lines do not cover the text");
    if (!text.empty() && lines.empty()) fail("a text without lines");

    for (std::size_t i = 0; i <= text.size(); ++i) {
        std::size_t start = 0, end = 0, contents = 0;
        ns::getLineStartEndContentsEndForRange(text, i, &start, &end, &contents);
        if (!(start <= contents && contents <= end && end <= text.size())) fail("line bounds out of order");
        if (i < text.size() && !(start <= i && i < end)) fail("a position outside the line found for it");
    }
    return 0;
}
