/*
 * Checks the slope stored in each event, first against the pitch scale it rests on and then over
 * single events, whole lists and glissandi without duration. Sources are built from literal
 * parameters, run through FunctionRun, and read back from the same object. The last two tests
 * repeat the work with the function created by bundle name and with the command line on a JSON
 * file.
 */
#include "SlideGradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"
#include "platform/text/Log.h"

using namespace corvena;
using namespace corvena::test;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

using Performed = FunctionRun<SlideGradient>;

// The expected slopes below rest on this scale: 440 Hz is 69 and each doubling adds 12, so 880 Hz
// is 81 and 220 Hz is 57. Frequencies of 0 and below both give minus infinity rather than NaN.
TEST(SlideGradient, PitchScaleIsMidi) {
    const ObjectRef event = makeEvent({});
    EXPECT_DOUBLE_EQ(event->fToMD(440.0), 69.0);
    EXPECT_DOUBLE_EQ(event->fToMD(880.0), 81.0);
    EXPECT_DOUBLE_EQ(event->fToMD(220.0), 57.0);
    // The frequency is rounded to seven decimals, so the pitch is compared within 1e-9 instead of
    // as an equal double.
    EXPECT_NEAR(event->fToMD(261.6255653), 60.0, 1e-9);
    EXPECT_NEAR(event->fToMD(466.1637615), 70.0, 1e-9);
    EXPECT_EQ(event->fToMD(0.0), -kInfinity);
    EXPECT_EQ(event->fToMD(-440.0), -kInfinity);
}

// One event and the slope it must get. The event is given as raw parameters so that a case can
// leave a key out, which matters for frequencyB and glissandoDirection.
struct SlopeCase {
    const char* what;
    Params event;
    double slope;
};

class Slopes : public ::testing::TestWithParam<SlopeCase> {};

// The sign is turned after the division, whichever way the pitch moves. From 69 down to 220 Hz
// (57) over 4 seconds is (57 - 69) / 4 = -3, which direction 0 turns into 3. Without frequencyB
// the slope is 1.0 before duration is looked at, so the first case may have duration 0.
TEST_P(Slopes, AreThePitchChangePerSecond) {
    const ObjectRef source = makeObject(std::vector<Params>{GetParam().event});
    Performed run(source);
    ASSERT_TRUE(run.done());
    EXPECT_EQ(run.output(), source);
    EXPECT_DOUBLE_EQ((*source->subObjects())[0]->doubleForKey("pitchSlope"), GetParam().slope);
}

