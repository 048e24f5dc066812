// The parameter storage of an object: inline arrays for the common few, one heap block beyond.
#include <new>
#include <utility>

#include "model/ParameterStore.h"

namespace corvena {

namespace detail {

ParameterStore::~ParameterStore() {
    // Only the first size_ slots hold constructed values. Freeing the keys pointer frees the
    // values too, as they share its block.
    Value* v = values();
    for (std::uint32_t i = 0; i < size_; ++i) v[i].~Value();
    if (spilled()) ::operator delete(storage_.heap.keys);
}

void ParameterStore::grow(std::size_t capacity) {
    // spilled() tells heap from inline by capacity_ alone, so a heap block must have a capacity
    // above kInline.
    if (capacity <= kInline) capacity = kInline + 1;
    void* block = ::operator new(capacity * (sizeof(const InternedKey*) + sizeof(Value)));
    auto** keys = static_cast<const InternedKey**>(block);
    auto* values = reinterpret_cast<Value*>(keys + capacity);
    const InternedKey* const* oldKeys = this->keys();
    Value* oldValues = this->values();
    for (std::uint32_t i = 0; i < size_; ++i) {
        keys[i] = oldKeys[i];
        new (values + i) Value(std::move(oldValues[i]));
        oldValues[i].~Value();
    }
    // The heap pointers share their bytes with the inline arrays, so they may be written only
    // after every old value has moved out. capacity_ changes last because spilled() must still
    // describe the old storage here.
    if (spilled()) ::operator delete(storage_.heap.keys);
    storage_.heap.keys = keys;
    storage_.heap.values = values;
    capacity_ = static_cast<std::uint32_t>(capacity);
}

// index must be below size_. The capacity stays as it is, so a spilled store remains on the heap.
void ParameterStore::erase(std::size_t index) {
    const bool out = spilled();
    const InternedKey** k = out ? storage_.heap.keys : storage_.in.keys;
    Value* v = values();
    for (std::size_t i = index; i + 1 < size_; ++i) {
        k[i] = k[i + 1];
        v[i] = std::move(v[i + 1]);
    }
    v[size_ - 1].~Value();
    --size_;
}

}  // namespace detail

}  // namespace corvena
