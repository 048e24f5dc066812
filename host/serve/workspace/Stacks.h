#pragma once
// The stacks of layers the page shows the documents in (one stack per set of documents in a tab,
// its rows every view that shows each document's class, on one time axis), built or rebuilt when
// a document changed, zoomed; and the tiles drawn of them, kept by layer (layerKey) and build.
// Tiles are recorded on the host thread (plug-ins draw there alone) and painted on the painter
// threads.
//
// Threads: the host thread's alone (HostThread.h), but for the futures tileLater answers.
// Failures thrown as corvena::Failure, NotFound or Conflict (Errors.h).

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CorvenaApi/Value.h"
#include "Host.h"
#include "LayerStack.h"
#include "serve/TaskThreads.h"
#include "serve/TileCache.h"
#include "serve/workspace/Errors.h"
#include "serve/workspace/Geometry.h"
#include "serve/workspace/Options.h"

namespace corvena::host::serve {

class OpenDocuments;

class Stacks {
public:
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
        ZoomRange zooms;  // from the documents, at each build (Geometry.h)
        std::vector<std::string> rowJson;
        // The touch's (Touch.h): each row's selected sub-objects by index, reapplied across
        // rebuilds of the same rows; the row whose last press opened the colour panel, and the
        // colour the panel opened with.
        std::vector<std::vector<int>> selection;
        std::optional<std::size_t> colorPanelRow;
        Color colorPanelOpened{};
    };

    Stacks(Host& host, OpenDocuments& documents, const WorkspaceOptions& options);
    ~Stacks();

    // The stack of the documents ids, built or rebuilt as needed, at zoom level: its layout
    // {"stack", "zoom", "minZoom", "maxZoom", "factor", "width", "height", "tileWidth", "tiles",
    // "pixelsPerSecond", "duration", "rows": [{"document", "view", "shows", "label", "color",
    // "parameter", "childViews", "yLabels": [{"y", "text"}], "yRange": {"low", "high"} or null}]}:
    // "yRange" the y values at the row's foot and top where its scale is a straight line; "shows" what the row shows in
    // words (showsOf), "label" the document's name and it ("Theme · pitch grid"); a zoom outside
    // the stack's range (minZoom to maxZoom) is brought into it.
    std::string stack(const std::vector<int>& ids, std::optional<int> zoom);
    // What a layer of className shows, in words, from the first words of its summary: "The
    // pitch grid: a line at ..." shows "pitch grid", "An automation lane: ..." "automation lane";
    // className when the summary says nothing short.
    static std::string showsOf(const ContainerView& view, const std::string& className);
    // The PNG of tile index of row in the stack at zoom: a tile kept at that zoom as it is, else
    // drawn with the layers brought to zoom first (atZoom). Conflict for a zoom outside the
    // stack's range (the request is stale); NotFound for a row or tile it lacks.
    TileCache::Bytes tile(const std::vector<int>& ids, std::size_t row, int zoom, int index);
    // The same tile, made later: the layer's drawing is recorded now (plug-ins draw on the host
    // thread alone), its pixels and PNG made on a painter thread. The answer is ready at once for
    // a tile kept; a tile asked again while it is being made is made once. Throws what tile does
    // here; the future's get throws Failure (Output) when the pixels could not be made, and may
    // be waited for on any thread.
    std::shared_future<TileCache::Bytes> tileLater(const std::vector<int>& ids, std::size_t row, int zoom, int index);

    // The stack of ids as it stands, built or rebuilt as needed (Usage for no ids, or when no
    // view shows them).
    Stack& stackFor(const std::vector<int>& ids);
    // The views that show documents of className: the note roll first, then the others in the
    // registry's order.
    std::vector<std::string> viewsShowing(const std::string& className);
    // Row's layer changed within area (unzoomed coordinates): the stack's next build, the tiles
    // of row that area meets drawn anew, the others carried to it.
    void redraw(Stack& stack, std::size_t row, ns::NSRect area);
    // The sub-objects at indices (places in the document) alone selected on row, whose layer
    // draws them itself (a note roll: setSelectedSubObjectIndices; a place it does not draw is
    // passed over), and kept as the row's selection across rebuilds; the tiles of the notes whose
    // marking changed drawn anew. Answers whether the layer's selection changed.
    bool selectOwnSubObjects(Stack& stack, std::size_t row, const std::vector<int>& indices);
    // The stack's layers at zoom, zoomed there when a request at another zoom (another page's)
    // left them elsewhere: one stack serves every page of its documents, whatever zoom each
    // shows, so its selection is one, its tiles are kept at every zoom, and its layers are built
    // once (a stack of 10^6 events costs about a gigabyte; a zoom of its layers half a second).
    // Conflict for a zoom outside the stack's range (minZoom to maxZoom): the page's layout is
    // older than the documents' last change of it; the layers are left as they are.
    void atZoom(Stack& stack, int zoom);
    // No stack's row holds the colour panel any more (the panel is the process's one).
    void forgetColorPanel();
    // Frees a piece of the layers a rebuild replaced (one layer): they are kept until the host
    // thread has a moment with nothing to answer (HostThread::whenIdle), since freeing a layer
    // of many child views takes long. Answers whether it freed one.
    bool freeReplacedLayers();

    // The key of row's layer in the tile cache.
    static std::string layerKey(const Stack& stack, std::size_t row);
    // The stack's layers as the page has them at the stack's zoom: every conversion between the
    // page's pixels and the layers goes through it.
    static ZoomedFrame zoomedFrame(const Stack& stack);

private:
    void rebuild(Stack& stack);
    // The selection kept for the rows reapplied to layers (made for rows).
    void reselect(Stack& stack, LayerStack& layers, const std::vector<Row>& rows);
    void zoomTo(Stack& stack, int zoom);
    std::string layoutJson(const Stack& stack) const;
    std::string rowJson(const Stack& stack, std::size_t row) const;
    // Keeps the tiles the painters have made since, those of layers not rebuilt meanwhile.
    void keepTilesMade();

    Host& host_;
    OpenDocuments& documents_;
    WorkspaceOptions options_;
    std::map<std::string, Stack> stacks_;
    std::map<std::string, std::vector<std::string>> viewTypes_;  // a view class to the classes it shows
    TileCache tiles_;
    std::vector<std::unique_ptr<LayerStack>> replaced_;  // freeReplacedLayers'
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
