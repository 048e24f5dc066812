#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include <fmt/format.h>

#include "Dialogs.h"
#include "Host.h"
#include "Messages.h"
#include "Suggest.h"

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

namespace {

// One plug-in's entry of the listing: its name and summary, and for a function its inputs and
// dialog. A plug-in that cannot describe itself is reported and sets exitCode.
void describeEntry(Host& host, const ModuleInfo& info, std::ostringstream& out, int& exitCode) {
    const auto description = host.describe(info);
    out << (description.summary.empty() ? fmt::format("  {}\n", info.className)
                                        : fmt::format("  {:<22} {}\n", info.className, description.summary));
    const std::string indent(25, ' ');
    if (description.failure) {
        out << indent << "not usable\n";
        report(description.failure->message());
        exitCode = exitCodeFor(description.failure->kind);
        return;
    }
    if (info.kind != PluginKind::Function) return;
    out << indent << "inputs: "
        << (description.inputs.empty() ? std::string("none") : fmt::format("{}", fmt::join(description.inputs, ", "))) << "\n";
    // The dialog as its resource describes it, without running the function.
    const auto dialog = describeDialogs(bundleOfModule(info.path), indent);
    for (const auto& line : dialog) out << printable(line) << "\n";
}

// corvena list NAME: the plug-in's own page, its entry with its kind, its module and how to run
// or draw it.
void describePlugin(Host& host, const std::string& name, std::ostringstream& out, int& exitCode) {
    auto& registry = host.registry();
    const ModuleInfo* info = registry.find(name);
    if (!info) {
        if (const Refusal* refusal = host.refusalFor(name)) throw Failure(refusal->error);
        std::vector<std::string> names;
        for (const auto& module : registry.modules()) names.push_back(module.className);
        throw Failure(ErrorKind::Usage, {},
                      fmt::format("no plug-in {}{} (corvena list shows them)", name, didYouMean(name, names)));
    }
    out << folderForKind(info->kind) << "\n";
    describeEntry(host, *info, out, exitCode);
    const std::string indent(25, ' ');
    out << indent << "module: " << printable(info->path) << "\n";
    switch (info->kind) {
    case PluginKind::Function: out << indent << "run: corvena run " << name << " --help\n"; break;
    case PluginKind::ContainerView: out << indent << "draw: corvena draw " << name << " DOC --output FILE.png\n"; break;
    case PluginKind::Player: out << indent << "play: corvena play DOC\n"; break;
    default: break;
    }
}

}  // namespace

void addListCommand(CLI::App& app, Host& host, int& exitCode) {
    auto* cmd = app.add_subcommand("list", "List every plug-in class by kind, each with what it does; for a function, its inputs and dialog");
    auto paths = std::make_shared<bool>(false);
    auto plugin = std::make_shared<std::string>();
    cmd->add_flag("--paths", *paths,
                  "List the folders the plug-ins are loaded from instead, in order: the default one, CORVENA_PLUGIN_PATH's, "
                  "the user's, then --bundles");
    cmd->add_option("plugin", *plugin, "One plug-in's page alone: its entry, its module, how to run it")->type_name("NAME");
    cmd->callback([&host, &exitCode, paths, plugin] {
        if (*paths) {
            host.writeOutput("-", describePaths(host));
            return;
        }
        auto& registry = host.registry();
        // The listing is written at once, through the host's output, which names a failed write.
        std::ostringstream out;
        if (!plugin->empty()) {
            describePlugin(host, *plugin, out, exitCode);
            host.writeOutput("-", out.str());
            return;
        }
        PluginKind current{};
        bool first = true;
        for (const auto& info : registry.modules()) {
            if (first || info.kind != current) {
                out << (first ? "" : "\n") << folderForKind(info.kind) << "\n";
                current = info.kind;
                first = false;
            }
            describeEntry(host, info, out, exitCode);
        }
        if (registry.modules().empty())
            out << "no plug-ins in " << fmt::format("{}", fmt::join(host.bundleDirectories(), ", ")) << "\n";
        host.writeOutput("-", out.str());
        for (const auto& refusal : host.refusals()) report("not loaded: " + refusal.error.message());
        if (!host.refusals().empty()) exitCode = kModule;
    });
}

}  // namespace corvena::host
