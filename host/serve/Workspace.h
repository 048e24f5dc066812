#pragma once
// The editor's model as `corvena serve` keeps it: the documents open from the folder, each with
// its path, revision and undo history; the stacks of layers the page shows them in (one stack per
// set of documents in a tab, its rows every view that shows each document's class, on one time
// axis); the tiles drawn of them; the runs of functions waiting for their dialog.
//
// Every call on the host thread (HostThread.h): the workspace makes the plug-in calls. Answers
// are JSON texts for the page; failures are thrown as corvena::Failure (the command's error kinds)
// or NotFound, for the server to map to a status.

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "CorvenaApi/Function.h"
#include "Folder.h"
#include "Host.h"
#include "LayerStack.h"
#include "TaskThreads.h"
#include "TileCache.h"
#include "platform/midi/MidiFile.h"

namespace corvena::host::serve {

// A document, stack or run the page names that is not there (404).
class NotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A save that would replace a file changed on disk, or another file (409): the page asks first.
class Conflict : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WorkspaceOptions {
    ns::NSSize rowSize{1200, 150};            // every layer's frame at zoom 1
    int tileWidth = 512;                      // the width of a tile in pixels
    int minZoom = -3, maxZoom = 6;            // zoom levels: the factor is 2^level
    std::size_t tileCacheBytes = 64u << 20;   // the tiles kept
    std::size_t historyBytes = 32u << 20;     // a document's undo and redo snapshots at most
    unsigned painters = 4;                    // the threads that make tiles' pixels
};

class Workspace {
public:
    Workspace(Host& host, const Folder& folder, WorkspaceOptions options = {});
    ~Workspace();

    // The folder's entries at relative: {"path", "entries": [{"name", "path", "kind": "folder" |
    // "document" | "file"}]}, hidden names and links that lead out left out.
    std::string listFolder(const std::string& relative) const;

    // Opens the document at relative (the same document for the same file, however named) and
    // answers it (documentJson).
    std::string open(const std::string& relative);
    // Every open document: {"documents": [...]}.
    std::string documents() const;
    // {"id", "path", "name", "className", "revision", "modified", "undo", "redo", "historyBytes",
    // "historyCap", "historyNote"}.
    std::string documentJson(int id) const;

    // The stack of the documents ids, built or rebuilt as needed, at zoom level: its layout
    // {"stack", "zoom", "factor", "width", "height", "tileWidth", "tiles", "pixelsPerSecond",
    // "duration", "rows": [{"document", "view", "label", "color", "yLabels": [{"y", "text"}]}]}.
    std::string stack(const std::vector<int>& ids, std::optional<int> zoom);
    // The PNG of tile index of row in the stack at zoom. Conflict when the stack is at another
    // zoom by now (the request is stale); NotFound for a row or tile it lacks.
    TileCache::Bytes tile(const std::vector<int>& ids, std::size_t row, int zoom, int index);
    // The same tile, made later: the layer's drawing is recorded now (plug-ins draw on the host
    // thread alone), its pixels and PNG made on a painter thread. The answer is ready at once for
    // a tile kept; a tile asked again while it is being made is made once. Throws what tile does
    // here; the future's get throws Failure (Output) when the pixels could not be made, and may
    // be waited for on any thread.
    std::shared_future<TileCache::Bytes> tileLater(const std::vector<int>& ids, std::size_t row, int zoom, int index);

    // The functions: {"functions": [{"name", "inputs": [{"purpose", "type"}], "needsInput",
    // "hasDialog"}]}.
    std::string functions();
    // Runs function with its inputs (purpose to document id, or for a "DataFile" to a file of the
    // folder) and dataFile (what openNewDataFile answers; may be empty). Answers runJson's forms.
    std::string run(const std::string& function, const std::map<std::string, int>& documentInputs,
                    const std::map<std::string, std::string>& fileInputs, const std::string& dataFile);
    // Answers the dialog of run: fields set (outlet to value), then button pressed (its action or
    // title; empty: the default button).
    std::string answer(int run, const std::map<std::string, std::string>& fields, const std::string& button);
    // Forgets a run that waits for its dialog (the page closed it without a button).
    void discard(int run);

    // One step back or forward in the history of document id; answers the document.
    std::string undo(int id);
    std::string redo(int id);

    // Writes document id through the command's safe writer: to relative, or to its own file
    // when relative is empty. Conflict when the file changed on disk since it was opened (or last
    // saved), or when relative names another file that exists, unless force.
    std::string save(int id, const std::string& relative, bool force);

