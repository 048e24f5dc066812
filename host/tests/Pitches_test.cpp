// The names of the pitches the editor's pitch rows show.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
