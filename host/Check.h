#pragma once
// The per-kind checks of corvena check. Each answers the problems found (empty: passed).

#include <string>
#include <vector>

#include "Host.h"

namespace corvena::host {

std::vector<std::string> checkFunction(Host& host, const ModuleInfo& info);
// Creates the layer, asks every hook, binds the fixture line, draws twice into a recording
// context expecting the same records, then zooms, resizes and draws again.
std::vector<std::string> checkContainerView(Host& host, const ModuleInfo& info);

// Dispatches on the module's kind; kinds without checks of their own pass.
inline std::vector<std::string> checkModule(Host& host, const ModuleInfo& info) {
    switch (info.kind) {
    case PluginKind::Function: return checkFunction(host, info);
    case PluginKind::ContainerView: return checkContainerView(host, info);
    default: return {};
    }
}

}  // namespace corvena::host
