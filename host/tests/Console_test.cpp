// The console's progress line: a bar for counted work, the time for the rest, cut to the width.

#include <gtest/gtest.h>

#include "Console.h"

using corvena::host::ConsoleMainController;

TEST(Console, TheProgressLineIsABarOrTheTimeAndFitsTheWidth) {
    struct {
        const char* title;
        int percent;
        long seconds;
        std::size_t columns;
        const char* line;
    } cases[] = {
        {"render: x.wav", 0, 3, 80, "render: x.wav [........................]   0%"},
        {"render: x.wav", 50, 3, 80, "render: x.wav [############............]  50%"},
        {"render: x.wav", 100, 3, 80, "render: x.wav [########################] 100%"},
        {"render: x.wav", 140, 3, 80, "render: x.wav [########################] 100%"},
        {"Group_Minus: running", -1, 7, 80, "Group_Minus: running 7 s"},
        {"Group_Minus: reading a-very-long-name.json", -1, 12, 30, "Group_Minus: reading ... 12 s"},
        {"Group_Minus", -1, 1, 4, " 1 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConsoleMainController::progressLine(c.title, c.percent, c.seconds, c.columns), c.line) << c.title;
}
