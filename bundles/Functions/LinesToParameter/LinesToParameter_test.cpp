/*
 * Checks that lines reach the events in time order, which keys the pop-up offers, and that refused
 * runs change nothing. The fixture writes the list to a temporary file and performs the function
 * with it and a target; ok then selects a key and presses the button. The refusal and no-target
 * tests go round parts of the fixture to reach states it would not produce.
 */
#include "LinesToParameter.h"

#include <gtest/gtest.h>

#include "CorvenaApi/ModelClasses.h"
#include "CorvenaTesting/Testing.h"
#include "platform/dialogs/Controls.h"

using namespace corvena;
using namespace corvena::test;

namespace {

// Keeps the events in the order given, so a test can hand over an unsorted target. The pitchF of
// 60 is stored as a number, which lets a test tell an untouched event from one that received a
// text.
ObjectRef eventsStartingAt(const std::vector<double>& starts) {
    std::vector<Params> events;
    for (double s : starts) events.push_back({{"start", s}, {"duration", 0.5}, {"pitchF", 60.0}});
    return makeObject(events, "line");
}

struct Fixture : FunctionRun<LinesToParameter> {
    std::shared_ptr<ns::NSPopUpButton> pop() const {
        return std::dynamic_pointer_cast<ns::NSPopUpButton>(window()->controlWithOutletName("pop"));
    }
    // Writes the file before the run, since both inputs are passed along with it. The name can be
    // changed so that a test can look for its own path in an alert.
    void perform(const ObjectRef& target, const std::string& listText, const std::string& name = "list.txt") {
        const std::string path = temporaryDirectory() + "/" + name;
        writeFile(path, listText);
        FunctionRun::perform({{"target", target}, {"list", DataFile::make(path)}});
    }
    // Only after perform, which fills the pop-up that the key is chosen from.
    void ok(const std::string& key) {
        answer("pop", key);
        press();
    }
};

// Starts and values are in different orders: starts {4, 0, 3} with values {"a", "b", "c"} would
// mean that the event at 0 gets "a", the one at 3 "b" and the one at 4 "c".
struct ApplyCase {
    const char* name;
    std::vector<double> starts;  // in the target's order
    std::string list;
    std::vector<std::string> values;  // in chronological order
    friend void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }
};

class LinesToParameterApplies : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(LinesToParameterApplies, LineIModuloTheLinesGoesToTheIthEarliestEvent) {
    const auto& c = GetParam();
    Fixture f;
    const ObjectRef target = eventsStartingAt(c.starts);
    f.perform(target, c.list);
    ASSERT_TRUE(f.window()->isVisible());
    f.ok("pitchF");
    ASSERT_TRUE(f.function->isDone());
    EXPECT_TRUE(f.controller.alerts.empty());
    EXPECT_FALSE(f.window()->isVisible());
    // The output is the very object passed in, changed in place, not a copy.
    EXPECT_EQ(f.function->outputObject(), target);
    EXPECT_EQ(stringsOf(target, "pitchF"), c.values);
    for (const auto& e : *target->subObjects()) EXPECT_TRUE(e->valueForKey("pitchF").isString()) << "stored as text";
    std::vector<double> sorted = c.starts;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(numbersOf(target, "start"), sorted) << "the target ends sorted chronologically";
}

