// The parameter storage of an object: inline slots for the common few, one heap block beyond.
#include <new>
#include <utility>

#include "ParameterStore.h"

namespace corvena {

namespace detail {

ParameterStore::~ParameterStore() {
    ParameterSlot* slots = data();
    // The slots lie in a union or in raw memory, so their destructors run only when called by
    // hand.
    for (std::uint32_t i = 0; i < size_; ++i) slots[i].~ParameterSlot();
    ::operator delete(heap_);
}

// Moves the slots to a new block; capacity must be at least size_. The ninth append comes here
// with 16, twice the inline 8.
void ParameterStore::grow(std::size_t capacity) {
    auto* moved = static_cast<ParameterSlot*>(::operator new(capacity * sizeof(ParameterSlot)));
    ParameterSlot* slots = data();
    for (std::uint32_t i = 0; i < size_; ++i) {
        new (moved + i) ParameterSlot{slots[i].key, std::move(slots[i].value)};
        slots[i].~ParameterSlot();
    }
    ::operator delete(heap_);
    heap_ = moved;
    capacity_ = static_cast<std::uint32_t>(capacity);
}

void ParameterStore::reserve(std::size_t n) {
    if (n > capacity_) grow(n);
}

void ParameterStore::erase(std::size_t index) {
    ParameterSlot* slots = data();
    // Needs index < size_. Erasing 1 of 4 shifts slots 2 and 3 down, which leaves the last one
    // moved-from and ready to destroy.
    for (std::size_t i = index; i + 1 < size_; ++i) slots[i] = std::move(slots[i + 1]);
    slots[size_ - 1].~ParameterSlot();
    --size_;
}

}  // namespace detail

}  // namespace corvena
