/*
 * Runs the importer on text files written on the spot and checks the events, alerts and log line
 * that come out. Most cases sit in one table fed to a parameterised test: the fixture writes the
 * text, queues it as the file the host will answer, shows the dialog, fills in the fields and
 * presses the button, and the resulting events are compared as strings. The tests after the table
 * cover what it cannot express: float precision, cancelling, refused files and keys, a second
 * import on the same function, and the dialog as loaded from the built module.
 */
#include "IndexedListImporter.h"

#include <gtest/gtest.h>

#include <map>

#include "CorvenaApi/ModelClasses.h"
#include "CorvenaTesting/Testing.h"
#include "platform/dialogs/Controls.h"
#include "platform/text/Log.h"

using namespace corvena;
using namespace corvena::test;

namespace {

// An event as "key=value" pairs in its order; texts in quotes, so "12" and 12 differ.
std::string describe(const ObjectRef& event) {
    std::string out;
    // The parameters are walked in the event's own order, so a comparison of the strings also
    // checks the order of the keys: "pitch=60 start=0" and "start=0 pitch=60" are different
    // results.
    for (const auto& [key, value] : event->parameters()) {
        if (!out.empty()) out += ' ';
        out += key + "=" + (value.isString() ? "\"" + value.string() + "\"" : value.stringValue());
    }
    return out;
}

// A null object gives the same empty list as an object without events, so a test that must tell
// the two apart has to check the object itself first.
std::vector<std::string> describeAll(const ObjectRef& object) {
    std::vector<std::string> out;
    if (object)
        for (const auto& e : *object->subObjects()) out.push_back(describe(e));
    return out;
}

struct Fixture : FunctionRun<IndexedListImporter> {
    // Imports text with the fields given (outlet -> text, or on/off/mixed for a box).
    static std::string path() { return temporaryDirectory() + "/entries.txt"; }
    // The file is queued before the button is pressed because the import action asks the host for
    // it at that moment. Fields not named in the map keep what the dialog already holds, which a
    // second import on the same fixture relies on.
    void import(const std::string& text, const std::map<std::string, std::string>& fields) {
        writeFile(path(), text);
        controller.nextDataFile = DataFile::make(path());
        perform();
        for (const auto& [outlet, value] : fields) answer(outlet, value);
        press();
    }
};

// One row of the table: the file's text, the dialog fields to fill in, and the events expected in
// file order, each in the form describe gives.
struct ImportCase {
    const char* name;
    std::string text;
    std::map<std::string, std::string> fields;
    std::vector<std::string> events;
    std::string log = {};  // the one log line, after the file's path; none when empty
    friend void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }
};

class IndexedListImporterReads : public ::testing::TestWithParam<ImportCase> {};

TEST_P(IndexedListImporterReads, OneEventPerEntryUpToTheFirstItCannotRead) {
    const auto& c = GetParam();
    Fixture f;
    // The capture has to exist before the import runs, or the line logged during it would be
    // missed.
    ns::LogCapture log(true);
    f.import(c.text, c.fields);
    // Fatal, since without done there is no result worth comparing below.
    ASSERT_TRUE(f.function->isDone());
    EXPECT_TRUE(f.controller.alerts.empty());
    // An empty log in the case means that no line at all may appear. The front() in the message is
    // evaluated only when the expectation fails, that is when there is at least one line, so it
    // never touches an empty list.
    if (c.log.empty()) EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    else EXPECT_EQ(log.lines(), std::vector<std::string>{"IndexedListImporter: " + f.path() + c.log});
    EXPECT_FALSE(f.window()->isVisible()) << "import: hides the dialog";
    // Needed before the comparison below: describeAll turns a null output into an empty list,
    // which would pass for the cases that expect no events.
    ASSERT_TRUE(f.function->outputObject()) << "even an empty result is handed to the host";
    EXPECT_EQ(describeAll(f.function->outputObject()), c.events);
}

// Three values in one entry, so position 1 gives 60, position 3 gives 100 and position 4 finds no
// number.
const std::string kChord = "1, 60 64 100;\n";
const std::string kThree = "1, 60;\n2, 62;\n3, 64;\n";
// Follows the path directly, hence the leading space; the other expected logs begin with a comma
// and a line number, or with a colon and the counts.
const std::string kNoEntry =
    " holds no coll entry; nothing imported (a coll line is an index, \", \" and numbers, as in \"1, 60 64 100;\")";
// Start box left alone and duration 0.5: over the three entries of kThree the starts come out as
// 0, 0.5 and 1.
const std::map<std::string, std::string> kSuccession = {
    {"parameterName", "pitch"}, {"successionBox", "on"}, {"durationBox", "on"}, {"durationValue", "0.5"}};

