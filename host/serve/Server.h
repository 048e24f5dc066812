#pragma once
// corvena serve's HTTP server: the page (plain files of the web folder) and its API under /api/,
// on 127.0.0.1 only.
//
// What it lets in: a request whose Host is the address it listens on (a page of another name
// that resolves to this machine is refused: DNS rebinding), with no Origin or the page's own
// (no CORS headers are ever sent), and for /api/ the session's token in the X-Corvena-Token
// header, compared in constant time. The token is 128 random bits, given to the user in the
// address's fragment (never sent in a request line, so never in a log or a Referer). Bodies are
// limited in size, reads and writes in time; every answer carries a Content-Security-Policy that
// allows the page's own files alone.
//
// Threads: the library's threads parse requests and wait for the host thread (HostThread.h),
// which owns the workspace and makes every plug-in call; what needs none (the documents' list,
// tiles and layouts kept since the last change: ReadCache.h) they answer themselves.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Host.h"
#include "MidiOut.h"
#include "Workspace.h"
#include "serve/workspace/Recovery.h"

namespace corvena::host::serve {

struct ServeOptions {
    std::string folder;             // the documents' folder
    std::string webFolder;          // the page's files
    int port = 0;                   // 0: a free port
    std::size_t bodyLimit = 1 << 20;
    int timeoutSeconds = 10;        // reading a whole request; each write of an answer
    std::size_t unadmittedLimit = 8;  // connections open before any request of theirs was admitted
    WorkspaceOptions workspace;
    std::optional<MidiOutOptions> midiOut;  // the page plays to this JACK MIDI port, not the browser's audio
};

class Server {
public:
    // Failure (Usage) when folder or webFolder is no folder; with midiOut, as corvena perform's
    // when no JACK server runs or a port cannot be connected.
    Server(Host& host, ServeOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 and serves on threads of its own. Failure (Usage) when the port cannot be had.
    void start();
    // Ends the progress streams, cancels the run going on (at the next progress it reports; its
    // inputs stay as they were), refuses the tasks that would begin after it, stops serving and
    // joins its threads; the host thread ends last.
    void stop();

    // The documents with unsaved edits now, and their recovery files (any thread, at any time:
    // what the host thread last kept).
    std::vector<Recovery::File> unsaved() const;
    // The recovery files in the folder.
    std::vector<Recovery::File> recoveryFiles() const;

    int port() const;
    const std::string& token() const;
    // "http://127.0.0.1:PORT/#token=TOKEN": what the user opens.
    std::string address() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// 128 random bits as 32 hexadecimal digits, from the system's random source (getrandom).
std::string newToken();
// Whether a and b are equal, in a time that depends on their lengths alone.
bool equalInConstantTime(const std::string& a, const std::string& b);

}  // namespace corvena::host::serve
