// corvena completion bash: the bash completion script of the command, made from the command
// line's own definitions (every command, its options, which of them take a value), so it never
// falls behind. The build writes it to share/bash-completion/completions/corvena.

#include <iostream>
#include <set>

#include <fmt/format.h>

#include "Host.h"

namespace corvena::host {

namespace {

// The names of an app's options, long and short, as typed ("--output", "-o").
struct OptionWords {
    std::vector<std::string> all;
    std::vector<std::string> takingDirs, takingValues;  // those followed by a folder, by a value
};

OptionWords optionWordsOf(const CLI::App& app) {
    OptionWords words;
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_positional()) continue;
        std::vector<std::string> names;
        for (const auto& s : option->get_snames()) names.push_back("-" + s);
        for (const auto& l : option->get_lnames()) names.push_back("--" + l);
        for (const auto& name : names) {
            words.all.push_back(name);
            if (option->get_items_expected_max() == 0) continue;
            (option->get_type_name() == "DIR" ? words.takingDirs : words.takingValues).push_back(name);
        }
    }
    return words;
}

std::string alternatives(const std::vector<std::string>& words) { return words.empty() ? std::string("--none--") : fmt::format("{}", fmt::join(words, "|")); }

std::string bashCompletion(const CLI::App& app) {
    const auto commands = app.get_subcommands([](const CLI::App* sub) { return !sub->get_group().empty(); });
    std::vector<std::string> names;
    for (const auto* sub : commands) names.push_back(sub->get_name());
    const OptionWords top = optionWordsOf(app);
    std::string out = fmt::format(
        "# bash completion of corvena, made by `corvena completion bash`; do not edit.\n"
        "_corvena() {{\n"
        "    local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD-1]}} command= i\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${{COMP_WORDS[i]}} in\n"
        "            {}) command=${{COMP_WORDS[i]}}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    local options dirs values\n"
        "    case $command in\n"
        "        '') options='{}' dirs='{}' values='{}' ;;\n",
        alternatives(names), fmt::join(top.all, " "), alternatives(top.takingDirs), alternatives(top.takingValues));
    for (const auto* sub : commands) {
        const OptionWords own = optionWordsOf(*sub);
        out += fmt::format("        {}) options='{}' dirs='{}' values='{}' ;;\n", sub->get_name(), fmt::join(own.all, " "),
                           alternatives(own.takingDirs), alternatives(own.takingValues));
    }
    out +=
        "    esac\n"
        "    case \"|$dirs|\" in *\"|$prev|\"*) COMPREPLY=($(compgen -d -- \"$cur\")); return ;; esac\n"
        "    case \"|$values|\" in *\"|$prev|\"*) COMPREPLY=($(compgen -f -- \"$cur\")); return ;; esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        "    elif [[ -z $command ]]; then\n"
        "        COMPREPLY=($(compgen -W '" + fmt::format("{}", fmt::join(names, " ")) + "' -- \"$cur\"))\n"
        "    elif [[ ${COMP_WORDS[COMP_CWORD-1]} == \"$command\" && ( $command == run || $command == draw ) ]]; then\n"
        "        # the class name: the plug-ins corvena lists\n"
        "        COMPREPLY=($(compgen -W \"$(\"${COMP_WORDS[0]}\" list 2>/dev/null | awk '/^  /{print $1}')\" -- \"$cur\"))\n"
        "    else\n"
        "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "    fi\n"
        "}\n"
        "complete -o filenames -o bashdefault -F _corvena corvena\n";
    return out;
}

}  // namespace

void addCompletionCommand(CLI::App& app, Host&, int& exitCode) {
    auto shell = std::make_shared<std::string>();
    // Not in the overview: the build and packagers use it.
    auto* cmd = app.add_subcommand("completion", "Print the shell completion script of corvena (bash)")->group("");
    cmd->add_option("shell", *shell, "The shell: bash")->required()->check(CLI::IsMember({"bash"}));
    cmd->callback([&app, &exitCode, shell] {  // holds the option's storage as long as the command
        std::cout << bashCompletion(app);
        exitCode = kDone;
    });
}

}  // namespace corvena::host
