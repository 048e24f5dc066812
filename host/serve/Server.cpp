#include "Server.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "Folder.h"
#include "HostThread.h"
#include "Json.h"
#include "SoundCache.h"
#include "serve/workspace/Exports.h"
#include "serve/workspace/OpenDocuments.h"
#include "serve/workspace/Runs.h"
#include "serve/workspace/Stacks.h"
#include "serve/workspace/Touch.h"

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

void answerError(httplib::Response& res, int status, const std::string& kind, const std::string& message) {
    res.status = status;
    res.headers.erase("Cache-Control");
    res.set_header("Cache-Control", "no-store");
    res.set_content(json::Object().add("error", message).add("kind", kind).text(), "application/json");
}

// A request's JSON body, an object. Failure (Usage) for anything else.
rapidjson::Document bodyOf(const httplib::Request& req) {
    rapidjson::Document doc;
    doc.Parse(req.body.data(), req.body.size());
    if (doc.HasParseError())
        throw Failure(ErrorKind::Usage, "request", fmt::format("its body is no JSON: {} (at byte {})",
                                                               rapidjson::GetParseError_En(doc.GetParseError()), doc.GetErrorOffset()));
    if (!doc.IsObject()) throw Failure(ErrorKind::Usage, "request", "its body is no JSON object");
    return doc;
}

std::string stringMember(const rapidjson::Value& object, const char* name, bool required = true) {
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd() || it->value.IsNull()) {
        if (required) throw Failure(ErrorKind::Usage, "request", fmt::format("\"{}\" is missing", name));
        return {};
    }
    if (!it->value.IsString()) throw Failure(ErrorKind::Usage, "request", fmt::format("\"{}\" is no text", name));
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

int intMember(const rapidjson::Value& object, const char* name) {
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd()) throw Failure(ErrorKind::Usage, "request", fmt::format("\"{}\" is missing", name));
    if (!it->value.IsInt()) throw Failure(ErrorKind::Usage, "request", fmt::format("\"{}\" is no whole number", name));
    return it->value.GetInt();
}

bool boolMember(const rapidjson::Value& object, const char* name) {
    const auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsBool() && it->value.GetBool();
}

double numberMember(const rapidjson::Value& object, const char* name) {
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd()) throw Failure(ErrorKind::Usage, "request", fmt::format("\"{}\" is missing", name));
    if (!it->value.IsNumber() || !std::isfinite(it->value.GetDouble()))
        throw Failure(ErrorKind::Usage, "request", fmt::format("\"{}\" is no finite number", name));
    return it->value.GetDouble();
}

std::uint64_t revisionMember(const rapidjson::Value& object) {
    const auto it = object.FindMember("revision");
    if (it == object.MemberEnd()) throw Failure(ErrorKind::Usage, "request", "\"revision\" is missing (the document's revision the page shows)");
    if (!it->value.IsUint64()) throw Failure(ErrorKind::Usage, "request", "\"revision\" is no whole number");
    return it->value.GetUint64();
}

std::size_t rowMember(const rapidjson::Value& object) {
    const int row = intMember(object, "row");
    if (row < 0) throw Failure(ErrorKind::Usage, "request", "\"row\" is below 0");
    return static_cast<std::size_t>(row);
}

int intParameter(const httplib::Request& req, const char* name) {
    const std::string text = req.get_param_value(name);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        throw Failure(ErrorKind::Usage, "request", fmt::format("parameter \"{}\" is no whole number", name));
    return static_cast<int>(value);
}

// "1,2,3" as document ids.
std::vector<int> idsOf(const std::string& text) {
    std::vector<int> ids;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const std::size_t comma = text.find(',', begin);
        const std::string part = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        char* end = nullptr;
        const long id = std::strtol(part.c_str(), &end, 10);
        if (part.empty() || *end != '\0' || id < 1 || id > INT32_MAX)
            throw Failure(ErrorKind::Usage, "request", fmt::format("\"{}\" names no documents (write ids as 1,2)", text));
        ids.push_back(static_cast<int>(id));
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return ids;
}

std::string contentTypeOf(const std::string& path) {
    const auto dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".json") return "application/json";
    return {};
}

