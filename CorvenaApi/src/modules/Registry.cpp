/*
 * Finds plug-in modules in a bundle folder, loads them and makes instances of their classes by
 * name. loadBundleDirectory walks KIND/NAME/NAME.so and passes what it finds to loadModule, which
 * checks the file, opens it and compares its entry with what the path promised. An accepted module
 * is recorded in loaded_, which create reads, and in infos_, which find and modules read; the two
 * must change together. Instances share ownership of their module with the registry, so a library
 * is closed only after its last holder lets go.
 */
#include "CorvenaApi/Registry.h"

#include "CorvenaApi/ChildView.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>

#include <fmt/format.h>

#include "modules/ModuleFile.h"

namespace corvena {

namespace fs = std::filesystem;

// entry points into the library's own memory, so it is good only while handle is open. A module
// refused after dlopen is closed by this destructor when loadModule returns.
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

std::ostream& operator<<(std::ostream& out, const Refusal& refusal) { return out << refusal.error.message(); }

namespace {

bool isLoop(const std::error_code& ec) { return ec == std::errc::too_many_symbolic_link_levels; }

// Only the last extension counts: "Echo.so.1" has the extension ".1" and is not taken for a
// module.
bool isModuleName(const fs::path& path) { return path.extension() == ".so"; }

}  // namespace

// One refusal does not stop the others: modules that pass stay loaded whatever else is reported.
// An empty result means nothing was refused, not that something was loaded. className is empty in
// a refusal that concerns a folder rather than a plug-in.
std::vector<Refusal> Registry::loadBundleDirectory(const std::string& folder) {
    std::vector<Refusal> refusals;
    const auto refuse = [&](std::string className, const fs::path& subject, std::string reason) {
        refusals.push_back({std::move(className), Error{ErrorKind::Module, subject.string(), {}, std::move(reason)}});
    };
    // Why every call takes an error_code: a folder may vanish, loop or refuse reading at any
    // step, and each is reported, never thrown.
    std::error_code ec;
    const auto status = fs::status(folder, ec);
    // Asked before exists, because a status that failed on a loop also counts as not existing and
    // would be reported as a missing folder.
    if (ec && isLoop(ec)) {
        refuse({}, folder, "a symlink loop, not a bundle folder");
        return refusals;
    }
    if (!fs::exists(status)) {
        refuse({}, folder, "no such bundle folder");
        return refusals;
    }
    if (!fs::is_directory(status)) {
        refuse({}, folder, "not a folder");
        return refusals;
    }
    // The folder itself: a module standing here is outside every kind's folder.
    fs::directory_iterator top(folder, ec);
    if (ec) {
        refuse({}, folder, fmt::format("cannot read the bundle folder: {}", ec.message()));
        return refusals;
    }
    for (const fs::directory_iterator end; top != end; top.increment(ec)) {
        const fs::path path = top->path();
        // Separate from ec, which has to keep the iterator's own result for the check after the
        // loop.
        std::error_code entryError;
        if (isModuleName(path) && top->is_regular_file(entryError))
            refuse(path.stem().string(), path,
                   fmt::format("a module outside its bundle: it belongs in KIND/{0}/{0}.so (KIND one of Functions, "
                               "ContainerViews, ChildViews, Players)", path.stem().string()));
    }
    // A failed increment turns the iterator into the end, so the loop stops as if it were
    // finished; only ec tells the difference.
    if (ec) refuse({}, folder, fmt::format("cannot read the bundle folder: {}", ec.message()));

    // The order decides who wins a name used twice: with an Echo under both Functions and Players,
    // the function loads first and the player is refused as already loaded.
    for (PluginKind kind : {PluginKind::Function, PluginKind::ContainerView, PluginKind::ChildView, PluginKind::Player}) {
        const fs::path kindFolder = fs::path(folder) / folderForKind(kind);
        const auto kindStatus = fs::status(kindFolder, ec);
        if (ec && isLoop(ec)) {
            refuse({}, kindFolder, "a symlink loop; skipped");
            continue;
        }
        if (!fs::exists(kindStatus)) continue;  // a folder without plug-ins of this kind
        if (!fs::is_directory(kindStatus)) {
            refuse({}, kindFolder, "not a folder; skipped");
            continue;
        }
        fs::directory_iterator it(kindFolder, ec);
        if (ec) {
            refuse({}, kindFolder, fmt::format("cannot read the folder: {}", ec.message()));
            continue;
        }
        std::vector<fs::path> bundles;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            const fs::path path = it->path();
            const std::string name = path.filename().string();
            if (name.empty() || name[0] == '.') continue;
            std::error_code entryError;
            // Follows links, so a link to a folder counts as a bundle. Entries that are neither
            // folders nor misplaced modules are passed over without a refusal.
            const auto entryStatus = it->status(entryError);
            if (entryError && isLoop(entryError)) {
                refuse(name, path, "a symlink loop; skipped");
            } else if (fs::is_directory(entryStatus)) {
                bundles.push_back(path);
            } else if (isModuleName(path) && fs::is_regular_file(entryStatus)) {
                const std::string stem = path.stem().string();
                refuse(stem, path,
                       fmt::format("a module outside its bundle: it belongs in {}/{}/{}.so", kindFolder.string(), stem, stem));
            }
        }
        if (ec) refuse({}, kindFolder, fmt::format("cannot read the folder: {}", ec.message()));
        // Directory order is unspecified; sorting makes the load order, and with it modules() and
        // the refusals for bundles, the same for the same folder.
        std::sort(bundles.begin(), bundles.end());
        for (const auto& bundle : bundles) {
            const std::string name = bundle.filename().string();
            const fs::path file = bundle / (name + ".so");
            std::error_code fileError;
            // Does not follow links: a dangling NAME.so link counts as present and goes on to
            // loadModule, whose open gives the real reason. Errors other than a missing file go
            // the same way.
            const auto fileStatus = fs::symlink_status(file, fileError);
            if (!fs::exists(fileStatus) && (!fileError || fileError == std::errc::no_such_file_or_directory)) {
                refuse(name, bundle, fmt::format("bundle has no module {}.so", name));
                continue;
            }
            Error error;
            if (!loadModule(file.string(), name, kind, &error)) refusals.push_back({name, std::move(error)});
        }
    }
    return refusals;
}

