#pragma once
// The memory layout behind CorvenaObject: interned keys, the size of the storage kept inside an
// object, and the parameter range's iterator. Nothing here is for plug-ins to name: they use
// CorvenaObject (CorvenaObject.h), whose members these types answer. The ABI tag hashes this
// header too, so a change of the layout refuses the modules built before it.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "CorvenaApi/Value.h"

namespace corvena::detail {
// A parameter key as the host keeps it: interned once per process and never freed, so every
// object holding "start" points at the same text. hash is fingerprint::ofString(text); head and
// tail are the text's first and last eight bytes (packed when shorter), which let a lookup by
// text compare words instead of characters.
struct InternedKey {
    std::string text;
    std::uint64_t hash;
    std::uint64_t head, tail;
};

// The parameters of one object (src/model/ParameterStore.h, the library's own): a dense array of
// interned keys beside a dense array of values, the first kInlineParameters inside the object
// (so that a usual event is one allocation), all of them in one heap block beyond.
class ParameterStore;
inline constexpr std::size_t kInlineParameters = 8;
inline constexpr std::size_t kParameterStoreSize = 8 + kInlineParameters * (sizeof(void*) + sizeof(Value));

// One parameter as CorvenaObject::parameters() shows it (CorvenaObject::Parameter).
using Parameter = std::pair<const std::string&, const Value&>;

// The range CorvenaObject::parameters() answers (CorvenaObject::Parameters): two dense arrays
// side by side, walked together.
class ParameterRange {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Parameter;
        using difference_type = std::ptrdiff_t;
        using reference = Parameter;
        using pointer = void;
        iterator() = default;
        iterator(const InternedKey* const* key, const Value* value) : key_(key), value_(value) {}
        Parameter operator*() const { return {(*key_)->text, *value_}; }
        iterator& operator++() {
            ++key_;
            ++value_;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(iterator a, iterator b) { return a.key_ == b.key_; }

    private:
        const InternedKey* const* key_ = nullptr;
        const Value* value_ = nullptr;
    };
    ParameterRange(const InternedKey* const* keys, const Value* values, std::size_t count)
        : keys_(keys), values_(values), count_(count) {}
    iterator begin() const { return iterator(keys_, values_); }
    iterator end() const { return iterator(keys_ + count_, values_ + count_); }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    const InternedKey* const* keys_;
    const Value* values_;
    std::size_t count_;
};

}  // namespace corvena::detail