// The progress a run shows, passed from the host thread to the page's streams.
class ProgressChannel {
public:
    void publish(std::string event) {
        {
            std::lock_guard lock(mutex_);
            last_ = std::move(event);
            ++version_;
        }
        changed_.notify_all();
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }
    // The event after seen, or "" when none came within wait; nothing once closed.
    std::optional<std::string> next(std::uint64_t& seen, std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [&] { return closed_ || version_ != seen; });
        if (closed_) return std::nullopt;
        if (version_ == seen) return std::string();
        seen = version_;
        return last_;
    }
    std::uint64_t version() {
        std::lock_guard lock(mutex_);
        return version_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string last_;
    std::uint64_t version_ = 0;
    bool closed_ = false;
};

}  // namespace

std::string newToken() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Failure(ErrorKind::Output, "getrandom", std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    std::string hex;
    for (const unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

bool equalInConstantTime(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

struct Server::Impl {
    Impl(Host& host, ServeOptions o)
        : host(host), options(std::move(o)), folder(options.folder), web(options.webFolder), token(newToken()) {}

    Host& host;
    ServeOptions options;
    Folder folder;
    Folder web;
    std::string token;
    int port = 0;
    std::string hostHeader;  // "127.0.0.1:PORT"
    httplib::Server http;
    std::thread listener;
    ProgressChannel progress;
    std::unique_ptr<HostThread> hostThread;
    std::unique_ptr<Workspace> workspace;  // made, used and dropped on the host thread
    std::unique_ptr<SoundCache> sounds;
    std::atomic<bool> stopped{false};

    // Runs f on the host thread; its answer (JSON) or its failure becomes the response.
    template <class F>
    void onHost(httplib::Response& res, F f) {
        answerWith(res, [&] { return hostThread->call(std::move(f)); });
    }
    // Runs f here; its answer (JSON) or its failure becomes the response.
    template <class F>
    void answerWith(httplib::Response& res, F f) {
        try {
            res.set_content(f(), "application/json");
            res.set_header("Cache-Control", "no-store");
        } catch (const Failure& failure) {
            answerError(res, statusFor(failure.error().kind), kindName(failure.error().kind), failure.what());
        } catch (const NotFound& e) {
            answerError(res, 404, "not found", e.what());
        } catch (const Conflict& e) {
            answerError(res, 409, "conflict", e.what());
        } catch (const std::bad_alloc&) {
            answerError(res, 500, "out of memory", "out of memory");
        }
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
        return httplib::Server::HandlerResponse::Unhandled;
    }

    void serveFile(const httplib::Request& req, httplib::Response& res) const {
        const std::string relative = req.path == "/" ? std::string("index.html") : req.path.substr(1);
        const std::string type = contentTypeOf(relative);
        std::string real;
        try {
            real = web.resolve(relative);
        } catch (const Failure&) {
        }
        std::ifstream in(real, std::ios::binary);
        if (type.empty() || real.empty() || !in) {
            answerError(res, 404, "not found", fmt::format("{}: no such file", req.path));
            return;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        res.set_header("Cache-Control", "no-cache");
        res.set_content(bytes.str(), type);
    }

    void routes();
};

void Server::Impl::routes() {
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return admit(req, res); });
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

    http.Get("/api/folder", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.get_param_value("path");
        onHost(res, [this, path] { return workspace->documents().listFolder(path); });
    });
    http.Post("/api/open", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string path = stringMember(bodyOf(req), "path");
        onHost(res, [this, path] { return workspace->documents().open(path); });
    });
    http.Get("/api/documents", [this](const httplib::Request&, httplib::Response& res) {
        onHost(res, [this] { return workspace->documents().listJson(); });
    });
    http.Post("/api/stack", [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyOf(req);
        const std::vector<int> ids = idsOf(stringMember(body, "documents"));
        std::optional<int> zoom;
        if (body.HasMember("zoom")) zoom = intMember(body, "zoom");
        onHost(res, [this, ids, zoom] { return workspace->stacks().stack(ids, zoom); });
    });
    http.Get("/api/tile", [this](const httplib::Request& req, httplib::Response& res) {
        const std::vector<int> ids = idsOf(req.get_param_value("stack"));
        const int row = intParameter(req, "row"), zoom = intParameter(req, "zoom"), index = intParameter(req, "index");
        if (row < 0) throw Failure(ErrorKind::Usage, "request", "parameter \"row\" is below 0");
        // The host thread records the layer's drawing; the pixels are made on a painter thread
        // while this one waits, and the host thread goes on with other requests.
        std::shared_future<TileCache::Bytes> later;
        onHost(res, [&, ids, row, zoom, index] {
            later = workspace->stacks().tileLater(ids, static_cast<std::size_t>(row), zoom, index);
            return std::string();
        });
        TileCache::Bytes png;
        if (later.valid()) answerWith(res, [&] {
            png = later.get();
            return std::string();
        });
        if (png) {
            res.headers.erase("Cache-Control");
            res.set_header("Cache-Control", "private, max-age=3600");
            res.set_content(*png, "image/png");
        }
    });
    http.Get("/api/functions", [this](const httplib::Request&, httplib::Response& res) {
        onHost(res, [this] { return workspace->runs().functions(); });
    });
    http.Post("/api/run", [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyOf(req);
        const std::string function = stringMember(body, "function");
        std::map<std::string, int> documents;
        std::map<std::string, std::string> files;
        if (const auto it = body.FindMember("inputs"); it != body.MemberEnd()) {
            if (!it->value.IsObject()) throw Failure(ErrorKind::Usage, "request", "\"inputs\" is no object");
            for (const auto& m : it->value.GetObject()) {
                const std::string purpose(m.name.GetString(), m.name.GetStringLength());
                if (m.value.IsInt()) documents[purpose] = m.value.GetInt();
                else if (m.value.IsString()) files[purpose] = std::string(m.value.GetString(), m.value.GetStringLength());
                else throw Failure(ErrorKind::Usage, "request", fmt::format("input \"{}\" is no document id or file", purpose));
            }
        }
        const std::string dataFile = stringMember(body, "dataFile", false);
        onHost(res, [=, this] { return workspace->runs().run(function, documents, files, dataFile); });
    });
    http.Post("/api/answer", [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyOf(req);
        const int run = intMember(body, "run");
        std::map<std::string, std::string> fields;
        if (const auto it = body.FindMember("fields"); it != body.MemberEnd()) {
            if (!it->value.IsObject()) throw Failure(ErrorKind::Usage, "request", "\"fields\" is no object");
            for (const auto& m : it->value.GetObject()) {
                if (!m.value.IsString()) throw Failure(ErrorKind::Usage, "request", "a field's value is no text");
                fields[std::string(m.name.GetString(), m.name.GetStringLength())] = std::string(m.value.GetString(), m.value.GetStringLength());
            }
        }
        const std::string button = stringMember(body, "button", false);
        onHost(res, [=, this] { return workspace->runs().answer(run, fields, button); });
    });
    http.Post("/api/discard", [this](const httplib::Request& req, httplib::Response& res) {
        const int run = intMember(bodyOf(req), "run");
        onHost(res, [this, run] {
            workspace->runs().discard(run);
            return std::string("{}");
        });
    });
    http.Post("/api/undo", [this](const httplib::Request& req, httplib::Response& res) {
        const int id = intMember(bodyOf(req), "document");
        onHost(res, [this, id] { return workspace->documents().undo(id); });
    });
    http.Post("/api/redo", [this](const httplib::Request& req, httplib::Response& res) {
        const int id = intMember(bodyOf(req), "document");
        onHost(res, [this, id] { return workspace->documents().redo(id); });
    });
    http.Post("/api/save", [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyOf(req);
        const int id = intMember(body, "document");
        const std::string path = stringMember(body, "path", false);
        const bool force = boolMember(body, "force");
        onHost(res, [=, this] { return workspace->documents().save(id, path, force); });
    });
    // Touch: presses, colours, child views moved, selected, deleted and duplicated.
    http.Post("/api/press", [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyOf(req);
        const std::vector<int> ids = idsOf(stringMember(body, "documents"));
        const std::size_t row = rowMember(body);
        const int zoom = intMember(body, "zoom");
        const ns::NSPoint at = ns::NSMakePoint(static_cast<float>(numberMember(body, "x")), static_cast<float>(numberMember(body, "y")));
        const int count = body.HasMember("clickCount") ? intMember(body, "clickCount") : 1;
        if (count < 1 || count > 100) throw Failure(ErrorKind::Usage, "request", "\"clickCount\" is a whole number from 1 to 100");
        onHost(res, [=, this] { return workspace->touch().press(ids, row, zoom, at, count); });
    });
    http.Post("/api/color", [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyOf(req);
        const std::vector<int> ids = idsOf(stringMember(body, "documents"));
        const std::size_t row = rowMember(body);
        const std::uint64_t revision = revisionMember(body);
        const std::string color = stringMember(body, "color");
        onHost(res, [=, this] { return workspace->touch().chooseColor(ids, row, revision, color); });
    });
    http.Get("/api/children", [this](const httplib::Request& req, httplib::Response& res) {
        const std::vector<int> ids = idsOf(req.get_param_value("stack"));
        const int row = intParameter(req, "row"), zoom = intParameter(req, "zoom");
        if (row < 0) throw Failure(ErrorKind::Usage, "request", "parameter \"row\" is below 0");
        std::optional<std::pair<double, double>> range;
        if (req.has_param("from") || req.has_param("to")) range = std::pair<double, double>(intParameter(req, "from"), intParameter(req, "to"));
        onHost(res, [=, this] { return workspace->touch().childViews(ids, static_cast<std::size_t>(row), zoom, range); });
    });
    http.Post("/api/select", [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyOf(req);
        const std::vector<int> ids = idsOf(stringMember(body, "documents"));
        const std::size_t row = rowMember(body);
        const int zoom = intMember(body, "zoom");
        const std::string modeName = stringMember(body, "mode", false);
        Touch::SelectMode mode = Touch::SelectMode::replace;
        if (modeName == "add") mode = Touch::SelectMode::add;
        else if (modeName == "toggle") mode = Touch::SelectMode::toggle;
        else if (!modeName.empty() && modeName != "replace")
            throw Failure(ErrorKind::Usage, "request", fmt::format("\"mode\" is replace, add or toggle, not \"{}\"", modeName));
        Touch::SelectTarget target;
        if (const auto it = body.FindMember("indices"); it != body.MemberEnd()) {
            if (!it->value.IsArray()) throw Failure(ErrorKind::Usage, "request", "\"indices\" is no list");
            target.indices.emplace();
            for (const auto& i : it->value.GetArray()) {
                if (!i.IsInt()) throw Failure(ErrorKind::Usage, "request", "an index is no whole number");
                target.indices->push_back(i.GetInt());
            }
        }
        if (body.HasMember("x") || body.HasMember("y"))
            target.point = ns::NSMakePoint(static_cast<float>(numberMember(body, "x")), static_cast<float>(numberMember(body, "y")));
        if (const auto it = body.FindMember("rect"); it != body.MemberEnd()) {
            if (!it->value.IsArray() || it->value.Size() != 4) throw Failure(ErrorKind::Usage, "request", "\"rect\" is no list of x, y, width, height");
            float r[4];
            for (rapidjson::SizeType k = 0; k < 4; ++k) {
                if (!it->value[k].IsNumber() || !std::isfinite(it->value[k].GetDouble()))
                    throw Failure(ErrorKind::Usage, "request", "\"rect\" holds a value that is no finite number");
                r[k] = static_cast<float>(it->value[k].GetDouble());
            }
            // A band dragged leftwards or downwards has a negative width or height.
            target.rect = ns::NSMakeRect(std::min(r[0], r[0] + r[2]), std::min(r[1], r[1] + r[3]), std::abs(r[2]), std::abs(r[3]));
        }
        onHost(res, [=, this] { return workspace->touch().select(ids, row, zoom, mode, target); });
    });
    http.Post("/api/move", [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = bodyOf(req);
        const std::vector<int> ids = idsOf(stringMember(body, "documents"));
        const std::size_t row = rowMember(body);
        const int zoom = intMember(body, "zoom"), index = intMember(body, "index");
        const std::uint64_t revision = revisionMember(body);
        const ns::NSPoint to = ns::NSMakePoint(static_cast<float>(numberMember(body, "x")), static_cast<float>(numberMember(body, "y")));
        onHost(res, [=, this] { return workspace->touch().moveChildView(ids, row, zoom, revision, index, to); });
    });
    for (const auto& [path, operation] : {std::pair{"/api/delete", Touch::SelectionOperation::remove},
                                          std::pair{"/api/duplicate", Touch::SelectionOperation::duplicate}}) {
        http.Post(path, [this, operation](const httplib::Request& req, httplib::Response& res) {
            const auto body = bodyOf(req);
            const std::vector<int> ids = idsOf(stringMember(body, "documents"));
            const std::size_t row = rowMember(body);
            const std::uint64_t revision = revisionMember(body);
            onHost(res, [=, this] { return workspace->touch().operateOnSelection(ids, row, revision, operation); });
        });
    }
    // The sound of a document, and the files made of documents for the page to download.
    http.Get("/api/sound", [this](const httplib::Request& req, httplib::Response& res) {
        const int id = intParameter(req, "document");
        SoundCache::Sound sound;
        answerWith(res, [&] {
            sound = sounds->soundOf(*hostThread, workspace, id);
            return std::string();
        });
        if (!sound.wav) return;
        res.headers.erase("Cache-Control");
        res.set_header("Cache-Control", "no-store");
        res.set_header("Accept-Ranges", "bytes");
        res.set_header("X-Corvena-Revision", std::to_string(sound.revision));
        res.set_header("X-Corvena-Render", sound.rendered ? "rendered" : "cached");
        res.set_content(*sound.wav, "audio/wav");
    });
    http.Get("/api/export", [this](const httplib::Request& req, httplib::Response& res) {
        const std::vector<int> ids = idsOf(req.get_param_value("documents"));
        const std::string format = req.get_param_value("format");
        std::optional<Exports::Download> file;
        onHost(res, [&, ids, format] {
            file = workspace->exports().download(ids, format);
            return std::string();
        });
        if (!file) return;
        res.headers.erase("Cache-Control");
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Disposition", fmt::format("attachment; filename=\"{}\"", file->fileName));
        res.set_content(file->bytes, file->contentType);
    });
    // Server-Sent Events: the progress of the run going on, a comment now and then to keep it open.
    http.Get("/api/progress", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        auto seen = std::make_shared<std::uint64_t>(progress.version());
        res.set_chunked_content_provider("text/event-stream", [this, seen](std::size_t, httplib::DataSink& sink) {
            const auto event = progress.next(*seen, std::chrono::milliseconds(500));
            if (!event) {
                sink.done();
                return false;
            }
            const std::string text = event->empty() ? std::string(": waiting\n\n") : "data: " + *event + "\n\n";
            return sink.write(text.data(), text.size());
        });
    });
    http.Get(R"(/[A-Za-z0-9._/-]*)", [this](const httplib::Request& req, httplib::Response& res) { serveFile(req, res); });
}

