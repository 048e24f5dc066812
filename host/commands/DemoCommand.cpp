// corvena demo: runs the steps listed in examples/demo.list on the bundled examples.
//
// Each line of demo.list is "DESCRIPTION | COMMAND LINE"; in the command line {examples} is the
// examples folder, {generated} the folder of the examples made at build time (the audio) and
// {out} the output folder. Blank lines and lines starting with # are skipped.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <fmt/format.h>

#include "CorvenaApi/Document.h"
#include "Host.h"

namespace corvena::host {

namespace fs = std::filesystem;

namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

// What a result holds, for the summary line.
std::string describe(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return "not written";
    if (fs::path(path).extension() == ".json") {
        if (auto object = readDocumentFile(path, nullptr)) {
            if (object->className() == types::envelope) {
                const auto values = object->valueForKey(keys::envelope).arrayValue();
                return fmt::format("envelope of {} values", values ? values->size() : 0);
            }
            return fmt::format("{} events", object->subObjectsCount());
        }
    }
    return fmt::format("{} bytes", fs::file_size(path, ec));
}

// A path as a shell line shows it: as it is when it holds only safe characters, else in single
// quotes. For the lines the user copies, never run.
std::string shellWord(const std::string& path) {
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](unsigned char c) {
        return std::isalnum(c) || std::strchr("/._-+,:=@%", c) != nullptr;
    });
    if (plain) return path;
    std::string quoted = "'";
    for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int runDemo(Host& host, const std::string& outFolder) {
    const std::string examples = host.examplesDirectory();
    const std::string generated = host.generatedExamplesDirectory();
    const std::string manifest = (fs::path(examples) / "demo.list").string();
    std::ifstream in(manifest);
    if (!in) throw Failure(ErrorKind::Input, manifest, "cannot read the demo steps");
    std::error_code ec;
    fs::create_directories(outFolder, ec);
    if (ec) throw Failure(ErrorKind::Output, outFolder, fmt::format("cannot create: {}", ec.message()));

    int failures = 0, steps = 0;
    std::string picture;  // the first picture written, to look at next
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const auto bar = line.find(" | ");
        if (bar == std::string::npos) continue;
        const std::string description = trim(line.substr(0, bar));
        std::istringstream words(line.substr(bar + 3));
        std::vector<std::string> args;
        std::string output;
        for (std::string word; words >> word;) {
            // Substituted after splitting: folders with blanks stay one argument.
            replaceAll(word, "{examples}", examples);
            replaceAll(word, "{generated}", generated);
            replaceAll(word, "{out}", outFolder);
            if (!args.empty() && (args.back() == "--output" || args.back() == "-o")) output = word;
            args.push_back(word);
        }
        if (host.quiet) args.insert(args.begin(), "--quiet");
        ++steps;
        const std::size_t linesBefore = host.mainController().linesWritten();
        const int code = runCommandLine(host, args);
        const std::size_t said = host.mainController().linesWritten() - linesBefore;
        if (code != kDone) {
            ++failures;
            std::cout << fmt::format("FAILED {:<40} {} (exit {})\n", output, description, code);
        } else {
            // A line a step wrote on standard error (a function that set "frequency" apart from
            // "pitchF", say) is a note about its result, not a fault: the step's line says so.
            std::cout << fmt::format("{:<46} {} ({}){}\n", output, description, describe(output),
                                     said == 0 ? ""
                                     : said == 1 ? "; the note above is about the result, not a fault"
                                                 : "; the notes above are about the result, not faults");
            if (picture.empty() && fs::path(output).extension() == ".png") picture = output;
        }
    }
    std::cout << fmt::format("{} results in {}{}\n", steps - failures, outFolder,
                             failures ? fmt::format(", {} failed", failures) : "");
    // What to do next, for someone who has just run it.
    std::cout << fmt::format("\nNext:\n  the results    {}/ (the documents are JSON, the pictures PNG and SVG, the sounds WAV)\n",
                             outFolder);
    if (!picture.empty()) std::cout << fmt::format("  a picture      xdg-open {}\n", picture);
    // The README beside the command (share/doc/corvena, in the build tree and installed), and the
    // editor on a copy of the examples: a save there must not change the examples themselves.
    const fs::path readme = fs::path(host.webDirectory()).parent_path().parent_path() / "doc" / "corvena" / "README.md";
    std::cout << fmt::format("  a session      {}, \"A session\": every plug-in on the same material, one command at a time\n",
                             shellWord(fs::absolute(readme).lexically_normal().string()));
    std::cout << fmt::format("  the editor     mkdir -p scratch && cp -r {} scratch/examples && corvena serve scratch/examples/, then\n"
                             "                 open the address it prints: the same layers in a browser, on a copy of the examples\n",
                             shellWord(fs::absolute(examples).lexically_normal().string()));
    return failures ? kRefused : kDone;
}

}  // namespace

void addDemoCommand(CLI::App& app, Host& host, int& exitCode) {
    auto out = std::make_shared<std::string>("demo-out");
    auto* cmd = app.add_subcommand("demo", "Run every plug-in on the bundled examples and write the results");
    cmd->add_option("--out", *out, "Folder for the results")->type_name("DIR")->capture_default_str();
    cmd->callback([&host, &exitCode, out] { exitCode = runDemo(host, *out); });
}

}  // namespace corvena::host
