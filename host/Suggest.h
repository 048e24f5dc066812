#pragma once
// The nearest name to a misspelt one, so that a message can say what the user probably meant,
// and the report of a command line that the argument parser refused.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "CorvenaApi/Registry.h"

namespace corvena::host {

// The edit distance of a and b: insertions, deletions, substitutions and swaps of two
// neighbouring characters each count 1 (the optimal string alignment distance).
std::size_t editDistance(std::string_view a, std::string_view b);

// The name of names nearest to word, when it is near enough to be a slip of the keyboard: at
// most one edit for a word of up to four characters, two up to eight, three beyond; letters
// compared without case. Ties go to the first in names. None when word is itself a name or
// nothing is near.
std::optional<std::string> nearestName(std::string_view word, const std::vector<std::string>& names);

// "; did you mean QUOTE NAME QUOTE?" for the nearest name, or "" when none is near.
std::string didYouMean(std::string_view word, const std::vector<std::string>& names, std::string_view quote = "");

// The class names of the loaded modules of kind, in the registry's order: the names to suggest.
std::vector<std::string> classNamesOfKind(const Registry& registry, PluginKind kind);

// Before parsing: the first argument that is neither an option of app nor an option's value
// must name a command of app. An unknown option before it, or an unknown command word, is
// reported on standard error as one line with the nearest name; answers false then.
bool commandWordIsKnown(const CLI::App& app, const std::vector<std::string>& args);

// Prints a refusal of the parser on standard error as one line, "corvena: ...", naming the
// command it concerns and the nearest option for an unknown one; help asked for is printed as
// CLI11 prints it. Answers the exit code.
int reportParseError(CLI::App& app, const CLI::ParseError& error);

}  // namespace corvena::host
