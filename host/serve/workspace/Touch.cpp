#include "serve/workspace/Touch.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>

#include <fmt/format.h>

#include "CorvenaApi/ChildView.h"
#include "CorvenaApi/ColorBridge.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/Document.h"
#include "CorvenaApi/Names.h"
#include "platform/dialogs/ColorPanel.h"
#include "serve/Json.h"
#include "serve/workspace/OpenDocuments.h"

namespace corvena::host::serve {

namespace {

// The sub-objects of object by their place in its list.
std::unordered_map<const CorvenaObject*, int> placesOf(const CorvenaObject& object) {
    std::unordered_map<const CorvenaObject*, int> places;
    const ObjectList& objects = *object.subObjects();
    places.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) places.emplace(objects[i].get(), static_cast<int>(i));
    return places;
}

// The places of the selected children's sub-objects, in ascending order.
std::vector<int> selectedPlaces(const ContainerView& view, const CorvenaObject& document) {
    std::vector<int> selected;
    bool any = false;
    for (const auto& child : view.childViews()) any = any || child->selected();
    if (!any) return selected;
    const auto places = placesOf(document);
    for (const auto& child : view.childViews()) {
        if (!child->selected()) continue;
        const auto object = child->corvenaObject();
        if (const auto it = places.find(object.get()); it != places.end()) selected.push_back(it->second);
    }
    std::sort(selected.begin(), selected.end());
    return selected;
}

ns::NSRect unionOf(const ns::NSRect& a, const ns::NSRect& b) {
    if (NSIsEmptyRect(a)) return b;
    if (NSIsEmptyRect(b)) return a;
    const float x0 = std::min(NSMinX(a), NSMinX(b)), y0 = std::min(NSMinY(a), NSMinY(b));
    return ns::NSMakeRect(x0, y0, std::max(NSMaxX(a), NSMaxX(b)) - x0, std::max(NSMaxY(a), NSMaxY(b)) - y0);
}

}  // namespace

Touch::Touch(OpenDocuments& documents, Stacks& stacks, const WorkspaceOptions& options)
    : documents_(documents), stacks_(stacks), options_(options) {}

Touch::Stack& Touch::touchedStack(const std::vector<int>& ids, std::size_t row, std::optional<int> zoom,
                                  std::optional<std::uint64_t> revision) {
    Stack& stack = stacks_.stackFor(ids);
    if (row >= stack.rows.size()) throw NotFound(fmt::format("the stack has no row {}", row));
    if (zoom) stacks_.atZoom(stack, *zoom);
    const OpenDocuments::Document& doc = documents_.document(stack.rows[row].document);
    if (revision && *revision != doc.revision)
        throw StaleRevision(fmt::format("{}: the document is at revision {} now, not {} (it changed meanwhile)", doc.name, doc.revision, *revision));
    return stack;
}

namespace {

// The row's layer, refused when it makes no child views.
ContainerView& layerWithChildViews(const LayerStack::Layer& layer) {
    if (!layer.view->defaultChildViewClassName())
        throw Failure(ErrorKind::Usage, {}, fmt::format("{} shows no child views", layer.viewName));
    return *layer.view;
}

// The child view of document's sub-object index.
ChildViewRef childViewOf(const LayerStack::Layer& layer, int index) {
    const ObjectList& objects = *layer.document->subObjects();
    if (index < 0 || static_cast<std::size_t>(index) >= objects.size())
        throw Failure(ErrorKind::Usage, fmt::format("index {}", index),
                      fmt::format("the document has {} sub-objects (0 to {})", objects.size(), static_cast<long>(objects.size()) - 1));
    for (const auto& child : layer.view->childViews())
        if (child->corvenaObject() == objects[static_cast<std::size_t>(index)]) return child;
    throw Failure(ErrorKind::Usage, fmt::format("index {}", index), fmt::format("{} shows no child view of that sub-object", layer.viewName));
}

}  // namespace

void Touch::selectionChanged(Stack& stack, std::size_t row, ns::NSRect area) {
    const auto& layer = stack.layers->layers()[row];
    stack.selection.resize(stack.rows.size());
    stack.selection[row] = selectedPlaces(*layer.view, *layer.document);
    stacks_.redraw(stack, row, area);
}

