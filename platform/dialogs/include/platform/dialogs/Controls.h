#pragma once
// The dialog stand-in's windows and controls (AppKit's NSWindow, NSPanel, NSTextField, NSButton
// and NSPopUpButton), as loaded from a dialog resource (Nib.h).
//
// A window owns its controls; each control knows its window without owning it. Whoever holds a
// window (its owner's outlet, the host presenting it) keeps it and its controls alive. Nothing
// here draws: the host presents a window as it can (the command line at the terminal), reading
// the controls' kinds, labels and values and setting them as the user answers.
// Threads: the host's thread only (window order is process-wide and not locked).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

class NSWindow;
struct DialogResource;

// A check box's state. Only On and Off count as on and off; Mixed is neither.
enum NSControlStateValue : int {
    NSControlStateValueMixed = -1,
    NSControlStateValueOff = 0,
    NSControlStateValueOn = 1,
};
inline constexpr int NSMixedState = NSControlStateValueMixed;
inline constexpr int NSOffState = NSControlStateValueOff;
inline constexpr int NSOnState = NSControlStateValueOn;

// The root of what a dialog resource makes. The outlet name is the one the resource gives
// (empty when it names none); the owner's outlet of that name holds the object after loading.
class NSObject {
public:
    virtual ~NSObject();
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    const std::string& outletName() const { return outletName_; }

protected:
    explicit NSObject(std::string outletName) : outletName_(std::move(outletName)) {}

private:
    std::string outletName_;
};

// A control inside a window: its label (the text beside it), its value as text, and that text
// read as a number the platform's way (Scanner.h): a leading number, else 0.
class NSControl : public NSObject {
public:
    ~NSControl() override;
    const std::string& label() const { return label_; }
    // The value as text: a text field what it holds, a check box its state ("1", "0", "-1"),
    // a pop-up the selected item's title (empty without one).
    virtual std::string stringValue() const = 0;
    int intValue() const;
    double doubleValue() const;
    float floatValue() const { return static_cast<float>(doubleValue()); }
    // The window that holds the control; null once the window is gone.
    std::shared_ptr<NSWindow> window() const { return window_.lock(); }

protected:
    NSControl(std::string outletName, std::string label) : NSObject(std::move(outletName)), label_(std::move(label)) {}

private:
    friend class NSWindow;
    std::string label_;
    std::weak_ptr<NSWindow> window_;
};

// A text field. What it reads as ("text", "integer", "double") is a hint for whoever presents
// it; every field answers all three.
class NSTextField : public NSControl {
public:
    static constexpr std::string_view kClassName = "NSTextField";
    NSTextField(std::string outletName, std::string label, std::string value = {});
    ~NSTextField() override;
    std::string stringValue() const override { return value_; }
    void setStringValue(std::string value) { value_ = std::move(value); }

private:
    std::string value_;
};

// A button: a check box with a state, or a push button that sends an action to the owner.
class NSButton : public NSControl {
public:
    static constexpr std::string_view kClassName = "NSButton";
    enum class Type { CheckBox, PushButton };
    NSButton(std::string outletName, std::string title, Type type);
    ~NSButton() override;

    Type type() const { return type_; }
    const std::string& title() const { return label(); }

    // A check box's state: NSOnState, NSOffState or NSMixedState (a push button answers Off).
    int state() const { return state_; }
    void setState(int state) { state_ = state < 0 ? NSMixedState : state > 0 ? NSOnState : NSOffState; }
    std::string stringValue() const override { return std::to_string(state_); }

    // A push button's action, as the resource names it ("import:"); empty for a check box.
    const std::string& action() const { return action_; }
    // The button pressed when the user confirms without choosing (at most one per window), and
    // the one that closes the dialog without its work.
    bool isDefault() const { return default_; }
    bool isCancel() const { return cancel_; }
    // Sends the action to its target, with sender; does nothing when it has none (a check box,
    // or a target that is gone).
    void performClick(NSObject* sender);

