// corvena draw: draws editor layers (container views) of event documents into a picture.
//
// The layers live as the editor's do, through the host's LayerStack (corvena serve's too): created
// by class name, framed, given the scales they did not choose and the --set keys (checked, then
// set), bound to their documents, coloured through the shared colour panel (the document's own
// "color", then --set color), breakpoints selected, widened on request, zoomed. This file reads
// the command line and the documents, sends a click to the first layer as a mouse event, and
// draws the area asked for, with the rulers of --axes around it. Layers given with --layer are
// drawn on top, in order, as the editor stacks them.

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "CorvenaApi/ColorBridge.h"
#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/Names.h"
#include "Host.h"
#include "LayerStack.h"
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
    std::string size = "1200,400";  // W,H or WxH, as image tools write it; checked by sizeValidator
    std::vector<std::string> settings;
    std::vector<double> zoom;   // SX, SY, or none
    std::vector<double> rect;   // X, Y, WIDTH, HEIGHT, or none
    std::vector<std::string> layers;
    std::vector<double> click;  // X, Y and perhaps COUNT, or none
    std::vector<int> select;
    bool axes = false;       // --axes
    bool sameScale = false;  // --same-scale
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

// Why a layer painted nothing, from what its document holds.
std::string whyNothingDrawn(const LayerStack::Layer& layer, const std::string& documentPath) {
    const CorvenaObject& document = *layer.document;
    const std::string name = inputName(documentPath);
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

// What a layer that draws its sub-objects itself holds before a click: how many, which selected.
struct ClickState {
    std::size_t subObjects;
    std::vector<std::size_t> selected;
};
ClickState clickStateOf(const LayerStack::Layer& layer) {
    return {layer.document->subObjects()->size(), layer.view->selectedSubObjectIndices()};
}

// Says on standard output what a click on the first layer did: the sub-object it added or the
// selection it changed (a layer that draws its sub-objects itself), else what it opened, if anything.
void reportClick(const LayerStack::Layer& layer, ns::NSPoint at, int count, int panelOpenings, const ClickState& before) {
    const ns::NSColorPanel& panel = ns::NSColorPanel::sharedColorPanel();
    const std::string click = fmt::format("{}: a click at {},{} (count {})", layer.viewName, at.x, at.y, count);
    const ClickState after = clickStateOf(layer);
    if (after.subObjects > before.subObjects) {
        std::cout << fmt::format("{} added sub-object {}\n", click, after.subObjects - 1);
        return;
    }
    if (after.selected != before.selected) {
        std::cout << (after.selected.empty() ? fmt::format("{} selected nothing\n", click)
                                             : fmt::format("{} selected sub-object {}\n", click, fmt::join(after.selected, ",")));
        return;
    }
    if (panel.orderFrontCount() == panelOpenings) {
        std::cout << fmt::format("{} opened nothing\n", click);
        return;
    }
    const auto target = panel.target();
    const bool onContent = target && target == std::static_pointer_cast<ns::NSColorPanelTarget>(layer.view->contentController());
    std::cout << fmt::format("{}: a click at {},{} (count {}) opened the colour panel: colour {}, {}, action {} to {}\n",
                             layer.viewName, at.x, at.y, count, textOfColor(colorFromNSColor(panel.color())),
                             panel.showsAlpha() ? "with opacity" : "without opacity", panel.action().empty() ? "none" : panel.action(),
                             onContent ? "the layer's content controller" : (target ? "another target" : "no target"));
}

// The two numbers of a --size, W,H or WxH (x or X); none unless there are exactly two.
std::optional<std::array<std::string, 2>> sizeParts(const std::string& text) {
    const auto at = text.find_first_of(",xX");
    if (at == std::string::npos || text.find_first_of(",xX", at + 1) != std::string::npos) return std::nullopt;
    return std::array<std::string, 2>{text.substr(0, at), text.substr(at + 1)};
}

CLI::Validator sizeValidator() {
    const CLI::Validator each = numberWithin("a width or height in pixels (above 0, at most 32767)", 0, 32767, true);
    return CLI::Validator(
        [each](const std::string& text) {
            const auto parts = sizeParts(text);
            if (!parts) return fmt::format("{}: write W,H or WxH", text);
            for (const auto& part : *parts)
                if (std::string why = each(std::string(part)); !why.empty()) return why;
            return std::string();
        },
        "");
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
    LayerStack::Settings settings{{}, "draw", "--set"};
    std::optional<Color> color;
    for (const auto& [key, text] : assignmentsOf("--set", options.settings, "KEY=VALUE", false)) {
        if (key != kColorKey) {
            settings.values.emplace_back(key, settingValue(text));
        } else if (!(color = colorFromText(text))) {
            throw Failure(ErrorKind::Usage, {},
                          fmt::format("--set {}={}: write a colour R,G,B[,A] (each 0 to 1) or #RRGGBB[AA]", key, text));
        }
    }

    // The layers as given: the view and document, then each --layer VIEW=DOCUMENT.
    struct Given {
        std::string view, document;
    };
    std::vector<Given> given{{options.view, options.document}};
    for (auto& [view, document] : assignmentsOf("--layer", options.layers, "VIEW=DOCUMENT"))
        given.push_back({std::move(view), std::move(document)});
    // Standard input can be read once: a second "-" would find it empty.
    if (std::count_if(given.begin(), given.end(), [](const Given& g) { return g.document == "-"; }) > 1)
        throw Failure(ErrorKind::Usage, {}, "only one layer's document can come from standard input (-)");
    // Every name first, then every document: a typo fails before any reading.
    std::vector<std::shared_ptr<ContainerView>> views;
    for (const auto& g : given) views.push_back(LayerStack::createView(host, g.view));
    std::vector<ObjectRef> documents;
    for (const auto& g : given) {
        host.mainController().beginHostTask("draw: reading " + g.document);
        documents.push_back(host.readDocument(g.document));
    }
    LayerStack stack(host.mainController(), host.registry().childViewMaker());
    for (std::size_t i = 0; i < given.size(); ++i) stack.add(std::move(views[i]), given[i].view, std::move(documents[i]));

    const auto sizes = *sizeParts(options.size);  // checked by the parser
    stack.bind(ns::NSMakeSize(static_cast<float>(std::ceil(std::stod(sizes[0]))), static_cast<float>(std::ceil(std::stod(sizes[1])))),
               settings, color, options.sameScale);
    // Breakpoints chosen by their place among the first layer's sub-objects.
    if (!options.select.empty()) stack.select(0, options.select);
    // A layer asked for more room: the editor widens every layer, and so the picture.
    stack.widenOnRequest();
    const float width = stack.size().width, height = stack.size().height;
    if (const auto& zoom = options.zoom; !zoom.empty()) stack.zoom(static_cast<float>(zoom[0]), static_cast<float>(zoom[1]));
    const LayerStack::Layer& first = stack.layers().front();
    const auto& rect = options.rect;
    const ns::NSRect area = !rect.empty() ? ns::NSMakeRect(static_cast<float>(rect[0]), static_cast<float>(rect[1]),
                                                           static_cast<float>(rect[2]), static_cast<float>(rect[3]))
                                          : first.view->bounds();
    if (const auto& click = options.click; !click.empty()) {
        const ns::NSPoint at = ns::NSMakePoint(static_cast<float>(click[0]), static_cast<float>(click[1]));
        const int count = click.size() == 3 ? static_cast<int>(click[2]) : 1;
        const int openings = ns::NSColorPanel::sharedColorPanel().orderFrontCount();
        const ClickState before = clickStateOf(first);
        first.view->mouseDown(ns::NSEvent::mouseEventWithLocationClickCount(at, count));
        reportClick(first, at, count, openings, before);
    }

    // With --axes the picture has room around the layers for the rulers, a y ruler for each y
    // scale among the layers; the layers draw into their own frame as before, moved into place.
    std::vector<YRuler> yRulers;
    RulerMargins margins{0, 0, 0, 0};
    if (options.axes) {
        std::vector<RulerScales> scales;
        for (const auto& layer : stack.layers()) scales.push_back(rulerScalesOf(*layer.view));
        yRulers = yRulersFor(scales);
        margins = RulerMargins{};
        margins.left = kYRulerWidth * static_cast<float>(yRulers.size());
        if (yRulers.size() > 1) margins.top += kYRulerHeaderRoom;
    }
    ns::CairoContext picture(*kind, static_cast<int>(width + margins.left + margins.right),
                             static_cast<int>(height + margins.bottom + margins.top), {.whiteBackground = true});
    if (!picture.ok()) throw Failure(ErrorKind::Output, options.output, picture.error());
    {
        host.mainController().beginHostTask("draw: drawing");
        ns::ContextScope scope(picture);
        ForwardingContext frame(picture, margins.left, margins.bottom);
        {
            ns::ContextScope inFrame(frame);
            std::vector<std::string> blank;  // why each layer that drew nothing drew nothing
            for (std::size_t i = 0; i < stack.layers().size(); ++i) {
                const std::size_t before = frame.paints();
                stack.drawArea(i, area);
                if (frame.paints() == before) {
                    const LayerStack::Layer& layer = stack.layers()[i];
                    blank.push_back(fmt::format("draw: {} drew nothing: {}", layer.viewName, whyNothingDrawn(layer, given[i].document)));
                }
            }
            // A picture of no layer at all would be a blank file that looks like a result: it is
            // refused, nothing written, as a function's refusal is. An area chosen by --rect may
            // be empty of events on purpose (a tile between notes): that picture is written.
            if (blank.size() == stack.layers().size() && options.rect.empty()) {
                for (std::size_t i = 0; i + 1 < blank.size(); ++i) host.mainController().note(blank[i]);
                throw Failure(ErrorKind::Refused, {}, blank.back() + "; nothing written");
            }
            for (const auto& line : blank) host.mainController().note(line);
        }
        if (options.axes) drawRulers(rulerScalesOf(*first.view).pixelsPerSecond, yRulers, width, height, margins);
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
    cmd->add_option("--size", options->size, "The layers' frame in pixels, W,H or WxH, each at most 32767")
        ->type_name("W,H")
        ->check(sizeValidator())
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
                  "Draw a time ruler under the layers and their y values beside them, a ruler for each y scale among the layers, "
                  "headed by their numbers (the picture grows by their room)");
    cmd->add_flag("--same-scale", options->sameScale,
                  "Show every layer on one y scale, the range that holds each layer's (one ruler for --axes)");
    cmd->add_option("--select", options->select, "Select the first layer's sub-object INDEX (from 0): its child view (a breakpoint), or the note of a note roll")
        ->type_name("INDEX")
        ->allow_extra_args(false);
    cmd->footer("Every layer fills the picture: the host sets \"minYValue\" and \"pixelsPerUnitY\" so that the layer's\n"
                "y range spans the height, and \"pixelsPerUnitX\" so that the documents' last end fits\n"
                "the width (an envelope's width: its windowDuration times its values, or its duration). y = 0 is the\n"
                "bottom of the picture. A layer's y range is its minimumYValue to maximumYValue, narrowed to the\n"
                "lowest to highest value of its y parameter among the sub-objects (a tenth more on each side) when\n"
                "these fill less than half of it, as a pitch grid's notes do; --set minYValue=... --set\n"
                "pixelsPerUnitY=... chooses the range by hand; --same-scale gives every layer the range that\n"
                "holds each one's. --axes draws one y ruler for each y scale, headed by the numbers of its layers\n"
                "(1 the first, then each --layer in order) when there are several. --set color=R,G,B[,A] or\n"
                "#RRGGBB[AA] picks the layers' colour through the colour panel (as the document's own \"color\"\n"
                "does); a layer with child views gets one per sub-object.\n"
                "Exit codes: 0 drawn; 2 usage or input error (unknown view, unreadable document, unknown picture type,\n"
                "bad size); 3 a module cannot be loaded.");
    cmd->callback([&host, &exitCode, options] { exitCode = draw(host, *options); });
}

}  // namespace corvena::host
