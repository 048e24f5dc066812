#include "serve/workspace/Exports.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "CorvenaApi/Names.h"
#include "LayerStack.h"
#include "Rulers.h"
#include "media/MidiPerformance.h"
#include "media/SoundRendering.h"
#include "platform/graphics/CairoContext.h"
#include "serve/workspace/OpenDocuments.h"
#include "serve/workspace/Stacks.h"

namespace corvena::host::serve {

namespace fs = std::filesystem;

namespace {

// A file name for a download: the name's letters, digits, "-", "_", "." and spaces, anything
// else as "_", no leading dot or space, at most 80 characters; "document" for none.
std::string safeFileName(const std::string& name, const std::string& extension) {
    std::string safe;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == ' ';
        safe += plain && u < 0x80 ? c : '_';
    }
    safe.erase(0, std::min(safe.find_first_not_of(". "), safe.size()));
    if (safe.size() > 80) safe.resize(80);
    while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.')) safe.pop_back();
    return (safe.empty() ? std::string("document") : safe) + "." + extension;
}

// The room around each row of an exported picture: draw --axes's, and its name over it.
constexpr RulerMargins kExportMargins{52, 30, 24, 26};

}  // namespace

Exports::Exports(Host& host, const Folder& folder, OpenDocuments& documents, Stacks& stacks, const WorkspaceOptions& options)
    : host_(host), folder_(folder), documents_(documents), stacks_(stacks), options_(options) {}

Exports::SoundPlan Exports::planSound(int id, const std::string& scratch) {
    const OpenDocuments::Document& doc = documents_.document(id);
    const CorvenaObject& object = *doc.object;
    SoundPlan plan;
    plan.revision = doc.revision;
    plan.name = doc.path.empty() ? doc.name : doc.path;
    const bool regions = hasRegions(object);
    // The notes: the events without a media file.
    ObjectRef notesOnly;
    if (regions) {
        notesOnly = CorvenaObject::make();
        for (const auto& e : *object.subObjects())
            if (e && !e->mediaFile()) notesOnly->addSubObject(e->copyWithZone(nullptr));
    }
    const Performance performance = performanceOfDocument(notesOnly ? *notesOnly : object, kDefaultBendRange);
    const bool notes = hasNotes(performance);
    if (!regions && !notes)
        throw Failure(ErrorKind::Input, plan.name,
                      "nothing to play: no event with a media file, and no note (an event with \"pitchF\" or \"frequency\")");
    if (notes) {
        checkRenderLength(performance, plan.name, static_cast<int>(kRegionRate));
        plan.notes = performance.score.messages;
    }
    if (regions) {
        const std::string folder = doc.realPath.empty() ? folder_.root() : fs::path(doc.realPath).parent_path().string();
        auto played = regionsToPlay(object, folder, plan.name, 0);
        // Each media file is opened here, through the folder's descriptor, and held while the
        // player reads it by the descriptor's path: a link swapped in at its name meanwhile leads
        // nowhere. Messages name the file by its own path.
        std::vector<Folder::HeldFile> held;
        std::map<std::string, std::string> heldPaths;  // a real path to the path the player opens
        for (auto& region : played) {
            std::error_code error;
            const fs::path real = fs::canonical(region.path, error);
            if (!error && !folder_.holds(real.string()))
                throw Failure(ErrorKind::Usage, plan.name,
                              fmt::format("{}: media file {}: it lies outside the folder", describeRegion(region), real.string()));
            // A FIFO or a device would hold the host thread, waiting for bytes.
            if (!error && !fs::is_regular_file(real, error))
                throw Failure(ErrorKind::Usage, plan.name,
                              fmt::format("{}: media file {}: not a regular file (a FIFO or a device is not read)", describeRegion(region),
                                          real.string()));
            if (error) {
                // Nothing there: the probe's own words say so. The player never opens the name
                // itself, so a file (or a link) that appears there meanwhile is not read.
                probeRegions({region}, plan.name, 0);
                throw Failure(ErrorKind::Input, plan.name,
                              fmt::format("{}: media file {}: it changed while it was read", describeRegion(region), region.path));
            }
            auto [at, fresh] = heldPaths.try_emplace(real.string());
            if (fresh) {
                held.push_back(folder_.holdFile(folder_.relativeOf(real.string())));
                at->second = held.back().path;
            }
            region.path = at->second;
            auto resolved = CorvenaObject::make();
            resolved->setValueForKey(Value(region.path), "filePath");
            region.event->setValueForKey(Value(resolved), "mediaFile");
        }
        plan.regions = (fs::path(scratch) / fmt::format("regions-{}-{}.wav", id, doc.revision)).string();
        try {
            const RegionsProbe probe = probeRegions(played, plan.name, 0);
            auto player = createRegionPlayer(host_);
            renderRegions(host_, *player, played, probe, {0, plan.regions, fmt::format("hear: playing {}", plan.name), plan.name});
        } catch (const Failure& failure) {
            Error shown = failure.error();
            shown.subject = Folder::shownPaths(shown.subject, held);
            shown.reason = Folder::shownPaths(shown.reason, held);
            throw Failure(shown);
        }
    }
    return plan;
}

