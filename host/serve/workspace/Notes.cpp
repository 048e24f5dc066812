#include "serve/workspace/Notes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "CorvenaApi/Document.h"
#include "CorvenaApi/Names.h"
#include "Pitches.h"
#include "serve/Json.h"
#include "serve/workspace/OpenDocuments.h"

namespace corvena::host::serve {

namespace {

double frequencyOf(double pitch) { return 440.0 * std::exp2((pitch - 69.0) / 12.0); }

bool isNote(const CorvenaObject& e) { return e.hasValueForKey(keys::pitchF) || e.hasValueForKey(keys::frequency); }

// The note's pitch as the readers take it: "pitchF" first, else from "frequency".
double pitchOf(const CorvenaObject& e) {
    return e.hasValueForKey(keys::pitchF) ? e.doubleForKey(keys::pitchF) : e.fToMD(e.doubleForKey(keys::frequency));
}

// Every pitch of the note moved by semitones: "pitchF" by them, "frequency" and "frequencyB"
// (a glissando's end) by their ratio, so the three keep together and the glissando its interval.
void shiftPitch(CorvenaObject& e, double semitones) {
    if (semitones == 0) return;
    const double ratio = std::exp2(semitones / 12.0);
    if (e.hasValueForKey(keys::pitchF)) e.setValueForKey(Value(e.doubleForKey(keys::pitchF) + semitones), keys::pitchF);
    if (e.hasValueForKey(keys::frequency)) e.setValueForKey(Value(e.doubleForKey(keys::frequency) * ratio), keys::frequency);
    if (e.hasValueForKey(keys::frequencyB)) e.setValueForKey(Value(e.doubleForKey(keys::frequencyB) * ratio), keys::frequencyB);
}

// The note's pitch set to pitch exactly: "pitchF" to it, "frequency" from it (each where the note
// has it, "pitchF" always), a glissando's end by the same interval.
void setPitch(CorvenaObject& e, double pitch) {
    const double was = pitchOf(e);
    if (e.hasValueForKey(keys::frequencyB) && std::isfinite(was))
        e.setValueForKey(Value(e.doubleForKey(keys::frequencyB) * std::exp2((pitch - was) / 12.0)), keys::frequencyB);
    e.setValueForKey(Value(pitch), keys::pitchF);
    if (e.hasValueForKey(keys::frequency)) e.setValueForKey(Value(frequencyOf(pitch)), keys::frequency);
}

std::string noteJson(const CorvenaObject& e, int index) {
    json::Object o;
    o.add("index", index)
        .add("start", e.doubleForKey(keys::start))
        .add("duration", e.doubleForKey(keys::duration))
        .add("pitch", pitchOf(e));
    if (e.hasValueForKey(keys::frequencyB)) o.add("pitchB", e.fToMD(e.doubleForKey(keys::frequencyB)));
    return o.add("volume", e.doubleForKey(keys::volume)).text();
}

// The notes of document at the places wanted(index, event) picks, in its order, and how many
// notes it has in all.
template <class Wanted>
std::pair<std::string, std::size_t> notesJson(const CorvenaObject& document, Wanted wanted) {
    std::vector<std::string> notes;
    std::size_t count = 0;
    const ObjectList& events = *document.subObjects();
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!events[i] || !isNote(*events[i])) continue;
        ++count;
        if (wanted(i, *events[i])) notes.push_back(noteJson(*events[i], static_cast<int>(i)));
    }
    return {json::array(notes), count};
}

// A number with an optional unit after it, spaces around; the unit's text lower case.
struct Amount {
    double number;
    std::string unit;
};
std::optional<Amount> amountOf(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t from = at;
    while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.')) ++at;
    double number = 0;
    const auto [end, ec] = std::from_chars(text.data() + from, text.data() + at, number);
    if (at == from || ec != std::errc() || end != text.data() + at || !std::isfinite(number)) return std::nullopt;
    std::string unit;
    for (; at < text.size(); ++at)
        if (text[at] != ' ') unit += static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
    return Amount{number, unit};
}

