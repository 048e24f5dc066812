/*
 * Checks the step envelope that perform() builds, from single helper calls up to a run through the
 * command. The table cases build small notes, run the function through FunctionRun and reduce the
 * output to Step values, so that expected envelopes can be written as plain numbers. Other tests
 * look at what Step leaves out: key order, value kinds, the output's name and the state of the
 * input afterwards. The last two tests repeat the work through the loaded module and through a
 * JSON document, where only the public result can be inspected.
 */
#include "CurveToEvents.h"

#include <gtest/gtest.h>

#include <limits>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"

using namespace corvena;
using namespace corvena::test;

namespace {

// One output event in the order start, duration, volume, which differs from the order in which
// appendEvent writes the keys.
struct Step {
    double start, duration, volume;
    // Equality is exact, without a tolerance. It holds because the times used are whole numbers or
    // halves, which doubles store and subtract without rounding; -inf also equals itself.
    friend bool operator==(const Step&, const Step&) = default;
};

// Lets gtest print a failing step readably, for example "(1 +2 @-10)". It must stay in the
// namespace of Step to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Step& s) {
    return os << "(" << s.start << " +" << s.duration << " @" << s.volume << ")";
}

std::vector<Step> stepsOf(const ObjectRef& output) {
    std::vector<Step> steps;
    for (const auto& e : *output->subObjects())
        steps.push_back({e->doubleForKey("start"), e->doubleForKey("duration"), e->doubleForKey("volume")});
    return steps;
}

ObjectRef note(double start, double duration, double volume) {
    return makeEvent({{"start", start}, {"duration", duration}, {"volume", volume}});
}

using Curve = FunctionRun<CurveToEvents>;

}  // namespace

// For notes 1 to 2 at -10 and 3 to 4 at -20, the cuts are 1, 2, 3 and 4. Cut 1 closes the -90
// step, cut 2 finds no volume and keeps -10, cut 3 closes -10 after 2 units, and the final event
// runs from 3 to 4. In the latest-end case the last starter ends at 2 while the last level begins
// at 3, so only the last time point, 4, gives a positive duration.
TEST(CurveToEvents, StepsFollowTheLoudestVolumeAtEachCut) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<ObjectRef> input;
        std::vector<Step> steps;
    } cases[] = {
        {"one event 1.0 to 3.0 at -10", {note(1, 2, -10)}, {{0, 1, -90}, {1, 2, -10}}},
        {"a first cut at 0.0 leaves an empty -90 step", {note(0, 2, -6)}, {{0, 0, -90}, {0, 2, -6}}},
        {"a cut with no volumes keeps the level", {note(1, 1, -10), note(3, 1, -20)},
         {{0, 1, -90}, {1, 2, -10}, {3, 1, -20}}},
        {"before the first volume the level is -90", {note(0.5, 0, -3), note(1, 1, -10)}, {{0, 1, -90}, {1, 1, -10}}},
        {"equal time points change once", {note(0, 1, -10), note(1, 1, -20)},
         {{0, 0, -90}, {0, 1, -10}, {1, 1, -20}}},
        {"equal neighbouring levels merge", {note(0, 1, -10), note(1, 1, -10)}, {{0, 0, -90}, {0, 2, -10}}},
        {"a louder note inside a longer one", {note(0, 4, -20), note(1, 1, -6)},
         {{0, 0, -90}, {0, 1, -20}, {1, 1, -6}, {2, 2, -20}}},
        {"the close reaches the latest end, not the last starter's", {note(0, 4, -20), note(0.5, 2.5, -6), note(1, 1, -30)},
         {{0, 0, -90}, {0, 0.5, -20}, {0.5, 2.5, -6}, {3, 1, -20}}},
        {"the input's order does not matter", {note(3, 1, -20), note(1, 1, -10)}, {{0, 1, -90}, {1, 2, -10}, {3, 1, -20}}},
        {"no volume counts at 0 dB", {makeEvent({{"start", 1.0}, {"duration", 1.0}})}, {{0, 1, -90}, {1, 1, 0}}},
        {"a level of -90 is no change", {note(1, 1, -90), note(2, 1, -12)}, {{0, 2, -90}, {2, 1, -12}}},
        {"silence as -inf", {note(0, 1, -inf), note(1, 1, -6)}, {{0, 0, -90}, {0, 1, -inf}, {1, 1, -6}}},
        {"an event from -1 to 1 starts the envelope at -1", {note(-1, 2, -10)}, {{-1, 0, -90}, {-1, 2, -10}}},
        {"negative starts: no step runs backwards", {note(-2, 1, -20), note(0.5, 1, -6)},
         {{-2, 0, -90}, {-2, 2.5, -20}, {0.5, 1, -6}}},
        {"no sub-objects", {}, {{0, 0, -90}}},
    };
    for (const auto& c : cases) {
        const Curve run(makeObject(c.input));
        ASSERT_TRUE(run.done()) << c.what;
        EXPECT_EQ(stepsOf(run.output()), c.steps) << c.what;
        EXPECT_TRUE(run.controller.calls.empty()) << c.what << ": no progress, no alert";
    }
}

