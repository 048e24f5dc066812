/*
 * Checks that frequencies are spread evenly in cents between the lowest and the highest, and that
 * a source with an unusable frequency is refused untouched. chord() gives each event its own
 * start, so after the final chronological sort the results line up with the order in which the
 * frequencies were written. Ties, rounding and the empty source have their own tests, and the last
 * two go through the function created by bundle name and the command line.
 */
#include "UnfrmSprd_Tone.h"

#include <gtest/gtest.h>

#include <cmath>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"

using namespace corvena;
using namespace corvena::test;

namespace {

// Must match the alert in perform() word for word, with the class name in front.
const std::string kAlert = "UnfrmSprd_Tone: Error: Unable to perform on input object. Every event needs a frequency above 0.";

using Performed = FunctionRun<UnfrmSprd_Tone>;

// A chord: every event at its own start, one second apart, in the order given.
ObjectRef chord(const std::vector<double>& frequencies) {
    std::vector<Params> events;
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        events.push_back({{"start", static_cast<double>(i)}, {"duration", 4.0}, {"frequency", frequencies[i]}});
    return makeObject(events, "Chord");
}

// Both lists are in order of start, not of pitch: {400, 100, 150} becomes {400, 100, 200}, because
// 150 is the middle pitch and moves to 200 where it stands.
struct SpreadCase {
    const char* what;
    std::vector<double> before, after;  // by start
};

class Spreads : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(Spreads, AreEvenInCents) {
    const auto& c = GetParam();
    const ObjectRef source = chord(c.before);
    Performed run(source);
    ASSERT_TRUE(run.done());
    EXPECT_EQ(run.output(), source);
    EXPECT_TRUE(run.controller.calls.empty());
    const auto after = numbersOf(source, "frequency");
    // Stops here on a different count, since the loop indexes both lists.
    ASSERT_EQ(after.size(), c.after.size());
    // The tolerance grows with the expected value, because the error of the powers is relative.
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], c.after[i], 1e-9 * c.after[i]) << "event " << i;
    // A fresh chord supplies the starts as they were, which shows that the sort by frequency was
    // undone.
    EXPECT_EQ(numbersOf(source, "start"), numbersOf(chord(c.before), "start"));
}

