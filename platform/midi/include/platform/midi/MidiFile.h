#pragma once
// Standard MIDI files in and out, for the host only (plug-ins never see this service).
//
// Reading and writing are this service's own, each in one pass over the bytes and in process:
// libsmf, which did both before, stopped the whole process (an assertion) on some damaged files,
// walked every track for each event it read and freed what it wrote event by event. This service
// adds what a MIDI file means as notes: note-on and note-off paired into notes, each with the
// channel's pitch bend (through its bend range, set by RPN 0) and program at its start, and times
// in seconds through the file's tempo map. An MPE file's zones (the configuration message, RPN 6
// on channel 1 or 16) are followed: a member's bend range starts at 48 semitones and its
// manager's at 2, a member's note bends by its own bend plus its manager's, and a manager's
// program is its members'.
// Failures are corvena::Failure of kind Input, subject the file's name.

#include <cstdint>
#include <string>
#include <vector>

namespace corvena::midi {

// A tempo: from tick (and seconds) on, a quarter note lasts microsecondsPerQuarter.
struct Tempo {
    std::int64_t tick = 0;
    double seconds = 0;
    int microsecondsPerQuarter = 500000;
};

// A time signature from tick on: numerator / 2^denominatorPower as the file says it, with the
// MIDI clocks per metronome click and the thirty-second notes per quarter.
struct TimeSignature {
    std::int64_t tick = 0;
    double seconds = 0;
    int numerator = 4;
    int denominator = 4;  // the note value itself (4 a quarter), not its power of two
    int clocksPerClick = 24;
    int thirtySecondsPerQuarter = 8;
};

// A key signature from tick on, as the file says it: its sharps (1 to 7) or flats (-1 to -7),
// and whether minor.
struct KeySignature {
    std::int64_t tick = 0;
    double seconds = 0;
    int fifths = 0;
    bool minor = false;
};

// Ticks <-> seconds through a list of tempi (in tick order; none is 120 quarters a minute).
class TempoMap {
public:
    TempoMap(int ticksPerQuarter, std::vector<Tempo> tempi);
    // The time of a tick, in one division of the exact count of microseconds times ticks per
    // quarter: a whole tick lands on the double nearest the exact time (0.15, never
    // 0.15000000000000002), as do the tempi's own seconds.
    double secondsAtTick(double tick) const;
    // The time from one whole tick to another, in the same one division: a note's duration.
    double secondsBetweenTicks(std::int64_t from, std::int64_t to) const;
    // The tick of a time in seconds, not rounded.
    double tickAtSeconds(double seconds) const;
    int ticksPerQuarter() const { return ticksPerQuarter_; }
    const std::vector<Tempo>& tempi() const { return tempi_; }

private:
    int ticksPerQuarter_;
    std::vector<Tempo> tempi_;  // never empty; the first at tick 0
    // Per tempo, its time as microseconds times ticks per quarter, exact: the time in seconds
    // is units / (1e6 * ticksPerQuarter).
    std::vector<std::int64_t> units_;
    std::size_t indexAtTick(double tick) const;
    std::int64_t unitsAtTick(std::int64_t tick) const;
};

// One note of a file.
struct Note {
    double start = 0;     // seconds, through the tempo map
    double duration = 0;  // seconds
    int key = 60;
    int velocity = 64;    // of the note-on, 1..127
    int channel = 0;      // 0..15
    int track = 1;        // from 1, in file order
    int program = 0;      // the channel's program at the start (0 until one is set)
    double bend = 0;      // the channel's bend at the start, in semitones
    double endBend = 0;   // the bend when the note ends; differs from bend when it moved meanwhile
    bool released = true; // false: never released, it ends at its track's end
};

struct Sequence {
    int format = 1;
    int ticksPerQuarter = 960;
    std::vector<std::string> trackNames;  // one per track, "" for a track without a name
    std::vector<Note> notes;              // by start; equal starts in file order
    std::vector<Tempo> tempi;             // in file order (a file without any: empty)
    std::vector<TimeSignature> timeSignatures;
    std::vector<KeySignature> keySignatures;  // in tick order; none beyond seven sharps or flats
};

// Reads the file's bytes; name heads a failure. Format 0 or 1 with a ticks-per-quarter
// division only: a file that is no MIDI file, a format-2 file, a SMPTE division, a truncated or
// damaged file are refused (Failure, kind Input, one reason); so is a key signature of other than
// two bytes, while one beyond seven sharps or flats, or of a mode neither 0 (major) nor 1 (minor),
// is passed over. Overlapping notes of one key on one channel of a track pair first on with
// first off; a note-on of velocity 0 is a note-off.
Sequence readSequence(const std::string& bytes, const std::string& name);
// The file at path, as readSequence (a file that cannot be read: its reason).
Sequence readSequenceFile(const std::string& path);

// One channel message (or nothing else) at a time in seconds, for a track of a score.
struct Message {
    double seconds = 0;
    int track = 1;  // from 1; track 1 also holds the tempo map
    std::uint8_t status = 0x90;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

// What a file to write holds. Messages at equal times keep their order.
struct Score {
    int ticksPerQuarter = 960;
    std::vector<std::string> trackNames;  // one per track; a track's name event when not empty
    std::vector<Tempo> tempi;             // by seconds; their ticks are computed when written
    std::vector<TimeSignature> timeSignatures;  // by seconds; likewise
    std::vector<KeySignature> keySignatures;    // by seconds; likewise
    std::vector<Message> messages;
};

// The score as the bytes of a format-1 file (times rounded to the nearest tick through the
// score's tempo map; every event with its status byte, no running status). Failure of kind
// Output, subject name, for what the format cannot hold: more than 65535 tracks or 32767 ticks
// per quarter, a message that is no channel message (status outside 0x80..0xef), an event
// beyond tick 0x3fffffff, or more than 0x0fffffff ticks between two events of a track.
std::string writeSequence(const Score& score, const std::string& name);

}  // namespace corvena::midi
