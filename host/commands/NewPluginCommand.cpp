// corvena new-plugin KIND NAME --into DIR: the folder of a new plug-in outside the tree, written
// by the scaffold script installed beside the command, once the name is known to be free.

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "Host.h"
#include "Messages.h"

extern char** environ;

namespace corvena::host {

namespace {

namespace fs = std::filesystem;

struct NewPluginOptions {
    std::string kind;
    std::string name;
    std::string into;
};

// The scaffold script: share/corvena/new-plugin beside the command's folder, in the build tree
// and installed alike.
std::string scaffoldScript(const Host& host) { return (fs::path(host.webDirectory()).parent_path() / "new-plugin").string(); }

int newPlugin(Host& host, const NewPluginOptions& options) {
    // A class already loaded (a built-in, or one of the search path's) would be refused as a
    // duplicate by the next command: the name is refused now instead.
    for (const auto& module : host.registry().modules())
        if (module.className == options.name)
            throw Failure(ErrorKind::Usage, "new-plugin",
                          fmt::format("the name {} is taken: a plug-in of that class is loaded from {} (choose another name)",
                                      options.name, printable(module.path)));
    for (const auto& refusal : host.refusals())
        if (refusal.className == options.name)
            throw Failure(ErrorKind::Usage, "new-plugin",
                          fmt::format("the name {} is taken: {} (choose another name)", options.name, refusal.error.message()));
    const std::string script = scaffoldScript(host);
    std::error_code ec;
    if (!fs::is_regular_file(script, ec)) throw Failure(ErrorKind::Usage, script, "the scaffold script is not installed");
    // The script is started as a program of its own, its arguments passed as they are: no shell
    // reads them.
    std::vector<std::string> args{script, options.kind, options.name, "--into", options.into};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int failed = ::posix_spawn(&pid, script.c_str(), nullptr, nullptr, argv.data(), environ); failed != 0)
        throw Failure(ErrorKind::Usage, script, fmt::format("cannot start: {}", std::strerror(failed)));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw Failure(ErrorKind::Usage, script, fmt::format("cannot wait for it: {}", std::strerror(errno)));
    return WIFEXITED(status) ? WEXITSTATUS(status) : kUsage;
}

}  // namespace

void addNewPluginCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<NewPluginOptions>();
    auto* cmd = app.add_subcommand("new-plugin", "Write the folder of a new plug-in (its class, entry and a test) to build against the SDK");
    withChoices(host,
                cmd->add_option("kind", options->kind, "The plug-in's kind"),
                {"Functions", "ContainerViews", "ChildViews", "Players", "Function", "ContainerView", "ChildView", "Player"})
        ->required()
        ->type_name("KIND");
    cmd->add_option("name", options->name, "Its class name, a C++ identifier no loaded plug-in has")->required()->type_name("NAME");
    cmd->add_option("--into", options->into, "The folder of your plug-ins: NAME goes to DIR/KIND/NAME/, beside DIR/CMakeLists.txt")
        ->required()
        ->type_name("DIR");
    cmd->footer(
        "Writes DIR/KIND/NAME/ (NAME.h, NAME.cpp, NAME_test.cpp), and DIR/CMakeLists.txt when DIR has none: a\n"
        "project that builds every DIR/KIND/NAME/ against the installed SDK (find_package(CorvenaApi)). It builds,\n"
        "loads and passes corvena check as written; its test fails until you write it. A name a loaded plug-in\n"
        "has (a built-in such as Group_Minus, or one of the search path's) is refused.\n"
        "Exit codes: 0 written; 1 the folder exists; 2 usage error, a name taken or no class name.");
    cmd->callback([&host, &exitCode, options] { exitCode = newPlugin(host, *options); });
}

}  // namespace corvena::host
