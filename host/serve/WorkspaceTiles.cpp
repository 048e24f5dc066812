// The workspace's tiles: recorded on the host thread, painted on the painter threads.

#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "Workspace.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/PaintRecording.h"

namespace corvena::host::serve {

namespace {

// What a painter needs to make a tile: the paints of the layer's drawing of the tile's rectangle,
// nothing of the layer itself.
struct TileRecording {
    int x = 0, tileWidth = 0, height = 0, pageWidth = 0;
    ns::PaintRecording paints;
};

// The tile's PNG from its paints, played page by page: a page as wide as the frame, the paints
// that reach the tile's columns of it played into a picture of the page's bounds, those columns
// copied out of it.
TileCache::Bytes paint(const TileRecording& tile) {
    ns::CairoContext picture(ns::CairoSurfaceKind::image, tile.tileWidth, tile.height, {.whiteBackground = true});
    const int page = tile.pageWidth;
    for (int first = tile.x / page * page; first < tile.x + tile.tileWidth; first += page) {
        ns::CairoContext part(ns::CairoSurfaceKind::image, page, tile.height, {.whiteBackground = true, .originX = static_cast<double>(first)});
        const int from = std::max(tile.x, first), to = std::min(tile.x + tile.tileWidth, first + page);
        tile.paints.playInto(part, ns::NSMakeRect(static_cast<float>(from), 0, static_cast<float>(to - from), static_cast<float>(tile.height)));
        if (!picture.copyColumnsFrom(part, from - first, to - from, from - tile.x))
            throw Failure(ErrorKind::Output, "tile", part.ok() ? picture.error() : part.error());
    }
    Error error;
    auto png = picture.encodedBytes(&error);
    if (!png) throw Failure(ErrorKind::Output, "tile", error.reason);
    return std::make_shared<const std::string>(std::move(*png));
}

}  // namespace

void Workspace::keepTilesMade() {
    for (auto it = making_.begin(); it != making_.end();) {
        TileBeingMade& made = it->second;
        if (made.png.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++it;
            continue;
        }
        const auto stack = stacks_.find(made.stack);
        if (stack != stacks_.end() && stack->second.build == made.build) {
            try {
                const auto& [layer, zoom, index] = it->first;
                tiles_.insert(layer, made.build, zoom, index, made.area, made.png.get());
            } catch (const Failure&) {
                // Asked again, it is made again.
            }
        }
        it = making_.erase(it);
    }
}

std::shared_future<TileCache::Bytes> Workspace::tileLater(const std::vector<int>& ids, std::size_t row, int zoom, int index) {
    keepTilesMade();
    Stack& stack = stackFor(ids);
    if (zoom != stack.zoom) throw Conflict(fmt::format("the stack is at zoom {} now, not {}", stack.zoom, zoom));
    if (row >= stack.rows.size()) throw NotFound(fmt::format("the stack has no row {}", row));
    const double factor = std::ldexp(1.0, zoom);
    const int tileWidth = options_.tileWidth;
    const auto height = static_cast<int>(std::ceil(stack.layers->size().height));
    const int count = static_cast<int>(std::ceil(std::ceil(stack.layers->size().width * factor) / tileWidth));
    if (index < 0 || index >= count) throw NotFound(fmt::format("the stack has no tile {} at zoom {}", index, zoom));
    const std::string layer = fmt::format("{}#{}", stack.key, row);
    if (auto cached = tiles_.find(layer, stack.build, zoom, index)) {
        std::promise<TileCache::Bytes> ready;
        ready.set_value(std::move(cached));
        return ready.get_future().share();
    }
    const auto key = std::make_tuple(layer, zoom, index);
    if (const auto it = making_.find(key); it != making_.end() && it->second.build == stack.build) return it->second.png;

    const int x = index * tileWidth;
    const ns::NSRect area = ns::NSMakeRect(static_cast<float>(x), 0, static_cast<float>(tileWidth), static_cast<float>(height));
    // The tile is drawn page by page, a page as wide as the frame: Cairo rasterises a stroke
    // that leaves the picture a little differently near the picture's edge (along the whole
    // pixel row where it leaves, for a nearly level line), so a part of the tile equals the same
    // area of the layer drawn whole only when both were drawn into pictures of the same bounds.
    // Page 0 is what `corvena draw` draws; each page's part is drawn with the tile's rectangle.
    // The layer draws the tile's rectangle once, here, into a recording; a painter plays it into
    // each page.
    auto recording = std::make_shared<TileRecording>();
    recording->x = x;
    recording->tileWidth = tileWidth;
    recording->height = height;
    recording->pageWidth = static_cast<int>(std::ceil(stack.layers->size().width));
    {
        ns::ContextScope scope(recording->paints);
        stack.layers->drawArea(row, area);
    }
    auto png = painters_.post([recording] { return paint(*recording); }).share();
    making_[key] = TileBeingMade{stack.key, stack.build,
                                 ns::NSMakeRect(static_cast<float>(x / factor), 0, static_cast<float>(tileWidth / factor), static_cast<float>(height)),
                                 png};
    return png;
}

TileCache::Bytes Workspace::tile(const std::vector<int>& ids, std::size_t row, int zoom, int index) {
    auto png = tileLater(ids, row, zoom, index).get();
    keepTilesMade();
    return png;
}

}  // namespace corvena::host::serve
