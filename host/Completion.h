#pragma once
// Shell completion from the command line's own definitions: each option or positional that
// takes a value may say what completes it (plug-in names of a kind, a function's purposes, a
// list of choices); one that says nothing completes as files when its value names a file
// (FILE, DOC, PATH, ...), as folders for DIR, and with nothing otherwise. `corvena completion
// bash` prints the script that asks the command, word by word, through the same definitions.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace corvena::host {

class Host;

// What the shell offers for the word being completed.
struct Completion {
    enum class Kind { Nothing, Words, Files, Folders };
    Kind kind = Kind::Nothing;
    // For Words: the candidates. One that ends in "=" is followed by more (no space after it);
    // what follows "=" is completed on its own, as the shell splits a word there.
    std::vector<std::string> words;

    static Completion of(std::vector<std::string> words) { return {Kind::Words, std::move(words)}; }
    static Completion files() { return {Kind::Files, {}}; }
    static Completion folders() { return {Kind::Folders, {}}; }
};

// The command line as far as it is typed, for a completer.
struct CompletionRequest {
    Host& host;
    // The value being completed as typed so far (for NAME=VALUE, the whole of it).
    std::string word;
    // The values given so far, by option name: a positional's name ("function"), an option's
    // first long name ("--input").
    std::map<std::string, std::vector<std::string>> given;

    // The first value given to name, or "".
    std::string first(const std::string& name) const {
        const auto it = given.find(name);
        return it == given.end() || it->second.empty() ? std::string() : it->second.front();
    }
};

using Completer = std::function<Completion(const CompletionRequest&)>;

// For NAME=VALUE values: the names (each offered with "=") until one is typed, then files.
Completion namesThenFiles(const CompletionRequest& request, std::vector<std::string> names);

}  // namespace corvena::host
