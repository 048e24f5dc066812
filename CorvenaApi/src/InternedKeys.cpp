#include "InternedKeys.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "Fingerprint.h"

namespace corvena::interned {

const detail::InternedKey* key(std::string_view text) {
    // Made on first use and never destroyed: objects alive at exit still point into it.
    static std::mutex* const mutex = new std::mutex;
    static auto* const table = new std::unordered_map<std::string_view, const detail::InternedKey*>;
    const std::lock_guard<std::mutex> lock(*mutex);
    if (const auto it = table->find(text); it != table->end()) return it->second;
    const auto* made = new detail::InternedKey{std::string(text), fingerprint::ofString(text)};
    table->emplace(made->text, made);
    return made;
}

}  // namespace corvena::interned
