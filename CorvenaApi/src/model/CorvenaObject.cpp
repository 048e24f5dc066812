#include "CorvenaApi/CorvenaObject.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_set>

#include "CorvenaApi/CorvenaObjectController.h"
#include "model/Fingerprint.h"
#include "model/InternedKeys.h"
#include "model/ParameterStore.h"
#include "model/SortByKey.h"

namespace corvena {

CorvenaObject::CorvenaObject() { new (parameterStorage_) detail::ParameterStore(); }
CorvenaObject::~CorvenaObject() { store().~ParameterStore(); }

CorvenaObject::Parameters CorvenaObject::parameters() const {
    return {store().keys(), store().words(), store().kinds(), store().size()};
}

CorvenaObject::Rare& CorvenaObject::rare() const {
    if (!rare_) rare_ = std::make_unique<Rare>();
    return *rare_;
}

ObjectRef CorvenaObject::make() {
    // One allocation for the object and its reference count (make_shared needs a public
    // constructor, which this local class has).
    struct Made final : CorvenaObject {};
    return std::make_shared<Made>();
}

std::string CorvenaObject::className() const { return std::string(types::corvenaObject); }

ObjectRef CorvenaObject::makeEmpty() const { return make(); }

void CorvenaObject::contentChanged() {
    parametersFingerprint_ = 0;
    if (rare_) rare_->volumeIndex.reset();
}

double CorvenaObject::fToMD(double frequency) const {
    if (!(frequency > 0.0)) return -std::numeric_limits<double>::infinity();
    return 69.0 + 12.0 * std::log2(frequency / 440.0);
}

namespace {
// The index of key's text in store, or npos; *known is set to the interned key when the cache
// knows the text (null otherwise), so a caller appending a new key need not look it up again.
std::size_t lookUp(const detail::ParameterStore& store, std::string_view key, const detail::InternedKey** known) {
    const interned::Words words(key);
    // The common case: the cache knows the key's text, and the scan compares pointers.
    *known = interned::cached(key, words);
    if (*known) return store.indexOf(*known);
    // Else by text, word by word; a key found is remembered for the next lookup.
    const detail::InternedKey* const* keys = store.keys();
    for (std::size_t i = 0, n = store.size(); i < n; ++i) {
        if (words.match(keys[i], key)) {
            interned::remember(keys[i]);
            return i;
        }
    }
    return detail::ParameterStore::npos;
}
}  // namespace

std::size_t CorvenaObject::indexOf(std::string_view key) const {
    const detail::InternedKey* known;
    return lookUp(store(), key, &known);
}

const ObjectListRef& CorvenaObject::subObjects() const {
    Rare& r = rare();
    if (!r.subObjects) r.subObjects = std::make_shared<ObjectList>();
    return r.subObjects;
}

Value CorvenaObject::valueForKey(std::string_view key) const {
    if (key == keys::subObjects) return Value(subObjects());
    const std::size_t i = indexOf(key);
    return i == detail::ParameterStore::npos ? Value() : store().value(i);
}

double CorvenaObject::doubleForKey(std::string_view key) const {
    // Read in place: no copy of the value (nor of a string's count) for a number.
    const std::size_t i = indexOf(key);
    return i == detail::ParameterStore::npos ? 0.0 : store().doubleAt(i);
}

bool CorvenaObject::hasValueForKey(std::string_view key) const {
    if (key == keys::subObjects) return rare_ && rare_->subObjects != nullptr;
    return indexOf(key) != detail::ParameterStore::npos;
}

void CorvenaObject::setValueForKey(const Value& value, std::string_view key) {
    if (key == keys::subObjects) {
        // Built aside first: the value may be this very list.
        ObjectList replacement;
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
    detail::ParameterStore& st = store();
    const detail::InternedKey* k;
    const std::size_t i = lookUp(st, key, &k);
    if (i != detail::ParameterStore::npos) {
        st.assign(i, value);
    } else {
        // A key new to the object: interned (the cache answers a key the process knows without
        // the table's lock) and appended.
        st.append(k ? k : interned::key(key), value);
    }
    contentChanged();
}

void CorvenaObject::removeValueForKey(std::string_view key) {
    if (key == keys::subObjects) {
        if (rare_ && rare_->subObjects) rare_->subObjects->clear();
        contentChanged();
        return;
    }
    if (const std::size_t i = indexOf(key); i != detail::ParameterStore::npos) {
        store().erase(i);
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
    std::function<void(const CorvenaObject&)> visit = [&](const CorvenaObject& object) {
        const detail::InternedKey* const* k = object.store().keys();
        for (std::size_t i = 0, n = object.store().size(); i < n; ++i)
            if (seen.insert(k[i]).second) keys.push_back(k[i]->text);
        if (object.subObjectsCount() > 0) {
            if (!sawSubObjects) keys.emplace_back(keys::subObjects);
            sawSubObjects = true;
            for (const auto& child : *object.rare_->subObjects)
                if (child) visit(*child);
        }
    };
    visit(*this);
    return keys;
}

std::uint64_t CorvenaObject::parametersFingerprint() const {
    if (parametersFingerprint_ == 0) {
        std::uint64_t sum = fingerprint::ofString(className());
        const detail::InternedKey* const* k = store().keys();
        for (std::size_t i = 0, n = store().size(); i < n; ++i)
            sum += fingerprint::mix(k[i]->hash ^ fingerprint::ofValue(*store().borrow(i)));
        parametersFingerprint_ = sum == 0 ? 1 : sum;  // 0 stands for "not computed"
    }
    return parametersFingerprint_;
}

std::uint64_t CorvenaObject::contentFingerprint() const {
    std::uint64_t fp = parametersFingerprint();
    if (!isLeaf()) {
        std::uint64_t ordered = 0x9e3779b97f4a7c15ull;
        for (const auto& child : *rare_->subObjects)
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
    const detail::InternedKey* const* k = store().keys();
    for (std::size_t i = 0, n = store().size(); i < n; ++i) {
        // Most often the keys stand in the same order: the same position answers first.
        const std::size_t j = other.store().keys()[i] == k[i] ? i : other.store().indexOf(k[i]);
        if (j == detail::ParameterStore::npos || !fingerprint::equalContent(*store().borrow(i), *other.store().borrow(j)))
            return false;
    }
    const int n = subObjectsCount();
    if (n != other.subObjectsCount()) return false;
    for (int i = 0; i < n; ++i) {
        const auto& a = (*rare_->subObjects)[i];
        const auto& b = (*other.rare_->subObjects)[i];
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
    const detail::InternedKey* const* k = other.store().keys();
    for (std::size_t i = 0, n = other.store().size(); i < n; ++i)
        store().append(k[i], fingerprint::deepCopy(*other.store().borrow(i)));
    if (!other.isLeaf()) {
        auto& list = *subObjects();
        list.reserve(other.rare_->subObjects->size());
        for (const auto& child : *other.rare_->subObjects)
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
    if (controller_)
        if (auto existing = controller_->weak_from_this().lock()) return existing;
    auto made = std::make_shared<CorvenaObjectController>(shared_from_this());
    controller_ = made.get();
    return made;
}

}  // namespace corvena