// From 110 to 880 is three octaves, 3600 cents; over three gaps that is 1200 each, so 150 and 155
// move to 220 and 440. Two events are both ends of the range, and equal frequencies give a step of
// 0.
INSTANTIATE_TEST_SUITE_P(
    Chords, Spreads,
    ::testing::Values(SpreadCase{"octaves from three", {100, 150, 400}, {100, 200, 400}},
                      SpreadCase{"octaves from four", {110, 150, 155, 880}, {110, 220, 440, 880}},
                      SpreadCase{"two events keep theirs", {440, 450}, {440, 450}},
                      SpreadCase{"given out of pitch order", {400, 100, 150}, {400, 100, 200}},
                      SpreadCase{"equal frequencies stay", {300, 300, 300}, {300, 300, 300}},
                      SpreadCase{"a single event stays", {261.63}, {261.63}}),
    [](const auto& info) {
        // GoogleTest does not allow spaces in a parameter name, so they become underscores.
        std::string n = info.param.what;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(UnfrmSprd_Tone, PowersCarryTheirErrorButTheEndsAndEqualStepsHold) {
    const ObjectRef source = chord({100, 150, 400});
    Performed run(source);
    ASSERT_TRUE(run.done());
    const auto f = numbersOf(source, "frequency");
    // The lowest is multiplied by a power with exponent 0, which is exactly 1, so equality holds
    // here.
    EXPECT_EQ(f[0], 100.0);
    // These pin the rounding of the chained powers, which lands just below 200 and 400. Working
    // out the factor in another way, even a closer one, could fail here while the tests with a
    // tolerance still pass.
    EXPECT_LT(f[1], 200.0);
    EXPECT_LT(f[2], 400.0);
    // Single events and equal frequencies come through exactly: their factor is 1.
    const ObjectRef one = chord({261.63});
    Performed single(one);
    EXPECT_EQ(numbersOf(one, "frequency"), std::vector<double>{261.63});
    const ObjectRef unison = chord({300, 300});
    Performed same(unison);
    EXPECT_EQ(numbersOf(unison, "frequency"), (std::vector<double>{300, 300}));
}

TEST(UnfrmSprd_Tone, EqualFrequenciesTakeConsecutivePitchesInListOrder) {
    // c comes before b in the list; the sort by frequency is stable, so c gets the lower pitch.
    const ObjectRef source = makeObject(std::vector<Params>{
        {{"start", 3.0}, {"frequency", 800.0}, {"name", "d"}},
        {{"start", 2.0}, {"frequency", 200.0}, {"name", "c"}},
        {{"start", 0.0}, {"frequency", 100.0}, {"name", "a"}},
        {{"start", 1.0}, {"frequency", 200.0}, {"name", "b"}, {"volume", -6.0}}});
    // By frequency the order is a, c, b, d. From 100 to 800 is 3600 cents, 1200 per gap, so they
    // get 100, 200, 400 and 800, and b ends above c although both began at 200.
    Performed run(source);
    ASSERT_TRUE(run.done());
    EXPECT_EQ(numbersOf(source, "start"), (std::vector<double>{0, 1, 2, 3}));
    const auto f = numbersOf(source, "frequency");
    EXPECT_NEAR(f[0], 100, 1e-9);
    EXPECT_NEAR(f[1], 400, 1e-9);  // b
    EXPECT_NEAR(f[2], 200, 1e-9);  // c
    EXPECT_NEAR(f[3], 800, 1e-9);
    const auto& b = *(*source->subObjects())[1];
    EXPECT_EQ(b.valueForKey("name").stringValue(), "b");
    EXPECT_EQ(b.doubleForKey("volume"), -6.0);
    // Still start, frequency, name and volume: the spread replaces one value and adds no key.
    EXPECT_EQ(b.parameters().size(), 4u);
}

TEST(UnfrmSprd_Tone, RefusesAFrequencyThatIsAbsentOrNotAboveZeroAndLeavesTheInput) {
    const std::vector<std::pair<const char*, Value>> faults{{"absent", Value()}, {"zero", Value(0.0)}, {"negative", Value(-220)}};
    for (const auto& [what, fault] : faults) {
        // The fault is tried in each position, so a check that stopped before the end of the list
        // would be caught.
        for (std::size_t at = 0; at < 3; ++at) {
            SCOPED_TRACE(std::string(what) + " at " + std::to_string(at));
            // Out of pitch order, so a sort made before the refusal would show in the list.
            const ObjectRef source = chord({400, 100, 150});
            source->subObjects()->at(at)->setValueForKey(fault, "frequency");
            // The copy and the saved order are taken after the fault is planted, so they describe
            // the input as the function receives it. One catches changed values, the other a
            // changed order.
            const ObjectRef before = source->copyWithZone(nullptr);
            const ObjectList order = *source->subObjects();
            Performed run(source);
            EXPECT_FALSE(run.done());
            EXPECT_EQ(run.controller.alerts, std::vector<std::string>{kAlert});
            EXPECT_FALSE(run.output());
            EXPECT_EQ(*source->subObjects(), order);
            EXPECT_TRUE(source->isEqualTo(before));
        }
    }
}

TEST(UnfrmSprd_Tone, EmptyInputIsHandedBack) {
    const ObjectRef source = makeObject(std::vector<ObjectRef>{}, "Empty");
    Performed run(source);
    EXPECT_TRUE(run.done());
    EXPECT_EQ(run.output(), source);
    // An empty source must not raise the alert, as it holds no event with a bad frequency.
    EXPECT_TRUE(run.controller.calls.empty());
}

TEST(UnfrmSprd_Tone, LoadedModuleRunsTheSameWay) {
    corvena::Error error;
    auto function = bundles().createAs<Function>("UnfrmSprd_Tone", &error);
    ASSERT_TRUE(function) << error.message();
    const ObjectRef source = chord({110, 150, 155, 880});
    function->setInputForPurpose(source, "source");
    function->perform();
    ASSERT_TRUE(function->isDone());
    // Index 2 held 155, third in pitch, so it gets 110 * 4 = 440.
    EXPECT_NEAR(numbersOf(source, "frequency")[2], 440.0, 1e-9);
}

TEST(UnfrmSprd_Tone, CommandRunsOnADocument) {
    const std::string dir = temporaryDirectory();
    // All four start at 0 and are listed out of pitch order, so the chronological sort has nothing
    // to tell them apart by.
    writeFile(dir + "/chord.json", R"({"name": "Chord", "subObjects": [
        {"start": 0.0, "duration": 2.0, "frequency": 880.0},
        {"start": 0.0, "duration": 2.0, "frequency": 110.0},
        {"start": 0.0, "duration": 2.0, "frequency": 155.0},
        {"start": 0.0, "duration": 2.0, "frequency": 150.0}]})");
    const auto ok = runCorvena({"run", "UnfrmSprd_Tone", dir + "/chord.json", "--output", dir + "/out.json"});
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    Error failure;
    const ObjectRef result = readDocumentFile(dir + "/out.json", &failure);
    ASSERT_TRUE(result) << failure.message();
    // Equal starts keep the order of the spread, by pitch.
    const auto f = numbersOf(result, "frequency");
    ASSERT_EQ(f.size(), 4u);
    const std::vector<double> expected{110, 220, 440, 880};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(f[i], expected[i], 1e-9);

    // The second event has no frequency, so the whole document is refused with exit code 1,
    // although the first event is usable.
    writeFile(dir + "/mute.json", R"({"subObjects": [{"start": 0.0, "frequency": 220.0}, {"start": 0.0}]})");
    const auto refused = runCorvena({"run", "UnfrmSprd_Tone", dir + "/mute.json"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(kAlert), std::string::npos) << refused.err;
}

}  // namespace
