#pragma once
// ContentSet: the objects of a list, found by content. contains(event) answers what a scan of the
// list answers when it asks each element isEqualTo(event) (numbers by value, keys in any order,
// sub-objects in order), in a time that does not grow with the list.
//
// How: the elements' content fingerprints (CorvenaObject::contentFingerprint, cached per object)
// are hashed once, when the set is made; a question hashes the event's fingerprint and confirms
// each element under it with isEqualTo, so a collision of fingerprints never makes two events
// equal. Elements of equal content are kept once, so copies do not lengthen a probe.
// Lifetime: the set refers to the list's objects without owning them; it answers for the list as
// it was when made, while the list's objects live and are not changed.
// Why: Group_Minus and Group_Xor ask of every event of one list whether the other holds it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CorvenaApi/Value.h"

namespace corvena {

class ContentSet {
public:
    // The empty set.
    ContentSet() = default;
    // The set of list's elements (null elements, and a null list, add nothing).
    explicit ContentSet(const ObjectListRef& list);
    explicit ContentSet(const ObjectList& list);

    // Whether some element isEqualTo event; false for a null event.
    bool contains(const ObjectRef& event) const;
    bool contains(const CorvenaObject& event) const;
    // The number of distinct contents held.
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    void add(const CorvenaObject& element);
    // Open addressing, linear probing, at most half full: a slot's fingerprint beside its element
    // (null: a free slot), so a probe reads one dense array until its fingerprint matches.
    std::vector<std::uint64_t> fingerprints_;
    std::vector<const CorvenaObject*> elements_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

// Whether list holds an element that isEqualTo event: a scan of the list, for a single question
// (for many questions about one list, make a ContentSet of it once).
bool listHoldsEqualObject(const ObjectListRef& list, const ObjectRef& event);

}  // namespace corvena