namespace {

// What a press that changed the document did, for its step's label: "add note" when it added
// events with a pitch alone (the note roll's double click), else "press".
std::string pressLabel(const CorvenaObject& document, std::size_t before) {
    const ObjectList& events = *document.subObjects();
    if (events.size() <= before) return "press";
    for (std::size_t i = before; i < events.size(); ++i)
        if (!events[i] || !(events[i]->hasValueForKey(keys::pitchF) || events[i]->hasValueForKey(keys::frequency))) return "press";
    return events.size() - before == 1 ? "add note" : "add notes";
}

}  // namespace

std::string Touch::press(const std::vector<int>& ids, std::size_t row, int zoom, ns::NSPoint at, int clickCount) {
    Stack& stack = touchedStack(ids, row, zoom, std::nullopt);
    const auto& layer = stack.layers->layers()[row];
    ns::NSColorPanel& panel = ns::NSColorPanel::sharedColorPanel();
    const int openings = panel.orderFrontCount();
    // The layer's mouse hook may change the document (the note roll adds a note at a double
    // click): that is one step of its history, as every edit, labelled by what it added. The
    // layers' presses change a document by adding events, so its count tells, and a press that
    // adds none costs no writing of the document.
    OpenDocuments::Document& doc = documents_.document(stack.rows[row].document);
    const std::size_t count = doc.object->subObjects()->size();
    documents_.textOf(doc);  // the text before the press, the history's (written only when unsure)
    layer.view->mouseDown(ns::NSEvent::mouseEventWithLocationClickCount(at, clickCount));
    // What the press opened, read before a rebuild replaces the layer.
    json::Object opened;
    if (panel.orderFrontCount() == openings) {
        opened.addRaw("opened", "null");
    } else {
        // The panel is the process's one: whichever layer opened it last is the one it serves.
        stacks_.forgetColorPanel();
        const auto target = panel.target();
        const bool onContent = target && target == std::static_pointer_cast<ns::NSColorPanelTarget>(layer.view->contentController());
        const Color color = colorFromNSColor(panel.color());
        if (onContent) {
            stack.colorPanelRow = row;
            stack.colorPanelOpened = color;
        }
        opened.add("opened", "colorPanel")
            .add("color", textOfColor(color))
            .add("showsAlpha", panel.showsAlpha())
            .add("action", panel.action())
            .add("onContent", onContent);
    }
    // What a layer that draws its sub-objects itself selects now, by what it is: the rebuild
    // after a change may put the events in another order.
    const bool ownSubObjects = !layer.view->defaultChildViewClassName() && stack.layers->drawsOwnSubObjects(row);
    std::vector<ObjectRef> selected;
    if (ownSubObjects)
        for (const std::size_t i : layer.view->selectedSubObjectIndices())
            if (i < layer.document->subObjects()->size()) selected.push_back((*layer.document->subObjects())[i]);
    const bool changed = doc.object->subObjects()->size() != count && documents_.edit(doc, [] {}, pressLabel(*doc.object, count));
    if (ownSubObjects) {
        // Kept as the row's selection, so every rebuild marks what the press selected.
        Stack& now = changed ? stacks_.stackFor(ids) : stack;
        if (row < now.rows.size() && now.rows[row].document == doc.id) {
            const auto places = placesOf(*doc.object);
            std::vector<int> indices;
            for (const auto& object : selected)
                if (const auto it = places.find(object.get()); it != places.end()) indices.push_back(it->second);
            std::sort(indices.begin(), indices.end());
            stacks_.selectOwnSubObjects(now, row, indices);
        }
    }
    return json::Object::extend(opened.text()).add("changed", changed).addRaw("document", documents_.documentJson(doc.id)).text();
}

