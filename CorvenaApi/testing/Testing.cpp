#include "CorvenaTesting/Testing.h"

#include <gtest/gtest.h>

#include "CorvenaApi/CorvenaObjectController.h"

namespace corvena::testing {

ObjectRef makeEvent(const Params& params) {
    auto event = CorvenaObject::make();
    for (const auto& [key, value] : params) event->setValueForKey(value, key);
    return event;
}

ObjectRef makeObject(const std::vector<ObjectRef>& events, const std::string& name) {
    auto object = CorvenaObject::make();
    if (!name.empty()) object->setValueForKey(Value(name), "name");
    for (const auto& e : events) object->addSubObject(e);
    return object;
}

ObjectRef makeObject(const std::vector<Params>& events, const std::string& name) {
    std::vector<ObjectRef> made;
    for (const auto& p : events) made.push_back(makeEvent(p));
    return makeObject(made, name);
}

std::string bundleDirectory() { return CORVENA_BUNDLE_DIR; }

std::string sourceDirectory() {
#ifdef CORVENA_SOURCE_DIR
    return CORVENA_SOURCE_DIR;
#else
    return ".";
#endif
}

Registry& bundles() {
    static Registry registry;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        for (const auto& refusal : registry.loadBundleDirectory(bundleDirectory())) ADD_FAILURE() << refusal;
    }
    return registry;
}

std::vector<double> numbersOf(const ObjectRef& object, std::string_view key) {
    std::vector<double> out;
    if (!object) return out;
    for (const auto& e : *object->subObjects()) out.push_back(e->doubleForKey(key));
    return out;
}

}  // namespace corvena::testing
