#include <iostream>
#include <new>

#include <fmt/format.h>

#include "CorvenaApi/Plugin.h"
#include "Host.h"
#include "Messages.h"
#include "Options.h"
#include "Suggest.h"

namespace corvena::host {

namespace {

// corvena help [COMMAND [WORD...]], as git and similar tools take it: the overview, or what
// COMMAND WORD... --help says (corvena help run PitchTurnPoints).
void addHelpCommand(CLI::App& app, Host& host, int& exitCode) {
    auto topic = std::make_shared<std::vector<std::string>>();
    auto* cmd = app.add_subcommand("help", "Show the overview of every command, or a command's help (corvena help run)");
    cmd->add_option("command", *topic, "The command, and what its help is about (a function for run)")->type_name("COMMAND");
    cmd->callback([&host, &exitCode, topic] {
        std::vector<std::string> asked = *topic;
        asked.emplace_back("--help");
        exitCode = runCommandLine(host, asked);
    });
}

void addCommands(CLI::App& app, Host& host, int& exitCode) {
    addListCommand(app, host, exitCode);
    addRunCommand(app, host, exitCode);
    addCheckCommand(app, host, exitCode);
    addDrawCommand(app, host, exitCode);
    addEnvelopeCommand(app, host, exitCode);
    addImportCommand(app, host, exitCode);
    addExportCommand(app, host, exitCode);
    addRenderCommand(app, host, exitCode);
    addPlayCommand(app, host, exitCode);
    addPerformCommand(app, host, exitCode);
    addPitchCommand(app, host, exitCode);
    addServeCommand(app, host, exitCode);
    addBatchCommand(app, host, exitCode);
    addDemoCommand(app, host, exitCode);
    addNewPluginCommand(app, host, exitCode);
    addCompletionCommand(app, host, exitCode);
    addHelpCommand(app, host, exitCode);
}

}  // namespace

int runCommandLine(Host& host, const std::vector<std::string>& args) {
    CLI::App app{"corvena: runs the plug-ins of the Corvena host on event documents.\n"
                 "Documents are JSON: {\"name\": ..., \"subObjects\": [{\"start\": 0.0, ...}, ...]}.",
                 "corvena"};
    app.formatter(std::make_shared<PlainFormatter>());  // before the commands, which take it on
    app.require_subcommand(1);
    app.fallthrough();
    app.add_option("--bundles", host.bundleFolders,
                   "Load plug-in modules from DIR too, after the default folder (lib/corvena beside the command); "
                   "may be given again")
        ->type_name("DIR")
        ->allow_extra_args(false);
    app.add_flag("--no-default-bundles", host.noDefaultBundles,
                 "Leave out the default folder of plug-in modules and the search path (CORVENA_PLUGIN_PATH, the user's folder)");
    app.add_flag("-q,--quiet", host.quiet, "No progress line");
    // The first line is what help2man and package tools read; the second says which modules load.
    app.set_version_flag("--version", fmt::format("corvena {}\nCorvenaApi ABI tag {} (modules built against another tag are refused)",
                                                  CORVENA_VERSION, kAbiTag), "Print the version and the CorvenaApi ABI tag, and exit");
    int exitCode = kDone;
    addCommands(app, host, exitCode);
    if (args.empty()) {  // no command: the overview of every command
        std::cout << app.help();
        return kUsage;
    }
    // An unknown command word gets a message of its own (CLI11 would only ask for a command).
    if (!commandWordIsKnown(app, args)) return kUsage;
    // CLI11 wants the arguments last to first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        return reportParseError(app, e);
    } catch (const Failure& e) {
        // The work it ended shows no more.
        host.mainController().displayProgress(false);
        host.mainController().endHostTask();
        host.mainController().note(e.what());
        return exitCodeFor(e.error().kind);
    } catch (const std::bad_alloc&) {
        // Where the command knew what it was doing, it said so (a Failure above).
        std::cerr << "corvena: out of memory\n";
        return kUsage;
    }
    return exitCode;
}

}  // namespace corvena::host
