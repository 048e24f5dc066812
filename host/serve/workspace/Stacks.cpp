#include "serve/workspace/Stacks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "CorvenaApi/ModelClasses.h"
#include "CorvenaApi/Names.h"
#include "Pitches.h"
#include "Rulers.h"
#include "Suggest.h"
#include "serve/Json.h"
#include "serve/workspace/OpenDocuments.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PaintRecording.h"

namespace corvena::host::serve {

namespace {

// The y values beside a row, as draw --axes marks them: round values (steps of 1, 2 or 5 times a
// power of ten) at least 24 pixels apart, at their height from the foot of the row. Pitches
// ("pitchF") are named as notes, as draw --axes names them (pitchTicks: whole semitones, and
// their cents once a semitone is 48 pixels or more). A layer whose
// scale is not a straight line (or has no range) gets its values at the quarters of the height
// (a pitch there with its cents); a layer whose y means nothing gets none.
std::vector<std::pair<double, std::string>> yLabelsOf(const ContainerView& view, float height) {
    std::vector<std::pair<double, std::string>> labels;
    if (yMeansNothing(view)) return labels;
    const auto valueAt = [&](double y) { return view.parameterValueForY(Value(y)).doubleValue(); };
    const double low = valueAt(0), high = valueAt(height), middle = valueAt(height / 2.0);
    const bool pitch = yShowsPitch(view);
    const bool straight = std::isfinite(low) && std::isfinite(high) && high > low &&
                          std::abs(middle - (low + high) / 2) <= 1e-6 * (high - low);
    if (straight && pitch) {
        for (const auto& tick : pitchTicks(low, high, height / (high - low), 24)) labels.emplace_back(tick.at, tick.label);
    } else if (straight) {
        for (const auto& tick : rulerTicks(low, high, height / (high - low), 24)) labels.emplace_back(tick.at, tick.label);
    }
    if (labels.size() >= 2) return labels;
    labels.clear();
    for (int k = 0; k <= 4; ++k) {
        const double value = valueAt(height * k / 4.0);
        labels.emplace_back(height * k / 4.0, pitch ? noteName(value) : fmt::format("{:.4g}", value));
    }
    return labels;
}

// The y values at the row's foot and top, {"low", "high"}, when the layer's scale is a straight
// line between them (the page places notes by it); null otherwise.
std::string yRangeOf(const ContainerView& view, float height) {
    if (yMeansNothing(view)) return "null";
    const auto valueAt = [&](double y) { return view.parameterValueForY(Value(y)).doubleValue(); };
    const double low = valueAt(0), high = valueAt(height), middle = valueAt(height / 2.0);
    if (!(std::isfinite(low) && std::isfinite(high) && high > low && std::abs(middle - (low + high) / 2) <= 1e-6 * (high - low)))
        return "null";
    return json::Object().add("low", low).add("high", high).text();
}

// A zoom outside the stack's range is a request of a layout older than the documents' last
// change of that range.
void refuseOutside(const ZoomRange& zooms, int zoom) {
    if (zooms.clamp(zoom) != zoom) throw Conflict(fmt::format("the stack's zoom is {} to {} now, not {}", zooms.shallowest, zooms.deepest, zoom));
}

// The document's events, in their order.
std::vector<const CorvenaObject*> orderOf(const CorvenaObject& document) {
    std::vector<const CorvenaObject*> order;
    const ObjectList& events = *document.subObjects();
    order.reserve(events.size());
    for (const auto& e : events) order.push_back(e.get());
    return order;
}

std::string keyOf(const std::vector<int>& ids) { return fmt::format("{}", fmt::join(ids, ",")); }

// A colour's bytes, 0xRRGGBB.
std::uint32_t colorBytes(const ns::NSColor& c) {
    const auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return byte(c.redComponent()) << 16 | byte(c.greenComponent()) << 8 | byte(c.blueComponent());
}

// Counts the paints of each colour (by its bytes), white and near-white aside: a layer's swatch
// is the colour it paints most. Keeps nothing else of a paint, so a layer of many paints costs
// little more than its drawing.
class ColorCount final : public ns::NSGraphicsContext {
public:
    // "#rrggbb" of the colour painted most (the lowest of equals), or "" when none was.
    std::string most() const {
        std::uint32_t color = 0;
        int most = 0;
        for (const auto& [bytes, n] : uses_)
            if (n > most) most = n, color = bytes;
        return most > 0 ? fmt::format("#{:06x}", color) : std::string();
    }

protected:
    void draw(const ns::PaintRequest& request) override {
        const ns::NSColor& c = request.color;
        if (c.redComponent() > 0.92f && c.greenComponent() > 0.92f && c.blueComponent() > 0.92f) return;
        ++uses_[colorBytes(c)];
    }

private:
    std::map<std::uint32_t, int> uses_;
};

// What a painter needs to make a tile: the paints of the layer's drawing of the tile's rectangle,
// nothing of the layer itself.
struct TileRecording {
    int x = 0, tileWidth = 0, height = 0, pageWidth = 0;
    ns::PaintRecording paints{ns::PaintRecording::Target::pixels};
};

// The tile's PNG from its paints, played page by page: a page as wide as the frame, the paints
// that reach the tile's columns of it played into a picture of the page's bounds, those columns
// copied out of it.
TileCache::Bytes paint(const TileRecording& tile) {
    ns::CairoContext picture(ns::CairoSurfaceKind::image, tile.tileWidth, tile.height, {.whiteBackground = true});
    const int page = tile.pageWidth;
    for (int first = tile.x / page * page; first < tile.x + tile.tileWidth; first += page) {
        ns::CairoContext part(ns::CairoSurfaceKind::image, page, tile.height, {.whiteBackground = true, .originX = static_cast<double>(first)});
        const int from = std::max(tile.x, first), to = std::min(tile.x + tile.tileWidth, first + page);
        tile.paints.playInto(part, ns::NSMakeRect(static_cast<float>(from), 0, static_cast<float>(to - from), static_cast<float>(tile.height)));
        if (!picture.copyColumnsFrom(part, from - first, to - from, from - tile.x))
            throw Failure(ErrorKind::Output, "tile", part.ok() ? picture.error() : part.error());
    }
    Error error;
    auto png = picture.encodedBytes(&error);
    if (!png) throw Failure(ErrorKind::Output, "tile", error.reason);
    return std::make_shared<const std::string>(std::move(*png));
}

}  // namespace

Stacks::Stacks(Host& host, OpenDocuments& documents, const WorkspaceOptions& options)
    : host_(host), documents_(documents), options_(options), tiles_(options.tileCacheBytes), painters_(options.painters) {}

Stacks::~Stacks() = default;

std::string Stacks::layerKey(const Stack& stack, std::size_t row) { return fmt::format("{}#{}", stack.key, row); }

ZoomedFrame Stacks::zoomedFrame(const Stack& stack) { return {stack.layers->size(), stack.layers->timeSpan(), stack.zoom}; }

// -- Stacks --------------------------------------------------------------------------------------

namespace {
// The views whose rows come first among a document's: the note roll, whose notes are what the
// page edits, on top of the analyses of them.
constexpr std::string_view kFirstViews[] = {"NoteRollView"};
bool comesFirst(const std::string& view) { return std::find(std::begin(kFirstViews), std::end(kFirstViews), view) != std::end(kFirstViews); }
}  // namespace

std::vector<std::string> Stacks::viewsShowing(const std::string& className) {
    std::vector<std::string> views;
    for (const auto& name : classNamesOfKind(host_.registry(), PluginKind::ContainerView)) {
        auto it = viewTypes_.find(name);
        if (it == viewTypes_.end()) {
            std::vector<std::string> types;
            try {
                types = LayerStack::createView(host_, name)->types();
            } catch (const Failure&) {
            }
            it = viewTypes_.emplace(name, std::move(types)).first;
        }
        if (std::find(it->second.begin(), it->second.end(), className) != it->second.end()) views.push_back(name);
    }
    std::stable_partition(views.begin(), views.end(), comesFirst);
    return views;
}

Stacks::Stack& Stacks::stackFor(const std::vector<int>& ids) {
    if (ids.empty()) throw Failure(ErrorKind::Usage, "", "a stack shows one document at least");
    std::vector<std::uint64_t> revisions;
    for (const int id : ids) revisions.push_back(documents_.document(id).revision);
    const std::string key = keyOf(ids);
    auto [it, fresh] = stacks_.try_emplace(key);
    Stack& stack = it->second;
    if (fresh) {
        stack.key = key;
        stack.ids = ids;
    }
    if (fresh || stack.revisions != revisions) {
        try {
            rebuild(stack);
        } catch (...) {
            if (fresh) stacks_.erase(it);
            throw;
        }
    }
    return stack;
}

void Stacks::rebuild(Stack& stack) {
    std::vector<std::uint64_t> revisions;
    std::vector<Row> rows;
    for (const int id : stack.ids) {
        const OpenDocuments::Document& doc = documents_.document(id);
        revisions.push_back(doc.revision);
        for (const auto& view : viewsShowing(doc.object->className())) rows.push_back({id, view});
    }
    if (rows.empty()) throw Failure(ErrorKind::Usage, "", "no view shows these documents (corvena list shows the views)");
    auto layers = std::make_unique<LayerStack>(host_.mainController(), host_.registry().childViewMaker());
    for (const auto& row : rows) layers->add(LayerStack::createView(host_, row.view), row.view, documents_.document(row.document).object);
    {
        // A layer may put its document's events in another order as it binds it (the pitch grid
        // sorts them by frequency): the document's text is then no longer its history's.
        std::vector<std::vector<const CorvenaObject*>> orders;
        for (const int id : stack.ids) orders.push_back(orderOf(*documents_.document(id).object));
        const auto reordered = [&] {
            for (std::size_t i = 0; i < stack.ids.size(); ++i) {
                OpenDocuments::Document& doc = documents_.document(stack.ids[i]);
                if (orderOf(*doc.object) != orders[i]) OpenDocuments::changedOutside(doc);
            }
        };
        try {
            layers->bind(options_.rowSize, {});
        } catch (...) {
            reordered();
            throw;
        }
        reordered();
    }
    reselect(stack, *layers, rows);
    layers->widenOnRequest();
    // The zoom range from the documents' densest places; a zoom outside it comes back into it.
    std::vector<double> gaps;
    for (const int id : stack.ids) gaps.push_back(nearestStarts(*documents_.document(id).object));
    stack.zooms = zoomRangeOf({layers->size(), layers->timeSpan(), 0}, gaps, options_);
    stack.zoom = stack.zooms.clamp(stack.zoom);
    if (stack.zoom != 0) layers->zoom(std::ldexp(1.0f, stack.zoom), 1.0f);
    // The tiles of a row whose document and time axis are as before are still true.
    const bool sameAxis = stack.layers && stack.layers->timeSpan() == layers->timeSpan() &&
                          stack.layers->size().width == layers->size().width;
    const std::uint64_t build = stack.build + 1;
    for (std::size_t r = 0; r < stack.rows.size(); ++r) {
        const std::string layer = layerKey(stack, r);
        const auto old = std::find(stack.ids.begin(), stack.ids.end(), stack.rows[r].document) - stack.ids.begin();
        const bool same = sameAxis && r < rows.size() && rows[r].document == stack.rows[r].document &&
                          rows[r].view == stack.rows[r].view && stack.revisions.at(static_cast<std::size_t>(old)) ==
                                                                    revisions.at(static_cast<std::size_t>(old));
        if (same) tiles_.edit(layer, build, {});
        else tiles_.drop(layer);
    }
    stack.rows = std::move(rows);
    stack.revisions = std::move(revisions);
    if (stack.layers) replaced_.push_back(std::move(stack.layers));
    stack.layers = std::move(layers);
    stack.build = build;
    stack.rowJson.clear();
    for (std::size_t r = 0; r < stack.rows.size(); ++r) stack.rowJson.push_back(rowJson(stack, r));
}

void Stacks::reselect(Stack& stack, LayerStack& layers, const std::vector<Row>& rows) {
    const bool sameRows = stack.rows.size() == rows.size() &&
                          std::equal(rows.begin(), rows.end(), stack.rows.begin(),
                                     [](const Row& a, const Row& b) { return a.document == b.document && a.view == b.view; });
    if (!sameRows) {
        stack.selection.assign(rows.size(), {});
        stack.colorPanelRow.reset();
        return;
    }
    stack.selection.resize(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        auto& kept = stack.selection[r];
        const auto& layer = layers.layers()[r];
        const auto count = static_cast<int>(layer.document->subObjects()->size());
        std::erase_if(kept, [&](int i) { return i >= count; });  // an undo may have taken them away
        if (kept.empty()) continue;
        if (!layer.view->childViews().empty()) {
            layers.select(r, kept);
        } else if (layers.drawsOwnSubObjects(r)) {
            // A note roll: the places it still draws (an edit may have taken a note's pitch away).
            layer.view->setSelectedSubObjectIndices({kept.begin(), kept.end()});
            const auto selected = layer.view->selectedSubObjectIndices();
            kept.assign(selected.begin(), selected.end());
        }
    }
}

bool Stacks::selectOwnSubObjects(Stack& stack, std::size_t row, const std::vector<int>& indices) {
    ContainerView& view = *stack.layers->layers().at(row).view;
    const std::vector<std::size_t> before = view.selectedSubObjectIndices();
    std::vector<std::size_t> wanted;
    for (const int i : indices)
        if (i >= 0) wanted.push_back(static_cast<std::size_t>(i));
    view.setSelectedSubObjectIndices(wanted);
    const std::vector<std::size_t> after = view.selectedSubObjectIndices();
    stack.selection.resize(stack.rows.size());
    stack.selection[row].assign(after.begin(), after.end());
    if (after == before) return false;
    // The columns of the notes marked or unmarked, the row's whole height.
    std::vector<std::size_t> changed;
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(changed));
    float x0 = std::numeric_limits<float>::infinity(), x1 = -std::numeric_limits<float>::infinity();
    for (const std::size_t i : changed)
        if (const auto frame = view.frameOfSubObjectAtIndex(i)) {
            x0 = std::min(x0, NSMinX(*frame));
            x1 = std::max(x1, NSMaxX(*frame));
        }
    if (x0 <= x1) {
        const ZoomedFrame frame = zoomedFrame(stack);
        redraw(stack, row, frame.unzoomed(ns::NSMakeRect(x0, 0, x1 - x0, frame.frame.height), 2));
    }
    return true;
}

