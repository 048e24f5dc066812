#include "Suggest.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include <fmt/format.h>

#include "ExitCodes.h"
#include "Messages.h"
#include "Options.h"

namespace corvena::host {

std::size_t editDistance(std::string_view a, std::string_view b) {
    // Three rows of the table: two back (for a swap), the last one and the one being filled.
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    // Row 0 of the table: an empty prefix of a becomes the first j characters of b by j
    // insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
            // A swap builds on the row two back. For "ab" and "ba" the three plain edits give 2 in
            // the last cell, but before[0] + 1 gives 1. Both indexes must be above 1, or j - 2 and
            // i - 2 would wrap around.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // Rotates the buffers: before gets row i - 1, last gets the row just filled, and row gets
        // the oldest one, which the next round overwrites from index 0 on.
        std::swap(before, last);
        std::swap(last, row);
    }
    // The finished row is in last after the rotation. With an empty a the loop never runs and row
    // 0 answers b.size().
    return last[b.size()];
}

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast to unsigned char first.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The options of app as the user writes them: "--name" and "-n".
std::vector<std::string> optionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const auto* option : app.get_options()) {
        for (const auto& n : option->get_lnames()) names.push_back("--" + n);
        for (const auto& n : option->get_snames()) names.push_back("-" + n);
    }
    return names;
}

}  // namespace

std::optional<std::string> nearestName(std::string_view word, const std::vector<std::string>& names) {
    // This match respects case, so "Check" is not taken for the name "check"; it goes on, reaches
    // distance 0 and gets "check" as its suggestion.
    if (word.empty() || std::find(names.begin(), names.end(), word) != names.end()) return std::nullopt;
    const std::size_t allowed = word.size() <= 4 ? 1 : word.size() <= 8 ? 2 : 3;
    const std::string key = lowered(word);
    std::optional<std::string> best;
    // Starting one above the limit lets the single strict comparison below both enforce the limit
    // and keep the first of equally near names.
    std::size_t bestDistance = allowed + 1;
    for (const auto& name : names) {
        const std::size_t d = editDistance(key, lowered(name));
        // The distance must also stay below the length of the name, or nothing of the name need be
        // in the word: "b" is one edit from "a", but 1 is not below 1, so "a" is not offered.
        if (d < bestDistance && d < name.size()) {
            best = name;
            bestDistance = d;
        }
    }
    return best;
}

std::string didYouMean(std::string_view word, const std::vector<std::string>& names, std::string_view quote) {
    const auto near = nearestName(word, names);
    return near ? fmt::format("; did you mean {}{}{}?", quote, *near, quote) : std::string();
}

std::vector<std::string> classNamesOfKind(const Registry& registry, PluginKind kind) {
    std::vector<std::string> names;
    for (const auto& module : registry.modules())
        if (module.kind == kind) names.push_back(module.className);
    return names;
}

bool commandWordIsKnown(const CLI::App& app, const std::vector<std::string>& args) {
    std::vector<std::string> commands;
    // The filter that accepts everything asks for the registered commands; get_subcommands without
    // a filter gives those already parsed, and nothing has been parsed yet.
    for (const auto* sub : app.get_subcommands([](const CLI::App*) { return true; })) commands.push_back(sub->get_name());
    const auto options = optionNames(app);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 1 && a[0] == '-') {
            // Cuts "--name=value" down to "--name"; without '=' find gives npos and the whole
            // argument stays.
            const std::string option = a.substr(0, a.find('='));
            const CLI::Option* known = nullptr;
            for (const auto* o : app.get_options())
                if (o->check_name(option)) known = o;
            if (!known) {
                report(fmt::format("unknown option {}{} (corvena --help shows the options)", option, didYouMean(option, options)));
                return false;
            }
            // Equal sizes mean that no "=value" was attached, so an option that takes a value has
            // it in the next argument. Without this step that value would be judged as the command
            // word.
            if (option.size() == a.size() && known->get_items_expected_max() > 0) ++i;  // its value follows
            continue;
        }
        if (std::find(commands.begin(), commands.end(), a) == commands.end()) {
            report(fmt::format("unknown command {}{} (corvena --help lists the commands)", a, didYouMean(a, commands)));
            return false;
        }
        // Only the first command word is judged here; whatever follows it is left to the parser.
        return true;
    }
    return true;
}

int reportParseError(CLI::App& app, const CLI::ParseError& error) {
    // CLI11 also throws for a request such as --help, with exit code 0; exit then prints the text.
    if (error.get_exit_code() == 0) return app.exit(error, std::cout, std::cerr) == 0 ? kDone : kUsage;  // --help
    const auto parsed = app.get_subcommands();
    const CLI::App* command = parsed.empty() ? nullptr : parsed.front();
    const std::string name = command ? command->get_name() + ": " : std::string();
    const std::string help = command ? fmt::format("corvena {} --help", command->get_name()) : std::string("corvena --help");
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        std::vector<std::string> options = optionNames(app);
        if (command) {
            const auto own = optionNames(*command);
            // The command's own options go in front of those of app, because nearestName gives
            // ties to the earlier name.
            options.insert(options.begin(), own.begin(), own.end());
        }
        for (const auto& extra : app.remaining(true)) {
            if (extra.size() > 1 && extra[0] == '-') {
                const std::string option = extra.substr(0, extra.find('='));
                report(fmt::format("{}unknown option {}{} ({} shows the options)", name, option, didYouMean(option, options), help));
            } else {
                report(fmt::format("{}unexpected argument {} ({} shows the usage)", name, extra, help));
            }
        }
        return kUsage;
    }
    // A list of the wrong length ("--click 5"): the list as given and its form, rather than the
    // parser's count.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && command) {
        // The message text up to its first colon is tried as an option name. When it names none,
        // get_option_no_throw gives null and the general report at the end is used.
        const std::string what = error.what();
        const CLI::Option* option = command->get_option_no_throw(what.substr(0, what.find(':')));
        if (option && option->get_expected_max() > 1 && !option->results().empty()) {
            report(fmt::format("{}{} {}: write {} ({} shows the usage)", name, option->get_name(),
                               fmt::join(option->results(), ","), plainTypeName(*option), help));
            return kUsage;
        }
    }
    report(fmt::format("{}{} ({} shows the usage)", name, error.what(), help));
    return kUsage;
}

}  // namespace corvena::host