// ThreeLinesOnFiveEvents starts over after "c", so the events at 3 and 4 get "a" and "b". In
// ReturnLineFeedIsOneEnd the two characters count as one line end: there are two lines, and the
// third event gets "60" again; counted separately they would give the second event an empty text.
INSTANTIATE_TEST_SUITE_P(Lists, LinesToParameterApplies, ::testing::Values(
    ApplyCase{"ThreeLinesOnFiveEvents", {4, 0, 3, 1, 2}, "a\nb\nc\n", {"a", "b", "c", "a", "b"}},
    ApplyCase{"FiveLinesOnThreeEvents", {0, 1, 2}, "a\nb\nc\nd\ne\n", {"a", "b", "c"}},
    ApplyCase{"LineFeeds", {0, 1}, "60\n62\n", {"60", "62"}},
    ApplyCase{"TwoLineFeedsMakeAnEmptyValue", {0, 1, 2}, "60\n\n62", {"60", "", "62"}},
    ApplyCase{"ReturnLineFeedIsOneEnd", {0, 1, 2}, "60\r\n62", {"60", "62", "60"}},
    ApplyCase{"BlanksKeptAsText", {0}, " 7 \n", {" 7 "}},
    ApplyCase{"NoEvents", {}, "a\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinesToParameter, OffersTheTargetsKeysButDateOffsetKeysAndSubObjects) {
    Fixture f;
    auto event = makeEvent({{"start", 0.0}, {"duration", 1.0}, {"date", "today"}, {"pitchF", 60.0}, {"offsetKeys", 1}});
    auto target = makeObject(std::vector<ObjectRef>{event});
    f.perform(target, "x\n");
    EXPECT_EQ(f.pop()->itemTitles(), (std::vector<std::string>{"start", "duration", "pitchF"}));
    EXPECT_EQ(f.pop()->titleOfSelectedItem(), "start");

    f.perform(eventsStartingAt({0}), "x\n");  // a second perform offers the new target's keys only
    // This target is built with the name "line", so "name" is offered as well; "start" and the
    // others appear once, which shows that the old items were cleared.
    EXPECT_EQ(f.pop()->itemTitles(), (std::vector<std::string>{"name", "start", "duration", "pitchF"}));
}

TEST(LinesToParameter, RefusesAListWithoutLinesOrNoKeyLeavingTheTargetUnsorted) {
    struct Case {
        const char* what;
        std::string list;
        bool withKeys;
        std::string alert;  // {path} stands for the list's path
    };
    const std::string folder = temporaryDirectory();
    for (const Case& c : {Case{"empty list", "", true, "The list file {path} holds no lines; nothing was changed."},
                          Case{"not ASCII", "caf\xE9\n", true,
                               "The list file {path} cannot be read as ASCII text: byte 0xE9 at offset 3 is not ASCII; "
                               "nothing was changed."},
                          Case{"no key", "a\n", false, "No parameter key is selected; nothing was changed."}}) {
        Fixture f;
        // Latest first, so that any sort would change the order and be noticed.
        const ObjectRef target = eventsStartingAt({2, 1, 0});
        // A copy of the list, not a reference to it, so it keeps the order from before the run.
        const auto before = *target->subObjects();
        f.perform(target, c.list, "refused.txt");
        // Emptied after perform, which has just filled it, to leave no key selected when the
        // button is pressed.
        if (!c.withKeys) f.pop()->removeAllItems();
        f.window()->defaultButton()->performClick(nullptr);
        EXPECT_FALSE(f.function->isDone()) << c.what;
        std::string alert = c.alert;
        // The 6 is the length of "{path}"; the alert for the missing key has no such mark and
        // stays as it is.
        if (const auto at = alert.find("{path}"); at != std::string::npos) alert.replace(at, 6, folder + "/refused.txt");
        EXPECT_EQ(f.controller.alerts, std::vector<std::string>{alert}) << c.what;
        EXPECT_EQ(*target->subObjects(), before) << c.what << ": not even sorted";
        // Still the "60" each event was made with, so no line was written before the refusal.
        EXPECT_EQ(stringsOf(target, "pitchF"), (std::vector<std::string>{"60", "60", "60"})) << c.what;
        EXPECT_FALSE(f.window()->isVisible());
    }
}

TEST(LinesToParameter, WithoutATargetItAlertsAndShowsNoDialog) {
    Fixture f;
    // Calls the function directly, without the fixture's inputs, so no object stands behind
    // "target".
    f.function->perform();
    EXPECT_FALSE(f.window()->isVisible());
    EXPECT_FALSE(f.function->isDone());
    EXPECT_EQ(f.controller.alerts.size(), 1u);
}

// Goes through the bundles by name, so the export line and the dialog resource are tested along
// with the class.
TEST(LinesToParameter, TheBuiltModuleLoadsItsDialog) {
    auto function = bundles().createAs<Function>("LinesToParameter");
    ASSERT_TRUE(function);
    function->init();
    EXPECT_FALSE(function->hasInterface()) << "the host's default: the dialog is shown all the same";
    auto* owner = dynamic_cast<ns::NibOwner*>(function.get());
    ASSERT_TRUE(owner);
    ASSERT_EQ(owner->ownedWindows().size(), 1u);
    EXPECT_EQ(owner->ownedWindows()[0]->resourceName(), "AVL_win");
}

}  // namespace
