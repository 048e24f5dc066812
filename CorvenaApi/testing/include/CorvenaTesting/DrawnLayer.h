#pragma once
// A layer (a container view plug-in) made and bound as the host's draw makes it, for its tests:
// made directly, given a layer controller, initWithFrame, the keys the test sets, then bound to
// a document (prepareToDisplayObjectWithController, createViewsForCorvenaObjectController);
// what it paints is recorded, never rasterised.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/LayerController.h"
#include "CorvenaApi/Registry.h"
#include "CorvenaTesting/Model.h"
#include "CorvenaTesting/Plugins.h"
#include "CorvenaTesting/RecordingMainController.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/RecordingContext.h"

namespace corvena::test {

// What view paints for drawRect(rect), recorded (no pixels).
std::vector<ns::DrawRecord> recordDrawRect(ContainerView& view, ns::NSRect rect);

// How a DrawnLayer is made.
struct LayerOptions {
    // Keys set after initWithFrame, before the document is bound (the scales, say).
    Params settings{};
    // Where child views come from (bundles().childViewMaker(): the build's modules); none: the
    // layer makes none.
    LayerController::ChildViewMaker children{};
    // Whether createViewsForCorvenaObjectController follows prepareToDisplayObjectWithController,
    // as in the host's draw.
    bool createViews = true;
};

// DrawnLayer<OnsetLatticeView> layer(makeObject(events), NSMakeRect(0, 0, 400, 300));
// DrawnLayer<BreakpointLaneView> lane(document, frame, {.children = bundles().childViewMaker()});
// layer.draw() records a drawRect of its bounds; layer.main holds what it asked of the host.
template <typename T>
class DrawnLayer {
public:
    RecordingMainController main;
    std::shared_ptr<T> view = makePlugin<T>(classNameOf<T>());
    ObjectRef document;
    ControllerRef controller;  // the document's, as the host holds it while it draws

    DrawnLayer(ObjectRef document, ns::NSRect frame, const LayerOptions& options = {}) : document(std::move(document)) {
        view->setLayerController(std::make_shared<LayerController>(main, options.children));
        EXPECT_TRUE(view->initWithFrame(frame)) << classNameOf<T>() << " made no view for its frame";
        for (const auto& [key, value] : options.settings) view->setValueForKey(value, key);
        if (!this->document) return;
        controller = this->document->controller();
        view->prepareToDisplayObjectWithController(controller);
        if (options.createViews) view->createViewsForCorvenaObjectController(controller);
    }
    DrawnLayer(const DrawnLayer&) = delete;
    DrawnLayer& operator=(const DrawnLayer&) = delete;

    std::vector<ns::DrawRecord> draw() { return recordDrawRect(*view, view->bounds()); }
    std::vector<ns::DrawRecord> draw(ns::NSRect rect) { return recordDrawRect(*view, rect); }
};

}  // namespace corvena::test
