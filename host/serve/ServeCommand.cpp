// corvena serve: the editor in a browser. Serves a folder's documents to a page on 127.0.0.1 that
// shows them as stacked layers, runs functions through their dialogs as forms, undoes and saves.

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>
#include <memory>

#include <fmt/format.h>

#include "Host.h"
#include "Server.h"

namespace corvena::host {

namespace {

struct ServeCommandOptions {
    std::string folder;
    int port = 0;
    bool midiOut = false;
    serve::MidiOutOptions midi;
    bool mpe = false;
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
    if (options.midiOut) {
        serveOptions.midiOut = options.midi;
        serveOptions.midiOut->mapping = options.mpe ? ChannelMapping::Mpe : ChannelMapping::Rotation;
    }
    serve::Server server(host, serveOptions);
    server.start();
    std::cout << server.address() << std::endl;
    if (!host.quiet)
        std::cerr << fmt::format("corvena: serving {} on 127.0.0.1:{}: open the address above; Ctrl+C stops\n", options.folder,
                                 server.port());
    if (!host.quiet && options.midiOut)
        std::cerr << fmt::format("corvena: Space in the page plays to the MIDI port {}{}\n", options.midi.client + ":out",
                                 options.midi.connect.empty() ? " (connect it to a synthesiser: jack_connect, or a patchbay)" : "");
    const std::vector<serve::Recovery::File> found = server.recoveryFiles();
    if (!found.empty()) {
        std::cerr << "corvena: unsaved edits recovered from an earlier session (the page's Open offers them):\n";
        for (const auto& f : found)
            std::cerr << fmt::format("  {}  {}\n", f.path, f.original.empty() ? "(a document without a file)" : "of " + f.original);
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // The unsaved edits are on disk already (kept after every task the host thread ran): say where.
    const std::vector<serve::Recovery::File> unsaved = server.unsaved();
    if (unsaved.empty()) {
        std::cerr << "corvena: stopping; no unsaved edits\n";
    } else {
        std::cerr << "corvena: stopping; unsaved edits kept in recovery files (the next corvena serve of the folder offers them):\n";
        for (const auto& f : unsaved) std::cerr << fmt::format("  {}  {}\n", f.name, f.path);
    }
    // Stopping waits for what is in flight a moment alone: a plug-in call can hold the host thread
    // for minutes, and a second signal ends at once.
    std::mutex mutex;
    std::condition_variable done;
    bool stopped = false;
    std::thread stopper([&] {
        server.stop();
        std::lock_guard lock(mutex);
        stopped = true;
        done.notify_all();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    bool again = false;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            if (done.wait_for(lock, std::chrono::milliseconds(20), [&] { return stopped; })) break;
        }
        const timespec none{0, 0};
        again = sigtimedwait(&stopSignals, nullptr, &none) > 0;
        if (again || std::chrono::steady_clock::now() >= deadline) break;
    }
    {
        std::lock_guard lock(mutex);
        if (!stopped) {
            if (!again) std::cerr << "corvena: stopped while a plug-in call was running (its result is lost)\n";
            std::cerr.flush();
            std::fflush(nullptr);
            std::_Exit(again ? 128 + SIGINT : kDone);
        }
    }
    stopper.join();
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
        ->check(CLI::Validator(
            [](const std::string& text) -> std::string {
                const bool digits = !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
                if (digits && std::stoi(text) <= 65535) return {};
                return fmt::format("the port is a number from 1 to 65535 (or 0: a free one), not \"{}\"", text);
            },
            "PORT"))
        ->type_name("PORT");
    auto* midiOut = cmd->add_flag("--midi-out", options->midiOut,
                                  "Space in the page plays to a JACK MIDI output port (as corvena perform), not the browser's audio");
    cmd->add_option("--midi-port", options->midi.client, "With --midi-out: the name of corvena's JACK client; its MIDI port is NAME:out")
        ->type_name("NAME")
        ->capture_default_str()
        ->needs(midiOut);
    cmd->add_option("--connect", options->midi.connect, "With --midi-out: connect the port to this MIDI input at the start (repeatable)")
        ->type_name("CLIENT:PORT")
        ->needs(midiOut);
    cmd->add_flag("--mpe", options->mpe, "With --midi-out: an MPE lower zone (manager channel 1, members 2 to 16) instead of the rotation")
        ->needs(midiOut);
    cmd->footer("Prints the address to open, http://127.0.0.1:PORT/#token=..., on standard output: the token is\n"
                "the session's, and every request of the page carries it. Only 127.0.0.1 is listened on; modules\n"
                "are loaded from the default folder and --bundles only, never from DIR. Ctrl+C stops the server\n"
                "within a second, whatever runs; the unsaved edits are kept in hidden recovery files beside\n"
                "their documents (.NAME.recovered.json), which the next corvena serve of DIR offers.\n"
                "With --midi-out, Space plays the tab's document to the JACK MIDI port NAME:out, the messages of corvena\n"
                "perform (a JACK server must run; none is started), the cursor following the port's clock; Space again,\n"
                "or stopping the server, ends every note and centres the bends.\n"
                "Exit codes: 0 stopped; 2 usage error (DIR no folder, the port taken, no JACK server for --midi-out);\n"
                "3 a module cannot be loaded.");
    cmd->callback([&host, &exitCode, options] { exitCode = serveFolder(host, *options); });
}

}  // namespace corvena::host
