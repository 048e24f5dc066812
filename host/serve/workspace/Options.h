#pragma once
// The sizes and limits of the workspace's parts.

#include <cstddef>

#include "platform/graphics/Geometry.h"

namespace corvena::host::serve {

struct WorkspaceOptions {
    ns::NSSize rowSize{1200, 150};            // every layer's frame at zoom 1
    int tileWidth = 512;                      // the width of a tile in pixels
    // Zoom levels (the factor is 2^level) are bounded by each stack's documents (Geometry.h):
    int deepestZoomAtLeast = 6;               // the deepest level is this at least,
    double pickPixels = 8;                    // deep enough that the nearest starts are this far apart,
    double widestZoomedPixels = 1 << 22;      // and the layers at it no wider than this
    std::size_t tileCacheBytes = 64u << 20;   // the tiles kept
    std::size_t historyBytes = 32u << 20;     // a document's undo and redo snapshots at most
    unsigned painters = 4;                    // the threads that make tiles' pixels
};

}  // namespace corvena::host::serve
