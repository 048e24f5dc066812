#pragma once
// The host's part of the editor layers' life, the one copy `corvena draw` and `corvena serve` both
// go through: create each view by class name, initWithFrame, fill in the scales the layer did not
// choose, check and set the keys the user gave, bind the document, give it its colour through the
// shared colour panel, select breakpoints, honour a request to widen, and zoom. Both commands take
// these steps in this order, so a picture drawn by one is the picture drawn by the other.
//
//     LayerStack stack(host.mainController(), host.registry().childViewMaker());
//     stack.add(LayerStack::createView(host, "ToneLatticeView"), "ToneLatticeView", document);
//     stack.bind({1200, 400}, {});     // frames, scales, settings (checked, then set), binding, colours
//     stack.select(0, {3});            // the fourth sub-object's child view
//     stack.widenOnRequest();
//     stack.zoom(2, 1);
//     stack.drawArea(0, rect);         // into the current graphics context
//
// Threads: every call on the thread that owns the layers (the command's, the server's host thread).

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/CorvenaObject.h"
#include "Host.h"

namespace corvena::host {

class LayerStack {
public:
    struct Layer {
        std::string viewName;
        std::shared_ptr<ContainerView> view;
        ObjectRef document;
    };

    // A key and value set on every layer after the host's scales (draw's --set).
    using Setting = std::pair<std::string, Value>;
    // The settings bind checks and sets, and how they were given, for the messages about them: a
    // note names the command and the option ("draw: --set KEY: ..."), a refusal the option and
    // the setting ("--set KEY=VALUE"). No values: nothing to check or set.
    struct Settings {
        std::vector<Setting> values;
        std::string command;  // "draw"
        std::string option;   // "--set"
    };

    LayerStack(ConsoleMainController& mainController, LayerController::ChildViewMaker childViewMaker);

    // A new view of class name. Failure: Module when its module was refused, Usage when no module
    // has the class or it is no view (naming the views there are).
    static std::shared_ptr<ContainerView> createView(Host& host, const std::string& name);

    // Adds a layer on top of those before it, to be bound by bind.
    void add(std::shared_ptr<ContainerView> view, std::string viewName, ObjectRef document);

    // Every layer gets a frame of size, its y range over the height (yRangeShown; for a layer
    // of child views, over the height less half a child's height at the top and at the foot,
    // so that a child at either end of the range is drawn whole) and the
    // documents' common time over the width; once every layer has them, the settings are checked
    // (checkSettings) and set on every layer; then each layer's document is bound (prepare, create
    // views); then its colour: the document's own "color", then color when given. Failure (Usage)
    // for a view that makes no view of that frame, or a setting checkSettings refuses. With
    // sameYScale every layer shows one y range, the least that holds each layer's own, so that
    // one ruler reads them all (the settings still overrule it).
    void bind(ns::NSSize size, const Settings& settings, const std::optional<Color>& color = std::nullopt, bool sameYScale = false);

    // settings against the layers as they stand (bind checks them after every layer's frame and
    // scales, before any is set): a key that no layer holds but is near one a layer does hold
    // (a slip: "pixelsperunity") is refused with that name (Failure, Usage); any other key no
    // layer holds is noted and set all the same (a layer may read a key it leaves empty); text
    // where a layer holds a number is refused (Failure, Usage).
    void checkSettings(const Settings& settings) const;

    // Selects the child views of layer's sub-objects at indices; a layer without child views that
    // draws its sub-objects itself (a note roll) selects them (setSelectedSubObjectIndices).
    // Failure (Usage) for an index outside its sub-objects, one such a layer does not draw, or a
    // layer that has neither.
    void select(std::size_t layer, const std::vector<int>& indices);
    // Whether layer draws its sub-objects itself (a note roll): it has no child views and draws
    // one of its sub-objects at least (frameOfSubObjectAtIndex).
    bool drawsOwnSubObjects(std::size_t layer) const;

    // Picks color on the shared colour panel for layer, as a user would once the layer opened
    // it: the panel's action goes to the layer's content controller, which keeps the colour
    // (under "color"). Answers whether the controller took it (false for an unbound layer).
    bool chooseColor(std::size_t layer, const Color& color);

    // A layer asked for more room while it was bound: every layer is widened to the width asked
    // (at most 32767). Answers whether it widened.
    bool widenOnRequest();

    // scaleByXAndY(sx, sy) on every layer.
    void zoom(float sx, float sy);

    // Draws layer's area rect (layer coordinates) into the current graphics context.
    void drawArea(std::size_t layer, ns::NSRect rect);

    std::vector<Layer>& layers() { return layers_; }
    const std::vector<Layer>& layers() const { return layers_; }
    // The frame's size, after any widening.
    ns::NSSize size() const { return size_; }
    // The latest end among the documents (timeSpan), the time the width shows at zoom 1.
    double timeSpan() const { return end_; }

private:
    // Half the height of view's child views (rounded up to a pixel); 0 for a view without.
    float childMargin(const ContainerView& view) const;

    ConsoleMainController& mainController_;
    LayerController::ChildViewMaker childViewMaker_;
    std::shared_ptr<LayerController> layerController_;
    std::vector<Layer> layers_;
    ns::NSSize size_{};
    double end_ = 0;
};

// The time the object spans: the latest end ("start" plus "duration") among its sub-objects and,
// for an envelope, the larger of its "duration" and "windowDuration" × its values; 0 for none.
double timeSpan(const CorvenaObject& object);

// The y range the host shows a layer in: the lowest to highest value of the layer's y parameter
// among the document's sub-objects, with a tenth of that span (at least one unit) on each side,
// kept within the layer's own range, when those values fill less than half of that range (a
// pitch grid whose notes sit in an octave of its 16 to 129); else the layer's own range. For a
// y parameter of "pitchF", an event without one gives the pitch of its "frequency", and a
// glissando the pitch of its "frequencyB" too (fToMD).
std::pair<double, double> yRangeShown(const ContainerView& view, const CorvenaObject& document);

}  // namespace corvena::host
