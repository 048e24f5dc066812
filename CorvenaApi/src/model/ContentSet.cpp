#include "CorvenaApi/ContentSet.h"

#include <bit>

#include "CorvenaApi/CorvenaObject.h"
#include "model/Fingerprint.h"

namespace corvena {

namespace {
// A fingerprint's home slot: mixed again, since a parameters fingerprint is a sum of mixed words
// and the table reads only its low bits.
std::size_t home(std::uint64_t fingerprint, std::size_t mask) { return static_cast<std::size_t>(fingerprint::mix(fingerprint)) & mask; }
}  // namespace

ContentSet::ContentSet(const ObjectListRef& list) {
    if (list) *this = ContentSet(*list);
}

ContentSet::ContentSet(const ObjectList& list) {
    if (list.empty()) return;
    const std::size_t capacity = std::bit_ceil(list.size() * 2);
    fingerprints_.assign(capacity, 0);
    elements_.assign(capacity, nullptr);
    mask_ = capacity - 1;
    for (const auto& element : list)
        if (element) add(*element);
}

void ContentSet::add(const CorvenaObject& element) {
    const std::uint64_t fp = element.contentFingerprint();
    for (std::size_t i = home(fp, mask_);; i = (i + 1) & mask_) {
        if (!elements_[i]) {
            fingerprints_[i] = fp;
            elements_[i] = &element;
            ++count_;
            return;
        }
        // Equal content is kept once: n copies of one event stay one slot, not a run of n.
        if (fingerprints_[i] == fp && elements_[i]->isEqualTo(element)) return;
    }
}

bool ContentSet::contains(const ObjectRef& event) const { return event && contains(*event); }

bool ContentSet::contains(const CorvenaObject& event) const {
    if (count_ == 0) return false;
    const std::uint64_t fp = event.contentFingerprint();
    for (std::size_t i = home(fp, mask_); elements_[i]; i = (i + 1) & mask_)
        if (fingerprints_[i] == fp && elements_[i]->isEqualTo(event)) return true;
    return false;
}

bool listHoldsEqualObject(const ObjectListRef& list, const ObjectRef& event) {
    if (!list) return false;
    for (const auto& element : *list)
        if (element && element->isEqualTo(event)) return true;
    return false;
}

}  // namespace corvena
