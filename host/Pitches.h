#pragma once
// The two pitches an event may carry: "frequency" in hertz and "pitchF" on fToMD's scale
// (semitones, 69 the A at 440 Hz). Some functions rewrite one and leave the other as it was;
// the readers do not agree on which comes first, so the host says when the two part.

#include <cstddef>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "CorvenaApi/CorvenaObject.h"
#include "CorvenaApi/Function.h"

namespace corvena::host {

// The note nearest pitchF, with its octave (C4 is 60) and sharps, and the cents from it when
// they are not 0: "C4", "F#4 +37¢", "A3 -12¢". "" for a pitch that is no finite number.
std::string noteName(double pitchF);
// The same with the cents to decimals places, trailing zeros dropped ("F#4 +37.125¢" for
// 66.37125 at 3); 0 is noteName.
std::string noteName(double pitchF, int decimals);

// A pitch as the user writes it, on pitchF's scale: a note name with its octave, sharps ("#",
// "♯") or flats ("b", "♭"), and cents after it ("F#4 +37¢", "Eb3", "C4 -12.5 cents", "Bb3+7c");
// a number ("60.37"); or a frequency ("440 Hz"). Case and spaces do not matter. None for
// anything else.
std::optional<double> parsePitch(std::string_view text);
// A change of pitch in semitones: "+12", "-1 st", "+0.5 semitones", "-12¢", "+37 cents", "-7c".
// None for anything else (a signless number too).
std::optional<double> parsePitchOffset(std::string_view text);

// Whether event carries both pitches and they are more than a cent apart.
bool pitchesDisagree(const CorvenaObject& event);

// Which reader takes which pitch first, for a message.
std::string pitchReaders();

// corvena pitch's step: each event of document that carries from ("pitchF" or "frequency")
// gets the other pitch set from it, whatever it held. Answers how many were set.
std::size_t setPitchesFrom(CorvenaObject& document, std::string_view from);

// After an alert of function that speaks of a frequency: when the events of an input carry
// "pitchF" without "frequency", the line that names the step that sets it ("corvena pitch --from
// pitchF DOC"); else "".
std::string pitchStepHint(const Function& function);

// What a run did to the two pitches of the events it changed in place.
class PitchWatch {
public:
    // Remembers both pitches of the events of document that carry both.
    void remember(const CorvenaObject& document);

    struct Changes {
        std::size_t frequency = 0;  // events whose "frequency" the run changed, now apart from "pitchF"
        std::size_t pitchF = 0;     // events whose "pitchF" the run changed, now apart from "frequency"
    };
    // The events of result that the run changed and that now disagree. With sync, each gets the
    // other pitch set from the one that changed ("frequency" when both did), and the counts say
    // how many were set.
    Changes review(const CorvenaObject& result, bool sync) const;

private:
    struct Seen {
        const CorvenaObject* event;
        double frequency, pitchF;
    };
    std::vector<Seen> seen_;  // in the documents' order
};

}  // namespace corvena::host
