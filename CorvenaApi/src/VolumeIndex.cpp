// CorvenaObject::volumeValuesForTime and its index.

#include "CorvenaApi/CorvenaObject.h"

namespace corvena {

struct CorvenaObject::VolumeIndex {};

ValueArray CorvenaObject::volumeValuesForTime(const Value& time) const {
    // Plain scan until the index lands.
    ValueArray out;
    const double t = time.doubleValue();
    if (!subObjects_) return out;
    for (const auto& e : *subObjects_) {
        if (!e) continue;
        const double s = e->doubleForKey(keys::start);
        if (s <= t && t < e->end().doubleValue()) out.emplace_back(e->doubleForKey(keys::volume));
    }
    return out;
}

}  // namespace corvena