void Stacks::redraw(Stack& stack, std::size_t row, ns::NSRect area) {
    const std::uint64_t build = stack.build + 1;
    for (std::size_t r = 0; r < stack.rows.size(); ++r) tiles_.edit(layerKey(stack, r), build, r == row ? area : ns::NSRect{});
    stack.build = build;
}

bool Stacks::freeReplacedLayers() {
    if (replaced_.empty()) return false;
    LayerStack& oldest = *replaced_.front();
    if (oldest.layers().empty()) replaced_.erase(replaced_.begin());
    else oldest.layers().pop_back();
    return true;
}

void Stacks::forgetColorPanel() {
    for (auto& [key, stack] : stacks_) stack.colorPanelRow.reset();
}

void Stacks::zoomTo(Stack& stack, int zoom) {
    zoom = stack.zooms.clamp(zoom);
    if (zoom == stack.zoom) return;
    // Powers of two: every factor and product of factors is exact, so the layers' geometry after
    // any path of steps is the geometry of one zoom by the whole factor.
    stack.layers->zoom(std::ldexp(1.0f, zoom - stack.zoom), 1.0f);
    stack.zoom = zoom;
}

void Stacks::atZoom(Stack& stack, int zoom) {
    refuseOutside(stack.zooms, zoom);
    zoomTo(stack, zoom);
}

