#pragma once
// Where a fault of a document lies, as LINE:COLUMN, and what a text that is no JSON gets wrong.

#include <cstddef>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "platform/core/Error.h"

namespace corvena::document {

// The deepest nesting of objects and arrays a document may have.
inline constexpr std::size_t kMaxDepth = simdjson::DEFAULT_MAX_DEPTH;

// An Input error with subject name whose place is the line and column (from 1; columns count
// characters, not bytes) of offset in text.
Error faultAt(const std::string& name, std::string_view text, std::size_t offset, std::string reason);

// The fault of a text that is not well-formed JSON, or nests deeper than kMaxDepth (code
// DEPTH_ERROR), with its place: code is what simdjson answered, and words a fault only simdjson
// sees (a text beyond its 4 GB) without a place.
Error syntaxFault(const std::string& name, std::string_view text, simdjson::error_code code);

}  // namespace corvena::document
