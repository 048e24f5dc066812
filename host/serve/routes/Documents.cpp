// Documents and their history: the folder's entries, a document opened, the documents open, a
// step back or forward, a save.

#include "Routes.h"
#include "serve/workspace/OpenDocuments.h"

namespace corvena::host::serve::routes {

Answer folder(const Request& r, Context& c) {
    const std::string path = r.query.text("path");
    return Answer::json(c.onHost([&](Workspace& w) { return w.documents().listFolder(path); }));
}

Answer open(const Request& r, Context& c) {
    const std::string path = r.body.text("path");
    const bool reload = r.body.flag("reload");
    return Answer::json(c.onHost([&](Workspace& w) { return w.documents().open(path, reload); }));
}

Answer documents(const Request&, Context& c) {
    return Answer::json(c.onHost([](Workspace& w) { return w.documents().listJson(); }));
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