std::string Touch::chooseColor(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::string& text) {
    Stack& stack = touchedStack(ids, row, std::nullopt, revision);
    auto color = colorFromText(text);
    if (!color) throw Failure(ErrorKind::Usage, fmt::format("color {}", text), "write a colour R,G,B[,A] (each 0 to 1) or #RRGGBB[AA]");
    if (stack.colorPanelRow != row)
        throw Conflict(fmt::format("the colour panel is not open on row {}: a press on the layer opens it, where the layer offers one", row));
    // The browser's colour input has no opacity: a colour written without one keeps the opened colour's.
    if (text.size() == 7 && text.front() == '#') color->alpha = stack.colorPanelOpened.alpha;
    const auto& layer = stack.layers->layers()[row];
    OpenDocuments::Document& doc = documents_.document(stack.rows[row].document);
    Value chosen;
    const bool changed = documents_.edit(doc, [&] {
        if (!stack.layers->chooseColor(row, *color))
            throw Failure(ErrorKind::Refused, doc.name, fmt::format("{}'s content took no colour", layer.viewName));
        // What changeColor: left with the controller becomes the document's own colour, which
        // every layer of it is given when it is bound.
        chosen = layer.view->contentController()->valueForKey(controllerkeys::color);
        doc.object->setValueForKey(chosen, controllerkeys::color);
    }, "colour");
    stack.colorPanelOpened = colorFromValue(chosen).value_or(*color);
    return json::Object()
        .add("changed", changed)
        .add("color", textOfColor(stack.colorPanelOpened))
        .addRaw("document", documents_.documentJson(doc.id))
        .text();
}

namespace {

// The child's place among the document's sub-objects: its own place in childViews when the
// two lists run alike (a lane's do), looked up otherwise; -1 for a child of no sub-object.
class Places {
public:
    explicit Places(const CorvenaObject& document) : document_(document), objects_(*document.subObjects()) {}
    int of(std::size_t position, const ChildView& child) {
        const CorvenaObject* object = child.corvenaObject().get();
        if (position < objects_.size() && objects_[position].get() == object) return static_cast<int>(position);
        if (!map_) map_ = placesOf(document_);
        const auto it = map_->find(object);
        return it == map_->end() ? -1 : it->second;
    }

private:
    const CorvenaObject& document_;
    const ObjectList& objects_;
    std::optional<std::unordered_map<const CorvenaObject*, int>> map_;
};

}  // namespace

std::string Touch::childViews(const std::vector<int>& ids, std::size_t row, int zoom, std::optional<std::pair<double, double>> range) {
    if (!range) return knobsJson(ids, row, zoom, [](const ChildView&, const ns::NSRect&) { return true; });
    return knobsJson(ids, row, zoom, [&](const ChildView&, const ns::NSRect& frame) { return NSMaxX(frame) >= range->first && NSMinX(frame) <= range->second; });
}

std::string Touch::childViewsNear(const std::vector<int>& ids, std::size_t row, int zoom, Near near) {
    const ns::NSRect square = ns::NSMakeRect(near.at.x - 1, near.at.y - 1, 2, 2);
    const double from = near.at.x - near.across, to = near.at.x + near.across;
    // Of the others in reach, the first and the last of each pixel column by the centre's x:
    // found in a first pass, listed in the second.
    struct Ends {
        float low, high;
    };
    std::unordered_map<long, Ends> columns;
    const Stack& stack = touchedStack(ids, row, zoom, std::nullopt);
    const ContainerView& view = layerWithChildViews(stack.layers->layers()[row]);
    const auto inReach = [&](const ns::NSRect& frame) { return NSMaxX(frame) >= from && NSMinX(frame) <= to; };
    for (const auto& child : view.childViews()) {
        const ns::NSRect frame = child->frame();
        if (!inReach(frame)) continue;
        const float x = child->center().x;
        const auto [it, fresh] = columns.try_emplace(std::lround(std::floor(x)), Ends{x, x});
        if (!fresh) it->second = {std::min(it->second.low, x), std::max(it->second.high, x)};
    }
    return knobsJson(ids, row, zoom, [&](const ChildView& child, const ns::NSRect& frame) {
        if (ns::NSIntersectsRect(frame, square)) return true;
        if (!inReach(frame)) return false;
        const float x = child.center().x;
        const auto it = columns.find(std::lround(std::floor(x)));
        return it != columns.end() && (x == it->second.low || x == it->second.high);
    });
}

