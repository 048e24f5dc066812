#include "LayerStack.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "CorvenaApi/ChildView.h"
#include "CorvenaApi/ColorBridge.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/Names.h"
#include "Suggest.h"
#include "platform/dialogs/ColorPanel.h"

namespace corvena::host {

namespace {

// Picks color on the shared colour panel for the layer, as the user would after opening it on
// the layer: the panel's action goes to the layer's content controller, which keeps the colour,
// and the layer is to be redrawn.
bool chooseColorForLayer(const Color& color, ContainerView& view) {
    const ControllerRef& controller = view.contentController();
    // A view has no content controller until its document is bound, so the choice is then refused
    // without touching the panel.
    if (!controller) return false;
    ns::NSColorPanel& panel = ns::NSColorPanel::sharedColorPanel();
    // Target and action must be set before the colour is chosen, since the choice is what sends
    // the action.
    panel.setTarget(controller);
    panel.setAction("changeColor:");
    const bool taken = panel.chooseColor(nsColorFromColor(color));
    if (taken) view.setNeedsDisplay(true);
    // The panel is shared, so the target is cleared whether or not the colour was taken; a later
    // choice would otherwise still go to this layer's controller.
    panel.setTarget(nullptr);
    return taken;
}

}  // namespace

double timeSpan(const CorvenaObject& object) {
    // Starting at 0 means that ends before 0 do not count. A NaN end is passed over too, because
    // std::max keeps its first argument when the comparison is false.
    double last = 0;
    for (const auto& e : *object.subObjects())
        if (e) last = std::max(last, e->end().doubleValue());
    if (const ValueArrayRef values = object.valueForKey(keys::envelope).arrayValue()) {
        const double step = object.valueForKey(keys::windowDuration).doubleValue();
        // For example, 400 values with a step of 0.025 reach 10, and a "duration" of 10.5 then
        // raises the result to 10.5. A missing, negative or infinite step adds nothing.
        if (std::isfinite(step) && step > 0) last = std::max(last, step * static_cast<double>(values->size()));
        last = std::max(last, object.valueForKey(keys::duration).doubleValue());
    }
    // One infinite end makes the whole result 0, which bind takes as no time scale to set.
    return std::isfinite(last) ? last : 0;
}

std::pair<double, double> yRangeShown(const ContainerView& view, const CorvenaObject& document) {
    const double minY = view.minimumYValue(), maxY = view.maximumYValue();
    if (!(maxY > minY)) return {minY, maxY};
    const std::string key = view.parameterOnY();
    const bool pitch = key == keys::pitchF;
    double lo = maxY, hi = minY;
    const auto take = [&](double y) {
        if (!std::isfinite(y)) return;
        lo = std::min(lo, std::clamp(y, minY, maxY));
        hi = std::max(hi, std::clamp(y, minY, maxY));
    };
    for (const auto& e : *document.subObjects()) {
        if (!e) continue;
        const Value v = e->valueForKey(key);
        if (v.isNumber()) take(v.doubleValue());
        // A pitch may be given as a frequency alone, and a glissando ends at another one.
        if (pitch && !v.isNumber() && e->valueForKey(keys::frequency).isNumber()) take(e->fToMD(e->doubleForKey(keys::frequency)));
        if (pitch && e->valueForKey(keys::frequencyB).isNumber()) take(e->fToMD(e->doubleForKey(keys::frequencyB)));
    }
    if (lo > hi || 2 * (hi - lo) >= maxY - minY) return {minY, maxY};
    const double margin = std::max(1.0, (hi - lo) / 10);
    return {std::max(minY, lo - margin), std::min(maxY, hi + margin)};
}

LayerStack::LayerStack(ConsoleMainController& mainController, LayerController::ChildViewMaker childViewMaker)
    : mainController_(mainController), childViewMaker_(childViewMaker),
      layerController_(std::make_shared<LayerController>(mainController, std::move(childViewMaker))) {}

float LayerStack::childMargin(const ContainerView& view) const {
    const auto name = view.defaultChildViewClassName();
    if (!name || !childViewMaker_) return 0;
    const std::shared_ptr<ChildView> child = childViewMaker_(*name);
    if (!child || !child->init()) return 0;
    return std::ceil(static_cast<float>(std::max(child->maximumHeight(), child->minimumHeight())) / 2.0f);
}

std::shared_ptr<ContainerView> LayerStack::createView(Host& host, const std::string& name) {
    Error error;
    auto view = host.registry().createAs<ContainerView>(name, &error);
    if (view) return view;
    // Creation is tried first and only its failure is explained: a refused module, then a class of
    // another kind, then an unknown name. createFunction, by contrast, looks at the refusals
    // before anything else.
    if (const auto* refusal = host.refusalFor(name)) throw Failure(refusal->error);
    if (const ModuleInfo* info = host.registry().find(name))
        throw Failure(ErrorKind::Usage, {}, fmt::format("{} is a {}, not a view", name, nameForKind(info->kind)));
    throw Failure(ErrorKind::Usage, {}, fmt::format("unknown view {}{} (corvena list shows the container views)", name,
                                                    didYouMean(name, classNamesOfKind(host.registry(), PluginKind::ContainerView))));
}

void LayerStack::add(std::shared_ptr<ContainerView> view, std::string viewName, ObjectRef document) {
    // The span is taken before document is moved from on the next line. The qualifier is needed
    // because the member timeSpan() hides the free function.
    end_ = std::max(end_, host::timeSpan(*document));
    layers_.push_back({std::move(viewName), std::move(view), std::move(document)});
}

void LayerStack::bind(ns::NSSize size, const Settings& settings, const std::optional<Color>& color, bool sameYScale) {
    size_ = size;
    const float width = size.width, height = size.height;
    std::vector<std::pair<double, double>> ranges;
    std::vector<float> margins;
    for (auto& layer : layers_) {
        ContainerView& view = *layer.view;
        view.setLayerController(layerController_);
        if (!view.initWithFrame(ns::NSMakeRect(0, 0, width, height)))
            throw Failure(ErrorKind::Usage, {}, fmt::format("{} made no view for a frame of {} x {}", layer.viewName, width, height));
        ranges.push_back(yRangeShown(view, *layer.document));
        margins.push_back(childMargin(view));
    }
    // One scale for every layer: the range that holds each layer's, and the widest margin.
    const bool shared = sameYScale && layers_.size() > 1;
    if (shared) {
        std::pair<double, double> all = ranges.front();
        for (const auto& [lo, hi] : ranges) all = {std::min(all.first, lo), std::max(all.second, hi)};
        std::fill(ranges.begin(), ranges.end(), all);
        std::fill(margins.begin(), margins.end(), *std::max_element(margins.begin(), margins.end()));
    }
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        ContainerView& view = *layers_[i].view;
        // The scales the layer did not choose: its y range over the height, the documents' time
        // over the width. A layer's own "pixelsPerUnitY" fits its whole range to its frame (as
        // ToneLatticeView's (height - 5) / 115 does); it is kept while that range is shown, and
        // replaced when the host narrows the range to the values the document holds, or shares
        // one range among the layers.
        // A layer of child views (an automation lane's knobs) keeps half a child's height free
        // at the top and the foot, so that a child at either end of the range is drawn whole.
        const auto [minY, maxY] = ranges[i];
        const bool narrowed = shared || minY != view.minimumYValue() || maxY != view.maximumYValue();
        const bool setsMin = !view.valueWasSetForKey(viewkeys::minYValue) || narrowed;
        const bool setsScale = (!view.valueWasSetForKey(viewkeys::pixelsPerUnitY) || narrowed) && maxY > minY;
        const double margin = setsMin && setsScale && height > 4 * margins[i] ? margins[i] : 0.0;
        const double perUnit = (height - 2 * margin) / (maxY - minY);
        if (setsMin) view.setValueForKey(Value(setsScale ? minY - margin / perUnit : minY), viewkeys::minYValue);
        if (setsScale) view.setValueForKey(Value(perUnit), viewkeys::pixelsPerUnitY);
        if (end_ > 0) view.setValueForKey(Value(width / end_), viewkeys::pixelsPerUnitX);
    }
    // The settings come after every layer's scales, so that they are checked against all of them
    // and overrule them.
    checkSettings(settings);
    for (auto& layer : layers_)
        for (const auto& [key, value] : settings.values) layer.view->setValueForKey(value, key);
    mainController_.clearRequestedWidth();
    // A layer may put its document's sub-objects in another order as it binds them (the pitch
    // grid sorts them by frequency): a layer of the same document bound before it that names
    // sub-objects by their places (a note roll) is bound again, on the order they end in.
    const auto orderOf = [](const CorvenaObject& document) {
        std::vector<const CorvenaObject*> order;
        for (const auto& e : *document.subObjects()) order.push_back(e.get());
        return order;
    };
    std::map<const CorvenaObject*, std::size_t> shownBy;
    for (const auto& layer : layers_) ++shownBy[layer.document.get()];
    std::map<const CorvenaObject*, std::vector<const CorvenaObject*>> orders;
    std::vector<bool> boundBeforeAReorder(layers_.size(), false);
    const auto bindLayer = [](Layer& layer) {
        const ControllerRef controller = layer.document->controller();
        layer.view->prepareToDisplayObjectWithController(controller);
        layer.view->createViewsForCorvenaObjectController(controller);
    };
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        const CorvenaObject* document = layers_[i].document.get();
        const bool shared = shownBy[document] > 1;
        if (shared && !orders.count(document)) orders[document] = orderOf(*document);
        bindLayer(layers_[i]);
        if (!shared) continue;
        auto now = orderOf(*document);
        if (now == orders[document]) continue;
        orders[document] = std::move(now);
        for (std::size_t before = 0; before < i; ++before)
            if (layers_[before].document.get() == document) boundBeforeAReorder[before] = true;
    }
    for (std::size_t i = 0; i < layers_.size(); ++i)
        if (boundBeforeAReorder[i] && drawsOwnSubObjects(i)) bindLayer(layers_[i]);
    // The layers' colour: the document's own "color", then the one chosen, each through the panel.
    for (auto& layer : layers_) {
        if (auto own = colorFromValue(layer.document->valueForKey(controllerkeys::color))) chooseColorForLayer(*own, *layer.view);
        if (color) chooseColorForLayer(*color, *layer.view);
    }
}