// A leading sign taken off text: +1, -1, or 0 for none.
int takeSign(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.starts_with("+")) return text.remove_prefix(1), 1;
    if (text.starts_with("-")) return text.remove_prefix(1), -1;
    if (text.starts_with("\u2212")) return text.remove_prefix(std::string_view("\u2212").size()), -1;
    return 0;
}

}  // namespace

std::optional<TypedValue> parseTypedValue(const std::string& field, const std::string& written) {
    std::string_view text = written;
    if (field == "pitch") {
        if (const auto by = parsePitchOffset(text)) return TypedValue{*by, true};
        if (const auto pitch = parsePitch(text)) return TypedValue{*pitch, false};
        return std::nullopt;
    }
    if (field == "start" || field == "duration") {
        const int sign = takeSign(text);
        const auto amount = amountOf(text);
        if (!amount) return std::nullopt;
        double seconds = amount->number;
        if (amount->unit == "ms") seconds /= 1000;
        else if (!amount->unit.empty() && amount->unit != "s") return std::nullopt;
        if (sign != 0) return TypedValue{sign * seconds, true};
        return TypedValue{seconds, false};
    }
    if (field == "volume") {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        const bool offset = text.starts_with("+=") || text.starts_with("-=");
        const int sign = offset ? (text.front() == '+' ? 1 : -1) : 1;
        if (offset) text.remove_prefix(2);
        const int written_sign = takeSign(text);
        const auto amount = amountOf(text);
        if (!amount || (!amount->unit.empty() && amount->unit != "db")) return std::nullopt;
        return TypedValue{sign * (written_sign < 0 ? -1 : 1) * amount->number, offset};
    }
    return std::nullopt;
}

struct Notes::Target {
    Stacks::Stack* stack;
    std::vector<int> ids;
    std::size_t row;
    OpenDocuments::Document* doc;
    std::vector<ObjectRef> notes;  // at the indices named, in their order
};

Notes::Notes(OpenDocuments& documents, Stacks& stacks) : documents_(documents), stacks_(stacks) {}

Notes::Target Notes::target(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::vector<int>& indices) {
    Stacks::Stack& stack = stacks_.stackFor(ids);
    if (row >= stack.rows.size()) throw NotFound(fmt::format("the stack has no row {}", row));
    OpenDocuments::Document& doc = documents_.document(stack.rows[row].document);
    documents_.checkRevision(doc.id, revision);
    Target t{&stack, ids, row, &doc, {}};
    const ObjectList& events = *doc.object->subObjects();
    for (const int i : indices) {
        if (i < 0 || static_cast<std::size_t>(i) >= events.size())
            throw Failure(ErrorKind::Usage, fmt::format("note {}", i),
                          fmt::format("{} has {} events (0 to {})", doc.name, events.size(), static_cast<long>(events.size()) - 1));
        if (!events[static_cast<std::size_t>(i)] || !isNote(*events[static_cast<std::size_t>(i)]))
            throw Failure(ErrorKind::Usage, fmt::format("note {}", i), "that event has no pitch: it is no note");
        if (std::find(t.notes.begin(), t.notes.end(), events[static_cast<std::size_t>(i)]) == t.notes.end())
            t.notes.push_back(events[static_cast<std::size_t>(i)]);
    }
    return t;
}

