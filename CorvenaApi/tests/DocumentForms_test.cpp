// The grammar of the extended-JSON forms and of keys, which the reader and the writer share.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "documents/DocumentForms.h"

namespace corvena::document {
namespace {

// Form names match exactly: another case, a missing dollar sign, a British spelling or a trailing
// space gives Form::None. isFormKey has to agree with formNamed on every row.
TEST(DocumentForms, KeysThatNameAForm) {
    const std::pair<const char*, Form> cases[] = {
        {"$numberDouble", Form::NumberDouble}, {"$color", Form::Color}, {"$array", Form::Array}, {"$list", Form::List},
        {"$colour", Form::None}, {"$Color", Form::None}, {"color", Form::None}, {"$", Form::None}, {"", Form::None},
        {"$list ", Form::None}, {"class", Form::None}, {"subObjects", Form::None}};
    for (const auto& [key, form] : cases) {
        EXPECT_EQ(formNamed(key), form) << key;
        EXPECT_EQ(isFormKey(key), form != Form::None) << key;
    }
}

TEST(DocumentForms, NumberDoubleReadsItsWordsOrADecimalNumber) {
    // -0.0 == 0.0 holds, so only comparing the bits shows that the sign of "-0" was kept.
    const auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
    EXPECT_TRUE(std::isnan(*numberDoubleFromText("NaN")));
    EXPECT_EQ(*numberDoubleFromText("Infinity"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(*numberDoubleFromText("-Infinity"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(*numberDoubleFromText("2.5"), 2.5);
    EXPECT_EQ(bits(*numberDoubleFromText("-0")), bits(-0.0));
    EXPECT_EQ(*numberDoubleFromText("1e-3"), 1e-3);
    // The whole text has to be the number: "1x" leaves a character over and " 1" starts with a
    // space. "inf" and "0x10" are refused though strtod would take them, and "1e999" because it is
    // beyond the range of a double.
    for (const char* refused : {"", "nan", "inf", "-inf", "infinity", "NAN", " 1", "1 ", "1x", "0x10", "1e999", "+"})
        EXPECT_FALSE(numberDoubleFromText(refused)) << '"' << refused << '"';
    // What the writer puts in the string reads back as the same number.
    for (const double d : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        const auto back = numberDoubleFromText(numberDoubleText(d));
        // Stops here on an empty result, since the next line dereferences it.
        ASSERT_TRUE(back);
        // NaN is unequal even to itself, so it needs a test of its own.
        EXPECT_TRUE(std::isnan(d) ? std::isnan(*back) : *back == d) << numberDoubleText(d);
    }
}

TEST(DocumentForms, AColourComponentFitsAFloat) {
    const double largest = std::numeric_limits<float>::max();
    EXPECT_TRUE(colorComponentFits(0));
    EXPECT_TRUE(colorComponentFits(largest));
    EXPECT_TRUE(colorComponentFits(-largest));
    // The largest float is exact as a double, so the next double toward 1e300 is the smallest
    // value past the limit. This pins the bound to a single step.
    EXPECT_FALSE(colorComponentFits(std::nextafter(largest, 1e300)));
    EXPECT_FALSE(colorComponentFits(-8.9e120));
    EXPECT_FALSE(colorComponentFits(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(colorComponentFits(std::numeric_limits<double>::quiet_NaN()));
}

// The messages are compared whole, so a change of wording or quoting in the shared helpers fails
// here. Form names are shown with their dollar sign.
TEST(DocumentForms, TheWordsOfAFault) {
    EXPECT_EQ(unknownClass("Envelop"), "unknown class \"Envelop\"");
    EXPECT_EQ(duplicateKey("start"), "duplicate key \"start\"");
    EXPECT_EQ(formNotAnArray(Form::List), "\"$list\" must be an array");
    EXPECT_EQ(formNotAnArray(Form::Array), "\"$array\" must be an array");
    EXPECT_EQ(notAnObject(kSubObject, "a number"), "a sub-object must be an object, not a number");
}

// Frames inside frames, short and long (past the pairwise compare), each with its own keys.
TEST(DocumentForms, EachObjectHasItsOwnKeys) {
    // One KeyFrames serves all nested objects: open gives the number of a new frame, and offer
    // answers true for a key new to that frame, false for a repeat.
    KeyFrames frames;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("k" + std::to_string(i));
    const std::size_t outer = frames.open();
    EXPECT_TRUE(frames.offer(outer, "a"));
    EXPECT_FALSE(frames.offer(outer, "a"));
    // The second round offers the same keys to a fresh inner frame; any key left over from the
    // first would be refused and fail the test.
    for (int round = 0; round < 2; ++round) {  // a frame closed leaves nothing behind
        const std::size_t inner = frames.open();
        EXPECT_TRUE(frames.offer(inner, "a")) << "the outer object's key is not the inner one's";
        for (const auto& n : names) EXPECT_TRUE(frames.offer(inner, n)) << n;
        for (const auto& n : names) EXPECT_FALSE(frames.offer(inner, n)) << n;
        EXPECT_FALSE(frames.offer(inner, "a"));
        // Opened while inner still holds its 41 keys ("a" and k0 to k39), none of which may count
        // as a repeat here.
        const std::size_t innermost = frames.open();
        for (const auto& n : names) EXPECT_TRUE(frames.offer(innermost, n)) << n;
        frames.close(innermost);
        // Closing the innermost frame must not take keys from the one around it: k39, the last
        // that inner took, is still known.
        EXPECT_FALSE(frames.offer(inner, "k39"));
        frames.close(inner);
    }
    EXPECT_TRUE(frames.offer(outer, "k0"));
    // outer holds just "a" and k0 by now, so k0 is refused and k1 to k39 are accepted, although
    // the closed frames had held them all.
    for (const auto& n : names) EXPECT_EQ(frames.offer(outer, n), n != "k0") << n;
    EXPECT_FALSE(frames.offer(outer, "a"));
    frames.close(outer);
}

}  // namespace
}  // namespace corvena::document
