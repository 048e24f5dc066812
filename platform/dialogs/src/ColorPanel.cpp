/*
 * Keeps one shared colour panel that records a chosen colour, then sends the set action to its
 * target.
 */
#include "platform/dialogs/ColorPanel.h"

namespace ns {

NSColorPanelTarget::~NSColorPanelTarget() = default;

NSColorPanel& NSColorPanel::sharedColorPanel() {
    static NSColorPanel* panel = new NSColorPanel();  // never destroyed: targets may outlive statics
    return *panel;
}

void NSColorPanel::makeKeyAndOrderFront(void*) {
    visible_ = true;
    ++orderFrontCount_;
}

void NSColorPanel::orderOut(void*) { visible_ = false; }

bool NSColorPanel::chooseColor(const NSColor& color) {
    color_ = color;
    // Locking keeps the target alive through the call; if it is gone, the colour is still
    // recorded.
    const auto target = target_.lock();
    if (!target || action_.empty()) return false;
    return target->performColorPanelAction(action_, *this);
}

}  // namespace ns
