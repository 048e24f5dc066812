#include "CorvenaApi/CorvenaObject.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <unordered_set>

#include "CorvenaApi/CorvenaObjectController.h"
#include "Fingerprint.h"

namespace corvena {

CorvenaObject::CorvenaObject() = default;
CorvenaObject::~CorvenaObject() = default;

ObjectRef CorvenaObject::make() {
    // One allocation for the object and its reference count (make_shared needs a public
    // constructor, which this local class has).
    struct Made final : CorvenaObject {};
    return std::make_shared<Made>();
}

std::string CorvenaObject::className() const { return "CorvenaObject"; }

ObjectRef CorvenaObject::makeEmpty() const { return make(); }

void CorvenaObject::contentChanged() {
    fingerprintValid_ = false;
    volumeIndex_.reset();
}

double CorvenaObject::fToMD(double frequency) const {
    if (!(frequency > 0.0)) return -std::numeric_limits<double>::infinity();
    return 69.0 + 12.0 * std::log2(frequency / 440.0);
}

const CorvenaObject::Parameter* CorvenaObject::find(std::string_view key) const {
    for (const auto& p : parameters_)
        if (p.first.size() == key.size() && p.first == key) return &p;
    return nullptr;
}

CorvenaObject::Parameter* CorvenaObject::find(std::string_view key) {
    for (auto& p : parameters_)
        if (p.first.size() == key.size() && p.first == key) return &p;
    return nullptr;
}

const ObjectListRef& CorvenaObject::subObjects() const {
    if (!subObjects_) subObjects_ = std::make_shared<ObjectList>();
    return subObjects_;
}

Value CorvenaObject::valueForKey(std::string_view key) const {
    if (key == keys::subObjects) return Value(subObjects());
    if (const auto* p = find(key)) return p->second;
    return Value();
}

bool CorvenaObject::hasValueForKey(std::string_view key) const {
    if (key == keys::subObjects) return subObjects_ != nullptr;
    return find(key) != nullptr;
}

void CorvenaObject::setValueForKey(const Value& value, std::string_view key) {
    if (key == keys::subObjects) {
        auto& list = *subObjects();
        list.clear();
        if (auto l = value.listValue()) {
            list = *l;
        } else if (auto a = value.arrayValue()) {
            for (const auto& v : *a)
                if (auto o = v.objectValue()) list.push_back(std::move(o));
        }
        contentChanged();
        return;
    }
    if (value.isNone()) {
        removeValueForKey(key);
        return;
    }
    if (auto* p = find(key)) {
        p->second = value;
    } else {
        parameters_.emplace_back(std::string(key), value);
    }
    contentChanged();
}

void CorvenaObject::removeValueForKey(std::string_view key) {
    if (key == keys::subObjects) {
        if (subObjects_) subObjects_->clear();
        contentChanged();
        return;
    }
    const auto it = std::find_if(parameters_.begin(), parameters_.end(),
                                 [key](const Parameter& p) { return p.first == key; });
    if (it != parameters_.end()) {
        parameters_.erase(it);
        contentChanged();
    }
}

void CorvenaObject::addSubObject(ObjectRef object) {
    if (!object) return;
    subObjects()->push_back(std::move(object));
    contentChanged();
}

namespace {

// The order of a stable sort of objects by key: the positions of objects, sorted.
std::vector<std::uint32_t> sortedOrder(const ObjectList& list, std::string_view key, bool ascending) {
    // Decorate once, sort indices stably: one key lookup per element.
    struct SortKey {
        bool text;
        double number;
        const std::string* string;
    };
    std::vector<SortKey> sortKeys;
    sortKeys.reserve(list.size());
    std::vector<Value> held;  // keeps the strings read alive for the sort
    for (const auto& object : list) {
        const Value v = object ? object->valueForKey(key) : Value();
        if (v.isString()) {
            held.push_back(v);
            sortKeys.push_back({true, 0.0, nullptr});
        } else {
            sortKeys.push_back({false, v.doubleValue(), nullptr});
        }
    }
    std::size_t h = 0;
    for (auto& k : sortKeys)
        if (k.text) k.string = &held[h++].string();

    // Numbers before texts; NaN after every other number, so the order stays strict and weak.
    auto less = [](const SortKey& a, const SortKey& b) {
        if (a.text != b.text) return !a.text;
        if (a.text) return *a.string < *b.string;
        const bool an = std::isnan(a.number), bn = std::isnan(b.number);
        if (an || bn) return !an && bn;
        return a.number < b.number;
    };
    std::vector<std::uint32_t> order(list.size());
    std::iota(order.begin(), order.end(), 0u);
    if (ascending) {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t x, std::uint32_t y) { return less(sortKeys[x], sortKeys[y]); });
    } else {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t x, std::uint32_t y) { return less(sortKeys[y], sortKeys[x]); });
    }
    return order;
}

}  // namespace