std::string Stacks::showsOf(const ContainerView& view, const std::string& className) {
    std::string words = view.summary();
    for (const char* article : {"The ", "An ", "A "})
        if (words.rfind(article, 0) == 0) { words.erase(0, std::string_view(article).size()); break; }
    for (const char* end : {":", ",", " of ", " ("})
        if (const auto at = words.find(end); at != std::string::npos) words.resize(at);
    while (!words.empty() && (words.back() == ' ' || words.back() == '.')) words.pop_back();
    return words.empty() || words.size() > 40 ? className : words;
}

std::string Stacks::rowJson(const Stack& stack, std::size_t r) const {
    const Row& row = stack.rows[r];
    const auto& layer = stack.layers->layers()[r];
    const float height = stack.layers->size().height;
    // The swatch: the colour the layer paints most in its first tile, white and near-white aside.
    ColorCount colors;
    {
        ns::ContextScope scope(colors);
        layer.view->drawRect(ns::NSMakeRect(0, 0, static_cast<float>(options_.tileWidth), height));
    }
    const std::string color = colors.most();
    std::vector<std::string> labels;
    for (const auto& [y, text] : yLabelsOf(*layer.view, height))
        labels.push_back(json::Object().add("y", y).add("text", text).text());
    const std::string shows = showsOf(*layer.view, row.view);
    return json::Object()
        .add("document", row.document)
        .add("view", row.view)
        .add("shows", shows)
        .add("label", fmt::format("{} · {}", documents_.document(row.document).name, shows))
        .add("color", color)
        .add("parameter", layer.view->parameterOnY())
        .add("childViews", layer.view->defaultChildViewClassName().has_value())
        .addRaw("yLabels", json::array(labels))
        .addRaw("yRange", yRangeOf(*layer.view, height))
        .text();
}

