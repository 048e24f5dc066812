/*
 * Loads plug-in modules from bundle folders and makes instances of their classes. Loading a folder
 * walks the kinds and passes each module through a chain of checks; one that passes is recorded in
 * loaded_, which creation searches, and in infos_, which lookups search. Refusals come back as
 * text, and one refused module does not stop the others. Modules are shared between the registry
 * and the instances made from them, so a library closes only when the last holder lets go.
 */
#include "CorvenaApi/Registry.h"

#include "CorvenaApi/ChildView.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

namespace corvena {

namespace fs = std::filesystem;

// Owns one dlopen handle. entry points into the library's own memory, so it is valid only while
// the handle is open.
struct Registry::Module {
    void* handle = nullptr;
    const PluginEntry* entry = nullptr;
    std::string path;
    std::string bundle;  // the module's folder, absolute
    ~Module() {
        if (handle) ::dlclose(handle);
    }
};

Registry::Registry() = default;
Registry::~Registry() = default;

std::vector<std::string> Registry::loadBundleDirectory(const std::string& folder) {
    std::vector<std::string> refusals;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        refusals.push_back(fmt::format("{}: no such bundle folder", folder));
        return refusals;
    }
    // A missing folder for a kind is skipped silently; only a missing top folder is reported.
    for (PluginKind kind : {PluginKind::Function, PluginKind::ContainerView, PluginKind::ChildView, PluginKind::Player}) {
        const fs::path kindFolder = fs::path(folder) / folderForKind(kind);
        if (!fs::is_directory(kindFolder, ec)) continue;
        std::vector<fs::path> bundles;
        for (const auto& entry : fs::directory_iterator(kindFolder, ec))
            if (entry.is_directory()) bundles.push_back(entry.path());
        // Directory iteration has no set order. Sorting makes the load order repeatable, and with
        // it which of two bundles of one kind stating the same class is refused.
        std::sort(bundles.begin(), bundles.end());
        for (const auto& bundle : bundles) {
            const std::string name = bundle.filename().string();
            // The folder name serves as file name and as expected class: a bundle folder Echo must
            // hold Echo.so, which must state class Echo.
            const fs::path file = bundle / (name + ".so");
            if (!fs::exists(file, ec)) {
                refusals.push_back(fmt::format("{}: bundle has no module {}.so", bundle.string(), name));
                continue;
            }
            auto refusal = loadModule(file.string(), name, kind);
            if (!refusal.empty()) refusals.push_back(std::move(refusal));
        }
    }
    return refusals;
}

// Answers an empty string on success and the reason otherwise. Nothing is recorded until the last
// check has passed.
std::string Registry::loadModule(const std::string& path, std::string_view expectedClassName, PluginKind expectedKind) {
    if (path.find('/') == std::string::npos)  // dlopen would search the library path
        return fmt::format("{}: not loaded: a module is loaded by its path", path);
    // Every early return below drops this sole reference, which closes the library again. The
    // messages are formatted before that, while the entry's text is still mapped.
    auto module = std::make_shared<Module>();
    module->path = path;
    std::error_code ec;
    fs::path bundle = fs::absolute(fs::path(path), ec).lexically_normal().parent_path();
    // If the absolute path cannot be found, the folder is kept as the caller gave it.
    module->bundle = ec ? fs::path(path).parent_path().string() : bundle.string();
    ::dlerror();
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call. RTLD_LOCAL keeps
    // a module's symbols out of the lookup for others, which matters as each exports the same
    // entry point name.
    module->handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->handle) {
        const char* why = ::dlerror();
        return fmt::format("{}: not a loadable module: {}", path, why ? why : "unknown reason");
    }
    using EntryFunction = const PluginEntry* (*)();
    auto* symbol = reinterpret_cast<EntryFunction>(::dlsym(module->handle, CORVENA_PLUGIN_ENTRY_SYMBOL));
    if (!symbol) return fmt::format("{}: no entry point {}", path, CORVENA_PLUGIN_ENTRY_SYMBOL);
    const PluginEntry* entry = symbol();
    if (!entry) return fmt::format("{}: the entry point answered nothing", path);
    // Comes before the other fields are read, since their places in the entry are known only for
    // this layout.
    if (entry->layout != kEntryLayout)
        return fmt::format("{}: built against another CorvenaApi (an entry of layout {}, this host reads layout {})",
                           path, entry->layout, kEntryLayout);
    if (!entry->abiTag || std::strcmp(entry->abiTag, kAbiTag) != 0)
        return fmt::format("{}: built against another CorvenaApi (tag {}, this host {})", path,
                           entry->abiTag ? entry->abiTag : "none", kAbiTag);
    // A copy, so the ModuleInfo made from it does not depend on the library staying loaded.
    const std::string className = entry->className ? entry->className : "";
    if (className != expectedClassName)
        return fmt::format("{}: states class {}, its file says {}", path, className, expectedClassName);
    if (entry->kind != expectedKind) {
        const auto stated = nameForKind(entry->kind);
        return fmt::format("{}: states kind {}, its folder says {}", path, stated.empty() ? "unknown" : stated,
                           nameForKind(expectedKind));
    }
    if (!entry->create) return fmt::format("{}: the entry point has no factory", path);
    if (find(className)) return fmt::format("{}: class {} is already loaded", path, className);
    module->entry = entry;
    loaded_.push_back(module);
    infos_.push_back({className, entry->kind, path});
    return {};
}

const std::vector<ModuleInfo>& Registry::modules() const { return infos_; }

// The pointer goes into infos_, so a later load or clear can leave it dangling.
const ModuleInfo* Registry::find(std::string_view className) const {
    for (const auto& info : infos_)
        if (info.className == className) return &info;
    return nullptr;
}

std::shared_ptr<Plugin> Registry::create(std::string_view className, std::string* error) const {
    for (const auto& module : loaded_) {
        if (className != module->entry->className) continue;
        Plugin* plugin = module->entry->create();
        if (!plugin) {
            if (error) *error = fmt::format("{}: the factory of {} made nothing", module->path, className);
            return nullptr;
        }
        // Set after the factory returns, so a plug-in's constructor cannot yet rely on its class
        // name or bundle path.
        PluginAccess::setClassName(*plugin, module->entry->className);
        PluginAccess::setBundlePath(*plugin, module->bundle);
        // The deleter holds the module: the class's code stays loaded while the instance lives.
        return std::shared_ptr<Plugin>(plugin, [module](Plugin* p) { delete p; });
    }
    if (error) *error = fmt::format("unknown class {}", className);
    return nullptr;
}

// The function captures this registry by pointer and must not be called after the registry is
// gone.
std::function<std::shared_ptr<ChildView>(std::string_view)> Registry::childViewMaker() const {
    return [this](std::string_view className) { return createAs<ChildView>(className); };
}

// Drops the registry's hold only: a module with living instances stays loaded through their
// deleters until the last of them is deleted.
void Registry::clear() {
    loaded_.clear();
    infos_.clear();
}

}  // namespace corvena
