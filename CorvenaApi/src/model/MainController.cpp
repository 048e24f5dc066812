/*
 * Supplies quiet defaults: progress, alert and resize calls do nothing, and opening a data file
 * gives null. Only creating and copying objects do real work.
 */
#include "CorvenaApi/MainController.h"

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/ModelClasses.h"

namespace corvena {

MainController::~MainController() = default;

void MainController::setProgressTask(const std::string&) {}
void MainController::setIndeterminateProgressTask(const std::string&) {}
void MainController::displayProgress(bool) {}
void MainController::setProgress(float) {}
void MainController::presentAlertWithText(const std::string&) {}
void MainController::resizeViewsForWidth(float) {}
DataFileRef MainController::openNewDataFile() { return nullptr; }

ObjectRef MainController::newObjectOfClassNamedInPool(std::string_view className, void*) {
    // A class name the factory doesn't know gives a plain CorvenaObject instead of null.
    if (auto object = newModelObject(className)) return object;
    return CorvenaObject::make();
}

ControllerRef MainController::controllerForCopyOfCorvenaObjectControllerInPool(const ControllerRef& controller, void*) {
    if (!controller) return nullptr;
    // The content is what gets copied; the result is the controller belonging to that copy.
    return controller->content()->copyWithZone(nullptr)->controller();
}

MainController& silentMainController() {
    static MainController silent;
    return silent;
}

}  // namespace corvena
