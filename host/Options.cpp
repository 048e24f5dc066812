#include "Options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/core/Error.h"

namespace corvena::host {

std::optional<Assignment> splitAssignment(std::string_view text) {
    const auto eq = text.find('=');
    // A missing '=' gives none, an empty side does not: "a=" has an empty value, "=b" an empty
    // name, and "a=b=c" gives "a" and "b=c".
    if (eq == std::string_view::npos) return std::nullopt;
    return Assignment{std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

Assignment assignmentOf(std::string_view option, std::string_view text, std::string_view form, bool valueNeeded) {
    auto assignment = splitAssignment(text);
    if (!assignment || assignment->name.empty() || (valueNeeded && assignment->value.empty()))
        throw Failure(ErrorKind::Usage, {}, fmt::format("{} {}: write {}", option, text, form));
    return std::move(*assignment);
}

void checkOutputName(std::string_view command, const std::string& path, const OutputType& type, const std::string& format) {
    if (path == "-" || path.empty() || !format.empty()) return;  // --format is checked by its option
    const std::string name = std::filesystem::path(path).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return;
    std::string extension = name.substr(dot + 1);
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(type.extensions.begin(), type.extensions.end(), extension) != type.extensions.end()) return;
    throw Failure(ErrorKind::Usage, {},
                  fmt::format("--output {}: {} writes {} (write FILE.{}, or --format {} to keep the name)", path, command,
                              type.what, type.extensions.front(), type.extensions.front()));
}

CLI::Option* addFormatOption(CLI::App& cmd, std::string& format, const OutputType& type) {
    return cmd.add_option("--format", format, fmt::format("Write {} whatever --output's extension", type.what))
        ->type_name(fmt::format("{}", fmt::join(type.extensions, "|")));
}

std::vector<Assignment> assignmentsOf(std::string_view option, const std::vector<std::string>& texts, std::string_view form,
                                      bool valueNeeded) {
    std::vector<Assignment> assignments;
    assignments.reserve(texts.size());
    // The first bad text throws, so a caller gets the whole list or none of it; repeated names are
    // kept.
    for (const auto& text : texts) assignments.push_back(assignmentOf(option, text, form, valueNeeded));
    return assignments;
}

namespace {

std::optional<double> finiteNumberIn(const std::string& text) {
    double value = 0;
    // Text such as "nan" or "inf" can parse as a double, hence the isfinite test after the cast.
    if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

CLI::Validator numberWithin(std::string_view what, double low, double high, bool lowExcluded) {
    return CLI::Validator(
        [what = std::string(what), low, high, lowExcluded](const std::string& text) {
            const auto value = finiteNumberIn(text);
            // With low 0 and lowExcluded, "0" is refused and "0.01" passes; high itself is
            // accepted.
            if (value && (lowExcluded ? *value > low : *value >= low) && *value <= high) return std::string();
            return fmt::format("{} is not {}", text, what);
        },
        "");
}

CLI::Validator finiteNumber(std::string_view what) {
    return CLI::Validator(
        [what = std::string(what)](const std::string& text) {
            return finiteNumberIn(text) ? std::string() : fmt::format("{} is not {}", text, what);
        },
        "");
}

CLI::Validator wholeNumberWithin(std::string_view what, long low, long high) {
    return CLI::Validator(
        [what = std::string(what), low, high](const std::string& text) {
            const auto value = finiteNumberIn(text);
            // The text is read as a double, so "3.0" and "1e2" count as whole while "2.5" does
            // not.
            if (value && std::trunc(*value) == *value && *value >= static_cast<double>(low) && *value <= static_cast<double>(high))
                return std::string();
            return fmt::format("{} is not {}", text, what);
        },
        "");
}

CLI::Option* addNumberList(CLI::App& cmd, const std::string& name, std::vector<double>& numbers, std::size_t fewest,
                           std::size_t most, const std::string& help, const std::string& typeName) {
    // CLI11 keeps a reference to numbers, so the vector must outlive the parse; fewest and most
    // must fit an int.
    return cmd.add_option(name, numbers, help)
        ->delimiter(',')
        ->expected(static_cast<int>(fewest), static_cast<int>(most))
        ->type_name(typeName);
}

std::string plainTypeName(const CLI::Option& option) {
    // CLI11 appends each check's description to the type name after a colon ("HZ:INT in [...]").
    const std::string full = option.get_type_name();
    return full.substr(0, full.find(':'));
}

std::string PlainFormatter::make_option_opts(const CLI::Option* option) const {
    if (!option->get_option_text().empty()) return " " + option->get_option_text();
    if (option->get_type_size() == 0) return {};  // a flag
    const std::string type = plainTypeName(*option);
    return type.empty() ? std::string() : " " + type;
}

std::string PlainFormatter::make_option_desc(const CLI::Option* option) const {
    std::string text = option->get_description();
    std::string given = option->get_default_str();
    // A list's default comes in brackets: "[0.5,2]" is shown as "0.5,2", the form the option
    // itself takes.
    if (given.size() > 1 && given.front() == '[' && given.back() == ']') given = given.substr(1, given.size() - 2);
    if (option->get_type_size() != 0 && !given.empty()) text += fmt::format(" (default: {})", given);
    if (option->get_required() && !option->get_positional()) text += " (required)";
    return text;
}

}  // namespace corvena::host
