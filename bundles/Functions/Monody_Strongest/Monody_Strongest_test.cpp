/*
 * Checks the reduction to one event per onset at three levels: the class run directly through a
 * test harness, the command working on a JSON file, and the plugin created by name from its
 * bundle. The direct runs compare the output with the very objects put in, so a copy would fail
 * even with equal values. They also pin the order and values of the calls made to the main
 * controller, and the naming of the result.
 */
#include "Monody_Strongest.h"

#include <gtest/gtest.h>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"

using namespace corvena;
using namespace corvena::test;

namespace {

ObjectRef note(double start, double volume, double duration = 1.0) {
    return makeEvent({{"start", start}, {"duration", duration}, {"volume", volume}});
}

using Reduce = FunctionRun<Monody_Strongest>;

}  // namespace

TEST(Monody_Strongest, KeepsTheLoudestOfEachOnsetAndEveryOtherOnset) {
    const auto a = note(1, -20), b = note(1, -6), c = note(1, -12), d = note(2, -30);
    const auto longLow = note(0, -40, 5), shortHigh = note(1, -3, 1);
    // Onsets are compared as exact doubles, without a tolerance, so a difference of 0.0000001 is
    // enough to keep both events.
    const auto early = note(0.5, -10), later = note(0.5000001, -20);
    // The event without a volume is tried from both sides: it wins against -3 and loses against
    // +3, which places its rank between them.
    const auto quiet = note(1, -3), unmarked = makeEvent({{"start", 1.0}}), loud = note(1, 3);
    // An event without a start joins the group at 0. Its volume of -3 then loses to the -1 of
    // atZero, so only atZero is left.
    const auto noStart = makeEvent({{"volume", -3.0}}), atZero = note(0, -1);
    // Negative starts guard the first search, which has to begin below every finite start.
    // Beginning at -1 with a strict comparison would drop both atMinusOne and belowMinusOne.
    const auto atMinusOne = note(-1, 0), belowMinusOne = note(-2, 0), positive = note(0.5, -9), negative = note(-0.5, -9);
    const auto softAtMinusThree = note(-3, -20), loudAtMinusThree = note(-3, -6);
    struct Case {
        const char* what;
        std::vector<ObjectRef> input;
        std::vector<ObjectRef> output;
    } cases[] = {
        {"three at 1.0 and one at 2.0", {a, b, c, d}, {b, d}},
        {"unsorted input, onset order out", {d, c, b, a}, {b, d}},
        {"overlapping events with different starts", {shortHigh, longLow}, {longLow, shortHigh}},
        {"0.5 and 0.5000001 are two onsets", {later, early}, {early, later}},
        {"no volume ranks as 0 dB: above -3", {quiet, unmarked}, {unmarked}},
        {"no volume ranks as 0 dB: below +3", {loud, unmarked}, {loud}},
        {"no start reads 0", {atZero, noStart}, {atZero}},
        {"starts at and below -1.0 reduce like any other", {atMinusOne, belowMinusOne, positive},
         {belowMinusOne, atMinusOne, positive}},
        {"a negative first onset is kept", {negative, positive}, {negative, positive}},
        {"negative onsets pick their loudest", {softAtMinusThree, negative, loudAtMinusThree, positive},
         {loudAtMinusThree, negative, positive}},
        {"no sub-objects", {}, {}},
    };
    for (const auto& c : cases) {
        const auto input = makeObject(c.input);
        const Reduce run(input);
        ASSERT_TRUE(run.done()) << c.what;
        EXPECT_EQ(*run.output()->subObjects(), c.output) << c.what << ": the input's own events, in onset order";
        // Chosen events are shared with the output, not moved to it, so the input keeps its full
        // count.
        EXPECT_EQ(input->subObjectsCount(), static_cast<int>(c.input.size())) << c.what;
        auto starts = numbersOf(input, "start");
        EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end())) << c.what << ": the input is left sorted";
    }
}

