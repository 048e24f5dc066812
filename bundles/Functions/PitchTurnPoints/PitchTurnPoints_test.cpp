/*
 * Covers the turning points found in short lines, the refusal of overlapping or incomplete ones,
 * and the calls made to the main controller. Most lines come from a helper that names events e0,
 * e1 and so on, so expected results can be written as lists of names. The class is mostly run
 * directly through the harness; the last two tests go through the loaded bundle and the command.
 */
#include "PitchTurnPoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"
#include "platform/text/Log.h"

using namespace corvena;
using namespace corvena::test;

namespace {

// Compared as a whole, including the class name in front and the space at the end, so a change of
// wording in perform has to be made here too.
const std::string kAlert =
    "PitchTurnPoints: Error: Unable to perform on input object. Make sure no objects overlap in time and that all "
    "objects have frequency values! ";

// One event of a line: back to back, a quarter second each, named by its position.
struct Note {
    double frequency;
    // Left empty, the key is not set on the event at all. That differs from 0, which is a
    // glissando code and overrides the frequencies.
    std::optional<int> glissandoDirection = std::nullopt;
};

ObjectRef line(const std::vector<Note>& notes, const std::string& name = "line") {
    std::vector<ObjectRef> events;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Appended, not prefixed: GCC 12 at -O3 warns falsely on "e" + std::to_string(i).
        std::string eventName = "e";
        eventName += std::to_string(i);
        // Each event ends exactly where the next starts, since multiples of 0.25 are exact in
        // binary. Lines built here therefore pass the overlap check without using its tolerance.
        Params p{{"start", 0.25 * static_cast<double>(i)},
                 {"duration", 0.25},
                 {"frequency", notes[i].frequency},
                 {"name", eventName}};
        if (notes[i].glissandoDirection) p.emplace_back("glissandoDirection", *notes[i].glissandoDirection);
        events.push_back(makeEvent(p));
    }
    return makeObject(events, name);
}

using Performed = FunctionRun<PitchTurnPoints>;

struct TurnCase {
    const char* what;
    std::vector<Note> notes;
    std::vector<std::string> turningPoints;
};

class TurningPoints : public ::testing::TestWithParam<TurnCase> {};

// One body for all lines: the names in the output show which events were chosen and in what order.
TEST_P(TurningPoints, AreTheFirstEventAndEachChangeOfDirection) {
    const auto& c = GetParam();
    Performed run(line(c.notes));
    ASSERT_TRUE(run.done());
    EXPECT_EQ(stringsOf(run.output(), "name"), c.turningPoints);
}

