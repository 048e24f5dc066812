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

// The parameters of one object, in insertion order, as two dense arrays: the interned keys
// (eight pointers, one cache line, answer a lookup's scan) and beside them the values. Up to
// kInline of them inside the object (so a usual event is one allocation), all of them in one
// heap block beyond (keys then values). Not copyable: copies go through
// CorvenaObject::copyContentFrom.
class ParameterStore {
public:
    static constexpr std::uint32_t kInline = kInlineParameters;
    static constexpr std::size_t npos = ~std::size_t{0};

    ParameterStore() {}
    ParameterStore(const ParameterStore&) = delete;
    ParameterStore& operator=(const ParameterStore&) = delete;
    ~ParameterStore();

    const InternedKey* const* keys() const { return spilled() ? storage_.heap.keys : storage_.in.keys; }
    const Value* values() const { return spilled() ? storage_.heap.values : storage_.in.values; }
    Value* values() { return spilled() ? storage_.heap.values : storage_.in.values; }
    std::size_t size() const { return size_; }
    // The position of key (interned), or npos: one pointer comparison per parameter.
    std::size_t indexOf(const InternedKey* key) const {
        const InternedKey* const* k = keys();
        for (std::uint32_t i = 0; i < size_; ++i)
            if (k[i] == key) return i;
        return npos;
    }
    void reserve(std::size_t n) {
        if (n > capacity_) grow(n);
    }
    // Appends key (interned) and value; the caller has made sure the key is new.
    void append(const InternedKey* key, Value value) {
        if (size_ == capacity_) grow(std::size_t{capacity_} + capacity_ / 2);
        const bool out = spilled();
        (out ? storage_.heap.keys : storage_.in.keys)[size_] = key;
        new (out ? storage_.heap.values + size_ : storage_.in.values + size_) Value(std::move(value));
        ++size_;
    }
    // Removes the parameter at index, keeping the order of the others.
    void erase(std::size_t index);

private:
    bool spilled() const { return capacity_ > kInline; }
    void grow(std::size_t capacity);

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = kInline;
    struct Inline {
        const InternedKey* keys[kInline];
        Value values[kInline];  // constructed one by one as parameters arrive
    };
    struct Heap {
        const InternedKey** keys;  // one block: capacity_ keys, then capacity_ values
        Value* values;
    };
    union Storage {
        Storage() {}
        ~Storage() {}
        Inline in;
        Heap heap;
    } storage_;
};
static_assert(sizeof(ParameterStore) == kParameterStoreSize, "kParameterStoreSize in CorvenaObject.h is the store's size");
static_assert(alignof(ParameterStore) <= alignof(void*), "the object's storage is aligned for a pointer");

}  // namespace detail

inline detail::ParameterStore& CorvenaObject::store() {
    return *std::launder(reinterpret_cast<detail::ParameterStore*>(parameterStorage_));
}
inline const detail::ParameterStore& CorvenaObject::store() const {
    return *std::launder(reinterpret_cast<const detail::ParameterStore*>(parameterStorage_));
}

}  // namespace corvena
