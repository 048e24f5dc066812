// The dialog stand-in: resources loaded with an owner, its controls, and the refusals.

#include <gtest/gtest.h>

#include <filesystem>

#include <memory>

#include "CorvenaTesting/Testing.h"
#include "platform/dialogs/Controls.h"
#include "platform/dialogs/Nib.h"
#include "platform/core/Error.h"

using namespace ns;

namespace {

// An owner with outlets for the window and each control of kDialog; its actions only count their
// calls, so a test can tell which one a button reached.
class Owner : public NibOwner {
public:
    const NibBindings& nibBindings() const override {
        // The table holds pointers to members, not to one object, so a single static copy, built
        // at the first call, serves all owners. The member types matter too: an outlet declared as
        // NSButton refuses a text field, as the OtherClass case below shows.
        static const NibBindings table = NibBindings()
                                             .outlet("window", &Owner::window)
                                             .outlet("amount", &Owner::amount)
                                             .outlet("enabled", &Owner::enabled)
                                             .outlet("choice", &Owner::choice)
                                             .action("apply:", &Owner::apply)
                                             .action("cancel:", &Owner::cancel);
        return table;
    }
    void apply(NSObject*) { ++applied; }
    void cancel(NSObject*) { ++cancelled; }

    std::shared_ptr<NSPanel> window;
    std::shared_ptr<NSTextField> amount;
    std::shared_ptr<NSButton> enabled;
    std::shared_ptr<NSPopUpButton> choice;
    int applied = 0, cancelled = 0;
};

const char* const kDialog = R"({
  "title": "Amount",
  "window": {"outlet": "window", "class": "NSPanel"},
  "controls": [
    {"outlet": "amount", "kind": "textField", "label": "Amount", "value": "0.5", "reads": "double"},
    {"outlet": "enabled", "kind": "checkBox", "label": "Enabled", "state": "mixed"},
    {"outlet": "choice", "kind": "popUpButton", "label": "Choice", "items": ["a", "b"], "selected": "b"}
  ],
  "buttons": [
    {"title": "Apply", "action": "apply:", "default": true},
    {"title": "Cancel", "action": "cancel:", "cancel": true}
  ]
})";

std::string writeResource(const std::string& name, const std::string& text) {
    static const std::string folder = corvena::test::temporaryDirectory();
    const std::string path = folder + "/" + name + ".json";
    corvena::test::writeFile(path, text);
    return path;
}

TEST(Nib, LoadingConnectsOutletsAndActions) {
    Owner owner;
    const auto window = loadNibNamedOwner(writeResource("Amount", kDialog), owner);
    ASSERT_TRUE(window);
    EXPECT_EQ(owner.window, window);
    EXPECT_EQ(window->title(), "Amount");
    EXPECT_EQ(window->resourceName(), "Amount");
    EXPECT_FALSE(window->isVisible()) << "a loaded dialog is hidden until shown";
    ASSERT_TRUE(owner.amount && owner.enabled && owner.choice);
    EXPECT_EQ(owner.amount->window(), window);
    EXPECT_EQ(owner.amount->stringValue(), "0.5");
    EXPECT_DOUBLE_EQ(owner.amount->doubleValue(), 0.5);
    EXPECT_EQ(owner.enabled->state(), NSMixedState);
    EXPECT_EQ(owner.choice->titleOfSelectedItem(), "b");
    ASSERT_EQ(window->buttons().size(), 2u);
    ASSERT_TRUE(window->defaultButton());
    EXPECT_EQ(window->defaultButton()->action(), "apply:");
    EXPECT_TRUE(window->buttons()[1]->isCancel());

    window->defaultButton()->performClick(nullptr);
    window->buttons()[1]->performClick(nullptr);
    EXPECT_EQ(owner.applied, 1);
    EXPECT_EQ(owner.cancelled, 1);
    EXPECT_EQ(owner.ownedWindows().size(), 1u);
}

