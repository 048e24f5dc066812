/*
 * Checks that a line of events is joined in place into one pitch path, along three routes:
 * FunctionRun in process, the function created by bundle name, and the command line on a JSON
 * file. line() turns short Pitch lists into events and pitchesOf() reads them back from the same
 * object, so before and after can be written as literals. The other tests cover the sort, an empty
 * source and the overlap limit.
 */
#include "RepairSlideOnsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"
#include "platform/text/Log.h"

using namespace corvena;
using namespace corvena::test;

namespace {

// The overlap test compares the whole text, while the command test searches for it in stderr,
// where other output may surround it.
const std::string kAlert = "RepairSlideOnsets: Error: Unable to perform on input object. Try using LEGATO first.";

// The optionals keep an absent key apart from one set to 0: direction 0 and no direction compare
// unequal, so a key that the pass adds or drops shows up as a difference.
struct Pitch {
    double frequency;
    std::optional<double> frequencyB = std::nullopt;
    std::optional<int> glissandoDirection = std::nullopt;
    friend bool operator==(const Pitch&, const Pitch&) = default;
};

// GoogleTest prints a Pitch through this operator when a comparison fails: {100, 150, 1} reads as
// 100->150 (direction 1) instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Pitch& p) {
    os << p.frequency;
    if (p.frequencyB) os << "->" << *p.frequencyB;
    if (p.glissandoDirection) os << " (direction " << *p.glissandoDirection << ")";
    return os;
}

// Back to back, one second each.
ObjectRef line(const std::vector<Pitch>& pitches) {
    std::vector<ObjectRef> events;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        // The index is the start time, so event i ends exactly where event i + 1 begins and a line
        // built here never overlaps.
        Params p{{"start", static_cast<double>(i)}, {"duration", 1.0}, {"frequency", pitches[i].frequency}};
        if (pitches[i].frequencyB) p.emplace_back("frequencyB", *pitches[i].frequencyB);
        if (pitches[i].glissandoDirection) p.emplace_back("glissandoDirection", *pitches[i].glissandoDirection);
        events.push_back(makeEvent(p));
    }
    return makeObject(events, "Line");
}

// Reads in list order, not by start, so the result shows the order the pass left as well as the
// pitches.
std::vector<Pitch> pitchesOf(const ObjectRef& object) {
    std::vector<Pitch> out;
    for (const auto& e : *object->subObjects()) {
        Pitch p{e->doubleForKey("frequency")};
        if (e->hasValueForKey("frequencyB")) p.frequencyB = e->doubleForKey("frequencyB");
        if (e->hasValueForKey("glissandoDirection")) p.glissandoDirection = e->valueForKey("glissandoDirection").intValue();
        out.push_back(p);
    }
    return out;
}

using Performed = FunctionRun<RepairSlideOnsets>;

struct JoinCase {
    const char* what;
    std::vector<Pitch> before, after;
};

class Joins : public ::testing::TestWithParam<JoinCase> {};

TEST_P(Joins, StartEachEventWhereTheOneBeforeEnds) {
    const auto& c = GetParam();
    const ObjectRef source = line(c.before);
    Performed run(source);
    ASSERT_TRUE(run.done());
    EXPECT_EQ(run.output(), source);
    // Read from the source rather than from the output, which shows that the change was made in
    // place.
    EXPECT_EQ(pitchesOf(source), c.after);
    EXPECT_TRUE(run.controller.calls.empty());
}