// Each expectation follows from the codes of the steps. The level step 100, 200, 200, 300 gives 1,
// 0, 1, so both e1 and e2 differ from the step before. With direction 2 on e1 the codes are 1, 2,
// 1: a rising line gains two turns, because codes are compared for equality and not by sign.
INSTANTIATE_TEST_SUITE_P(
    Lines, TurningPoints,
    ::testing::Values(
        TurnCase{"two events give the first only", {{100}, {200}}, {"e0"}},
        TurnCase{"a rising line has no turn", {{100}, {200}, {300}, {400}}, {"e0"}},
        TurnCase{"up then down", {{100}, {200}, {300}, {200}, {100}}, {"e0", "e2"}},
        TurnCase{"a level step is falling", {{100}, {200}, {200}, {300}}, {"e0", "e1", "e2"}},
        TurnCase{"level after a fall is no turn", {{300}, {200}, {200}, {100}}, {"e0"}},
        TurnCase{"the last event is never a turn", {{100}, {200}, {300}, {100}}, {"e0", "e2"}},
        // e1 falls to e2, but as a rising glissando its code is 1: no change, no turn.
        TurnCase{"a glissando's code overrides the frequencies", {{100}, {200, 1}, {150}, {300}}, {"e0"}},
        TurnCase{"the same line without the glissando", {{100}, {200}, {150}, {300}}, {"e0", "e1", "e2"}},
        // Direction 0 still marks a glissando: e0's code is 0 although e1 is higher.
        TurnCase{"a glissando with direction 0", {{100, 0}, {200}, {300}}, {"e0", "e1"}},
        TurnCase{"direction 2 is a code of its own", {{100}, {200, 2}, {300}, {400}}, {"e0", "e1", "e2"}},
        TurnCase{"direction -1 differs from falling", {{300}, {200, -1}, {100}, {50}}, {"e0", "e1", "e2"}}),
    [](const auto& info) {
        std::string n = info.param.what;
        // GoogleTest accepts only letters, digits and underscores in the names of parameterized
        // tests, so spaces and apostrophes are replaced. The descriptions have to stay distinct
        // after this, as duplicate names are rejected.
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(PitchTurnPoints, ResultHoldsNamedCopiesAndTheSourceIsOnlySorted) {
    auto source = line({{100}, {200}, {300}, {200}, {100}}, "Melody");
    auto& list = *source->subObjects();
    // The two swaps reverse the five events, leaving e2 in the middle. The names checked after the
    // run then prove that the source was sorted.
    std::swap(list[0], list[4]);
    std::swap(list[1], list[3]);
    const ObjectRef e2 = list[2];

    Performed run(source);
    ASSERT_TRUE(run.done());
    const ObjectRef result = run.output();
    EXPECT_EQ(result->valueForKey("name").stringValue(), "Melody_FVrtx");
    EXPECT_EQ(stringsOf(source, "name"), (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4"}));
    ASSERT_EQ(stringsOf(result, "name"), (std::vector<std::string>{"e0", "e2"}));
    // A different object with equal content: the result holds a copy, so editing it leaves the
    // source event alone.
    EXPECT_NE((*result->subObjects())[1], e2);
    EXPECT_TRUE((*result->subObjects())[1]->isEqualTo(e2));
    EXPECT_EQ(source->subObjectsCount(), 5);
    EXPECT_FALSE(e2->hasValueForKey("pitchSlope"));
}

TEST(PitchTurnPoints, ProgressRunsOverTheInnerEvents) {
    std::vector<Note> notes;
    // The pitch rises throughout, so no turn occurs; progress is reported for each inner event
    // whether or not it is chosen.
    for (int i = 0; i < 10; ++i) notes.push_back({100.0 + 10 * i});
    Performed run(line(notes));
    ASSERT_TRUE(run.done());
    const auto names = run.controller.names();
    // One task text, progress display on, eight progress values for events 1 to 8, and display
    // off.
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names.front(), "setProgressTask");
    EXPECT_EQ(run.controller.calls.front().text, "extracting...");
    EXPECT_EQ(run.controller.calls[1].name, "displayProgress");
    EXPECT_EQ(run.controller.calls[1].text, "YES");
    EXPECT_EQ(run.controller.calls.back().name, "displayProgress");
    EXPECT_EQ(run.controller.calls.back().text, "NO");
    std::vector<float> expected;
    // Computed in double and narrowed last, as perform does, so that the exact comparison of
    // floats holds.
    for (int i = 1; i <= 8; ++i) expected.push_back(static_cast<float>(i * (100.0 / 10)));
    EXPECT_EQ(run.controller.progress, expected);
    EXPECT_FLOAT_EQ(run.controller.progress.front(), 10.0f);
    // The last event is not visited, so ten events end at 8 * 10 and not at 90 or 100.
    EXPECT_FLOAT_EQ(run.controller.progress.back(), 80.0f);
}

TEST(PitchTurnPoints, ShortLinesReadNothingPastTheList) {
    {
        Performed run(makeObject(std::vector<ObjectRef>{}, "Empty"));
        ASSERT_TRUE(run.done());
        // The loop bounds and the access to the first event both have to cope with a size of zero.
        // An empty line is a valid input, not a refusal.
        EXPECT_EQ(run.output()->subObjectsCount(), 0);
        EXPECT_EQ(run.output()->valueForKey("name").stringValue(), "Empty_FVrtx");
        EXPECT_TRUE(run.controller.alerts.empty());
    }
    {
        auto source = line({{440}}, "One");
        Performed run(source);
        ASSERT_TRUE(run.done());
        ASSERT_EQ(stringsOf(run.output(), "name"), std::vector<std::string>{"e0"});
        // Even a single event is copied into the result, not shared with the source.
        EXPECT_NE((*run.output()->subObjects())[0], (*source->subObjects())[0]);
        // With one event there is no inner event, so the loop reports nothing.
        EXPECT_TRUE(run.controller.progress.empty());
    }
    {
        // No event without a frequency passes, however short the line.
        Performed run(makeObject(std::vector<Params>{{{"start", 0.0}, {"duration", 1.0}}}, "Mute"));
        // There is no pair to compare here; the refusal comes from the separate check of the last
        // event.
        EXPECT_FALSE(run.done());
        EXPECT_EQ(run.controller.alerts, std::vector<std::string>{kAlert});
    }
}

// An event ends start + duration; the check compares it with the next start plus 0.001.
TEST(PitchTurnPoints, OverlapToleranceIsInclusive) {
    const double nextStart = 0.75;
    // The same sum that checkObjects forms from the next start, so the boundary is the identical
    // double and not just a near value.
    const double atTolerance = nextStart + 0.001;
    // nextafter gives the smallest double above the tolerance, so the two runs differ by one
    // representable step. The first event starts at 0.0, which makes its end equal to its duration
    // without rounding.
    for (const double duration : {atTolerance, std::nextafter(atTolerance, 10.0)}) {
        const bool accepted = duration == atTolerance;
        SCOPED_TRACE(accepted ? "at the tolerance" : "just past it");
        auto source = makeObject(std::vector<Params>{{{"start", 0.0}, {"duration", duration}, {"frequency", 200.0}},
                                                     {{"start", nextStart}, {"duration", 1.0}, {"frequency", 300.0}},
                                                     {{"start", 1.75}, {"duration", 1.0}, {"frequency", 200.0}}},
                                 "Tight");
        // Set up before the run, so that it catches what the check logs.
        ns::LogCapture log;
        Performed run(source);
        EXPECT_EQ(run.done(), accepted);
        if (accepted) {
            EXPECT_TRUE(log.lines().empty());
            // The codes are 1 for 200 to 300 and 0 for 300 to 200, which gives the first and the
            // middle event.
            EXPECT_EQ(run.output()->subObjectsCount(), 2);
        } else {
            EXPECT_EQ(log.lines(), std::vector<std::string>{"overlap!"});
            EXPECT_EQ(run.controller.alerts, std::vector<std::string>{kAlert});
        }
    }
}

TEST(PitchTurnPoints, RefusesAnEventWithoutFrequencyAnywhere) {
    for (std::size_t missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE("event without frequency at " + std::to_string(missing));
        // e1 carries a glissando, and still needs a frequency: its direction code does not exempt
        // it from the check.
        auto source = line({{100}, {200, 1}, {300}, {200}}, "Gap");
        // Given in reverse, so that the refusal shows the sort it leaves behind.
        std::reverse(source->subObjects()->begin(), source->subObjects()->end());
        // The list is reversed at this point, so e0 is at index 3 and the event named by missing
        // is at 3 - missing.
        source->subObjects()->at(3 - missing)->removeValueForKey("frequency");
        ns::LogCapture log;
        Performed run(source);
        EXPECT_FALSE(run.done());
        EXPECT_EQ(log.lines(), std::vector<std::string>{"no freq!"});
        // The alert is the only call: the check comes before the progress display is turned on, so
        // there is nothing to turn off.
        EXPECT_EQ(run.controller.names(), std::vector<std::string>{"presentAlertWithText"});
        EXPECT_EQ(run.controller.alerts, std::vector<std::string>{kAlert});
        const ObjectRef result = run.output();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->valueForKey("name").stringValue(), "Gap_FVrtx");
        // The result is created and named before the check, but the first event is added only
        // after it.
        EXPECT_EQ(result->subObjectsCount(), 0);
        EXPECT_EQ(stringsOf(source, "name"), (std::vector<std::string>{"e0", "e1", "e2", "e3"}));
    }
}

TEST(PitchTurnPoints, TheFirstFailingTestOfAPairDecides) {
    // e0 both overlaps e1 and lacks a frequency: the overlap is tested first.
    auto source = makeObject(std::vector<Params>{{{"start", 0.0}, {"duration", 2.0}},
                                                 {{"start", 1.0}, {"duration", 1.0}, {"frequency", 300.0}}});
    ns::LogCapture log;
    Performed run(source);
    EXPECT_FALSE(run.done());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"overlap!"});
}

