#include "serve/workspace/OpenDocuments.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "CorvenaApi/Document.h"
#include "CorvenaApi/Names.h"
#include "FileKind.h"
#include "platform/text/Files.h"
#include "serve/Json.h"

namespace corvena::host::serve {

namespace fs = std::filesystem;

OpenDocuments::OpenDocuments(Host& host, const Folder& folder, std::size_t historyBytes)
    : host_(host), folder_(folder), historyBytes_(historyBytes) {}

namespace {

std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// Whether text is UTF-8 (the page names files in it; a name of other bytes it could not send back).
bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        const std::uint32_t first = length == 2 ? (c & 0x1fu) : length == 3 ? (c & 0x0fu) : (c & 0x07u);
        std::uint32_t code = length == 1 ? c : first;
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3fu);
        const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

}  // namespace

OpenDocuments::FileStamp OpenDocuments::stampOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

OpenDocuments::FileStamp OpenDocuments::stampNow(const std::string& exact) const {
    try {
        const Folder::Place place = folder_.placeOfExact(exact);
        struct stat st{};
        if (::fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
        return stampOf(st);
    } catch (const Failure&) {
        return {};
    }
}

ObjectRef OpenDocuments::readFrom(const Folder::OpenFile& file) const {
    const std::string path = folder_.root() + "/" + file.relative;
    ns::FileBytes bytes;
    Error error;
    if (!ns::readWhole(file.fd.get(), path, bytes, 64, &error)) throw Failure(ErrorKind::Input, path, "cannot read: " + error.reason);
    if (auto object = readDocument(bytes.view(), path, &error)) return object;
    if (auto other = notADocument(path, bytes.view().substr(0, 512))) throw Failure(*other);
    throw Failure(error);
}

ObjectRef OpenDocuments::readShown(const Folder::OpenFile& file) const {
    try {
        return readFrom(file);
    } catch (const Failure& failure) {
        // The page is told of the file by its path in the folder, never by the server's own path.
        Error named = failure.error();
        const std::string real = folder_.root() + "/" + file.relative, root = folder_.root() + "/";
        for (std::string* text : {&named.subject, &named.reason}) {
            for (std::size_t at; (at = text->find(real)) != std::string::npos;) text->replace(at, real.size(), file.relative);
            for (std::size_t at; (at = text->find(root)) != std::string::npos;) text->erase(at, root.size());
        }
        throw Failure(named);
    }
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
        if (name.empty() || name.front() == '.' || !isUtf8(name)) continue;  // hidden, or a name the page cannot send back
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

std::string OpenDocuments::open(const std::string& relative, bool reload) {
    Folder::OpenFile file = folder_.openFile(relative);
    const std::string real = folder_.root() + "/" + file.relative;
    for (auto& [id, doc] : documents_) {
        if (doc.realPath != real) continue;
        const FileStamp now = stampOf(file.status);
        if (now == doc.stamp) return documentJson(id);
        if (!reload) return documentJson(doc, nameOfChange(now));
        // The file's copy, read from the descriptor whose stamp is taken: one step back is the copy open until now.
        ObjectRef object = readShown(file);
        textOf(doc);
        doc.object = std::move(object);
        std::string read = compactText(*doc.object);
        record(doc, read, "reload");
        doc.savedText = std::move(read);
        doc.modified = false;
        doc.stamp = now;
        const std::string own = doc.object->valueForKey(keys::name).stringValue();
        doc.name = own.empty() ? fs::path(real).stem().string() : own;
        return documentJson(id);
    }
    Document doc(historyBytes_);
    doc.stamp = stampOf(file.status);
    doc.object = readShown(file);
    doc.savedText = compactText(*doc.object);
    doc.history.restate(doc.savedText);
    doc.textUnsure = false;
    // JSON the reader takes as an object, but no event document: it has neither events nor a
    // class of its own.
    if (doc.object->className() == "CorvenaObject" && !doc.object->hasValueForKey(keys::subObjects))
        doc.note = "no event document (it holds no \"subObjects\"): it opens as an empty document";
    doc.id = nextId_++;
    doc.realPath = real;
    doc.path = file.relative;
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

std::string OpenDocuments::stateJson() const {
    std::vector<std::string> items;
    for (const auto& [id, doc] : documents_) {
        const std::string change = changeOnDisk(id);
        items.push_back(
            json::Object().add("id", id).add("revision", doc.revision).add("changedOnDisk", !change.empty()).add("diskChange", change).text());
    }
    return json::array(items);
}

std::vector<std::string> OpenDocuments::foldersOfOpen() const {
    std::vector<std::string> folders;
    for (const auto& [id, doc] : documents_)
        if (!doc.realPath.empty()) folders.push_back(fs::path(doc.realPath).parent_path().string());
    return folders;
}

bool OpenDocuments::changedOnDisk(int id) const { return !changeOnDisk(id).empty(); }

std::string OpenDocuments::changeOnDisk(int id) const {
    const Document& doc = document(id);
    if (doc.path.empty()) return {};
    const FileStamp now = stampNow(doc.path);
    return now == doc.stamp ? std::string() : nameOfChange(now);
}

std::string OpenDocuments::nameOfChange(const FileStamp& now) {
    // FNV-1a of the stamp's fields: short, and another for any other stamp but by chance.
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::uint64_t field : {static_cast<std::uint64_t>(now.device), static_cast<std::uint64_t>(now.inode),
                                      static_cast<std::uint64_t>(now.size), static_cast<std::uint64_t>(now.mtimeNanoseconds),
                                      static_cast<std::uint64_t>(now.ctimeNanoseconds)})
        for (int byte = 0; byte < 8; ++byte) hash = (hash ^ ((field >> (8 * byte)) & 0xffu)) * 1099511628211ull;
    return fmt::format("{:016x}", hash);
}

std::string OpenDocuments::documentJson(int id) const { return documentJson(document(id), changeOnDisk(id)); }

std::string OpenDocuments::documentJson(const Document& doc, const std::string& diskChange) const {
    json::Object o = json::Object()
        .add("id", doc.id)
        .add("path", doc.path)
        .add("name", doc.name)
        .add("className", doc.object->className())
        .add("revision", doc.revision)
        .add("modified", doc.modified)
        .add("undo", static_cast<int>(doc.history.undoSteps()))
        .add("redo", static_cast<int>(doc.history.redoSteps()))
        .add("undoLabel", doc.history.undoLabel())
        .add("redoLabel", doc.history.redoLabel())
        .add("historyBytes", static_cast<std::uint64_t>(doc.history.bytes()))
        .add("historyCap", static_cast<std::uint64_t>(doc.history.cap()))
        .add("historyNote", doc.history.note())
        .add("note", doc.note);
    if (!diskChange.empty()) o.add("changedOnDisk", true).add("diskChange", diskChange);
    return o.text();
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
    // Opened as every document is: through the folder's descriptor, a regular file, no link followed.
    Folder::OpenFile file = folder_.openFile(recovered);
    const std::string originalReal = original.empty() ? std::string() : folder_.resolve(original);
    for (const auto& [id, doc] : documents_)
        if (!originalReal.empty() && doc.realPath == originalReal)
            throw Conflict(fmt::format("{} is open already: its unsaved edits are in {}", original, recovered));
    Document doc(historyBytes_);
    doc.object = readShown(file);
    doc.id = nextId_++;
    if (!originalReal.empty()) {
        doc.realPath = originalReal;
        doc.path = folder_.relativeOf(originalReal);
        doc.stamp = stampNow(doc.path);
    }
    const std::string own = doc.object->valueForKey(keys::name).stringValue();
    doc.name = !own.empty() ? own : !original.empty() ? fs::path(original).stem().string() : name;
    doc.modified = true;
    const int id = doc.id;
    documents_.emplace(id, std::move(doc));
    return id;
}

// -- Edits and their history ---------------------------------------------------------------------

const std::string& OpenDocuments::textOf(Document& doc) {
    if (doc.textUnsure) {
        doc.history.restate(compactText(*doc.object));
        doc.textUnsure = false;
    }
    return doc.history.current();
}

bool OpenDocuments::writeOneChangedOutside() {
    for (auto& [id, doc] : documents_)
        if (doc.textUnsure) {
            textOf(doc);
            return true;
        }
    return false;
}

bool OpenDocuments::recordIfChanged(Document& doc, std::string label) {
    std::string now = compactText(*doc.object);
    if (now == doc.history.current()) return false;
    record(doc, std::move(now), std::move(label));
    return true;
}

bool OpenDocuments::differsFromSaved(const Document& doc, const std::string& now) {
    return doc.savedText.empty() || now != doc.savedText;
}

void OpenDocuments::record(Document& doc, std::string now, std::string label) {
    // A document with nothing to save was as saved just before this edit: its text then is the
    // one to come back to (what showing it set on it, e.g. its layers' colour, included).
    if (!doc.modified && !doc.savedText.empty()) doc.savedText = doc.history.current();
    doc.history.record(std::move(now), std::move(label));
    ++doc.revision;
    doc.modified = differsFromSaved(doc, doc.history.current());
}

void OpenDocuments::replaceObject(Document& doc, const std::string& text) {
    Error error;
    auto object = readDocument(text, doc.name, &error);
    if (!object) throw Failure(error);
    doc.object = std::move(object);
    doc.textUnsure = false;
    ++doc.revision;
    // Back at the text last read or saved, it has nothing to save.
    doc.modified = differsFromSaved(doc, text);
}

bool OpenDocuments::commit(Document& doc, ObjectRef edited, std::string before, std::string label) {
    std::string now = compactText(*edited);
    if (now == before) return false;
    // The step leads from the text the copy was made of (as the document was then).
    doc.history.restate(std::move(before));
    doc.textUnsure = false;
    doc.object = std::move(edited);
    record(doc, std::move(now), std::move(label));
    return true;
}

void OpenDocuments::refuseStale(const Document& doc, std::uint64_t revision) const {
    if (revision != doc.revision)
        throw StaleRevision(fmt::format("{}: the document is at revision {} now, not {} (it changed meanwhile)", doc.name, doc.revision, revision));
}

void OpenDocuments::checkRevision(int id, std::uint64_t revision) const { refuseStale(document(id), revision); }

std::string OpenDocuments::undo(int id, std::uint64_t revision) {
    Document& doc = document(id);
    refuseStale(doc, revision);
    textOf(doc);
    replaceObject(doc, doc.history.undo(doc.name));
    return documentJson(id);
}

std::string OpenDocuments::redo(int id, std::uint64_t revision) {
    Document& doc = document(id);
    refuseStale(doc, revision);
    textOf(doc);
    replaceObject(doc, doc.history.redo(doc.name));
    return documentJson(id);
}

std::string OpenDocuments::save(int id, std::uint64_t revision, const std::string& relative, bool force) {
    Document& doc = document(id);
    refuseStale(doc, revision);
    if (relative.empty() && doc.path.empty()) throw Failure(ErrorKind::Usage, doc.name, "it has no file yet: save it under a name");
    const std::string shown = relative.empty() ? doc.path : relative;
    // The folder is opened here, through the folder's descriptor, and the file written inside it:
    // a link swapped in for the folder makes this fail; one swapped in for the file is replaced.
    const Folder::Place place = relative.empty() ? folder_.placeOfExact(doc.path) : folder_.placeForWriting(relative);
    const bool own = place.relative == doc.path;
    struct stat st{};
    const bool exists = ::fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(st.st_mode))
        throw Failure(ErrorKind::Usage, shown,
                      S_ISLNK(st.st_mode) ? "a symbolic link is not written through" : "something other than a file is there");
    if (!force && exists) {
        if (own && !(stampOf(st) == doc.stamp))
            throw Conflict(fmt::format("{}: the file changed on disk since it was opened; save again to replace it", shown));
        if (!own) throw Conflict(fmt::format("{}: a file is there already; save again to replace it", shown));
    }
    struct stat written{};
    Error error;
    const bool saved = ns::writeFileAtomicallyAt(
        place.folder.get(), place.name, [&](const ns::ByteSink& sink) { corvena::writeDocument(*doc.object, true, sink, true); },
        folder_.root() + "/" + place.relative, &error, &written);
    if (!saved) throw Failure(error);
    doc.path = place.relative;
    doc.realPath = folder_.root() + "/" + place.relative;
    doc.stamp = stampOf(written);
    doc.savedText = textOf(doc);
    doc.modified = false;
    return documentJson(id);
}

}  // namespace corvena::host::serve
