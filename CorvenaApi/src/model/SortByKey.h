#pragma once
// The order of objects by one key, for CorvenaObject::sortByKeyAscending and
// sortedArrayByKeyAscending: stable, numbers by value (absent reads 0, NaN after every other
// number), texts by their characters, numbers before texts.

#include <cstdint>
#include <string_view>

#include "CorvenaApi/CorvenaObject.h"

namespace corvena::sorting {

// One element of a sort by key: its number, or its text (1 + a position in the texts held), and
// its position in the list. Sorted directly, without going back to the objects.
struct SortRecord {
    double number;
    std::uint32_t text;
    std::uint32_t index;
};

// Reads key of every object of list once into records[0, list.size()) and sorts them, so that
// records[i].index is the position in list of the object that comes i-th. records has room for
// list.size() elements; list is left as it is.
void orderByKey(const ObjectList& list, std::string_view key, bool ascending, SortRecord* records);

}  // namespace corvena::sorting
