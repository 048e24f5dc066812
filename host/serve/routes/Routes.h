#pragma once
// The server's routes as its table (Server.cpp) names them: each handler reads what the request
// names (RequestFields.h), asks the workspace on the host thread and answers; none touches the
// HTTP library. The server admits a request before any route sees it, and maps what a handler
// throws to a status in one place: Failure by its kind (refused 422, usage and input 400, the
// rest 500), NotFound 404, Conflict 409, memory 500.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DocumentEvents.h"
#include "Folder.h"
#include "HostThread.h"
#include "MidiOut.h"
#include "ProgressChannel.h"
#include "ReadCache.h"
#include "RequestFields.h"
#include "SoundCache.h"
#include "Workspace.h"
#include "serve/workspace/Recovery.h"

namespace corvena::host::serve {

// What a handler reads of a request.
struct Request {
    std::string path;  // as the request line gave it, e.g. "/api/open" or "/app.js"
    Body body;         // a POST's body (a JSON object); an empty object for a GET
    Query query;       // the query's parameters
};

// What a handler answers: a text or bytes with their type, how long the browser may keep them,
// and headers of their own; or a stream of chunks.
struct Answer {
    std::string body;
    std::string contentType = "application/json";
    std::string cacheControl = "no-store";
    std::vector<std::pair<std::string, std::string>> headers;
    // A stream: its next chunk (waiting for it), none once it has ended. body is unused then.
    std::function<std::optional<std::string>()> next;

    static Answer json(std::string text) {
        Answer a;
        a.body = std::move(text);
        return a;
    }
    static Answer bytes(std::string bytes, std::string contentType, std::string cacheControl,
                        std::vector<std::pair<std::string, std::string>> headers = {}) {
        Answer a;
        a.body = std::move(bytes);
        a.contentType = std::move(contentType);
        a.cacheControl = std::move(cacheControl);
        a.headers = std::move(headers);
        return a;
    }
    static Answer stream(std::string contentType, std::function<std::optional<std::string>()> next) {
        Answer a;
        a.contentType = std::move(contentType);
        a.next = std::move(next);
        return a;
    }
};

// The documents' revisions and files' state published to the pages (DocumentEvents), their
// folders watched, and first the documents' list the request threads answer (ReadCache), so a
// page told of a change reads it in the list it asks for next; on the host thread, after every
// task. Never throws.
void publishState(Workspace& workspace, DocumentEvents& events, ReadCache& reads);

// What the handlers reach of the server.
struct Context {
    HostThread& hostThread;
    std::unique_ptr<Workspace>& workspace;  // used on the host thread alone
    SoundCache& sounds;
    ProgressChannel& progress;
    const Folder& web;  // the page's files
    const Folder& folder;  // the documents' folder (read-only here: listings)
    Recovery& recovery;
    ReadCache& reads;                    // what the request threads answer without the host thread
    std::atomic<bool>& cancelRequested;  // the page asked the run going on to stop
    std::atomic<int>& running;           // runs going on (0 or 1: they take the host thread)
    std::atomic<bool>& stopping;         // the server stops: the run going on ends, no task begins
    DocumentEvents& events;              // the documents' state every page follows
    MidiPlayer* midiOut = nullptr;       // the MIDI port of --midi-out; none without

    void publishState() {
        if (workspace) serve::publishState(*workspace, events, reads);
    }

    // f(workspace) on the host thread, as a run the page may cancel (onHost otherwise).
    template <class F>
    auto onHostCancellable(F f) {
        return onHost([&](Workspace& w) {
            struct Running {
                Context& c;
                explicit Running(Context& c) : c(c) {
                    c.cancelRequested = false;
                    ++c.running;
                }
                ~Running() {
                    --c.running;
                    c.cancelRequested = false;
                }
            } running{*this};
            return f(w);
        });
    }

    // f(workspace) on the host thread, a task that may change the workspace; its answer, or its
    // exception rethrown here. After it, whatever it did, the unsaved edits are kept on disk
    // (Recovery::keep), what the request threads answer themselves is dropped (ReadCache::changed)
    // and the documents' list and state published anew (publishState); *after, when given, is
    // the generation then (what the task's answer may be kept at).
    template <class F>
    auto onHost(F f, std::uint64_t* after = nullptr) {
        return hostThread.call([&] {
            refuseWhileStopping();
            struct Keep {
                Context& c;
                std::uint64_t* after;
                ~Keep() {
                    try {
                        if (!c.workspace) return;
                        c.recovery.keep(c.workspace->documents());
                        const std::uint64_t generation = c.reads.changed();
                        if (after) *after = generation;
                    } catch (...) {
                    }
                    c.publishState();
                }
            } keep{*this, after};
            return f(*workspace);
        });
    }

    // f(workspace, generation) on the host thread, a task that changes nothing the request
    // threads answer themselves (a tile recorded, child views listed): what is kept stays, and
    // generation is the one the task read at (for ReadCache::keep). The unsaved edits are kept
    // on disk after it, as after every task.
    template <class F>
    auto onHostReading(F f) {
        return hostThread.call([&] {
            refuseWhileStopping();
            struct Keep {
                Context& c;
                ~Keep() {
                    try {
                        if (c.workspace) c.recovery.keep(c.workspace->documents());
                    } catch (...) {
                    }
                    c.publishState();
                }
            } keep{*this};
            return f(*workspace, reads.generation());
        });
    }

    // A task that would begin while the server stops is refused (its answer would reach no one).
    void refuseWhileStopping() const {
        if (stopping.load() || !workspace) throw Failure(ErrorKind::Output, "", "the server is stopping");
    }
};

using Handler = Answer (*)(const Request&, Context&);

struct Route {
    const char* method;  // "GET" or "POST"
    const char* path;    // a path, or a regular expression of paths
    Handler handler;
};

namespace routes {

// Documents and their history (routes/Documents.cpp).
Answer folder(const Request&, Context&);
Answer open(const Request&, Context&);
Answer recover(const Request&, Context&);
Answer documents(const Request&, Context&);
Answer events(const Request&, Context&);
Answer undo(const Request&, Context&);
Answer redo(const Request&, Context&);
Answer save(const Request&, Context&);
// Stacks and their tiles (routes/Stacks.cpp).
Answer stack(const Request&, Context&);
Answer tile(const Request&, Context&);
// Functions, runs and their dialogs (routes/Runs.cpp).
Answer functions(const Request&, Context&);
Answer run(const Request&, Context&);
Answer answer(const Request&, Context&);
Answer discard(const Request&, Context&);
Answer progress(const Request&, Context&);
Answer cancel(const Request&, Context&);
// Touch (routes/Touch.cpp).
Answer press(const Request&, Context&);
Answer color(const Request&, Context&);
Answer children(const Request&, Context&);
Answer select(const Request&, Context&);
Answer move(const Request&, Context&);
Answer deleteSelection(const Request&, Context&);
Answer duplicateSelection(const Request&, Context&);
// Notes edited as notes (routes/Notes.cpp): the list, and each edit at its own address.
Answer notes(const Request&, Context&);
Answer editNotes(const Request&, Context&);
// Sound and downloads (routes/Sound.cpp).
Answer sound(const Request&, Context&);
Answer exportDocuments(const Request&, Context&);
// Playback to the MIDI port of --midi-out (routes/MidiOut.cpp).
Answer midiState(const Request&, Context&);
Answer midiPlay(const Request&, Context&);
Answer midiStop(const Request&, Context&);
// The page's own files (routes/Page.cpp).
Answer pageFile(const Request&, Context&);

}  // namespace routes

}  // namespace corvena::host::serve
