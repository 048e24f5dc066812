// The rulers' stroke text (what each character draws and how far it advances) and the marks of a
// pitch ruler.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Rulers.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/RecordingContext.h"

namespace {

using corvena::host::strokeText;
using corvena::host::strokeTextWidth;

// The strokes text draws, and its width as strokeText answers it.
std::pair<std::size_t, float> drawn(const std::string& text) {
    ns::RecordingContext record;
    ns::ContextScope scope(record);
    const float width = strokeText(text, 0, 0, 12);
    return {record.strokes().size(), width};
}

TEST(StrokeText, LettersSharpsAndTheMiddleDotDrawAndOtherCharactersLeaveASpace) {
    struct Case {
        std::string text;
        std::size_t strokes;
    };
    for (const Case& c : {
             Case{"0", 1}, Case{"-1.5", 5}, Case{"s", 1},  // the ruler's own
             Case{"A", 2}, Case{"a", 2}, Case{"H", 3}, Case{"x", 2}, Case{"Z", 1},
             Case{"#", 4}, Case{"\u00b7", 1}, Case{"C#4", 7}, Case{"\u00a2", 2}, Case{"F#4 +37\u00a2", 15},
             Case{" ", 0}, Case{":", 0}, Case{"\u00e9", 0},
         }) {
        SCOPED_TRACE(c.text);
        const auto [strokes, width] = drawn(c.text);
        EXPECT_EQ(strokes, c.strokes);
        EXPECT_FLOAT_EQ(width, strokeTextWidth(c.text, 12));
    }
    // A small capital is narrower than its capital; the middle dot's two bytes advance as one
    // character; the time ruler's "s" keeps its width.
    EXPECT_LT(strokeTextWidth("aa", 12), strokeTextWidth("AA", 12));
    EXPECT_FLOAT_EQ(strokeTextWidth("a\u00b7b", 12), strokeTextWidth("a-b", 12) - strokeTextWidth("-", 12) + strokeTextWidth("\u00b7", 12));
    EXPECT_FLOAT_EQ(strokeTextWidth("\u00b7", 12), strokeTextWidth("0", 12));
    EXPECT_FLOAT_EQ(strokeTextWidth("s", 12), strokeTextWidth("0", 12));
    EXPECT_FLOAT_EQ(strokeTextWidth("\u00a2", 12), strokeTextWidth("0", 12));
}

// A pitch ruler's marks: notes at whole semitones while a semitone is narrow, then cents between
// them, every mark at its place on the scale.
TEST(PitchTicks, NameNotesAtWholeSemitonesThenCentsOnceASemitoneHoldsTwoMarks) {
    struct Case {
        const char* what;
        double low, high, pixelsPerSemitone;
        std::vector<std::string> labels;
    } cases[] = {
        {"a semitone of 20 px: every other one", 60, 66, 20, {"C4", "D4", "E4", "F#4"}},
        {"of 12 px: every third", 59.5, 70, 12, {"C4", "D#4", "F#4", "A4"}},
        {"of 3 px: octaves", 40, 90, 3, {"C3", "C4", "C5", "C6"}},
        {"of 40 px: every one, no cents (a second mark would be 20 px off)", 60, 62, 40, {"C4", "C#4", "D4"}},
        {"of 100 px: quarter tones", 60, 61, 100, {"C4", "C#4 -50\u00a2", "C#4"}},
        {"of 400 px: tenths of a semitone", 61.25, 61.5, 400, {"C#4 +30\u00a2", "C#4 +40\u00a2", "D4 -50\u00a2"}},
        {"below MIDI 0", -13, -9, 40, {"B-3", "C-2", "C#-2", "D-2", "D#-2"}},
        {"no scale", 60, 70, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ticks = corvena::host::pitchTicks(c.low, c.high, c.pixelsPerSemitone, 35);
        std::vector<std::string> labels;
        for (const auto& t : ticks) {
            labels.push_back(t.label);
            EXPECT_NEAR(t.at, (t.value - c.low) * c.pixelsPerSemitone, 1e-3);
        }
        EXPECT_EQ(labels, c.labels);
    }
}

}  // namespace