std::string Stacks::layoutJson(const Stack& stack) const {
    const ZoomedFrame frame = zoomedFrame(stack);
    return json::Object()
        .add("stack", stack.key)
        .add("build", stack.build)
        .add("zoom", stack.zoom)
        .add("minZoom", stack.zooms.shallowest)
        .add("maxZoom", stack.zooms.deepest)
        .add("factor", frame.factor())
        .add("width", frame.rowWidth())
        .add("height", static_cast<double>(frame.frame.height))
        .add("tileWidth", options_.tileWidth)
        .add("tiles", frame.tiles(options_.tileWidth))
        .add("duration", frame.span)
        .add("pixelsPerSecond", frame.pixelsPerSecond())
        .addRaw("rows", json::array(stack.rowJson))
        .text();
}

std::string Stacks::stack(const std::vector<int>& ids, std::optional<int> zoom) {
    Stack& stack = stackFor(ids);
    if (zoom) zoomTo(stack, *zoom);
    return layoutJson(stack);
}

// -- Tiles ---------------------------------------------------------------------------------------

void Stacks::keepTilesMade() {
    for (auto it = making_.begin(); it != making_.end();) {
        TileBeingMade& made = it->second;
        if (made.png.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++it;
            continue;
        }
        const auto stack = stacks_.find(made.stack);
        if (stack != stacks_.end() && stack->second.build == made.build) {
            try {
                const auto& [layer, zoom, index] = it->first;
                tiles_.insert(layer, made.build, zoom, index, made.area, made.png.get());
            } catch (const Failure&) {
                // Asked again, it is made again.
            }
        }
        it = making_.erase(it);
    }
}

