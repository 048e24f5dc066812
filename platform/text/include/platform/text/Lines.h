#pragma once
// Lines of a text, the way the platform's strings find them. A line ends at a line feed, a
// carriage return, or a carriage return followed by a line feed (one end); the last line needs
// no end. The text is taken as bytes (ASCII): no other character ends a line.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

// NSString's getLineStart:end:contentsEnd:forRange: for the position index: the start of the
// line that holds it, the end after its terminator and the end of its contents before the
// terminator. A position at or past the end answers the last line's end for all three.
void getLineStartEndContentsEndForRange(std::string_view text, std::size_t index, std::size_t* lineStart,
                                        std::size_t* lineEnd, std::size_t* contentsEnd);

// Each line's contents without its end, in order: "60\n62\n" gives "60", "62"; "60\n\n62"
// gives "60", "", "62". An end at the very end of the text adds no empty line after it, and an
// empty text has no lines.
std::vector<std::string> linesOfString(std::string_view text);

}  // namespace ns
