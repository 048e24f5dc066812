#pragma once
// KeyValueStore: values by key, kept in the order their keys were first set. The store behind a
// controller's own keys, a function's named settings and the views' key stores.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvenaApi/Value.h"

namespace corvena {

class KeyValueStore {
public:
    using Entry = std::pair<std::string, Value>;

    // The value under key; none when absent.
    Value valueForKey(std::string_view key) const;
    // Stores value under key: a new key goes last, a known key keeps its place. A none value
    // removes the key.
    void setValueForKey(const Value& value, std::string_view key);
    bool containsKey(std::string_view key) const { return find(key) != nullptr; }
    void clear() { entries_.clear(); }
    // The entries in the order their keys were first set.
    const std::vector<Entry>& entries() const { return entries_; }

private:
    const Entry* find(std::string_view key) const;
    std::vector<Entry> entries_;
};

}  // namespace corvena