TEST(Monody_Strongest, ReportsTheChosenEventsPositionInThirtyTwoBitFloats) {
    std::vector<ObjectRef> ten;
    // Built from start 9 down to 0, so the rising progress values below also depend on the sort
    // made before the scan.
    for (int i = 9; i >= 0; --i) ten.push_back(note(i, -i));
    auto run = std::make_unique<Reduce>(makeObject(ten));
    ASSERT_TRUE(run->done());
    std::vector<float> expected;
    // Uses the same float operations in the same order as perform, because the vectors are
    // compared exactly and another order could round differently.
    for (int i = 0; i < 10; ++i) expected.push_back(static_cast<float>(i) / 10.0f * 100.0f);
    EXPECT_EQ(run->controller.progress, expected);
    // The position counts from zero: the last of ten events gives 9 / 10 * 100.
    EXPECT_FLOAT_EQ(run->controller.progress.back(), 90.0f) << "100 is never reported";
    EXPECT_EQ(run->controller.names(), (std::vector<std::string>{"setProgressTask", "displayProgress", "setProgress", "setProgress",
                                                         "setProgress", "setProgress", "setProgress", "setProgress",
                                                         "setProgress", "setProgress", "setProgress", "setProgress",
                                                         "displayProgress"}));
    EXPECT_EQ(run->controller.calls.front().text, "OVL: reducing...");
    EXPECT_EQ(run->controller.calls[1].text, "YES");
    EXPECT_EQ(run->controller.calls.back().text, "NO");

    // Within an onset the position is the chosen one's, not the onset's first.
    run = std::make_unique<Reduce>(makeObject(std::vector<ObjectRef>{note(0, -20), note(0, -6), note(0, -12), note(1, -1)}));
    // The -6 event is at index 1 of 4, giving 25, and the event at start 1 is at index 3, giving
    // 75. Reporting the first of each onset would give 0 instead of 25.
    EXPECT_EQ(run->controller.progress, (std::vector<float>{25.0f, 75.0f}));
    EXPECT_TRUE(run->controller.alerts.empty());
}

TEST(Monody_Strongest, NamesTheResultAfterTheInput) {
    EXPECT_EQ(Reduce(makeObject(std::vector<ObjectRef>{note(0, 0)}, "Violin")).output()->valueForKey("name").stringValue(),
              "Violin_OVL");
    EXPECT_EQ(Reduce(makeObject(std::vector<ObjectRef>{})).output()->valueForKey("name").stringValue(), "_OVL");
    // A run without an input still finishes, with an empty output object.
    const Reduce none(nullptr);
    EXPECT_TRUE(none.done());
    EXPECT_EQ(none.output()->subObjectsCount(), 0);
}

TEST(Monody_Strongest, RunsThroughTheCommand) {
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/trio.json", R"({"name": "Trio", "subObjects": [
        {"start": 0.0, "duration": 1.0, "volume": -12.0, "frequency": 220.0},
        {"start": 0.0, "duration": 1.0, "volume": -6.0, "frequency": 330.0},
        {"start": 0.0, "duration": 2.0, "volume": -18.0, "frequency": 110.0},
        {"start": 1.0, "duration": 1.0, "volume": -9.0, "frequency": 247.0}]})");
    const auto r = runCorvena({"run", "Monody_Strongest", dir + "/trio.json", "--output", dir + "/out.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Error failure;
    const ObjectRef result = readDocumentFile(dir + "/out.json", &failure);
    ASSERT_TRUE(result) << failure.message();
    EXPECT_EQ(result->valueForKey("name").stringValue(), "Trio_OVL");
    // The frequencies identify the survivors: 330 has the highest volume, -6, of the three at 0.0,
    // and 247 is alone at 1.0. Durations play no part in the choice.
    EXPECT_EQ(numbersOf(result, "frequency"), (std::vector<double>{330, 247}));
}

TEST(Monody_Strongest, RunsThroughTheLoadedModule) {
    auto f = bundles().createAs<Function>("Monody_Strongest");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->inputDescriptors(), (InputDescriptors{{"source", "CorvenaObject"}}));
    const auto loud = note(1, -6);
    f->setInputForPurpose(makeObject(std::vector<ObjectRef>{note(1, -20), loud}), "source");
    f->perform();
    ASSERT_TRUE(f->isDone());
    // Even through the bundle the output holds the same object that was put in.
    EXPECT_EQ(*f->outputObject()->subObjects(), (ObjectList{loud}));
}
