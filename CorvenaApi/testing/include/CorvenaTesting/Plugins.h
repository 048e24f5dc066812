#pragma once
// Plug-ins for tests: the build's modules loaded through the registry, and plug-ins made
// directly with what the registry would set on them.

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "CorvenaApi/Plugin.h"
#include "CorvenaApi/Registry.h"

namespace corvena::test {

// The registry with every module of the build loaded (the build's bundle folder); loaded once.
Registry& bundles();
// The folder of the build's modules.
std::string bundleDirectory();
// The project's source folder (for examples/ and tests/golden/).
std::string sourceDirectory();

// Sets what the registry sets on a plug-in it makes; for plug-ins a test makes directly.
struct PluginMaker {
    static void name(Plugin& plugin, std::string className, std::string bundlePath) {
        PluginAccess::setClassName(plugin, std::move(className));
        PluginAccess::setBundlePath(plugin, std::move(bundlePath));
    }
};

// A plug-in made with new, its class name set as the module entry would set it, and its bundle
// the build's folder of that name (bundleDirectory()/KIND/NAME), where its resources are.
template <typename T>
std::shared_ptr<T> makePlugin(std::string name) {
    auto plugin = std::make_shared<T>();
    std::string bundle = bundleDirectory() + "/" + std::string(folderForKind(plugin->kind())) + "/" + name;
    PluginMaker::name(*plugin, std::move(name), std::move(bundle));
    return plugin;
}

// The C++ name of T, which for a plug-in class is its class name ("PitchTurnPoints").
template <typename T>
std::string classNameOf() {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(T).name();
    std::free(demangled);
    return name;
}

}  // namespace corvena::test
