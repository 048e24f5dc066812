/*
 * Holds what plug-ins have in common: the words for their kinds, the way to resource files in
 * their bundle, and a list of operations called by name. The registry uses the kind words to find
 * folders and phrase refusals. pathForResource depends on bundlePath_ being set and throws until
 * then, while the selector methods work on selectors_ alone.
 */
#include "CorvenaApi/Plugin.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "platform/core/Error.h"

namespace corvena {

Plugin::Plugin() = default;
Plugin::~Plugin() = default;

std::string Plugin::summary() const { return {}; }

// loadBundleDirectory looks for bundles under these names, so a new kind needs a folder here and a
// place in that method's list.
std::string_view folderForKind(PluginKind kind) {
    switch (kind) {
    case PluginKind::Function: return "Functions";
    case PluginKind::ContainerView: return "ContainerViews";
    case PluginKind::ChildView: return "ChildViews";
    case PluginKind::Player: return "Players";
    }
    return "";
}

std::string_view nameForKind(PluginKind kind) {
    switch (kind) {
    case PluginKind::Function: return "Function";
    case PluginKind::ContainerView: return "ContainerView";
    case PluginKind::ChildView: return "ChildView";
    case PluginKind::Player: return "Player";
    }
    // Reached when a module's entry holds a number outside the enum; loadModule turns the empty
    // text into "unknown".
    return "";
}

std::string Plugin::pathForResource(std::string_view name, std::string_view extension) const {
    // "icon" with "png" and "icon.png" with no extension both give icon.png.
    const std::string file = extension.empty() ? std::string(name) : fmt::format("{}.{}", name, extension);
    if (bundlePath_.empty())
        throw Failure(ErrorKind::Module, className_.empty() ? std::string("plug-in") : className_,
                      fmt::format("no bundle to find resource \"{}\" in (the plug-in was not made by a registry)", file));
    const std::filesystem::path path = std::filesystem::path(bundlePath_) / "resources" / file;
    // A name that is there but cannot be read (a loop of links, a folder) is left to the reader
    // of the resource, which says why.
    std::error_code ec;
    // An empty name would leave the resources folder itself, which exists, so it is refused
    // separately.
    if (file.empty() || !std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        throw Failure(ErrorKind::Module, bundlePath_, fmt::format("bundle has no resource \"{}\" in resources/", file));
    return path.string();
}

// Names stay unique: adding one again replaces its operation and keeps its place in the list.
void Plugin::addSelector(std::string name, std::function<void()> operation) {
    const auto it = std::find_if(selectors_.begin(), selectors_.end(), [&](const auto& s) { return s.first == name; });
    if (it != selectors_.end()) {
        it->second = std::move(operation);
    } else {
        selectors_.emplace_back(std::move(name), std::move(operation));
    }
}

bool Plugin::respondsToSelector(std::string_view selector) const {
    return std::any_of(selectors_.begin(), selectors_.end(), [&](const auto& s) { return s.first == selector; });
}

// The operation runs from inside selectors_, so it must not add selectors to this same plug-in:
// that could move or replace the function being run.
bool Plugin::performSelector(std::string_view selector) {
    for (auto& s : selectors_) {
        if (s.first == selector) {
            s.second();
            return true;
        }
    }
    return false;
}

}  // namespace corvena