void CorvenaObject::sortByKeyAscending(std::string_view key, bool ascending) {
    auto& list = *subObjects();
    if (list.size() < 2) return;
    const std::vector<std::uint32_t> order = sortedOrder(list, key, ascending);
    ObjectList sorted;
    sorted.reserve(list.size());
    for (auto i : order) sorted.push_back(std::move(list[i]));
    list.swap(sorted);  // the same vector: every holder of the live list sees the new order
    contentChanged();
}

ObjectList sortedArrayByKeyAscending(const ObjectList& objects, std::string_view key, bool ascending) {
    if (objects.size() < 2) return objects;
    ObjectList sorted;
    sorted.reserve(objects.size());
    for (auto i : sortedOrder(objects, key, ascending)) sorted.push_back(objects[i]);
    return sorted;
}

void CorvenaObject::sortChronologically() { sortByKeyAscending(keys::start, true); }

Value CorvenaObject::end() const { return Value(doubleForKey(keys::start) + doubleForKey(keys::duration)); }

void CorvenaObject::update() { contentChanged(); }

std::vector<std::string> CorvenaObject::allKeysRecursively() const {
    std::vector<std::string> keys;
    std::unordered_set<std::string_view> seen;
    std::function<void(const CorvenaObject&)> visit = [&](const CorvenaObject& object) {
        for (const auto& p : object.parameters_)
            if (seen.insert(p.first).second) keys.push_back(p.first);
        if (object.subObjectsCount() > 0) {
            if (seen.insert(keys::subObjects).second) keys.emplace_back(keys::subObjects);
            for (const auto& child : *object.subObjects_)
                if (child) visit(*child);
        }
    };
    visit(*this);
    return keys;
}

std::uint64_t CorvenaObject::parametersFingerprint() const {
    if (!fingerprintValid_) {
        std::uint64_t sum = fingerprint::ofString(className());
        for (const auto& p : parameters_) sum += fingerprint::mix(fingerprint::ofString(p.first) ^ fingerprint::ofValue(p.second));
        parametersFingerprint_ = sum;
        fingerprintValid_ = true;
    }
    return parametersFingerprint_;
}

std::uint64_t CorvenaObject::contentFingerprint() const {
    std::uint64_t fp = parametersFingerprint();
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
    if (parameters_.size() != other.parameters_.size()) return false;
    for (const auto& p : parameters_) {
        const auto* q = other.find(p.first);
        if (!q || !fingerprint::equalContent(p.second, q->second)) return false;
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
    parameters_.reserve(other.parameters_.size());
    for (const auto& p : other.parameters_) parameters_.emplace_back(p.first, fingerprint::deepCopy(p.second));
    if (other.subObjects_ && !other.subObjects_->empty()) {
        auto& list = *subObjects();
        list.reserve(other.subObjects_->size());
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
    if (auto existing = controller_.lock()) return existing;
    auto made = std::make_shared<CorvenaObjectController>(shared_from_this());
    controller_ = made;
    return made;
}

}  // namespace corvena