// Each step builds on values already rewritten. In the third case the glissando ends at 150, so
// 200 becomes 150->200; that plain event then ends at its new frequency 150, not at 200, and 300
// becomes 150->300. With direction 0 the first event ends at its 300 and its frequencyB of 200 is
// passed over, so 400 becomes 300->400.
INSTANTIATE_TEST_SUITE_P(
    Lines, Joins,
    ::testing::Values(
        JoinCase{"rising glissandi",
                 {{100, 150, 1}, {200, 250, 1}, {300, 350, 1}},
                 {{100, 150, 1}, {150, 250, 1}, {250, 350, 1}}},
        // A plain event passes on the frequency the pass wrote into it, so the whole run starts at 100.
        JoinCase{"plain events", {{100}, {200}, {300}}, {{100}, {100, 200}, {100, 300}}},
        JoinCase{"a rising glissando, then plain events",
                 {{100, 150, 1}, {200}, {300}},
                 {{100, 150, 1}, {150, 200}, {150, 300}}},
        JoinCase{"a plain event, then a rising glissando",
                 {{100}, {200, 250, 1}, {300}},
                 {{100}, {100, 250, 1}, {250, 300}}},
        JoinCase{"a falling glissando ends at its frequency",
                 {{300, 200, 0}, {400}},
                 {{300, 200, 0}, {300, 400}}},
        JoinCase{"a single event is left alone", {{440, 660, 1}}, {{440, 660, 1}}}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, so spaces and
        // commas are replaced. The names must still differ from each other afterwards.
        std::string n = info.param.what;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(RepairSlideOnsets, SortsBeforeJoining) {
    const ObjectRef source = line({{100, 150, 1}, {200}, {300}});
    // line() took the starts from the index, so the reversed list runs 2, 1, 0. Joined in that
    // order, the event at 300 would come first and keep its frequency.
    std::reverse(source->subObjects()->begin(), source->subObjects()->end());
    Performed run(source);
    ASSERT_TRUE(run.done());
    EXPECT_EQ(numbersOf(source, "start"), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(pitchesOf(source), (std::vector<Pitch>{{100, 150, 1}, {150, 200}, {150, 300}}));
}

// Without events there is no frequency to pass on and no overlap to refuse, so the run still
// finishes.
TEST(RepairSlideOnsets, EmptyInputIsHandedBack) {
    const ObjectRef source = makeObject(std::vector<ObjectRef>{}, "Empty");
    Performed run(source);
    EXPECT_TRUE(run.done());
    EXPECT_EQ(run.output(), source);
    EXPECT_EQ(source->subObjectsCount(), 0);
}

TEST(RepairSlideOnsets, OverlapToleranceIsInclusiveAndARefusalOnlySorts) {
    const double nextStart = 1.0;
    const double atTolerance = nextStart + 0.001;
    // The earlier event starts at 0, so its duration is also its exact end, with no rounding from
    // an addition. nextafter gives the very next double above the limit, the smallest end that has
    // to be refused.
    for (const double duration : {atTolerance, std::nextafter(atTolerance, 10.0)}) {
        const bool accepted = duration == atTolerance;
        SCOPED_TRACE(accepted ? "at the tolerance" : "just past it");
        // The later event is listed first, so the sort is visible in both outcomes.
        const ObjectRef source = makeObject(std::vector<Params>{
            {{"start", nextStart}, {"duration", 1.0}, {"frequency", 300.0}},
            {{"start", 0.0}, {"duration", duration}, {"frequency", 200.0}}});
        // Has to exist before the run, which performs as it is constructed.
        ns::LogCapture log;
        Performed run(source);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(numbersOf(source, "start"), (std::vector<double>{0.0, nextStart}));
        EXPECT_EQ(run.done(), accepted);
        if (accepted) {
            EXPECT_EQ(pitchesOf(source), (std::vector<Pitch>{{200}, {200, 300}}));
        } else {
            EXPECT_EQ(run.controller.alerts, std::vector<std::string>{kAlert});
            EXPECT_FALSE(run.output());
            // Both frequencies are as given and no frequencyB was added, so the refusal came
            // before any joining.
            EXPECT_EQ(pitchesOf(source), (std::vector<Pitch>{{200}, {300}}));
        }
    }
}

TEST(RepairSlideOnsets, LoadedModuleRunsTheSameWay) {
    corvena::Error error;
    auto function = bundles().createAs<Function>("RepairSlideOnsets", &error);
    ASSERT_TRUE(function) << error.message();
    const ObjectRef source = line({{100, 150, 1}, {200, 250, 1}});
    // Without FunctionRun the source has to be set by hand, and before perform(), which looks it
    // up.
    function->setInputForPurpose(source, "source");
    function->perform();
    ASSERT_TRUE(function->isDone());
    EXPECT_EQ(function->outputObject(), source);
    EXPECT_EQ(pitchesOf(source), (std::vector<Pitch>{{100, 150, 1}, {150, 250, 1}}));
}

TEST(RepairSlideOnsets, CommandRunsOnADocument) {
    const std::string dir = temporaryDirectory();
    // The second entry starts first, so this file needs the sort too: 220->262 leads, 330 becomes
    // 262, and the plain 440 becomes 392->440.
    writeFile(dir + "/slides.json", R"({"name": "Slides", "subObjects": [
        {"start": 0.5, "duration": 0.5, "frequency": 330.0, "frequencyB": 392.0, "glissandoDirection": 1},
        {"start": 0.0, "duration": 0.5, "frequency": 220.0, "frequencyB": 262.0, "glissandoDirection": 1},
        {"start": 1.0, "duration": 0.5, "frequency": 440.0}]})");
    const auto ok = runCorvena({"run", "RepairSlideOnsets", dir + "/slides.json", "--output", dir + "/out.json"});
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    Error failure;
    const ObjectRef result = readDocumentFile(dir + "/out.json", &failure);
    ASSERT_TRUE(result) << failure.message();
    EXPECT_EQ(result->valueForKey("name").stringValue(), "Slides");
    EXPECT_EQ(pitchesOf(result), (std::vector<Pitch>{{220, 262, 1}, {262, 392, 1}, {392, 440}}));

    // The first event ends at 1.0, half a second after the next one starts. The refusal gives exit
    // code 1, the alert on stderr and an empty stdout.
    writeFile(dir + "/overlap.json", R"({"subObjects": [
        {"start": 0.0, "duration": 1.0, "frequency": 220.0},
        {"start": 0.5, "duration": 0.5, "frequency": 440.0}]})");
    const auto refused = runCorvena({"run", "RepairSlideOnsets", dir + "/overlap.json"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(kAlert), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty());
}

}  // namespace
