// Documents and their history: the folder's entries, a document opened, the documents open, a
// step back or forward, a save.

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "Routes.h"
#include "serve/Json.h"
#include "serve/workspace/OpenDocuments.h"

namespace corvena::host::serve::routes {

// Answered on the request's thread: a listing reads the folder alone (no document, no plug-in),
// so it comes while the host thread is busy with a long run. The folder's top also lists the
// recovery files there are: {"recovered": [{"path", "original", "name"}]}.
Answer folder(const Request& r, Context& c) {
    const std::string path = r.query.text("path");
    std::string listing = c.workspace->documents().listFolder(path);
    if (!path.empty()) return Answer::json(std::move(listing));
    std::vector<std::string> items;
    for (const Recovery::File& f : Recovery::find(c.folder))
        items.push_back(json::Object().add("path", f.path).add("original", f.original).add("name", f.name).text());
    listing.pop_back();
    return Answer::json(listing + ",\"recovered\":" + json::array(items) + "}");
}

// A recovery file opened as a modified document of its original's path.
Answer recover(const Request& r, Context& c) {
    const std::string path = r.body.text("path");
    if (!Recovery::isRecoveryFile(path)) throw Failure(ErrorKind::Usage, path, "not a recovery file");
    return Answer::json(c.onHost([&](Workspace& w) {
        const std::string original = Recovery::originalOf(c.folder, path);
        const std::string name = std::filesystem::path(path).filename().string();
        const int id = w.documents().openRecovered(path, original, name.substr(1, name.find(".recovered.json") - 1));
        c.recovery.adopt(id, path, w.documents().revisionOf(id));
        return w.documents().documentJson(id);
    }));
}

Answer open(const Request& r, Context& c) {
    const std::string path = r.body.text("path");
    const bool reload = r.body.flag("reload");
    return Answer::json(c.onHost([&](Workspace& w) { return w.documents().open(path, reload); }));
}

// Answered on the request's thread: the list as the last task that changed anything published it
// (ReadCache.h), so it comes while a long run holds the host thread.
Answer documents(const Request&, Context& c) {
    if (const ReadCache::Bytes published = c.reads.documents()) return Answer::json(*published);
    return Answer::json(c.onHost([](Workspace& w) { return w.documents().listJson(); }));
}

// The documents' state once it differs from version ?since= (0 or none: at once), or after
// ?wait= seconds (25 at most, and by default) with the same: {"version", "documents": [{"id",
// "revision", "changedOnDisk"}]}. Answered on the request's thread; a page asks again at once.
Answer events(const Request& r, Context& c) {
    std::uint64_t since = 0;
    if (r.query.has("since")) since = static_cast<std::uint64_t>(r.query.notBelowZero("since", r.query.whole("since")));
    int wait = 25;
    if (r.query.has("wait")) wait = std::min(25, static_cast<int>(r.query.notBelowZero("wait", r.query.whole("wait"))));
    const auto state = c.events.next(since, std::chrono::seconds(wait));
    if (!state) return Answer::json(json::Object().add("version", since).addRaw("documents", "[]").add("stopping", true).text());
    return Answer::json(json::Object().add("version", state->version).addRaw("documents", state->text.empty() ? "[]" : state->text).text());
}

Answer undo(const Request& r, Context& c) {
    const int id = r.body.whole("document");
    const std::uint64_t revision = r.body.revision();
    return Answer::json(c.onHost([&](Workspace& w) { return w.documents().undo(id, revision); }));
}

Answer redo(const Request& r, Context& c) {
    const int id = r.body.whole("document");
    const std::uint64_t revision = r.body.revision();
    return Answer::json(c.onHost([&](Workspace& w) { return w.documents().redo(id, revision); }));
}

Answer save(const Request& r, Context& c) {
    const int id = r.body.whole("document");
    const std::uint64_t revision = r.body.revision();
    const std::string path = r.body.optionalText("path");
    const bool force = r.body.flag("force");
    return Answer::json(c.onHost([&](Workspace& w) { return w.documents().save(id, revision, path, force); }));
}

}  // namespace corvena::host::serve::routes

namespace corvena::host::serve {

void publishState(Workspace& workspace, DocumentEvents& events, ReadCache& reads) {
    try {
        const OpenDocuments& documents = workspace.documents();
        reads.setDocuments(documents.listJson());
        for (const std::string& folder : documents.foldersOfOpen()) events.watch(folder);
        events.publish(documents.stateJson());
    } catch (...) {
        // the state stays as published last; the next task publishes it again
    }
}

}  // namespace corvena::host::serve
