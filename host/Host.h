#pragma once
// The corvena command's shared parts: exit codes (ExitCodes.h), the console main controller, module loading,
// and reading and writing documents for the commands.

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string_view>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "Completion.h"
#include "Console.h"
#include "CorvenaApi/Function.h"
#include "CorvenaApi/MainController.h"
#include "CorvenaApi/Registry.h"
#include "ExitCodes.h"
#include "platform/core/Error.h"
#include "platform/text/Files.h"

namespace corvena::host {

// The exit code (ExitCodes.h) for a failure of kind.
int exitCodeFor(ErrorKind kind);

class Host {
public:
    explicit Host(std::string executablePath);

    // Options every command shares.
    std::vector<std::string> bundleFolders;  // --bundles, each in turn, after the default one
    bool noDefaultBundles = false;           // --no-default-bundles
    bool quiet = false;                      // --quiet

    // The folder the modules are loaded from by default: lib/corvena beside the command.
    std::string defaultBundleDirectory() const;
    // The plug-in search path after the default folder: each folder of CORVENA_PLUGIN_PATH
    // (colon-separated), then the user's ($XDG_DATA_HOME/corvena/plugins, by default
    // ~/.local/share/corvena/plugins). Each with where it was named and why it is not loaded (a
    // folder that is not there, a path that is not absolute: never the working folder), if so.
    struct SearchFolder {
        std::string path, origin, skipped;
    };
    std::vector<SearchFolder> searchPath() const;
    // Every folder the modules are loaded from, in order: the default one and the search path's
    // (unless noDefaultBundles), then bundleFolders; a folder named twice counts once.
    std::vector<std::string> bundleDirectories() const;
    // The examples folder: installed beside the command, else the source tree's.
    std::string examplesDirectory() const;
    // The examples made at build time (the demo's audio): share/corvena/examples-generated
    // beside the command's folder, in the build tree and installed alike. It may not exist.
    std::string generatedExamplesDirectory() const;
    // The editor page's files (corvena serve): share/corvena/web beside the command's folder, in
    // the build tree and installed alike.
    std::string webDirectory() const;

    // The registry, loaded on first use from bundleDirectories(). What it could not load (a
    // module, a folder) is in refusals(), in the order met.
    Registry& registry();
    const std::vector<Refusal>& refusals();

    ConsoleMainController& mainController() { return mainController_; }

    // A new function of className, init sent, bound to the console main controller.
    // Failure of kind Module when a module of that class was refused, Usage when no module has
    // the class or it is no function.
    std::shared_ptr<Function> createFunction(const std::string& className);
    // What list and run --help say of a loaded plug-in, asked of a fresh instance: its summary
    // (one line; empty when it says none) and, for a function, its inputs that take a file, as
    // "PURPOSE (TYPE)" (init sent first). A function that fails its init is described by failure alone.
    struct Description {
        std::string summary;
        std::vector<std::string> inputs;
        std::optional<Error> failure;
    };
    Description describe(const ModuleInfo& info);
    // The first refusal of a module or bundle of className; null when there is none.
    const Refusal* refusalFor(const std::string& className);

    // Reads a document ("-": standard input). Failure (the reader's Error, kind Input) on failure.
    ObjectRef readDocument(const std::string& path) const;
    // Writes object as a document (pretty, or compact on one line) to path, or to standard
    // output for "" and "-", as writeOutput does, streamed: the text goes out in blocks as it is
    // made, never whole in memory. A plain CorvenaObject is written as a document of events:
    // without events, its "subObjects" is an empty list.
    void writeDocument(const CorvenaObject& object, const std::string& path, bool pretty = true) const;
    // Writes a command's result: to standard output for "" and "-", else through
    // ns::writeFileAtomically (a file is replaced only once the new one is complete and on disk;
    // FIFOs and devices are written straight through). Failure (an Output error) on failure.
    void writeOutput(const std::string& path, std::string_view bytes) const;
    // The same, the bytes made while they go out (ns::ByteProducer), so that a large result is
    // never held whole. What the producer throws goes on, the new file removed.
    void writeOutput(const std::string& path, const ns::ByteProducer& produce) const;
    // Refuses (Failure, Usage) to write a binary what (a picture, a sound) to standard output
    // ("-") when it is a terminal, with the hint to redirect it or to name a file.
    void refuseBinaryToTerminal(const std::string& path, std::string_view what, std::string_view example) const;

    // What completes option's value in the shell (Completion.h), set by the command that adds
    // the option; null when it set nothing. Options are known by address: a completer belongs
    // to the command line it was set for.
    void setCompleter(const CLI::Option* option, Completer completer) { completers_[option] = std::move(completer); }
    const Completer* completerFor(const CLI::Option* option) const {
        const auto it = completers_.find(option);
        return it == completers_.end() ? nullptr : &it->second;
    }
    // Whether the shell offers option's name on the command line typed so far (an option without
    // such a test is always offered): --field, say, only for a function that has a dialog.
    void setOffered(const CLI::Option* option, std::function<bool(const CompletionRequest&)> offered) {
        offered_[option] = std::move(offered);
    }
    bool isOffered(const CLI::Option* option, const CompletionRequest& request) const {
        const auto it = offered_.find(option);
        return it == offered_.end() || it->second(request);
    }

private:
    std::string executablePath_;
    std::map<const CLI::Option*, Completer> completers_;
    std::map<const CLI::Option*, std::function<bool(const CompletionRequest&)>> offered_;
    std::unique_ptr<Registry> registry_;
    std::vector<Refusal> refusals_;
    ConsoleMainController mainController_;
};

// Runs one command line (without the program name) and answers its exit code. Errors are
// reported on standard error. The demo uses it to run its steps.
int runCommandLine(Host& host, const std::vector<std::string>& args);

// option, refused by the parser unless it is one of choices, and completed with them.
CLI::Option* withChoices(Host& host, CLI::Option* option, std::vector<std::string> choices);
// option completed with the class names of the loaded plug-ins of kind.
CLI::Option* withClassNames(Host& host, CLI::Option* option, PluginKind kind);

// Each command adds itself to the application (Commands.cpp lists them).
void addListCommand(CLI::App& app, Host& host, int& exitCode);
void addRunCommand(CLI::App& app, Host& host, int& exitCode);
void addDemoCommand(CLI::App& app, Host& host, int& exitCode);
void addCheckCommand(CLI::App& app, Host& host, int& exitCode);
void addDrawCommand(CLI::App& app, Host& host, int& exitCode);
void addEnvelopeCommand(CLI::App& app, Host& host, int& exitCode);
void addImportCommand(CLI::App& app, Host& host, int& exitCode);
void addExportCommand(CLI::App& app, Host& host, int& exitCode);
void addPerformCommand(CLI::App& app, Host& host, int& exitCode);
void addRenderCommand(CLI::App& app, Host& host, int& exitCode);
void addPlayCommand(CLI::App& app, Host& host, int& exitCode);
void addCompletionCommand(CLI::App& app, Host& host, int& exitCode);
void addServeCommand(CLI::App& app, Host& host, int& exitCode);
void addBatchCommand(CLI::App& app, Host& host, int& exitCode);
void addNewPluginCommand(CLI::App& app, Host& host, int& exitCode);
void addPitchCommand(CLI::App& app, Host& host, int& exitCode);

}  // namespace corvena::host
