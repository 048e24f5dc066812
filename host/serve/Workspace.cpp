#include "Workspace.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

#include <fmt/format.h>

#include "CorvenaApi/Document.h"
#include "CorvenaApi/ModelClasses.h"
#include "CorvenaApi/Names.h"
#include "Dialogs.h"
#include "FunctionRuns.h"
#include "Json.h"
#include "Rulers.h"
#include "Suggest.h"
#include "platform/dialogs/Nib.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/GraphicsContext.h"

namespace corvena::host::serve {

namespace fs = std::filesystem;

namespace {

// The y values beside a row, as draw --axes marks them: round values (steps of 1, 2 or 5 times a
// power of ten) at least 24 pixels apart, at their height from the foot of the row. A layer whose
// scale is not a straight line (or has no range) gets its values at the quarters of the height.
std::vector<std::pair<double, std::string>> yLabelsOf(const ContainerView& view, float height) {
    const auto valueAt = [&](double y) { return view.parameterValueForY(Value(y)).doubleValue(); };
    const double low = valueAt(0), high = valueAt(height), middle = valueAt(height / 2.0);
    std::vector<std::pair<double, std::string>> labels;
    const bool straight = std::isfinite(low) && std::isfinite(high) && high > low &&
                          std::abs(middle - (low + high) / 2) <= 1e-6 * (high - low);
    if (straight)
        for (const auto& tick : rulerTicks(low, high, height / (high - low), 24)) labels.emplace_back(tick.at, tick.label);
    if (labels.size() >= 2) return labels;
    labels.clear();
    for (int k = 0; k <= 4; ++k) labels.emplace_back(height * k / 4.0, fmt::format("{:.4g}", valueAt(height * k / 4.0)));
    return labels;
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

std::string quotedList(const std::vector<std::string>& items) {
    std::vector<std::string> quoted;
    for (const auto& item : items) quoted.push_back(json::quote(item));
    return json::array(quoted);
}

std::string compactText(const CorvenaObject& object) { return writeDocument(object, false); }

}  // namespace

Workspace::Workspace(Host& host, const Folder& folder, WorkspaceOptions options)
    : host_(host), folder_(folder), options_(options), tiles_(options.tileCacheBytes), painters_(options.painters) {}

Workspace::~Workspace() = default;

// -- Documents ---------------------------------------------------------------------------------

Workspace::FileStamp Workspace::stampOf(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

Workspace::Document& Workspace::document(int id) {
    const auto it = documents_.find(id);
    if (it == documents_.end()) throw NotFound(fmt::format("no open document {}", id));
    return it->second;
}

const Workspace::Document& Workspace::document(int id) const { return const_cast<Workspace*>(this)->document(id); }

std::string Workspace::listFolder(const std::string& relative) const {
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

std::string Workspace::open(const std::string& relative) {
    const std::string real = folder_.resolve(relative);
    std::error_code error;
    if (!fs::is_regular_file(real, error)) throw Failure(ErrorKind::Usage, relative, "not a document file");
    for (const auto& [id, doc] : documents_)
        if (doc.realPath == real) return documentJson(id);
    Document doc;
    doc.stamp = stampOf(real);
    doc.object = host_.readDocument(real);
    doc.id = nextId_++;
    doc.realPath = real;
    doc.path = folder_.relativeOf(real);
    const std::string own = doc.object->valueForKey(keys::name).stringValue();
    doc.name = own.empty() ? fs::path(real).stem().string() : own;
    const int id = doc.id;
    documents_.emplace(id, std::move(doc));
    return documentJson(id);
}

std::string Workspace::documents() const {
    std::vector<std::string> items;
    for (const auto& [id, doc] : documents_) items.push_back(documentJson(id));
    return json::Object().addRaw("documents", json::array(items)).text();
}

std::string Workspace::documentJson(int id) const {
    const Document& doc = document(id);
    return json::Object()
        .add("id", doc.id)
        .add("path", doc.path)
        .add("name", doc.name)
        .add("className", doc.object->className())
        .add("revision", doc.revision)
        .add("modified", doc.modified)
        .add("undo", static_cast<int>(doc.undo.size()))
        .add("redo", static_cast<int>(doc.redo.size()))
        .add("historyBytes", static_cast<std::uint64_t>(doc.historyBytes))
        .add("historyCap", static_cast<std::uint64_t>(options_.historyBytes))
        .add("historyNote", doc.historyNote)
        .text();
}

// -- History -------------------------------------------------------------------------------------

void Workspace::record(Document& doc, std::string before) {
    for (const auto& text : doc.redo) doc.historyBytes -= text.size();
    doc.redo.clear();
    doc.historyBytes += before.size();
    doc.undo.push_back(std::move(before));
    int dropped = 0;
    while (doc.historyBytes > options_.historyBytes && !doc.undo.empty()) {
        doc.historyBytes -= doc.undo.front().size();
        doc.undo.pop_front();
        ++dropped;
    }
    if (dropped > 0)
        doc.historyNote = fmt::format("undo keeps at most {} MiB of snapshots per document: the oldest {} dropped",
                                      options_.historyBytes >> 20, dropped == 1 ? std::string("step was") : fmt::format("{} steps were", dropped));
    ++doc.revision;
    doc.modified = true;
}

void Workspace::replaceObject(Document& doc, const std::string& text) {
    Error error;
    auto object = readDocument(text, doc.name, &error);
    if (!object) throw Failure(error);
    doc.object = std::move(object);
    ++doc.revision;
    doc.modified = true;
}

void Workspace::step(Document& doc, std::deque<std::string>& from, std::deque<std::string>& to, const char* what) {
    if (from.empty()) throw Failure(ErrorKind::Usage, doc.name, std::string("nothing to ") + what);
    std::string now = compactText(*doc.object);
    std::string text = std::move(from.back());
    from.pop_back();
    doc.historyBytes += now.size();
    doc.historyBytes -= text.size();
    to.push_back(std::move(now));
    replaceObject(doc, text);
}

std::string Workspace::undo(int id) {
    Document& doc = document(id);
    step(doc, doc.undo, doc.redo, "undo");
    return documentJson(id);
}

std::string Workspace::redo(int id) {
    Document& doc = document(id);
    step(doc, doc.redo, doc.undo, "redo");
    return documentJson(id);
}

std::string Workspace::save(int id, const std::string& relative, bool force) {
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

// -- Stacks and tiles ----------------------------------------------------------------------------

std::vector<std::string> Workspace::viewsShowing(const std::string& className) {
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
    return views;
}

Workspace::Stack& Workspace::stackFor(const std::vector<int>& ids) {
    if (ids.empty()) throw Failure(ErrorKind::Usage, "", "a stack shows one document at least");
    std::vector<std::uint64_t> revisions;
    for (const int id : ids) revisions.push_back(document(id).revision);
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

void Workspace::rebuild(Stack& stack) {
    std::vector<std::uint64_t> revisions;
    std::vector<Row> rows;
    for (const int id : stack.ids) {
        const Document& doc = document(id);
        revisions.push_back(doc.revision);
        for (const auto& view : viewsShowing(doc.object->className())) rows.push_back({id, view});
    }
    if (rows.empty()) throw Failure(ErrorKind::Usage, "", "no view shows these documents (corvena list shows the views)");
    auto layers = std::make_unique<LayerStack>(host_.mainController(), host_.registry().childViewMaker());
    for (const auto& row : rows) layers->add(LayerStack::createView(host_, row.view), row.view, document(row.document).object);
    layers->bind(options_.rowSize, {});
    reselect(stack, *layers, rows);
    layers->widenOnRequest();
    if (stack.zoom != 0) layers->zoom(std::ldexp(1.0f, stack.zoom), 1.0f);
    // The tiles of a row whose document and time axis are as before are still true.
    const bool sameAxis = stack.layers && stack.layers->timeSpan() == layers->timeSpan() &&
                          stack.layers->size().width == layers->size().width;
    const std::uint64_t build = stack.build + 1;
    for (std::size_t r = 0; r < stack.rows.size(); ++r) {
        const std::string layer = fmt::format("{}#{}", stack.key, r);
        const auto old = std::find(stack.ids.begin(), stack.ids.end(), stack.rows[r].document) - stack.ids.begin();
        const bool same = sameAxis && r < rows.size() && rows[r].document == stack.rows[r].document &&
                          rows[r].view == stack.rows[r].view && stack.revisions.at(static_cast<std::size_t>(old)) ==
                                                                    revisions.at(static_cast<std::size_t>(old));
        if (same) tiles_.edit(layer, build, {});
        else tiles_.drop(layer);
    }
    stack.rows = std::move(rows);
    stack.revisions = std::move(revisions);
    stack.layers = std::move(layers);
    stack.build = build;
    stack.rowJson.clear();
    for (std::size_t r = 0; r < stack.rows.size(); ++r) stack.rowJson.push_back(rowJson(stack, r));
}

void Workspace::zoomTo(Stack& stack, int zoom) {
    zoom = std::clamp(zoom, options_.minZoom, options_.maxZoom);
    if (zoom == stack.zoom) return;
    // Powers of two: every factor and product of factors is exact, so the layers' geometry after
    // any path of steps is the geometry of one zoom by the whole factor.
    stack.layers->zoom(std::ldexp(1.0f, zoom - stack.zoom), 1.0f);
    stack.zoom = zoom;
}

std::string Workspace::rowJson(const Stack& stack, std::size_t r) const {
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
    return json::Object()
        .add("document", row.document)
        .add("view", row.view)
        .add("label", fmt::format("{} · {}", document(row.document).name, row.view))
        .add("color", color)
        .add("parameter", layer.view->parameterOnY())
        .add("childViews", layer.view->defaultChildViewClassName().has_value())
        .addRaw("yLabels", json::array(labels))
        .text();
}

std::string Workspace::layoutJson(const Stack& stack) const {
    const double factor = std::ldexp(1.0, stack.zoom);
    const ns::NSSize size = stack.layers->size();
    const double width = std::ceil(size.width * factor);
    const double span = stack.layers->timeSpan();
    return json::Object()
        .add("stack", stack.key)
        .add("build", stack.build)
        .add("zoom", stack.zoom)
        .add("minZoom", options_.minZoom)
        .add("maxZoom", options_.maxZoom)
        .add("factor", factor)
        .add("width", width)
        .add("height", static_cast<double>(size.height))
        .add("tileWidth", options_.tileWidth)
        .add("tiles", static_cast<int>(std::ceil(width / options_.tileWidth)))
        .add("duration", span)
        .add("pixelsPerSecond", span > 0 ? size.width / span * factor : 0.0)
        .addRaw("rows", json::array(stack.rowJson))
        .text();
}

std::string Workspace::stack(const std::vector<int>& ids, std::optional<int> zoom) {
    Stack& stack = stackFor(ids);
    if (zoom) zoomTo(stack, *zoom);
    return layoutJson(stack);
}

// -- Functions -----------------------------------------------------------------------------------

std::string Workspace::functions() {
    if (functions_) return *functions_;
    std::vector<std::string> items;
    for (const auto& name : classNamesOfKind(host_.registry(), PluginKind::Function)) {
        json::Object item;
        item.add("name", name);
        try {
            const auto function = host_.createFunction(name);
            std::vector<std::string> inputs;
            for (const auto& d : function->inputDescriptors())
                inputs.push_back(json::Object().add("purpose", d.purpose).add("type", d.type).text());
            bool dialog = false;
            try {
                dialog = !ns::DialogResource::readFolder((fs::path(function->bundlePath()) / "resources").string()).empty();
            } catch (const Failure&) {
            }
            item.addRaw("inputs", json::array(inputs)).add("needsInput", function->needsInput()).add("hasDialog", dialog);
        } catch (const Failure& failure) {
            item.addRaw("inputs", "[]").add("refused", failure.error().message());
        }
        items.push_back(item.text());
    }
    functions_ = json::Object().addRaw("functions", json::array(items)).text();
    return *functions_;
}

std::string Workspace::run(const std::string& name, const std::map<std::string, int>& documentInputs,
                           const std::map<std::string, std::string>& fileInputs, const std::string& dataFile) {
    auto function = host_.createFunction(name);
    const InputDescriptors descriptors = function->inputDescriptors();
    auto run = std::make_unique<PendingRun>();
    run->name = name;
    std::vector<std::string> given;
    for (const auto& [purpose, id] : documentInputs) {
        const InputDescriptor& d = declaredInput(name, descriptors, purpose);
        Document& doc = document(id);
        if (const auto why = whyNotTaken(d, GivenAs::document); !why.empty()) throw Failure(ErrorKind::Usage, {}, why);
        if (const auto why = whyNotTaken(d, *doc.object); !why.empty())
            throw Failure(ErrorKind::Usage, {}, fmt::format("{}: {}", doc.name, why));
        if (!run->before.count(id)) run->before.emplace(id, compactText(*doc.object));
        function->setInputForPurpose(doc.object, purpose);
        given.push_back(purpose);
    }
    for (const auto& [purpose, file] : fileInputs) {
        const InputDescriptor& d = declaredInput(name, descriptors, purpose);
        if (const auto why = whyNotTaken(d, GivenAs::file); !why.empty()) throw Failure(ErrorKind::Usage, {}, why);
        function->setInputForPurpose(DataFile::make(folder_.resolve(file)), purpose);
        given.push_back(purpose);
    }
    refuseMissingInputs(name, descriptors, function->needsInput(), given,
                        {"choose each from the open documents", [](const InputDescriptors& missing) {
                             const auto files = std::count_if(missing.begin(), missing.end(),
                                                              [](const InputDescriptor& d) { return d.type == types::dataFile; });
                             const auto documents = static_cast<std::ptrdiff_t>(missing.size()) - files;
                             return fmt::format("choose {} from {}", missing.size() == 1 ? "it" : "them",
                                                files == 0       ? "the open documents"
                                                : documents == 0 ? "the folder's files"
                                                                 : "the open documents and the folder's files");
                         }});
    const std::string dataPath = dataFile.empty() ? std::string() : folder_.resolve(dataFile);
    host_.mainController().dataFileProvider = [dataPath]() -> DataFileRef { return dataPath.empty() ? nullptr : DataFile::make(dataPath); };
    host_.mainController().clearAlerts();
    run->function = std::move(function);
    try {
        run->function->perform();
    } catch (const std::bad_alloc&) {
        run.reset();
        throw Failure(ErrorKind::OutOfMemory, {}, fmt::format("out of memory running {}", name));
    }
    run->id = nextRun_++;
    return afterRun(std::move(run));
}

std::string Workspace::dialogJson(const PendingRun& run) const {
    const auto window = dialogShowing(*run.function);
    std::vector<std::string> controls;
    for (const auto& control : window->controls()) {
        const auto* description = window->resource() ? window->resource()->findControl(control->outletName()) : nullptr;
        json::Object c;
        c.add("outlet", control->outletName()).add("label", control->label());
        c.add("required", dialogFieldIsRequired(*window, control->outletName()));
        if (const auto* pop = dynamic_cast<const ns::NSPopUpButton*>(control.get())) {
            c.add("kind", "popUpButton").add("value", pop->titleOfSelectedItem()).addRaw("items", quotedList(pop->itemTitles()));
        } else if (const auto* box = dynamic_cast<const ns::NSButton*>(control.get())) {
            c.add("kind", "checkBox").add("value", box->state() == ns::NSOnState ? "on" : box->state() == ns::NSOffState ? "off" : "mixed");
        } else {
            c.add("kind", "textField").add("value", control->stringValue()).add("reads", description ? description->reads : std::string("text"));
            if (description && !description->example.empty()) c.add("example", description->example);
        }
        controls.push_back(c.text());
    }
    std::vector<std::string> buttons;
    for (const auto& b : window->buttons())
        buttons.push_back(json::Object().add("title", b->title()).add("action", b->action()).add("default", b->isDefault()).add("cancel", b->isCancel()).text());
    return json::Object()
        .add("state", "dialog")
        .add("run", run.id)
        .add("function", run.name)
        .add("title", window->title())
        .addRaw("controls", json::array(controls))
        .addRaw("buttons", json::array(buttons))
        .addRaw("alerts", quotedList(host_.mainController().alerts()))
        .text();
}

std::string Workspace::afterRun(std::unique_ptr<PendingRun> run) {
    Function& function = *run->function;
    const auto& alerts = host_.mainController().alerts();
    switch (judgeRunEnd(function, alerts)) {
    case RunEnd::dialog: {
        const int id = run->id;
        std::string answer = dialogJson(*run);
        runs_[id] = std::move(run);
        return answer;
    }
    case RunEnd::refused:
        runs_.erase(run->id);
        throw Failure(ErrorKind::Refused, {}, fmt::format("{}", fmt::join(alerts, "; ")));
    case RunEnd::unfinished:
        runs_.erase(run->id);
        return json::Object().add("state", "closed").add("message", fmt::format("{}: the dialog was closed; nothing changed", run->name)).text();
    case RunEnd::done:
    case RunEnd::noResult:
        break;  // the documents it changed, and the one it made
    }
    runs_.erase(run->id);
    std::vector<std::string> changed;
    for (auto& [id, before] : run->before) {
        Document& doc = document(id);
        if (compactText(*doc.object) == before) continue;
        record(doc, std::move(before));
        changed.push_back(std::to_string(id));
    }
    std::string opened = "null";
    const ObjectRef& output = function.outputObject();
    const bool inPlace = std::any_of(documents_.begin(), documents_.end(), [&](const auto& d) { return d.second.object == output; });
    if (output && !inPlace) {
        Document doc;
        doc.id = nextId_++;
        doc.object = output;
        const std::string own = output->valueForKey(keys::name).stringValue();
        doc.name = own.empty() ? run->name : own;
        doc.modified = true;
        const int id = doc.id;
        documents_.emplace(id, std::move(doc));
        opened = documentJson(id);
    }
    return json::Object()
        .add("state", "done")
        .add("function", run->name)
        .addRaw("changed", json::array(changed))
        .addRaw("opened", opened)
        .addRaw("alerts", quotedList(alerts))
        .text();
}

std::string Workspace::answer(int id, const std::map<std::string, std::string>& fields, const std::string& buttonName) {
    const auto it = runs_.find(id);
    if (it == runs_.end()) throw NotFound(fmt::format("no run {} waits for its dialog", id));
    PendingRun& run = *it->second;
    const auto window = dialogShowing(*run.function);
    const auto button = buttonName.empty() ? window->defaultButton() : dialogButtonNamed(*window, buttonName);
    if (!button)
        throw Failure(ErrorKind::Usage, run.name,
                      buttonName.empty() ? fmt::format("the dialog \"{}\" has no default button", window->title())
                                         : fmt::format("the dialog \"{}\" has no button \"{}\"", window->title(), buttonName));
    // A cancel button takes the dialog as it stands; any other wants the needed fields first.
    if (!button->isCancel()) {
        const auto missing = fieldsWaitedFor(*window, [&](const ns::NSControl& c) {
            const auto given = fields.find(c.outletName());
            return !(given != fields.end() ? given->second : c.stringValue()).empty();
        });
        if (!missing.empty())
            throw Failure(ErrorKind::Usage, run.name,
                          fmt::format("the dialog \"{}\" waits for {}: {} needed", window->title(), fmt::join(missing, ", "),
                                      missing.size() == 1 ? "it is" : "they are"));
        for (const auto& [outlet, value] : fields)
            if (const auto why = setDialogField(*window, outlet, value); !why.empty()) throw Failure(ErrorKind::Usage, run.name, why);
    }
    host_.mainController().clearAlerts();
    auto pending = std::move(it->second);
    runs_.erase(it);
    try {
        button->performClick(nullptr);
    } catch (const std::bad_alloc&) {
        throw Failure(ErrorKind::OutOfMemory, {}, fmt::format("out of memory running {}", pending->name));
    }
    return afterRun(std::move(pending));
}

void Workspace::discard(int id) {
    if (!runs_.erase(id)) throw NotFound(fmt::format("no run {} waits for its dialog", id));
}

}  // namespace corvena::host::serve
