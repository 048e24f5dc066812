#pragma once
// Registry: loads plug-in modules from bundle folders and creates their classes by name.
//
// A bundle folder holds KIND/NAME/NAME.so for each plug-in (KIND one of Functions,
// ContainerViews, ChildViews, Players). Only the folders given are searched: never the working
// directory, never the library search path. A module is refused, with a message that names its
// file and the reason, when it is no loadable library, lacks the entry point, was built against
// other CorvenaApi headers (another ABI tag, Plugin.h), or states a class name or kind other
// than its file and folder say.
// Instances keep their module loaded: the registry may go before them.
// Threads: use from one thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CorvenaApi/Plugin.h"

namespace corvena {

class ChildView;
class Function;

struct ModuleInfo {
    std::string className;
    PluginKind kind;
    std::string path;
};

class Registry {
public:
    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Loads every module under folder. Answers one message per refused module (empty when all
    // loaded); a folder that does not exist is one message. A class already loaded from an
    // earlier module is refused as a duplicate.
    std::vector<std::string> loadBundleDirectory(const std::string& folder);
    // Loads one module file, expecting its class and kind; answers the refusal, or "" when loaded.
    std::string loadModule(const std::string& path, std::string_view expectedClassName, PluginKind expectedKind);

    // Every loaded class, in the order loaded (kinds in folder order, names sorted).
    const std::vector<ModuleInfo>& modules() const;
    const ModuleInfo* find(std::string_view className) const;

    // A new instance of className; null with the reason in *error when no module has it.
    std::shared_ptr<Plugin> create(std::string_view className, std::string* error = nullptr) const;
    // The same, of a given base; null (with a reason) when the class is of another kind.
    template <typename Base>
    std::shared_ptr<Base> createAs(std::string_view className, std::string* error = nullptr) const {
        auto plugin = create(className, error);
        if (!plugin) return nullptr;
        auto typed = std::dynamic_pointer_cast<Base>(plugin);
        if (!typed && error) *error = "class " + std::string(className) + " is not of the kind asked for";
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
