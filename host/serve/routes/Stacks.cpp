// Stacks and their tiles: a stack's layout at a zoom, a tile's PNG.

#include <fmt/format.h>

#include "Routes.h"
#include "serve/workspace/Stacks.h"

namespace corvena::host::serve::routes {

namespace {

std::string idsKey(const std::vector<int>& ids) {
    std::string key;
    for (const int id : ids) key += std::to_string(id) + ",";
    return key;
}

}  // namespace

// A layout asked again at a zoom as it was last answered (the same documents and zoom, nothing
// changed since) is answered on the request's thread (ReadCache.h): it needs no plug-in call.
Answer stack(const Request& r, Context& c) {
    const std::vector<int> ids = r.body.ids("documents");
    const std::optional<int> zoom = r.body.optionalWhole("zoom");
    const std::string key = "stack " + idsKey(ids) + " zoom " + (zoom ? std::to_string(*zoom) : std::string("-"));
    if (const ReadCache::Bytes kept = c.reads.find(key)) return Answer::json(*kept);
    // A zoom or a rebuild changes what the stack's tiles are: the task is one that changes things.
    std::uint64_t after = 0;
    auto layout = std::make_shared<const std::string>(c.onHost([&](Workspace& w) { return w.stacks().stack(ids, zoom); }, &after));
    // A layout that names no zoom is at whichever zoom the last request left the stack, a tile's
    // or a touch's of another page (which read, changing nothing kept) included: it is not kept.
    if (zoom) c.reads.keep(key, after, layout);
    return Answer::json(*layout);
}

// A tile made since the last change is answered on the request's thread (ReadCache.h).
Answer tile(const Request& r, Context& c) {
    const std::vector<int> ids = r.query.ids("stack");
    const int row = r.query.whole("row"), zoom = r.query.whole("zoom"), index = r.query.whole("index");
    const std::size_t place = r.query.notBelowZero("row", row);
    const std::string key = fmt::format("tile {} row {} zoom {} index {}", idsKey(ids), row, zoom, index);
    const auto answer = [](const TileCache::Bytes& png) { return Answer::bytes(*png, "image/png", "private, max-age=3600"); };
    if (const ReadCache::Bytes kept = c.reads.find(key)) return answer(kept);
    // The host thread records the layer's drawing; the pixels are made on a painter thread
    // while this one waits, and the host thread goes on with other requests.
    const auto [later, generation] = c.onHostReading([&](Workspace& w, std::uint64_t seen) {
        return std::make_pair(w.stacks().tileLater(ids, place, zoom, index), seen);
    });
    const TileCache::Bytes png = later.get();
    if (!png) return Answer::json({});
    c.reads.keep(key, generation, png);
    return answer(png);
}

}  // namespace corvena::host::serve::routes