    // -- Touch: presses, colours, moving and selecting child views (Touch.cpp) ---------------
    // Points are in the row's layer coordinates at zoom (y upward from the row's foot); zoom is
    // the stack's zoom the page saw and revision the row's document revision it saw: either
    // being out of date by now is a Conflict. A row without child views is refused (Usage) where
    // child views are asked for; an index outside the document's sub-objects likewise.

    // A press of the mouse button at `at` with clickCount, handed to the row's layer (mouseDown).
    // Answers what the press opened: {"opened": null} or {"opened": "colorPanel", "color":
    // "#RRGGBBAA", "showsAlpha", "action"}.
    std::string press(const std::vector<int>& ids, std::size_t row, int zoom, ns::NSPoint at, int clickCount);
    // The colour chosen in the colour panel the row's layer opened at its last press (colorText
    // as colorFromText reads it; "#RRGGBB" keeps the opened colour's opacity), through the
    // shared panel to the layer's content controller; kept as the document's "color", one step
    // of its history. Answers {"changed", "color", "document"}. Conflict when the panel is not
    // open on that row.
    std::string chooseColor(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::string& colorText);
    // Where the row's child views are: {"row", "zoom", "build", "document", "revision", "xKey",
    // "yKey", "knobs": [{"index", "x", "y", "width", "height", "selected"}]}, index the
    // sub-object's place in the document, x and y the centre, in childViews order; those whose
    // frame meets x from..to alone when a range is given.
    std::string childViews(const std::vector<int>& ids, std::size_t row, int zoom, std::optional<std::pair<double, double>> range);
    // How a selection request combines with the selection there: replace it, add to it, or
    // toggle each child named.
    enum class SelectMode { replace, add, toggle };
    // What a selection request names: the children at the indices, or those whose frame holds
    // the point (the front-most alone), or those whose frame meets the rectangle.
    struct SelectTarget {
        std::optional<std::vector<int>> indices;
        std::optional<ns::NSPoint> point;
        std::optional<ns::NSRect> rect;
    };
    // Selects child views of row (setSelected): not an edit of the document, so no step of its
    // history; the tiles the changed children meet are drawn anew. Answers {"selected":
    // [indices], "changed", "build"}.
    std::string select(const std::vector<int>& ids, std::size_t row, int zoom, SelectMode mode, const SelectTarget& target);
    // The child of sub-object index moved to `to` (kept within the layer): the values that place
    // it there, from the layer (valuesForChildCenter), written into the sub-object and set on
    // the child view, which has its layer rebuild. One step of the history when they changed.
    // Answers {"changed", "values": {KEY: value}, "document"}.
    std::string moveChildView(const std::vector<int>& ids, std::size_t row, int zoom, std::uint64_t revision, int index, ns::NSPoint to);
    // The layer's own operation on the selection: deleteBackward: or duplicateSelection. One
    // step of the history when the document changed; a layer that does nothing changes nothing.
    // Answers {"changed", "message", "selected", "document"}.
    enum class SelectionOperation { remove, duplicate };
    std::string operateOnSelection(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, SelectionOperation operation);

    const TileCache& tiles() const { return tiles_; }
    // The tiles being made.
    std::size_t tilesBeingMade() const { return making_.size(); }

    // -- Hearing and exporting (WorkspaceSound.cpp) --

    // The revision of document id (one more for every change).
    std::uint64_t revisionOf(int id) const;
    // What the sound of document id needs from the host thread, at its revision: its audio
    // regions rendered through the player (as `corvena play --output` does) into a WAV file in
    // scratch (a folder of the server's own, not the documents'), and the channel messages of its
    // notes (as `corvena render` hears them), for the soundfont to render on another thread. An
    // event with a media file sounds through the player alone (its pitch, if any, describes that
    // sound). Failure (Input) when it holds neither, or as play and render refuse a document;
    // media files outside the folder are refused as every path is.
    struct SoundPlan {
        std::uint64_t revision = 0;
        std::string name;          // the document's name in messages
        std::string regions;       // the regions' WAV (32-bit float), or empty
        std::vector<midi::Message> notes;  // empty without notes
    };
    SoundPlan planSound(int id, const std::string& scratch);

