#include "Server.h"

#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "Connections.h"
#include "DocumentEvents.h"
#include "Folder.h"
#include "HostThread.h"
#include "Json.h"
#include "ProgressChannel.h"
#include "ReadCache.h"
#include "SoundCache.h"
#include "routes/Routes.h"
#include "serve/workspace/OpenDocuments.h"
#include "serve/workspace/Stacks.h"

namespace corvena::host::serve {

namespace {

constexpr const char* kTokenHeader = "X-Corvena-Token";

// The page's own files alone: no inline script or style, no other origin, no frames.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; media-src 'self' blob:; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string kindName(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::Usage: return "usage";
    case ErrorKind::Input: return "input";
    case ErrorKind::Output: return "output";
    case ErrorKind::OutOfMemory: return "out of memory";
    case ErrorKind::Refused: return "refused";
    case ErrorKind::Module: return "module";
    }
    // Reached only by a value outside the enumerators: the switch has no default, so a compiler
    // that warns about switches can point at a kind left out.
    return "usage";
}

// The status of a failure of kind: a refusal by a plug-in 422, what the page asked wrongly 400,
// what the server could not do 500.
int statusFor(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::Refused: return 422;
    case ErrorKind::Usage:
    case ErrorKind::Input: return 400;
    case ErrorKind::Output:
    case ErrorKind::OutOfMemory:
    case ErrorKind::Module: return 500;
    }
    return 500;
}

// Usable after a handler has already set headers: httplib's set_header adds an entry rather than
// replacing one, so an earlier Cache-Control has to go first or both would be sent. set_content
// replaces an earlier body and its type.
void answerError(httplib::Response& res, int status, const std::string& kind, const std::string& message) {
    res.status = status;
    res.headers.erase("Cache-Control");
    res.set_header("Cache-Control", "no-store");
    res.set_content(json::Object().add("error", message).add("kind", kind).text(), "application/json");
}

// The most ranges one request is answered: more, once those that overlap or touch are merged,
// and the whole is answered instead (as a request without Range), never a part many times over.
constexpr std::size_t kMaxRanges = 16;

void limitRanges(httplib::Ranges& ranges) {
    if (ranges.size() <= 1) return;
    // A suffix ("-500") has no start until the length is known: with other ranges, the whole.
    for (const auto& [first, last] : ranges)
        if (first < 0) {
            ranges.clear();
            return;
        }
    std::sort(ranges.begin(), ranges.end());
    httplib::Ranges merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && (merged.back().second < 0 || r.first <= merged.back().second + 1)) {
            auto& last = merged.back().second;
            if (last >= 0) last = r.second < 0 ? -1 : std::max(last, r.second);
            continue;
        }
        merged.push_back(r);
    }
    ranges = merged.size() > kMaxRanges ? httplib::Ranges() : std::move(merged);
}

}  // namespace

