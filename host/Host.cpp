#include "Host.h"
#include "FileKind.h"
#include "Pitches.h"
#include "Suggest.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "CorvenaApi/Document.h"
#include "CorvenaApi/Names.h"
#include "platform/text/Files.h"

namespace corvena::host {

namespace fs = std::filesystem;

// There is no default label, so a compiler that checks switches over enums can point out a kind
// added later. At run time such a kind leaves the switch and gives kUsage, as the four grouped
// kinds do.
int exitCodeFor(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::Refused: return kRefused;
    case ErrorKind::Module: return kModule;
    case ErrorKind::Usage:
    case ErrorKind::Input:
    case ErrorKind::Output:
    case ErrorKind::OutOfMemory: break;
    }
    return kUsage;
}

// -- Host -----------------------------------------------------------------------------------

Host::Host(std::string executablePath) : executablePath_(std::move(executablePath)) {}

std::string Host::defaultBundleDirectory() const {
    // bin/corvena -> lib/corvena, in the build tree and installed alike.
    const fs::path exe(executablePath_);
    // The path is built from the text alone and not looked up on disk: /opt/x/bin/corvena gives
    // /opt/x/lib/corvena, while a bare "corvena" has no parents and gives the relative
    // lib/corvena.
    return (exe.parent_path().parent_path() / "lib" / "corvena").string();
}

std::vector<Host::SearchFolder> Host::searchPath() const {
    std::vector<SearchFolder> folders;
    const auto add = [&](std::string path, std::string origin) {
        std::error_code ec;
        std::string skipped;
        if (!fs::path(path).is_absolute()) skipped = "not an absolute path";
        else if (!fs::is_directory(path, ec)) skipped = "no such folder";
        folders.push_back({std::move(path), std::move(origin), std::move(skipped)});
    };
    if (const char* list = std::getenv("CORVENA_PLUGIN_PATH")) {
        // Empty entries name nothing (in other search paths they mean the working folder).
        std::string_view rest(list);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty()) add(std::string(entry), "CORVENA_PLUGIN_PATH");
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data && *data == '/') add((fs::path(data) / "corvena" / "plugins").string(), "the user's folder");
    else if (home && *home == '/') add((fs::path(home) / ".local" / "share" / "corvena" / "plugins").string(), "the user's folder");
    return folders;
}

std::vector<std::string> Host::bundleDirectories() const {
    std::vector<std::string> folders;
    std::vector<fs::path> seen;
    const auto add = [&](const std::string& folder) {
        // A folder named twice (the default one given again) is loaded once.
        std::error_code ec;
        fs::path same = fs::weakly_canonical(folder, ec);
        if (ec) same = fs::path(folder).lexically_normal();
        if (std::find(seen.begin(), seen.end(), same) != seen.end()) return;
        seen.push_back(same);
        folders.push_back(folder);
    };
    if (!noDefaultBundles) {
        add(defaultBundleDirectory());
        for (const auto& folder : searchPath())
            if (folder.skipped.empty()) add(folder.path);
    }
    for (const auto& folder : bundleFolders) add(folder);
    return folders;
}

std::string Host::examplesDirectory() const {
    const fs::path exe(executablePath_);
    const fs::path installed = exe.parent_path().parent_path() / "share" / "corvena" / "examples";
    std::error_code ec;
    // With an error code the test does not throw, and a folder that cannot be examined counts as
    // absent.
    if (fs::is_directory(installed, ec)) return installed.string();
#ifdef CORVENA_SOURCE_DIR
    return (fs::path(CORVENA_SOURCE_DIR) / "examples").string();
#else
    return installed.string();
#endif
}

std::string Host::generatedExamplesDirectory() const {
    const fs::path exe(executablePath_);
    return (exe.parent_path().parent_path() / "share" / "corvena" / "examples-generated").string();
}

std::string Host::webDirectory() const {
    const fs::path exe(executablePath_);
    return (exe.parent_path().parent_path() / "share" / "corvena" / "web").string();
}

Registry& Host::registry() {
    // Changes to bundleFolders or noDefaultBundles after this point have no effect, because the
    // folders are read only while registry_ is null.
    if (!registry_) {
        registry_ = std::make_unique<Registry>();
        for (const auto& folder : bundleDirectories()) {
            auto refused = registry_->loadBundleDirectory(folder);
            refusals_.insert(refusals_.end(), std::make_move_iterator(refused.begin()),
                             std::make_move_iterator(refused.end()));
        }
    }
    return *registry_;
}