template <class Wanted>
std::string Touch::knobsJson(const std::vector<int>& ids, std::size_t row, int zoom, Wanted wanted) {
    Stack& stack = touchedStack(ids, row, zoom, std::nullopt);
    const auto& layer = stack.layers->layers()[row];
    const ContainerView& view = layerWithChildViews(layer);
    Places places(*layer.document);
    std::string knobs = "[";
    bool first = true;
    const auto& children = view.childViews();
    for (std::size_t position = 0; position < children.size(); ++position) {
        const ChildView& child = *children[position];
        const ns::NSRect frame = child.frame();
        if (!wanted(child, frame)) continue;
        const int place = places.of(position, child);
        if (place < 0) continue;
        const ns::NSPoint c = child.center();
        knobs += first ? "" : ",";
        first = false;
        knobs += fmt::format(R"({{"index":{},"x":{},"y":{},"width":{},"height":{},"selected":{}}})", place, json::number(c.x),
                             json::number(c.y), json::number(frame.size.width), json::number(frame.size.height), child.selected());
    }
    knobs += "]";
    // The points of these child views mean what this mapping makes of them (a move's rebase).
    auto& seen = mappings_[Stacks::layerKey(stack, row)];
    seen[{stack.build, stack.zoom}] = mappingOf(stack, row);
    while (seen.size() > 16) seen.erase(seen.begin());
    const OpenDocuments::Document& doc = documents_.document(stack.rows[row].document);
    return json::Object()
        .add("row", static_cast<int>(row))
        .add("zoom", stack.zoom)
        .add("build", stack.build)
        .add("document", doc.id)
        .add("revision", doc.revision)
        .add("xKey", keys::start)
        .add("yKey", view.keyForLocationOnYAxis())
        .addRaw("knobs", knobs)
        .text();
}

std::string Touch::select(const std::vector<int>& ids, std::size_t row, int zoom, SelectMode mode, const SelectTarget& target) {
    Stack& stack = touchedStack(ids, row, zoom, std::nullopt);
    const auto& layer = stack.layers->layers()[row];
    if (!layer.view->defaultChildViewClassName() && stack.layers->drawsOwnSubObjects(row))
        return selectOwnSubObjects(stack, row, mode, target);
    ContainerView& view = layerWithChildViews(layer);
    std::vector<ChildViewRef> named;
    if (target.indices)
        for (const int i : *target.indices) named.push_back(childViewOf(layer, i));
    if (target.point) {
        const auto& children = view.childViews();
        const auto hit = std::find_if(children.rbegin(), children.rend(),
                                      [&](const ChildViewRef& c) { return ns::NSPointInRect(*target.point, c->frame()); });
        if (hit != children.rend()) named.push_back(*hit);
    }
    if (target.rect)
        for (const auto& child : view.childViews())
            if (ns::NSIntersectsRect(*target.rect, child->frame())) named.push_back(child);
    std::sort(named.begin(), named.end());
    ns::NSRect changedArea{};
    float widest = 0;
    bool changed = false;
    for (const auto& child : view.childViews()) {
        const bool isNamed = std::binary_search(named.begin(), named.end(), child);
        const bool now = child->selected();
        const bool wanted = mode == SelectMode::replace ? isNamed : mode == SelectMode::add ? now || isNamed : now != isNamed;
        if (wanted == now) continue;
        child->setSelected(wanted);
        changed = true;
        changedArea = unionOf(changedArea, child->frame());
        widest = std::max(widest, child->frame().size.width);
    }
    if (changed) {
        view.setNeedsDisplay(true);
        // Tiles keep their area in unzoomed coordinates, and a child is as wide at every zoom:
        // at the shallowest zoom it spans the most of them.
        const ZoomedFrame frame = Stacks::zoomedFrame(stack);
        const double margin = widest / 2 / std::ldexp(1.0, stack.zooms.shallowest) + 1;
        const ns::NSRect across = ns::NSMakeRect(NSMinX(changedArea), 0, changedArea.size.width, frame.frame.height);
        selectionChanged(stack, row, frame.unzoomed(across, margin));
    }
    std::vector<std::string> selected;
    for (const int i : stack.selection.at(row)) selected.push_back(std::to_string(i));
    return json::Object().addRaw("selected", json::array(selected)).add("changed", changed).add("build", stack.build).text();
}

