#pragma once
// The tiles the page is sent, kept by layer, zoom level and index with the revision of the layer
// they were drawn at. An edit of a layer drops only the tiles whose area its rectangle meets; the
// others are carried to the new revision. The least recently used tiles go first once the bytes
// kept pass the capacity.
//
// Threads: the host thread's alone (tiles are drawn there).

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "platform/graphics/Geometry.h"

namespace corvena::host::serve {

class TileCache {
public:
    using Bytes = std::shared_ptr<const std::string>;

    explicit TileCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}

    // The tile drawn at revision, or null.
    Bytes find(const std::string& layer, std::uint64_t revision, int zoom, int index);
    // Keeps a tile of layer at revision; area is what it shows in the layer's unzoomed coordinates.
    void insert(const std::string& layer, std::uint64_t revision, int zoom, int index, ns::NSRect area, Bytes png);
    // layer changed within area (unzoomed coordinates) and is now at revision: the tiles whose area
    // area meets are dropped, the others carried to revision.
    void edit(const std::string& layer, std::uint64_t revision, ns::NSRect area);
    // Drops every tile of layer.
    void drop(const std::string& layer);

    std::size_t bytes() const { return bytes_; }
    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }

private:
    using Key = std::tuple<std::string, int, int>;  // layer, zoom, index
    struct Entry {
        std::uint64_t revision;
        ns::NSRect area;
        Bytes png;
        std::list<Key>::iterator use;
    };
    void erase(std::map<Key, Entry>::iterator it);

    std::size_t capacity_;
    std::size_t bytes_ = 0;
    std::map<Key, Entry> entries_;
    std::list<Key> uses_;  // most recent first
};

}  // namespace corvena::host::serve