template <class Change>
std::string Notes::edit(Target& t, const char* what, std::size_t count, Change&& change) {
    const std::string label = fmt::format("{} {}", what, count == 1 ? "note" : "notes");
    OpenDocuments::Document& doc = *t.doc;
    const bool changed = documents_.edit(doc, [&] {
        change();
        doc.object->update();
    }, label);
    // Bound afresh, the layers may have put the events in another order: the notes touched are
    // found by what they are.
    Stacks::Stack& stack = stacks_.stackFor(t.ids);
    std::unordered_map<const CorvenaObject*, int> places;
    const ObjectList& events = *doc.object->subObjects();
    for (std::size_t i = 0; i < events.size(); ++i) places.emplace(events[i].get(), static_cast<int>(i));
    std::vector<int> selected;
    for (const auto& note : t.notes)
        if (const auto it = places.find(note.get()); it != places.end()) selected.push_back(it->second);
    std::sort(selected.begin(), selected.end());
    // A row that draws the notes itself (the note roll) marks them as the page selects them.
    if (t.row < stack.rows.size() && stack.rows[t.row].document == doc.id && !stack.layers->layers()[t.row].view->defaultChildViewClassName())
        stacks_.selectOwnSubObjects(stack, t.row, selected);
    std::vector<std::string> indices, notes;
    for (const int i : selected) {
        indices.push_back(std::to_string(i));
        notes.push_back(noteJson(*events[static_cast<std::size_t>(i)], i));
    }
    const std::string message = changed ? fmt::format("{}: {}{}", doc.name, label, count > 1 ? fmt::format(" ({})", count) : "")
                                        : fmt::format("{}: nothing changed", doc.name);
    return json::Object()
        .add("changed", changed)
        .add("message", message)
        .addRaw("selected", json::array(indices))
        .addRaw("notes", json::array(notes))
        .addRaw("document", documents_.documentJson(doc.id))
        .text();
}

std::string Notes::list(const std::vector<int>& ids, std::size_t row, const std::vector<int>& objects, const Which& which) {
    Stacks::Stack& stack = stacks_.stackFor(ids);
    if (row >= stack.rows.size()) throw NotFound(fmt::format("the stack has no row {}", row));
    const OpenDocuments::Document& doc = documents_.document(stack.rows[row].document);
    std::vector<int> named = which.indices;
    std::sort(named.begin(), named.end());
    const auto [notes, count] = notesJson(*doc.object, [&](std::size_t i, const CorvenaObject& e) {
        if (which.all() || std::binary_search(named.begin(), named.end(), static_cast<int>(i))) return true;
        if (!which.during) return false;
        const double start = e.doubleForKey(keys::start);
        return start <= which.during->second && start + e.doubleForKey(keys::duration) >= which.during->first;
    });
    json::Object o;
    o.add("document", doc.id).add("revision", doc.revision).add("count", static_cast<long>(count)).addRaw("notes", notes);
    if (!objects.empty()) {
        Target t = target(ids, row, doc.revision, objects);
        std::vector<std::string> texts;
        for (const auto& note : t.notes) {
            std::string text = writeDocument(*note, false);
            while (!text.empty() && text.back() == '\n') text.pop_back();
            texts.push_back(std::move(text));
        }
        o.addRaw("objects", json::array(texts));
    }
    return o.text();
}

std::string Notes::move(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::vector<int>& indices,
                        double seconds, double semitones) {
    Target t = target(ids, row, revision, indices);
    double earliest = std::numeric_limits<double>::infinity();
    for (const auto& note : t.notes) earliest = std::min(earliest, note->doubleForKey(keys::start));
    if (std::isfinite(earliest)) seconds = std::max(seconds, -std::max(0.0, earliest));
    return edit(t, "move", t.notes.size(), [&] {
        for (const auto& note : t.notes) {
            if (seconds != 0) note->setValueForKey(Value(note->doubleForKey(keys::start) + seconds), keys::start);
            shiftPitch(*note, semitones);
        }
    });
}

std::string Notes::stretch(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::vector<int>& indices,
                           double seconds) {
    Target t = target(ids, row, revision, indices);
    return edit(t, "stretch", t.notes.size(), [&] {
        for (const auto& note : t.notes)
            if (seconds != 0)
                note->setValueForKey(Value(std::max(kShortestNote, note->doubleForKey(keys::duration) + seconds)), keys::duration);
    });
}

std::string Notes::add(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, double start, double pitch,
                       double duration, std::optional<double> volume) {
    Target t = target(ids, row, revision, {});
    ObjectRef note = CorvenaObject::make();
    note->setValueForKey(Value(std::max(0.0, start)), keys::start);
    note->setValueForKey(Value(std::max(kShortestNote, duration)), keys::duration);
    note->setValueForKey(Value(volume.value_or(kNewNoteVolume)), keys::volume);
    note->setValueForKey(Value(frequencyOf(pitch)), keys::frequency);
    note->setValueForKey(Value(pitch), keys::pitchF);
    t.notes.push_back(note);
    return edit(t, "add", 1, [&] { t.doc->object->addSubObject(note); });
}

