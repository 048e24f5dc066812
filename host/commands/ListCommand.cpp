#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include <fmt/format.h>

#include "Dialogs.h"
#include "Host.h"
#include "Messages.h"

namespace corvena::host {

namespace {

// The folders the modules are loaded from, in order, each with where it was named; those of the
// search path that are not loaded with why.
std::string describePaths(const Host& host) {
    std::ostringstream out;
    std::vector<std::filesystem::path> seen;  // as bundleDirectories counts a folder named twice once
    const auto line = [&](const std::string& path, const std::string& origin, std::string skipped) {
        if (skipped.empty()) {
            std::error_code ec;
            std::filesystem::path same = std::filesystem::weakly_canonical(path, ec);
            if (ec) same = std::filesystem::path(path).lexically_normal();
            if (std::find(seen.begin(), seen.end(), same) != seen.end()) skipped = "named before";
            else seen.push_back(same);
        }
        out << fmt::format("{:<22} {}{}\n", origin, printable(path), skipped.empty() ? "" : fmt::format(" (not loaded: {})", skipped));
    };
    const std::string leftOut = host.noDefaultBundles ? "left out: --no-default-bundles" : "";
    line(host.defaultBundleDirectory(), "default", leftOut);
    for (const auto& folder : host.searchPath()) line(folder.path, folder.origin, !leftOut.empty() ? leftOut : folder.skipped);
    for (const auto& folder : host.bundleFolders) line(folder, "--bundles", "");
    return out.str();
}

}  // namespace

void addListCommand(CLI::App& app, Host& host, int& exitCode) {
    auto* cmd = app.add_subcommand("list", "List every plug-in class by kind, each with what it does; for a function, its inputs and dialog");
    auto paths = std::make_shared<bool>(false);
    cmd->add_flag("--paths", *paths,
                  "List the folders the plug-ins are loaded from instead, in order: the default one, CORVENA_PLUGIN_PATH's, "
                  "the user's, then --bundles");
    cmd->callback([&host, &exitCode, paths] {
        if (*paths) {
            host.writeOutput("-", describePaths(host));
            return;
        }
        auto& registry = host.registry();
        // The listing is written at once, through the host's output, which names a failed write.
        std::ostringstream out;
        PluginKind current{};
        bool first = true;
        for (const auto& info : registry.modules()) {
            if (first || info.kind != current) {
                out << (first ? "" : "\n") << folderForKind(info.kind) << "\n";
                current = info.kind;
                first = false;
            }
            const auto description = host.describe(info);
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
        if (!host.refusals().empty()) exitCode = kModule;
    });
}

}  // namespace corvena::host
