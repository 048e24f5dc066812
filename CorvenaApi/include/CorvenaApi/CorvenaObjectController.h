#pragma once
// CorvenaObjectController: wraps one object, its content, and owns it.
//
// A controller is made by the host (CorvenaObject::controller, the main controller's copy
// service); plug-ins receive controllers and pass them back. Besides its content it keeps a small
// key store of its own (a layer's "color", say) and the key path "selection.<key>", which reads
// and writes that key of the content.
//
// A controller is also what the shared colour panel sends "changeColor:" to when a layer lets
// the user choose its colour (ColorPanel.h): the colour chosen is kept under "color".

#include <string>
#include <string_view>
#include <vector>

#include "CorvenaApi/KeyValueStore.h"
#include "CorvenaApi/CorvenaObject.h"
#include "platform/dialogs/ColorPanel.h"

namespace corvena {

class CorvenaObjectController : public std::enable_shared_from_this<CorvenaObjectController>,
                                public ns::NSColorPanelTarget {
public:
    // The controller of object; use object->controller(), which keeps one per object.
    explicit CorvenaObjectController(ObjectRef content);
    virtual ~CorvenaObjectController();

    // The wrapped object; never null.
    const ObjectRef& content() const { return content_; }

    // Appends the content of controller to this content's sub-objects, after all others.
    // withUpdate true also sends update; plug-ins pass false and send update once at the end.
    // A null controller is ignored.
    void addSubObjectWithControllerWithUpdate(const ControllerRef& controller, bool withUpdate);

    // Refreshes the content (CorvenaObject::update).
    void update();

    // The controller's own keys; "selection.<key>" reaches the content's key instead.
    Value valueForKey(std::string_view key) const;
    void setValueForKey(const Value& value, std::string_view key);
    Value valueForKeyPath(std::string_view keyPath) const;
    void setValueForKeyPath(const Value& value, std::string_view keyPath);

    // The colour panel's action: stores sender's colour under "color" (a Color). Whoever shows
    // the layers bound to this controller redraws them afterwards (the host does).
    void changeColor(const ns::NSColorPanel& sender);
    // "changeColor:" goes to changeColor; any other action is refused (false).
    bool performColorPanelAction(std::string_view action, const ns::NSColorPanel& sender) override;

private:
    ObjectRef content_;
    KeyValueStore keys_;
};

}  // namespace corvena
