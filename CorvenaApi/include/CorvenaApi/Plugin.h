#pragma once
// Plugin: the root of the four plug-in bases (Function, ContainerView, ChildView, Player), and
// the module entry point every plug-in module exports.
//
// Lifecycle of a module (the registry does this; a plug-in does nothing but state its class):
//   1. the registry opens NAME.so in bundles/KIND/NAME/ and looks up corvena_plugin_entry;
//   2. it checks the entry: layout == kEntryLayout, abiTag == kAbiTag, className == NAME,
//      kind == KIND;
//   3. create() makes an instance; the registry names it (className) and gives it its bundle
//      (bundlePath), then hands it out as a shared pointer that keeps the module loaded until
//      the instance is gone; the host sends init (or initWithFrame) after that;
//   4. the module is closed when the registry and every instance are gone.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

#include "CorvenaApi/AbiTag.h"
#include "CorvenaApi/Value.h"

namespace corvena {

namespace test {
struct PluginMaker;
}

enum class PluginKind : int { Function = 1, ContainerView = 2, ChildView = 3, Player = 4 };

// "Functions", "ContainerViews", "ChildViews", "Players": the bundle folder of each kind.
std::string_view folderForKind(PluginKind kind);
// "Function", "ContainerView", "ChildView", "Player".
std::string_view nameForKind(PluginKind kind);

class Plugin {
public:
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // The plug-in's class name ("Group_Minus"), as its module states it.
    const std::string& className() const { return className_; }
    virtual PluginKind kind() const = 0;
    // What the plug-in does, in one line without a full stop, as `corvena list` and `run --help`
    // show it ("The events of \"minuend\" that are not in \"substrahend\""). A constant of the
    // class: it may be asked right after creation, before init, of an instance no registry made
    // too. Empty (the base's answer) when the plug-in says nothing.
    virtual std::string summary() const;

    // The plug-in's bundle: the folder its module was loaded from, as an absolute path
    // (".../lib/corvena/Functions/Group_Minus"). Set by the registry before init, so it is
    // empty in the constructor; empty too for an instance no registry made.
    const std::string& bundlePath() const { return bundlePath_; }
    // The path of the resource NAME.EXTENSION in the bundle's resources/ folder
    // (pathForResource("Dialog", "json") -> BUNDLE/resources/Dialog.json); an empty extension
    // takes name as it stands. Throws Failure (kind Module, subject the bundle, the resource
    // named in the reason) when the bundle has no such resource, or when there is no bundle. A
    // name that is there but cannot be read (a folder, a loop of links) is answered: its reader
    // says why.
    std::string pathForResource(std::string_view name, std::string_view extension) const;

    // Late-bound call: performs the operation named selector when this plug-in's class
    // registered it (addSelector), answering true; false when it did not. Why: a plug-in can
    // ask another one, whose header it never sees, for an operation of that class only (a
    // child view asking its container to "createPaths").
    bool performSelector(std::string_view selector);
    // Whether performSelector would find the operation.
    bool respondsToSelector(std::string_view selector) const;

protected:
    Plugin();
    // Makes operation reachable by name through performSelector; call in the constructor.
    // A second registration of the same name replaces the first.
    void addSelector(std::string name, std::function<void()> operation);

private:
    friend class PluginAccess;
    std::string className_;
    std::string bundlePath_;
    std::vector<std::pair<std::string, std::function<void()>>> selectors_;
};

#define CORVENA_ABI_STRING_(x) #x
#define CORVENA_ABI_STRING(x) CORVENA_ABI_STRING_(x)
#if defined(_GLIBCXX_USE_CXX11_ABI) && !_GLIBCXX_USE_CXX11_ABI
#define CORVENA_ABI_STRING_KIND "-oldstring"
#else
#define CORVENA_ABI_STRING_KIND ""
#endif

// The ABI tag: what a module was compiled against, as text. A hash of CorvenaApi's public
// headers and of the platform headers they include (written at build time into the generated
// CorvenaApi/AbiTag.h), then the compiler's C++ ABI version. A module whose tag differs from the
// host's is refused: any change of a public header, or another compiler ABI, refuses old modules.
inline constexpr const char kAbiTag[] =
    CORVENA_API_HEADERS_HASH "-abi" CORVENA_ABI_STRING(__GXX_ABI_VERSION) CORVENA_ABI_STRING_KIND;

// The layout of PluginEntry. Why: it stands first in the entry and never moves, so the registry
// can tell an entry of another layout (1: the entry of old modules, which held a version number
// and no tag) before it reads a field that may not be there.
inline constexpr int kEntryLayout = 2;

// What a module's entry point answers. Plain C types only: it crosses the module boundary.
// The strings are the module's own, alive while it is loaded.
struct PluginEntry {
    int layout;             // kEntryLayout
    const char* abiTag;     // kAbiTag of the headers the module was built against
    const char* className;
    PluginKind kind;
    Plugin* (*create)();  // a new instance; the caller owns it
};

// What only the registry (and the test helpers' makePlugin) may set on a plug-in: its class
// name and its bundle. A plug-in has no way to reach it.
class PluginAccess {
    friend class Registry;
    friend struct test::PluginMaker;
    static void setClassName(Plugin& plugin, std::string name) { plugin.className_ = std::move(name); }
    static void setBundlePath(Plugin& plugin, std::string path) { plugin.bundlePath_ = std::move(path); }
};

}  // namespace corvena

#define CORVENA_PLUGIN_ENTRY_SYMBOL "corvena_plugin_entry"

// Written once, after the class, in the plug-in's .cpp: the module's only exported symbol.
//   CORVENA_EXPORT_PLUGIN(Group_Minus, corvena::PluginKind::Function)
// The entry is a weak definition: a program that links several plug-ins' code at once (a
// benchmark) links without a clash, while each module still exports, and the registry still
// finds, its own.
#define CORVENA_EXPORT_PLUGIN(ClassName, Kind)                                                     \
    extern "C" __attribute__((visibility("default"), weak)) const ::corvena::PluginEntry*         \
    corvena_plugin_entry() {                                                                       \
        static const ::corvena::PluginEntry entry{                                                 \
            ::corvena::kEntryLayout, ::corvena::kAbiTag, #ClassName, Kind,                         \
            []() -> ::corvena::Plugin* { return new ClassName(); }};                               \
        return &entry;                                                                             \
    }
