#pragma once
// The documents open from the folder, each with its path, the stamp of its file, its revision
// and its history; and the folder's listing. Every edit of a document goes through edit (or
// commit), one step of its history when its text changed.
//
// Threads: the host thread's alone (HostThread.h). Failures thrown as corvena::Failure, NotFound
// or Conflict (Errors.h).

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CorvenaApi/CorvenaObject.h"
#include "Host.h"
#include "serve/Folder.h"
#include "serve/workspace/Errors.h"
#include "serve/workspace/History.h"

namespace corvena::host::serve {

class OpenDocuments {
public:
    // What tells a file changed on disk: which file it is (device and inode: a file renamed over
    // it is another), its size, and its modification and change times (ctime moves with any
    // write, and no program can set it back).
    struct FileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        std::int64_t mtimeNanoseconds = 0;
        std::int64_t ctimeNanoseconds = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    struct Document {
        explicit Document(std::size_t historyBytes) : history(historyBytes) {}
        int id = 0;
        std::string path;  // relative to the folder; empty until saved
        std::string realPath;
        std::string name;
        ObjectRef object;
        std::uint64_t revision = 1;  // one more for every change
        bool modified = false;  // its text is not the one last read or saved (a document never saved always is)
        std::string savedText;  // the compact text last read or saved ("" for none: never saved)
        std::string note;  // what the page should know of it when opened ("" for nothing)
        FileStamp stamp;
        // Its history, whose current text is the document's text unless textUnsure: then
        // something may have changed the document outside an edit (showing it, a press), and
        // textOf writes it anew before the history goes on from it.
        History history;
        bool textUnsure = true;
        // The moves among its latest steps: the revision each made, and the first and last
        // place among the sub-objects whose place or values it changed (Touch's rebase: a
        // move made on an older revision stands when no step since touched its sub-object).
        std::map<std::uint64_t, std::pair<int, int>> moves;
    };

    OpenDocuments(Host& host, const Folder& folder, std::size_t historyBytes);

    // The folder's entries at relative: {"path", "entries": [{"name", "path", "kind": "folder" |
    // "document" | "file"}]}, hidden names and links that lead out left out.
    std::string listFolder(const std::string& relative) const;

    // Opens the document at relative (the same document for the same file, however named) and
    // answers it (documentJson). For a document open already whose file changed on disk since it
    // was read or saved, the answer has "changedOnDisk": true, and the copy open stays as it is
    // unless reload: then the file is read into it again, as one step of its history (undo
    // brings back the copy that was open), and it is no longer modified.
    // A failure names the file by its path in the folder, never by the server's own path. A file
    // that reads (JSON) but holds no events and is of no other class of document opens as an
    // empty document with a "note" that says so.
    std::string open(const std::string& relative, bool reload = false);
    // Every open document: {"documents": [...]}.
    std::string listJson() const;
    // What every page must follow of the open documents, by id: [{"id", "revision",
    // "changedOnDisk", "diskChange"}] (DocumentEvents; diskChange as changeOnDisk names it).
    std::string stateJson() const;
    // The folders (real paths) that hold an open document's file.
    std::vector<std::string> foldersOfOpen() const;
    // Whether document id's file is not the one read or saved last (changed, replaced or
    // removed by another program since); false for a document without a file.
    bool changedOnDisk(int id) const;
    // The change on disk of document id's file: "" while it is the one read or saved last, else
    // a name of the file as it is now (its stamp's), another for each further change, so a page
    // that kept its copy over one change learns of the next.
    std::string changeOnDisk(int id) const;
    // {"id", "path", "name", "className", "revision", "modified", "undo", "redo", "undoLabel",
    // "redoLabel", "historyBytes", "historyCap", "historyNote", "note"} (the labels name the edit
    // the next undo or redo takes, e.g. "move"; the labels and the note "" for none), and
    // "changedOnDisk": true and "diskChange" (changeOnDisk) while changedOnDisk.
    std::string documentJson(int id) const;