std::shared_future<TileCache::Bytes> Stacks::tileLater(const std::vector<int>& ids, std::size_t row, int zoom, int index) {
    keepTilesMade();
    Stack& stack = stackFor(ids);
    refuseOutside(stack.zooms, zoom);
    if (row >= stack.rows.size()) throw NotFound(fmt::format("the stack has no row {}", row));
    // The frame at the zoom asked for: a tile kept, or on its way, needs no zoom of the layers.
    const ZoomedFrame frame{stack.layers->size(), stack.layers->timeSpan(), zoom};
    const int tileWidth = options_.tileWidth;
    const auto height = static_cast<int>(std::ceil(frame.frame.height));
    if (index < 0 || index >= frame.tiles(tileWidth)) throw NotFound(fmt::format("the stack has no tile {} at zoom {}", index, zoom));
    const std::string layer = layerKey(stack, row);
    if (auto cached = tiles_.find(layer, stack.build, zoom, index)) {
        std::promise<TileCache::Bytes> ready;
        ready.set_value(std::move(cached));
        return ready.get_future().share();
    }
    const auto key = std::make_tuple(layer, zoom, index);
    if (const auto it = making_.find(key); it != making_.end() && it->second.build == stack.build) return it->second.png;

    atZoom(stack, zoom);
    const int x = index * tileWidth;
    const ns::NSRect area = frame.tileRect(index, tileWidth);
    // The tile is drawn page by page, a page as wide as the frame: Cairo rasterises a stroke
    // that leaves the picture a little differently near the picture's edge (along the whole
    // pixel row where it leaves, for a nearly level line), so a part of the tile equals the same
    // area of the layer drawn whole only when both were drawn into pictures of the same bounds.
    // Page 0 is what `corvena draw` draws; each page's part is drawn with the tile's rectangle.
    // The layer draws the tile's rectangle once, here, into a recording; a painter plays it into
    // each page.
    auto recording = std::make_shared<TileRecording>();
    recording->x = x;
    recording->tileWidth = tileWidth;
    recording->height = height;
    recording->pageWidth = static_cast<int>(std::ceil(stack.layers->size().width));
    {
        ns::ContextScope scope(recording->paints);
        stack.layers->drawArea(row, area);
    }
    auto png = painters_.post([recording] { return paint(*recording); }).share();
    making_[key] = TileBeingMade{stack.key, stack.build, frame.unzoomed(area), png};
    return png;
}

TileCache::Bytes Stacks::tile(const std::vector<int>& ids, std::size_t row, int zoom, int index) {
    auto png = tileLater(ids, row, zoom, index).get();
    keepTilesMade();
    return png;
}

}  // namespace corvena::host::serve