// Takes the map by value, so the shared constant stays as it is and each case gets its own
// variation. Assigning through the index replaces a value already there, as when durationBox goes
// from "on" to "off"; calls can be nested to change several fields.
std::map<std::string, std::string> with(std::map<std::string, std::string> fields, const std::string& outlet,
                                        const std::string& value) {
    fields[outlet] = value;
    return fields;
}

INSTANTIATE_TEST_SUITE_P(Entries, IndexedListImporterReads, ::testing::Values(
    ImportCase{"Position1", kChord, {{"parameterName", "pitch"}, {"position", "1"}}, {"pitch=60"}},
    ImportCase{"Position3", kChord, {{"parameterName", "pitch"}, {"position", "3"}}, {"pitch=100"}},
    ImportCase{"Position4EndsTheImport", kChord + "2, 1 2 3 4;\n", {{"parameterName", "pitch"}, {"position", "4"}}, {},
               ", line 1: the entry has no number at position 4; nothing imported"},
    ImportCase{"Position0ReadsAs1", kChord, {{"parameterName", "pitch"}, {"position", "0"}}, {"pitch=60"}},
    ImportCase{"NegativePositionReadsAs1", kChord, {{"parameterName", "pitch"}, {"position", "-2"}}, {"pitch=60"}},
    ImportCase{"PositionNoNumberReadsAs1", kChord, {{"parameterName", "pitch"}, {"position", "third"}}, {"pitch=60"}},
    ImportCase{"ThreeEntriesInFileOrder", "3, 60;\n1, 62;\n1, 64;\n", {{"parameterName", "pitch"}},
               {"pitch=60", "pitch=62", "pitch=64"}},
    ImportCase{"Succession", kThree, kSuccession,
               {"pitch=60 start=0 duration=0.5", "pitch=62 start=0.5 duration=0.5", "pitch=64 start=1 duration=0.5"}},
    ImportCase{"SuccessionWithoutDuration", kThree, with(kSuccession, "durationBox", "off"),
               {"pitch=60", "pitch=62", "pitch=64"}},
    ImportCase{"SuccessionWithStartOn", kThree, with(with(kSuccession, "startBox", "on"), "startValue", "2"),
               {"pitch=60 start=2 duration=0.5", "pitch=62 start=2 duration=0.5", "pitch=64 start=2 duration=0.5"}},
    ImportCase{"SuccessionWithStartMixed", kThree, with(kSuccession, "startBox", "mixed"),
               {"pitch=60 duration=0.5", "pitch=62 duration=0.5", "pitch=64 duration=0.5"}},
    ImportCase{"SuccessionMixedIsNotOn", kThree, with(kSuccession, "successionBox", "mixed"),
               {"pitch=60 duration=0.5", "pitch=62 duration=0.5", "pitch=64 duration=0.5"}},
    ImportCase{"CommaWithoutBlankLosesTheEntryAndCountsIt", "1,60;\n2, 62;\n3, 64;\n", {{"parameterName", "pitch"}},
               {"pitch=62", "pitch=64"},
               ": 2 entries imported; 1 entry without \", \" after the index skipped (the first at line 1)"},
    ImportCase{"EntriesWithoutSeparatorCountedWhereverTheyAre", "1, 60;\n2,61;\n3,62;\n4, 64;\n5,65;\n",
               {{"parameterName", "pitch"}}, {"pitch=60", "pitch=64"},
               ": 2 entries imported; 3 entries without \", \" after the index skipped (the first at line 2)"},
    ImportCase{"LinesWithoutSemicolonsEndEntriesAtLineEnds", "1, 60\n2,62\n3, 64\n4 65\n", {{"parameterName", "pitch"}},
               {"pitch=60", "pitch=64"},
               ": 2 entries imported; 2 entries without \", \" after the index skipped (the first at line 2)"},
    ImportCase{"NumberRunningIntoTextReadsUpToItAndIsCounted", "1, 0x3C;\n2, 62.5.1;\n3, 64;\n",
               {{"parameterName", "pitch"}}, {"pitch=0", "pitch=62.5", "pitch=64"},
               ": 3 entries imported; 2 numbers run into other text, read up to it (the first at line 1: \"0x3C\" read as 0)"},
    ImportCase{"WhatWasPassedOverIsAddedToWhereTheImportEnded", "1, 60 1;\n2,62 1;\n3, 1x 2;\n4, 64;\n",
               {{"parameterName", "pitch"}, {"position", "2"}}, {"pitch=1"},
               ", line 3: the entry has no number at position 2, so the import ends there (1 entry imported); 1 entry "
               "without \", \" after the index skipped (the first at line 2)"},
    ImportCase{"SymbolBeforeThePositionEndsTheImport", "1, 60 62 64;\n2, 61 x 63;\n3, 64 65 66;\n",
               {{"parameterName", "pitch"}, {"position", "3"}}, {"pitch=64"},
               ", line 2: the entry has no number at position 3, so the import ends there (1 entry imported)"},
    ImportCase{"SymbolsAsIndices", "alpha, 60;\nbeta gamma, 62.5;\n", {{"parameterName", "pitch"}},
               {"pitch=60", "pitch=62.5"}},
    ImportCase{"ValuesAfterThePositionPassedOver", "1, 60 bells 7;\n2, 62;\n", {{"parameterName", "pitch"}},
               {"pitch=60", "pitch=62"}},
    ImportCase{"FreeKeysStoredAsText", "1, 60;\n",
               {{"parameterName", "pitch"}, {"other1ParName", "midi"}, {"other1Value", "12"}, {"other1Box", "on"},
                {"other2ParName", "tag"}, {"other2Value", "x"}, {"other2Box", "on"}},
               {"pitch=60 midi=\"12\" tag=\"x\""}},
    ImportCase{"KeysInTheDialogsOrderDefaultsAsNumbersAndText", "1, 60;\n",
               {{"parameterName", "pitch"}, {"startBox", "on"}, {"startValue", "1.5"}, {"durationBox", "on"},
                {"durationValue", "x"}, {"volumeBox", "on"}, {"volumeValue", "-6"}, {"frequencyBox", "on"},
                {"frequencyValue", "440"}, {"descriptionBox", "on"}, {"descriptionValue", "soft"}, {"nameBox", "on"},
                {"nameValue", "n1"}},
               {"pitch=60 start=1.5 duration=0 volume=-6 frequency=440 description=\"soft\" name=\"n1\""}},
    ImportCase{"TheEntrysNumberWinsOverADefault", "1, -3;\n",
               {{"parameterName", "volume"}, {"volumeBox", "on"}, {"volumeValue", "-6"}}, {"volume=-3"}},
    ImportCase{"NoEntries", "", {{"parameterName", "pitch"}}, {}, kNoEntry},
    ImportCase{"NoSeparator", "60 62 64\n", {{"parameterName", "pitch"}}, {}, kNoEntry}),
    [](const auto& info) { return std::string(info.param.name); });