TEST(CurveToEvents, WritesStartVolumeDurationAsNewEventsAndNamesTheResult) {
    // The notes are given out of order so that the sorting of the input shows.
    const auto input = makeObject(std::vector<ObjectRef>{note(2, 1, -6), note(0, 1, -12)}, "Strings");
    const auto before = input->copyWithZone(nullptr);
    const Curve run(input);
    ASSERT_TRUE(run.done());
    EXPECT_EQ(run.output()->valueForKey("name").stringValue(), "Strings_EnvSeq");
    for (const auto& e : *run.output()->subObjects()) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : e->parameters()) {
            keys.push_back(key);
            EXPECT_EQ(value.kind(), Value::Kind::Double) << key;
        }
        // The closing event gets its duration only after it has been appended, yet the key still
        // comes last, as in the other steps.
        EXPECT_EQ(keys, (std::vector<std::string>{"start", "volume", "duration"}));
        for (const auto& in : *input->subObjects()) EXPECT_NE(e, in) << "an input event in the output";
    }
    // The input is left sorted by start and otherwise as it was.
    EXPECT_EQ(numbersOf(input, "start"), (std::vector<double>{0, 2}));
    // perform() sorts its input in place, so the copy taken beforehand is sorted too before the
    // two are compared.
    before->sortChronologically();
    EXPECT_TRUE(input->isEqualTo(before));

    EXPECT_EQ(Curve(makeObject(std::vector<ObjectRef>{note(0, 1, -1)})).output()->valueForKey("name").stringValue(), "_EnvSeq");
}

// With no input there are no time points, so the loop that reads the input is skipped and only the
// closing event remains, at -90 with duration 0 - 0.
TEST(CurveToEvents, WithoutAnInputGivesTheEmptyStep) {
    const Curve run(nullptr);
    ASSERT_TRUE(run.done());
    EXPECT_EQ(stepsOf(run.output()), (std::vector<Step>{{0, 0, -90}}));
    EXPECT_EQ(run.output()->valueForKey("name").stringValue(), "_EnvSeq");
}

TEST(CurveToEvents, TimePointsAndMaximum) {
    auto f = makePlugin<CurveToEvents>("CurveToEvents");
    f->setInputForPurpose(makeObject(std::vector<ObjectRef>{note(2, 1, 0), note(0, 2, 0), makeEvent({})}), "source");
    // The event without parameters contributes 0 for its start and 0 for its end. Unsorted, the
    // points are 2, 3, 0, 2, 0, 0; duplicates survive the sort.
    EXPECT_EQ(f->createTimePointsArray(), (std::vector<double>{0, 0, 0, 2, 2, 3}));
    EXPECT_EQ(f->maximumNumberInArray({Value(-3.0), Value(-1.0), Value(-2.0)}), -1.0);
    // A single value is both the starting maximum and the only candidate, so a negative one is not
    // replaced by 0.
    EXPECT_EQ(f->maximumNumberInArray({Value(-4.0)}), -4.0);
}

TEST(CurveToEvents, RunsThroughTheCommand) {
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/duet.json", R"({"name": "Duet", "subObjects": [
        {"start": 0.0, "duration": 2.0, "volume": -12.0, "frequency": 220.0},
        {"start": 1.0, "duration": 0.5, "volume": -6.0, "frequency": 440.0}]})");
    const auto r = runCorvena({"run", "CurveToEvents", dir + "/duet.json", "--output", dir + "/out.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Error failure;
    const ObjectRef result = readDocumentFile(dir + "/out.json", &failure);
    ASSERT_TRUE(result) << failure.message();
    EXPECT_EQ(result->valueForKey("name").stringValue(), "Duet_EnvSeq");
    // The cuts are 0, 1, 1.5 and 2. The louder note raises the level from 1 to 1.5, then the
    // longer one is heard again until 2.
    EXPECT_EQ(stepsOf(result), (std::vector<Step>{{0, 0, -90}, {0, 1, -12}, {1, 0.5, -6}, {1.5, 0.5, -12}}));
}

TEST(CurveToEvents, RunsThroughTheLoadedModule) {
    auto f = bundles().createAs<Function>("CurveToEvents");
    ASSERT_TRUE(f);
    // The class declares no inputs itself, so this single "source" input comes from the base
    // class.
    EXPECT_EQ(f->inputDescriptors(), (InputDescriptors{{"source", "CorvenaObject"}}));
    f->setInputForPurpose(makeObject(std::vector<ObjectRef>{note(1, 2, -10)}), "source");
    f->perform();
    ASSERT_TRUE(f->isDone());
    EXPECT_EQ(stepsOf(f->outputObject()), (std::vector<Step>{{0, 1, -90}, {1, 2, -10}}));
}
