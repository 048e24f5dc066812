#pragma once
// Registry: loads plug-in modules from bundle folders and creates their classes by name.
//
// A bundle folder holds KIND/NAME/NAME.so for each plug-in (KIND one of Functions,
// ContainerViews, ChildViews, Players). Only the folders given are searched: never the working
// directory, never the library search path. A module is refused, with an Error that names its
// file and the reason, when it is no whole shared object of this machine (checked before the
// loader maps it: a truncated file, another architecture, a symlink loop), is no loadable
// library, lacks the entry point, was built against other CorvenaApi headers (another ABI tag,
// Plugin.h), or states a class name or kind other than its file and folder say. What cannot be
// loaded is reported, never skipped in silence: a folder that cannot be read, a symlink loop
// among the folders, a module standing outside its bundle folder (Functions/X.so).
// Instances keep their module loaded: the registry may go before them.
// Threads: use from one thread.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CorvenaApi/Plugin.h"
#include "platform/core/Error.h"

namespace corvena {

class ChildView;
class Function;

struct ModuleInfo {
    std::string className;
    PluginKind kind;
    std::string path;
};

// What loadBundleDirectory could not load.
struct Refusal {
    // The class the file or folder stands for (its bundle folder's name: "Group_Minus"), so the
    // host can tell which class is missing; empty for a fault of a folder that names no class.
    std::string className;
    // Kind Module; subject the module file or the folder; the reason.
    Error error;
};
// Prints the refusal's message (for test failures).
std::ostream& operator<<(std::ostream& out, const Refusal& refusal);

class Registry {
public:
    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Loads every module under folder. Answers one refusal per file or folder it could not load
    // (empty when all loaded): a folder that does not exist or cannot be read is one. A class
    // already loaded from an earlier module (or an earlier folder) is refused as a duplicate.
    std::vector<Refusal> loadBundleDirectory(const std::string& folder);
    // Loads one module file, expecting its class and kind. False, with the reason in *error
    // (kind Module, subject path) when error is not null, when it is refused.
    bool loadModule(const std::string& path, std::string_view expectedClassName, PluginKind expectedKind,
                    Error* error = nullptr);

    // Every loaded class, in the order loaded (kinds in folder order, names sorted).
    const std::vector<ModuleInfo>& modules() const;
    const ModuleInfo* find(std::string_view className) const;

    // A new instance of className, named and given its bundle; null with the reason in *error
    // when no module has it (kind Usage, "unknown class NAME") or its factory made nothing
    // (kind Module, subject the file).
    std::shared_ptr<Plugin> create(std::string_view className, Error* error = nullptr) const;
    // The same, of a given base; null (kind Usage) when the class is of another kind.
    template <typename Base>
    std::shared_ptr<Base> createAs(std::string_view className, Error* error = nullptr) const {
        auto plugin = create(className, error);
        if (!plugin) return nullptr;
        auto typed = std::dynamic_pointer_cast<Base>(plugin);
        if (!typed && error)
            *error = Error{ErrorKind::Usage, {}, {}, "class " + std::string(className) + " is not of the kind asked for"};
        return typed;
    }

    // What a LayerController makes child views with: createAs<ChildView>(className). The
    // registry must outlive it.
    std::function<std::shared_ptr<ChildView>(std::string_view className)> childViewMaker() const;

    // Drops every module; instances still alive keep theirs loaded.
    void clear();

private:
    struct Module;
    std::vector<std::shared_ptr<Module>> loaded_;
    std::vector<ModuleInfo> infos_;
};

}  // namespace corvena
