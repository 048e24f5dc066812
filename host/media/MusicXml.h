#pragma once
// Event documents <-> MusicXML 4.0 (score-partwise; score-timewise read too), for corvena export and import, keeping every
// cent: a pitch is written as the nearest letter with a decimal <alter> carrying the rest exactly
// (62.37 is D with alter 0.37), with the nearest standard accidental beside it for the eye
// (quarter-tone signs, arrows for the eighth tones between). A glissando is a <slide> to its end
// pitch, written by the next note when that note starts there, else by a grace note; loudness is
// each note's dynamics attribute (exact) and a mark (pp to ff) where the nearest mark changes.
// Both sides use pugixml; .mxl (the compressed form) goes through libzip.

#include <string>
#include <string_view>

#include "CorvenaApi/CorvenaObject.h"
#include "media/ScoreLayout.h"

namespace corvena::host::musicxml {

// -- Writing ------------------------------------------------------------------------------------

struct WriteOptions {
    bool centsText = false;  // the cents written over each note that has them, for readers that ignore <alter>
    bool dynamics = true;    // loudness as dynamics marks and the notes' dynamics attribute
    score::Key key;          // the <key> written first, and the pitches spelt by it until a change
    // The changes of key after it, each from its measure (as score::keyMeasures places them, in
    // measure order): a <key> where its bar starts, and the notes that start from there spelt by
    // it (a note tied over the bar line keeps its letter). One at measure 0 is the first key; one
    // equal to the key in force is none.
    std::vector<score::MeasureKey> keyChanges;
};

// How a pitch is written: the nearest letter (C..B), its octave (4 from middle C), the alter in
// semitones (the pitch less the letter's natural) and the accidental nearest that alter.
struct Spelling {
    char step = 'C';
    int octave = 4;
    double alter = 0;
    const char* accidental = "natural";
};
Spelling spell(double pitch);
// Spelt in the key of fifths (-7 to 7): the nearest semitone by its letter in the key (E-flat in
// E-flat major, D-sharp in E major), one outside the key as a flat in a flat key and a sharp in a
// sharp key; the alter the exact rest from that letter's natural. The key of 0 is spell(pitch).
Spelling spell(double pitch, int fifths);
// The alter the key of fifths gives letter (step): 1, -1 or 0.
int keyAlter(char step, int fifths);
// The alter an accidental stands for (sharp 1, quarter-flat -0.5, natural-up 0.25); NaN for a
// name that is no accidental known here.
double alterOfAccidental(std::string_view name);

// The marks written, pp to ff, and their volumes in decibels (20 log10(velocity / 127) of the
// velocities notation programs play them at).
struct DynamicMark {
    const char* name;
    int velocity;
};
const DynamicMark& nearestMark(double volume);

// One line saying which notes readers will lose cents of: those between semitones (whole-semitone
// readers), and of those, the ones between quarter tones; empty when every note is on a semitone.
std::string readersLine(const score::Layout& layout, bool centsText);

// The layout as a MusicXML document titled title.
std::string musicXmlOf(const score::Layout& layout, const std::string& title, const WriteOptions& options);

// What a document's events become before layout: those that cannot be written are counted by why.
struct Gathered {
    std::vector<score::SourceNote> notes;
    std::size_t noPitch = 0, notANumber = 0, negative = 0, beyondOctaves = 0;
};
Gathered gatherNotes(const CorvenaObject& document);
// The tempo of document: bpm when above 0, else its "tempoChanges" (a MIDI import's), else 60.
score::TempoMap tempoOf(const CorvenaObject& document, double bpm);
// Its time signatures ("timeSignatures": those of a known kind, at a time of 0 or more), in time
// order; and the first of them, else 4/4.
std::vector<score::TimeChange> timesOf(const CorvenaObject& document);
score::TimeSignature timeOf(const CorvenaObject& document);
// Its keys ("keySignatures", as an import keeps them: each its "start", "fifths" -7 to 7 and
// "mode" "minor" or another; those of no whole fifths or no finite time left out), in time order
// (those of one time as listed).
std::vector<score::KeyChange> keysOf(const CorvenaObject& document);

// The bytes of an .mxl archive holding xml as the score named name (inside: META-INF/container.xml).
std::string mxlOf(const std::string& xml, const std::string& name);

// -- Reading ------------------------------------------------------------------------------------

struct ReadReport {
    std::size_t graceNotes = 0;   // grace notes that end no slide: not read (no time of their own)
    std::size_t cueNotes = 0;     // cue notes: not read
    std::size_t unpitched = 0;    // percussion notes without a pitch
    std::size_t repeats = 0;      // repeat barlines and endings: read once, not unfolded
    std::size_t badTempi = 0;     // tempi of 0 or less, or no number: the one before holds
};

// The score in bytes (MusicXML text, or an .mxl archive by its first bytes) as an event document
// named name: its tempi, time signatures and the first part's keys kept ("tempoChanges",
// "timeSignatures", "keySignatures"). Failure (Input) for XML that is damaged, with its line and
// column, or neither score-partwise nor score-timewise, or a value no reader could take (a
// duration beyond reach), with its place.
ObjectRef documentOfMusicXml(std::string_view bytes, const std::string& subject, const std::string& name, double a4,
                             ReadReport* report = nullptr);
// The one line saying what was not read ("3 grace notes not read (no time of their own); ..."); empty for none.
std::string unreadLine(const ReadReport& report);

// Whether bytes open like a MusicXML file or an .mxl archive.
bool looksLikeMusicXml(std::string_view head);

}  // namespace corvena::host::musicxml
