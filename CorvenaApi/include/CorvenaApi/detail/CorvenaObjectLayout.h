#pragma once
// The memory layout behind CorvenaObject: interned keys, the size of the storage kept inside an
// object, and the parameter range's iterator. Nothing here is for plug-ins to name: they use
// CorvenaObject (CorvenaObject.h), whose members these types answer. The ABI tag hashes this
// header too, so a change of the layout refuses the modules built before it.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// A value as the parameter store keeps it: its word (a number, or the pointer to its counted box)
// in one array and its kind in another, so that a parameter takes 17 bytes, not a Value's 16
// and its key's 8. The store owns the count of a shared value's box as a Value would.
struct ValueParts {
    static std::uint64_t word(const Value& v) {
        std::uint64_t w;
        std::memcpy(&w, &v.bits_, sizeof w);
        return w;
    }
    static Value::Kind kind(const Value& v) { return v.kind_; }
    // The value of word and kind, taking over the count they hold.
    static Value adopt(std::uint64_t word, Value::Kind kind) {
        Value v;
        std::memcpy(&v.bits_, &word, sizeof word);
        v.kind_ = kind;
        return v;
    }
    // A copy of the value of word and kind, which keep their count.
    static Value copy(std::uint64_t word, Value::Kind kind) {
        Value v = adopt(word, kind);
        if (v.shared()) v.bits_.box->refs.fetch_add(1, std::memory_order_relaxed);
        return v;
    }
    // Takes value's word, kind and count, leaving it none.
    static void take(Value&& value, std::uint64_t& word, Value::Kind& kind) {
        word = ValueParts::word(value);
        kind = value.kind_;
        value.kind_ = Value::Kind::None;
    }
    // Leaves value none without giving up its count, which stays with the store.
    static void forget(Value& value) { value.kind_ = Value::Kind::None; }
};

// A value of the store read in place: a Value for as long as it lives, its count untouched.
class BorrowedValue {
public:
    BorrowedValue(std::uint64_t word, Value::Kind kind) : value_(ValueParts::adopt(word, kind)) {}
    ~BorrowedValue() { ValueParts::forget(value_); }
    BorrowedValue(const BorrowedValue&) = delete;
    BorrowedValue& operator=(const BorrowedValue&) = delete;
    const Value& operator*() const { return value_; }
    const Value* operator->() const { return &value_; }

private:
    Value value_;
};

// The parameters of one object (src/model/ParameterStore.h, the library's own): a dense array of
// interned keys, beside it the values' words, and their kinds; the first kInlineParameters inside
// the object (so that a usual event is one allocation: 120 bytes of parameters, 184 with the
// object's header and its count), all of them in one heap block beyond.
class ParameterStore;
inline constexpr std::size_t kInlineParameters = 7;
inline constexpr std::size_t kParameterStoreSize =
    (1 + kInlineParameters + 7) / 8 * 8 + kInlineParameters * (sizeof(void*) + sizeof(std::uint64_t));

// One parameter as CorvenaObject::parameters() shows it (CorvenaObject::Parameter): the key's text
// and a copy of the value.
using Parameter = std::pair<const std::string&, Value>;

// The range CorvenaObject::parameters() answers (CorvenaObject::Parameters): the store's arrays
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
        iterator(const InternedKey* const* key, const std::uint64_t* word, const Value::Kind* kind)
            : key_(key), word_(word), kind_(kind) {}
        Parameter operator*() const { return {(*key_)->text, ValueParts::copy(*word_, *kind_)}; }
        iterator& operator++() {
            ++key_;
            ++word_;
            ++kind_;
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
        const std::uint64_t* word_ = nullptr;
        const Value::Kind* kind_ = nullptr;
    };
    ParameterRange(const InternedKey* const* keys, const std::uint64_t* words, const Value::Kind* kinds, std::size_t count)
        : keys_(keys), words_(words), kinds_(kinds), count_(count) {}
    iterator begin() const { return iterator(keys_, words_, kinds_); }
    iterator end() const { return iterator(keys_ + count_, words_ + count_, kinds_ + count_); }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    const InternedKey* const* keys_;
    const std::uint64_t* words_;
    const Value::Kind* kinds_;
    std::size_t count_;
};

}  // namespace corvena::detail
