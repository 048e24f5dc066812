#pragma once
// The process-wide table of parameter keys. Each distinct key text is stored once and never
// freed, so objects hold a pointer per key and two keys are equal exactly when their pointers
// are.

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "CorvenaApi/CorvenaObject.h"

namespace corvena::interned {

// The one interned key of text, made on first use. Safe from any thread (insertions take a lock).
const detail::InternedKey* key(std::string_view text);

// A small cache in front of key() for a loop that meets the same few keys over and over, such
// as a reader: a hit costs a comparison or two and no lock. One per thread of work.
class RecentKeys {
public:
    const detail::InternedKey* key(std::string_view text) {
        // Keys come back in the same order, object after object: look after the last hit first.
        for (std::size_t i = 0; i < count_; ++i) {
            std::size_t at = next_ + i;
            if (at >= count_) at -= count_;
            const std::string& cached = keys_[at]->text;
            if (cached.size() == text.size() && std::memcmp(cached.data(), text.data(), text.size()) == 0) {
                next_ = at + 1 == count_ ? 0 : at + 1;
                return keys_[at];
            }
        }
        const detail::InternedKey* found = interned::key(text);
        if (count_ < keys_.size()) {
            keys_[count_++] = found;
        } else {
            keys_[replace_] = found;
            replace_ = (replace_ + 1) % keys_.size();
        }
        next_ = 0;
        return found;
    }

private:
    std::array<const detail::InternedKey*, 16> keys_{};
    std::size_t count_ = 0;    // entries in use
    std::size_t next_ = 0;     // where the next look starts
    std::size_t replace_ = 0;  // the entry a miss replaces once all are in use
};

}  // namespace corvena::interned
