// The text stand-ins: whole files as ASCII, the scanner, numbers read from text, lines.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include <cmath>
#include <limits>

#include "CorvenaTesting/Testing.h"
#include "platform/text/Files.h"
#include "platform/text/Lines.h"
#include "platform/text/Scanner.h"

using namespace ns;

namespace {

// Checks how text is read from a file and turned into numbers, scanned pieces and lines, largely
// through tables of short inputs with their expected results. Number reading comes in two
// strengths: one takes the number a text starts with and falls back to zero, the other takes the
// whole text or gives no value. The scanner checks depend on the order of their calls, because
// each successful scan moves the location from which the next one starts.
TEST(ASCIIFile, ReadsPlainTextWhole) {
    const std::string path = corvena::test::temporaryDirectory() + "/plain.txt";
    corvena::test::writeFile(path, "1, 60;\r\n2, 62;\n");
    corvena::Error error;
    const auto text = stringWithContentsOfFileASCII(path, &error);
    ASSERT_TRUE(text);
    // The "\r\n" must come back unchanged: reading translates no line ends, so telling their kinds
    // apart is left to the line functions.
    EXPECT_EQ(*text, "1, 60;\r\n2, 62;\n");
}

TEST(ASCIIFile, RefusesWithThePathAndTheReason) {
    const std::string folder = corvena::test::temporaryDirectory();
    // The "z" also ends the hex escape, being no hex digit. "ab" fills offsets 0 and 1, hence
    // offset 2 in the reason.
    corvena::test::writeFile(folder + "/latin.txt", "ab\xE9z");
    struct Case {
        std::string path, reason;
    };
    // The last two reasons are the system's own wording. A directory needs its own case because on
    // Linux it can be opened for reading and fails only at the read.
    for (const Case& c : {Case{folder + "/latin.txt", "byte 0xE9 at offset 2 is not ASCII"},
                          Case{folder + "/missing.txt", "No such file or directory"},
                          Case{folder, "Is a directory"}}) {
        // A fresh error for each case, so that fields left by the one before cannot satisfy the
        // checks.
        corvena::Error error;
        EXPECT_FALSE(stringWithContentsOfFileASCII(c.path, &error)) << c.path;
        EXPECT_EQ(error.kind, corvena::ErrorKind::Input);
        EXPECT_EQ(error.subject, c.path);
        EXPECT_EQ(error.reason, c.reason);
        EXPECT_EQ(error.message(), c.path + ": " + c.reason);
    }
}

struct NumberCase {
    const char* text;
    // Counted from the first character, sign included: 4 for "-2.5".
    std::size_t length;  // of the decimal number at the start
    double value;        // doubleValueOfString
    // Takes the leading digits only, so "-2.5" gives -2 and "1e3" gives 1 where the double is
    // 1000. Values beyond an int stop at its limits.
    int integer;         // intValueOfString
    // googletest finds this by argument lookup and shows the text in failures; without it the
    // struct would be printed as raw bytes.
    friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class LeadingNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LeadingNumber, ReadsAsThePlatformDoes) {
    const auto& c = GetParam();
    EXPECT_EQ(decimalNumberLength(c.text), c.length);
    EXPECT_DOUBLE_EQ(doubleValueOfString(c.text), c.value);
    EXPECT_EQ(intValueOfString(c.text), c.integer);
}

// An exponent counts only with digits after it, so "1e" has length 1. "nan", "inf" and "0x10" are
// what strtod would read further than is wanted here.
INSTANTIATE_TEST_SUITE_P(Texts, LeadingNumber, ::testing::Values(
    NumberCase{"60", 2, 60, 60}, NumberCase{"-2.5", 4, -2.5, -2}, NumberCase{"+3", 2, 3, 3},
    NumberCase{".5", 2, 0.5, 0}, NumberCase{"5.", 2, 5, 5}, NumberCase{"1e3", 3, 1000, 1},
    NumberCase{"1e", 1, 1, 1}, NumberCase{"2E-2x", 4, 0.02, 2}, NumberCase{"12abc", 2, 12, 12},
    NumberCase{"abc", 0, 0, 0}, NumberCase{"", 0, 0, 0}, NumberCase{"-", 0, 0, 0}, NumberCase{".", 0, 0, 0},
    NumberCase{"nan", 0, 0, 0}, NumberCase{"inf", 0, 0, 0}, NumberCase{"0x10", 1, 0, 0},
    NumberCase{"99999999999", 11, 99999999999.0, 2147483647}, NumberCase{"-99999999999", 12, -99999999999.0, -2147483647 - 1}),
    [](const auto& info) {
        // The text itself, its signs and points spelt out: "minus2dot5"; "empty" for "".
        std::string name;
        // googletest allows only letters, digits and underscores in a test name, and each name
        // once in the suite.
        for (const char* p = info.param.text; *p; ++p) {
            if (*p == '-') name += "minus";
            else if (*p == '+') name += "plus";
            else if (*p == '.') name += "dot";
            else name += *p;
        }
        return name.empty() ? std::string("empty") : name;
    });

TEST(LeadingNumber, PassesOverWhiteSpaceFirst) {
    EXPECT_DOUBLE_EQ(doubleValueOfString(" \t\n0.01"), 0.01);
    EXPECT_EQ(intValueOfString("  -7 "), -7);
    EXPECT_EQ(decimalNumberLength(" 7"), 0u) << "the bare length test skips nothing";
}

// A whole text as a number, as a dialog's number field is checked: one decimal number, white
// space around it at most.
TEST(WholeNumber, IsOneDecimalNumberWithWhiteSpaceAroundAtMost) {
    struct Case {
        const char* text;
        std::optional<double> number;
        // Stricter than a whole-valued number: "1e3" is the number 1000 but no integer, and
        // 2147483648 is refused, not held at the limit. Twenty digits with leading zeros still
        // pass, so length does not decide the range.
        std::optional<int> integer;
    };
    const std::optional<double> none;
    for (const Case& c : {Case{"60", 60, 60}, Case{" 1.5 ", 1.5, std::nullopt}, Case{"\t-7\n", -7, -7}, Case{"+3", 3, 3},
                          Case{"1e3", 1000, std::nullopt}, Case{"007", 7, 7}, Case{"2147483647", 2147483647.0, 2147483647},
                          Case{"-2147483648", -2147483648.0, -2147483647 - 1}, Case{"2147483648", 2147483648.0, std::nullopt},
                          Case{"00000000000000000001", 1, 1}, Case{"", none, std::nullopt}, Case{"  ", none, std::nullopt},
                          Case{"abc", none, std::nullopt}, Case{"nan", none, std::nullopt}, Case{"inf", none, std::nullopt},
                          Case{"0x10", none, std::nullopt}, Case{"1.5 kg", none, std::nullopt}, Case{"1 2", none, std::nullopt},
                          Case{"1e", none, std::nullopt}, Case{"-", none, std::nullopt}}) {
        EXPECT_EQ(numberOfWholeString(c.text), c.number) << '"' << c.text << '"';
        EXPECT_EQ(integerOfWholeString(c.text), c.integer) << '"' << c.text << '"';
    }
    // Beyond a double it is a number still, read as the platform reads it: infinite.
    ASSERT_TRUE(numberOfWholeString("1e400"));
    EXPECT_TRUE(std::isinf(*numberOfWholeString("-1e400")));
}

TEST(Scanner, PassesUpToAndOverAString) {
    NSScanner s("1, 60 64;\n2, 62;\n");
    std::string passed;
    EXPECT_TRUE(s.scanUpToStringIntoString(", ", &passed));
    EXPECT_EQ(passed, "1");
    EXPECT_FALSE(s.scanUpToStringIntoString(", ")) << "the stop stands at the location";
    EXPECT_TRUE(s.scanStringIntoString(", "));
    float v = 0;
    EXPECT_TRUE(s.scanFloat(&v));
    EXPECT_EQ(v, 60.0f);
    EXPECT_TRUE(s.scanFloat(&v));
    EXPECT_EQ(v, 64.0f);
    EXPECT_FALSE(s.scanFloat(&v)) << "';' is no number";
    EXPECT_EQ(s.scanLocation(), 8u) << "a failed scan leaves the location, blanks included";
    EXPECT_TRUE(s.scanUpToStringIntoString(", ", &passed));
    // Blanks are skipped only ahead of a scan; the line feed inside the passed text is kept.
    EXPECT_EQ(passed, ";\n2");
    EXPECT_TRUE(s.scanStringIntoString(", "));
    EXPECT_TRUE(s.scanFloat(&v));
    EXPECT_EQ(v, 62.0f);
    EXPECT_FALSE(s.isAtEnd());
    EXPECT_TRUE(s.scanUpToStringIntoString(", ")) << "no stop left: the rest is passed over";
    EXPECT_TRUE(s.isAtEnd());
    EXPECT_FALSE(s.scanUpToStringIntoString(", "));
    EXPECT_FALSE(s.scanStringIntoString(", "));
    EXPECT_FALSE(s.scanFloat(&v));
}

TEST(Scanner, ABlankCannotBeScannedWhileBlanksAreSkipped) {
    NSScanner s("  x");
    EXPECT_FALSE(s.scanStringIntoString(" "));
    // The location goes back to 0, not to the "x" at 2 where the comparison failed.
    EXPECT_EQ(s.scanLocation(), 0u);
    s.setCharactersToBeSkipped("");
    EXPECT_TRUE(s.scanStringIntoString(" "));
    EXPECT_EQ(s.scanLocation(), 1u);
}

TEST(Scanner, ReadsA32BitFloatRoundedOnce) {
    NSScanner s(" 0.1 -1.5e2 +.25 1e39 1e-50 16777217");
    float v = 0;
    ASSERT_TRUE(s.scanFloat(&v));
    EXPECT_EQ(v, 0.1f);
    EXPECT_EQ(static_cast<double>(v), 0.100000001490116119384765625);
    ASSERT_TRUE(s.scanFloat(&v));
    EXPECT_EQ(v, -150.0f);
    ASSERT_TRUE(s.scanFloat(&v));
    EXPECT_EQ(v, 0.25f);
    ASSERT_TRUE(s.scanFloat(&v));
    // Too large for a float is still a successful scan, as is 1e-50 below, which is too small and
    // gives zero.
    EXPECT_EQ(v, std::numeric_limits<float>::infinity());
    ASSERT_TRUE(s.scanFloat(&v));
    EXPECT_EQ(v, 0.0f);
    ASSERT_TRUE(s.scanFloat(&v));
    // 16777217 is 2^24 + 1, halfway between two floats; the tie goes to the even one, 16777216.
    EXPECT_EQ(v, 16777216.0f);
    EXPECT_TRUE(s.isAtEnd());
}

struct LinesCase {
    // Also the test's name, since the text itself holds line ends that a name cannot.
    const char* name;
    std::string text;
    std::vector<std::string> lines;
    friend void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }
};

