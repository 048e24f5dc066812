#pragma once
// The shared colour panel (AppKit's NSColorPanel): one panel per process where the user picks a
// colour; each pick sends the panel's action to its target.
//
// A view that lets the user choose a colour sets the panel up and brings it to the front:
//
//     ns::NSColorPanel& panel = ns::NSColorPanel::sharedColorPanel();
//     panel.setShowsAlpha(true);
//     panel.setTarget(controller);        // an NSColorPanelTarget, held weakly
//     panel.setAction("changeColor:");
//     panel.setColor(current);
//     panel.makeKeyAndOrderFront(nullptr);
//
// The host (or a test, standing in for the user) then picks a colour with chooseColor, which
// sends the action to the target with the panel as sender; the target reads color().
// Threads: the host's thread only; the panel is not locked.

#include <memory>
#include <string>
#include <string_view>

#include "platform/graphics/Color.h"

namespace ns {

class NSColorPanel;

// What the panel sends its action to (the platform's target): the action arrives by its
// selector's name ("changeColor:"), with the panel as sender.
class NSColorPanelTarget {
public:
    virtual ~NSColorPanelTarget();
    // Performs action; false when the target has no action of that name.
    virtual bool performColorPanelAction(std::string_view action, const NSColorPanel& sender) = 0;
};

class NSColorPanel {
public:
    // The one panel of the process, made on first use; it lives until the process ends.
    static NSColorPanel& sharedColorPanel();
    NSColorPanel(const NSColorPanel&) = delete;
    NSColorPanel& operator=(const NSColorPanel&) = delete;

    // Whether the panel offers an opacity control (off at first).
    void setShowsAlpha(bool flag) { showsAlpha_ = flag; }
    bool showsAlpha() const { return showsAlpha_; }

    // Where chooseColor sends the action. Held weakly: a target that is gone receives nothing,
    // and target() then answers null. Null at first.
    void setTarget(const std::shared_ptr<NSColorPanelTarget>& target) { target_ = target; }
    std::shared_ptr<NSColorPanelTarget> target() const { return target_.lock(); }
    // The selector's name sent to the target; empty at first (nothing is sent).
    void setAction(std::string action) { action_ = std::move(action); }
    const std::string& action() const { return action_; }

    // The colour shown (opaque white at first).
    void setColor(const NSColor& color) { color_ = color; }
    const NSColor& color() const { return color_; }

    // Shows the panel in front, as the key window. sender is unused (pass nullptr).
    void makeKeyAndOrderFront(void* sender);
    // Hides the panel; it keeps its settings.
    void orderOut(void* sender);
    bool isVisible() const { return visible_; }
    // How many times makeKeyAndOrderFront was sent since the process began: a host or test can
    // tell whether an operation opened the panel.
    int orderFrontCount() const { return orderFrontCount_; }

    // The user picks color: the panel shows it, then sends its action to its target. Answers
    // whether a target took the action (false without target or action, or when the target has
    // no such action). The panel need not be visible: a host may pick on the user's behalf.
    bool chooseColor(const NSColor& color);

private:
    NSColorPanel() = default;
    bool showsAlpha_ = false;
    std::weak_ptr<NSColorPanelTarget> target_;
    std::string action_;
    NSColor color_ = NSColor::whiteColor();
    bool visible_ = false;
    int orderFrontCount_ = 0;
};

}  // namespace ns
