#pragma once
// The editor's model as `corvena serve` keeps it, in parts by job (serve/workspace/):
//
//     OpenDocuments  the documents open from the folder: open, save, file stamps, the folder's
//                    listing, undo and redo, and every edit as one step of a History
//     Stacks         the stacks of layers the page shows them in, zoomed, and their tiles
//     Runs           the functions, their runs and the dialogs the runs wait on
//     Touch          presses, colours, selecting, moving, deleting and duplicating child views
//     Exports        the files the page downloads, and the host thread's share of a sound
//
// The workspace owns them and hands each out; a caller includes the header of the part it uses.
//
//     workspace.documents().open("song.json");
//     workspace.stacks().stack({1}, 0);
//
// Every call on the host thread (HostThread.h): the parts make the plug-in calls. Answers are
// JSON texts for the page; failures are thrown as corvena::Failure (the command's error kinds),
// NotFound or Conflict (workspace/Errors.h), for the server to map to a status.

#include <memory>

#include "Host.h"
#include "serve/Folder.h"
#include "serve/workspace/Errors.h"
#include "serve/workspace/Options.h"

namespace corvena::host::serve {

class OpenDocuments;
class Stacks;
class Runs;
class Touch;
class Exports;

class Workspace {
public:
    Workspace(Host& host, const Folder& folder, WorkspaceOptions options = {});
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    OpenDocuments& documents() { return *documents_; }
    Stacks& stacks() { return *stacks_; }
    Runs& runs() { return *runs_; }
    Touch& touch() { return *touch_; }
    Exports& exports() { return *exports_; }

private:
    // In this order: each part made after those it uses, and dropped before them.
    std::unique_ptr<OpenDocuments> documents_;
    std::unique_ptr<Stacks> stacks_;
    std::unique_ptr<Runs> runs_;
    std::unique_ptr<Touch> touch_;
    std::unique_ptr<Exports> exports_;
};

}  // namespace corvena::host::serve
