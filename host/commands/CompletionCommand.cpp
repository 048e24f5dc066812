// corvena completion bash: the bash completion script of the command. The script holds no
// names: at each completion it asks the command (`corvena completion bash --words -- WORD...`),
// which reads the words typed with the command line's own definitions (every command, its
// options and positionals, what completes each) and the plug-ins it would load, --bundles
// included. The build writes the script to share/bash-completion/completions/corvena.

#include <algorithm>
#include <iostream>

#include <fmt/format.h>

#include "Host.h"
#include "Options.h"
#include "Suggest.h"

namespace corvena::host {

namespace {

const char* const kScript = R"(# bash completion of corvena, made by `corvena completion bash`; do not edit.
# Each completion asks the command itself, which reads the words typed with its own definitions.
_corvena() {
    local cur=${COMP_WORDS[COMP_CWORD]} IFS=$'\n' reply
    # After "=" (NAME=FILE) the word being completed is what follows it.
    [[ $cur == [=:] ]] && cur=
    reply=($("${COMP_WORDS[0]}" completion bash --words -- "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null)) || return 0
    case ${reply[0]} in
        files) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")) ;;
        folders) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")) ;;
        words)
            COMPREPLY=($(compgen -W "${reply[*]:1}" -- "$cur"))
            [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null ;;
        *) COMPREPLY=() ;;
    esac
    return 0
}
# File names are quoted as such only where files are offered: a word (minuend=) is left as it is.
complete -F _corvena corvena
)";

// The shell splits a word at "=" and ":" (COMP_WORDBREAKS): the parts are joined again.
std::vector<std::string> joinedAtBreaks(const std::vector<std::string>& words) {
    std::vector<std::string> joined;
    bool glue = false;
    for (const auto& word : words) {
        const bool isBreak = word == "=" || word == ":";
        if ((isBreak || glue) && !joined.empty()) joined.back() += word;
        else joined.push_back(word);
        glue = isBreak;
    }
    return joined;
}

// The option of app (or of a command above it, as the parser falls through) named by name
// ("--input", "-i"); null when there is none.
const CLI::Option* optionNamed(const CLI::App* app, const std::string& name) {
    for (; app; app = app->get_parent())
        for (const CLI::Option* option : app->get_options())
            if (!option->get_positional() && option->check_name(name)) return option;
    return nullptr;
}

bool takesValue(const CLI::Option* option) { return option->get_items_expected_max() > 0; }

// Whether an option's value names a file, by its value's name: FILE, FILE.mid, DOC, PATH, ...
bool namesAFile(const CLI::Option* option) {
    const std::string type = plainTypeName(*option);
    if (type.empty()) return option->get_positional();
    for (const char* prefix : {"FILE", "DOC", "PATH", "AUDIO", "SOURCE", "SF2"})
        if (type.rfind(prefix, 0) == 0) return true;
    return false;
}

Completion valueOf(Host& host, const CLI::Option* option, CompletionRequest& request) {
    if (const Completer* completer = host.completerFor(option)) return (*completer)(request);
    if (plainTypeName(*option) == "DIR") return Completion::folders();
    return namesAFile(option) ? Completion::files() : Completion{};
}

// The options of app and of the commands above it (the parser falls through to them), each once.
std::vector<std::string> optionNames(const CLI::App* app, const Host& host, const CompletionRequest& request) {
    std::vector<std::string> names;
    const auto add = [&names](std::string name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    };
    for (; app; app = app->get_parent())
        for (const CLI::Option* option : app->get_options()) {
            if (option->get_positional() || !host.isOffered(option, request)) continue;
            for (const auto& l : option->get_lnames()) add("--" + l);
            for (const auto& s : option->get_snames()) add("-" + s);
        }
    return names;
}