class Lines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(Lines, SplitAtEachEnd) { EXPECT_EQ(linesOfString(GetParam().text), GetParam().lines); }

// A line end closes a line and does not open another, so "60\n62\n" is two lines and the empty
// text none.
INSTANTIATE_TEST_SUITE_P(Texts, Lines, ::testing::Values(
    LinesCase{"LineFeeds", "60\n62\n", {"60", "62"}},
    LinesCase{"EmptyLineBetween", "60\n\n62", {"60", "", "62"}},
    LinesCase{"ReturnLineFeed", "60\r\n62", {"60", "62"}},
    LinesCase{"Return", "60\r62\r", {"60", "62"}},
    LinesCase{"LineFeedReturnIsTwoEnds", "60\n\r62", {"60", "", "62"}},
    LinesCase{"BlanksKept", " 7 \n", {" 7 "}},
    LinesCase{"Empty", "", {}},
    LinesCase{"OnlyAnEnd", "\r\n", {""}},
    LinesCase{"NoEnd", "a", {"a"}},
    LinesCase{"TwoEndsAtTheEnd", "a\n\n", {"a", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lines, AnyIndexInALineFindsThatLine) {
    const std::string text = "ab\r\ncd";
    for (std::size_t i = 0; i <= 3; ++i) {
        // 9 lies beyond the text, so an output left unwritten shows up.
        std::size_t start = 9, end = 9, contents = 9;
        getLineStartEndContentsEndForRange(text, i, &start, &end, &contents);
        EXPECT_EQ(start, 0u) << i;
        EXPECT_EQ(contents, 2u) << i;
        EXPECT_EQ(end, 4u) << i;
    }
    std::size_t start = 0, end = 0, contents = 0;
    // An index past the end finds the last line. It has no line end, so end and contents end are
    // both 6.
    getLineStartEndContentsEndForRange(text, 99, &start, &end, &contents);
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(end, 6u);
    EXPECT_EQ(contents, 6u);
}

}  // namespace