    // For the loader: the action's name and roles, and what sends it.
    void setAction(std::string action, bool isDefault, bool isCancel);
    void setTarget(std::function<void(NSObject* sender)> send) { send_ = std::move(send); }

private:
    Type type_;
    int state_ = NSOffState;
    std::string action_;
    bool default_ = false;
    bool cancel_ = false;
    std::function<void(NSObject*)> send_;
};

// A pop-up button: a list of item titles, at most one selected.
class NSPopUpButton : public NSControl {
public:
    static constexpr std::string_view kClassName = "NSPopUpButton";
    NSPopUpButton(std::string outletName, std::string label);
    ~NSPopUpButton() override;

    void removeAllItems();
    // Appends an item; an item of the same title is removed first. The first item added to an
    // empty pop-up becomes the selection.
    void addItemWithTitle(const std::string& title);
    const std::vector<std::string>& itemTitles() const { return items_; }
    int numberOfItems() const { return static_cast<int>(items_.size()); }
    // The selected item's index, or -1 without a selection.
    int indexOfSelectedItem() const { return selected_; }
    // The selected item's title; empty without a selection.
    std::string titleOfSelectedItem() const;
    // Selects the item of that title; without one, the selection is cleared.
    void selectItemWithTitle(const std::string& title);
    // Selects index; -1 or an index out of range clears the selection.
    void selectItemAtIndex(int index);
    std::string stringValue() const override { return titleOfSelectedItem(); }

private:
    std::vector<std::string> items_;
    int selected_ = -1;
};

// A window (or panel) of a dialog: its title, its controls and buttons in the resource's
// order, shown in front or hidden.
class NSWindow : public NSObject, public std::enable_shared_from_this<NSWindow> {
public:
    static constexpr std::string_view kClassName = "NSWindow";
    NSWindow(std::string outletName, std::string title);
    ~NSWindow() override;

    const std::string& title() const { return title_; }
    // Shows the window in front of every other (sender is not read).
    void makeKeyAndOrderFront(NSObject* sender);
    // Hides the window (sender is not read).
    void orderOut(NSObject* sender);
    bool isVisible() const { return visible_; }
    // Rises with each makeKeyAndOrderFront of any window: the visible window with the highest
    // is the front one.
    std::uint64_t orderIndex() const { return order_; }

    // The controls (fields, check boxes, pop-ups) and the push buttons, in the resource's order.
    const std::vector<std::shared_ptr<NSControl>>& controls() const { return controls_; }
    const std::vector<std::shared_ptr<NSButton>>& buttons() const { return buttons_; }
    // The control or push button of that outlet name; null when none has it.
    std::shared_ptr<NSControl> controlWithOutletName(std::string_view outlet) const;
    // The default button; null when none is.
    std::shared_ptr<NSButton> defaultButton() const;
    // The name the window's resource was loaded by ("ILFSP_window"); empty when made by hand.
    const std::string& resourceName() const { return resourceName_; }
    // The resource as written (labels, readings, which controls are required); null when the
    // window was made by hand.
    const DialogResource* resource() const { return resource_.get(); }

    // For the loader: adds a control or push button (the window then holds it), names the window.
    void addControl(std::shared_ptr<NSControl> control);
    void addButton(std::shared_ptr<NSButton> button);
    void setResourceName(std::string name) { resourceName_ = std::move(name); }
    void setResource(std::shared_ptr<const DialogResource> resource) { resource_ = std::move(resource); }

private:
    std::string title_;
    std::string resourceName_;
    std::shared_ptr<const DialogResource> resource_;
    bool visible_ = false;
    std::uint64_t order_ = 0;
    std::vector<std::shared_ptr<NSControl>> controls_;
    std::vector<std::shared_ptr<NSButton>> buttons_;
};

// A panel: a window that a dialog usually is. It behaves as a window.
class NSPanel : public NSWindow {
public:
    static constexpr std::string_view kClassName = "NSPanel";
    using NSWindow::NSWindow;
    ~NSPanel() override;
};

}  // namespace ns
