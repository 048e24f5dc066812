#pragma once
// The touch of the page on a stack's rows: presses handed to the layers, the colour a layer's
// colour panel is given, child views moved and selected, and the layers' own operations on the
// selection. Every edit of a document is one step of its history (OpenDocuments::edit), so the
// stack is rebuilt from the document afterwards as `corvena draw` would build it.
//
// Points are in the row's layer coordinates at zoom (y upward from the row's foot; Geometry.h
// converts between them and the page's pixels, time and tiles' areas); zoom is the zoom the page
// saw, the stack's layers brought to it when another page's request left them at another
// (Stacks::atZoom: a zoom outside the stack's range is a Conflict), and revision the row's
// document revision it saw: that being out of date by now is a Conflict. A row without child
// views is refused (Usage) where child views are asked for; an index outside the document's
// sub-objects likewise.
//
// Threads: the host thread's alone (HostThread.h). Failures thrown as corvena::Failure, NotFound
// or Conflict (Errors.h).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "serve/workspace/Errors.h"
#include "serve/workspace/Options.h"
#include "serve/workspace/Stacks.h"

namespace corvena::host::serve {

class OpenDocuments;

class Touch {
public:
    Touch(OpenDocuments& documents, Stacks& stacks, const WorkspaceOptions& options);

    // A press of the mouse button at `at` with clickCount, handed to the row's layer (mouseDown).
    // A press that changed the document (the note roll's double click adds a note) is one step
    // of its history, labelled "add note" (events with a pitch added) or "press", a new
    // revision; one that changed nothing is none. What a layer that draws its sub-objects
    // selects at the press is kept as the row's selection. Answers what the press opened,
    // whether it changed the document and the document: {"opened": null, "changed",
    // "document"} or {"opened": "colorPanel", "color": "#RRGGBBAA", "showsAlpha", "action",
    // "onContent", "changed", "document"}.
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
    // What a press at `near.at` needs (the page's hit test and the line of a drag), in the same
    // answer as childViews: every child whose frame meets the square of a pixel either side of
    // the point (so the page finds the one under the exact pointer among them), and of the others
    // whose frame meets x at ± near.across, the first and the last of each pixel column (the
    // neighbours a drag's line runs through), in childViews order. What a press costs so stays
    // the same however many children the row has beyond the pointer.
    struct Near {
        ns::NSPoint at;
        double across = 0;
    };
    std::string childViewsNear(const std::vector<int>& ids, std::size_t row, int zoom, Near near);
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
    // history; the tiles the changed children meet are drawn anew. A layer that draws its
    // sub-objects itself (a note roll) has them selected alike (a point names the one drawn
    // there, a rectangle those whose frames meet it; one it does not draw is passed over).
    // Answers {"selected": [indices], "changed", "build"}.
    std::string select(const std::vector<int>& ids, std::size_t row, int zoom, SelectMode mode, const SelectTarget& target);
    // The child of sub-object index moved to `to` (kept within the layer as zoomed,
    // ZoomedFrame::withinFrame, its value within the layer's own range): the values that place
    // it there, from the layer (valuesForChildCenter), written into the sub-object and set on
    // the child view, which has its layer rebuild. One step of the history when they changed.
    // Answers {"changed", "rebased", "values": {KEY: value}, "document"}.
    //
    // A move made on an older revision (another client's edits came first) is rebased onto the
    // document as it is now when nothing it depends on changed: every step since was a move of
    // other sub-objects (none of them passing this one: each step's places, OpenDocuments'
    // moves, leave index out), and the row maps points as it did at build, the build whose
    // child views the page had (childViews), so `to` means the values it meant there. Else it
    // is refused (StaleRevision), as is any move on an older revision that names no build.
    std::string moveChildView(const std::vector<int>& ids, std::size_t row, int zoom, std::uint64_t revision, int index, ns::NSPoint to,
                              std::optional<std::uint64_t> build = std::nullopt);
    // The layer's own operation on the selection: deleteBackward: or duplicateSelection. One
    // step of the history when the document changed; a layer that does nothing changes nothing.
    // Answers {"changed", "message", "selected", "document"}.
    enum class SelectionOperation { remove, duplicate };
    std::string operateOnSelection(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, SelectionOperation operation);

private:
    using Stack = Stacks::Stack;
    // The stack of ids, current, at the zoom the page saw, checked against the revision it saw.
    Stack& touchedStack(const std::vector<int>& ids, std::size_t row, std::optional<int> zoom, std::optional<std::uint64_t> revision);
    // The row's selection read back from its layer; the tiles of row that area (unzoomed
    // coordinates) meets drawn anew (the others carried to a new build).
    void selectionChanged(Stack& stack, std::size_t row, ns::NSRect area);
    // The childViews answer of the children wanted(child, frame) picks.
    template <class Wanted>
    std::string knobsJson(const std::vector<int>& ids, std::size_t row, int zoom, Wanted wanted);

    // select on a layer that draws its sub-objects itself.
    std::string selectOwnSubObjects(Stack& stack, std::size_t row, SelectMode mode, const SelectTarget& target);
    // How row maps points to values now: its frame as zoomed, and the time and value at its
    // edges, in text.
    static std::string mappingOf(const Stack& stack, std::size_t row);
    // Whether a move of sub-object index named at revision and build can be made on the
    // document as it is now (moveChildView).
    bool canRebase(const Stack& stack, std::size_t row, std::uint64_t revision, std::uint64_t build, int index) const;

    OpenDocuments& documents_;
    Stacks& stacks_;
    WorkspaceOptions options_;
    // The mapping of each row (by Stacks::layerKey) at the builds and zooms whose child views
    // were answered (pages at two zooms see one build), the latest few.
    std::map<std::string, std::map<std::pair<std::uint64_t, int>, std::string>> mappings_;
};

}  // namespace corvena::host::serve
