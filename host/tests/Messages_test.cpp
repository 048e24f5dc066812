// The command's messages as they reach a terminal: text from outside with its control bytes
// escaped.

#include <gtest/gtest.h>

#include "Messages.h"

namespace {

TEST(Printable, EscapesControlBytesAndIllFormedUtf8AndNothingElse) {
    using corvena::host::printable;
    struct Case {
        std::string text, printed;
    };
    for (const Case& c : {
             Case{"plain text, \"quoted\", a\\b", "plain text, \"quoted\", a\\b"},
             Case{"caf\xC3\xA9 \xE2\x99\xAA \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x99\xAA \xF0\x9F\x8E\xB5"},  // UTF-8 stays
             Case{"\x1b[31mred\x1b[0m", "\\u001b[31mred\\u001b[0m"},
             Case{"\x1b]0;title\x07", "\\u001b]0;title\\u0007"},
             Case{"two\nlines\r\tand\b\f", "two\\nlines\\r\\tand\\b\\f"},
             Case{std::string("nul\0here", 8), "nul\\u0000here"},
             Case{"del\x7f", "del\\u007f"},
             Case{"c1 \xC2\x9B" "2J", "c1 \\u009b2J"},  // U+009B, the one-byte CSI
             Case{"lone \x9B" "2J \xC3", "lone \\x9B2J \\xC3"},
             Case{"overlong \xC0\xAF surrogate \xED\xA0\x80", "overlong \\xC0\\xAF surrogate \\xED\\xA0\\x80"},
         })
        EXPECT_EQ(printable(c.text), c.printed) << c.printed;
}

}  // namespace
