#include "PathPrompt.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <editline/readline.h>

namespace corvena::host {

std::optional<std::string> askPath(const std::string& prompt) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO)) {
        std::cerr << prompt << std::flush;
        std::string line;
        if (!std::getline(std::cin, line)) return std::nullopt;
        return line;
    }
    // The prompt and the echo go where the dialog speaks, never into a result on standard output.
    rl_instream = stdin;
    rl_outstream = stderr;
    // A name completed whole is followed by a space, as in a shell, unless it is a folder.
    rl_completion_append_character = '\0';
    std::cerr << std::flush;
    char* typed = ::readline(prompt.c_str());
    if (!typed) return std::nullopt;
    std::string line(typed);
    std::free(typed);
    if (!line.empty()) ::add_history(line.c_str());
    return line;
}

}  // namespace corvena::host