    // Writes document id through the command's safe writer: to relative, or to its own file
    // when relative is empty. Conflict when the file changed on disk since it was opened (or last
    // saved), or when relative names another file that exists, unless force.
    // Conflict too when revision is not the document's (another client changed it meanwhile).
    // The file is written through the folder's descriptor, never through a link.
    std::string save(int id, std::uint64_t revision, const std::string& relative, bool force);

    // One step back or forward in the history of document id at revision (Conflict when the
    // document is at another); answers the document.
    std::string undo(int id, std::uint64_t revision);
    std::string redo(int id, std::uint64_t revision);
    // Conflict when document id is not at revision.
    void checkRevision(int id, std::uint64_t revision) const;

    // NotFound when no document id is open.
    Document& document(int id);
    const Document& document(int id) const;
    // The revision of document id.
    std::uint64_t revisionOf(int id) const { return document(id).revision; }
    // Every open document, by id.
    const std::map<int, Document>& all() const { return documents_; }
    // Opens recovery file recovered (a document of the folder) as a modified document of path
    // original (a file of the folder, or "" for none), named name when it has no file.
    int openRecovered(const std::string& recovered, const std::string& original, const std::string& name);
    // Whether object is an open document's.
    bool holds(const ObjectRef& object) const;
    // A document made here (a function's output), not saved yet: named by its "name", else
    // name. Answers its id.
    int adopt(ObjectRef object, const std::string& name);

    // One edit of doc: change (which edits doc.object, or throws), then one step of its history,
    // labelled label ("move"), when its text changed. Answers whether it did. The document is
    // written once, after the change: the text before is the history's.
    template <class Change>
    bool edit(Document& doc, Change&& change, std::string label) {
        textOf(doc);
        try {
            change();
        } catch (...) {
            doc.textUnsure = true;  // it may have changed part of the way
            throw;
        }
        return recordIfChanged(doc, std::move(label));
    }
    // An edit made on a copy of doc (whose text was before): the copy becomes doc's object, one
    // step of its history, when its text differs. Answers whether it did.
    bool commit(Document& doc, ObjectRef edited, std::string before, std::string label);
    // doc's compact text as it stands (the history's, written anew only when textUnsure).
    const std::string& textOf(Document& doc);
    // Something other than an edit may have changed doc (a press handed to a layer, a layer
    // reordering it as it binds it): its text is written anew before the next step.
    static void changedOutside(Document& doc) { doc.textUnsure = true; }
    // Writes the text of one document changed outside an edit (textOf), so that its next edit
    // need not: for a moment the host thread has nothing to answer. Answers whether there was one.
    bool writeOneChangedOutside();

private:
    static FileStamp stampOf(const struct stat& status);
    // The stamp of the file at exact now; none (size -1) when nothing is there.
    FileStamp stampNow(const std::string& exact) const;
    // The document in the file open, read from its descriptor.
    ObjectRef readFrom(const Folder::OpenFile& file) const;
    // The same, a failure naming the file by its path in the folder alone.
    ObjectRef readShown(const Folder::OpenFile& file) const;
    // The second half of edit: one step of doc's history, from the history's text to its text now, when they differ.
    bool recordIfChanged(Document& doc, std::string label);
    // One step of doc's history, from the history's text to now, its text: a new revision.
    void record(Document& doc, std::string now, std::string label);
    // Whether doc's text now is other than the one last read or saved.
    static bool differsFromSaved(const Document& doc, const std::string& now);
    void replaceObject(Document& doc, const std::string& text);
    void refuseStale(const Document& doc, std::uint64_t revision) const;
    // documentJson of doc, with "changedOnDisk": true and "diskChange" when diskChange is not "".
    std::string documentJson(const Document& doc, const std::string& diskChange) const;
    // The name a change on disk goes by: of the file's stamp now.
    static std::string nameOfChange(const FileStamp& now);

    Host& host_;
    const Folder& folder_;
    std::size_t historyBytes_;
    int nextId_ = 1;
    std::map<int, Document> documents_;
};

}  // namespace corvena::host::serve
