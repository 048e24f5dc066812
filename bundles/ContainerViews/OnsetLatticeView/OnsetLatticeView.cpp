/*
 * Turns the start times of a container's sub-objects into vertical grid lines with tinted bands. A
 * rebuild sorts the content in place first, since rebuildLattice takes the list in the order it
 * finds, and brackets the work with the progress display. The drawing, culling and zooming come
 * from LatticeLayer.
 */
#include "OnsetLatticeView.h"

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/MainController.h"
#include "platform/text/Format.h"

using namespace corvena;

OnsetLatticeView::OnsetLatticeView() : LatticeLayer(LineDirection::vertical), path_(ns::NSBezierPath::bezierPath()) {}

OnsetLatticeView::~OnsetLatticeView() = default;

bool OnsetLatticeView::init() {
    if (!LatticeLayer::init()) return false;
    path_ = ns::NSBezierPath::bezierPath();
    removeAllPaths();
    return true;
}

void OnsetLatticeView::createViewsForCorvenaObjectController(const ControllerRef& controller) {
    const ObjectRef content = controller ? controller->content() : nullptr;
    if (content) content->sortChronologically();
    MainController& progress = mainController();
    progress.setProgressTask(ns::stringWithFormat("%@: processing objects...", className()));
    progress.displayProgress(true);
    path_ = ns::NSBezierPath::bezierPath();
    static const ObjectList kNone;
    // Without a controller or content the empty list goes in. lastLine stops the tint there: lines
    // at 100 and 200 give bands 0 to 150 and 150 to 200.
    rebuildLattice(content ? *content->subObjects() : kNone,
                   [this](const CorvenaObject& object) { return convertTimeToX(object.valueForKey(keys::start)).floatValue(); },
                   LastBandEnd::lastLine);
    progress.displayProgress(false);
}

bool OnsetLatticeView::allowsPlayback() const { return false; }
bool OnsetLatticeView::canCreateNewEvents() const { return false; }

CORVENA_EXPORT_PLUGIN(OnsetLatticeView, corvena::PluginKind::ContainerView)
