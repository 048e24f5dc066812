#include "ImposeLoudnessCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CorvenaTesting/Testing.h"
#include "platform/dialogs/Controls.h"
#include "platform/text/Log.h"

using namespace corvena;
using namespace corvena::test;

namespace {

// An envelope whose value i is 10^(i/20): value i reads as i decibels, so a volume names the
// index it was read from.
std::shared_ptr<Envelope> indexedEnvelope(double window, int count) {
    auto e = Envelope::make();
    ValueArray values;
    for (int i = 0; i < count; ++i) values.emplace_back(std::pow(10.0, i / 20.0));
    e->setValueForKey(Value(std::move(values)), "envelope");
    e->setValueForKey(Value(window), "windowDuration");
    // The duration is just what the values fill: 200 windows of 0.01 s last 2 s. Events that start
    // at or after it are left alone by the function.
    e->setValueForKey(Value(window * count), "duration");
    return e;
}

// With one value throughout, the volume does not depend on the window that was read, so these
// envelopes suit tests of which events change.
std::shared_ptr<Envelope> constantEnvelope(double value, double window, int count) {
    auto e = Envelope::make();
    e->setValueForKey(Value(ValueArray(static_cast<std::size_t>(count), Value(value))), "envelope");
    e->setValueForKey(Value(window), "windowDuration");
    e->setValueForKey(Value(window * count), "duration");
    return e;
}

// Volume 7 marks an untouched event: a 7 after the run means that the function did not write to
// it.
ObjectRef eventsAt(const std::vector<double>& starts) {
    std::vector<Params> events;
    for (double s : starts) events.push_back({{"start", s}, {"duration", 0.1}, {"volume", 7.0}});
    return makeObject(events, "line");
}

// A run with the log captured; its dialog answered with a window duration and applied.
struct Fixture : FunctionRun<ImposeLoudnessCurve> {
    // Each fixture has its own capture, so a test can compare the whole list of lines and catch an
    // extra one too.
    ns::LogCapture log;
    void perform(const ObjectRef& target, const ObjectRef& envelope) {
        FunctionRun::perform({{"target", target}, {"envelope", envelope}});
    }
    // The field is filled before the press because apply: reads it at once.
    void answer(const std::string& windowDuration) {
        FunctionRun::answer("windowDurationField", windowDuration);
        press();
    }
};

TEST(ImposeLoudnessCurve, DeclaresTargetThenEnvelope) {
    Fixture f;
    EXPECT_EQ(f.function->inputDescriptors(),
              (InputDescriptors{{"target", "CorvenaObject"}, {"envelope", "Envelope"}}));
    // The dialog is loaded before any perform and stays hidden until one finds no usable window
    // duration.
    ASSERT_EQ(f.function->ownedWindows().size(), 1u);
    EXPECT_FALSE(f.window()->isVisible());
}

// The expected volume doubles as the expected index, since value i of indexedEnvelope is i
// decibels.
struct IndexCase {
    const char* name;
    double window;
    int values;
    double start;
    double volume;  // the index read
    // GoogleTest finds this PrintTo through the argument's type and shows the case's name in its
    // messages in place of the raw bytes.
    friend void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }
};

class ImposeLoudnessCurveIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(ImposeLoudnessCurveIndex, ReadsTheWindowOfTheStartWithTruncatedWindowsPerSecond) {
    const auto& c = GetParam();
    Fixture f;
    const ObjectRef target = eventsAt({c.start});
    f.perform(target, indexedEnvelope(c.window, c.values));
    ASSERT_TRUE(f.function->isDone());
    // The value went through pow and back through log10, so it is compared with a small tolerance.
    EXPECT_NEAR(target->subObjects()->at(0)->doubleForKey("volume"), c.volume, 1e-9);
    EXPECT_FALSE(f.window()->isVisible()) << "an envelope with its own window needs no dialog";
    // perform stores the envelope's own duration under this key, and apply: takes a stored value
    // before it looks at the dialog's field.
    EXPECT_DOUBLE_EQ(f.function->valueForKey("windowDuration").doubleValue(), c.window);
}

