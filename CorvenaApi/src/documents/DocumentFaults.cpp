// Placing a document's faults: line and column of an offset, and RapidJSON's strict reader for
// the place and reason of a syntax fault (simdjson keeps no positions and gives terse reasons).
#include "documents/DocumentFaults.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace corvena::document {
namespace {

// Line and column (from 1) of a byte offset; the column counts characters, not bytes.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

// Where p, at a string's opening quote, ends: after its closing quote, or at the end of text.
std::size_t afterString(std::string_view text, std::size_t p) {
    for (++p; p < text.size(); ++p) {
        if (text[p] == '\\') ++p;
        else if (text[p] == '"') return p + 1;
    }
    return p;
}

// The offset of the first container that opens deeper than kMaxDepth levels; where there is
// none, of the first value or key that a container at the last level holds (simdjson refuses
// that too).
std::size_t tooDeep(std::string_view text) {
    std::size_t depth = 0, held = std::string_view::npos;
    for (std::size_t p = 0; p < text.size(); ++p) {
        const char c = text[p];
        if (c == '}' || c == ']') {
            --depth;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':') continue;
        if (c == '{' || c == '[') {
            if (++depth > kMaxDepth) return p;
            continue;
        }
        if (depth >= kMaxDepth && held == std::string_view::npos) held = p;
        if (c == '"') p = afterString(text, p) - 1;
    }
    return held == std::string_view::npos ? 0 : held;
}

}  // namespace

Error faultAt(const std::string& name, std::string_view text, std::size_t offset, std::string reason) {
    const auto [line, column] = lineAndColumn(text, offset);
    return Error{ErrorKind::Input, name, fmt::format("{}:{}", line, column), std::move(reason)};
}

// RapidJSON's reader (strict, validating UTF-8) gives the offset and reason. Where RapidJSON
// accepts what simdjson refused (nesting deeper than simdjson's limit), the place is found here.
// RapidJSON's memory stream takes a NUL byte for the end of the text, so a NUL is found here:
// where RapidJSON stopped at one, or after a document it accepted.
Error syntaxFault(const std::string& name, std::string_view text, simdjson::error_code code) {
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(stream);
    const auto result = reader.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(input, handler);
    if (result.IsError()) {
        if (result.Offset() < text.size() && text[result.Offset()] == '\0')
            return faultAt(name, text, result.Offset(), "a NUL byte, which JSON allows only as \\u0000 in a string");
        std::string reason = rapidjson::GetParseError_En(result.Code());
        if (!reason.empty() && reason.back() == '.') reason.pop_back();
        if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' && !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z'))
            reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
        return faultAt(name, text, result.Offset(), reason);
    }
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return faultAt(name, text, nul, "a NUL byte after the document");
    if (code == simdjson::DEPTH_ERROR)
        return faultAt(name, text, tooDeep(text), fmt::format("nesting deeper than {} levels", kMaxDepth));
    // A fault only simdjson sees (a document beyond its 4 GB, say): no place rather than a
    // made-up one.
    std::string reason = simdjson::error_message(code);
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return Error{ErrorKind::Input, name, {}, reason};
}

}  // namespace corvena::document
