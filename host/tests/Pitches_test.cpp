// The names of the pitches the editor's pitch rows show.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "Pitches.h"

namespace {

TEST(NoteName, NearestNoteWithItsOctaveAndTheCentsFromIt) {
    struct Case {
        double pitchF;
        const char* name;
    };
    for (const Case& c : {
             Case{60, "C4"},
             Case{69, "A4"},
             Case{66.37, "F#4 +37\u00a2"},
             Case{65.88, "F#4 -12\u00a2"},      // below the note: the cents below it
             Case{66.51, "G4 -49\u00a2"},       // past the half: the note over it
             Case{60.996, "C#4"},               // to the nearest cent first
             Case{59.5, "C4 -50\u00a2"},        // a half rounds up
             Case{0, "C-1"},
             Case{-1, "B-2"},                   // below the scale's 0 the octaves go on
             Case{-0.3, "C-1 -30\u00a2"},
             Case{127, "G9"},
             Case{std::nan(""), ""},
             Case{std::numeric_limits<double>::infinity(), ""},
         })
        EXPECT_EQ(corvena::host::noteName(c.pitchF), c.name) << c.pitchF;
}

TEST(NoteName, CentsToTheDecimalsAsked) {
    struct Case {
        double pitchF;
        int decimals;
        const char* name;
    };
    for (const Case& c : {
             Case{66.37125, 3, "F#4 +37.125\u00a2"},
             Case{66.37125, 1, "F#4 +37.1\u00a2"},
             Case{66.3712, 3, "F#4 +37.12\u00a2"},   // trailing zeros dropped
             Case{60.0000004, 3, "C4"},               // within the places shown: the note alone
             Case{59.99951, 3, "C4 -0.049\u00a2"},
             Case{65.4999996, 3, "F#4 -50\u00a2"},    // to the places first, then the nearest note (a half up)
             Case{-0.30001, 2, "C-1 -30\u00a2"},
         })
        EXPECT_EQ(corvena::host::noteName(c.pitchF, c.decimals), c.name) << c.pitchF << " " << c.decimals;
}

TEST(ParsePitch, NamesWithCentsNumbersAndFrequencies) {
    struct Case {
        const char* text;
        std::optional<double> pitch;
    };
    for (const Case& c : {
             Case{"C4", 60},
             Case{"F#4 +37\u00a2", 66.37},
             Case{"f#4+37c", 66.37},
             Case{"Eb3", 51},
             Case{"Bb3 -12.5 cents", 57.875},
             Case{"B\u266d3", 58},
             Case{"C\u266f4 \u22125\u00a2", 60.95},
             Case{"Cb4", 59},                       // a flat of C is the B below it
             Case{"B#3", 60},
             Case{"C-1", 0},
             Case{"C-1 -30\u00a2", -0.3},
             Case{"  A4  ", 69},
             Case{"60.37", 60.37},
             Case{"440 Hz", 69},
             Case{"880hz", 81},
             Case{"H4", std::nullopt},
             Case{"C", std::nullopt},               // an octave is needed
             Case{"C4 37", std::nullopt},           // cents need their sign
             Case{"C4 +37 Hz", std::nullopt},
             Case{"+12", std::nullopt},             // an offset, not a pitch
             Case{"0 Hz", std::nullopt},
             Case{"", std::nullopt},
             Case{"60.37.1", std::nullopt},
         }) {
        const auto got = corvena::host::parsePitch(c.text);
        ASSERT_EQ(got.has_value(), c.pitch.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.pitch, 1e-9) << c.text;
        }
    }
}

TEST(ParsePitch, OffsetsInSemitonesOrCents) {
    struct Case {
        const char* text;
        std::optional<double> semitones;
    };
    for (const Case& c : {
             Case{"+12", 12},
             Case{"-1 st", -1},
             Case{"+0.5 semitones", 0.5},
             Case{"-12\u00a2", -0.12},
             Case{"+37.5 cents", 0.375},
             Case{"\u22127c", -0.07},
             Case{"12", std::nullopt},              // no sign: a pitch, not an offset
             Case{"+F#4", std::nullopt},
             Case{"+12 Hz", std::nullopt},
         }) {
        const auto got = corvena::host::parsePitchOffset(c.text);
        ASSERT_EQ(got.has_value(), c.semitones.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.semitones, 1e-12) << c.text;
        }
    }
}

TEST(NoteName, ReadsBackWhatItWrites) {
    for (double pitch = 20; pitch < 110; pitch += 0.731337)
        for (const int decimals : {0, 3}) {
            const auto back = corvena::host::parsePitch(corvena::host::noteName(pitch, decimals));
            ASSERT_TRUE(back) << pitch;
            EXPECT_NEAR(*back, pitch, 0.5 * std::pow(10.0, -decimals) / 100 + 1e-9) << pitch;
        }
}

}  // namespace