std::string newToken() {
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop
    // continues from where it got to.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Failure(ErrorKind::Output, "getrandom", std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    std::string hex;
    // Two digits per byte, with a leading zero (10 gives "0a"), so the token has 32 characters
    // whatever the bytes are.
    for (const unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

bool equalInConstantTime(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    // The differences of all bytes are gathered by OR and judged at the end, so the time taken
    // does not tell where the first difference lies. 'a' against 'b' leaves 0x03, and no later
    // byte can clear it. Unequal lengths return early.
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

namespace {

ConnectionLimits limitsOf(const ServeOptions& options) {
    ConnectionLimits limits;
    limits.requestSeconds = limits.writeSeconds = options.timeoutSeconds;
    limits.unadmittedLimit = options.unadmittedLimit;
    return limits;
}

// Why 127.0.0.1:port cannot be listened on, as the system says it: a socket bound there alone, as
// the server's is (SO_REUSEADDR, never SO_REUSEPORT).
std::string whyNotListening(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return std::strerror(errno);
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string why;
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(sock, 1) != 0) {
        const int error = errno;
        why = error == EADDRINUSE ? "the port is in use (another corvena serve, or another program, listens there)"
              : error == EACCES   ? "permission denied (ports below 1024 are the system's)"
                                  : std::strerror(error);
    }
    ::close(sock);
    return why.empty() ? "the system refused it" : why;
}

}  // namespace

struct Server::Impl {
    // Members are initialised in the order of their declaration, so options is filled before
    // folder and web read from it; the parameter o has been moved from by then. Either folder
    // throws when its path is no folder.
    Impl(Host& host, ServeOptions o)
        : host(host), options(std::move(o)), folder(options.folder), web(options.webFolder), token(newToken()) {}

    Host& host;
    ServeOptions options;
    Folder folder;
    Folder web;
    std::string token;
    int port = 0;
    std::string hostHeader;  // "127.0.0.1:PORT"
    GuardedServer http{limitsOf(options)};
    std::thread listener;
    ProgressChannel progress;
    std::unique_ptr<HostThread> hostThread;
    std::unique_ptr<Workspace> workspace;  // made, used and dropped on the host thread
    std::unique_ptr<SoundCache> sounds;
    std::unique_ptr<Recovery> recovery;
    ReadCache reads{options.workspace.tileCacheBytes};
    std::unique_ptr<MidiPlayer> midiOut;  // with --midi-out
    std::unique_ptr<DocumentEvents> events;  // after the host thread: its watcher calls it
    std::atomic<bool> stopped{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> cancelRequested{false};
    std::atomic<int> running{0};

    std::unique_ptr<Context> context;  // what the routes reach, once the above are made

    // The one way into a route: the request read, the handler called, its answer written; a
    // failure it throws answered with its status (what else it throws reaches the exception
    // handler).
    void answer(const Route& route, const httplib::Request& req, httplib::Response& res) {
        try {
            const Request request{req.path, std::string_view(route.method) == "POST" ? Body::parse(req.body) : Body(), Query(req.params)};
            write(route.handler(request, *context), res);
        } catch (const Failure& failure) {
            answerError(res, statusFor(failure.error().kind), kindName(failure.error().kind), failure.what());
        } catch (const NotFound& e) {
            answerError(res, 404, "not found", e.what());
        } catch (const StaleRevision& e) {
            answerError(res, 409, "stale", e.what());
        } catch (const Conflict& e) {
            answerError(res, 409, "conflict", e.what());
        } catch (const std::bad_alloc&) {
            answerError(res, 500, "out of memory", "out of memory");
        }
    }

    static void write(Answer answer, httplib::Response& res) {
        res.set_header("Cache-Control", answer.cacheControl);
        for (const auto& [name, value] : answer.headers) res.set_header(name, value);
        if (!answer.next) {
            res.set_content(answer.body, answer.contentType);
            return;
        }
        res.set_chunked_content_provider(answer.contentType, [next = std::move(answer.next)](std::size_t, httplib::DataSink& sink) {
            const std::optional<std::string> chunk = next();
            if (!chunk) {
                sink.done();
                return false;
            }
            return sink.write(chunk->data(), chunk->size());
        });
    }

    // What a request's framing asks of the server, refused before its body is read: a body
    // longer than the limit (by its Content-Length), a POST without one (it would be read until
    // the read timeout) or in chunks (the page never sends one).
    bool admitBody(const httplib::Request& req, httplib::Response& res) const {
        if (req.method != "POST" && req.method != "PUT" && req.method != "PATCH") return true;
        if (req.has_header("Transfer-Encoding")) {
            answerError(res, 411, "usage", "a body in chunks is refused: send it whole, with its Content-Length");
            return false;
        }
        if (!req.has_header("Content-Length")) {
            answerError(res, 411, "usage", "a POST without a Content-Length is refused");
            return false;
        }
        const std::string length = req.get_header_value("Content-Length");
        std::size_t n = 0;
        bool digits = !length.empty() && length.size() <= 19;
        for (const char ch : length) {
            if (ch < '0' || ch > '9') digits = false;
            else n = n * 10 + static_cast<std::size_t>(ch - '0');
        }
        if (!digits) {
            answerError(res, 400, "usage", fmt::format("Content-Length \"{}\" is no length", length));
            return false;
        }
        if (n > options.bodyLimit) {
            answerError(res, 413, "usage", fmt::format("a body of {} bytes is over the limit of {} bytes", n, options.bodyLimit));
            return false;
        }
        return true;
    }

    httplib::Server::HandlerResponse admit(const httplib::Request& req, httplib::Response& res) const {
        if (req.get_header_value("Host") != hostHeader) {
            answerError(res, 403, "refused", fmt::format("refused: the request is addressed to \"{}\", not to {}",
                                                         req.get_header_value("Host"), hostHeader));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + hostHeader) {
            answerError(res, 403, "refused", fmt::format("refused: a request from the page of \"{}\"", req.get_header_value("Origin")));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.path.rfind("/api/", 0) == 0 && !equalInConstantTime(req.get_header_value(kTokenHeader), token)) {
            answerError(res, 401, "refused",
                        req.has_header(kTokenHeader) ? "refused: a wrong token" : "refused: no token (open the address corvena serve printed)");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!admitBody(req, res)) {
            res.set_header("Connection", "close");  // the body announced is not read
            return httplib::Server::HandlerResponse::Handled;
        }
        // The library answers the ranges after the route; this request is its own (non-const
        // where the library made it), so they are cut to what may be answered here.
        limitRanges(const_cast<httplib::Ranges&>(req.ranges));
        GuardedServer::admitted();
        return httplib::Server::HandlerResponse::Unhandled;
    }

    void addRoutes();
};

void Server::Impl::addRoutes() {
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return admit(req, res); });
    // What the library answers of its own (a body it could not read, no route) gets a message too.
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const std::string message = res.status == 413 ? "the body is over the limit"
                                    : res.status == 404 ? "nothing is there"
                                    : res.status == 416 ? "the range is not within what was asked for"
                                                        : fmt::format("the request could not be read ({})", res.status);
        answerError(res, res.status, res.status == 404 ? "not found" : "usage", message);
        return httplib::Server::HandlerResponse::Handled;
    }));
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        std::string message = "the server failed";
        try {
            if (e) std::rethrow_exception(e);
        } catch (const Failure& f) {
            answerError(res, statusFor(f.error().kind), kindName(f.error().kind), f.what());
            return;
        } catch (const std::exception& x) {
            message = x.what();
        } catch (...) {
        }
        answerError(res, 500, "output", message);
    });

    // Every route, in the order they are tried: POST bodies are JSON objects, GET parameters in the query.
    static const Route table[] = {
        {"GET", "/api/folder", &routes::folder},            // the folder's entries at ?path=
        {"POST", "/api/open", &routes::open},               // a document of the folder opened
        {"POST", "/api/recover", &routes::recover},         // a recovery file opened as its original, modified
        {"GET", "/api/documents", &routes::documents},      // the documents open
        {"GET", "/api/events", &routes::events},            // their revisions once they change (waits 25 s at most)
        {"POST", "/api/undo", &routes::undo},               // a document one step back in its history
        {"POST", "/api/redo", &routes::redo},               // ... and forward
        {"POST", "/api/save", &routes::save},               // a document written to its file or another
        {"POST", "/api/stack", &routes::stack},             // the layout of the stack of documents at a zoom
        {"GET", "/api/tile", &routes::tile},                // a tile's PNG
        {"GET", "/api/functions", &routes::functions},      // the functions and their inputs
        {"POST", "/api/run", &routes::run},                 // a function run, or its dialog to answer
        {"POST", "/api/answer", &routes::answer},           // a run's dialog answered
        {"POST", "/api/discard", &routes::discard},         // a run's dialog closed without a button
        {"GET", "/api/progress", &routes::progress},        // the progress of what runs (waits a second at most)
        {"POST", "/api/cancel", &routes::cancel},           // the run going on asked to stop
        {"POST", "/api/press", &routes::press},             // a press of the mouse on a row's layer
        {"POST", "/api/color", &routes::color},             // the colour chosen in the panel a press opened
        {"GET", "/api/children", &routes::children},        // where a row's child views are
        {"POST", "/api/select", &routes::select},           // child views selected
        {"POST", "/api/move", &routes::move},               // a child view moved (a drag committed)
        {"POST", "/api/delete", &routes::deleteSelection},  // the selection deleted by the layer
        {"POST", "/api/duplicate", &routes::duplicateSelection},  // ... or duplicated
        {"GET", "/api/notes", &routes::notes},              // a row's notes (and whole events, to copy)
        {"POST", R"(/api/notes/(move|stretch|add|delete|duplicate|paste|set))", &routes::editNotes},  // notes edited, one step each
        {"GET", "/api/sound", &routes::sound},              // a document's WAV
        {"GET", "/api/export", &routes::exportDocuments},   // a file made of documents, to download
        {"GET", "/api/midi", &routes::midiState},           // the MIDI port's playback (--midi-out), polled while it plays
        {"POST", "/api/midi/play", &routes::midiPlay},      // ... a document played to it from a time
        {"POST", "/api/midi/stop", &routes::midiStop},      // ... and stopped
        {"GET", R"(/[A-Za-z0-9._/-]*)", &routes::pageFile}, // the page's own files (last: any path)
    };
    context = std::make_unique<Context>(Context{*hostThread, workspace, *sounds, progress, web, folder, *recovery, reads, cancelRequested, running, stopping, *events});
    context->midiOut = midiOut.get();
    for (const Route& route : table) {
        const auto handler = [this, &route](const httplib::Request& req, httplib::Response& res) { answer(route, req, res); };
        if (std::string_view(route.method) == "POST") http.Post(route.path, handler);
        else http.Get(route.path, handler);
    }
}

