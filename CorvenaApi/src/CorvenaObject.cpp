/*
 * Holds an object as a store of interned key and value pairs plus an optional shared list of
 * sub-objects, and searches, sorts, copies, compares and hashes it. Text keys are found by a
 * linear scan; the reserved sub-objects key is caught before that and goes to the list. Methods
 * that change content end in contentChanged(), which drops the cached fingerprint and the volume
 * index, so a new mutator must do the same. Equality tries the fingerprints first and then
 * confirms piece by piece.
 */
#include "CorvenaApi/CorvenaObject.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_set>

#include "CorvenaApi/CorvenaObjectController.h"
#include "Fingerprint.h"
#include "InternedKeys.h"
#include "ParameterStore.h"
#include "SortByKey.h"

namespace corvena {

namespace {
bool sameText(const detail::InternedKey* key, std::string_view text) {
    return key->text.size() == text.size() && std::memcmp(key->text.data(), text.data(), text.size()) == 0;
}
}  // namespace

// The store is built by placement new, so nothing destroys it automatically: the destructor has to
// call ~ParameterStore() itself.
CorvenaObject::CorvenaObject() { new (parameterStorage_) detail::ParameterStore(); }
CorvenaObject::~CorvenaObject() { store().~ParameterStore(); }

CorvenaObject::Parameters CorvenaObject::parameters() const { return {store().data(), store().size()}; }

ObjectRef CorvenaObject::make() {
    // One allocation for the object and its reference count (make_shared needs a public
    // constructor, which this local class has).
    struct Made final : CorvenaObject {};
    return std::make_shared<Made>();
}

std::string CorvenaObject::className() const { return std::string(types::corvenaObject); }

ObjectRef CorvenaObject::makeEmpty() const { return make(); }

void CorvenaObject::contentChanged() {
    // Zero marks the fingerprint as not computed; the next parametersFingerprint() call works it
    // out again.
    parametersFingerprint_ = 0;
    volumeIndex_.reset();
}

double CorvenaObject::fToMD(double frequency) const {
    // Written as a negated test so that NaN leaves here too, along with zero and negative input.
    // Otherwise 440 gives 69 and 880 gives 69 + 12 * 1 = 81.
    if (!(frequency > 0.0)) return -std::numeric_limits<double>::infinity();
    return 69.0 + 12.0 * std::log2(frequency / 440.0);
}

const detail::ParameterSlot* CorvenaObject::find(std::string_view key) const {
    const detail::ParameterSlot* slots = store().data();
    for (std::size_t i = 0, n = store().size(); i < n; ++i)
        if (sameText(slots[i].key, key)) return slots + i;
    return nullptr;
}

detail::ParameterSlot* CorvenaObject::find(std::string_view key) {
    // as_const picks the const overload; without it this function would call itself without end.
    return const_cast<detail::ParameterSlot*>(std::as_const(*this).find(key));
}

const detail::ParameterSlot* CorvenaObject::find(const detail::InternedKey* key) const {
    const detail::ParameterSlot* slots = store().data();
    for (std::size_t i = 0, n = store().size(); i < n; ++i)
        if (slots[i].key == key) return slots + i;
    return nullptr;
}

const ObjectListRef& CorvenaObject::subObjects() const {
    // Made on first request, even through a const object. From then on hasValueForKey() answers
    // true for the sub-objects key, though the list may be empty.
    if (!subObjects_) subObjects_ = std::make_shared<ObjectList>();
    return subObjects_;
}

Value CorvenaObject::valueForKey(std::string_view key) const {
    if (key == keys::subObjects) return Value(subObjects());
    if (const auto* p = find(key)) return p->value;
    return Value();
}

bool CorvenaObject::hasValueForKey(std::string_view key) const {
    if (key == keys::subObjects) return subObjects_ != nullptr;
    return find(key) != nullptr;
}

void CorvenaObject::setValueForKey(const Value& value, std::string_view key) {
    if (key == keys::subObjects) {
        // Built aside first: the value may be this very list.
        ObjectList replacement;
        // Array elements that are not objects are dropped. A value that is neither a list nor an
        // array leaves replacement empty and so clears the sub-objects.
        if (auto l = value.listValue()) {
            replacement = *l;
        } else if (auto a = value.arrayValue()) {
            for (const auto& v : *a)
                if (auto o = v.objectValue()) replacement.push_back(std::move(o));
        }
        subObjects()->swap(replacement);
        contentChanged();
        return;
    }
    if (value.isNone()) {
        removeValueForKey(key);
        return;
    }
    if (auto* p = find(key)) {
        p->value = value;
    } else {
        // A loop that gives every event the same new key meets it here each time: the thread's
        // recent keys answer without the table's lock.
        thread_local interned::RecentKeys recent;
        store().append(recent.key(key), value);
    }
    contentChanged();
}

void CorvenaObject::removeValueForKey(std::string_view key) {
    if (key == keys::subObjects) {
        if (subObjects_) subObjects_->clear();
        contentChanged();
        return;
    }
    if (const auto* p = find(key)) {
        store().erase(static_cast<std::size_t>(p - store().data()));
        contentChanged();
    }
}

void CorvenaObject::addSubObject(ObjectRef object) {
    if (!object) return;
    subObjects()->push_back(std::move(object));
    contentChanged();
}

void CorvenaObject::sortByKeyAscending(std::string_view key, bool ascending) {
    auto& list = *subObjects();
    if (list.size() < 2) return;
    std::vector<sorting::SortRecord> records(list.size());
    sorting::orderByKey(list, key, ascending, records.data());
    ObjectList sorted;
    sorted.reserve(list.size());
    // Objects are moved out of the old list, so the record indexes must name every position
    // exactly once: a repeated one would yield a null reference.
    for (const auto& r : records) sorted.push_back(std::move(list[r.index]));
    list.swap(sorted);  // the same vector: every holder of the live list sees the new order
    contentChanged();
}

void CorvenaObject::sortChronologically() { sortByKeyAscending(keys::start, true); }

Value CorvenaObject::end() const { return Value(doubleForKey(keys::start) + doubleForKey(keys::duration)); }

ObjectRef CorvenaObject::mediaFile() const { return valueForKey("mediaFile").objectValue(); }

void CorvenaObject::update() { contentChanged(); }

std::vector<std::string> CorvenaObject::allKeysRecursively() const {
    std::vector<std::string> keys;
    std::unordered_set<const detail::InternedKey*> seen;  // interned: one pointer per text
    bool sawSubObjects = false;  // never a parameter key: setValueForKey takes it for the list
    // Keys come out in the order first met, an object's own before its children's. A parent with
    // start and a child with start and pitch gives start, the sub-objects key, pitch.
    std::function<void(const CorvenaObject&)> visit = [&](const CorvenaObject& object) {
        const detail::ParameterSlot* slots = object.store().data();
        for (std::size_t i = 0, n = object.store().size(); i < n; ++i)
            if (seen.insert(slots[i].key).second) keys.push_back(slots[i].key->text);
        if (object.subObjectsCount() > 0) {
            if (!sawSubObjects) keys.emplace_back(keys::subObjects);
            sawSubObjects = true;
            for (const auto& child : *object.subObjects_)
                if (child) visit(*child);
        }
    };
    visit(*this);
    return keys;
}

std::uint64_t CorvenaObject::parametersFingerprint() const {
    if (parametersFingerprint_ == 0) {
        // A sum does not depend on order, so objects with the same parameters stored in another
        // order agree. Mixing key hash and value before adding ties each value to its key.
        std::uint64_t sum = fingerprint::ofString(className());
        const detail::ParameterSlot* slots = store().data();
        for (std::size_t i = 0, n = store().size(); i < n; ++i)
            sum += fingerprint::mix(slots[i].key->hash ^ fingerprint::ofValue(slots[i].value));
        // A true sum of zero is stored as 1, because zero would read as not computed.
        parametersFingerprint_ = sum == 0 ? 1 : sum;
    }
    return parametersFingerprint_;
}

std::uint64_t CorvenaObject::contentFingerprint() const {
    std::uint64_t fp = parametersFingerprint();
    // An empty list adds nothing, so it equals a missing one. The result is not cached: a child's
    // contentChanged() does not reach its parent, so each call walks the whole subtree.
    if (subObjects_ && !subObjects_->empty()) {
        std::uint64_t ordered = 0x9e3779b97f4a7c15ull;
        for (const auto& child : *subObjects_)
            ordered = fingerprint::combine(ordered, child ? child->contentFingerprint() : 0);
        fp = fingerprint::combine(fp, ordered);
    }
    return fp;
}

bool CorvenaObject::isEqualToContent(const CorvenaObject& other) const {
    if (this == &other) return true;
    if (contentFingerprint() != other.contentFingerprint()) return false;
    // Equal fingerprints: confirm, so that a collision never makes two events equal.
    if (className() != other.className()) return false;
    if (store().size() != other.store().size()) return false;
    const detail::ParameterSlot* slots = store().data();
    for (std::size_t i = 0, n = store().size(); i < n; ++i) {
        // Looked up by key because the slot order may differ. With equal counts and no duplicate
        // keys, finding each of ours in other is enough.
        const auto* q = other.find(slots[i].key);
        if (!q || !fingerprint::equalContent(slots[i].value, q->value)) return false;
    }
    const int n = subObjectsCount();
    if (n != other.subObjectsCount()) return false;
    for (int i = 0; i < n; ++i) {
        const auto& a = (*subObjects_)[i];
        const auto& b = (*other.subObjects_)[i];
        if (!a || !b) {
            if (a != b) return false;
            continue;
        }
        if (!a->isEqualTo(*b)) return false;
    }
    return true;
}

void CorvenaObject::copyContentFrom(const CorvenaObject& other) {
    store().reserve(other.store().size());
    // Slots are appended without a search for an existing key, so this object must start without
    // parameters, as copyWithZone() arranges through makeEmpty().
    const detail::ParameterSlot* slots = other.store().data();
    for (std::size_t i = 0, n = other.store().size(); i < n; ++i)
        store().append(slots[i].key, fingerprint::deepCopy(slots[i].value));
    if (other.subObjects_ && !other.subObjects_->empty()) {
        auto& list = *subObjects();
        list.reserve(other.subObjects_->size());
        // Children are copied in turn, not shared; a null entry stays null so that positions
        // match.
        for (const auto& child : *other.subObjects_)
            list.push_back(child ? child->copyWithZone(nullptr) : nullptr);
    }
    contentChanged();
}

ObjectRef CorvenaObject::copyWithZone(void*) const {
    ObjectRef copy = makeEmpty();
    copy->copyContentFrom(*this);
    return copy;
}

ControllerRef CorvenaObject::controller() {
    // The controller is held weakly: while someone keeps it, calls return the same one, and
    // afterwards a new one is made. shared_from_this() needs an object owned by a shared_ptr, as
    // make() provides.
    if (auto existing = controller_.lock()) return existing;
    auto made = std::make_shared<CorvenaObjectController>(shared_from_this());
    controller_ = made;
    return made;
}

}  // namespace corvena
