#pragma once
// LayerController: what the host hands a view when it puts the view into its editor: the main
// controller (progress, alerts, resizeViewsForWidth) and a way to make child views by class
// name. A view reaches nothing else of the host through it.
//
// Ownership: the host makes one and shares it with every layer of an editor (shared pointer);
// the main controller and whatever the child view maker refers to are the host's and must
// outlive it.
// Threads: used on the host's thread only.

#include <functional>
#include <memory>
#include <string_view>

namespace corvena {

class ChildView;
class MainController;
class Registry;

class LayerController {
public:
    // Makes a new child view of a class by name (not yet sent init); null when there is no
    // such class or it is no child view. The host's registry gives one (Registry::childViewMaker).
    using ChildViewMaker = std::function<std::shared_ptr<ChildView>(std::string_view className)>;

    // makeChildView may be empty (nullptr): the views then make no child views.
    LayerController(MainController& mainController, ChildViewMaker makeChildView);
    // The host's shorthand: child views from registry (its childViewMaker); null makes none.
    // The view still sees only createChildView.
    LayerController(MainController& mainController, const Registry* registry);
    virtual ~LayerController();
    LayerController(const LayerController&) = delete;
    LayerController& operator=(const LayerController&) = delete;

    // The host's main controller: the progress calls, presentAlertWithText, and
    // resizeViewsForWidth (the host widens every layer of the editor, and its picture).
    MainController& mainController() const { return *mainController_; }
    // A new child view of className, not yet sent init (ContainerView's
    // createChildViewForCorvenaObjectController does the rest); null when the host offers no
    // child views or has no child view of that class.
    std::shared_ptr<ChildView> createChildView(std::string_view className) const;
    // Whether the host offers child views at all.
    bool makesChildViews() const { return static_cast<bool>(makeChildView_); }

    // The layer controller of a view the host has not placed yet: the silent main controller
    // (MainController.h) and no child views. Shared, never null.
    static const std::shared_ptr<LayerController>& detached();

private:
    MainController* mainController_;
    ChildViewMaker makeChildView_;
};

}  // namespace corvena