std::string Touch::selectOwnSubObjects(Stack& stack, std::size_t row, SelectMode mode, const SelectTarget& target) {
    const auto& layer = stack.layers->layers()[row];
    const ContainerView& view = *layer.view;
    const std::size_t count = layer.document->subObjects()->size();
    std::vector<std::size_t> named;
    if (target.indices)
        for (const int i : *target.indices) {
            if (i < 0 || static_cast<std::size_t>(i) >= count)
                throw Failure(ErrorKind::Usage, fmt::format("index {}", i),
                              fmt::format("the document has {} sub-objects (0 to {})", count, static_cast<long>(count) - 1));
            named.push_back(static_cast<std::size_t>(i));
        }
    if (target.point)
        if (const auto hit = view.subObjectIndexAtPoint(*target.point)) named.push_back(*hit);
    if (target.rect)
        for (std::size_t i = 0; i < count; ++i)
            if (const auto frame = view.frameOfSubObjectAtIndex(i); frame && ns::NSIntersectsRect(*target.rect, *frame)) named.push_back(i);
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    const std::vector<std::size_t> now = view.selectedSubObjectIndices();
    std::vector<std::size_t> wanted;
    if (mode == SelectMode::replace) wanted = named;
    else if (mode == SelectMode::add) std::set_union(now.begin(), now.end(), named.begin(), named.end(), std::back_inserter(wanted));
    else std::set_symmetric_difference(now.begin(), now.end(), named.begin(), named.end(), std::back_inserter(wanted));
    const bool changed = stacks_.selectOwnSubObjects(stack, row, {wanted.begin(), wanted.end()});
    std::vector<std::string> selected;
    for (const int i : stack.selection.at(row)) selected.push_back(std::to_string(i));
    return json::Object().addRaw("selected", json::array(selected)).add("changed", changed).add("build", stack.build).text();
}

std::string Touch::mappingOf(const Stack& stack, std::size_t row) {
    const ContainerView& view = *stack.layers->layers()[row].view;
    const ZoomedFrame frame = Stacks::zoomedFrame(stack);
    const double width = frame.rowWidth(), height = frame.frame.height;
    return fmt::format("{} {} {} {} {} {} {}", stack.zoom, width, height, view.convertXToTime(Value(0.0)).doubleValue(),
                       view.convertXToTime(Value(width)).doubleValue(), view.parameterValueForY(Value(0.0)).doubleValue(),
                       view.parameterValueForY(Value(height)).doubleValue());
}

bool Touch::canRebase(const Stack& stack, std::size_t row, std::uint64_t revision, std::uint64_t build, int index) const {
    const OpenDocuments::Document& doc = documents_.document(stack.rows[row].document);
    if (revision >= doc.revision) return false;
    for (std::uint64_t r = revision + 1; r <= doc.revision; ++r) {
        const auto step = doc.moves.find(r);
        if (step == doc.moves.end()) return false;  // an edit of another kind, an undo, a redo, a reload
        if (step->second.first <= index && index <= step->second.second) return false;
    }
    const auto layer = mappings_.find(Stacks::layerKey(stack, row));
    if (layer == mappings_.end()) return false;
    const auto then = layer->second.find({build, stack.zoom});
    return then != layer->second.end() && then->second == mappingOf(stack, row);
}