Server::Server(Host& host, ServeOptions options) : impl_(std::make_unique<Impl>(host, std::move(options))) {
    Impl& m = *impl_;
    m.hostThread = std::make_unique<HostThread>();
    m.hostThread->call([&m] {
        m.host.mainController().setQuiet(true);
        m.host.mainController().setAlertsShown(false);
        m.host.mainController().progressListener = [&m](const std::string& title, int percent, bool shown) {
            m.progress.publish(json::Object().add("title", title).add("percent", percent).add("shown", shown).text());
        };
        m.workspace = std::make_unique<Workspace>(m.host, m.folder, m.options.workspace);
    });
    m.sounds = std::make_unique<SoundCache>([&m](const std::string& event) { m.progress.publish(event); });
    m.http.set_payload_max_length(m.options.bodyLimit);
    m.http.set_read_timeout(m.options.timeoutSeconds, 0);
    m.http.set_write_timeout(m.options.timeoutSeconds, 0);
    m.http.set_keep_alive_timeout(1);
    m.http.set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"X-Frame-Options", "DENY"},
                                {"Cross-Origin-Resource-Policy", "same-origin"}});
    m.routes();
}

Server::~Server() { stop(); }

void Server::start() {
    Impl& m = *impl_;
    const bool bound = m.options.port == 0 ? (m.port = m.http.bind_to_any_port("127.0.0.1")) > 0
                                           : m.http.bind_to_port("127.0.0.1", m.port = m.options.port);
    if (!bound) throw Failure(ErrorKind::Usage, "", fmt::format("cannot listen on 127.0.0.1:{}", m.options.port));
    m.hostHeader = fmt::format("127.0.0.1:{}", m.port);
    m.listener = std::thread([&m] { m.http.listen_after_bind(); });
}

void Server::stop() {
    Impl& m = *impl_;
    if (m.stopped.exchange(true)) return;
    m.progress.close();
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

int Server::port() const { return impl_->port; }
const std::string& Server::token() const { return impl_->token; }
std::string Server::address() const { return fmt::format("http://{}/#token={}", impl_->hostHeader, impl_->token); }

}  // namespace corvena::host::serve
