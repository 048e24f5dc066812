/*
 * Holds the slow path of key lookup. Under one lock, a text is either found in the table or added
 * to it with its hash and words, then its pointer goes to the cache so that later lookups can skip
 * the lock.
 */
#include "model/InternedKeys.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "model/Fingerprint.h"

namespace corvena::interned {

std::atomic<const detail::InternedKey*> cache[kCacheSlots] = {};

const detail::InternedKey* intern(std::string_view text, const Words& words) {
    // Made on first use and never destroyed: objects alive at exit still point into it.
    static std::mutex* const mutex = new std::mutex;
    static auto* const table = new std::unordered_map<std::string_view, const detail::InternedKey*>;
    const detail::InternedKey* found;
    {
        const std::lock_guard<std::mutex> lock(*mutex);
        if (const auto it = table->find(text); it != table->end()) {
            found = it->second;
        } else {
            found = new detail::InternedKey{std::string(text), fingerprint::ofString(text), words.head, words.tail};
            // The map's key views found->text, the copy that lives on, because the caller's text
            // may be gone after the call.
            table->emplace(found->text, found);
        }
    }
    remember(found);
    return found;
}

}  // namespace corvena::interned
