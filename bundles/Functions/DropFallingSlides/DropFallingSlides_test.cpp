/*
 * Runs the filter on lines whose events carry telling names, so that the names left in the output
 * show which events passed and in what order. The first two tests drive the class directly through
 * FunctionRun, which also records calls to the controller. The other two reach the same perform()
 * through the loaded module and through the command with a JSON document.
 */
#include "DropFallingSlides.h"

#include <gtest/gtest.h>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"

using namespace corvena;
using namespace corvena::test;

namespace {

using Performed = FunctionRun<DropFallingSlides>;

// Sorted by start, the names run plain, falling, rising, rising as a number, two, minus one,
// falling as a number. Only the directions equal to 1 and the missing one remain, which leaves
// starts 0, 2 and 3.
TEST(DropFallingSlides, KeepsPlainEventsAndRisingGlissandiInChronologicalOrder) {
    // Given out of order; each event is named by its direction.
    const ObjectRef source = makeObject(
        std::vector<Params>{
            {{"start", 5.0}, {"name", "minus one"}, {"glissandoDirection", -1}},
            {{"start", 1.0}, {"name", "falling"}, {"glissandoDirection", 0}},
            {{"start", 4.0}, {"name", "two"}, {"glissandoDirection", 2}},
            {{"start", 2.0}, {"name", "rising"}, {"glissandoDirection", 1}},
            {{"start", 0.0}, {"name", "plain"}, {"frequency", 440.0}},
            {{"start", 3.0}, {"name", "rising, as a number"}, {"glissandoDirection", 1.0}},
            {{"start", 6.0}, {"name", "falling, as a number"}, {"glissandoDirection", 0.0}},
        },
        "line");
    Performed run(source);
    ASSERT_TRUE(run.done());
    const ObjectRef result = run.output();
    ASSERT_TRUE(result);
    EXPECT_NE(result, source);
    EXPECT_EQ(result->valueForKey("name").stringValue(), "line_RmvGlssDwn");
    EXPECT_EQ(stringsOf(result, "name"), (std::vector<std::string>{"plain", "rising", "rising, as a number"}));
    EXPECT_TRUE(run.controller.calls.empty());

    // The source is sorted and otherwise whole; the result holds copies.
    EXPECT_EQ(numbersOf(source, "start"), (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(source->valueForKey("name").stringValue(), "line");
    // The rising event has index 2 in the sorted source but index 1 in the result, because the
    // falling one at 1.0 was dropped. The references must differ while the contents agree, which
    // is what makes it a copy.
    const ObjectRef rising = (*source->subObjects())[2];
    EXPECT_NE((*result->subObjects())[1], rising);
    EXPECT_TRUE((*result->subObjects())[1]->isEqualTo(rising));
}

// An input without events still goes through the naming step, so the suffix is added to its name.
TEST(DropFallingSlides, EmptyInputGivesAnEmptyNamedResult) {
    Performed run(makeObject(std::vector<ObjectRef>{}, "silence"));
    ASSERT_TRUE(run.done());
    EXPECT_EQ(run.output()->subObjectsCount(), 0);
    EXPECT_EQ(run.output()->valueForKey("name").stringValue(), "silence_RmvGlssDwn");
}

// The kept event starts after the dropped one, so the filter has to skip the first event in time
// and go on.
TEST(DropFallingSlides, LoadedModuleRunsTheSameWay) {
    corvena::Error error;
    auto function = bundles().createAs<Function>("DropFallingSlides", &error);
    ASSERT_TRUE(function) << error.message();
    function->setInputForPurpose(makeObject(std::vector<Params>{{{"start", 1.0}, {"name", "up"}, {"glissandoDirection", 1}},
                                                                {{"start", 0.0}, {"name", "down"}, {"glissandoDirection", 0}}},
                                            "pair"),
                                 "source");
    function->perform();
    ASSERT_TRUE(function->isDone());
    EXPECT_EQ(stringsOf(function->outputObject(), "name"), std::vector<std::string>{"up"});
}

TEST(DropFallingSlides, CommandRunsOnADocument) {
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/slides.json", R"({"name": "Slides", "subObjects": [
        {"start": 1.0, "duration": 1.0, "frequency": 440.0, "frequencyB": 330.0, "glissandoDirection": 0, "name": "down"},
        {"start": 0.0, "duration": 1.0, "frequency": 220.0, "frequencyB": 330.0, "glissandoDirection": 1, "name": "up"},
        {"start": 2.0, "duration": 1.0, "frequency": 330.0, "name": "held"}]})");
    const auto ok = runCorvena({"run", "DropFallingSlides", dir + "/slides.json", "--output", dir + "/out.json"});
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    Error failure;
    const ObjectRef result = readDocumentFile(dir + "/out.json", &failure);
    ASSERT_TRUE(result) << failure.message();
    EXPECT_EQ(result->valueForKey("name").stringValue(), "Slides_RmvGlssDwn");
    // "up" moves ahead of its place in the document because of its start, and "held" passes
    // because it has no direction.
    EXPECT_EQ(stringsOf(result, "name"), (std::vector<std::string>{"up", "held"}));
}

}  // namespace
