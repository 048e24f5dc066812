/*
 * Keeps drawn tiles in a map ordered by layer, zoom and index, beside a list of the same keys in
 * order of use. Each entry holds its place in that list, so a hit moves to the front without a
 * search. Both containers and the byte total change together, and removals go through erase to
 * keep them in step.
 */
#include "TileCache.h"

namespace corvena::host::serve {

namespace {

// Whether a and b share some area (touching edges do not count).
bool meet(ns::NSRect a, ns::NSRect b) {
    // An empty rectangle at the origin meets no tile whose area starts at 0 or beyond, so edit
    // called with one carries such tiles to the new revision.
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
           a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

}  // namespace

TileCache::Bytes TileCache::find(const std::string& layer, std::uint64_t revision, int zoom, int index) {
    const auto it = entries_.find(Key{layer, zoom, index});
    if (it == entries_.end() || it->second.revision != revision) return nullptr;
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return it->second.png;
}

// A tile larger than the whole capacity is still kept, as the last entry is never evicted.
void TileCache::insert(const std::string& layer, std::uint64_t revision, int zoom, int index, ns::NSRect area, Bytes png) {
    Key key{layer, zoom, index};
    if (const auto it = entries_.find(key); it != entries_.end()) erase(it);
    bytes_ += png->size();
    uses_.push_front(key);
    entries_.emplace(std::move(key), Entry{revision, area, std::move(png), uses_.begin()});
    while (bytes_ > capacity_ && entries_.size() > 1) erase(entries_.find(uses_.back()));
}

void TileCache::edit(const std::string& layer, std::uint64_t revision, ns::NSRect area) {
    for (auto it = entries_.lower_bound(Key{layer, INT32_MIN, INT32_MIN}); it != entries_.end() && std::get<0>(it->first) == layer;) {
        const auto next = std::next(it);
        if (meet(it->second.area, area)) erase(it);
        else it->second.revision = revision;
        it = next;
    }
}

void TileCache::drop(const std::string& layer) {
    for (auto it = entries_.lower_bound(Key{layer, INT32_MIN, INT32_MIN}); it != entries_.end() && std::get<0>(it->first) == layer;)
        erase(it++);
}

void TileCache::erase(std::map<Key, Entry>::iterator it) {
    bytes_ -= it->second.png->size();
    uses_.erase(it->second.use);
    entries_.erase(it);
}

}  // namespace corvena::host::serve
