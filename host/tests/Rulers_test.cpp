// The rulers' stroke text: what each character draws and how far it advances.

#include <gtest/gtest.h>

#include <string>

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
             Case{"#", 4}, Case{"\u00b7", 1}, Case{"C#4", 7},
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
}

}  // namespace