std::string Notes::remove(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::vector<int>& indices) {
    Target t = target(ids, row, revision, indices);
    const std::size_t count = t.notes.size();
    std::vector<ObjectRef> doomed = std::move(t.notes);
    t.notes.clear();
    std::sort(doomed.begin(), doomed.end());
    return edit(t, "delete", count, [&] {
        if (doomed.empty()) return;
        ValueArray rest;
        for (const auto& event : *t.doc->object->subObjects())
            if (!std::binary_search(doomed.begin(), doomed.end(), event)) rest.emplace_back(event);
        // A new list through setValueForKey, so the document's caches hear of it.
        t.doc->object->setValueForKey(Value(std::move(rest)), keys::subObjects);
    });
}

namespace {

// Copies moved together so the earliest starts at `at`, added to document; answers them.
std::vector<ObjectRef> placeCopies(CorvenaObject& document, const std::vector<ObjectRef>& originals, double at) {
    double earliest = std::numeric_limits<double>::infinity();
    for (const auto& e : originals) earliest = std::min(earliest, e->doubleForKey(keys::start));
    std::vector<ObjectRef> copies;
    for (const auto& e : originals) {
        ObjectRef copy = e->copyWithZone(nullptr);
        copy->setValueForKey(Value(std::max(0.0, at + e->doubleForKey(keys::start) - earliest)), keys::start);
        document.addSubObject(copy);
        copies.push_back(std::move(copy));
    }
    return copies;
}

}  // namespace

std::string Notes::duplicate(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::vector<int>& indices,
                             std::optional<double> at) {
    Target t = target(ids, row, revision, indices);
    double end = 0;
    for (const auto& note : t.notes) end = std::max(end, note->end().doubleValue());
    const std::vector<ObjectRef> originals = std::move(t.notes);
    t.notes.clear();
    return edit(t, "duplicate", originals.size(), [&] { t.notes = placeCopies(*t.doc->object, originals, at.value_or(end)); });
}

std::string Notes::paste(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::string& eventsJson, double at) {
    Target t = target(ids, row, revision, {});
    Error error;
    const ObjectRef pasted = readDocument(fmt::format(R"({{"subObjects":{}}})", eventsJson), "the notes pasted", &error);
    if (!pasted) throw Failure(ErrorKind::Usage, "events", error.reason);
    std::vector<ObjectRef> originals;
    for (const auto& e : *pasted->subObjects())
        if (e && isNote(*e)) originals.push_back(e);
    if (originals.empty()) throw Failure(ErrorKind::Usage, "events", "no note to paste (an event with a pitch)");
    return edit(t, "paste", originals.size(), [&] { t.notes = placeCopies(*t.doc->object, originals, at); });
}

std::string Notes::set(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::vector<int>& indices,
                       const std::map<std::string, TypedValue>& values) {
    Target t = target(ids, row, revision, indices);
    const auto valueOf = [](const TypedValue& v, double was) { return v.offset ? was + v.value : v.value; };
    return edit(t, "set", t.notes.size(), [&] {
        for (const auto& note : t.notes) {
            CorvenaObject& e = *note;
            if (const auto it = values.find("start"); it != values.end())
                e.setValueForKey(Value(std::max(0.0, valueOf(it->second, e.doubleForKey(keys::start)))), keys::start);
            if (const auto it = values.find("duration"); it != values.end())
                e.setValueForKey(Value(std::max(kShortestNote, valueOf(it->second, e.doubleForKey(keys::duration)))), keys::duration);
            if (const auto it = values.find("pitch"); it != values.end()) {
                if (it->second.offset) shiftPitch(e, it->second.value);
                else setPitch(e, it->second.value);
            }
            if (const auto it = values.find("volume"); it != values.end())
                e.setValueForKey(Value(valueOf(it->second, e.doubleForKey(keys::volume))), keys::volume);
        }
    });
}

}  // namespace corvena::host::serve