std::string Touch::moveChildView(const std::vector<int>& ids, std::size_t row, int zoom, std::uint64_t revision, int index, ns::NSPoint to,
                                 std::optional<std::uint64_t> build) {
    Stack& stack = touchedStack(ids, row, zoom, std::nullopt);
    const auto& layer = stack.layers->layers()[row];
    ContainerView& view = layerWithChildViews(layer);
    const ChildViewRef child = childViewOf(layer, index);
    OpenDocuments::Document& doc = documents_.document(stack.rows[row].document);
    const bool rebased = revision != doc.revision;
    if (rebased && !(build && canRebase(stack, row, revision, *build, index)))
        throw StaleRevision(fmt::format("{}: the document is at revision {} now, not {} (it changed meanwhile{})", doc.name, doc.revision,
                                        revision, revision < doc.revision ? " where this move depends on it" : ""));
    // Within the layer as the page shows it: the frame zoomed, not the frame.
    to = Stacks::zoomedFrame(stack).withinFrame(to);
    const std::string yKey = view.keyForLocationOnYAxis();
    const ObjectRef object = child->corvenaObject();
    bool changed = false;
    if (to.x != child->center().x || to.y != child->center().y) {
        changed = documents_.edit(doc, [&] {
            auto [start, value] = view.valuesForChildCenter(*child, to);
            // The frame holds a margin beyond the layer's range (a knob at its top is drawn
            // whole): a value stays within the range.
            const double lowest = view.minimumYValue(), highest = view.maximumYValue();
            if (highest > lowest && value.isNumber()) value = Value(std::clamp(value.doubleValue(), lowest, highest));
            object->setValueForKey(start, keys::start);
            object->setValueForKey(value, yKey);
            doc.object->update();
            view.placeChildView(*child);
            // The child hears its new values; a breakpoint has its lane rebuild its line.
            child->setValueForKey(start, keys::start);
            child->setValueForKey(value, yKey);
        }, "move");
    }
    if (changed) {
        // The places this step changed: the sub-object's, and those it passed if it moved among
        // them (sought outward from where it was: a move passes few).
        const ObjectList& objects = *doc.object->subObjects();
        const auto count = static_cast<long>(objects.size());
        int after = index;
        for (long d = 0; d < count; ++d) {
            if (index + d < count && objects[static_cast<std::size_t>(index + d)] == object) { after = static_cast<int>(index + d); break; }
            if (index - d >= 0 && index - d < count && objects[static_cast<std::size_t>(index - d)] == object) { after = static_cast<int>(index - d); break; }
            if (index + d >= count && index - d < 0) break;
        }
        doc.moves[doc.revision] = {std::min(index, after), std::max(index, after)};
        while (doc.moves.size() > 64) doc.moves.erase(doc.moves.begin());
    }
    const std::string values = json::Object()
                                   .add(keys::start, object->valueForKey(keys::start).doubleValue())
                                   .add(yKey, object->valueForKey(yKey).doubleValue())
                                   .text();
    return json::Object()
        .add("changed", changed)
        .add("rebased", rebased)
        .addRaw("values", values)
        .addRaw("document", documents_.documentJson(doc.id))
        .text();
}

std::string Touch::operateOnSelection(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, SelectionOperation operation) {
    Stack& stack = touchedStack(ids, row, std::nullopt, revision);
    const auto& layer = stack.layers->layers()[row];
    OpenDocuments::Document& doc = documents_.document(stack.rows[row].document);
    const char* what = operation == SelectionOperation::remove ? "delete" : "duplicate";
    const std::size_t before = layer.document->subObjects()->size();
    std::string message;
    bool changed = false;
    if (stack.selection.size() <= row || stack.selection[row].empty()) {
        message = fmt::format("{}: nothing is selected; nothing changed", layer.viewName);
    } else {
        changed = documents_.edit(doc, [&] {
            if (operation == SelectionOperation::remove) layer.view->deleteBackward(nullptr);
            else layer.view->duplicateSelection();
        }, what);
        const std::size_t after = layer.document->subObjects()->size();
        if (changed) {
            stack.selection[row] = selectedPlaces(*layer.view, *layer.document);
            message = after < before   ? fmt::format("{}: {} deleted", layer.viewName, before - after)
                      : after > before ? fmt::format("{}: {} duplicated", layer.viewName, after - before)
                                       : fmt::format("{}: {} changed the document", layer.viewName, what);
        } else {
            message = fmt::format("{}: {} does nothing here; nothing changed", layer.viewName, what);
            const auto selected = selectedPlaces(*layer.view, *layer.document);
            if (selected != stack.selection[row]) selectionChanged(stack, row, ns::NSMakeRect(-1e9f, 0, 2e9f, stack.layers->size().height));
        }
    }
    std::vector<std::string> selected;
    for (const int i : stack.selection[row]) selected.push_back(std::to_string(i));
    return json::Object()
        .add("changed", changed)
        .add("message", message)
        .addRaw("selected", json::array(selected))
        .addRaw("document", documents_.documentJson(doc.id))
        .text();
}

}  // namespace corvena::host::serve
