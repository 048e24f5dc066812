#pragma once
// The notes of a row's document edited as notes: each event with a pitch ("pitchF", else
// "frequency") is a note over [start, start + duration], named by its index in the document's
// sub-objects. The edits work on the events themselves, not through a layer: a move in pitch
// keeps "pitchF", "frequency" and a glissando's "frequencyB" together (all three move by the same
// interval), a pitch set exactly sets "pitchF" and "frequency" from it.
//
// Each edit names the stack's row (whose document it edits) and the document's revision the page
// saw: a revision left behind is StaleRevision (409, "stale"), as every edit. An edit is one step
// of the document's history (OpenDocuments::edit), labelled "move note", "stretch notes", ...; the
// stack is then rebuilt (a layer may put the events in another order as it binds them, as the
// pitch grid does by frequency), and the answer names the notes the edit touched by their indices
// after it: {"changed", "message", "selected": [indices], "notes": [...] (those notes, as list
// answers them), "document"}.
//
// Threads: the host thread's alone (HostThread.h). Failures thrown as corvena::Failure (Usage for
// an index the document lacks, a value that reads as none), NotFound or StaleRevision (Errors.h).
// A part of no state of its own: made where it is used, over the workspace's documents and stacks.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serve/workspace/Errors.h"
#include "serve/workspace/Stacks.h"

namespace corvena::host::serve {

class OpenDocuments;

// The volume of a note added without one, in decibels.
inline constexpr double kNewNoteVolume = -12.0;
// The shortest a note is made by a stretch or a value set, in seconds.
inline constexpr double kShortestNote = 0.001;

// A value typed for the notes: absolute, or an offset from each note's own.
struct TypedValue {
    double value = 0;
    bool offset = false;
};
// What the page's panel types, read: a time ("2.35", "2.35 s", "350 ms"; an offset has a sign:
// "+0.5 s", "-10 ms"), a pitch (parsePitch; an offset parsePitchOffset: "+1", "-12¢") or a
// volume in decibels ("-12", "-12 dB"; an offset "+=3" or "-=3 dB", since a volume is mostly
// below 0). None for text that reads as none of these. field is "start", "duration", "pitch" or
// "volume".
std::optional<TypedValue> parseTypedValue(const std::string& field, const std::string& text);

class Notes {
public:
    Notes(OpenDocuments& documents, Stacks& stacks);

    // Which notes a listing names: all of them, or those that sound within a time (from start to
    // end, the ends included) and those at indices (the page's selection) whatever their time.
    struct Which {
        std::optional<std::pair<double, double>> during;  // seconds
        std::vector<int> indices;
        bool all() const { return !during && indices.empty(); }
    };
    // The notes of the row's document that which names: {"document", "revision", "count" (every
    // note of the row), "notes": [{"index", "start", "duration", "pitch", "pitchB" (a glissando's
    // end, else absent), "volume"}]}, in the document's order; with objects, the events at those
    // indices as well, whole ("objects": [{...}], each as a document writes it), for a copy. The
    // page asks the notes of its window and its selection alone: what a press costs so stays the
    // same however many notes lie outside it.
    std::string list(const std::vector<int>& ids, std::size_t row, const std::vector<int>& objects, const Which& which = {});

    // The notes at indices moved by seconds and semitones (the earliest kept from going before 0).
    std::string move(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::vector<int>& indices,
                     double seconds, double semitones);
    // Their durations changed by seconds (each kept at kShortestNote at least).
    std::string stretch(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::vector<int>& indices,
                        double seconds);
    // A new note at start, of pitch and duration, at volume (kNewNoteVolume when none).
    std::string add(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, double start, double pitch,
                    double duration, std::optional<double> volume);
    std::string remove(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::vector<int>& indices);
    // Copies of the notes at indices, moved together so the earliest starts at `at` (when none, at
    // the latest end among them: right after them).
    std::string duplicate(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::vector<int>& indices,
                          std::optional<double> at);
    // The events eventsJson (a JSON array of events, as list's "objects" gives them) added, moved
    // together so the earliest starts at `at`.
    std::string paste(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::string& eventsJson, double at);
    // Values set on the notes at indices, by field ("start", "duration", "pitch", "volume").
    std::string set(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::vector<int>& indices,
                    const std::map<std::string, TypedValue>& values);

private:
    struct Target;
    Target target(const std::vector<int>& ids, std::size_t row, std::uint64_t revision, const std::vector<int>& indices);
    // One step of the target's document labelled by what and how many notes; the stack rebuilt
    // and the answer with touched (the objects) by their indices after it.
    template <class Change>
    std::string edit(Target& t, const char* what, std::size_t count, Change&& change);

    OpenDocuments& documents_;
    Stacks& stacks_;
};

}  // namespace corvena::host::serve
