// corvena draw: draws editor layers (container views) of event documents into a picture.
//
// The host's part of a layer's life, as the editor would do it: create the view by class name,
// initWithFrame, fill in the scales the layer did not choose, bind the document, honour a
// request to widen, zoom, and draw the area asked for. Layers given with --layer are drawn on
// top, in order, as the editor stacks them. A colour chosen for the layers goes through the
// shared colour panel to each layer's content controller, as a user's choice would; a click is a
// mouse event sent to the first layer.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <fmt/format.h>

#include "CorvenaApi/ChildView.h"
#include "CorvenaApi/ColorBridge.h"
#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/LayerController.h"
#include "CorvenaApi/Names.h"
#include "Host.h"
#include "Messages.h"
#include "Options.h"
#include "Rulers.h"
#include "Suggest.h"
#include "platform/dialogs/ColorPanel.h"
#include "platform/dialogs/Event.h"
#include "platform/graphics/CairoContext.h"

namespace corvena::host {

namespace {

struct DrawOptions {
    std::string view;
    std::string document;
    std::string output;
    std::string format;
    std::vector<double> size{1200, 400};  // WIDTH, HEIGHT
    std::vector<std::string> settings;
    std::vector<double> zoom;   // SX, SY, or none
    std::vector<double> rect;   // X, Y, WIDTH, HEIGHT, or none
    std::vector<std::string> layers;
    std::vector<double> click;  // X, Y and perhaps COUNT, or none
    std::vector<int> select;
    bool axes = false;  // --axes
};

// The key --set hands to the colour panel instead of the layers' key stores.
constexpr std::string_view kColorKey = controllerkeys::color;

// A --set value: true/false (YES/NO) as a boolean, a number as a double, anything else as text.
Value settingValue(const std::string& text) {
    if (text == "true" || text == "YES") return Value(true);
    if (text == "false" || text == "NO") return Value(false);
    if (double n = 0; CLI::detail::lexical_cast(text, n) && std::isfinite(n)) return Value(n);
    return Value(text);
}

struct Layer {
    std::string viewName;
    std::string documentPath;
    std::shared_ptr<ContainerView> view;
    ObjectRef document;
};

std::shared_ptr<ContainerView> createView(Host& host, const std::string& name) {
    Error error;
    auto view = host.registry().createAs<ContainerView>(name, &error);
    if (view) return view;
    if (const auto* refusal = host.refusalFor(name)) throw Failure(refusal->error);
    if (const ModuleInfo* info = host.registry().find(name))
        throw Failure(ErrorKind::Usage, {}, fmt::format("{} is a {}, not a view", name, nameForKind(info->kind)));
    throw Failure(ErrorKind::Usage, {}, fmt::format("unknown view {}{} (corvena list shows the container views)", name,
                                        didYouMean(name, classNamesOfKind(host.registry(), PluginKind::ContainerView))));
}

// The time the object spans: the latest end ("start" plus "duration") among its sub-objects
// and, for an envelope, the larger of its "duration" and "windowDuration" × its values; 0 for
// none.
double timeSpan(const CorvenaObject& object) {
    double last = 0;
    for (const auto& e : *object.subObjects())
        if (e) last = std::max(last, e->end().doubleValue());
    if (const ValueArrayRef values = object.valueForKey(keys::envelope).arrayValue()) {
        const double step = object.valueForKey(keys::windowDuration).doubleValue();
        if (std::isfinite(step) && step > 0) last = std::max(last, step * static_cast<double>(values->size()));
        last = std::max(last, object.valueForKey(keys::duration).doubleValue());
    }
    return std::isfinite(last) ? last : 0;
}

// The y range the host shows a layer in: the lowest to highest value of the layer's y parameter
// among the document's sub-objects, with a tenth of that span (at least one unit) on each side,
// kept within the layer's own range, when those values fill less than half of that range (a
// pitch grid whose notes sit in an octave of its 16 to 129); else the layer's own range.
std::pair<double, double> yRangeShown(const ContainerView& view, const CorvenaObject& document) {
    const double minY = view.minimumYValue(), maxY = view.maximumYValue();
    if (!(maxY > minY)) return {minY, maxY};
    const std::string key = view.parameterOnY();
    double lo = maxY, hi = minY;
    for (const auto& e : *document.subObjects()) {
        if (!e) continue;
        const Value v = e->valueForKey(key);
        if (!v.isNumber()) continue;
        const double y = v.doubleValue();
        if (!std::isfinite(y)) continue;
        lo = std::min(lo, std::clamp(y, minY, maxY));
        hi = std::max(hi, std::clamp(y, minY, maxY));
    }
    if (lo > hi || 2 * (hi - lo) >= maxY - minY) return {minY, maxY};
    const double margin = std::max(1.0, (hi - lo) / 10);
    return {std::max(minY, lo - margin), std::min(maxY, hi + margin)};
}

// --set's keys against the layers, set up as far as the host sets them: a key that no layer
// holds is named with the nearest that one does (and set all the same: a layer may read a key
// it leaves empty); a text where a layer holds a number is refused.
void checkSettings(Host& host, const std::vector<Layer>& layers, const std::vector<std::pair<std::string, Value>>& settings) {
    std::vector<std::string> held{std::string(kColorKey)};
    for (const auto key : {viewkeys::minYValue, viewkeys::pixelsPerUnitX, viewkeys::pixelsPerUnitY, viewkeys::visible})
        if (std::any_of(layers.begin(), layers.end(), [&](const Layer& l) { return !l.view->valueForKey(key).isNone(); }))
            held.emplace_back(key);
    for (const auto& [key, value] : settings) {
        bool answered = false;
        for (const auto& layer : layers) {
            const Value now = layer.view->valueForKey(key);
            if (now.isNone()) continue;
            answered = true;
            if (now.isNumber() && !value.isNumber())
                throw Failure(ErrorKind::Usage, fmt::format("--set {}={}", key, value.stringValue()),
                              fmt::format("{} holds a number under \"{}\" (write a number, or true or false)", layer.viewName, key));
        }
        if (!answered)
            host.mainController().note(fmt::format("draw: --set {}: no layer holds \"{}\"{} (set all the same)", key, key,
                                                   didYouMean(key, held, "\"")));
    }
}

// Why a layer painted nothing, from what its document holds.
std::string whyNothingDrawn(const Layer& layer) {
    const CorvenaObject& document = *layer.document;
    const std::string name = inputName(layer.documentPath);
    const std::size_t events = document.subObjects() ? document.subObjects()->size() : 0;
    const ValueArrayRef values = document.valueForKey(keys::envelope).arrayValue();
    if (events == 0 && values) return fmt::format("{} is an envelope ({} values, no events)", name, values->size());
    if (events == 0) return fmt::format("{} holds no events", name);
    const std::string key = layer.view->parameterOnY();
    if (std::none_of(document.subObjects()->begin(), document.subObjects()->end(),
                     [&](const ObjectRef& e) { return e && e->hasValueForKey(key); }))
        return fmt::format("no event of {} has \"{}\"", name, key);
    if (!values) return fmt::format("{} holds {} event{} and no \"envelope\" values", name, events, events == 1 ? "" : "s");
    return fmt::format("nothing of {} meets the area drawn", name);
}

// The scales the rulers show: the layer's, zoom included.
RulerScales rulerScalesOf(const ContainerView& view) {
    const auto [zoomX, zoomY] = view.zoomFactors();
    const double minY = view.parameterValueForY(Value(0.0)).doubleValue();
    return {view.convertTimeToX(Value(1.0)).doubleValue() * zoomX, minY,
            (view.yForParameterValue(Value(minY + 1)).doubleValue() - view.yForParameterValue(Value(minY)).doubleValue()) * zoomY};
}

// Picks color on the shared colour panel for the layer, as the user would after opening it on
// the layer: the panel's action goes to the layer's content controller, which keeps the colour,
// and the layer is to be redrawn.
void chooseColorForLayer(const Color& color, Layer& layer) {
    const ControllerRef& controller = layer.view->contentController();
    if (!controller) return;
    ns::NSColorPanel& panel = ns::NSColorPanel::sharedColorPanel();
    panel.setTarget(controller);
    panel.setAction("changeColor:");
    if (panel.chooseColor(nsColorFromColor(color))) layer.view->setNeedsDisplay(true);
    panel.setTarget(nullptr);
}

// Says on standard output what a click on the first layer opened, if anything.
void reportClick(const Layer& layer, ns::NSPoint at, int count, int panelOpenings) {
    const ns::NSColorPanel& panel = ns::NSColorPanel::sharedColorPanel();
    if (panel.orderFrontCount() == panelOpenings) {
        std::cout << fmt::format("{}: a click at {},{} (count {}) opened nothing\n", layer.viewName, at.x, at.y, count);
        return;
    }
    const auto target = panel.target();
    const bool onContent = target && target == std::static_pointer_cast<ns::NSColorPanelTarget>(layer.view->contentController());
    std::cout << fmt::format("{}: a click at {},{} (count {}) opened the colour panel: colour {}, {}, action {} to {}\n",
                             layer.viewName, at.x, at.y, count, textOfColor(colorFromNSColor(panel.color())),
                             panel.showsAlpha() ? "with opacity" : "without opacity", panel.action().empty() ? "none" : panel.action(),
                             onContent ? "the layer's content controller" : (target ? "another target" : "no target"));
}

int draw(Host& host, const DrawOptions& options) {
    host.mainController().setQuiet(host.quiet);
    // The picture's type: --format, else the file's extension; "-" (standard output) is a PNG
    // unless --format says otherwise.
    std::optional<ns::CairoSurfaceKind> kind;
    if (!options.format.empty()) {
        kind = ns::CairoContext::kindForPath("." + options.format);
        if (!kind) throw Failure(ErrorKind::Usage, fmt::format("--format {}", options.format), "write png, svg or pdf");
        const auto named = ns::CairoContext::kindForPath(options.output);
        if (options.output != "-" && named && named != kind)
            throw Failure(ErrorKind::Usage, fmt::format("--output {}", options.output), fmt::format("its extension names another type than --format {}", options.format));
    } else {
        kind = options.output == "-" ? ns::CairoSurfaceKind::image : ns::CairoContext::kindForPath(options.output);
    }
    if (!kind)
        throw Failure(ErrorKind::Usage, fmt::format("--output {}", options.output), "unknown picture type (write .png, .svg or .pdf, or give --format)");
    if (kind != ns::CairoSurfaceKind::svg)  // an SVG is text, shown as a document is
        host.refuseBinaryToTerminal(options.output, "a picture", kind == ns::CairoSurfaceKind::pdf ? "FILE.pdf" : "FILE.png");
    std::vector<std::pair<std::string, Value>> settings;
    std::optional<Color> color;
    for (const auto& [key, text] : assignmentsOf("--set", options.settings, "KEY=VALUE", false)) {
        if (key != kColorKey) {
            settings.emplace_back(key, settingValue(text));
        } else if (!(color = colorFromText(text))) {
            throw Failure(ErrorKind::Usage, {},
                          fmt::format("--set {}={}: write a colour R,G,B[,A] (each 0 to 1) or #RRGGBB[AA]", key, text));
        }
    }

    std::vector<Layer> layers{{options.view, options.document, nullptr, nullptr}};
    for (auto& [view, document] : assignmentsOf("--layer", options.layers, "VIEW=DOCUMENT"))
        layers.push_back({std::move(view), std::move(document), nullptr, nullptr});
    // Standard input can be read once: a second "-" would find it empty.
    if (std::count_if(layers.begin(), layers.end(), [](const Layer& l) { return l.documentPath == "-"; }) > 1)
        throw Failure(ErrorKind::Usage, {}, "only one layer's document can come from standard input (-)");
    // Every name first, then every document: a typo fails before any reading.
    for (auto& layer : layers) layer.view = createView(host, layer.viewName);
    double end = 0;
    for (auto& layer : layers) {
        host.mainController().beginHostTask("draw: reading " + layer.documentPath);
        layer.document = host.readDocument(layer.documentPath);
        end = std::max(end, timeSpan(*layer.document));
    }

    float width = static_cast<float>(std::ceil(options.size[0]));
    const float height = static_cast<float>(std::ceil(options.size[1]));
    const auto layerController = std::make_shared<LayerController>(host.mainController(), host.registry().childViewMaker());
    for (auto& layer : layers) {
        ContainerView& view = *layer.view;
        view.setLayerController(layerController);
        if (!view.initWithFrame(ns::NSMakeRect(0, 0, width, height)))
            throw Failure(ErrorKind::Usage, {}, fmt::format("{} made no view for a frame of {} x {}", layer.viewName, width, height));
        // The scales the layer did not choose: its y range over the height, the documents' time
        // over the width. A layer's own "pixelsPerUnitY" fits its whole range to its frame (as
        // ToneLatticeView's (height - 5) / 115 does); it is kept while that range is shown, and
        // replaced when the host narrows the range to the values the document holds.
        const auto [minY, maxY] = yRangeShown(view, *layer.document);
        const bool narrowed = minY != view.minimumYValue() || maxY != view.maximumYValue();
        if (!view.valueWasSetForKey(viewkeys::minYValue) || narrowed) view.setValueForKey(Value(minY), viewkeys::minYValue);
        if ((!view.valueWasSetForKey(viewkeys::pixelsPerUnitY) || narrowed) && maxY > minY)
            view.setValueForKey(Value(height / (maxY - minY)), viewkeys::pixelsPerUnitY);
        if (end > 0) view.setValueForKey(Value(width / end), viewkeys::pixelsPerUnitX);
    }
    checkSettings(host, layers, settings);
    for (auto& layer : layers)
        for (const auto& [key, value] : settings) layer.view->setValueForKey(value, key);
    host.mainController().clearRequestedWidth();
    for (auto& layer : layers) {
        const ControllerRef controller = layer.document->controller();
        layer.view->prepareToDisplayObjectWithController(controller);
        layer.view->createViewsForCorvenaObjectController(controller);
    }
    // The layers' colour: the document's own "color", then --set color, each through the panel.
    for (auto& layer : layers) {
        if (auto own = colorFromValue(layer.document->valueForKey(kColorKey))) chooseColorForLayer(*own, layer);
        if (color) chooseColorForLayer(*color, layer);
    }
    // Breakpoints chosen by their place among the first layer's sub-objects.
    if (!options.select.empty()) {
        Layer& first = layers.front();
        const auto& children = first.view->childViews();
        if (children.empty())
            throw Failure(ErrorKind::Usage, "--select", fmt::format("{} shows no child views to select", first.viewName));
        const ObjectList& objects = *first.document->subObjects();
        for (const int index : options.select) {
            if (index < 0 || static_cast<std::size_t>(index) >= objects.size())
                throw Failure(ErrorKind::Usage, fmt::format("--select {}", index), fmt::format("the document has {} sub-objects (0 to {})", objects.size(), static_cast<long>(objects.size()) - 1));
            for (const auto& child : children)
                if (child->corvenaObject() == objects[static_cast<std::size_t>(index)]) child->setSelected(true);
        }
        first.view->setNeedsDisplay(true);
    }
    // A layer asked for more room: the editor widens every layer, and so the picture.
    if (const float asked = std::ceil(host.mainController().requestedWidth()); asked > width && asked <= 32767) {
        width = asked;
        for (auto& layer : layers) layer.view->setFrameSize(ns::NSMakeSize(width, height));
    }
    const auto& zoom = options.zoom;
    if (!zoom.empty())
        for (auto& layer : layers) layer.view->scaleByXAndY(static_cast<float>(zoom[0]), static_cast<float>(zoom[1]));
    const auto& rect = options.rect;
    const ns::NSRect area = !rect.empty() ? ns::NSMakeRect(static_cast<float>(rect[0]), static_cast<float>(rect[1]),
                                                           static_cast<float>(rect[2]), static_cast<float>(rect[3]))
                                          : layers.front().view->bounds();
    if (const auto& click = options.click; !click.empty()) {
        const ns::NSPoint at = ns::NSMakePoint(static_cast<float>(click[0]), static_cast<float>(click[1]));
        const int count = click.size() == 3 ? static_cast<int>(click[2]) : 1;
        const int openings = ns::NSColorPanel::sharedColorPanel().orderFrontCount();
        layers.front().view->mouseDown(ns::NSEvent::mouseEventWithLocationClickCount(at, count));
        reportClick(layers.front(), at, count, openings);
    }

    // With --axes the picture has room around the layers for the rulers; the layers draw into
    // their own frame as before, moved into place.
    const RulerMargins margins = options.axes ? RulerMargins{} : RulerMargins{0, 0, 0, 0};
    ns::CairoContext picture(*kind, static_cast<int>(width + margins.left + margins.right),
                             static_cast<int>(height + margins.bottom + margins.top), {.whiteBackground = true});
    if (!picture.ok()) throw Failure(ErrorKind::Output, options.output, picture.error());
    {
        host.mainController().beginHostTask("draw: drawing");
        ns::ContextScope scope(picture);
        ForwardingContext frame(picture, margins.left, margins.bottom);
        {
            ns::ContextScope inFrame(frame);
            for (auto& layer : layers) {
                const std::size_t before = frame.paints();
                layer.view->drawRect(area);
                if (frame.paints() == before)
                    host.mainController().note(fmt::format("draw: {} drew nothing: {}", layer.viewName, whyNothingDrawn(layer)));
            }
        }
        if (options.axes) drawRulers(rulerScalesOf(*layers.front().view), width, height, margins);
    }
    Error error;
    const auto bytes = picture.encodedBytes(&error);
    if (!bytes) throw Failure(ErrorKind::Output, options.output, error.reason);
    host.writeOutput(options.output, *bytes);
    host.mainController().endHostTask();
    return kDone;
}

}  // namespace

void addDrawCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<DrawOptions>();
    auto* cmd = app.add_subcommand("draw", "Draw editor layers (container views) of event documents to PNG, SVG or PDF");
    withClassNames(host, cmd->add_option("view", options->view, "The container view's class name (corvena list)"),
                   PluginKind::ContainerView)
        ->required();
    cmd->add_option("document", options->document, "The event document it shows (- reads standard input)")
        ->required()
        ->type_name("DOC");
    cmd->add_option("-o,--output", options->output, "The picture: FILE.png, FILE.svg or FILE.pdf (- writes to standard output, a PNG unless --format says otherwise)")
        ->required()
        ->type_name("FILE");
    withChoices(host, cmd->add_option("--format", options->format, "The picture's type, whatever the file is called (for --output -)"),
                {"png", "svg", "pdf"})
        ->type_name("png|svg|pdf");
    addNumberList(*cmd, "--size", options->size, 2, 2, "The layers' frame in pixels, each at most 32767", "W,H")
        ->check(numberWithin("a width or height in pixels (above 0, at most 32767)", 0, 32767, true))
        ->default_str("1200,400");
    cmd->add_option("--set", options->settings, "Set a key of every layer after the host's defaults (true/false, a number or text)")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);  // each repeatable option takes one value: the document may follow it
    addNumberList(*cmd, "--zoom", options->zoom, 2, 2, "Zoom every layer by these factors (scaleByX:andY:) before drawing", "SX,SY")
        ->check(finiteNumber("a factor (a finite number)"));
    addNumberList(*cmd, "--rect", options->rect, 4, 4,
                  "The area handed to drawRect: (default: the whole layer); not a clip: paths that meet it are painted whole",
                  "X,Y,W,H")
        ->check(finiteNumber("a coordinate (a finite number)"));
    auto* layer = cmd->add_option("--layer", options->layers, "One more layer of the same frame, drawn on top, in order")
                      ->type_name("VIEW=DOC")
                      ->allow_extra_args(false);
    host.setCompleter(layer, [](const CompletionRequest& request) {
        return namesThenFiles(request, classNamesOfKind(request.host.registry(), PluginKind::ContainerView));
    });
    addNumberList(*cmd, "--click", options->click, 2, 3,
                  "Send a mouse press to the first layer before drawing (layer coordinates; COUNT 2 is a double click)",
                  "X,Y[,COUNT]")
        ->check(finiteNumber("a coordinate (a finite number)").application_index(0))
        ->check(finiteNumber("a coordinate (a finite number)").application_index(1))
        ->check(wholeNumberWithin("a COUNT of clicks (a whole number from 1 to 100, 2 for a double click)", 1, 100).application_index(2));
    cmd->add_flag("--axes", options->axes,
                  "Draw a time ruler under the layers and their y values beside them (the picture grows by their room)");
    cmd->add_option("--select", options->select, "Select the child view (breakpoint) of the first layer's sub-object INDEX (from 0)")
        ->type_name("INDEX")
        ->allow_extra_args(false);
    cmd->footer("Every layer fills the picture: the host sets \"minYValue\" and \"pixelsPerUnitY\" so that the layer's\n"
                "y range spans the height, and \"pixelsPerUnitX\" so that the documents' last end fits\n"
                "the width (an envelope's width: its windowDuration times its values, or its duration). y = 0 is the\n"
                "bottom of the picture. A layer's y range is its minimumYValue to maximumYValue, narrowed to the\n"
                "lowest to highest value of its y parameter among the sub-objects (a tenth more on each side) when\n"
                "these fill less than half of it, as a pitch grid's notes do; --set minYValue=... --set\n"
                "pixelsPerUnitY=... chooses the range by hand. --set color=R,G,B[,A] or #RRGGBB[AA] picks the layers' colour through the colour\n"
                "panel (as the document's own \"color\" does); a layer with child views gets one per sub-object.\n"
                "Exit codes: 0 drawn; 2 usage or input error (unknown view, unreadable document, unknown picture type,\n"
                "bad size); 3 a module cannot be loaded.");
    cmd->callback([&host, &exitCode, options] { exitCode = draw(host, *options); });
}

}  // namespace corvena::host
