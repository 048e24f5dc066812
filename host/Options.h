#pragma once
// What the commands share in reading their options: NAME=VALUE pairs, lists of numbers that
// CLI11 splits and checks, and the help's plain layout.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace corvena::host {

// One NAME=VALUE, split at its first '=' (the value may hold more).
struct Assignment {
    std::string name;
    std::string value;
};

// text split at its first '='; none when it holds no '='.
std::optional<Assignment> splitAssignment(std::string_view text);

// The value text of option: a Failure (Usage) "OPTION TEXT: write FORM" when it holds no '=' or
// no name before it, or, when valueNeeded, nothing after it.
Assignment assignmentOf(std::string_view option, std::string_view text, std::string_view form, bool valueNeeded = true);

// Each of texts read as assignmentOf does, in order.
std::vector<Assignment> assignmentsOf(std::string_view option, const std::vector<std::string>& texts, std::string_view form,
                                      bool valueNeeded = true);

// A number of a list option that CLI11 splits at commas: finite, and from low to high (low itself
// excluded when lowExcluded); what refuses any other names what the number stands for.
CLI::Validator numberWithin(std::string_view what, double low, double high, bool lowExcluded = false);
// Any finite number.
CLI::Validator finiteNumber(std::string_view what);
// A whole number from low to high.
CLI::Validator wholeNumberWithin(std::string_view what, long low, long high);

// Adds the option name to cmd: count numbers written WITH,COMMAS (or as count arguments),
// into numbers, each checked by each. A list of another length is refused by the parser.
CLI::Option* addNumberList(CLI::App& cmd, const std::string& name, std::vector<double>& numbers, std::size_t fewest,
                           std::size_t most, const std::string& help, const std::string& typeName);

// What a command writes, for the rule on its output's name: "a MIDI file", {"mid", "midi"} (the
// first extension is the one to write).
struct OutputType {
    std::string what;
    std::vector<std::string> extensions;
};
// What import, pitch and run write.
inline const OutputType kEventDocument{"an event document", {"json"}};
// The one rule for the name of a command's output: "-", and a name without an extension (a
// FIFO, a device), are taken; an extension (of any case) must be one of type's, unless format
// names the type, which keeps a name of the user's own. Failure (Usage) "--output PATH: COMMAND
// writes WHAT (write FILE.EXT, or --format EXT to keep the name)" otherwise.
void checkOutputName(std::string_view command, const std::string& path, const OutputType& type, const std::string& format);
// Adds --format to cmd, into format: one of the type's extensions, which keeps an output's name
// whatever its extension (the caller limits it to them, withChoices).
CLI::Option* addFormatOption(CLI::App& cmd, std::string& format, const OutputType& type);

// The help's layout: each option on one plain line, its value's name alone (not the checks the
// parser appends to it) and its default in words, "(default: 0.01)", after the description.
class PlainFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
};

// The value's name of option as the help shows it: its type name without what the checks add.
std::string plainTypeName(const CLI::Option& option);

}  // namespace corvena::host