// 0.1 has no exact binary form, so the nearest 32-bit float, widened to a double, differs from the
// double 0.1 from the ninth decimal on. The exact comparison therefore shows that the number went
// through a float and was not read as a double.
TEST(IndexedListImporter, NumbersKeepA32BitFloatsPrecision) {
    Fixture f;
    f.import("1, 0.1;\n", {{"parameterName", "pitch"}});
    ASSERT_TRUE(f.function->isDone());
    const Value v = f.function->outputObject()->subObjects()->at(0)->valueForKey("pitch");
    EXPECT_EQ(v.kind(), Value::Kind::Float);
    EXPECT_EQ(v.doubleValue(), 0.100000001490116119384765625);
}

TEST(IndexedListImporter, PerformOnlyShowsTheDialogAndCancelOnlyHidesIt) {
    Fixture f;
    EXPECT_EQ(f.function->inputDescriptors(), (InputDescriptors{{"empty", "empty"}}));
    EXPECT_FALSE(f.function->needsInput());
    EXPECT_TRUE(f.function->hasInterface());
    EXPECT_FALSE(f.window()->isVisible());
    f.function->perform();
    EXPECT_TRUE(f.window()->isVisible());
    // Showing the dialog must not yet report anything to the host; the same check after the cancel
    // shows that cancelling is silent too.
    EXPECT_TRUE(f.controller.calls.empty());
    // The cancel button is found by its place, second among the window's buttons, so reordering
    // them in the dialog would make this click something else.
    f.window()->buttons().at(1)->performClick(nullptr);
    EXPECT_FALSE(f.window()->isVisible());
    EXPECT_FALSE(f.function->isDone());
    // Null here, unlike an import that read nothing, which hands over an object without events.
    EXPECT_FALSE(f.function->outputObject());
    EXPECT_TRUE(f.controller.calls.empty());
}