void LayerStack::checkSettings(const Settings& settings) const {
    std::vector<std::string> held{std::string(controllerkeys::color)};
    for (const auto key : {viewkeys::minYValue, viewkeys::pixelsPerUnitX, viewkeys::pixelsPerUnitY, viewkeys::visible})
        if (std::any_of(layers_.begin(), layers_.end(), [&](const Layer& l) { return !l.view->valueForKey(key).isNone(); }))
            held.emplace_back(key);
    for (const auto& [key, value] : settings.values) {
        bool answered = false;
        for (const auto& layer : layers_) {
            const Value now = layer.view->valueForKey(key);
            if (now.isNone()) continue;
            answered = true;
            if (now.isNumber() && !value.isNumber())
                throw Failure(ErrorKind::Usage, fmt::format("{} {}={}", settings.option, key, value.stringValue()),
                              fmt::format("{} holds a number under \"{}\" (write a number, or true or false)", layer.viewName, key));
        }
        if (answered) continue;
        // A key near one the layers hold is a slip of the keyboard: setting it would change
        // nothing the user meant, so it is refused. Any other key is set (a layer may read keys
        // it does not hold yet), and said.
        if (const auto near = nearestName(key, held))
            throw Failure(ErrorKind::Usage, fmt::format("{} {}={}", settings.option, key, value.stringValue()),
                          fmt::format("no layer holds \"{}\"; did you mean \"{}\"?", key, *near));
        mainController_.note(fmt::format("{}: {} {}: no layer holds \"{}\" (set all the same)", settings.command, settings.option, key, key));
    }
}