TEST(Nib, WindowsShowInFrontAndHide) {
    Owner owner;
    const auto first = loadNibNamedOwner(writeResource("Amount", kDialog), owner);
    const auto second = loadNibNamedOwner(writeResource("Amount", kDialog), owner);
    EXPECT_FALSE(owner.frontOwnedWindow());
    first->makeKeyAndOrderFront(nullptr);
    second->makeKeyAndOrderFront(nullptr);
    EXPECT_EQ(owner.frontOwnedWindow(), second);
    first->makeKeyAndOrderFront(nullptr);
    EXPECT_EQ(owner.frontOwnedWindow(), first);
    // Hiding the front window hands the place to the one shown before it that is still visible.
    first->orderOut(nullptr);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(owner.frontOwnedWindow(), second);
}

TEST(Nib, ButtonsNoLongerReachAnOwnerThatIsGone) {
    // Declared outside the inner block so that the window outlives the owner. The owner's counters
    // are gone by the time of the click, so returning from it is all that can be checked.
    std::shared_ptr<NSWindow> window;
    {
        Owner owner;
        window = loadNibNamedOwner(writeResource("Amount", kDialog), owner);
    }
    window->defaultButton()->performClick(nullptr);  // must not reach the gone owner
    SUCCEED();
}

TEST(Controls, FieldsReadAsThePlatformsFieldsDo) {
    NSTextField field("position", "Position");
    struct Case {
        const char* text;
        int integer;
        double number;
    };
    // Numbers are read from the front of the text: leading spaces are skipped, reading stops at
    // the first character that does not fit ("4th" gives 4), and text without a leading number
    // gives 0. intValue cuts the fraction off, so "2.9" gives 2. The text itself stays as it was
    // set.
    for (const Case& c : {Case{"3", 3, 3}, Case{"0", 0, 0}, Case{"-2", -2, -2}, Case{"x", 0, 0}, Case{"", 0, 0},
                          Case{"2.9", 2, 2.9}, Case{" 0.03", 0, 0.03}, Case{"4th", 4, 4}}) {
        field.setStringValue(c.text);
        EXPECT_EQ(field.intValue(), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(field.doubleValue(), c.number) << c.text;
        EXPECT_EQ(field.stringValue(), c.text);
    }
}

TEST(Controls, CheckBoxesHoldOnOffOrMixed) {
    NSButton box("startBox", "Start", NSButton::Type::CheckBox);
    EXPECT_EQ(box.state(), NSOffState);
    // setState narrows what it is given: 7 becomes on just as 1 does, while 0 stays off and -1
    // mixed. intValue answers the narrowed state, not the number passed in.
    for (const auto& [set, got] : {std::pair{1, NSOnState}, {0, NSOffState}, {-1, NSMixedState}, {7, NSOnState}}) {
        box.setState(set);
        EXPECT_EQ(box.state(), got);
        EXPECT_EQ(box.intValue(), got);
    }
    box.performClick(nullptr);  // a check box sends nothing
}

TEST(Controls, PopUpItemsAndSelection) {
    NSPopUpButton pop("pop", "Key");
    EXPECT_EQ(pop.indexOfSelectedItem(), -1);
    EXPECT_EQ(pop.titleOfSelectedItem(), "");
    pop.addItemWithTitle("start");
    EXPECT_EQ(pop.titleOfSelectedItem(), "start") << "the first item becomes the selection";
    pop.addItemWithTitle("duration");
    pop.addItemWithTitle("pitchF");
    pop.selectItemWithTitle("pitchF");
    pop.addItemWithTitle("start");  // an item of the same title moves to the end
    EXPECT_EQ(pop.itemTitles(), (std::vector<std::string>{"duration", "pitchF", "start"}));
    // The selection follows the item, not its index: "pitchF" was at 2 and moves to 1 once the old
    // "start" at 0 is removed.
    EXPECT_EQ(pop.titleOfSelectedItem(), "pitchF");
    EXPECT_EQ(pop.stringValue(), "pitchF");
    // Selecting a title that is not in the list clears the selection instead of keeping the old
    // one.
    pop.selectItemWithTitle("volume");
    EXPECT_EQ(pop.indexOfSelectedItem(), -1);
    pop.selectItemAtIndex(2);
    EXPECT_EQ(pop.titleOfSelectedItem(), "start");
    pop.removeAllItems();
    EXPECT_EQ(pop.numberOfItems(), 0);
    EXPECT_EQ(pop.titleOfSelectedItem(), "");
}

struct RefusalCase {
    // Doubles as the resource's file name and as the test name's suffix, so it must be unique and
    // made of letters, digits or underscores.
    const char* name;
    std::string text;    // the resource; empty: no file at all
    std::string reason;  // a part of the refusal's reason
    // Where in the text the refusal points, as "line:column" counted from 1; empty when it reports
    // no position.
    std::string place;
    // Without this, gtest would fall back to dumping the object's bytes in its reports.
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class NibRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Swaps the first occurrence only. EXPECT_NE records a missing fragment but does not stop, so the
// text is then returned unchanged; calling replace with npos would throw.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_P(NibRefusal, NamesTheResourceAndLeavesTheOwnerAsItWas) {
    const auto& c = GetParam();
    // An empty text stands for a missing file: the path is that of a file just written with
    // ".missing" added, so the folder exists and only the file is absent.
    const std::string path = c.text.empty() ? writeResource("Present", kDialog) + ".missing" : writeResource(c.name, c.text);
    Owner owner;
    try {
        loadNibNamedOwner(path, owner);
        FAIL() << "loaded";
    } catch (const corvena::Failure& failure) {
        EXPECT_EQ(failure.error().kind, corvena::ErrorKind::Module);
        EXPECT_EQ(failure.error().subject, path);
        EXPECT_NE(failure.error().reason.find(c.reason), std::string::npos) << failure.what();
        // The place is compared whole, unlike the reason, so a case without a position also checks
        // that none is reported.
        EXPECT_EQ(failure.error().place, c.place);
    }
    // This holds even where the outlets are all fine: in UnknownAction only an action name is
    // wrong, yet not one outlet may stay connected.
    EXPECT_FALSE(owner.window || owner.amount || owner.enabled || owner.choice);
    EXPECT_TRUE(owner.ownedWindows().empty());
}

INSTANTIATE_TEST_SUITE_P(Resources, NibRefusal, ::testing::Values(
    RefusalCase{"Missing", "", "cannot read the dialog resource: No such file or directory", ""},
    RefusalCase{"Malformed", "{\n  \"title\": \"x\",\n  oops\n}", "Missing a name for object member", "3:3"},
    RefusalCase{"NotAnObject", "[]", "one JSON object", ""},
    RefusalCase{"UnknownOutlet", replaced(kDialog, "\"outlet\": \"choice\"", "\"outlet\": \"chioce\""),
                "the owner has no outlet \"chioce\"; outlet \"choice\" is not connected by the resource (dialog \"UnknownOutlet\")", ""},
    RefusalCase{"UnknownAction", replaced(kDialog, "\"apply:\"", "\"aply:\""), "the owner has no action \"aply:\"", ""},
    RefusalCase{"OtherClass", replaced(kDialog, "\"kind\": \"checkBox\"", "\"kind\": \"textField\""),
                "outlet \"enabled\" holds an NSButton, the resource makes an NSTextField", ""},
    RefusalCase{"WindowForPanel", replaced(kDialog, "\"NSPanel\"", "\"NSWindow\""),
                "outlet \"window\" holds an NSPanel, the resource makes an NSWindow", ""},
    RefusalCase{"UnknownKind", replaced(kDialog, "\"kind\": \"checkBox\"", "\"kind\": \"slider\""), "unknown kind \"slider\"", ""},
    RefusalCase{"OutletTwice", replaced(kDialog, "\"outlet\": \"choice\"", "\"outlet\": \"amount\""), "outlet \"amount\" is named twice", ""},
    RefusalCase{"TwoDefaults", replaced(kDialog, "\"cancel\": true", "\"default\": true"), "more than one button is the default", ""},
    RefusalCase{"BadState", replaced(kDialog, "\"mixed\"", "\"maybe\""), "state \"maybe\": on, off or mixed", ""},
    RefusalCase{"UnknownKey", replaced(kDialog, "\"label\": \"Amount\"", "\"lable\": \"Amount\""), "unknown key \"lable\"", ""},
    RefusalCase{"ButtonWithoutAction", replaced(kDialog, "\"action\": \"cancel:\", ", ""), "button 2 has no \"action\"", ""},
    RefusalCase{"KeyTwice", "{\"title\": \"a\",\n \"title\": \"b\"}", "duplicate key \"title\"", "2:2"},
    RefusalCase{"KeyTwiceInAControl", replaced(kDialog, "\"label\": \"Amount\"", "\"label\": \"Amount\", \"label\": \"x\""),
                "duplicate key \"label\"", "5:66"},
    RefusalCase{"DeeperThan1024Levels", "{\"title\": " + std::string(200000, '[') + std::string(200000, ']') + "}",
                "nesting deeper than 1024 levels", "1:1034"},
    RefusalCase{"TheLastLevelAllowed", "{\"title\": " + std::string(1023, '[') + std::string(1023, ']') + "}",
                "the dialog: \"title\" is not a text", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DialogResource, ReadsWithoutAnOwner) {
    const auto resource = DialogResource::read(writeResource("Described", kDialog));
    // The name comes from the file, not from the dialog's text, whose title is "Amount".
    EXPECT_EQ(resource.name, "Described");
    EXPECT_EQ(resource.windowClass, "NSPanel");
    ASSERT_EQ(resource.controls.size(), 3u);
    EXPECT_EQ(resource.controls[0].reads, "double");
    EXPECT_EQ(resource.controls[1].value, "mixed");
    EXPECT_EQ(resource.controls[2].items, (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(resource.defaultButton());
    EXPECT_EQ(resource.defaultButton()->title, "Apply");
    Owner owner;
    EXPECT_TRUE(owner.nibBindings().problemsWith(resource).empty());
    // A folder that does not exist gives an empty list rather than a failure.
    EXPECT_TRUE(DialogResource::readFolder(corvena::test::temporaryDirectory() + "/none").empty());
}

// A NAME.json that is no file is a resource that cannot be read, never a bundle without a dialog.
TEST(DialogResource, AFolderOfResourcesRefusesANameThatIsNoFile) {
    namespace fs = std::filesystem;
    // Three entries named like resources that are not regular files: a directory, a symbolic link
    // to itself, and a link to an endless device, where reading to the end would never finish.
    for (const char* what : {"folder", "loop", "device"}) {
        const std::string folder = corvena::test::temporaryDirectory() + "/resources-" + what;
        fs::create_directories(folder);
        // A valid resource sits beside the bad one, so the refusal must name B.json, and one bad
        // entry refuses the whole folder.
        corvena::test::writeFile(folder + "/A.json", kDialog);
        const std::string path = folder + "/B.json";
        if (std::string(what) == "folder") fs::create_directory(path);
        else if (std::string(what) == "loop") fs::create_symlink("B.json", path);
        else fs::create_symlink("/dev/zero", path);
        try {
            DialogResource::readFolder(folder);
            FAIL() << what << " read";
        } catch (const corvena::Failure& failure) {
            EXPECT_EQ(failure.error().subject, path) << what;
            EXPECT_NE(failure.error().reason.find("cannot read the dialog resource: "), std::string::npos) << failure.what();
        }
    }
}

}  // namespace