TEST(PitchTurnPoints, LoadedModuleRunsTheSameWay) {
    corvena::Error error;
    auto function = bundles().createAs<Function>("PitchTurnPoints", &error);
    ASSERT_TRUE(function) << error.message();
    RecordingMainController controller;
    // Without the harness the controller has to be set by hand, before perform, which calls it for
    // progress and for copies.
    function->setMainController(controller);
    EXPECT_EQ(function->inputDescriptors(), (InputDescriptors{{"source", "CorvenaObject"}}));
    function->setInputForPurpose(line({{100}, {200}, {300}, {200}, {100}}, "Melody"), "source");
    function->perform();
    ASSERT_TRUE(function->isDone());
    EXPECT_EQ(stringsOf(function->outputObject(), "name"), (std::vector<std::string>{"e0", "e2"}));
}

TEST(PitchTurnPoints, CommandRunsOnADocument) {
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/melody.json", R"({"name": "Melody", "subObjects": [
        {"start": 0.0, "duration": 0.5, "frequency": 440.0, "name": "a"},
        {"start": 0.5, "duration": 0.5, "frequency": 494.0, "name": "b"},
        {"start": 1.0, "duration": 0.5, "frequency": 523.3, "name": "c"},
        {"start": 1.5, "duration": 0.5, "frequency": 392.0, "name": "d"},
        {"start": 2.0, "duration": 0.5, "frequency": 440.0, "name": "e"}]})");
    const auto ok = runCorvena({"run", "PitchTurnPoints", dir + "/melody.json", "--output", dir + "/out.json"});
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    Error failure;
    const ObjectRef result = readDocumentFile(dir + "/out.json", &failure);
    ASSERT_TRUE(result) << failure.message();
    EXPECT_EQ(result->valueForKey("name").stringValue(), "Melody_FVrtx");
    // The steps give 1, 1, 0, 1. The code changes at c, the peak of 523.3, and at d, the low point
    // of 392.0; a is there as the first event.
    EXPECT_EQ(stringsOf(result, "name"), (std::vector<std::string>{"a", "c", "d"}));

    // The events touch without overlapping, so the missing frequency of the second is the sole
    // reason for refusal.
    writeFile(dir + "/gap.json", R"({"name": "Gap", "subObjects": [
        {"start": 0.0, "duration": 0.5, "frequency": 440.0},
        {"start": 0.5, "duration": 0.5}]})");
    const auto refused = runCorvena({"run", "PitchTurnPoints", dir + "/gap.json"});
    EXPECT_EQ(refused.exitCode, 1);
    // Both the logged reason and the alert have to reach the command's error output, along with
    // exit code 1.
    EXPECT_NE(refused.err.find("no freq!"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(kAlert), std::string::npos) << refused.err;
}

}  // namespace
