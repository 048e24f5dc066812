#pragma once
// Event documents <-> MIDI, for corvena import, export and render.
//
// An event's pitch ("pitchF", else `fToMD:` of "frequency") sounds as the nearest key plus a
// pitch bend, each sounding note on a channel of its own: a rotation over the fifteen melodic
// channels (all but 10, the drums, which keep an imported drum note), every channel's bend range
// announced by RPN 0 at time 0. A glissando ("frequencyB" with "glissandoDirection") is a bend
// ramp from its first to its second pitch, a bend every 10 ms. "volume" in decibels to velocity
// by the inverse of the import's rule: volume = 20 * log10(velocity / 127).
//
// In MPE mode (ChannelMapping::Mpe) the channels are a lower zone instead: channel 1 its manager
// (the zone's program and a bend range of 2), the fifteen others its members, each member's bend
// range announced by RPN 0 after the MPE configuration message, one sounding note a member.

#include <string>
#include <vector>

#include "CorvenaApi/CorvenaObject.h"
#include "platform/midi/MidiFile.h"

namespace corvena::host {

// The document's name and the keys that carry a file's tempo map through a document.
inline constexpr const char* kTicksPerQuarterKey = "ticksPerQuarter";
inline constexpr const char* kTempoChangesKey = "tempoChanges";      // list of {"start", "microsecondsPerQuarter"}
inline constexpr const char* kTimeSignaturesKey = "timeSignatures";  // list of {"start", "numerator", ...}
inline constexpr const char* kKeySignaturesKey = "keySignatures";    // list of {"start", "fifths", "mode"}

// A key signature a document keeps under "keySignatures": its start in seconds (0 when it has
// none), its fifths (-7 to 7) and whether it is minor ("mode": "minor").
struct DocumentKey {
    double start = 0;
    int fifths = 0;
    bool minor = false;
};
// The document's key signatures in its order; those without whole fifths of -7 to 7, or with a
// start that is no finite number, left out. None when it keeps none.
std::vector<DocumentKey> documentKeys(const CorvenaObject& document);

struct Performance {
    midi::Score score;   // track 1: the tempo map (tempi, time and key signatures) and the bend ranges; then one track per "track"
    double bendRange = 0;  // semitones either way
    // Events not played, by why:
    int skipped = 0;           // neither "pitchF" nor "frequency"
    int pitchNotANumber = 0;   // a pitch that is no finite number (NaN, infinite, a frequency of 0 or less)
    int outOfReach = 0;        // a pitch beyond a key of 0..127 plus the bend range either way
    int tooWide = 0;           // a glissando wider than the bend range twice over (no one key reaches both ends)
    int timeNotANumber = 0;    // a "start" or "duration" that is no finite number
    int negativeStart = 0;
    int negativeDuration = 0;
    // Played, but not quite as written:
    int shared = 0;            // notes that sounded on a channel still held by another (over 15 at once)
    int apart = 0;             // events whose "pitchF", which sounds, is more than a cent from their "frequency"
    int coarseRamps = 0;       // glissandi so long that their bends are further apart than kRampStep
};

// The bends of a glissando: one every kRampStep seconds, at most kMaxRampBends for one note (a
// longer glissando bends at an even, coarser step), so that no note makes more events than a
// bend ramp can tell apart.
inline constexpr double kRampStep = 0.01;
inline constexpr long kMaxRampBends = 16384;

// The bend range export announces unless told otherwise, and render always uses: wide enough for
// a glissando of four octaves, a bend step of 0.6 cent.
inline constexpr double kDefaultBendRange = 48;

// How notes take their channels.
enum class ChannelMapping {
    Rotation,  // the fifteen melodic channels in turn, each with its own program and bend range
    Mpe,       // an MPE lower zone: manager channel 1, members 2..16
};

// The MPE lower zone as export writes it: channel 1 (index 0) its manager, with a bend range of
// kMpeManagerBendRange; fifteen member channels.
inline constexpr int kMpeManagerChannel = 0;
inline constexpr int kMpeMemberChannels = 15;
inline constexpr double kMpeManagerBendRange = 2;

// The events of document as channel messages on per-note channels. bendRange in semitones
// (0 < range <= 127): every channel's under the rotation, the members' under MPE.
Performance performanceOfDocument(const CorvenaObject& document, double bendRange,
                                  ChannelMapping mapping = ChannelMapping::Rotation);
// One line on standard error for each kind of loss (events skipped, by why; shared channels;
// pitches apart; coarser ramps), headed
// "corvena: COMMAND:"; nothing when none.
void reportLosses(const Performance& performance, const std::string& command);

// The velocity of a volume in decibels (absent: 0 dB, 127), 1..127; and back.
int velocityForVolume(double decibels);
double volumeForVelocity(int velocity);

// The sequence as an event document named name: one event per note, in start order.
ObjectRef documentOfSequence(const midi::Sequence& sequence, const std::string& name, double a4);

}  // namespace corvena::host