    // A file made of documents for the page to download.
    struct Download {
        std::string bytes;
        std::string contentType;
        std::string fileName;  // a plain name: letters, digits, "-", "_", "." and spaces, with its extension
    };
    // The documents ids as format: "midi" (one document, as `corvena export` writes it), or
    // "png", "svg" or "pdf" (the stack's rows as the page shows them, one under another, at zoom
    // 1, each row `corvena draw`'s picture of its view and document). Failure (Usage) for another
    // format or a MIDI file of several documents; (Input) for a MIDI file without a note.
    Download exportDocuments(const std::vector<int>& ids, const std::string& format);

private:
    struct FileStamp {
        off_t size = -1;
        std::int64_t mtimeNanoseconds = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    struct Document {
        int id = 0;
        std::string path;  // relative to the folder; empty until saved
        std::string realPath;
        std::string name;
        ObjectRef object;
        std::uint64_t revision = 1;
        bool modified = false;
        FileStamp stamp;
        std::deque<std::string> undo, redo;  // compact document texts, the latest last
        std::size_t historyBytes = 0;
        std::string historyNote;
    };
    struct Row {
        int document;
        std::string view;
    };
    struct Stack {
        std::string key;
        std::vector<int> ids;
        std::vector<std::uint64_t> revisions;  // of ids when built
        std::vector<Row> rows;
        std::unique_ptr<LayerStack> layers;
        std::uint64_t build = 0;  // the layers' revision: one more per rebuild
        int zoom = 0;
        std::vector<std::string> rowJson;
        // Touch.cpp's: each row's selected sub-objects by index, kept across rebuilds; the row
        // whose last press opened the colour panel, and the colour the panel opened with.
        std::vector<std::vector<int>> selection;
        std::optional<std::size_t> colorPanelRow;
        Color colorPanelOpened{};
    };
    struct PendingRun {
        int id = 0;
        std::string name;
        std::shared_ptr<Function> function;
        std::map<int, std::string> before;  // the input documents' texts before the run
    };

    Document& document(int id);
    const Document& document(int id) const;
    static FileStamp stampOf(const std::string& path);
    std::vector<std::string> viewsShowing(const std::string& className);
    Stack& stackFor(const std::vector<int>& ids);
    void rebuild(Stack& stack);
    void zoomTo(Stack& stack, int zoom);
    std::string layoutJson(const Stack& stack) const;
    std::string rowJson(const Stack& stack, std::size_t row) const;
    // Touch.cpp's helpers. The selection kept for the rows reapplied to layers (made for rows).
    void reselect(Stack& stack, LayerStack& layers, const std::vector<Row>& rows);
    // The stack of ids, current, checked against the zoom and revision the page saw.
    Stack& touchedStack(const std::vector<int>& ids, std::size_t row, std::optional<int> zoom, std::optional<std::uint64_t> revision);
    // The row's selection read back from its layer; the tiles of row that area (unzoomed
    // coordinates) meets drawn anew (the others carried to a new build).
    void selectionChanged(Stack& stack, std::size_t row, ns::NSRect area);
    // What a run answers once perform or a button returned.
    std::string afterRun(std::unique_ptr<PendingRun> run);
    // Keeps the tiles the painters have made since, those of layers not rebuilt meanwhile.
    void keepTilesMade();
    std::string dialogJson(const PendingRun& run) const;
    void record(Document& doc, std::string before);
    void replaceObject(Document& doc, const std::string& text);
    // One step of the history: the text on top of from replaces the document, whose text goes
    // onto to (undo: from undo to redo; redo: the other way). Refused when from is empty.
    void step(Document& doc, std::deque<std::string>& from, std::deque<std::string>& to, const char* what);

    Host& host_;
    const Folder& folder_;
    WorkspaceOptions options_;
    int nextId_ = 1;
    int nextRun_ = 1;
    std::map<int, Document> documents_;
    std::map<std::string, Stack> stacks_;
    std::map<std::string, std::vector<std::string>> viewTypes_;  // a view class to the classes it shows
    std::optional<std::string> functions_;
    std::map<int, std::unique_ptr<PendingRun>> runs_;
    TileCache tiles_;
    struct TileBeingMade {
        std::string stack;
        std::uint64_t build;
        ns::NSRect area;  // what the tile shows, unzoomed
        std::shared_future<TileCache::Bytes> png;
    };
    std::map<std::tuple<std::string, int, int>, TileBeingMade> making_;  // layer, zoom, index
    TaskThreads painters_;  // last: joined before what their tasks' answers go to
};

}  // namespace corvena::host::serve