// An octave up from 440 Hz (pitch 69) is 12 pitch units; over 2 seconds, 6 per second.
INSTANTIATE_TEST_SUITE_P(
    Events, Slopes,
    ::testing::Values(
        SlopeCase{"no glissando", {{"pitchF", 69.0}, {"duration", 0.0}, {"glissandoDirection", 0}}, 1.0},
        SlopeCase{"rising", {{"pitchF", 69.0}, {"frequencyB", 880.0}, {"duration", 2.0}, {"glissandoDirection", 1}}, 6.0},
        SlopeCase{"direction 0 turns the sign",
                  {{"pitchF", 69.0}, {"frequencyB", 880.0}, {"duration", 2.0}, {"glissandoDirection", 0}}, -6.0},
        SlopeCase{"no direction turns it too", {{"pitchF", 69.0}, {"frequencyB", 880.0}, {"duration", 2.0}}, -6.0},
        SlopeCase{"direction 2 keeps it", {{"pitchF", 69.0}, {"frequencyB", 880.0}, {"duration", 2.0}, {"glissandoDirection", 2}},
                  6.0},
        SlopeCase{"a falling glissando with direction 0",
                  {{"pitchF", 69.0}, {"frequencyB", 220.0}, {"duration", 4.0}, {"glissandoDirection", 0}}, 3.0},
        SlopeCase{"a half tone in a quarter second",
                  {{"pitchF", 69.0}, {"frequencyB", 466.1637615180899}, {"duration", 0.25}, {"glissandoDirection", 1}},
                  4.0}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores. The cast matters because
        // isalnum is undefined for a negative char.
        std::string n = info.param.what;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The starts 2, 0, 1 are out of order on purpose: the list must come back unsorted, each slope
// beside its own event.
TEST(SlideGradient, EveryEventGetsASlopeInListOrder) {
    const ObjectRef source = makeObject(std::vector<Params>{
        {{"start", 2.0}, {"pitchF", 69.0}},
        {{"start", 0.0}, {"pitchF", 69.0}, {"frequencyB", 880.0}, {"duration", 1.0}, {"glissandoDirection", 1}},
        {{"start", 1.0}, {"pitchF", 81.0}, {"frequencyB", 440.0}, {"duration", 3.0}, {"glissandoDirection", 1}}});
    ns::LogCapture log;
    Performed run(source);
    ASSERT_TRUE(run.done());
    EXPECT_EQ(numbersOf(source, "start"), (std::vector<double>{2, 0, 1}));
    // The plain event gets 1.0, the rise (81 - 69) / 1 = 12, and the fall (69 - 81) / 3 = -4, its
    // sign kept by direction 1.
    EXPECT_EQ(numbersOf(source, "pitchSlope"), (std::vector<double>{1.0, 12.0, -4.0}));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(run.controller.calls.empty());
}

TEST(SlideGradient, AGlissandoWithoutDurationKeepsTheDivisionAndIsLogged) {
    const ObjectRef source = makeObject(std::vector<Params>{
        {{"start", 0.0}, {"pitchF", 60.0}},
        {{"start", 0.5}, {"pitchF", 69.0}, {"frequencyB", 880.0}, {"duration", 0.0}, {"glissandoDirection", 1}},
        {{"start", 1.5}, {"pitchF", 69.0}, {"frequencyB", 440.0}, {"glissandoDirection", 1}}});
    // Created ahead of the run, since constructing Performed already performs the function.
    ns::LogCapture log;
    Performed run(source);
    ASSERT_TRUE(run.done());
    const auto& events = *source->subObjects();
    // The second event divides 12 by 0, which gives infinity. The third has no duration, which
    // reads as 0, and its pitch does not move, so 0 / 0 gives NaN; that needs isnan because NaN
    // equals nothing, itself included.
    EXPECT_EQ(events[1]->doubleForKey("pitchSlope"), kInfinity);
    EXPECT_TRUE(std::isnan(events[2]->doubleForKey("pitchSlope")));
    // An ASSERT, because the lines are indexed next. The plain event also lacks a duration but is
    // not reported, as it is never divided.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0],
              "SlideGradient: event 2 of 3 (start 0.5) is a glissando without duration; its pitchSlope is not finite");
    EXPECT_EQ(log.lines()[1],
              "SlideGradient: event 3 of 3 (start 1.5) is a glissando without duration; its pitchSlope is not finite");
}

// The loop has nothing to visit, yet the object is still set as output and the run counts as done.
TEST(SlideGradient, EmptyInputIsHandedBack) {
    const ObjectRef source = makeObject(std::vector<ObjectRef>{}, "Empty");
    Performed run(source);
    EXPECT_TRUE(run.done());
    EXPECT_EQ(run.output(), source);
    EXPECT_EQ(source->subObjectsCount(), 0);
}

TEST(SlideGradient, LoadedModuleRunsTheSameWay) {
    corvena::Error error;
    auto function = bundles().createAs<Function>("SlideGradient", &error);
    ASSERT_TRUE(function) << error.message();
    const ObjectRef source = makeObject(std::vector<Params>{
        {{"pitchF", 69.0}, {"frequencyB", 880.0}, {"duration", 2.0}, {"glissandoDirection", 1}}});
    // The input goes in under the purpose "source", the one perform() asks for, and must be there
    // before the call.
    function->setInputForPurpose(source, "source");
    function->perform();
    ASSERT_TRUE(function->isDone());
    EXPECT_EQ(numbersOf(source, "pitchSlope"), std::vector<double>{6.0});
}

TEST(SlideGradient, CommandRunsOnADocument) {
    const std::string dir = temporaryDirectory();
    // The slopes are (69 - 57) / 0.5 = 24 for the first event, 1.0 for the plain one and 12 / 0
    // for the last.
    writeFile(dir + "/slides.json", R"({"name": "Slides", "subObjects": [
        {"start": 0.0, "duration": 0.5, "frequency": 220.0, "pitchF": 57.0, "frequencyB": 440.0, "glissandoDirection": 1},
        {"start": 0.5, "duration": 0.5, "frequency": 440.0, "pitchF": 69.0},
        {"start": 1.0, "duration": 0.0, "frequency": 440.0, "pitchF": 69.0, "frequencyB": 880.0, "glissandoDirection": 1}]})");
    const auto ok = runCorvena({"run", "SlideGradient", dir + "/slides.json", "--output", dir + "/out.json"});
    // A glissando without duration is reported on stderr but does not fail the command.
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_NE(ok.err.find("SlideGradient: event 3 of 3 (start 1) is a glissando without duration"), std::string::npos)
        << ok.err;
    Error failure;
    const ObjectRef result = readDocumentFile(dir + "/out.json", &failure);
    ASSERT_TRUE(result) << failure.message();
    EXPECT_EQ(result->valueForKey("name").stringValue(), "Slides");
    // The infinity has to survive being written to the file and read back.
    EXPECT_EQ(numbersOf(result, "pitchSlope"), (std::vector<double>{24.0, 1.0, kInfinity}));
}

}  // namespace
