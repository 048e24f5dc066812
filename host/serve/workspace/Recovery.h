#pragma once
// The unsaved edits kept on disk: every modified document's last committed state in a recovery
// file inside the folder, hidden and named after the document (".NAME.recovered.json" beside
// NAME.json; a document not saved yet at the folder's top, after its name), written through the
// command's safe writer (a file replaced only once the new one is whole). The host thread keeps
// them after every task it ran (keep), so a crash of the server, or a stop while a plug-in call
// runs, finds them written; a saved document's file is removed. The next corvena serve of the
// folder finds them (find) and the page opens one as a modified document of its original's path.
//
// Threads: keep and adopt on the host thread (they read documents); kept and find on any.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Host.h"
#include "serve/Folder.h"
#include "serve/workspace/OpenDocuments.h"

namespace corvena::host::serve {

class Recovery {
public:
    // A recovery file: its path and its original's, relative to the folder ("original" empty for
    // a document that had no file).
    struct File {
        std::string path;
        std::string original;
        std::string name;  // the document's name
    };

    Recovery(Host& host, const Folder& folder) : host_(host), folder_(folder) {}

    // Writes the file of every modified document whose revision was not written yet; removes the
    // file of a document saved since. A failure to write is noted on the terminal, once per
    // document, and never fails the task.
    void keep(const OpenDocuments& documents);
    // Document id was opened from recovery file path at revision: its file is that one.
    void adopt(int id, const std::string& path, std::uint64_t revision);
    // The recovery files kept now, for the documents with unsaved edits.
    std::vector<File> kept() const;

    // The recovery files in the folder (its subfolders too, links not followed), by path.
    static std::vector<File> find(const Folder& folder);
    // Whether relative names a recovery file (".NAME.recovered.json").
    static bool isRecoveryFile(const std::string& relative);
    // The original's path of recovery file relative ("" when there is no original's file).
    static std::string originalOf(const Folder& folder, const std::string& relative);

private:
    struct Written {
        std::string path;  // relative
        std::string name;
        std::string original;
        std::uint64_t revision = 0;
        bool failed = false;
    };
    std::string fileFor(const OpenDocuments::Document& doc) const;

    Host& host_;
    const Folder& folder_;
    mutable std::mutex mutex_;
    std::map<int, Written> written_;  // by document id
};

}  // namespace corvena::host::serve