// Windows per second are truncated before they are multiplied by the start. For 0.03 s, 1 / 0.03 =
// 33.3 becomes 33, and 33 x 3.0 = 99, where 3.0 / 0.03 would give 100. The others divide evenly:
// 100 x 1.25 = 125 and 200 x 1.0 = 200. The 0.005 s case sits on the shortest duration that is
// used without asking.
INSTANTIATE_TEST_SUITE_P(Windows, ImposeLoudnessCurveIndex, ::testing::Values(
    IndexCase{"Window10msAt1_25s", 0.01, 200, 1.25, 125},
    IndexCase{"Window30msAt3sTruncatesTo33PerSecond", 0.03, 110, 3.0, 99},
    IndexCase{"Window5msIsUsed", 0.005, 400, 1.0, 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImposeLoudnessCurve, ValuesBecomeDecibels) {
    // An amplitude of 0 gives minus infinity, the plain result of log10, with no floor put under
    // it.
    for (const auto& [value, volume] : {std::pair{1.0, 0.0}, {0.1, -20.0}, {0.0, -std::numeric_limits<double>::infinity()}}) {
        Fixture f;
        const ObjectRef target = eventsAt({0.0, 0.05});
        f.perform(target, constantEnvelope(value, 0.01, 10));
        ASSERT_TRUE(f.function->isDone());
        for (const auto& e : *target->subObjects()) EXPECT_DOUBLE_EQ(e->doubleForKey("volume"), volume) << value;
    }
}

TEST(ImposeLoudnessCurve, ChangesTheTargetInPlaceLeavingEventsAtOrAfterTheDuration) {
    Fixture f;
    const ObjectRef target = eventsAt({0.5, 0.1, 1.0, 2.0});  // the envelope lasts 1.0 s
    const auto before = *target->subObjects();
    f.perform(target, constantEnvelope(0.1, 0.01, 100));
    ASSERT_TRUE(f.function->isDone());
    EXPECT_EQ(f.function->outputObject(), target) << "the result is the target itself";
    EXPECT_EQ(*target->subObjects(), before) << "events neither sorted, added nor removed";
    EXPECT_EQ(numbersOf(target, "volume"), (std::vector<double>{-20, -20, 7, 7}));
    EXPECT_EQ(f.controller.names(), (std::vector<std::string>{"setIndeterminateProgressTask", "displayProgress",
                                                              "displayProgress"}));
    EXPECT_EQ(f.controller.calls[0].text, "setting volume values...");
    EXPECT_EQ(f.controller.calls[1].text, "YES");
    EXPECT_EQ(f.controller.calls[2].text, "NO");
    EXPECT_EQ(f.log.lines(), (std::vector<std::string>{
                                 "ImposeLoudnessCurve: 2 events left as they were: the envelope ends at 1 s, at or before their start"}));
}

TEST(ImposeLoudnessCurve, AWindowBelow5msAsksTheDialog) {
    // These durations fail in different ways: NaN fails every comparison, while infinity passes
    // the lower limit and is caught by the finiteness check.
    for (const double own : {0.0049999, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
        Fixture f;
        const ObjectRef target = eventsAt({0.0, 1.25});
        // Built with a sound window first, so that the duration stays 2 s and both starts lie
        // inside it whatever own is.
        auto envelope = indexedEnvelope(0.01, 200);
        envelope->setValueForKey(Value(own), "windowDuration");
        f.perform(target, envelope);
        EXPECT_FALSE(f.function->isDone()) << own;
        EXPECT_TRUE(f.window()->isVisible()) << own;
        // Nothing may be stored at this point: apply: reads the field just when this key has no
        // value.
        EXPECT_TRUE(f.function->valueForKey("windowDuration").isNone());
        EXPECT_EQ(numbersOf(target, "volume"), (std::vector<double>{7, 7})) << "nothing changes before apply:";

        f.answer("0.01");
        EXPECT_TRUE(f.function->isDone());
        EXPECT_FALSE(f.window()->isVisible()) << "apply: hides the dialog";
        // What the resampling reads depends on the envelope's own window; the volume is set.
        EXPECT_NE(target->subObjects()->at(1)->doubleForKey("volume"), 7.0) << own;
        EXPECT_EQ(f.function->outputObject(), target);
    }
}

TEST(ImposeLoudnessCurve, ADialogWindowThatIsNoPositiveNumberIsRefused) {
    // The first four do not give a number above 0; "1e999" is beyond the range of a double and is
    // refused as not finite.
    for (const char* answer : {"0", "-0.01", "abc", "", "1e999"}) {
        Fixture f;
        const ObjectRef target = eventsAt({0.0, 0.5});
        // A window of 0.001 s is positive but below the 0.005 s limit, so the dialog opens. The
        // 1000 values last 1 s, which covers the start at 0.5.
        f.perform(target, constantEnvelope(0.5, 0.001, 1000));
        ASSERT_TRUE(f.window()->isVisible());
        f.answer(answer);
        EXPECT_FALSE(f.function->isDone()) << answer;
        EXPECT_TRUE(f.window()->isVisible()) << "the dialog stays open: " << answer;
        ASSERT_EQ(f.controller.alerts.size(), 1u) << answer;
        EXPECT_EQ(f.controller.alerts[0],
                  std::string("The window duration must be a number of seconds above 0, not \"") + answer + "\".");
        EXPECT_EQ(numbersOf(target, "volume"), (std::vector<double>{7, 7}));

        // The refusal returns before the window is hidden or a progress call is made, so the same
        // dialog can be answered again. An amplitude of 0.5 gives about -6.02 dB.
        f.answer("0.25");  // a good answer afterwards still applies
        EXPECT_TRUE(f.function->isDone());
        EXPECT_NEAR(target->subObjects()->at(1)->doubleForKey("volume"), 20 * std::log10(0.5), 1e-12);
    }
}

TEST(ImposeLoudnessCurve, MissingInputsAreLoggedAndTheRunGoesOn) {
    {
        Fixture f;
        const ObjectRef target = eventsAt({0.0});
        f.perform(target, nullptr);  // no envelope: the dialog asks, then nothing has a value
        ASSERT_TRUE(f.window()->isVisible());
        f.answer("0.01");
        EXPECT_TRUE(f.function->isDone());
        EXPECT_EQ(f.function->outputObject(), target);
        EXPECT_EQ(numbersOf(target, "volume"), (std::vector<double>{7}));
        // The line comes twice because perform and apply: both report missing inputs. No count of
        // events left follows: without an envelope the duration is 0, and a start of 0 is not
        // below it, so the event is passed over before the counting.
        EXPECT_EQ(f.log.lines(), (std::vector<std::string>{"ImposeLoudnessCurve: ERROR: no envelope!",
                                                           "ImposeLoudnessCurve: ERROR: no envelope!"}));
    }
    {
        Fixture f;
        // The envelope has a usable window, so the run goes straight through without the dialog,
        // and the missing target is handed on as a null output.
        f.perform(nullptr, constantEnvelope(0.5, 0.01, 10));
        EXPECT_TRUE(f.function->isDone());
        EXPECT_FALSE(f.function->outputObject());
        EXPECT_EQ(f.log.lines(), (std::vector<std::string>{"ImposeLoudnessCurve: ERROR: no corvena!",
                                                           "ImposeLoudnessCurve: ERROR: no corvena!"}));
    }
}

TEST(ImposeLoudnessCurve, EventsWithoutAnEnvelopeValueAreLeftAndCounted) {
    Fixture f;
    const ObjectRef target = eventsAt({-0.5, 0.0, 1.0});
    auto envelope = constantEnvelope(0.1, 0.01, 10);
    // An endless envelope resamples to no values at all: no start finds one.
    envelope->setValueForKey(Value(std::numeric_limits<double>::infinity()), "duration");
    // All three starts are below an infinite duration, so each one reaches the index check, fails
    // it against zero values and is counted, the negative one included.
    f.perform(target, envelope);
    EXPECT_TRUE(f.function->isDone());
    EXPECT_EQ(numbersOf(target, "volume"), (std::vector<double>{7, 7, 7}));
    EXPECT_EQ(f.log.lines(), (std::vector<std::string>{
                                 "ImposeLoudnessCurve: 3 events left as they were: the envelope has no value at their start"}));

    Fixture g;
    // At 100 windows per second, -0.5 gives index -50, which is refused and counted, while 0.05
    // gives index 5 and reads 0.1, or -20 dB.
    const ObjectRef early = eventsAt({-0.5, 0.05});
    g.perform(early, constantEnvelope(0.1, 0.01, 10));
    EXPECT_EQ(numbersOf(early, "volume"), (std::vector<double>{7, -20})) << "a start before 0 has no window";
    EXPECT_EQ(g.log.lines().size(), 1u);
}

// An envelope shorter than the notes: those at or after its end keep their volume, counted in
// a line of their own beside the ones before 0.
TEST(ImposeLoudnessCurve, EventsPastTheEnvelopesEndAreCounted) {
    Fixture f;
    const ObjectRef target = eventsAt({-0.5, 0.5, 1.0, 2.0});
    f.perform(target, constantEnvelope(0.1, 0.25, 4));
    ASSERT_TRUE(f.function->isDone());
    EXPECT_EQ(numbersOf(target, "volume"), (std::vector<double>{7, -20, 7, 7}));
    EXPECT_EQ(f.log.lines(), (std::vector<std::string>{
                                 "ImposeLoudnessCurve: 1 event left as it was: the envelope has no value at their start",
                                 "ImposeLoudnessCurve: 2 events left as they were: the envelope ends at 1 s, at or before their start"}));

    Fixture g;
    const ObjectRef inside = eventsAt({0.0, 0.75});
    g.perform(inside, constantEnvelope(0.1, 0.25, 4));
    EXPECT_TRUE(g.log.lines().empty()) << "every note found a value: nothing to say";
}

// For an envelope without a window of its own, the window the dialog answers is the one its
// values lie in: value i covers [i w, (i + 1) w).
TEST(ImposeLoudnessCurve, TheDialogsWindowPlacesTheValuesOfAnEnvelopeWithoutOne) {
    // NaN stands for a window duration that is not set at all: it is never written to the
    // envelope.
    for (const double own : {std::numeric_limits<double>::quiet_NaN(), 0.0, -1.0}) {
        const bool absent = std::isnan(own);
        Fixture f;
        const ObjectRef target = eventsAt({0.0, 0.35, 0.99});
        auto envelope = Envelope::make();
        ValueArray values;
        for (int i = 0; i < 10; ++i) values.emplace_back(std::pow(10.0, i / 20.0));
        envelope->setValueForKey(Value(std::move(values)), "envelope");
        envelope->setValueForKey(Value(1.0), "duration");
        if (!absent) envelope->setValueForKey(Value(own), "windowDuration");
        f.perform(target, envelope);
        ASSERT_TRUE(f.window()->isVisible());
        // The answer of 0.1 s gives 10 windows per second, so the starts 0.0, 0.35 and 0.99 fall
        // at 0, 3.5 and 9.9 and read values 0, 3 and 9, which are as many decibels.
        f.answer("0.1");
        ASSERT_TRUE(f.function->isDone());
        const auto volumes = numbersOf(target, "volume");
        ASSERT_EQ(volumes.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(volumes[i], (std::vector<double>{0, 3, 9})[i], 1e-9) << own;
        EXPECT_TRUE(f.log.lines().empty());
    }
}

TEST(ImposeLoudnessCurve, AnEnvelopeWithoutValuesLeavesTheVolumesAndSaysSo) {
    struct Case {
        bool list;  // an empty list, or none at all
        std::vector<double> starts;
        std::string line;
    };
    // All starts lie before the duration of 1.0 s, since later events would not be counted. The
    // two cases also cover the plural and the singular wording.
    for (const Case& c : {Case{true, {0.0, 0.5}, "ImposeLoudnessCurve: 2 events left as they were: the envelope has no values"},
                          Case{false, {0.5}, "ImposeLoudnessCurve: 1 event left as it was: the envelope has no values"}}) {
        Fixture f;
        const ObjectRef target = eventsAt(c.starts);
        auto envelope = Envelope::make();
        if (c.list) envelope->setValueForKey(Value(ValueArray{}), "envelope");
        envelope->setValueForKey(Value(0.01), "windowDuration");
        envelope->setValueForKey(Value(1.0), "duration");
        f.perform(target, envelope);
        ASSERT_TRUE(f.function->isDone());
        EXPECT_EQ(f.function->outputObject(), target);
        EXPECT_EQ(numbersOf(target, "volume"), std::vector<double>(c.starts.size(), 7.0)) << "not -Infinity";
        EXPECT_EQ(f.log.lines(), std::vector<std::string>{c.line});
    }
}

TEST(ImposeLoudnessCurve, ResetForgetsInputsAndTheStoredWindow) {
    Fixture f;
    f.perform(eventsAt({0.0}), constantEnvelope(0.1, 0.02, 10));
    EXPECT_DOUBLE_EQ(f.function->valueForKey("windowDuration").doubleValue(), 0.02);
    // The stored duration has to go as well as the inputs: apply: prefers it to the dialog's
    // answer, so a leftover would override what the user types next.
    f.function->reset();
    EXPECT_TRUE(f.function->valueForKey("windowDuration").isNone());
    EXPECT_FALSE(f.function->isDone());
    EXPECT_FALSE(f.function->objectForPurpose("target"));

    // After reset, an envelope without a window asks again instead of using the old one.
    f.perform(eventsAt({0.0}), constantEnvelope(0.1, 0.0, 10));
    EXPECT_TRUE(f.window()->isVisible());
}

TEST(ImposeLoudnessCurve, TheBuiltModuleLoadsItsDialog) {
    auto function = bundles().createAs<Function>("ImposeLoudnessCurve");
    ASSERT_TRUE(function);
    function->init();
    // Function and NibOwner are separate bases of the class, so getting from one to the other
    // takes a dynamic_cast, which gives null if the loaded object is no NibOwner.
    auto* owner = dynamic_cast<ns::NibOwner*>(function.get());
    ASSERT_TRUE(owner);
    ASSERT_EQ(owner->ownedWindows().size(), 1u);
    EXPECT_EQ(owner->ownedWindows()[0]->resourceName(), "ImposeLoudnessCurveWindow");
}

}  // namespace
