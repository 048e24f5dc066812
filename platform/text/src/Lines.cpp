#include "platform/text/Lines.h"

namespace ns {

void getLineStartEndContentsEndForRange(std::string_view text, std::size_t index, std::size_t* lineStart,
                                        std::size_t* lineEnd, std::size_t* contentsEnd) {
    if (index > text.size()) index = text.size();
    // Back to just after the previous terminator. A line feed right after a carriage return
    // belongs to that one end, so an index on it still lies in the line the return ends.
    std::size_t start = index;
    if (start < text.size() && text[start] == '\n' && start > 0 && text[start - 1] == '\r') --start;
    while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') --start;
    std::size_t contents = start;
    while (contents < text.size() && text[contents] != '\n' && text[contents] != '\r') ++contents;
    std::size_t end = contents;
    if (end < text.size()) {
        end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    }
    if (lineStart) *lineStart = start;
    if (lineEnd) *lineEnd = end;
    if (contentsEnd) *contentsEnd = contents;
}

std::vector<std::string> linesOfString(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t start = 0, end = 0, contents = 0;
        getLineStartEndContentsEndForRange(text, position, &start, &end, &contents);
        lines.emplace_back(text.substr(start, contents - start));
        position = end;
    }
    return lines;
}

}  // namespace ns
