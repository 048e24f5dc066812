/*
 * Prints the registry's plug-in classes under a heading per kind, adding inputs and dialogs for
 * functions. The text is gathered in memory and written once after the loop, while problems go out
 * through report and set the exit code. One unusable class does not stop the listing, and modules
 * refused at loading are reported after it.
 */
#include <iostream>
#include <sstream>

#include <fmt/format.h>

#include "Dialogs.h"
#include "Host.h"
#include "Messages.h"

namespace corvena::host {

void addListCommand(CLI::App& app, Host& host, int& exitCode) {
    auto* cmd = app.add_subcommand("list", "List every plug-in class by kind, each with what it does; for a function, its inputs and dialog");
    cmd->callback([&host, &exitCode] {
        auto& registry = host.registry();
        // The listing is written at once, through the host's output, which names a failed write.
        std::ostringstream out;
        // The zero value of the kind may equal a real one, so "first" is what makes the first
        // heading appear.
        PluginKind current{};
        bool first = true;
        for (const auto& info : registry.modules()) {
            // A heading is written whenever the kind changes, so one heading per kind relies on
            // the registry giving modules grouped by kind.
            if (first || info.kind != current) {
                out << (first ? "" : "\n") << folderForKind(info.kind) << "\n";
                current = info.kind;
                first = false;
            }
            const auto description = host.describe(info);
            // Two spaces, a name padded to 22 and one space put the summary at column 25, the
            // width of the indent below. A longer name pushes its summary to the right.
            out << (description.summary.empty() ? fmt::format("  {}\n", info.className)
                                                : fmt::format("  {:<22} {}\n", info.className, description.summary));
            const std::string indent(25, ' ');
            if (description.failure) {
                out << indent << "not usable\n";
                report(description.failure->message());
                exitCode = exitCodeFor(description.failure->kind);
                continue;
            }
            if (info.kind != PluginKind::Function) continue;
            out << indent << "inputs: "
                      << (description.inputs.empty() ? std::string("none") : fmt::format("{}", fmt::join(description.inputs, ", ")))
                      << "\n";
            // The dialog as its resource describes it, without running the function.
            const auto dialog = describeDialogs(bundleOfModule(info.path), indent);
            for (const auto& line : dialog) out << printable(line) << "\n";
        }
        if (registry.modules().empty())
            out << "no plug-ins in " << fmt::format("{}", fmt::join(host.bundleDirectories(), ", ")) << "\n";
        host.writeOutput("-", out.str());
        for (const auto& refusal : host.refusals()) report("not loaded: " + refusal.error.message());
        // Set last, so a refused module decides the exit code even when a class failed above.
        if (!host.refusals().empty()) exitCode = kModule;
    });
}

}  // namespace corvena::host
