#pragma once
// Dialog resources: a declarative file per dialog in a bundle's resources/ folder, loaded by
// name with an owner (AppKit's loadNibNamed:owner:).
//
// A resource is JSON, NAME.json:
//   {
//     "title": "Import a coll file",
//     "window": {"outlet": "window", "class": "NSPanel"},
//     "controls": [
//       {"outlet": "parameterName", "kind": "textField", "label": "Parameter key", "value": "",
//        "reads": "text", "required": true, "example": "pitch"},
//       {"outlet": "startBox", "kind": "checkBox", "label": "Set start", "state": "off"},
//       {"outlet": "pop", "kind": "popUpButton", "label": "Key", "items": []}
//     ],
//     "buttons": [
//       {"title": "Import", "action": "import:", "default": true},
//       {"title": "Cancel", "action": "cancel:", "cancel": true}
//     ]
//   }
// "window" may be left out (then no outlet gets the window; "class" is NSWindow or NSPanel).
// A control's "kind" is textField, checkBox or popUpButton; "reads" (text, integer, double) and
// "required" (the dialog cannot be answered without it; "example" a value for it) are hints for
// whoever presents the dialog. At most one button is the default, at most one the cancel.
// Being declarative, the same resource can be presented at a terminal or on a page alike.
//
// Loading makes the window and its controls and connects each named object to the owner's
// outlet of that name and each button to the owner's action of its name, through the binding
// table the owner's class declares once (NibBindings). Any fault is refused with a
// corvena::Failure of kind Module whose subject is the resource's path (its bundle and name).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/dialogs/Controls.h"

namespace ns {

// -- The resource as written, readable without an owner (for listing and checks) -------------

struct ControlDescription {
    std::string outlet;
    std::string kind;                // "textField", "checkBox", "popUpButton"
    std::string label;
    std::string value;               // a text field's first text; a check box's "on"/"off"/"mixed";
                                     // a pop-up's first selected title (may be empty)
    std::string reads = "text";      // a text field's reading: "text", "integer", "double"
    std::vector<std::string> items;  // a pop-up's first items
    bool required = false;
    std::string example;             // a value that answers a required control
};

struct ButtonDescription {
    std::string title;
    std::string action;  // "import:"
    std::string outlet;  // usually empty
    bool isDefault = false;
    bool isCancel = false;
};

struct DialogResource {
    std::string name;  // the file's name without ".json"
    std::string path;
    std::string title;
    std::string windowOutlet;             // empty: no outlet gets the window
    std::string windowClass = "NSWindow"; // or "NSPanel"
    std::vector<ControlDescription> controls;
    std::vector<ButtonDescription> buttons;

    // The default button; null when none is.
    const ButtonDescription* defaultButton() const;
    // The control of that outlet; null when none has it.
    const ControlDescription* findControl(std::string_view outlet) const;

    // Reads and checks the resource at path. Throws corvena::Failure (kind Module, subject the
    // path, place "LINE:COLUMN" for malformed JSON, nesting deeper than 1024 levels and a key
    // written twice in one object) when it cannot be read (a folder or a device is not read) or
    // is malformed: unknown kind, a control without outlet, an outlet named twice, a button
    // without action, two defaults or two cancels.
    static DialogResource read(const std::string& path);
    // Every resource NAME.json in folder (a bundle's resources/), sorted by name; none when the
    // folder does not exist. Throws as read does for the first faulty one, and a NAME.json that
    // is a folder, a device or a loop of links counts as faulty.
    static std::vector<DialogResource> readFolder(const std::string& folder);
};

// -- The owner's side -------------------------------------------------------------------------

class NibOwner;

// The outlets and actions an owner's class offers its dialog resources, declared once:
//   static const ns::NibBindings table = ns::NibBindings()
//       .outlet("window", &IndexedListImporter::window)
//       .outlet("position", &IndexedListImporter::position)
//       .action("import:", &IndexedListImporter::import);
// An outlet is a std::shared_ptr<T> member for T one of the classes of Controls.h; an action a
// member function taking the sender (NSObject*, possibly null).
class NibBindings {
public:
    struct Outlet {
        std::string name;
        std::string_view className;  // the class the member holds ("NSTextField")
        // Stores object in the owner's member; false when it is of another class.
        std::function<bool(NibOwner&, const std::shared_ptr<NSObject>&)> connect;
    };
    struct Action {
        std::string name;
        std::function<void(NibOwner&, NSObject*)> send;
    };