// The checks go from those that run no module code to those that need it: dlopen already runs the
// library's static constructors. Nothing is recorded until the last check has passed, so a refusal
// leaves loaded_ and infos_ as they were.
bool Registry::loadModule(const std::string& path, std::string_view expectedClassName, PluginKind expectedKind,
                          Error* error) {
    const auto refuse = [&](std::string reason) {
        if (error) *error = Error{ErrorKind::Module, path, {}, std::move(reason)};
        return false;
    };
    if (path.find('/') == std::string::npos)  // dlopen would search the library path
        return refuse("not loaded: a module is loaded by its path");
    // Before the loader maps it: a file cut short would be mapped past its end.
    if (!checkModuleFile(path, error)) return false;
    auto module = std::make_shared<Module>();
    module->path = path;
    std::error_code ec;
    // Made absolute now, so a later change of the working folder does not move the bundle. From
    // /srv, "b/./Echo/Echo.so" gives /srv/b/Echo. Links are not resolved: the bundle is the folder
    // the path names.
    fs::path bundle = fs::absolute(fs::path(path), ec).lexically_normal().parent_path();
    module->bundle = ec ? fs::path(path).parent_path().string() : bundle.string();
    ::dlerror();
    // RTLD_NOW makes a missing function fail here instead of at its first call. RTLD_LOCAL keeps a
    // module's symbols from serving later ones, which matters as they export the same entry
    // symbol.
    module->handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->handle) {
        const char* why = ::dlerror();
        // For path /p/a.so, "/p/a.so: undefined symbol: f" is cut to "undefined symbol: f".
        std::string_view reason = why ? why : "unknown reason";
        // The loader's text names the file first; the error's subject does that already.
        if (reason.size() > path.size() + 2 && reason.substr(0, path.size()) == path && reason.substr(path.size(), 2) == ": ")
            reason.remove_prefix(path.size() + 2);
        return refuse(fmt::format("not a loadable module: {}", reason));
    }
    using EntryFunction = const PluginEntry* (*)();
    auto* symbol = reinterpret_cast<EntryFunction>(::dlsym(module->handle, CORVENA_PLUGIN_ENTRY_SYMBOL));
    if (!symbol) return refuse(fmt::format("no entry point {}", CORVENA_PLUGIN_ENTRY_SYMBOL));
    const PluginEntry* entry = symbol();
    if (!entry) return refuse("the entry point answered nothing");
    // Has to be the first field looked at, since the meaning of the others depends on the layout.
    // The tag comes next, before create is ever relied on.
    if (entry->layout != kEntryLayout)
        return refuse(fmt::format("built against another CorvenaApi (an entry of layout {}, this host reads layout {})",
                                  entry->layout, kEntryLayout));
    if (!entry->abiTag || std::strcmp(entry->abiTag, kAbiTag) != 0)
        return refuse(fmt::format("built against another CorvenaApi (tag {}, this host {})",
                                  entry->abiTag ? entry->abiTag : "none", kAbiTag));
    // Copied, with null turned into empty text, because a std::string cannot be built from null.
    // infos_ gets its own copy and does not point into the library.
    const std::string className = entry->className ? entry->className : "";
    if (className != expectedClassName)
        return refuse(fmt::format("states class {}, its file says {}", className, expectedClassName));
    if (entry->kind != expectedKind) {
        const auto stated = nameForKind(entry->kind);
        return refuse(fmt::format("states kind {}, its folder says {}", stated.empty() ? "unknown" : stated,
                                  nameForKind(expectedKind)));
    }
    if (!entry->create) return refuse("the entry point has no factory");
    // Names are unique across kinds; the module loaded first stays.
    if (find(className)) return refuse(fmt::format("class {} is already loaded", className));
    module->entry = entry;
    loaded_.push_back(module);
    infos_.push_back({className, entry->kind, path});
    return true;
}

