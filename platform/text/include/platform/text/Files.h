#pragma once
// File access the plug-ins and the host share: whole files as text, and the safe replacement of
// a file by a new one.

#include <optional>
#include <string>

#include "platform/text/Error.h"

namespace ns {

// The whole file as bytes, or nothing when it cannot be read (reason in *error when given).
std::optional<std::string> stringWithContentsOfFile(const std::string& path, std::string* error = nullptr);

// The whole file as ASCII text (NSASCIIStringEncoding): nothing when it cannot be read or holds
// a byte above 127; then *error (when given) says why: kind Input, subject the path, and the
// reason ("No such file or directory", "byte 0xE9 at offset 12 is not ASCII"). Why: a caller
// must never go on with a missing or half-decoded text.
std::optional<std::string> stringWithContentsOfFileASCII(const std::string& path, corvena::Error* error = nullptr);

// Writes bytes to path through a new file in the same folder renamed over the old one, so that a
// failure leaves the old file as it was. Answers false, with the reason in *error, on failure.
bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* error = nullptr);

}  // namespace ns
