#pragma once
// Test helpers: events built from a list of parameters, the loaded bundles, a recording main
// controller (RecordingMainController.h), and plug-ins made directly with their class name set.

#include <cxxabi.h>

#include <cstdlib>
#include <initializer_list>
#include <typeinfo>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/CorvenaObject.h"
#include "CorvenaApi/Plugin.h"
#include "CorvenaApi/Registry.h"
#include "CorvenaTesting/RecordingMainController.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/RecordingContext.h"

namespace corvena::testing {

using Params = std::vector<std::pair<std::string, Value>>;

// A new event with the parameters, in order.
ObjectRef makeEvent(const Params& params);
// A new object holding the events as sub-objects (and name when not empty).
ObjectRef makeObject(const std::vector<ObjectRef>& events, const std::string& name = {});
// A new object with one event per entry.
ObjectRef makeObject(const std::vector<Params>& events, const std::string& name = {});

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

// The "start"s (or any number key) of the object's sub-objects, in order.
std::vector<double> numbersOf(const ObjectRef& object, std::string_view key);
// The texts under key ("name", say) of the object's sub-objects, in order.
std::vector<std::string> stringsOf(const ObjectRef& object, std::string_view key);

// What view paints for drawRect(rect), recorded (no pixels).
std::vector<ns::DrawRecord> recordDrawRect(ContainerView& view, ns::NSRect rect);
// The bounds of each path, in order.
std::vector<ns::NSRect> boundsOf(const std::vector<ns::NSBezierPathRef>& paths);

// The C++ name of T, which for a plug-in class is its class name ("PitchTurnPoints").
template <typename T>
std::string classNameOf() {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(T).name();
    std::free(demangled);
    return name;
}

// One run of the function T on source, bound to "source" (a null source binds nothing), made
// directly with its class name and a recording main controller; the function and the calls it
// made stay for the test to read.
template <typename T>
struct PerformedRun {
    std::shared_ptr<T> function = makePlugin<T>(classNameOf<T>());
    RecordingMainController controller;
    explicit PerformedRun(const ObjectRef& source) {
        function->setMainController(controller);
        if (source) function->setInputForPurpose(source, purposes::source);
        function->perform();
    }
    PerformedRun(const PerformedRun&) = delete;
    PerformedRun& operator=(const PerformedRun&) = delete;
};

}  // namespace corvena::testing

namespace corvena::testing {

// The outcome of running the built corvena command.
struct CommandResult {
    int exitCode = -1;
    std::string out;   // standard output
    std::string err;   // standard error
};
// Runs the build's corvena with args (no shell: each argument passed as it is), standard input
// from stdinText. The command's own folder is the build's bin/.
CommandResult runCorvena(const std::vector<std::string>& args, const std::string& stdinText = {});
// A fresh folder for a test's files, removed when the program ends.
std::string temporaryDirectory();
// Writes text to path (a test fixture); fails the test when it cannot.
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
// Writes text to NAME in temporaryDirectory() and answers its path.
std::string fixtureFile(const std::string& name, const std::string& text);
// The document in text (a command's output); fails the test, answering null, when it does not read.
ObjectRef parseDocument(const std::string& text);

}  // namespace corvena::testing
