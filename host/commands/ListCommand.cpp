#include <iostream>

#include <fmt/format.h>

#include "Dialogs.h"
#include "Host.h"

namespace corvena::host {

void addListCommand(CLI::App& app, Host& host, int& exitCode) {
    auto* cmd = app.add_subcommand("list", "List every plug-in class with its kind; for a function, its inputs");
    cmd->callback([&host, &exitCode] {
        auto& registry = host.registry();
        PluginKind current{};
        bool first = true;
        for (const auto& info : registry.modules()) {
            if (first || info.kind != current) {
                std::cout << (first ? "" : "\n") << folderForKind(info.kind) << "\n";
                current = info.kind;
                first = false;
            }
            std::string detail;
            std::vector<std::string> dialog;
            if (info.kind == PluginKind::Function) {
                if (auto f = registry.createAs<Function>(info.className)) {
                    try {
                        f->init();
                        std::vector<std::string> inputs;
                        for (const auto& d : f->inputDescriptors()) inputs.push_back(fmt::format("{} ({})", d.purpose, d.type));
                        detail = "inputs: " + fmt::format("{}", fmt::join(inputs, ", "));
                    } catch (const Failure& failure) {
                        detail = "not usable";
                        std::cerr << "corvena: " << failure.what() << "\n";
                        exitCode = exitCodeFor(failure.error().kind);
                    }
                    // The dialog as its resource describes it, without running the function.
                    dialog = describeDialogs(bundleOfModule(info.path), std::string(25, ' '));
                }
            }
            std::cout << fmt::format("  {:<22} {}\n", info.className, detail);
            for (const auto& line : dialog) std::cout << line << "\n";
        }
        if (registry.modules().empty())
            std::cout << "no plug-ins in " << fmt::format("{}", fmt::join(host.bundleDirectories(), ", ")) << "\n";
        for (const auto& refusal : host.refusals()) std::cerr << "corvena: not loaded: " << refusal << "\n";
        if (!host.refusals().empty()) exitCode = kModule;
    });
}

}  // namespace corvena::host
