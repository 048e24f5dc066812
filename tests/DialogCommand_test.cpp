// The command answering the dialogs of functions: from the command line, at a terminal (a
// pseudo-terminal here), and in list, run --help and check.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"

using namespace corvena;
using namespace corvena::test;
namespace fs = std::filesystem;

namespace {

// Two tests import melody.coll from here and compare exact numbers, so editing that example
// changes what both expect.
const std::string kExamples = sourceDirectory() + "/examples";

// The volumes of -3.0 differ from the 0.0 expected after a loudness run, so events left untouched
// would fail. The keys also appear, in this order, in the pop-up message that LinesToParameter
// gives for an unknown item; adding or renaming a key here changes that message.
const char* kLine = R"({"name": "Line", "subObjects": [
  {"start": 1.0, "duration": 0.5, "volume": -3.0, "pitchF": 64.0},
  {"start": 0.0, "duration": 0.5, "volume": -3.0, "pitchF": 62.0},
  {"start": 2.0, "duration": 0.5, "volume": -3.0, "pitchF": 66.0}
]})";
// Windows of 1 ms: too short to be used, so the dialog asks for one.
const char* kFineEnvelope = R"({"class": "Envelope", "windowDuration": 0.001, "duration": 3.0, "envelope": [0.1, 1.0]})";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DialogCommand, ImposeLoudnessCurveTakesItsWindowFromAField) {
    const auto line = fixtureFile("line.json", kLine), envelope = fixtureFile("fine.json", kFineEnvelope);
    // The field is filled without any --action, and the run must still complete. A peak of 1.0 is
    // 0 dB, which is where the expected volumes of 0.0 come from.
    const auto r = runCorvena({"run", "ImposeLoudnessCurve", "--input", "target=" + line, "--input",
                               "envelope=" + envelope, "--field", "windowDurationField=1"});
    // An ASSERT, because the output of a failed run is no document to read volumes from.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // 1 s windows: the peak of the first second (0.1 and 1.0) is 1.0 for the event at 0.0, and
    // the source's last value beyond it.
    EXPECT_EQ(numbersOf(parseDocument(r.out), "volume"), (std::vector<double>{0.0, 0.0, 0.0}));
}

// With no terminal to ask at, the command can't wait for an answer. It ends with 2, the code for a
// wrong or incomplete command line, and names both the field and the option that would fill it.
TEST(DialogCommand, WithoutATerminalTheNeededFieldsAreAskedFor) {
    const auto line = fixtureFile("line2.json", kLine), envelope = fixtureFile("fine2.json", kFineEnvelope);
    const auto out = temporaryDirectory() + "/not-written.json";
    const auto r = runCorvena({"run", "ImposeLoudnessCurve", "--input", "target=" + line, "--input",
                               "envelope=" + envelope, "--output", out});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, "ImposeLoudnessCurve waits for its dialog \"Window duration of the envelope\": give "
                                "windowDurationField with --field NAME=VALUE"))
        << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// The field exists and the argument is well formed, so the command line passes; it is the function
