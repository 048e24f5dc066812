// Sound and downloads: a document's WAV, the files made of documents.

#include <fmt/format.h>

#include "Routes.h"
#include "serve/workspace/Exports.h"

namespace corvena::host::serve::routes {

Answer sound(const Request& r, Context& c) {
    const int id = r.query.whole("document");
    const SoundCache::Sound sound = c.sounds.soundOf(c.hostThread, c.workspace, id);
    if (!sound.wav) return Answer::json({});
    return Answer::bytes(*sound.wav, "audio/wav", "no-store",
                         {{"Accept-Ranges", "bytes"},
                          {"X-Corvena-Revision", std::to_string(sound.revision)},
                          {"X-Corvena-Render", sound.rendered ? "rendered" : "cached"}});
}

Answer exportDocuments(const Request& r, Context& c) {
    const std::vector<int> ids = r.query.ids("documents");
    const std::string format = r.query.text("format");
    const std::vector<int> hidden = r.query.indices("hidden");
    Exports::Download file = c.onHost([&](Workspace& w) { return w.exports().download(ids, format, hidden); });
    return Answer::bytes(std::move(file.bytes), std::move(file.contentType), "no-store",
                         {{"Content-Disposition", fmt::format("attachment; filename=\"{}\"", file.fileName)}});
}

}  // namespace corvena::host::serve::routes
