// Notes: a row's notes listed (all, or those of a time and a selection), and edited as notes (workspace/Notes.h), one address per edit:
// /api/notes/move, stretch, add, delete, duplicate, paste, set.

#include <fmt/format.h>

#include "Routes.h"
#include "serve/workspace/Notes.h"

namespace corvena::host::serve::routes {

Answer notes(const Request& r, Context& c) {
    const std::vector<int> ids = r.query.ids("stack");
    const std::size_t row = r.query.notBelowZero("row", r.query.whole("row"));
    const std::vector<int> objects = r.query.indices("objects");
    // The notes of a time (fromMs to toMs, whole milliseconds) and those at indices; all of them
    // when neither is asked.
    Notes::Which which;
    which.indices = r.query.indices("indices");
    if (r.query.has("fromMs") || r.query.has("toMs")) {
        const double from = static_cast<double>(r.query.notBelowZero("fromMs", r.query.whole("fromMs"))) / 1000;
        const double to = static_cast<double>(r.query.notBelowZero("toMs", r.query.whole("toMs"))) / 1000;
        which.during = std::pair<double, double>(from, to);
    }
    return Answer::json(c.onHost([&](Workspace& w) { return Notes(w.documents(), w.stacks()).list(ids, row, objects, which); }));
}

Answer editNotes(const Request& r, Context& c) {
    const std::string edit = r.path.substr(r.path.rfind('/') + 1);
    const std::vector<int> ids = r.body.ids("documents");
    const std::size_t row = r.body.row();
    const std::uint64_t revision = r.body.revision();
    const auto indices = [&] {
        auto named = r.body.indices("indices");
        if (!named) throw Failure(ErrorKind::Usage, "request", "\"indices\" names no notes (a list of their indices)");
        return *named;
    };
    const auto optionalNumber = [&](const char* name) { return r.body.has(name) ? std::optional<double>(r.body.number(name)) : std::nullopt; };
    std::function<std::string(Notes&)> act;
    if (edit == "move") {
        const auto named = indices();
        const double seconds = optionalNumber("seconds").value_or(0);
        double semitones = optionalNumber("semitones").value_or(0);
        if (const auto cents = optionalNumber("cents")) semitones += *cents / 100;
        act = [=](Notes& n) { return n.move(ids, row, revision, named, seconds, semitones); };
    } else if (edit == "stretch") {
        const auto named = indices();
        const double seconds = r.body.number("seconds");
        act = [=](Notes& n) { return n.stretch(ids, row, revision, named, seconds); };
    } else if (edit == "add") {
        const double start = r.body.number("start"), pitch = r.body.number("pitch"), duration = r.body.number("duration");
        const auto volume = optionalNumber("volume");
        act = [=](Notes& n) { return n.add(ids, row, revision, start, pitch, duration, volume); };
    } else if (edit == "delete") {
        const auto named = indices();
        act = [=](Notes& n) { return n.remove(ids, row, revision, named); };
    } else if (edit == "duplicate") {
        const auto named = indices();
        const auto at = optionalNumber("at");
        act = [=](Notes& n) { return n.duplicate(ids, row, revision, named, at); };
    } else if (edit == "paste") {
        const auto events = r.body.json("events");
        if (!events || events->empty() || events->front() != '[')
            throw Failure(ErrorKind::Usage, "request", "\"events\" is no list of events");
        const double at = r.body.number("at");
        act = [=](Notes& n) { return n.paste(ids, row, revision, *events, at); };
    } else if (edit == "set") {
        const auto named = indices();
        std::map<std::string, TypedValue> values;
        for (const auto& [field, text] : r.body.fields()) {
            if (text.empty()) continue;
            const auto value = parseTypedValue(field, text);
            if (!value)
                throw Failure(ErrorKind::Usage, field,
                              field == "pitch"    ? fmt::format("\"{}\" is no pitch: write F#4 +37¢, Eb3, 60.37 or 440 Hz; or an offset: +1, -12¢", text)
                              : field == "volume" ? fmt::format("\"{}\" is no volume: write -12 (dB); or an offset: +=3, -=3", text)
                              : field == "start" || field == "duration"
                                  ? fmt::format("\"{}\" is no time: write 2.35, 2.35 s or 350 ms; or an offset: +0.5 s, -10 ms", text)
                                  : fmt::format("a note has no field \"{}\" (start, duration, pitch, volume)", field));
            values[field] = *value;
        }
        act = [=](Notes& n) { return n.set(ids, row, revision, named, values); };
    } else {
        throw NotFound(fmt::format("no edit of notes \"{}\" (move, stretch, add, delete, duplicate, paste, set)", edit));
    }
    return Answer::json(c.onHost([&](Workspace& w) {
        Notes part(w.documents(), w.stacks());
        return act(part);
    }));
}

}  // namespace corvena::host::serve::routes
