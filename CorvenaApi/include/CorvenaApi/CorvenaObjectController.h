#pragma once
// CorvenaObjectController: wraps one object, its content, and owns it.
//
// A controller is made by the host (CorvenaObject::controller, the main controller's copy
// service); plug-ins receive controllers and pass them back. Besides its content it keeps a small
// key store of its own (a layer's "color", say) and the key path "selection.<key>", which reads
// and writes that key of the content.

#include <string>
#include <string_view>
#include <vector>

#include "CorvenaApi/KeyValueStore.h"
#include "CorvenaApi/CorvenaObject.h"

namespace corvena {

class CorvenaObjectController : public std::enable_shared_from_this<CorvenaObjectController> {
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

private:
    ObjectRef content_;
    KeyValueStore keys_;
};

}  // namespace corvena
