#include "serve/workspace/OpenDocuments.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "CorvenaApi/Document.h"
#include "CorvenaApi/Names.h"
#include "serve/Json.h"

namespace corvena::host::serve {

namespace fs = std::filesystem;

OpenDocuments::OpenDocuments(Host& host, const Folder& folder, std::size_t historyBytes)
    : host_(host), folder_(folder), historyBytes_(historyBytes) {}

OpenDocuments::FileStamp OpenDocuments::stampOf(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

OpenDocuments::Document& OpenDocuments::document(int id) {
    const auto it = documents_.find(id);
    if (it == documents_.end()) throw NotFound(fmt::format("no open document {}", id));
    return it->second;
}

const OpenDocuments::Document& OpenDocuments::document(int id) const { return const_cast<OpenDocuments*>(this)->document(id); }

std::string OpenDocuments::listFolder(const std::string& relative) const {
    const std::string real = folder_.resolve(relative);
    std::error_code error;
    if (!fs::is_directory(real, error)) throw Failure(ErrorKind::Usage, relative, "not a folder");
    struct Entry {
        std::string name, kind;
    };
    std::vector<Entry> entries;
    for (fs::directory_iterator it(real, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        const std::string inside = relative.empty() ? name : relative + "/" + name;
        std::string target;
        try {
            target = folder_.resolve(inside);
        } catch (const Failure&) {
            continue;  // a link that leads out, or to nothing
        }
        std::error_code e;
        const std::string kind = fs::is_directory(target, e)                                  ? "folder"
                                 : fs::path(name).extension() == ".json" && fs::is_regular_file(target, e) ? "document"
                                 : fs::is_regular_file(target, e)                               ? "file"
                                                                                                : "";
        if (!kind.empty()) entries.push_back({name, kind});
    }
    if (error) throw Failure(ErrorKind::Input, relative.empty() ? "." : relative, error.message());
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return (a.kind == "folder") != (b.kind == "folder") ? a.kind == "folder" : a.name < b.name;
    });
    std::vector<std::string> items;
    for (const auto& e : entries)
        items.push_back(json::Object()
                            .add("name", e.name)
                            .add("path", relative.empty() ? e.name : relative + "/" + e.name)
                            .add("kind", e.kind)
                            .text());
    return json::Object().add("path", relative).addRaw("entries", json::array(items)).text();
}

std::string OpenDocuments::open(const std::string& relative) {
    const std::string real = folder_.resolve(relative);
    std::error_code error;
    if (!fs::is_regular_file(real, error)) throw Failure(ErrorKind::Usage, relative, "not a document file");
    for (const auto& [id, doc] : documents_)
        if (doc.realPath == real) return documentJson(id);
    Document doc(historyBytes_);
    doc.stamp = stampOf(real);
    try {
        doc.object = host_.readDocument(real);
    } catch (const Failure& failure) {
        Error named = failure.error();
        const std::string shown = folder_.relativeOf(real);
        for (std::string* text : {&named.subject, &named.reason}) {
            for (std::size_t at; (at = text->find(real)) != std::string::npos;) text->replace(at, real.size(), shown);
            const std::string root = folder_.root() + "/";
            for (std::size_t at; (at = text->find(root)) != std::string::npos;) text->erase(at, root.size());
        }
        throw Failure(named);
    }
    // JSON the reader takes as an object, but no event document: it has neither events nor a
    // class of its own.
    if (doc.object->className() == "CorvenaObject" && !doc.object->hasValueForKey(keys::subObjects))
        doc.note = "no event document (it holds no \"subObjects\"): it opens as an empty document";
    doc.id = nextId_++;
    doc.realPath = real;
    doc.path = folder_.relativeOf(real);
    const std::string own = doc.object->valueForKey(keys::name).stringValue();
    doc.name = own.empty() ? fs::path(real).stem().string() : own;
    const int id = doc.id;
    documents_.emplace(id, std::move(doc));
    return documentJson(id);
}

std::string OpenDocuments::listJson() const {
    std::vector<std::string> items;
    for (const auto& [id, doc] : documents_) items.push_back(documentJson(id));
    return json::Object().addRaw("documents", json::array(items)).text();
}

std::string OpenDocuments::documentJson(int id) const {
    const Document& doc = document(id);
    return json::Object()
        .add("id", doc.id)
        .add("path", doc.path)
        .add("name", doc.name)
        .add("className", doc.object->className())
        .add("revision", doc.revision)
        .add("modified", doc.modified)
        .add("undo", static_cast<int>(doc.history.undoSteps()))
        .add("redo", static_cast<int>(doc.history.redoSteps()))
        .add("historyBytes", static_cast<std::uint64_t>(doc.history.bytes()))
        .add("historyCap", static_cast<std::uint64_t>(doc.history.cap()))
        .add("historyNote", doc.history.note())
        .add("note", doc.note)
        .text();
}

bool OpenDocuments::holds(const ObjectRef& object) const {
    return std::any_of(documents_.begin(), documents_.end(), [&](const auto& d) { return d.second.object == object; });
}

int OpenDocuments::adopt(ObjectRef object, const std::string& name) {
    Document doc(historyBytes_);
    doc.id = nextId_++;
    doc.object = std::move(object);
    const std::string own = doc.object->valueForKey(keys::name).stringValue();
    doc.name = own.empty() ? name : own;
    doc.modified = true;
    const int id = doc.id;
    documents_.emplace(id, std::move(doc));
    return id;
}

int OpenDocuments::openRecovered(const std::string& recovered, const std::string& original, const std::string& name) {
    const std::string real = folder_.resolve(recovered);
    std::error_code error;
    if (!fs::is_regular_file(real, error)) throw Failure(ErrorKind::Usage, recovered, "not a document file");
    const std::string originalReal = original.empty() ? std::string() : folder_.resolve(original);
    for (const auto& [id, doc] : documents_)
        if (!originalReal.empty() && doc.realPath == originalReal)
            throw Conflict(fmt::format("{} is open already: its unsaved edits are in {}", original, recovered));
    Document doc(historyBytes_);
    doc.object = host_.readDocument(real);
    doc.id = nextId_++;
    if (!originalReal.empty()) {
        doc.realPath = originalReal;
        doc.path = folder_.relativeOf(originalReal);
        doc.stamp = stampOf(originalReal);
    }
    const std::string own = doc.object->valueForKey(keys::name).stringValue();
    doc.name = !own.empty() ? own : !original.empty() ? fs::path(original).stem().string() : name;
    doc.modified = true;
    const int id = doc.id;
    documents_.emplace(id, std::move(doc));
    return id;
}

// -- Edits and their history ---------------------------------------------------------------------

bool OpenDocuments::recordIfChanged(Document& doc, std::string before) {
    if (compactText(*doc.object) == before) return false;
    record(doc, std::move(before));
    return true;
}

void OpenDocuments::record(Document& doc, std::string before) {
    doc.history.record(std::move(before));
    ++doc.revision;
    doc.modified = true;
}

void OpenDocuments::replaceObject(Document& doc, const std::string& text) {
    Error error;
    auto object = readDocument(text, doc.name, &error);
    if (!object) throw Failure(error);
    doc.object = std::move(object);
    ++doc.revision;
    doc.modified = true;
}

void OpenDocuments::restore(Document& doc, const std::string& text) {
    if (compactText(*doc.object) == text) return;
    const bool modified = doc.modified;
    replaceObject(doc, text);
    doc.modified = modified;
}

std::string OpenDocuments::undo(int id) {
    Document& doc = document(id);
    replaceObject(doc, doc.history.undo(doc.name, compactText(*doc.object)));
    return documentJson(id);
}

std::string OpenDocuments::redo(int id) {
    Document& doc = document(id);
    replaceObject(doc, doc.history.redo(doc.name, compactText(*doc.object)));
    return documentJson(id);
}

std::string OpenDocuments::save(int id, const std::string& relative, bool force) {
    Document& doc = document(id);
    const std::string path = relative.empty() ? doc.realPath : folder_.resolveForWriting(relative);
    if (path.empty()) throw Failure(ErrorKind::Usage, doc.name, "it has no file yet: save it under a name");
    const std::string shown = relative.empty() ? doc.path : relative;
    const FileStamp now = stampOf(path);
    if (!force && now.size >= 0) {
        if (path == doc.realPath && !(now == doc.stamp))
            throw Conflict(fmt::format("{}: the file changed on disk since it was opened; save again to replace it", shown));
        if (path != doc.realPath)
            throw Conflict(fmt::format("{}: a file is there already; save again to replace it", shown));
    }
    host_.writeDocument(*doc.object, path, true);
    doc.realPath = folder_.resolve(folder_.relativeOf(path));
    doc.path = folder_.relativeOf(doc.realPath);
    doc.stamp = stampOf(doc.realPath);
    doc.modified = false;
    return documentJson(id);
}

}  // namespace corvena::host::serve