Server::Server(Host& host, ServeOptions options) : impl_(std::make_unique<Impl>(host, std::move(options))) {
    Impl& m = *impl_;
    m.folder.removeLeftovers();  // new files of saves that a killed server left behind
    m.recovery = std::make_unique<Recovery>(m.host, m.folder);
    if (m.options.midiOut) m.midiOut = std::make_unique<MidiPlayer>(*m.options.midiOut);
    m.hostThread = std::make_unique<HostThread>();
    m.hostThread->call([&m] {
        m.host.mainController().setQuiet(true);
        m.host.mainController().setAlertsShown(false);
        m.host.mainController().progressListener = [&m](const std::string& title, int percent, bool shown) {
            m.progress.publish(json::Object().add("title", title).add("percent", percent).add("shown", shown).text());
            // A plug-in that reports progress is where a cancelled run can stop: the exception
            // unwinds its perform to Runs, which puts the inputs back. A stop cancels it too.
            if (shown && m.running.load() > 0 && (m.stopping.load() || m.cancelRequested.exchange(false))) throw RunCancelled("cancelled");
        };
        m.workspace = std::make_unique<Workspace>(m.host, m.folder, m.options.workspace);
    });
    // While no request waits, once the answers are given: the layers a rebuild replaced are
    // freed, and the text of a document a layer reordered as it showed it is written (what its
    // next edit's step goes from).
    m.hostThread->whenIdle([&m] {
        return m.workspace && (m.workspace->stacks().freeReplacedLayers() || m.workspace->documents().writeOneChangedOutside());
    });
    // A file of the folder changed by another program: the stamps compared on the host thread,
    // after whatever it is doing (a save of the server's own included).
    m.events = std::make_unique<DocumentEvents>([&m] {
        m.hostThread->call([&m] {
            if (m.workspace) publishState(*m.workspace, *m.events, m.reads);
        });
    });
    m.events->watch(m.folder.root());
    m.hostThread->call([&m] { publishState(*m.workspace, *m.events, m.reads); });  // version 1: no document open
    m.sounds = std::make_unique<SoundCache>([&m](const std::string& event) { m.progress.publish(event); });
    m.http.set_payload_max_length(m.options.bodyLimit);
    m.http.set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"X-Frame-Options", "DENY"},
                                {"Cross-Origin-Resource-Policy", "same-origin"}});
    m.addRoutes();
}

