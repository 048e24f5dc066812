#pragma once
// A path typed at the terminal: the line is edited as a shell's is (arrows, history of this
// run), and Tab completes the names of files and folders.

#include <optional>
#include <string>

namespace corvena::host {

// Writes prompt to standard error and reads one line from standard input: through the line
// editor when both are a terminal, else as a plain line. Nothing when the input ended first.
std::optional<std::string> askPath(const std::string& prompt);

}  // namespace corvena::host
