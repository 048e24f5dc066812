#pragma once
// The parameter storage of an object, which CorvenaObject keeps in place: the library's own,
// out of the public header so that no plug-in builds on its layout.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "CorvenaApi/CorvenaObject.h"

namespace corvena {

namespace detail {

// The parameters of one object, in insertion order, as three dense arrays: the interned keys
// (a lookup's scan reads them alone), the values' words and the values' kinds (ValueParts). Up to
// kInline of them inside the object (so a usual event is one allocation), all of them in one heap
// block beyond (keys, words, then kinds), whose pointers and counts then take the place of the
// inline arrays. Not copyable: copies go through CorvenaObject::copyContentFrom.
class ParameterStore {
public:
    static constexpr std::uint32_t kInline = kInlineParameters;
    static constexpr std::size_t npos = ~std::size_t{0};

    ParameterStore() {}
    ParameterStore(const ParameterStore&) = delete;
    ParameterStore& operator=(const ParameterStore&) = delete;
    ~ParameterStore();

    const InternedKey* const* keys() const { return spilled() ? storage_.heap.keys : storage_.in.keys; }
    const std::uint64_t* words() const { return spilled() ? storage_.heap.words : storage_.in.words; }
    const Value::Kind* kinds() const { return spilled() ? storage_.heap.kinds : inlineKinds_; }
    std::size_t size() const { return spilled() ? storage_.heap.size : count_; }
    // A copy of the value at index.
    Value value(std::size_t index) const { return ValueParts::copy(words()[index], kinds()[index]); }
    // The value at index read in place, without a copy (nor a count).
    BorrowedValue borrow(std::size_t index) const { return {words()[index], kinds()[index]}; }
    // The value at index as a number (Value::doubleValue), read in place.
    double doubleAt(std::size_t index) const {
        if (kinds()[index] == Value::Kind::Double) return std::bit_cast<double>(words()[index]);
        return borrow(index)->doubleValue();
    }
    // Replaces the value at index.
    void assign(std::size_t index, Value value) {
        const Value old = ValueParts::adopt(words()[index], kinds()[index]);  // freed on return
        ValueParts::take(std::move(value), mutableWords()[index], mutableKinds()[index]);
    }
    // Takes the value at index out, leaving none there.
    Value take(std::size_t index) {
        Value v = ValueParts::adopt(words()[index], kinds()[index]);
        mutableKinds()[index] = Value::Kind::None;
        return v;
    }
    // The position of key (interned), or npos: one pointer comparison per parameter.
    std::size_t indexOf(const InternedKey* key) const {
        const InternedKey* const* k = keys();
        for (std::size_t i = 0, n = size(); i < n; ++i)
            if (k[i] == key) return i;
        return npos;
    }
    void reserve(std::size_t n) {
        if (n > capacity()) grow(n);
    }
    // Appends key (interned) and value; the caller has made sure the key is new.
    void append(const InternedKey* key, Value value) {
        if (count_ < kInline) {  // the common case: room inside (kSpilled is above kInline)
            storage_.in.keys[count_] = key;
            ValueParts::take(std::move(value), storage_.in.words[count_], inlineKinds_[count_]);
            ++count_;
            return;
        }
        appendBeyond(key, std::move(value));
    }
    // Removes the parameter at index, keeping the order of the others.
    void erase(std::size_t index);

private:
    static constexpr std::uint8_t kSpilled = 0xFF;  // count_ when the parameters are in the heap block
    static_assert(kInline < kSpilled);
    bool spilled() const { return count_ == kSpilled; }
    std::size_t capacity() const { return spilled() ? storage_.heap.capacity : kInline; }
    void grow(std::size_t capacity);
    void appendBeyond(const InternedKey* key, Value value);
    const InternedKey** mutableKeys() { return spilled() ? storage_.heap.keys : storage_.in.keys; }
    std::uint64_t* mutableWords() { return spilled() ? storage_.heap.words : storage_.in.words; }
    Value::Kind* mutableKinds() { return spilled() ? storage_.heap.kinds : inlineKinds_; }

    std::uint8_t count_ = 0;            // the parameters inside, or kSpilled
    Value::Kind inlineKinds_[kInline];  // in the bytes up to the first pointer
    struct Inline {
        const InternedKey* keys[kInline];
        std::uint64_t words[kInline];
    };
    struct Heap {
        const InternedKey** keys;  // one block: capacity keys, words, then kinds
        std::uint64_t* words;
        Value::Kind* kinds;
        std::uint32_t size, capacity;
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