Exports::Download Exports::download(const std::vector<int>& ids, const std::string& format, const std::vector<int>& hidden) {
    if (ids.empty()) throw Failure(ErrorKind::Usage, "", "an export takes one document at least");
    const OpenDocuments::Document& first = documents_.document(ids.front());
    std::vector<std::string> names;
    for (const int id : ids) {
        const OpenDocuments::Document& doc = documents_.document(id);
        names.push_back(doc.path.empty() ? doc.name : fs::path(doc.path).stem().string());
    }
    const std::string baseName = fmt::format("{}", fmt::join(names, "-"));
    if (format == "midi" || format == "mid") {
        if (ids.size() != 1)
            throw Failure(ErrorKind::Usage, "", fmt::format("a MIDI file is made of one document, not of {}", ids.size()));
        const std::string shown = first.path.empty() ? first.name : first.path;
        const Performance performance = performanceOfDocument(*first.object, kDefaultBendRange);
        if (!hasNotes(performance))
            throw Failure(ErrorKind::Input, shown, "nothing to export: no note (an event with \"pitchF\" or \"frequency\")");
        const std::string fileName = safeFileName(baseName, "mid");
        return {midiFileOf(performance, shown, fileName), "audio/midi", fileName};
    }
    const auto kind = ns::CairoContext::kindForPath("." + format);
    if (!kind) throw Failure(ErrorKind::Usage, "", fmt::format("no export to \"{}\" (midi, png, svg or pdf)", format));

    // The rows as the page shows them, at zoom 1, on layers of their own (the page's stay as
    // they are).
    std::vector<Stacks::Row> rows;
    int index = 0;
    bool any = false;
    for (const int id : ids)
        for (const auto& view : stacks_.viewsShowing(documents_.document(id).object->className())) {
            any = true;
            if (std::find(hidden.begin(), hidden.end(), index++) == hidden.end()) rows.push_back({id, view});
        }
    if (!any) throw Failure(ErrorKind::Usage, "", "no view shows these documents (corvena list shows the views)");
    if (rows.empty()) throw Failure(ErrorKind::Usage, "", "every row is hidden: show one to export a picture");
    LayerStack layers(host_.mainController(), host_.registry().childViewMaker());
    for (const auto& row : rows) layers.add(LayerStack::createView(host_, row.view), row.view, documents_.document(row.document).object);
    layers.bind(options_.rowSize, {});
    layers.widenOnRequest();
    // Each row in a block of its own: its name over it, the rulers of draw --axes around it.
    const RulerMargins margins = kExportMargins;
    const int width = static_cast<int>(std::ceil(layers.size().width));
    const int height = static_cast<int>(std::ceil(layers.size().height));
    const int left = static_cast<int>(margins.left), top = static_cast<int>(margins.top);
    const int block = top + height + static_cast<int>(margins.bottom);
    const int count = static_cast<int>(rows.size());
    if (static_cast<long>(block) * count > 32767)
        throw Failure(ErrorKind::Usage, "", fmt::format("{} rows are too many for one picture (at most {})", count, 32767 / block));
    const ns::NSRect area = ns::NSMakeRect(0, 0, layers.size().width, layers.size().height);
    ns::CairoContext picture(*kind, left + width + static_cast<int>(margins.right), block * count, {.whiteBackground = true});
    if (!picture.ok()) throw Failure(ErrorKind::Output, "export", picture.error());
    for (int r = 0; r < count; ++r) {
        const auto& layer = layers.layers()[static_cast<std::size_t>(r)];
        const float below = static_cast<float>((count - 1 - r) * block);  // the block's foot, y = 0 at the picture's
        if (*kind == ns::CairoSurfaceKind::image) {
            // Each row drawn into a picture of its own, as `corvena draw` draws it, then put in
            // its place: a stroke near a row's edge is rasterised as in that picture.
            ns::CairoContext row(ns::CairoSurfaceKind::image, width, height, {.whiteBackground = true});
            {
                ns::ContextScope scope(row);
                layers.drawArea(static_cast<std::size_t>(r), area);
            }
            if (!picture.placeImage(row, left, r * block + top)) throw Failure(ErrorKind::Output, "export", row.ok() ? picture.error() : row.error());
        } else {
            // Vector pictures: each row's paths moved into place.
            ns::ContextScope scope(picture);
            ForwardingContext place(picture, margins.left, below + margins.bottom);
            ns::ContextScope inPlace(place);
            layers.drawArea(static_cast<std::size_t>(r), area);
        }
        ns::ContextScope scope(picture);
        ForwardingContext place(picture, 0, below);
        ns::ContextScope inPlace(place);
        {
            const RulerScales scales = rulerScalesOf(*layer.view);
            drawRulers(scales.pixelsPerSecond, yRulersFor({scales}), layers.size().width, layers.size().height, margins);
        }
        ns::NSColor::blackColor().setStroke();
        const Stacks::Row& shown = rows[static_cast<std::size_t>(r)];
        strokeText(fmt::format("{} · {}", documents_.document(shown.document).name, stacks_.showsOf(*layer.view, shown.view)), margins.left,
                   margins.bottom + layers.size().height + 6, 10);
    }
    Error error;
    auto bytes = picture.encodedBytes(&error);
    if (!bytes) throw Failure(ErrorKind::Output, "export", error.reason);
    const char* type = *kind == ns::CairoSurfaceKind::image ? "image/png" : *kind == ns::CairoSurfaceKind::svg ? "image/svg+xml" : "application/pdf";
    return {std::move(*bytes), type, safeFileName(baseName, format)};
}

}  // namespace corvena::host::serve
