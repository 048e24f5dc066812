/*
 * Holds the state behind dialog controls and windows. Controls answer numbers by parsing their
 * text, pop-ups track a selection by index, and windows own their controls and buttons while these
 * point back weakly. Raising a window stamps it from a counter shared by the whole process, so the
 * stamps of different windows can be compared to find the front one.
 */
#include "platform/dialogs/Controls.h"

#include <algorithm>

#include "platform/text/Scanner.h"

namespace ns {

namespace {
// Stamps start at 1, because makeKeyAndOrderFront increments before it assigns.
std::uint64_t nextOrder = 0;
}

NSObject::~NSObject() = default;

NSControl::~NSControl() = default;
int NSControl::intValue() const { return intValueOfString(stringValue()); }
double NSControl::doubleValue() const { return doubleValueOfString(stringValue()); }

NSTextField::NSTextField(std::string outletName, std::string label, std::string value)
    : NSControl(std::move(outletName), std::move(label)), value_(std::move(value)) {}
NSTextField::~NSTextField() = default;

NSButton::NSButton(std::string outletName, std::string title, Type type)
    : NSControl(std::move(outletName), std::move(title)), type_(type) {}
NSButton::~NSButton() = default;

void NSButton::performClick(NSObject* sender) {
    // With send_ empty, a click does nothing.
    if (send_) send_(sender);
}

void NSButton::setAction(std::string action, bool isDefault, bool isCancel) {
    action_ = std::move(action);
    default_ = isDefault;
    cancel_ = isCancel;
}

NSPopUpButton::NSPopUpButton(std::string outletName, std::string label)
    : NSControl(std::move(outletName), std::move(label)) {}
NSPopUpButton::~NSPopUpButton() = default;

void NSPopUpButton::removeAllItems() {
    items_.clear();
    selected_ = -1;
}

// A title already present moves to the end, so titles stay unique and the index must be found
// again by title: with A, B, C and B selected (1), adding A gives B, C, A and selects 0.
void NSPopUpButton::addItemWithTitle(const std::string& title) {
    const bool hadSelection = selected_ >= 0;
    const std::string selectedTitle = titleOfSelectedItem();
    const auto it = std::find(items_.begin(), items_.end(), title);
    if (it != items_.end()) items_.erase(it);
    items_.push_back(title);
    // The selection stays on its item; the first item of an empty pop-up becomes the selection.
    if (hadSelection)
        selected_ = static_cast<int>(std::find(items_.begin(), items_.end(), selectedTitle) - items_.begin());
    else if (items_.size() == 1)
        selected_ = 0;
}

std::string NSPopUpButton::titleOfSelectedItem() const {
    return selected_ >= 0 && selected_ < numberOfItems() ? items_[static_cast<std::size_t>(selected_)] : std::string();
}

// A title that is not found clears the selection to -1.
void NSPopUpButton::selectItemWithTitle(const std::string& title) {
    const auto it = std::find(items_.begin(), items_.end(), title);
    selected_ = it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void NSPopUpButton::selectItemAtIndex(int index) { selected_ = index >= 0 && index < numberOfItems() ? index : -1; }

NSWindow::NSWindow(std::string outletName, std::string title) : NSObject(std::move(outletName)), title_(std::move(title)) {}
NSWindow::~NSWindow() = default;

void NSWindow::makeKeyAndOrderFront(NSObject*) {
    visible_ = true;
    order_ = ++nextOrder;
}

void NSWindow::orderOut(NSObject*) { visible_ = false; }

std::shared_ptr<NSControl> NSWindow::controlWithOutletName(std::string_view outlet) const {
    // Unnamed buttons have an empty name, which must not match here.
    if (outlet.empty()) return nullptr;
    for (const auto& c : controls_)
        if (c->outletName() == outlet) return c;
    for (const auto& b : buttons_)
        if (b->outletName() == outlet) return b;
    return nullptr;
}

std::shared_ptr<NSButton> NSWindow::defaultButton() const {
    for (const auto& b : buttons_)
        if (b->isDefault()) return b;
    return nullptr;
}

// The window must already be held by a shared_ptr, or weak_from_this gives an empty link. The link
// is weak because the window owns the control, and two strong links would keep both alive.
void NSWindow::addControl(std::shared_ptr<NSControl> control) {
    control->window_ = weak_from_this();
    controls_.push_back(std::move(control));
}

void NSWindow::addButton(std::shared_ptr<NSButton> button) {
    button->window_ = weak_from_this();
    buttons_.push_back(std::move(button));
}

NSPanel::~NSPanel() = default;

}  // namespace ns