// that refuses the value. That makes the exit code 1 rather than 2. The value 0 is the boundary,
// as the window must be above it.
TEST(DialogCommand, ARefusedAnswerWritesNothing) {
    const auto line = fixtureFile("line3.json", kLine), envelope = fixtureFile("fine3.json", kFineEnvelope);
    const auto out = temporaryDirectory() + "/refused.json";
    const auto r = runCorvena({"run", "ImposeLoudnessCurve", "--input", "target=" + line, "--input",
                               "envelope=" + envelope, "--field", "windowDurationField=0", "--output", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "The window duration must be a number of seconds above 0, not \"0\".")) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// ImposeLoudnessCurve needs both its inputs: without one it would only log that it lacks it, and
// hand back the target unchanged (or finish without a result), whatever the dialog's field says.
// Refused before anything is read, naming the input, as a function given none of its inputs is;
// its dialog's field never comes into it.
TEST(DialogCommand, ImposeLoudnessCurveWithoutOneOfItsInputsIsRefusedBeforeTheRun) {
    const auto line = fixtureFile("line-alone.json", kLine);
    // Windows of its own: with both inputs the run would go on without its dialog.
    const auto envelope = fixtureFile("coarse-only.json", R"({"class": "Envelope", "windowDuration": 0.01, "duration": 3.0,
                                                              "envelope": [0.1, 1.0]})");
    TemporaryFolder folder;
    const std::string out = folder.path() + "/never.json";
    const struct {
        std::vector<std::string> inputs;
        std::string err;
    } cases[] = {
        {{"--input", "target=" + line},
         "corvena: ImposeLoudnessCurve needs input \"envelope\" too (its inputs: target, envelope); give it with --input envelope=FILE\n"},
        {{"--input", "target=" + line, "--field", "windowDurationField=0.01"},
         "corvena: ImposeLoudnessCurve needs input \"envelope\" too (its inputs: target, envelope); give it with --input envelope=FILE\n"},
        {{"--input", "envelope=" + envelope},
         "corvena: ImposeLoudnessCurve needs input \"target\" too (its inputs: target, envelope); give it with --input target=FILE\n"},
        {{"--input", "envelope=" + envelope, "--field", "windowDurationField=0.01"},
         "corvena: ImposeLoudnessCurve needs input \"target\" too (its inputs: target, envelope); give it with --input target=FILE\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"run", "ImposeLoudnessCurve"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        for (const bool toFile : {true, false}) {
            auto withOutput = args;
            if (toFile) withOutput.insert(withOutput.end(), {"--output", out});
            const auto r = runCorvena(withOutput);
            EXPECT_EQ(r.exitCode, 2) << c.err;
            EXPECT_EQ(r.err, c.err);
            EXPECT_TRUE(r.out.empty()) << r.out;
            EXPECT_FALSE(fs::exists(out));
        }
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(DialogCommand, IndexedListImporterImportsTheExampleCollFile) {
    // The button is named here by its action, import:, and the file comes from --data-file in
    // place of a file dialog. Position 2 selects the values 96, 88, 80 and so on; the terminal
    // test takes position 3 of the same file and gets 0.5, 0.5, 0.25.
    const auto r = runCorvena({"run", "IndexedListImporter", "--data-file", kExamples + "/melody.coll", "--field",
                               "parameterName=pitchF", "--field", "position=2", "--field", "durationBox=on", "--field",
                               "successionBox=on", "--action", "import:"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto output = parseDocument(r.out);
    // Stops here if the output did not parse, before numbersOf is given the missing document.
    ASSERT_TRUE(output);
    EXPECT_EQ(numbersOf(output, "pitchF"), (std::vector<double>{96, 88, 80, 84, 100, 72, 64, 70, 76, 110}));
    EXPECT_EQ(numbersOf(output, "start"), (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5}));
}

TEST(DialogCommand, CancelOrNoFileEndsWithExit1AndNothingWritten) {
    const auto out = temporaryDirectory() + "/cancelled.json";
    // This time the button is named by its title. No parameterName is given, and Cancel must not
    // ask for one.
    auto r = runCorvena({"run", "IndexedListImporter", "--action", "Cancel", "--output", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "the dialog was closed with Cancel; nothing written")) << r.err;
    // The needed field is filled, so the run gets as far as wanting a file and finds none. Both
    // messages are expected: the command's hint about --data-file and the function's own
    // complaint.
    r = runCorvena({"run", "IndexedListImporter", "--field", "parameterName=pitchF", "--output", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "give it with --data-file PATH")) << r.err;
    EXPECT_TRUE(contains(r.err, "No coll file was chosen")) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

TEST(DialogCommand, LinesToParameterWritesTheListIntoTheChosenKey) {
    // The list ends its lines with CR LF and has two of them for three events. The expected a, b,
    // a shows that the CR is stripped, that the final line end adds no empty entry, and that the
    // list starts over when it runs out.
    const auto line = fixtureFile("line4.json", kLine), list = fixtureFile("list.txt", "a\r\nb\r\n");
    auto r = runCorvena({"run", "LinesToParameter", "--input", "target=" + line, "--input", "list=" + list, "--field",
                         "pop=pitchF"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(stringsOf(parseDocument(r.out), "pitchF"), (std::vector<std::string>{"a", "b", "a"}));

    // The pop-up offers the keys found in the target, and "colour" is not among them. An unknown
    // item is a usage error, hence 2, and the message lists the choices.
    r = runCorvena({"run", "LinesToParameter", "--input", "target=" + line, "--input", "list=" + list, "--field",
                    "pop=colour"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, "the pop-up \"pop\" has no item \"colour\" (its items: name, start, duration, volume, pitchF)"))
        << r.err;
}

// Each case breaks one argument: a check box value, a field name, a button name and the NAME=VALUE
// form. None gives a --data-file, yet the exit code is 2 and not the 1 of a run that lacks its
// file, so the faulty argument is what ends the run.
TEST(DialogCommand, BadFieldsAndButtonsAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Case& c : {Case{{"--field", "startBox=maybe"}, "the check box \"startBox\" takes on, off or mixed, not \"maybe\""},
                          Case{{"--field", "tempo=1"}, "has no field \"tempo\" (its fields: parameterName, position,"},
                          Case{{"--action", "export"}, "has no button \"export\" (its buttons: Import (import:, default), "
                                                       "Cancel (cancel:))"},
                          Case{{"--field", "nothing"}, "--field nothing: write NAME=VALUE"}}) {
        std::vector<std::string> args = {"run", "IndexedListImporter"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = runCorvena(args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
}

TEST(DialogCommand, AnswersNoDialogTakesAreRefusedBeforeTheRunOrNamedAfterIt) {
    const auto line = fixtureFile("line5.json", kLine);
    const auto out = temporaryDirectory() + "/never.json";
    // No dialog at all, or no such field: refused before anything runs.
    auto r = runCorvena({"run", "SlideGradient", line, "--field", "foo=1", "--output", out});
    EXPECT_EQ(r.exitCode, 2);
    // Compared whole, so any further output on standard error fails too. The message lists the
    // functions that have a dialog; adding such a function means extending this text.
    EXPECT_EQ(r.err, "corvena: SlideGradient has no dialog, so it has no field \"foo\" to fill (--field foo=1); the "
                     "functions with a dialog: ImposeLoudnessCurve, IndexedListImporter, LinesToParameter\n");
    r = runCorvena({"run", "SlideGradient", line, "--action", "apply:", "--output", out});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, "SlideGradient has no dialog, so it has no button to press (--action apply:)")) << r.err;
    // The misspelling "positon" is deliberate: it has to be close enough to "position" to bring up
    // the suggestion.
    r = runCorvena({"run", "IndexedListImporter", "--field", "positon=2", "--output", out});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, "corvena: IndexedListImporter has no field \"positon\"; did you mean \"position\"? "
                                "(its fields: parameterName, position, startValue,"))
        << r.err;
    // Exit code 2 alone would not show when the refusal came. A request for a file would mean that
    // the function had already started.
    EXPECT_FALSE(contains(r.err, "asks for a file")) << "nothing ran: " << r.err;
    EXPECT_FALSE(fs::exists(out));

    // A dialog the run never shows (windows of 10 ms are used as they are): the run goes on and
    // says what it left unused; so does a file it never asked for.
    const auto envelope = fixtureFile("coarse.json", R"({"class": "Envelope", "windowDuration": 0.01, "duration": 3.0,
                                                         "envelope": [0.1, 1.0]})");
    // Both answers are valid for this function, so they can't be refused beforehand; only after
    // the run is it known that the dialog was not shown. The result stands, hence exit code 0 with
    // a note.
    r = runCorvena({"run", "ImposeLoudnessCurve", "--input", "target=" + line, "--input", "envelope=" + envelope,
                    "--field", "windowDurationField=0.25", "--action", "apply:"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "corvena: ImposeLoudnessCurve finished without showing its dialog, so --field "
                                "windowDurationField=0.25 and --action apply: went unused\n"))
        << r.err;
    // The same path serves as input and as data file, so the file exists and the only thing to
    // report is that it was not asked for.
    r = runCorvena({"run", "SlideGradient", line, "--data-file", line});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "corvena: SlideGradient asked for no file, so --data-file " + line + " went unused\n");
}

TEST(DialogCommand, ListAndHelpShowEachDialogFromItsResource) {
    const auto list = runCorvena({"list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // These parts cover titles, outlets, button actions and a field's type and start value, as the
    // resources hold them. Changing a dialog resource can therefore require a change here.
    for (const char* part : {"dialog ILFSP_window \"Import a coll file into one parameter\"", "--field successionBox",
                             "--action Import (import:, default), Cancel (cancel:, cancel)",
                             "dialog AVL_win", "--field pop", "dialog ImposeLoudnessCurveWindow",
                             "--field windowDurationField  text field (double)  \"\""})
        EXPECT_TRUE(contains(list.out, part)) << part << "\n" << list.out;
    const auto help = runCorvena({"run", "IndexedListImporter", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.out, "The dialog of IndexedListImporter:")) << help.out;
    EXPECT_TRUE(contains(help.out, "--field position")) << help.out;
    EXPECT_TRUE(contains(runCorvena({"run", "Group_Xor", "--help"}).out, "Group_Xor shows no dialog."));
}

// A bundle folder holding one module, its resource changed by edit.
std::string bundleWithResource(const std::string& name, const std::string& resource,
                               const std::function<std::string(std::string)>& edit) {
    // The folder repeats the layout of the real bundle, Functions/NAME with NAME.so and resources
    // beside it. Only the named resource is brought along, so a module with several would lack the
    // others.
    const fs::path folder = fs::path(temporaryDirectory()) / ("bundle-" + name);
    const fs::path from = fs::path(bundleDirectory()) / "Functions" / name;
    fs::create_directories(folder / "Functions" / name / "resources");
    // A second call for the same name may find the module already in place; without
    // overwrite_existing copy_file would then throw.
    fs::copy_file(from / (name + ".so"), folder / "Functions" / name / (name + ".so"), fs::copy_options::overwrite_existing);
    writeFile((folder / "Functions" / name / "resources" / (resource + ".json")).string(),
              edit(readFile((from / "resources" / (resource + ".json")).string())));
    // Callers pass this folder with --no-default-bundles, so that the unedited module of the same
    // name does not come into play.
    return folder.string();
}

TEST(DialogCommand, CheckPassesTheDialogFunctionsAndFailsAResourceWithAnOutletThePlugInLacks) {
    // The unedited modules must pass first; otherwise the failure below would not prove that the
    // added outlet caused it.
    const auto all = runCorvena({"--quiet", "check"});
    EXPECT_EQ(all.exitCode, 0) << all.out;
    for (const char* name : {"ImposeLoudnessCurve", "IndexedListImporter", "LinesToParameter"})
        EXPECT_TRUE(contains(all.out, std::string("ok    ") + name)) << all.out;

    // Puts a text field for the outlet "tempo" in front of the existing controls. The anchor must
    // match the resource's spacing exactly: if it is not found, replace gets npos and throws
    // out_of_range.
    const auto folder = bundleWithResource("IndexedListImporter", "ILFSP_window", [](std::string text) {
        const std::string anchor = "\"controls\": [";
        return text.replace(text.find(anchor), anchor.size(),
                            anchor + "\n    {\"outlet\": \"tempo\", \"kind\": \"textField\", \"value\": \"\"},");
    });
    const auto r = runCorvena({"--quiet", "--no-default-bundles", "--bundles", folder, "check"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "FAIL  IndexedListImporter")) << r.out;
    EXPECT_TRUE(contains(r.out, "the owner has no outlet \"tempo\" (dialog \"ILFSP_window\")")) << r.out;
    // The same fault has two exit codes: check reports a failed module with 1, while run can't use
    // the module at all and ends with 3.
    const auto run = runCorvena({"--no-default-bundles", "--bundles", folder, "run", "IndexedListImporter"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_TRUE(contains(run.err, "ILFSP_window.json: the owner has no outlet \"tempo\"")) << run.err;
}

TEST(DialogCommand, ListAndCheckNameAResourceTooDeepOrWithAKeyTwice) {
    struct Case {
        const char* name;
        std::function<std::string(std::string)> edit;
        std::string fault;
    };
    // The column follows from the text: the object is level 1 and the first bracket, level 2,
    // stands in column 7, so level n stands in column n + 5 and level 1025 in column 1030. The
    // second edit drops the resource's opening brace and puts a new one with a title before the
    // rest, so the resource's own title becomes the duplicate.
    for (const Case& c : {Case{"deep", [](std::string) { return "{\"a\": " + std::string(200000, '[') + std::string(200000, ']') + "}"; },
                               "ILFSP_window.json:1:1030: nesting deeper than 1024 levels"},
                          Case{"twice", [](std::string text) { return "{\"title\": \"x\", " + text.substr(1); },
                               "duplicate key \"title\""}}) {
        const auto folder = bundleWithResource("IndexedListImporter", "ILFSP_window", c.edit);
        const auto list = runCorvena({"--no-default-bundles", "--bundles", folder, "list"});
        EXPECT_EQ(list.exitCode, 3) << c.name << list.err;  // the module is not usable
        EXPECT_TRUE(contains(list.out, "not usable")) << c.name << list.out;
        // The list reports the cause on standard error and marks the module on standard output;
        // check, below, writes both to standard output.
        EXPECT_TRUE(contains(list.err, c.fault)) << c.name << list.err;
        const auto check = runCorvena({"--quiet", "--no-default-bundles", "--bundles", folder, "check"});
        EXPECT_EQ(check.exitCode, 1) << c.name << check.out << check.err;
        EXPECT_TRUE(contains(check.out, "FAIL  IndexedListImporter")) << c.name << check.out;
        EXPECT_TRUE(contains(check.out, c.fault)) << c.name << check.out;
    }
}

// The command run on a pseudo-terminal (standard input and error).
CorvenaProcess atTerminal(const std::vector<std::string>& args) {
    // The terminal option is what makes the command ask its questions; over plain pipes it would
    // end with exit code 2 instead.
    ProcessOptions options;
    options.terminal = true;
    return CorvenaProcess(args, options);
}

TEST(DialogCommand, TheTerminalDialogShowsTheFieldsAndTakesAnswers) {
    const auto out = temporaryDirectory() + "/terminal.json";
    // Each answer below is typed only after the expected text has appeared, which keeps the steps
    // in order and shows in seen() where a failed exchange stopped.
    CorvenaProcess terminal = atTerminal({"run", "IndexedListImporter", "--field", "position=3", "--output", out});
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("Import a coll file into one parameter")) << terminal.seen();
    ASSERT_TRUE(terminal.waitFor("position")) << terminal.seen();
    ASSERT_TRUE(terminal.waitFor("\"3\"")) << "a --field value is shown: " << terminal.seen();
    ASSERT_TRUE(terminal.waitFor("Buttons: Import (import:, default), Cancel (cancel:)")) << terminal.seen();
    ASSERT_TRUE(terminal.waitFor("> ")) << terminal.seen();
    // An empty line presses the default button, Import. It is held back because parameterName is
    // still empty, and the dialog goes on.
    terminal.type("\n");
    ASSERT_TRUE(terminal.waitFor("Needed first: parameterName.")) << terminal.seen();
    // Fields can be answered by number as well as by name; number 1 is parameterName.
    terminal.type("1=pitchF\n");
    ASSERT_TRUE(terminal.waitFor("parameterName = \"pitchF\"")) << terminal.seen();
    terminal.type("successionBox=maybe\n");
    ASSERT_TRUE(terminal.waitFor("takes on, off or mixed")) << terminal.seen();
    // These twenty digits exceed the largest 64-bit value, 18446744073709551615. The text must be
    // reported as an unknown name, not wrapped round to the number of some real field.
    terminal.type("99999999999999999999=3\n");  // a field number beyond every counter names no field
    ASSERT_TRUE(terminal.waitFor("has no field \"99999999999999999999\"")) << terminal.seen();
    // Sent raw, the escape sequence would turn the user's terminal red; the echo must show it as
    // text.
    terminal.type("nameValue=\x1b[31mred\n");  // echoed with its control byte escaped
    ASSERT_TRUE(terminal.waitFor("nameValue = \"\\u001b[31mred\"")) << terminal.seen();
    terminal.type("Import\n");
    ASSERT_TRUE(terminal.waitFor("asks for a file to open: ")) << terminal.seen();
    terminal.type(kExamples + "/melody.coll\n");
    // The output is read only after the process has ended, so the file is complete by then.
    EXPECT_EQ(terminal.finish().exitCode, 0) << terminal.seen();
    const auto output = parseDocument(readFile(out));
    ASSERT_TRUE(output);
    EXPECT_EQ(numbersOf(output, "pitchF"), (std::vector<double>{0.5, 0.5, 0.25, 0.25, 1, 0.5, 0.5, 0.5, 0.5, 2}));
}

// The file a function asks for is typed with the line editor: Tab completes a name of the folder.
TEST(DialogCommand, TheFileAskedForAtTheTerminalCompletesWithTab) {
    const auto dir = temporaryDirectory() + "/completing";
    fs::create_directories(dir);
    fs::copy_file(kExamples + "/melody.coll", dir + "/melody-only-one.coll", fs::copy_options::overwrite_existing);
    const auto out = temporaryDirectory() + "/completed.json";
    CorvenaProcess terminal = atTerminal({"run", "IndexedListImporter", "--field", "position=3", "--field", "parameterName=pitchF",
                                          "--action", "import", "--output", out});
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("asks for a file to open: ")) << terminal.seen();
    terminal.type(dir + "/melody-o\t");
    // The editor redraws the line as it completes it (what is seen may hold its cursor moves), and
    // the name typed in part opens only if Tab completed it.
    ASSERT_TRUE(terminal.waitFor("one.coll")) << "Tab completes the name: " << terminal.seen();
    terminal.type("\n");
    EXPECT_EQ(terminal.finish().exitCode, 0) << terminal.seen();
    const auto output = parseDocument(readFile(out));
    ASSERT_TRUE(output);
    EXPECT_EQ(numbersOf(output, "pitchF"), (std::vector<double>{0.5, 0.5, 0.25, 0.25, 1, 0.5, 0.5, 0.5, 0.5, 2}));
}

TEST(DialogCommand, TheTerminalDialogLeftWithoutAButtonWritesNothing) {
    const auto out = temporaryDirectory() + "/left.json";
    CorvenaProcess terminal = atTerminal({"run", "IndexedListImporter", "--output", out});
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("> ")) << terminal.seen();
    // Ends the input while the dialog is waiting. This counts as leaving it, not as pressing the
    // default button, and gives the same exit code 1 as Cancel.
    terminal.endInput();
    EXPECT_TRUE(terminal.waitFor("the dialog was left without a button; nothing written")) << terminal.seen();
    EXPECT_EQ(terminal.finish().exitCode, 1) << terminal.seen();
    EXPECT_FALSE(fs::exists(out));
}

TEST(DialogCommand, TheTerminalDialogAsksAgainAfterARefusal) {
    const auto line = fixtureFile("line5.json", kLine), envelope = fixtureFile("fine5.json", kFineEnvelope);
    const auto out = temporaryDirectory() + "/again.json";
    CorvenaProcess terminal = atTerminal({"run", "ImposeLoudnessCurve", "--input", "target=" + line, "--input", "envelope=" + envelope,
                       "--output", out});
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("> ")) << terminal.seen();
    // The first line end finishes the answer, the second is the empty line that presses the
    // default button. The function refuses -1, but at a terminal the dialog comes back, where a
    // bad --field value ends the run with 1.
    terminal.type("windowDurationField=-1\n\n");
    ASSERT_TRUE(terminal.waitFor("must be a number of seconds above 0, not \"-1\"")) << terminal.seen();
    ASSERT_TRUE(terminal.waitFor("> ")) << terminal.seen();
    terminal.type("windowDurationField=1\n\n");
    EXPECT_EQ(terminal.finish().exitCode, 0) << terminal.seen();
    // After the second answer the result equals that of --field windowDurationField=1, so the
    // refused attempt left no trace in the volumes.
    EXPECT_EQ(numbersOf(parseDocument(readFile(out)), "volume"), (std::vector<double>{0.0, 0.0, 0.0}));
}

}  // namespace
