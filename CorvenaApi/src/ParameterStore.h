#pragma once
// The parameter storage of an object, which CorvenaObject keeps in place: the library's own,
// out of the public header so that no plug-in builds on its layout.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "CorvenaApi/CorvenaObject.h"

namespace corvena {

namespace detail {

// The parameters of one object, in insertion order: up to kInline of them inside the object
// (so a usual event is one allocation), all of them in one heap block beyond. Not copyable:
// copies go through CorvenaObject::copyContentFrom.
class ParameterStore {
public:
    static constexpr std::uint32_t kInline = 8;

    ParameterStore() {}
    ParameterStore(const ParameterStore&) = delete;
    ParameterStore& operator=(const ParameterStore&) = delete;
    ~ParameterStore();

    const ParameterSlot* data() const { return heap_ ? heap_ : inline_.slots; }
    ParameterSlot* data() { return heap_ ? heap_ : inline_.slots; }
    std::size_t size() const { return size_; }
    void reserve(std::size_t n);
    // Appends key (interned) and value; the caller has made sure the key is new.
    void append(const InternedKey* key, Value value) {
        if (size_ == capacity_) grow(std::size_t{capacity_} * 2);
        new (data() + size_) ParameterSlot{key, std::move(value)};
        ++size_;
    }
    // Removes the parameter at index, keeping the order of the others.
    void erase(std::size_t index);

private:
    void grow(std::size_t capacity);

    ParameterSlot* heap_ = nullptr;  // null while the parameters fit inline
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = kInline;
    union Inline {
        Inline() {}
        ~Inline() {}
        ParameterSlot slots[kInline];
    } inline_;
};
static_assert(sizeof(ParameterStore) == kParameterStoreSize, "kParameterStoreSize in CorvenaObject.h is the store's size");
static_assert(alignof(ParameterStore) <= alignof(ParameterSlot), "the object's storage is aligned for a slot");

}  // namespace detail

inline detail::ParameterStore& CorvenaObject::store() {
    return *std::launder(reinterpret_cast<detail::ParameterStore*>(parameterStorage_));
}
inline const detail::ParameterStore& CorvenaObject::store() const {
    return *std::launder(reinterpret_cast<const detail::ParameterStore*>(parameterStorage_));
}

}  // namespace corvena