TEST(IndexedListImporter, AFileThatCannotBeReadIsRefusedByName) {
    const std::string folder = temporaryDirectory();
    // The first line takes 7 bytes with its line feed (offsets 0 to 6) and "2, caf" takes 6 more
    // (7 to 12), so the byte 0xE9 lies at offset 13, as the alert below says.
    writeFile(folder + "/latin.coll", "1, 60;\n2, caf\xE9;\n");
    struct Case {
        DataFileRef file;
        std::string alert;
    };
    // The null file stands for a host that answers none. The file none.coll is not written here,
    // so opening it gives the system's own error text.
    for (const Case& c :
         {Case{nullptr, "No coll file was chosen: nothing imported."},
          Case{DataFile::make(folder + "/latin.coll"),
               "The coll file " + folder + "/latin.coll cannot be read as ASCII text: byte 0xE9 at offset 13 is not ASCII."},
          Case{DataFile::make(folder + "/none.coll"),
               "The coll file " + folder + "/none.coll cannot be read as ASCII text: No such file or directory."}}) {
        // A fresh fixture for each case keeps the list of alerts to the single one expected.
        Fixture f;
        // The steps are spelled out instead of calling the fixture's import, which would write a
        // readable file and queue that one.
        f.function->perform();
        f.answer("parameterName", "pitch");
        f.controller.nextDataFile = c.file;
        f.window()->defaultButton()->performClick(nullptr);
        EXPECT_FALSE(f.function->isDone());
        EXPECT_FALSE(f.function->outputObject()) << "no events";
        EXPECT_EQ(f.controller.alerts, std::vector<std::string>{c.alert});
        EXPECT_TRUE(f.window()->isVisible()) << "the user may choose another file";
    }
}

// A key the document keeps for itself would lose every number when the result is written.
TEST(IndexedListImporter, AKeyTheDocumentKeepsOrAnEmptyOneIsRefusedNamingTheField) {
    // The common tail of the alerts for reserved keys; each case puts the key and the name of its
    // field in front.
    const std::string reserved = " is one the document keeps for itself (\"class\" names an event's class, "
                                 "\"subObjects\" holds its events): choose another.";
    struct Case {
        std::map<std::string, std::string> fields;
        std::string alert;
    };
    // The rows for the free keys give parameterName the usable key "pitch", so the refusal can
    // come only from the free key, and the alert must name that field.
    for (const Case& c : {
             Case{{{"parameterName", "subObjects"}}, "The key \"subObjects\" in parameterName" + reserved},
             Case{{{"parameterName", "class"}}, "The key \"class\" in parameterName" + reserved},
             Case{{{"parameterName", ""}}, "The key in parameterName is empty: name the key to store the value under."},
             Case{{{"parameterName", "pitch"}, {"other1Box", "on"}, {"other1ParName", "class"}},
                  "The key \"class\" in other1ParName" + reserved},
             Case{{{"parameterName", "pitch"}, {"other2Box", "on"}, {"other2ParName", ""}},
                  "The key in other2ParName is empty: name the key to store the value under."},
         }) {
        Fixture f;
        // The text is one that imports without trouble, so the key alone is the reason for the
        // refusal.
        f.import(kThree, c.fields);
        EXPECT_FALSE(f.function->isDone());
        EXPECT_FALSE(f.function->outputObject());
        EXPECT_EQ(f.controller.alerts, std::vector<std::string>{c.alert});
        EXPECT_TRUE(f.window()->isVisible()) << "the user may choose another key";
    }
    Fixture f;  // a free key whose box is off is not used, so not refused
    f.import(kThree, {{"parameterName", "pitch"}, {"other1ParName", "subObjects"}});
    EXPECT_TRUE(f.function->isDone());
}

// The first import places its three events at 0, 0.5 and 1. A count carried over would put the
// next event at 1.5; the expected start is 0.
TEST(IndexedListImporter, EachImportCountsItsSuccessionFromZero) {
    Fixture f;
    f.import(kThree, kSuccession);
    f.function->reset();
    // No fields are given: the key, the succession box and the duration are still those of the
    // first import, as the expected event shows.
    f.import("1, 70;\n", {});
    EXPECT_EQ(describeAll(f.function->outputObject()), std::vector<std::string>{"pitch=70 start=0 duration=0.5"});
}

// Creates the function by name through the bundles instead of constructing the class directly, so
// the module's export and its dialog resource are both exercised.
TEST(IndexedListImporter, TheBuiltModuleLoadsItsDialog) {
    auto function = bundles().createAs<Function>("IndexedListImporter");
    ASSERT_TRUE(function);
    function->init();
    // The host's Function type does not show the dialog side, so the owner is reached by a cast
    // across to the other base class.
    auto* owner = dynamic_cast<ns::NibOwner*>(function.get());
    ASSERT_TRUE(owner);
    // Fatal, because the lines below index the first window.
    ASSERT_EQ(owner->ownedWindows().size(), 1u);
    EXPECT_EQ(owner->ownedWindows()[0]->resourceName(), "ILFSP_window");
    // Equals the twelve text fields and nine boxes the class declares as outlets; a field added to
    // the dialog changes this number.
    EXPECT_EQ(owner->ownedWindows()[0]->controls().size(), 21u);
}

}  // namespace
