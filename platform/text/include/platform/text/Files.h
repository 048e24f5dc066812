#pragma once
// File access the plug-ins and the host share: whole files as text, and the safe replacement of
// a file by a new one.

#include <optional>
#include <string>

namespace ns {

// The whole file as bytes, or nothing when it cannot be read (reason in *error when given).
std::optional<std::string> stringWithContentsOfFile(const std::string& path, std::string* error = nullptr);

// The same, only when every byte is 7-bit ASCII (NSASCIIStringEncoding); nothing otherwise.
std::optional<std::string> stringWithContentsOfFileASCII(const std::string& path, std::string* error = nullptr);

// Writes bytes to path through a new file in the same folder renamed over the old one, so that a
// failure leaves the old file as it was. Answers false, with the reason in *error, on failure.
bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* error = nullptr);

}  // namespace ns
