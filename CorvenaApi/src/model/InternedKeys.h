#pragma once
// The process-wide table of parameter keys. Each distinct key text is stored once and never
// freed, so objects hold a pointer per key and two keys are equal exactly when their pointers
// are. In front of the table sits a small cache, shared by every thread and read without a
// lock, that turns a key's text into its interned pointer: a lookup by text then costs one probe
// and a comparison of two words, and the object's scan compares pointers.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "CorvenaApi/CorvenaObject.h"

namespace corvena::interned {

// A key's text as two words and a length: for a text of up to 16 bytes the three say it whole
// (head: its first 8 bytes, tail: its last 8, overlapping; shorter texts pack their bytes), so
// most comparisons of two keys are three comparisons of words, no memcmp.
struct Words {
    std::uint64_t head = 0, tail = 0;
    std::size_t size = 0;

    explicit Words(std::string_view text) : size(text.size()) {
        const char* p = text.data();
        const std::size_t n = text.size();
        if (n >= 8) {
            std::memcpy(&head, p, 8);
            std::memcpy(&tail, p + n - 8, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            head = a;
            tail = b;
        } else if (n > 0) {
            head = tail = static_cast<unsigned char>(p[0]) | std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
                          std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
        }
    }
    // Whether key's text is text (whose words these are).
    bool match(const detail::InternedKey* key, std::string_view text) const {
        if (key->head != head || key->tail != tail || key->text.size() != size) return false;
        return size <= 16 || std::memcmp(key->text.data() + 8, text.data() + 8, size - 16) == 0;
    }
    std::size_t slot(std::size_t slots) const {
        const std::uint64_t h = (head ^ (tail * 0x9e3779b97f4a7c15ull) ^ size) * 0xbf58476d1ce4e5b9ull;
        return static_cast<std::size_t>(h >> 40) & (slots - 1);
    }
};

// The cache in front of the table: a slot per hash of the text's words, each the last key that
// landed there (or null). Keys never die, so a slot's key is always valid; a lookup confirms the
// text, so two texts sharing a slot only cost a miss.
inline constexpr std::size_t kCacheSlots = 1024;
extern std::atomic<const detail::InternedKey*> cache[kCacheSlots];

// The interned key of text if the cache knows it, else null (it may still be in the table).
inline const detail::InternedKey* cached(std::string_view text, const Words& words) {
    const detail::InternedKey* k = cache[words.slot(kCacheSlots)].load(std::memory_order_acquire);
    return k && words.match(k, text) ? k : nullptr;
}
// Puts key in the cache, where its text's lookups will find it.
inline void remember(const detail::InternedKey* key) {
    cache[Words(key->text).slot(kCacheSlots)].store(key, std::memory_order_release);
}

// The interned key of text from the table, made there on first use, and remembered in the cache.
// Takes the table's lock; key() below asks the cache first.
const detail::InternedKey* intern(std::string_view text, const Words& words);

// The one interned key of text, made on first use. Safe from any thread (insertions take a lock;
// a key the cache knows takes none, so a loop that meets the same few keys over and over, such as
// a reader, interns them without the lock).
inline const detail::InternedKey* key(std::string_view text) {
    const Words words(text);
    if (const auto* k = cached(text, words)) return k;
    return intern(text, words);
}

}  // namespace corvena::interned
