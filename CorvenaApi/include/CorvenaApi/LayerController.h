#pragma once
// LayerController: what the host hands a view when it puts the view into its editor: the main
// controller (progress, alerts, resizeViewsForWidth) and the registry that child views are made
// from by class name.
//
// Ownership: the host makes one and shares it with every layer of an editor (shared pointer);
// the main controller and the registry it refers to are the host's and must outlive it.
// Threads: used on the host's thread only.

#include <memory>

namespace corvena {

class MainController;
class Registry;

class LayerController {
public:
    // registry may be null: the views then make no child views.
    LayerController(MainController& mainController, const Registry* registry);
    virtual ~LayerController();
    LayerController(const LayerController&) = delete;
    LayerController& operator=(const LayerController&) = delete;

    // The host's main controller: the progress calls, presentAlertWithText, and
    // resizeViewsForWidth (the host widens every layer of the editor, and its picture).
    MainController& mainController() const { return *mainController_; }
    // Where child views come from by class name; null when the host offers none.
    const Registry* registry() const { return registry_; }

    // The layer controller of a view the host has not placed yet: the silent main controller
    // (MainController.h) and no registry. Shared, never null.
    static const std::shared_ptr<LayerController>& detached();

private:
    MainController* mainController_;
    const Registry* registry_;
};

}  // namespace corvena
