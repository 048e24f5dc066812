#pragma once
// Events in seconds laid out as a score: seconds become quarter notes through a tempo map,
// starts and ends are quantised to a grid, notes that start and end together become chords, and
// chords that overlap go to voices of their own (four to a staff, more staves when they run out).
// The step before MusicXML is written, kept apart so that it can be tested alone. Ticks are
// divisions of a quarter note (MusicXML's <divisions>), chosen so that both the grid and the bar
// are whole numbers of them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvena::host::score {

// A quantising grid: 1/N of a whole note, N a power of two from 1 to 256, or three times one
// from 3 to 192 (the triplets: 1/12 is the triplet eighth).
struct Grid {
    int denominator = 16;
};
// The grid of "1/N"; none (and why) when the text names no grid.
std::optional<Grid> gridOf(std::string_view text, std::string* why = nullptr);

struct TimeSignature {
    int beats = 4;
    int beatType = 4;  // a power of two from 1 to 64
};
std::optional<TimeSignature> timeSignatureOf(std::string_view text, std::string* why = nullptr);
inline bool operator==(TimeSignature a, TimeSignature b) { return a.beats == b.beats && a.beatType == b.beatType; }

// A key: its place on the circle of fifths (-7 seven flats to 7 seven sharps), and whether minor.
struct Key {
    int fifths = 0;
    bool minor = false;
};
// The key of "-3" (fifths) or of a name: a letter, # or b, and m for minor ("Eb", "F#", "Cm").
std::optional<Key> keyOf(std::string_view text, std::string* why = nullptr);

// A time signature from a time on (seconds), as a MIDI file or a score changes it.
struct TimeChange {
    double seconds = 0;
    TimeSignature time;
};

// The signature in force from a measure on (0-based).
struct MeasureTime {
    std::int64_t measure = 0;
    TimeSignature time;
};

// A key from a time on (seconds), as a MIDI file or a score changes it.
struct KeyChange {
    double seconds = 0;
    Key key;
};

// The key in force from a measure on (0-based).
struct MeasureKey {
    std::int64_t measure = 0;
    Key key;
};

// Tempo from a time on: beats (quarter notes) per minute.
struct TempoChange {
    double seconds = 0;
    double bpm = 60;
};

// Seconds <-> quarter notes through tempo changes (in time order, the first from 0; before a
// change that comes later than 0, the first change's tempo holds).
class TempoMap {
public:
    explicit TempoMap(std::vector<TempoChange> changes);
    double quartersAt(double seconds) const;
    double secondsAt(double quarters) const;
    const std::vector<TempoChange>& changes() const { return changes_; }

private:
    std::vector<TempoChange> changes_;
    std::vector<double> quartersOf_;  // the quarter at which each change falls
};

// One event to lay out: times in seconds, pitches on the MIDI scale (60 middle C).
struct SourceNote {
    double start = 0, duration = 0;
    double pitch = 60, endPitch = 60;
    bool glissando = false;
    double volume = 0;
    bool hasVolume = false;
    std::string part;  // the part it belongs to ("" for the one part of a document without tracks)
};

struct LaidNote {
    double pitch = 60, endPitch = 60;
    bool glissando = false;
    double volume = 0;
    bool hasVolume = false;
};

// Notes that start and end on the same ticks, in one voice of a part.
struct Chord {
    std::int64_t start = 0, end = 0;  // ticks
    int voice = 0;                     // 0-based within the part; staff = voice / kVoicesPerStaff
    std::vector<LaidNote> notes;       // lowest pitch first
};

inline constexpr int kVoicesPerStaff = 4;

struct LaidPart {
    std::string name;
    std::vector<Chord> chords;  // by start, then voice
    int voices = 1;
    int staves = 1;
    std::vector<bool> bassClef;  // per staff: the notes on it lie mostly below middle C
};

struct TempoMark {
    std::int64_t tick = 0;
    double bpm = 60;
};

struct Layout {
    int divisions = 4;           // ticks per quarter note
    std::int64_t step = 1;       // ticks per grid step
    std::int64_t measureTicks = 16;  // the first bar's
    std::int64_t measures = 1;
    TimeSignature time;              // the first
    std::vector<MeasureTime> times;  // each signature from the measure it starts, the first at 0
    std::vector<std::int64_t> barStarts;  // the tick each measure starts, and after the last the end
    Grid grid;
    std::vector<TempoMark> tempi;  // the first at tick 0
    std::vector<LaidPart> parts;   // in the order their first notes come in the input
    // What the grid moved: the starts and ends it moved (by more than a microsecond), the
    // furthest (seconds and quarters), and notes it made a step long because both ends met.
    std::size_t movedTimes = 0;
    double maxMovedSeconds = 0, maxMovedQuarters = 0;
    std::size_t lengthened = 0;
};

// later: the signatures after the first, in any order. One that falls inside a bar starts with
// the next bar line (the bars before it stay whole); one equal to the signature in force is none.
Layout layOut(const std::vector<SourceNote>& notes, const TempoMap& tempo, TimeSignature time, Grid grid,
              const std::vector<TimeChange>& later = {});

// The measures of key changes in layout, laid out through tempo: each change from the first bar
// line at or after its time on the grid (as a time signature moves), in time order; of two that
// reach one bar line, the later; one after the last bar, none.
std::vector<MeasureKey> keyMeasures(const Layout& layout, const TempoMap& tempo, const std::vector<KeyChange>& changes);

// A note value that MusicXML writes: a type ("quarter"), dots, and whether it is a triplet one
// (three in the time of two). ticks is its length at the layout's divisions.
struct NoteValue {
    std::int64_t ticks = 0;
    const char* type = "quarter";
    int dots = 0;
    bool triplet = false;
};
// ticks as note values to be tied, longest first (plain values before triplet ones), each a
// whole number of ticks at divisions per quarter; none when ticks has no such sum (never for a
// multiple of the grid's step).
std::vector<NoteValue> noteValuesOf(std::int64_t ticks, int divisions);

// One line saying what the grid moved ("the grid 1/16 moved 3 of 20 starts and ends, by 12 ms
// (0.05 quarter) at most"); empty when it moved nothing.
std::string movedLine(const Layout& layout, std::size_t notes);

}  // namespace corvena::host::score