Server::~Server() { stop(); }

void Server::start() {
    Impl& m = *impl_;
    const bool bound = m.options.port == 0 ? (m.port = m.http.bind_to_any_port("127.0.0.1")) > 0
                                           : m.http.bind_to_port("127.0.0.1", m.port = m.options.port);
    if (!bound)
        throw Failure(ErrorKind::Usage, "", fmt::format("cannot listen on 127.0.0.1:{}: {}", m.options.port, whyNotListening(m.options.port)));
    m.hostHeader = fmt::format("127.0.0.1:{}", m.port);
    m.listener = std::thread([&m] { m.http.listen_after_bind(); });
    // Serving once this returns: a stop before the listening began would find nothing to stop.
    while (!m.http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Server::stop() {
    Impl& m = *impl_;
    if (m.stopped.exchange(true)) return;
    if (m.midiOut) m.midiOut->stop();  // the notes ended before anything else goes
    // A run going on stops at the next progress it reports (its inputs as they were), and no task
    // begins after it, so the connections' threads waiting for the host thread end at once.
    m.stopping = true;
    m.progress.close();
    m.events->close();
    m.http.stopNow();
    if (m.listener.joinable()) {
        m.http.stop();
        m.listener.join();
    }
    m.hostThread->call([&m] {
        m.workspace.reset();
        m.host.mainController().progressListener = nullptr;
    });
    m.hostThread->stop();
}

std::vector<Recovery::File> Server::unsaved() const { return impl_->recovery->kept(); }
std::vector<Recovery::File> Server::recoveryFiles() const { return Recovery::find(impl_->folder); }

int Server::port() const { return impl_->port; }
const std::string& Server::token() const { return impl_->token; }
// Complete only after start, which fills hostHeader. The token stands behind "#" because browsers
// keep that part to themselves and do not send it in the request.
std::string Server::address() const { return fmt::format("http://{}/#token={}", impl_->hostHeader, impl_->token); }

}  // namespace corvena::host::serve
