#pragma once
// The sizes and limits of the workspace's parts.

#include <cstddef>

#include "platform/graphics/Geometry.h"

namespace corvena::host::serve {

struct WorkspaceOptions {
    ns::NSSize rowSize{1200, 150};            // every layer's frame at zoom 1
    int tileWidth = 512;                      // the width of a tile in pixels
    int minZoom = -3, maxZoom = 6;            // zoom levels: the factor is 2^level
    std::size_t tileCacheBytes = 64u << 20;   // the tiles kept
    std::size_t historyBytes = 32u << 20;     // a document's undo and redo snapshots at most
    unsigned painters = 4;                    // the threads that make tiles' pixels
};

}  // namespace corvena::host::serve