    template <class Owner, class T>
    NibBindings& outlet(std::string name, std::shared_ptr<T> Owner::*member) {
        static_assert(std::is_base_of_v<NibOwner, Owner>, "the owner's class derives from ns::NibOwner");
        static_assert(std::is_base_of_v<NSObject, T>, "an outlet holds a window or a control");
        outlets_.push_back({std::move(name), T::kClassName,
                            [member](NibOwner& owner, const std::shared_ptr<NSObject>& object) {
                                auto typed = std::dynamic_pointer_cast<T>(object);
                                if (!typed) return false;
                                static_cast<Owner&>(owner).*member = std::move(typed);
                                return true;
                            }});
        return *this;
    }

    template <class Owner>
    NibBindings& action(std::string name, void (Owner::*method)(NSObject* sender)) {
        static_assert(std::is_base_of_v<NibOwner, Owner>, "the owner's class derives from ns::NibOwner");
        actions_.push_back({std::move(name), [method](NibOwner& owner, NSObject* sender) {
                                (static_cast<Owner&>(owner).*method)(sender);
                            }});
        return *this;
    }

    const std::vector<Outlet>& outlets() const { return outlets_; }
    const std::vector<Action>& actions() const { return actions_; }
    const Outlet* findOutlet(std::string_view name) const;
    const Action* findAction(std::string_view name) const;

    // What loading resource with this table would refuse, one line each ("no outlet \"x\"",
    // "outlet \"x\" holds an NSButton, the resource makes an NSTextField", "outlet \"y\" is
    // not connected by the resource"); empty when it would load.
    std::vector<std::string> problemsWith(const DialogResource& resource) const;

private:
    std::vector<Outlet> outlets_;
    std::vector<Action> actions_;
};

// What a dialog resource is loaded with: a plug-in derives from it beside its base, and answers
// its class's table. The owner keeps the windows loaded with it (and through them their
// controls) for its lifetime; when it goes, their buttons no longer reach it.
class NibOwner {
public:
    virtual ~NibOwner();
    // The class's binding table; the same object on every call.
    virtual const NibBindings& nibBindings() const = 0;
    // The windows loaded with this owner, in the order loaded.
    const std::vector<std::shared_ptr<NSWindow>>& ownedWindows() const { return windows_; }
    // The visible owned window in front, or null when none is visible.
    std::shared_ptr<NSWindow> frontOwnedWindow() const;

protected:
    NibOwner() = default;
    NibOwner(const NibOwner&) = delete;
    NibOwner& operator=(const NibOwner&) = delete;

private:
    friend std::shared_ptr<NSWindow> loadNibNamedOwner(const std::string& path, NibOwner& owner);
    std::vector<std::shared_ptr<NSWindow>> windows_;
};

// Loads the dialog resource at path (BUNDLE/resources/NAME.json) with owner: makes its window,
// hidden, with the controls' first values, connects the outlets and actions, and hands the
// window to the owner. Answers the window. Throws corvena::Failure (kind Module, subject path)
// for a missing or malformed resource, an outlet or action the owner's table lacks, an outlet
// of another class, or an outlet of the table the resource leaves unconnected; the owner is
// then left as it was.
std::shared_ptr<NSWindow> loadNibNamedOwner(const std::string& path, NibOwner& owner);

}  // namespace ns
