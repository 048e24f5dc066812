// The parameter storage of an object: inline arrays for the common few, one heap block beyond.
#include <cstring>
#include <new>
#include <utility>

#include "model/ParameterStore.h"

namespace corvena {

namespace detail {

ParameterStore::~ParameterStore() {
    const std::uint64_t* w = words();
    const Value::Kind* k = kinds();
    for (std::size_t i = 0, n = size(); i < n; ++i) ValueParts::adopt(w[i], k[i]);  // each freed at once
    if (spilled()) ::operator delete(storage_.heap.keys);
}

void ParameterStore::grow(std::size_t capacity) {
    if (capacity <= kInline) capacity = kInline + 1;
    void* block = ::operator new(capacity * (sizeof(const InternedKey*) + sizeof(std::uint64_t) + sizeof(Value::Kind)));
    auto** keys = static_cast<const InternedKey**>(block);
    auto* words = reinterpret_cast<std::uint64_t*>(keys + capacity);
    auto* kinds = reinterpret_cast<Value::Kind*>(words + capacity);
    // Words and kinds are plain: they move as bytes, their counts with them.
    const std::size_t n = size();
    std::memcpy(keys, this->keys(), n * sizeof *keys);
    std::memcpy(words, this->words(), n * sizeof *words);
    std::memcpy(kinds, this->kinds(), n * sizeof *kinds);
    if (spilled()) ::operator delete(storage_.heap.keys);
    count_ = kSpilled;
    storage_.heap = Heap{keys, words, kinds, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(capacity)};
}

void ParameterStore::appendBeyond(const InternedKey* key, Value value) {
    std::size_t n = size();
    if (n == capacity()) grow(n + n / 2);
    storage_.heap.keys[n] = key;
    ValueParts::take(std::move(value), storage_.heap.words[n], storage_.heap.kinds[n]);
    ++storage_.heap.size;
}

void ParameterStore::erase(std::size_t index) {
    const InternedKey** k = mutableKeys();
    std::uint64_t* w = mutableWords();
    Value::Kind* v = mutableKinds();
    ValueParts::adopt(w[index], v[index]);  // freed at once
    const std::size_t after = size() - index - 1;
    std::memmove(k + index, k + index + 1, after * sizeof *k);
    std::memmove(w + index, w + index + 1, after * sizeof *w);
    std::memmove(v + index, v + index + 1, after * sizeof *v);
    if (spilled()) --storage_.heap.size;
    else --count_;
}

}  // namespace detail

}  // namespace corvena
