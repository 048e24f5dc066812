// Sorting objects by one key (see SortByKey.h).
#include "model/SortByKey.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace corvena {
namespace sorting {
namespace {

// Sorts records[0, n) stably by key value: numbers before texts, numbers by value with NaN after
// every other number (so the order stays strict and weak), texts by their characters.
void sortRecords(SortRecord* records, std::size_t n, const std::vector<Value>& texts, bool ascending) {
    auto less = [&texts](const SortRecord& a, const SortRecord& b) {
        if (a.text == 0 && b.text == 0) {
            const bool an = std::isnan(a.number), bn = std::isnan(b.number);
            if (an || bn) return !an && bn;
            return a.number < b.number;
        }
        if ((a.text == 0) != (b.text == 0)) return a.text == 0;
        return texts[a.text - 1].string() < texts[b.text - 1].string();
    };
    auto before = [&](const SortRecord& a, const SortRecord& b) { return ascending ? less(a, b) : less(b, a); };
    // The usual list: numbers only, none of them NaN. Then the order is the numbers' own, and
    // the merge compares two doubles.
    bool plain = n > 16;
    for (std::size_t i = 0; i < n && plain; ++i) plain = records[i].text == 0 && !std::isnan(records[i].number);
    if (plain) {
        if (ascending)
            std::stable_sort(records, records + n, [](const SortRecord& a, const SortRecord& b) { return a.number < b.number; });
        else
            std::stable_sort(records, records + n, [](const SortRecord& a, const SortRecord& b) { return b.number < a.number; });
        return;
    }
    if (n <= 16) {  // the small groups that plug-ins sort one by one: insertion, stable
        for (std::size_t i = 1; i < n; ++i) {
            const SortRecord r = records[i];
            std::size_t j = i;
            for (; j > 0 && before(r, records[j - 1]); --j) records[j] = records[j - 1];
            records[j] = r;
        }
        return;
    }
    std::stable_sort(records, records + n, before);
}

// Reads the key of every object once into records[0, list.size()).
void decorate(const ObjectList& list, std::string_view key, SortRecord* records, std::vector<Value>& texts) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Value v = list[i] ? list[i]->valueForKey(key) : Value();
        if (v.isString()) {
            texts.push_back(v);
            records[i] = {0.0, static_cast<std::uint32_t>(texts.size()), static_cast<std::uint32_t>(i)};
        } else {
            records[i] = {v.doubleValue(), 0, static_cast<std::uint32_t>(i)};
        }
    }
}

}  // namespace

void orderByKey(const ObjectList& list, std::string_view key, bool ascending, SortRecord* records) {
    std::vector<Value> texts;  // keeps the strings read alive for the sort
    decorate(list, key, records, texts);
    sortRecords(records, list.size(), texts, ascending);
}

}  // namespace sorting

ObjectList sortedArrayByKeyAscending(const ObjectList& objects, std::string_view key, bool ascending) {
    if (objects.size() < 2) return objects;
    sorting::SortRecord small[16];
    std::vector<sorting::SortRecord> large;
    sorting::SortRecord* records = small;
    if (objects.size() > std::size(small)) {
        large.resize(objects.size());
        records = large.data();
    }
    sorting::orderByKey(objects, key, ascending, records);
    ObjectList sorted;
    sorted.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) sorted.push_back(objects[records[i].index]);
    return sorted;
}

}  // namespace corvena
