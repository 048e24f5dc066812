// Stacks and their tiles: a stack's layout at a zoom, a tile's PNG.

#include "Routes.h"
#include "serve/workspace/Stacks.h"

namespace corvena::host::serve::routes {

Answer stack(const Request& r, Context& c) {
    const std::vector<int> ids = r.body.ids("documents");
    const std::optional<int> zoom = r.body.optionalWhole("zoom");
    return Answer::json(c.onHost([&](Workspace& w) { return w.stacks().stack(ids, zoom); }));
}

Answer tile(const Request& r, Context& c) {
    const std::vector<int> ids = r.query.ids("stack");
    const int row = r.query.whole("row"), zoom = r.query.whole("zoom"), index = r.query.whole("index");
    const std::size_t place = r.query.notBelowZero("row", row);
    // The host thread records the layer's drawing; the pixels are made on a painter thread
    // while this one waits, and the host thread goes on with other requests.
    const std::shared_future<TileCache::Bytes> later = c.onHost([&](Workspace& w) { return w.stacks().tileLater(ids, place, zoom, index); });
    const TileCache::Bytes png = later.get();
    if (!png) return Answer::json({});
    return Answer::bytes(*png, "image/png", "private, max-age=3600");
}

}  // namespace corvena::host::serve::routes
