// CorvenaObject::volumeValuesForTime and its index.
//
// The index holds the sub-objects ordered by start (ties in list order) with their ends and
// volumes, and a tree over that order whose every node keeps the reach of its stretch: the
// latest end among the sub-objects under it. The ones present at t all start at or before t
// (a prefix of the order, found by binary search) and reach past t, so a question descends
// only into stretches that reach past t: log n per value answered, whatever lies between
// (a drone under many short notes costs no more than the notes present).

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "CorvenaApi/CorvenaObject.h"

namespace corvena {

struct CorvenaObject::VolumeIndex {
    std::vector<double> starts;   // ascending
    std::vector<double> ends;     // in the order of starts
    std::vector<double> volumes;  // likewise; an absent "volume" is 0
    std::size_t leaves = 0;       // a power of two, at least starts.size()
    std::vector<double> reach;    // the tree: node 1 is the root, node k has 2k and 2k+1

    explicit VolumeIndex(const ObjectList& objects) {
        struct Entry {
            double start, end, volume;
        };
        std::vector<Entry> entries;
        entries.reserve(objects.size());
        for (const auto& o : objects) {
            if (!o) continue;
            const double s = o->doubleForKey(keys::start);
            const double e = s + o->doubleForKey(keys::duration);
            // start <= t < end never holds for a NaN start or end: such an object is never present.
            if (std::isnan(s) || std::isnan(e)) continue;
            entries.push_back({s, e, o->doubleForKey(keys::volume)});
        }
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.start < b.start; });
        starts.reserve(entries.size());
        ends.reserve(entries.size());
        volumes.reserve(entries.size());
        for (const auto& e : entries) {
            starts.push_back(e.start);
            ends.push_back(e.end);
            volumes.push_back(e.volume);
        }
        leaves = std::bit_ceil(std::max<std::size_t>(entries.size(), 1));
        reach.assign(2 * leaves, -std::numeric_limits<double>::infinity());
        std::copy(ends.begin(), ends.end(), reach.begin() + static_cast<std::ptrdiff_t>(leaves));
        for (std::size_t k = leaves - 1; k >= 1; --k) reach[k] = std::max(reach[2 * k], reach[2 * k + 1]);
    }

    // Appends, in order, the volumes of the entries below limit that end after t.
    void collect(std::size_t node, std::size_t from, std::size_t width, std::size_t limit, double t, ValueArray& out) const {
        if (from >= limit || !(reach[node] > t)) return;
        if (width == 1) {
            out.emplace_back(volumes[from]);
            return;
        }
        const std::size_t half = width / 2;
        collect(2 * node, from, half, limit, t, out);
        collect(2 * node + 1, from + half, half, limit, t, out);
    }

    ValueArray present(double t) const {
        ValueArray out;
        if (std::isnan(t) || starts.empty()) return out;
        const auto limit = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), t) - starts.begin());
        collect(1, 0, leaves, limit, t, out);
        return out;
    }
};

ValueArray CorvenaObject::volumeValuesForTime(const Value& time) const {
    if (isLeaf()) return {};
    if (!rare_->volumeIndex) rare_->volumeIndex = std::make_shared<const VolumeIndex>(*rare_->subObjects);
    return rare_->volumeIndex->present(time.doubleValue());
}

}  // namespace corvena