void LayerStack::select(std::size_t index, const std::vector<int>& indices) {
    Layer& layer = layers_.at(index);
    const auto& children = layer.view->childViews();
    const ObjectList& objects = *layer.document->subObjects();
    const auto drawn = [&](std::size_t i) { return layer.view->frameOfSubObjectAtIndex(i).has_value(); };
    // A layer that draws its sub-objects itself (a note roll) selects them by their places.
    const bool ownSubObjects = drawsOwnSubObjects(index);
    if (children.empty() && !ownSubObjects)
        throw Failure(ErrorKind::Usage, "--select", fmt::format("{} shows no child views to select", layer.viewName));
    for (const int i : indices)
        if (i < 0 || static_cast<std::size_t>(i) >= objects.size())
            throw Failure(ErrorKind::Usage, fmt::format("--select {}", i),
                          fmt::format("the document has {} sub-objects (0 to {})", objects.size(), static_cast<long>(objects.size()) - 1));
    if (ownSubObjects) {
        std::vector<std::size_t> wanted(indices.begin(), indices.end());
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        if (const auto missing = std::find_if_not(wanted.begin(), wanted.end(), drawn); missing != wanted.end())
            throw Failure(ErrorKind::Usage, fmt::format("--select {}", *missing),
                          fmt::format("{} draws no sub-object {} (the layer left it out)", layer.viewName, *missing));
        layer.view->setSelectedSubObjectIndices(wanted);
        return layer.view->setNeedsDisplay(true);
    }
    for (const int i : indices) {
        for (const auto& child : children)
            if (child->corvenaObject() == objects[static_cast<std::size_t>(i)]) child->setSelected(true);
    }
    layer.view->setNeedsDisplay(true);
}

bool LayerStack::drawsOwnSubObjects(std::size_t index) const {
    const Layer& layer = layers_.at(index);
    if (!layer.view->childViews().empty()) return false;
    const std::size_t count = layer.document->subObjects()->size();
    for (std::size_t i = 0; i < count; ++i)
        if (layer.view->frameOfSubObjectAtIndex(i)) return true;
    return false;
}

bool LayerStack::chooseColor(std::size_t layer, const Color& color) { return chooseColorForLayer(color, *layers_.at(layer).view); }

bool LayerStack::widenOnRequest() {
    // Rounded up, so a request for 1500.2 gives a frame 1501 wide and no part is cut off.
    const float asked = std::ceil(mainController_.requestedWidth());
    // A width above 32767 is turned down, not reduced to the limit. The negation also turns down
    // NaN.
    if (!(asked > size_.width && asked <= 32767)) return false;
    size_.width = asked;
    for (auto& layer : layers_) layer.view->setFrameSize(size_);
    return true;
}

void LayerStack::zoom(float sx, float sy) {
    // Only the views are scaled; size_ and end_ keep their values for zoom 1.
    for (auto& layer : layers_) layer.view->scaleByXAndY(sx, sy);
}

void LayerStack::drawArea(std::size_t layer, ns::NSRect rect) { layers_.at(layer).view->drawRect(rect); }

}  // namespace corvena::host
