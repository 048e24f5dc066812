#pragma once
// corvena serve's server in process, for its tests and its benchmark: a fresh folder of documents
// beside a page, the server on it at a free port of 127.0.0.1, clients of its API that send the
// session's token (cpp-httplib sends the Host "127.0.0.1:PORT" the server expects), and answers
// read as JSON with their status checked.
//
//     ServeOptions options = freshFolder(root, {{"theme.json", text}});   // root/docs, root/web
//     ServerFixture served(host, options);
//     served.onMismatch = [](const std::string& what) { ADD_FAILURE() << what; };
//     const int id = served.open("theme.json");
//     const auto layout = served.post("/api/stack", R"({"documents": "1"})");   // expects 200
//
// A status other than the one expected, no answer or an answer that is no JSON goes to
// onMismatch: a test makes it a failure of its own; by default (the benchmark) it is thrown.

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include "Host.h"
#include "serve/Server.h"

namespace corvena::host::serve::test {

// Files by their path relative to a folder, and their text.
using Files = std::vector<std::pair<std::string, std::string>>;

inline void writeFiles(const std::filesystem::path& folder, const Files& files) {
    for (const auto& [relative, text] : files) {
        const std::filesystem::path path = folder / relative;
        std::filesystem::create_directories(path.parent_path());
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0)
            throw std::runtime_error("cannot write " + path.string());
    }
}

// root emptied and made anew: root/docs holding documents, root/web a page of one line. The
// options of a server on them.
inline ServeOptions freshFolder(const std::filesystem::path& root, const Files& documents = {}) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "docs");
    writeFiles(root / "docs", documents);
    writeFiles(root / "web", {{"index.html", "<!doctype html><title>page</title>"}});
    ServeOptions options;
    options.folder = (root / "docs").string();
    options.webFolder = (root / "web").string();
    return options;
}

// The JSON of text; a Document with a parse error when it is none.
inline rapidjson::Document parsedJson(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    return doc;
}

class ServerFixture {
public:
    // A server started with options; its clients wait readTimeoutSeconds for an answer.
    ServerFixture(Host& host, const ServeOptions& options, std::time_t readTimeoutSeconds = 20)
        : readTimeout_(readTimeoutSeconds), server_(std::make_unique<Server>(host, options)) {
        server_->start();
        client_ = bareClient();
    }
    ~ServerFixture() {
        client_.reset();
        server_.reset();
    }
    ServerFixture(const ServerFixture&) = delete;
    ServerFixture& operator=(const ServerFixture&) = delete;

    Server& server() { return *server_; }
    int port() const { return server_->port(); }
    const std::string& token() const { return server_->token(); }

    // The client requests go through here: it sends what they name alone (withToken for the token).
    httplib::Client& http() { return *client_; }
    // A client of its own (another connection), sending no token.
    std::unique_ptr<httplib::Client> bareClient() const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        c->set_connection_timeout(5);
        c->set_read_timeout(readTimeout_);
        return c;
    }
    // A client of its own that sends the token with every request.
    std::unique_ptr<httplib::Client> client() const {
        auto c = bareClient();
        c->set_default_headers({{"X-Corvena-Token", server_->token()}});
        return c;
    }
    // more and the token.
    httplib::Headers withToken(httplib::Headers more = {}) const {
        more.emplace("X-Corvena-Token", server_->token());
        return more;
    }

    // The answer's JSON, expecting status.
    rapidjson::Document expect(const httplib::Result& result, int status, const std::string& what = {}) {
        if (!result) {
            onMismatch(fmt::format("{}: no answer", what));
            return parsedJson("{}");
        }
        if (result->status != status) onMismatch(fmt::format("{}: status {}, not {}: {}", what, result->status, status, result->body));
        rapidjson::Document doc = parsedJson(result->body);
        if (doc.HasParseError()) onMismatch(fmt::format("{}: the answer is no JSON: {}", what, result->body));
        return doc;
    }
    // A request of the API with the token; its answer's JSON, expecting status.
    rapidjson::Document post(const std::string& path, const std::string& body, int status = 200) {
        return expect(client_->Post(path.c_str(), withToken(), body, "application/json"), status, path + " " + body);
    }
    rapidjson::Document get(const std::string& path, int status = 200) { return expect(client_->Get(path.c_str(), withToken()), status, path); }
    // The id of the document opened at path (-1 without one).
    int open(const std::string& path) {
        const auto doc = post("/api/open", fmt::format(R"({{"path": "{}"}})", path));
        return doc.IsObject() && doc.HasMember("id") && doc["id"].IsInt() ? doc["id"].GetInt() : -1;
    }

    // The revision document id is at now (0 when it is not open).
    std::uint64_t revisionOf(int id) {
        const auto all = get("/api/documents");
        if (all.IsObject() && all.HasMember("documents"))
            for (const auto& d : all["documents"].GetArray())
                if (d["id"].GetInt() == id) return d["revision"].GetUint64();
        return 0;
    }
    // The body of a call on document id at the revision it is at now, more members after it
    // (e.g. R"(, "force": true)").
    std::string atRevision(int id, const std::string& more = {}) {
        return fmt::format(R"({{"document": {}, "revision": {}{}}})", id, revisionOf(id), more);
    }
    // A run's "revisions" member for the documents ids, each at the revision it is at now.
    std::string revisions(const std::vector<int>& ids) {
        std::string out = R"("revisions": {)";
        for (std::size_t k = 0; k < ids.size(); ++k) out += fmt::format(R"({}"{}": {})", k ? ", " : "", ids[k], revisionOf(ids[k]));
        return out + "}";
    }

    std::function<void(const std::string& what)> onMismatch = [](const std::string& what) { throw std::runtime_error(what); };

private:
    std::time_t readTimeout_;
    std::unique_ptr<Server> server_;
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace corvena::host::serve::test