// What completes the last of words (the one being typed), the words before it read as the
// parser reads them.
Completion complete(const CLI::App& app, Host& host, const std::vector<std::string>& typed) {
    const auto words = joinedAtBreaks(typed);
    if (words.empty()) return {};
    CompletionRequest request{host, words.back(), {}};
    const CLI::App* command = &app;
    const CLI::Option* pending = nullptr;  // an option waiting for its value
    std::size_t positional = 0;
    bool onlyPositionals = false;
    const auto positionals = [&command] {
        std::vector<const CLI::Option*> list;
        for (const CLI::Option* option : command->get_options())
            if (option->get_positional()) list.push_back(option);
        return list;
    };
    const auto givePositional = [&](const std::string& word) {
        const auto list = positionals();
        if (positional >= list.size()) return;
        request.given[list[positional]->get_name()].push_back(word);
        if (list[positional]->get_items_expected_max() <= 1) ++positional;
    };
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string& word = words[i];
        if (pending) {
            request.given[pending->get_name()].push_back(word);
            pending = nullptr;
        } else if (onlyPositionals) {
            givePositional(word);
        } else if (word == "--") {
            onlyPositionals = true;
        } else if (word.size() > 1 && word[0] == '-') {
            const auto eq = word.find('=');
            const CLI::Option* option = optionNamed(command, word.substr(0, eq));
            if (!option || !takesValue(option)) continue;
            if (eq == std::string::npos) pending = option;
            else request.given[option->get_name()].push_back(word.substr(eq + 1));
        } else if (command == &app) {
            // The command word: the parser stops at the first one it knows.
            if (const CLI::App* sub = [&]() -> const CLI::App* {
                    for (const CLI::App* s : app.get_subcommands(nullptr))
                        if (s->check_name(word)) return s;
                    return nullptr;
                }())
                command = sub;
        } else {
            givePositional(word);
        }
    }
    // The plug-ins completed are those the command line would load.
    const auto bundles = request.given.find("--bundles");
    if (bundles != request.given.end()) host.bundleFolders = bundles->second;
    host.noDefaultBundles = std::any_of(words.begin(), words.end() - 1, [](const std::string& w) { return w == "--no-default-bundles"; });

    const std::string& word = words.back();
    if (pending) return valueOf(host, pending, request);
    if (!onlyPositionals && !word.empty() && word[0] == '-') {
        const auto eq = word.find('=');
        if (eq == std::string::npos) return Completion::of(optionNames(command, host, request));
        const CLI::Option* option = optionNamed(command, word.substr(0, eq));
        if (!option || !takesValue(option)) return {};
        request.word = word.substr(eq + 1);
        return valueOf(host, option, request);
    }
    if (command == &app) {
        std::vector<std::string> names;
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); }))
            names.push_back(sub->get_name());
        return Completion::of(names);
    }
    const auto list = positionals();
    if (positional >= list.size()) return {};
    return valueOf(host, list[positional], request);
}

void print(const Completion& completion) {
    switch (completion.kind) {
    case Completion::Kind::Nothing: std::cout << "nothing\n"; return;
    case Completion::Kind::Files: std::cout << "files\n"; return;
    case Completion::Kind::Folders: std::cout << "folders\n"; return;
    case Completion::Kind::Words: break;
    }
    std::cout << "words\n";
    for (const auto& word : completion.words) std::cout << word << "\n";
}

}  // namespace

Completion namesThenFiles(const CompletionRequest& request, std::vector<std::string> names) {
    if (request.word.find('=') != std::string::npos) return Completion::files();
    for (auto& name : names) name += "=";
    return Completion::of(std::move(names));
}

CLI::Option* withChoices(Host& host, CLI::Option* option, std::vector<std::string> choices) {
    option->check(CLI::IsMember(choices));
    host.setCompleter(option, [choices](const CompletionRequest&) { return Completion::of(choices); });
    return option;
}

CLI::Option* withClassNames(Host& host, CLI::Option* option, PluginKind kind) {
    host.setCompleter(option, [kind](const CompletionRequest& request) {
        return Completion::of(classNamesOfKind(request.host.registry(), kind));
    });
    return option;
}

void addCompletionCommand(CLI::App& app, Host& host, int& exitCode) {
    struct Options {
        std::string shell;
        bool words = false;
        std::vector<std::string> typed;
    };
    auto options = std::make_shared<Options>();
    // Not in the overview: the build, packagers and the script itself use it.
    auto* cmd = app.add_subcommand("completion", "Print the shell completion script of corvena (bash)")->group("");
    withChoices(host, cmd->add_option("shell", options->shell, "The shell: bash")->required(), {"bash"});
    cmd->add_flag("--words", options->words,
                  "Answer what completes the last of WORDS (the words after corvena, as the shell splits them): "
                  "a line \"words\" and the words, or \"files\", \"folders\", \"nothing\"");
    cmd->add_option("typed", options->typed, "With --words: the words typed after corvena, the last being completed")
        ->type_name("WORDS");
    cmd->callback([&app, &host, &exitCode, options] {  // holds the options' storage as long as the command
        if (options->words) {
            try {
                print(complete(app, host, options->typed));
            } catch (const std::exception&) {
                print({});  // what cannot be known completes with nothing
            }
        } else {
            std::cout << kScript;
        }
        exitCode = kDone;
    });
}

}  // namespace corvena::host