const std::vector<Refusal>& Host::refusals() {
    // Called for its effect: without it the list would be empty until something else had loaded
    // the modules.
    registry();
    return refusals_;
}

const Refusal* Host::refusalFor(const std::string& className) {
    // The pointer returned points into refusals_, which grows only during that first load, so it
    // stays valid for later calls on this Host.
    for (const auto& r : refusals())
        if (r.className == className) return &r;
    return nullptr;
}

std::shared_ptr<Function> Host::createFunction(const std::string& className) {
    auto& reg = registry();
    if (const auto* refusal = refusalFor(className)) throw Failure(refusal->error);
    const auto* info = reg.find(className);
    if (!info)
        throw Failure(ErrorKind::Usage, {}, fmt::format("unknown function {}{} (corvena list shows the plug-ins)", className,
                                                          didYouMean(className, classNamesOfKind(reg, PluginKind::Function))));
    if (info->kind != PluginKind::Function)
        throw Failure(ErrorKind::Usage, {}, fmt::format("{} is a {}, not a function", className, nameForKind(info->kind)));
    Error error;
    auto function = reg.createAs<Function>(className, &error);
    if (!function) throw Failure(error);
    function->setMainController(mainController_);
    mainController_.setQuiet(quiet);
    // An alert about a frequency, for inputs whose events carry "pitchF" alone, names the step
    // that sets it.
    mainController_.alertFollower = [this, made = std::weak_ptr<Function>(function)](const std::string& alert) {
        const auto shown = made.lock();
        if (!shown || alert.find("frequency") == std::string::npos) return;
        if (const std::string hint = pitchStepHint(*shown); !hint.empty()) mainController_.note(hint);
    };
    function->init();
    return function;
}

Host::Description Host::describe(const ModuleInfo& info) {
    Description description;
    Error error;
    const auto plugin = registry().create(info.className, &error);
    if (!plugin) {
        description.failure = error;
        return description;
    }
    // Read before init, so the summary is kept beside the failure when init throws; inputs is then
    // left empty.
    description.summary = plugin->summary();
    if (auto* function = dynamic_cast<Function*>(plugin.get())) {
        try {
            function->init();
            for (const auto& d : function->inputDescriptors())
                if (d.type != types::empty) description.inputs.push_back(fmt::format("{} ({})", d.purpose, d.type));
        } catch (const Failure& failure) {
            description.failure = failure.error();
        }
    }
    return description;
}

ObjectRef Host::readDocument(const std::string& path) const {
    Error error;
    // The file's kind is examined only after reading has failed, so a good document skips that
    // step.
    auto object = corvena::readDocumentFile(path, &error);
    if (object) return object;
    // A file of another kind is named as what it is, rather than by the fault met in it.
    if (auto other = notADocument(path)) throw Failure(*other);
    throw Failure(error);
    return object;
}

void Host::writeDocument(const CorvenaObject& object, const std::string& path, bool pretty) const {
    // A command's result is a document of events, even when it holds none.
    writeOutput(path, [&](const ns::ByteSink& sink) { corvena::writeDocument(object, pretty, sink, true); });
}

void Host::writeOutput(const std::string& path, const ns::ByteProducer& produce) const {
    Error error;
    const bool written = path.empty() || path == "-" ? ns::writeToDescriptor(STDOUT_FILENO, produce, "standard output", &error)
                                                      : ns::writeFileAtomically(path, produce, &error);
    if (!written) throw Failure(error);
}

void Host::writeOutput(const std::string& path, std::string_view bytes) const {
    Error error;
    const bool written = path.empty() || path == "-" ? ns::writeToDescriptor(STDOUT_FILENO, bytes, "standard output", &error)
                                                      : ns::writeFileAtomically(path, bytes, &error);
    if (!written) throw Failure(error);
}

void Host::refuseBinaryToTerminal(const std::string& path, std::string_view what, std::string_view example) const {
    // Only a terminal is refused: isatty answers 0 for a pipe or a redirected file. writeOutput
    // makes no such test, so a command with binary output has to call this first.
    if (path == "-" && ::isatty(STDOUT_FILENO))
        throw Failure(ErrorKind::Usage, {},
                      fmt::format("--output -: standard output is a terminal, and {} is binary: redirect it "
                                  "(> {}) or give --output {}",
                                  what, example, example));
}

}  // namespace corvena::host
