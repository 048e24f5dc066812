/*
 * Holds the state of one piece of work: inputs keyed by purpose, one output, a done flag and
 * settings. The output is either a new object from the main controller or one of the inputs,
 * shared by reference. reset() clears all four but leaves the controller pointer as it is.
 */
#include "CorvenaApi/Function.h"

#include <algorithm>

#include "CorvenaApi/ModelClasses.h"

namespace corvena {

// Starts on the shared silent controller, so the pointer is set from construction on.
Function::Function() : mainController_(&silentMainController()) {}
Function::~Function() = default;

void Function::init() {}

InputDescriptors Function::inputDescriptors() const { return {{purposes::source, types::corvenaObject}}; }

bool Function::needsInput() const { return true; }
bool Function::hasInterface() const { return false; }

void Function::reset() {
    inputs_.clear();
    output_.reset();
    done_ = false;
    settings_.clear();
}

// Keeps at most one entry per purpose: a second object replaces the first in place, and a null one
// removes the entry.
void Function::setInputForPurpose(ObjectRef object, std::string_view purpose) {
    const auto it = std::find_if(inputs_.begin(), inputs_.end(), [purpose](const auto& i) { return i.first == purpose; });
    if (!object) {
        if (it != inputs_.end()) inputs_.erase(it);
        return;
    }
    if (it != inputs_.end()) {
        it->second = std::move(object);
    } else {
        inputs_.emplace_back(std::string(purpose), std::move(object));
    }
}

ObjectRef Function::objectForPurpose(std::string_view purpose) const {
    for (const auto& i : inputs_)
        if (i.first == purpose) return i.second;
    return nullptr;
}

ObjectRef Function::outputObjectOfType(std::string_view type) {
    output_ = mainController().newObjectOfClassNamedInPool(type, nullptr);
    return output_;
}

// A purpose with no input leaves the output null.
void Function::setOutputObjectToObjectWithPurpose(std::string_view purpose) { output_ = objectForPurpose(purpose); }

void Function::done() { done_ = true; }

Value Function::valueForKey(std::string_view key) const { return settings_.valueForKey(key); }

void Function::setValueForKey(const Value& value, std::string_view key) { settings_.setValueForKey(value, key); }

void Function::removeValueForKey(std::string_view key) { setValueForKey(Value(), key); }

}  // namespace corvena
