// corvena serve: the editor in a browser. Serves a folder's documents to a page on 127.0.0.1 that
// shows them as stacked layers, runs functions through their dialogs as forms, undoes and saves.

#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <memory>

#include <fmt/format.h>

#include "Host.h"
#include "Server.h"

namespace corvena::host {

namespace {

struct ServeCommandOptions {
    std::string folder;
    int port = 0;
};

int serveFolder(Host& host, const ServeCommandOptions& options) {
    // Interrupts and terminations wait for this thread alone (blocked before any thread starts,
    // so every thread made from here on inherits the mask).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    serve::ServeOptions serveOptions;
    serveOptions.folder = options.folder;
    serveOptions.webFolder = host.webDirectory();
    serveOptions.port = options.port;
    serve::Server server(host, serveOptions);
    server.start();
    std::cout << server.address() << std::endl;
    if (!host.quiet)
        std::cerr << fmt::format("corvena: serving {} on 127.0.0.1:{}: open the address above; Ctrl+C stops\n", options.folder,
                                 server.port());
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    return kDone;
}

}  // namespace

void addServeCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<ServeCommandOptions>();
    auto* cmd = app.add_subcommand("serve", "Edit a folder's documents in a browser: layers, functions through their dialogs, undo, save");
    cmd->add_option("folder", options->folder, "The folder of documents (only files inside it are read or written)")
        ->required()
        ->type_name("DIR");
    cmd->add_option("--port", options->port, "Listen on this port of 127.0.0.1 (default: a free one)")
        ->check(CLI::Range(0, 65535))
        ->type_name("PORT");
    cmd->footer("Prints the address to open, http://127.0.0.1:PORT/#token=..., on standard output: the token is\n"
                "the session's, and every request of the page carries it. Only 127.0.0.1 is listened on; modules\n"
                "are loaded from the default folder and --bundles only, never from DIR. Ctrl+C stops the server.\n"
                "Exit codes: 0 stopped; 2 usage error (DIR no folder, the port taken); 3 a module cannot be loaded.");
    cmd->callback([&host, &exitCode, options] { exitCode = serveFolder(host, *options); });
}

}  // namespace corvena::host