const std::vector<ModuleInfo>& Registry::modules() const { return infos_; }

// The pointer leads into infos_: the next successful loadModule, or clear, may leave it dangling.
const ModuleInfo* Registry::find(std::string_view className) const {
    for (const auto& info : infos_)
        if (info.className == className) return &info;
    return nullptr;
}

// Null with a Usage error means no loaded module has the class; null with a Module error means its
// factory returned nothing.
std::shared_ptr<Plugin> Registry::create(std::string_view className, Error* error) const {
    for (const auto& module : loaded_) {
        if (className != module->entry->className) continue;
        Plugin* plugin = module->entry->create();
        if (!plugin) {
            if (error)
                *error = Error{ErrorKind::Module, module->path, {}, fmt::format("the factory of {} made nothing", className)};
            return nullptr;
        }
        // Name and folder are set only after the factory has returned, so a plug-in's constructor
        // runs without them.
        PluginAccess::setClassName(*plugin, module->entry->className);
        PluginAccess::setBundlePath(*plugin, module->bundle);
        // The deleter holds the module: the class's code stays loaded while the instance lives.
        return std::shared_ptr<Plugin>(plugin, [module](Plugin* p) { delete p; });
    }
    if (error) *error = Error{ErrorKind::Usage, {}, {}, fmt::format("unknown class {}", className)};
    return nullptr;
}

// The function keeps a plain pointer to this registry, so it must not be called once the registry
// is gone.
std::function<std::shared_ptr<ChildView>(std::string_view)> Registry::childViewMaker() const {
    return [this](std::string_view className) { return createAs<ChildView>(className); };
}

// Gives up only the registry's share: modules with living instances stay open until the last
// instance is deleted. The names become free to load again.
void Registry::clear() {
    loaded_.clear();
    infos_.clear();
}

}  // namespace corvena
