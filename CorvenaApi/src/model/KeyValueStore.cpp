/*
 * Keeps pairs in a flat sequence searched from the front. Setting a known key replaces its value
 * in place, and only an unknown key is appended.
 */
#include "CorvenaApi/KeyValueStore.h"

#include <algorithm>

namespace corvena {

const KeyValueStore::Entry* KeyValueStore::find(std::string_view key) const {
    for (const auto& entry : entries_)
        if (entry.first == key) return &entry;
    return nullptr;
}

Value KeyValueStore::valueForKey(std::string_view key) const {
    const Entry* entry = find(key);
    return entry ? entry->second : Value();
}

void KeyValueStore::setValueForKey(const Value& value, std::string_view key) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [key](const Entry& e) { return e.first == key; });
    // A none value is not stored but removes the key, which then reads like one never set.
    if (value.isNone()) {
        if (it != entries_.end()) entries_.erase(it);
    } else if (it != entries_.end()) {
        it->second = value;
    } else {
        entries_.emplace_back(std::string(key), value);
    }
}

}  // namespace corvena
