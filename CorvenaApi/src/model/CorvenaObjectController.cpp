/*
 * Gives one content object a key-value front: key paths starting with "selection." go straight to
 * that object, and other keys go through keys_. The controller keeps a shared reference to its
 * content, while the content holds only a plain pointer back, which the destructor clears. Adding
 * a child or asking for an update is passed on to the content.
 */
#include "CorvenaApi/CorvenaObjectController.h"

#include <algorithm>

#include "CorvenaApi/ColorBridge.h"

namespace corvena {

namespace {
constexpr std::string_view kSelection = "selection.";
}

CorvenaObjectController::CorvenaObjectController(ObjectRef content) : content_(std::move(content)) {
    // A null content becomes an empty object, so the other methods use content_ unchecked.
    if (!content_) content_ = CorvenaObject::make();
}

// The comparison spares a newer controller that controller() may already have registered in place
// of this one.
CorvenaObjectController::~CorvenaObjectController() {
    // The content forgets its controller, so that its next controller() makes a new one.
    if (content_->controller_ == this) content_->controller_ = nullptr;
}

void CorvenaObjectController::addSubObjectWithControllerWithUpdate(const ControllerRef& controller, bool withUpdate) {
    if (!controller) return;
    content_->addSubObject(controller->content());
    if (withUpdate) update();
}

void CorvenaObjectController::update() { content_->update(); }

Value CorvenaObjectController::valueForKey(std::string_view key) const { return keys_.valueForKey(key); }

void CorvenaObjectController::setValueForKey(const Value& value, std::string_view key) { keys_.setValueForKey(value, key); }

void CorvenaObjectController::changeColor(const ns::NSColorPanel& sender) {
    setValueForKey(Value(colorFromNSColor(sender.color())), controllerkeys::color);
}

bool CorvenaObjectController::performColorPanelAction(std::string_view action, const ns::NSColorPanel& sender) {
    if (action != "changeColor:") return false;
    changeColor(sender);
    return true;
}

Value CorvenaObjectController::valueForKeyPath(std::string_view keyPath) const {
    // "selection.start" loses its first 10 characters and reads "start" from the content.
    if (keyPath.starts_with(kSelection)) return content_->valueForKey(keyPath.substr(kSelection.size()));
    return valueForKey(keyPath);
}

void CorvenaObjectController::setValueForKeyPath(const Value& value, std::string_view keyPath) {
    if (keyPath.starts_with(kSelection)) {
        content_->setValueForKey(value, keyPath.substr(kSelection.size()));
        return;
    }
    setValueForKey(value, keyPath);
}

}  // namespace corvena
