// The corvena command end to end: exit codes, where the result goes, inputs left alone.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "CorvenaApi/Document.h"
#include "CorvenaApi/Plugin.h"
#include "CorvenaTesting/Testing.h"

using namespace corvena;
using namespace corvena::test;

namespace {

// Runs the corvena command with real arguments and files and checks its exit code, standard output
// and standard error. Tests write their documents into a temporary folder, pass the paths to
// runCorvena and parse or compare what comes back. In these tests 0 means done, 1 a module that
// failed its check, 2 a refused command line or input, and 3 a module that could not be loaded.
// Results belong on standard output and messages on standard error, so many tests check that the
// other stream stays empty.
const char* kTheme = R"({"name": "Theme", "subObjects": [
  {"start": 0.0, "duration": 0.5, "frequency": 293.66},
  {"start": 0.5, "duration": 0.5, "frequency": 440.0},
  {"start": 1.0, "duration": 0.5, "frequency": 493.88}
]})";
// Differs from the theme in its middle event only, 466.16 for 440.0. Theme minus variation is
// therefore the single event 440.0, and their exclusive or is 440.0 and 466.16.
const char* kVariation = R"({"name": "Variation", "subObjects": [
  {"start": 0.0, "duration": 0.5, "frequency": 293.66},
  {"start": 0.5, "duration": 0.5, "frequency": 466.16},
  {"start": 1.0, "duration": 0.5, "frequency": 493.88}
]})";

}  // namespace

TEST(Command, ListShowsEveryFunctionWithItsInputs) {
    const auto r = runCorvena({"list"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Each plug-in, of every kind, says in one line what it does.
    for (const char* line : {"  Group_Minus            The events of \"minuend\" that are not in \"substrahend\"",
                             "  ToneLatticeView        The pitch grid: ", "  BreakpointKnob         A breakpoint of ",
                             "  ClipStreamer           Streams an event's region"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // Spans the line break on purpose: the inputs line must follow its function directly, indented
    // to the column of the descriptions, and say "none" when there are none.
    EXPECT_NE(r.out.find("IndexedListImporter    One new event per entry of a coll file: a number of it under a chosen key\n"
                         "                         inputs: none\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("minuend (CorvenaObject), substrahend (CorvenaObject)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("a (CorvenaObject), b (CorvenaObject)"), std::string::npos) << r.out;
}

TEST(Command, RunWritesTheResultToStandardOutputAndLeavesInputsAlone) {
    const auto theme = fixtureFile("theme.json", kTheme), variation = fixtureFile("variation.json", kVariation);
    const auto r = runCorvena({"run", "Group_Minus", "--input", "minuend=" + theme, "--input", "substrahend=" + variation});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto output = parseDocument(r.out);
    ASSERT_TRUE(output);
    EXPECT_EQ(numbersOf(output, "frequency"), (std::vector<double>{440.0}));
    // Compared byte for byte with what was written, so even a rewrite of an input in another
    // layout would fail.
    EXPECT_EQ(readFile(theme), kTheme);
    EXPECT_EQ(readFile(variation), kVariation);
}

TEST(Command, RunReadsStandardInputAndWritesAnOutputFile) {
    const auto variation = fixtureFile("variation2.json", kVariation);
    const auto out = temporaryDirectory() + "/xor.json";
    // "a=-" takes its document from standard input, which is the second argument of runCorvena.
    const auto r = runCorvena({"run", "Group_Xor", "--input", "a=-", "--input", "b=" + variation, "--output", out}, kTheme);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With --output the result goes to the file alone; a copy on standard output would mix into a
    // pipe.
    EXPECT_TRUE(r.out.empty());
    const auto output = parseDocument(readFile(out));
    ASSERT_TRUE(output);
    EXPECT_EQ(numbersOf(output, "frequency"), (std::vector<double>{440.0, 466.16}));
}

TEST(Command, RunWritesPrettyByDefaultAndCompactOnOneLineWhenAsked) {
    const auto theme = fixtureFile("theme-layout.json", kTheme);
    // Only the minuend is given, so nothing is taken away and all three events are there to be
    // laid out.
    const auto pretty = runCorvena({"run", "Group_Minus", "--input", "minuend=" + theme});
    const auto compact = runCorvena({"run", "Group_Minus", "--input", "minuend=" + theme, "--compact"});
    ASSERT_EQ(pretty.exitCode, 0) << pretty.err;
    ASSERT_EQ(compact.exitCode, 0) << compact.err;
    const auto a = parseDocument(pretty.out), b = parseDocument(compact.out);
    ASSERT_TRUE(a && b);
    // The two layouts must carry the same content; the text checks that follow then concern layout
    // alone.
    EXPECT_TRUE(a->isEqualTo(*b));
    EXPECT_EQ(compact.out, writeDocument(*b, false));
    // The first line feed is also the last character: one line, and a closed one.
    EXPECT_EQ(compact.out.find('\n'), compact.out.size() - 1) << compact.out;
    EXPECT_EQ(pretty.out, writeDocument(*a, true)) << "one event per line";
}

TEST(Command, OutputMayReplaceAnInputOnlyWhenNamed) {
    const auto theme = fixtureFile("theme3.json", kTheme);
    // Input and output are the same path, so the input has to be read in full before the file is
    // replaced.
    const auto r = runCorvena({"run", "Group_Minus", "--input", "minuend=" + theme, "--output", theme});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto replaced = parseDocument(readFile(theme));
    ASSERT_TRUE(replaced);
    // With nothing subtracted the three events of the theme must survive; a file emptied before it
    // was read would not give them.
    EXPECT_EQ(replaced->subObjectsCount(), 3);
    // Looks for the name mark of the temporary files, so the replaced document has to be the only
    // trace of the write.
    for (const auto& entry : std::filesystem::directory_iterator(temporaryDirectory()))
        EXPECT_EQ(entry.path().filename().string().find(".corvena-"), std::string::npos) << "a temporary file stayed";
}

TEST(Command, ExitCodesNameTheCulprit) {
    const auto theme = fixtureFile("theme4.json", kTheme);
    // The comma before the closing brace is not valid JSON. It stands on the second line, hence
    // "broken.json:2:" in the expected message.
    const auto broken = fixtureFile("broken.json", "{\"subObjects\": [\n  {\"start\": 0.0,}\n]}");
    // Each case puts one mistake in front of the command. In the last, a bundle folder this test
    // never creates, with the default one switched off, leaves no functions, so Group_Minus is
    // unknown (2) and not a module that failed to load (3).
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"run", "NoSuchFunction", theme}, 2, "unknown function NoSuchFunction"},
        {{"run", "Group_Minus", "--input", "minuend=" + temporaryDirectory() + "/missing.json"}, 2, "missing.json"},
        {{"run", "Group_Minus", "--input", "minuend=" + broken}, 2, "broken.json:2:"},
        {{"run", "Group_Minus", "--input", "source=" + theme}, 2, "Group_Minus has no input \"source\" (its inputs: minuend, substrahend)"},
        {{"run", "Group_Minus", "--input", "minuend"}, 2, "write PURPOSE=FILE"},
        {{"run", "Group_Minus", "--input", "minuend=-", "--input", "substrahend=-"}, 2, "only one input can come from standard input"},
        {{"frobnicate"}, 2, "frobnicate"},
        {{"--no-default-bundles", "--bundles", temporaryDirectory() + "/none", "run", "Group_Minus"}, 2, "unknown function Group_Minus"},
    };
    for (const auto& c : cases) {
        const auto r = runCorvena(c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.args[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refused run must leave standard output empty, or a program reading the result would
        // take the message for a document.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// Inputs: none at all is a usage error for a function that needs input; some of them run, the
// others empty, said in one line; one purpose twice is refused.
TEST(Command, RunTellsWhichInputsAreMissingOrGivenTwice) {
    const auto theme = fixtureFile("theme6.json", kTheme);
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* err;  // standard error, whole
    } cases[] = {
        {{"run", "Group_Minus"}, 2,
         "corvena: Group_Minus needs input (its inputs: minuend, substrahend); give each with --input PURPOSE=FILE\n"},
        {{"run", "PitchTurnPoints"}, 2,
         "corvena: PitchTurnPoints needs input (its inputs: source); give each with --input PURPOSE=FILE\n"},
        {{"run", "Group_Xor", "--input", "b=" + theme}, 0, "corvena: Group_Xor runs with \"a\" empty (no input given)\n"},
        {{"run", "Group_Minus", "--input", "minuend=" + theme, "--input", "minuend=" + theme}, 2,
         "corvena: input \"minuend\" given twice\n"},
        {{"run", "PitchTurnPoints", theme, "--input", "source=" + theme}, 2,
         "corvena: input \"source\" given twice (SOURCE stands for --input source=FILE)\n"},
    };
    for (const auto& c : cases) {
        const auto r = runCorvena(c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.args[1];
        EXPECT_EQ(r.err, c.err);
        if (c.code == 0) {
            const auto output = parseDocument(r.out);
            ASSERT_TRUE(output);
            EXPECT_EQ(output->subObjectsCount(), 3) << "an empty \"a\" leaves all of \"b\"";
        } else {
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
    }
    // A document redirected to standard input but not named: the refusal says that - reads it.
    ProcessOptions redirected;
    redirected.inputFile = theme;
    const auto r = runCorvena({"run", "PitchTurnPoints"}, redirected);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "corvena: PitchTurnPoints needs input (its inputs: source); give each with --input PURPOSE=FILE; "
                     "standard input is read as -: SOURCE - or --input PURPOSE=-\n");
}

// Every refusal of the command line is one line with the command's prefix, and a name that is
// one slip away from a known one is suggested.
TEST(Command, PositionalMistakesGetTheOptionsTheyStandFor) {
    const auto a = fixtureFile("A.json", kTheme), b = fixtureFile("B.json", kVariation);
    const struct {
        // The suggested options pair the documents with the purposes in declared order: two paths
        // fill minuend and substrahend, one path fills "a" and leaves the word FILE for "b". For a
        // function on one document, the wording depends on whether two or three paths follow.
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"run", "Group_Minus", a, b},
         "corvena: Group_Minus takes its documents by purpose (minuend, substrahend): write --input minuend=" + a +
             " --input substrahend=" + b + "\n"},
        {{"run", "Group_Xor", a}, "corvena: Group_Xor takes its documents by purpose (a, b): write --input a=" + a + " --input b=FILE\n"},
        {{"run", "SlideGradient", a, "out.json"},
         "corvena: SlideGradient runs on one document: to write its result to out.json, write --output out.json (to run "
         "on each document, --output-dir DIR)\n"},
        {{"run", "SlideGradient", a, b, "c.json"}, "corvena: " + b + ": one document at a time, or give --output-dir DIR to run on each\n"},
    };
    for (const auto& c : cases) {
        const auto r = runCorvena(c.args);
        EXPECT_EQ(r.exitCode, 2);
        // The suggestion has to repeat the paths just as they were typed, so it can be copied to
        // the command line.
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out.empty());
    }
    // The English spelling of the subtrahend is taken for the one the function declares.
    const auto english = runCorvena({"run", "Group_Minus", "--input", "minuend=" + a, "--input", "subtrahend=" + b});
    ASSERT_EQ(english.exitCode, 0) << english.err;
    // The same result as with "substrahend", which shows that the second document was really used
    // and not dropped.
    EXPECT_EQ(numbersOf(parseDocument(english.out), "frequency"), (std::vector<double>{440.0}));
}

// A repeatable option takes one value each time: the document written after it is the document,
// not a second value of the option (which read "--select = 2,DOC: Could not convert").
TEST(Command, ADocumentAfterARepeatableOptionIsTheDocument) {
    const auto a = fixtureFile("A.json", kTheme), b = fixtureFile("B.json", kVariation);
    TemporaryFolder folder;
    const std::string png = folder.path() + "/x.png";
    // In each case a repeatable option with its value stands directly before a document or another
    // option. The run cases end in refusals that name the trailing path or the input it stands
    // for, which shows that it was read as a document.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"draw", "BreakpointLaneView", "--select", "2", a, "--output", png}, 0, ""},
        {{"draw", "ToneLatticeView", "--set", "minYValue=56", "--layer", "OnsetLatticeView=" + b, a, "--output", png}, 0, ""},
        {{"run", "Group_Minus", "--input", "substrahend=" + b, a}, 2,
         "corvena: Group_Minus takes its documents by purpose (minuend, substrahend): write --input minuend=" + a + "\n"},
        {{"run", "Group_Minus", "--input", "subtrahend=" + b, a}, 2,
         "corvena: Group_Minus takes its documents by purpose (minuend, substrahend): write --input minuend=" + a + "\n"},
        {{"run", "Group_Minus", "--input", "substrahend=" + b, "--output-dir", folder.path(), a}, 2,
         "corvena: Group_Minus has no input \"source\" to run each document of --output-dir on (its inputs: minuend, "
         "substrahend)\n"},
        {{"run", "SlideGradient", "--input", "source=" + a, b}, 2, "corvena: input \"source\" given twice"},
        {{"run", "ImposeLoudnessCurve", "--field", "windowDurationField=0.25", a}, 2,
         "corvena: ImposeLoudnessCurve takes its documents by purpose (target, envelope): write --input target=" + a},
    };
    for (const auto& c : cases) {
        const auto r = runCorvena(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << ": " << r.err;
        // Only the start is compared, because some expected messages stop before the end of the
        // line. For the two drawings the expected start is empty, so their exit code decides.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args[1];
    }
}

TEST(Command, ParserErrorsAreOneLineAndSuggestTheNearestName) {
    const auto theme = fixtureFile("theme7.json", kTheme);
    // The slips are of several kinds: a missing letter (Grop_Minus), two letters swapped (rnu,
    // --inptu), and letter case (group_minus). "frobnicate" and "--verbose" are near nothing
    // known, and their messages must carry no suggestion.
    struct Case {
        std::vector<std::string> args;
        const char* err;  // standard error, whole
    } cases[] = {
        {{"run", "Group_Minus", "--input", "minuend=" + theme, "--input", "substrahnd=" + theme},
         "corvena: Group_Minus has no input \"substrahnd\"; did you mean \"substrahend\"? (its inputs: minuend, substrahend)\n"},
        {{"run", "Grop_Minus", theme}, "corvena: unknown function Grop_Minus; did you mean Group_Minus? (corvena list shows the plug-ins)\n"},
        {{"run", "group_minus", theme}, "corvena: unknown function group_minus; did you mean Group_Minus? (corvena list shows the plug-ins)\n"},
        {{"draw", "TonLatticeView", theme, "--output", temporaryDirectory() + "/x.png"},
         "corvena: unknown view TonLatticeView; did you mean ToneLatticeView? (corvena list shows the container views)\n"},
        {{"rnu"}, "corvena: unknown command rnu; did you mean run? (corvena --help lists the commands)\n"},
        {{"frobnicate"}, "corvena: unknown command frobnicate (corvena --help lists the commands)\n"},
        {{"--bundle", "x", "list"}, "corvena: unknown option --bundle; did you mean --bundles? (corvena --help shows the options)\n"},
        {{"run", "Group_Minus", "--inptu", "minuend=" + theme},
         "corvena: run: unknown option --inptu; did you mean --input? (corvena run --help shows the options)\n"},
        {{"list", "--verbose"}, "corvena: list: unknown option --verbose (corvena list --help shows the options)\n"},
        {{"run"}, "corvena: run: function is required (corvena run --help shows the usage)\n"},
        {{"run", "Group_Minus", "--output"}, "corvena: run: --output: 1 required FILE missing (corvena run --help shows the usage)\n"},
        {{"envelope", "x.wav", "--measure", "loud"},
         "corvena: envelope: --measure: loud not in {peak,rms} (corvena envelope --help shows the usage)\n"},
    };
    for (const auto& c : cases) {
        const auto r = runCorvena(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[0];
        // The whole text is compared, so usage text printed by the parser after the message would
        // fail here.
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Options before the command and their values are passed over, whatever their order.
    EXPECT_EQ(runCorvena({"-q", "--bundles", bundleDirectory(), "list"}).exitCode, 0);
}

TEST(Command, AModuleThatCannotBeLoadedExitsWithThree) {
    // A module is looked for at Functions/NAME/NAME.so; the folder has to follow that layout for
    // the bad file to be tried at all.
    const auto bundles = temporaryDirectory() + "/bad-bundles/Functions/Group_Minus";
    std::filesystem::create_directories(bundles);
    writeFile(bundles + "/Group_Minus.so", "not a module");
    const auto theme = fixtureFile("theme5.json", kTheme);
    // The default folder offers a Group_Minus too, since --bundles only adds to it. The run must
    // still end with 3 and not quietly use that other one.
    const auto r = runCorvena({"--bundles", temporaryDirectory() + "/bad-bundles", "run", "Group_Minus", "--input", "minuend=" + theme});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("Group_Minus.so: not a loadable module"), std::string::npos) << r.err;
    const auto list = runCorvena({"--bundles", temporaryDirectory() + "/bad-bundles", "list"});
    // list needs no particular module, yet it reports the bad one in its exit code as well.
    EXPECT_EQ(list.exitCode, 3);
}

TEST(Command, BundlesAddToTheDefaultFolderAndMisplacedModulesAreReported) {
    const std::string sound = std::string(CORVENA_BINARY_DIR) + "/tests/fixture-bundles/Functions/Sound/Sound.so";
    const std::string extra = temporaryDirectory() + "/extra-bundles", more = temporaryDirectory() + "/more-bundles";
    std::filesystem::create_directories(extra + "/Functions/Sound");
    // copy_file throws when its target exists, so these folders have to be new for each run of the
    // test.
    std::filesystem::copy_file(sound, extra + "/Functions/Sound/Sound.so");
    std::filesystem::create_directories(more + "/Functions");
    // A module that would load elsewhere, placed directly under Functions without a folder of its
    // own. Only its place can be the reason for the refusal.
    std::filesystem::copy_file(sound, more + "/Functions/Stray.so");

    const auto both = runCorvena({"--bundles", extra, "list"});
    EXPECT_EQ(both.exitCode, 0) << both.err;
    // The blank after the name ends it, so a longer name that starts the same way does not count.
    EXPECT_NE(both.out.find("  Group_Minus "), std::string::npos) << both.out;
    EXPECT_NE(both.out.find("  Sound\n"), std::string::npos) << both.out;
    // Without the default folder the list is short enough to compare whole: one heading, one
    // function without a description, its inputs.
    const auto alone = runCorvena({"--no-default-bundles", "--bundles", extra, "list"});
    EXPECT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(alone.out, "Functions\n  Sound\n                         inputs: source (CorvenaObject)\n");

    // The message names both the path found and the path where the module belongs, built from its
    // file name.
    const std::string stray = more + "/Functions/Stray.so: a module outside its bundle: it belongs in " + more +
                              "/Functions/Stray/Stray.so";
    const auto list = runCorvena({"--no-default-bundles", "--bundles", extra, "--bundles", more, "list"});
    EXPECT_EQ(list.exitCode, 3);
    // One misplaced module does not hide the rest: Sound is still listed although the exit code is
    // 3.
    EXPECT_NE(list.out.find("  Sound\n"), std::string::npos) << list.out;
    EXPECT_EQ(list.err, "corvena: not loaded: " + stray + "\n");
    const auto check = runCorvena({"--no-default-bundles", "--bundles", extra, "--bundles", more, "check"});
    EXPECT_EQ(check.exitCode, 3);
    EXPECT_NE(check.out.find("ok    Sound "), std::string::npos) << check.out;
    // check reports a module that was not loaded among its verdicts on standard output, where list
    // uses standard error.
    EXPECT_NE(check.out.find("FAIL  not loaded: " + stray + "\n"), std::string::npos) << check.out;
    // The second path differs only by its closing slash. Taken for another folder, it would bring
    // in Sound twice and be refused like the copy below.
    EXPECT_EQ(runCorvena({"--bundles", extra, "--bundles", extra + "/", "list"}).out, both.out) << "one folder, loaded once";
    const std::string again = temporaryDirectory() + "/again-bundles";
    std::filesystem::create_directories(again + "/Functions/Sound");
    std::filesystem::copy_file(sound, again + "/Functions/Sound/Sound.so");
    // Here the folders really differ but both hold a class Sound. The one from the folder named
    // first stays, and the message names the later file.
    const auto twice = runCorvena({"--bundles", extra, "--bundles", again, "list"});
    EXPECT_EQ(twice.exitCode, 3);
    EXPECT_EQ(twice.err, "corvena: not loaded: " + again + "/Functions/Sound/Sound.so: class Sound is already loaded\n");
}

// The search path: CORVENA_PLUGIN_PATH's folders, then the user's, after the default one and
// before --bundles, through the same checks; a folder not there, and a path that is not absolute
// (never the working folder), are left out and said by list --paths; --no-default-bundles
// leaves the whole search path out.
TEST(Command, PluginsAreFoundOnTheSearchPath) {
    const std::string sound = std::string(CORVENA_BINARY_DIR) + "/tests/fixture-bundles/Functions/Sound/Sound.so";
    const std::string dir = temporaryDirectory() + "/search-path";
    const std::string env = dir + "/env", data = dir + "/data", user = data + "/corvena/plugins";
    std::filesystem::create_directories(env + "/Functions/Sound");
    std::filesystem::copy_file(sound, env + "/Functions/Sound/Sound.so");
    std::filesystem::create_directories(user + "/Functions/Sound");
    std::filesystem::copy_file(sound, user + "/Functions/Sound/Sound.so");
    std::filesystem::create_directories(dir + "/work/relative/Functions/Sound");
    std::filesystem::copy_file(sound, dir + "/work/relative/Functions/Sound/Sound.so");
    struct Environment {
        Environment(const std::string& path, const std::string& data) {
            ::setenv("CORVENA_PLUGIN_PATH", path.c_str(), 1);
            ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        }
        ~Environment() {
            ::unsetenv("CORVENA_PLUGIN_PATH");
            ::unsetenv("XDG_DATA_HOME");
        }
    };
    ProcessOptions inWork;
    inWork.folder = dir + "/work";
    {
        // Only the user's folder: its Sound is loaded beside the default plug-ins.
        const Environment only("", data);
        const auto list = runCorvena({"list"}, inWork);
        EXPECT_EQ(list.exitCode, 0) << list.err;
        EXPECT_NE(list.out.find("  Sound\n"), std::string::npos) << list.out;
        EXPECT_NE(list.out.find("  Group_Minus "), std::string::npos) << list.out;
    }
    {
        // The variable's folder first: the user's Sound is then a duplicate, refused as --bundles' is.
        const Environment both("relative::" + dir + "/absent:" + env, data);
        const auto list = runCorvena({"list"}, inWork);
        EXPECT_EQ(list.exitCode, 3);
        EXPECT_EQ(list.err, "corvena: not loaded: " + user + "/Functions/Sound/Sound.so: class Sound is already loaded\n");
        const auto paths = runCorvena({"--bundles", env, "list", "--paths"}, inWork);
        EXPECT_EQ(paths.exitCode, 0) << paths.err;
        EXPECT_EQ(paths.out, "default                " + std::string(CORVENA_BINARY_DIR) + "/lib/corvena\n" +
                                 "CORVENA_PLUGIN_PATH    relative (not loaded: not an absolute path)\n"
                                 "CORVENA_PLUGIN_PATH    " + dir + "/absent (not loaded: no such folder)\n"
                                 "CORVENA_PLUGIN_PATH    " + env + "\n"
                                 "the user's folder      " + user + "\n"
                                 "--bundles              " + env + " (not loaded: named before)\n");
        const auto alone = runCorvena({"--no-default-bundles", "list"}, inWork);
        EXPECT_EQ(alone.out, "no plug-ins in \n") << "the search path left out with the default folder";
    }
}

// new-plugin writes a scaffold out of the tree with the script installed beside the command,
// and refuses a name a loaded plug-in has (the next command would refuse it as a duplicate).
TEST(Command, NewPluginWritesAScaffoldUnderAFreeName) {
    const std::string into = temporaryDirectory() + "/my-plugins";
    const auto taken = runCorvena({"new-plugin", "Functions", "Group_Minus", "--into", into});
    EXPECT_EQ(taken.exitCode, 2);
    EXPECT_EQ(taken.err.rfind("corvena: new-plugin: the name Group_Minus is taken: a plug-in of that class is loaded from ", 0), 0u)
        << taken.err;
    EXPECT_FALSE(std::filesystem::exists(into));
    // The checkout's script, given --into, refuses a built-in's name too.
    const std::string script = std::string(CORVENA_SOURCE_DIR) + "/scripts/new-plugin";
    EXPECT_NE(std::system(("'" + script + "' Functions Group_Minus --into '" + into + "' 2>/dev/null").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(into));

    const auto made = runCorvena({"new-plugin", "Functions", "My_Function", "--into", into});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    for (const char* file : {"/CMakeLists.txt", "/Functions/My_Function/My_Function.h", "/Functions/My_Function/My_Function.cpp",
                             "/Functions/My_Function/My_Function_test.cpp"})
        EXPECT_TRUE(std::filesystem::is_regular_file(into + file)) << file;
    EXPECT_EQ(runCorvena({"new-plugin", "Functions", "My_Function", "--into", into}).exitCode, 1) << "the folder exists";
}

// help as git takes it: corvena help is the overview, help COMMAND [WORD...] that command's
// --help; list NAME is one plug-in's own page, a misspelt name answered with the nearest.
TEST(Command, HelpAndAPluginsOwnPage) {
    const auto overview = runCorvena({"help"});
    EXPECT_EQ(overview.exitCode, 0) << overview.err;
    EXPECT_EQ(overview.out, runCorvena({"--help"}).out);
    const auto run = runCorvena({"help", "run", "PitchTurnPoints"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, runCorvena({"run", "PitchTurnPoints", "--help"}).out);
    const auto unknown = runCorvena({"help", "rnu"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("did you mean run?"), std::string::npos) << unknown.err;

    const auto page = runCorvena({"list", "PitchTurnPoints"});
    EXPECT_EQ(page.exitCode, 0) << page.err;
    EXPECT_EQ(page.out.rfind("Functions\n  PitchTurnPoints ", 0), 0u) << page.out;
    EXPECT_NE(page.out.find("inputs: source (CorvenaObject)\n"), std::string::npos) << page.out;
    EXPECT_NE(page.out.find("module: " + std::string(CORVENA_BUNDLE_DIR) + "/Functions/PitchTurnPoints/PitchTurnPoints.so\n"),
              std::string::npos)
        << page.out;
    EXPECT_EQ(page.out.find("Group_Minus"), std::string::npos) << "that plug-in alone";
    const auto view = runCorvena({"list", "ToneLatticeView"});
    EXPECT_NE(view.out.find("draw: corvena draw ToneLatticeView DOC --output FILE.png\n"), std::string::npos) << view.out;
    const auto misspelt = runCorvena({"list", "PitchTurnPoint"});
    EXPECT_EQ(misspelt.exitCode, 2);
    EXPECT_EQ(misspelt.err, "corvena: no plug-in PitchTurnPoint; did you mean PitchTurnPoints? (corvena list shows them)\n");
    EXPECT_TRUE(misspelt.out.empty());
}

TEST(Command, ATruncatedModuleIsRefusedByEveryCommand) {
    const std::string real = bundleDirectory() + "/Functions/Group_Minus/Group_Minus.so";
    const std::string folder = temporaryDirectory() + "/truncated-bundles";
    std::filesystem::create_directories(folder + "/Functions/Trunc");
    // The start of a real module, so it looks right until its length is compared with what it
    // should hold. The source must be longer than 3000 bytes, or substr would copy it whole.
    writeFile(folder + "/Functions/Trunc/Trunc.so", readFile(real).substr(0, 3000));
    const auto theme = fixtureFile("theme6.json", kTheme);
    // Stops after the byte count, so the words that follow it in the message are left open.
    const std::string refusal = folder + "/Functions/Trunc/Trunc.so: not a loadable module: cut short (3000 bytes";
    // The first entry spells out its type so that the bare braces after it can be read as the same
    // type. Running Trunc must give 3 and not 2: the function is known by its file, but cannot be
    // loaded.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, {"check"}, {"run", "Trunc", theme},
                                                 {"run", "Group_Minus", "--input", "minuend=" + theme}}) {
        // --bundles belongs to the command as a whole and goes before the subcommand.
        std::vector<std::string> line{"--bundles", folder};
        line.insert(line.end(), args.begin(), args.end());
        const auto r = runCorvena(line);
        if (args[0] == "run" && args[1] == "Group_Minus") {  // another function runs: the loader never mapped it
            EXPECT_EQ(r.exitCode, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.exitCode, 3) << args[0] << " " << r.err;
        // Both streams are joined because list and run report on standard error and check on
        // standard output.
        EXPECT_NE((r.err + r.out).find(refusal), std::string::npos) << args[0] << ": " << r.err << r.out;
    }
}

TEST(Command, CheckPassesOnEveryModule) {
    const auto r = runCorvena({"check"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Looks for the word anywhere, in addition to the exit code, so a failed verdict cannot pass
    // behind a 0.
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "") << "the alerts and log lines its fixture runs provoke are not the user's";
}

// Each module gets one verdict: passed, failed with its problem, or not checked with the reason;
// a kind without a check is never counted as passed.
TEST(Command, CheckGivesEachModuleItsVerdict) {
    // A folder of modules built to misbehave, GoodKnob apart. The default folder is left out so
    // that the totals cover these five alone.
    const auto r = runCorvena({"--no-default-bundles", "--bundles", std::string(CORVENA_BINARY_DIR) + "/tests/check-bundles", "check"});
    // 1 stands for modules that loaded and failed a check; 3 is kept for those that did not load.
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // RestlessKnob has two FAIL lines, one for each problem, but counts once in the total: five
    // FAIL lines, 4 failed modules.
    for (const char* line : {
             "ok    GoodKnob               ChildView\n",
             "FAIL  RestlessKnob           a second drawing pass paints something else\n",
             "FAIL  RestlessKnob           a second drawing pass (selected) paints something else\n",
             "FAIL  CrampedKnob            minimumWidth 20 is above maximumWidth 10\n",
             "FAIL  DialogFunction         a run ended without done and without an alert\n",
             "FAIL  SilentPlayer           a missing media file was not logged with its path\n",
             "5 modules, 4 failed, 0 not checked, 0 not loaded\n",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    // A module that fails one check must not also get an "ok" line for those it passed.
    for (const char* name : {"DialogFunction", "SilentPlayer", "RestlessKnob", "CrampedKnob"})
        EXPECT_EQ(r.out.find(std::string("ok    ") + name), std::string::npos) << name << " passed:\n" << r.out;
}

// Every command the overview lists answers --help, so a command added later is covered too.
// The function's own part comes first (what it does, its inputs, its dialog, an example that
// runs), then the command's options.
TEST(Command, RunHelpSaysWhatTheFunctionDoesAndItsInputs) {
    const auto minus = runCorvena({"run", "Group_Minus", "--help"});
    EXPECT_EQ(minus.out.rfind("Group_Minus: The events of \"minuend\" that are not in \"substrahend\", in the minuend's "
                              "order.\nIts inputs: minuend (CorvenaObject), substrahend (CorvenaObject); each is given "
                              "with --input PURPOSE=FILE.\nGroup_Minus shows no dialog.\nExample: corvena run Group_Minus "
                              "--input minuend=minuend.json --input substrahend=substrahend.json --output result.json\n\n"
                              "Run a function on event documents",
                              0),
              0u)
        << minus.out;
    EXPECT_NE(minus.out.find("Options:\n"), std::string::npos) << minus.out;
    EXPECT_EQ(runCorvena({"run", "--help"}).out.rfind("Run a function on event documents", 0), 0u) << "no function: the command alone";
    // A dialog's example answers its needed fields and presses its default button: it runs.
    const auto impose = runCorvena({"run", "ImposeLoudnessCurve", "--help"});
    const auto at = impose.out.find("\nExample: corvena ");
    ASSERT_NE(at, std::string::npos) << impose.out;
    EXPECT_LT(at, impose.out.find("Options:\n"));
    std::vector<std::string> example;
    std::istringstream words(impose.out.substr(at + 18, impose.out.find('\n', at + 1) - at - 18));
    const std::string examples = sourceDirectory() + "/examples/";
    const std::string result = temporaryDirectory() + "/impose-example.json";
    for (std::string word; words >> word;) {
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"target.json", examples + "theme.json"}, {"envelope.json", examples + "swell-envelope.json"}, {"result.json", result}})
            if (const auto p = word.find(from); p != std::string::npos) word.replace(p, from.size(), to);
        example.push_back(word);
    }
    const auto ran = runCorvena(example);
    EXPECT_EQ(ran.exitCode, 0) << impose.out << ran.err;
    EXPECT_TRUE(std::filesystem::exists(result));
    EXPECT_NE(runCorvena({"run", "SlideGradient", "--help"}).out.find("(source also as SOURCE)"), std::string::npos);
    EXPECT_NE(runCorvena({"run", "IndexedListImporter", "--help"}).out.find("It takes no input document."), std::string::npos);
}

TEST(Command, HelpOnEveryCommand) {
    const auto overview = runCorvena({"--help"});
    ASSERT_EQ(overview.exitCode, 0);
    const auto at = overview.out.find("Subcommands:\n");
    ASSERT_NE(at, std::string::npos) << overview.out;
    // 13 is the length of "Subcommands:\n", so reading starts at the first command's line.
    std::istringstream lines(overview.out.substr(at + 13));
    std::vector<std::string> commands;
    // The list ends at the first line not indented by two blanks. A name runs from column 2 to the
    // next blank: in "  run  ..." that blank is at 5, so 3 characters are taken.
    for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;)
        commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    // Keeps the loop below from passing on nothing, should the layout of the overview change and
    // no name be found.
    EXPECT_GE(commands.size(), 9u) << overview.out;
    for (const auto& command : commands) {
        const auto r = runCorvena({command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_NE(r.out.find("Usage: corvena " + command), std::string::npos) << command << r.out;
        EXPECT_EQ(r.err, "") << command;
        // Each option reads as one plain line: its names, the name of its value, its words; not
        // the parser's checks appended to the value's name ("HZ:INT in [...]", ":{png,svg}"),
        // nor its labels.
        std::istringstream help(r.out);
        for (std::string line; std::getline(help, line);) {
            // Option lines start with two blanks and a dash; headings, positional arguments and
            // wrapped text are passed over.
            if (line.rfind("  -", 0) != 0) continue;
            // Splitting at blanks gives the names, the value's name and the word after it. An
            // option without a value has the first word of its description as the second, and the
            // checks must hold for that as well.
            std::istringstream words(line);
            std::string names, value, next;
            words >> names >> value >> next;
            EXPECT_EQ(value.find_first_of(":{"), std::string::npos) << command << ": " << line;
            // NAME=VALUE is a value's name; "=1200,400" a default the parser appended.
            const auto eq = value.find('=');
            // In "PURPOSE=FILE" a capital follows the sign, which passes; in "=1200,400" a digit
            // does, which fails. A sign at the very end reads the string's closing null character
            // and fails too. The cast is needed because isupper is undefined for negative values.
            EXPECT_TRUE(eq == std::string::npos || std::isupper(static_cast<unsigned char>(value[eq + 1])))
                << command << ": " << line;
            EXPECT_EQ(line.find("REQUIRED"), std::string::npos) << command << ": " << line;
            // A count or a repeat mark that the parser adds after the value's name would come as
            // the third word.
            EXPECT_NE(next, "x") << command << ": " << line;
            EXPECT_NE(next, "...") << command << ": " << line;
        }
    }
    const std::string render = runCorvena({"render", "--help"}).out;
    // The value's name is followed by a blank, so no range is attached to it; the range stands in
    // the description instead.
    EXPECT_NE(render.find("  --rate HZ "), std::string::npos) << render;
    EXPECT_NE(render.find("8000 to 192000 (default: 44100)\n"), std::string::npos) << render;
    // The default that must not follow the value's name has to be told in the description.
    EXPECT_NE(runCorvena({"draw", "--help"}).out.find("(default: 1200,400)"), std::string::npos);
}

TEST(Command, VersionNamesTheProjectAndTheAbiTag) {
    const auto r = runCorvena({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // rfind from position 0 tests for a beginning. CORVENA_VERSION is joined to its neighbours by
    // the compiler and so has to be a string literal.
    EXPECT_EQ(r.out.rfind("corvena " CORVENA_VERSION "\n", 0), 0u) << r.out;
    // The tag comes from the headers this test was built with, so the command must have been built
    // with the same one. The blank after it keeps a longer tag from matching.
    EXPECT_NE(r.out.find(std::string("CorvenaApi ABI tag ") + corvena::kAbiTag + " "), std::string::npos) << r.out;
}

// --output-dir: one run per document, DIR/<file name> each, one line per document, the worst
// exit code, the failed documents named; clashes refused before anything is written.
TEST(Command, RunOnEachDocumentIntoAFolder) {
    const std::string dir = temporaryDirectory();
    std::filesystem::create_directories(dir + "/in/other");
    writeFile(dir + "/in/a.json", kTheme);
    writeFile(dir + "/in/b.json", kVariation);
    writeFile(dir + "/in/broken.json", "{\"subObjects\": [");
    // The same file name as in/a.json from another folder: both would become DIR/a.json, which the
    // refusals below use.
    writeFile(dir + "/in/other/a.json", kTheme);
    const std::string out = dir + "/out";
    // The broken document stands between two good ones, so that b.json shows whether the batch
    // goes on after a failure.
    const auto r = runCorvena({"run", "Monody_Strongest", "--output-dir", out, dir + "/in/a.json", dir + "/in/broken.json",
                               dir + "/in/b.json"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    // One line for each document in the order given, the failed one included with its own exit
    // code.
    EXPECT_EQ(r.out, dir + "/in/a.json: written to " + out + "/a.json\n" + dir + "/in/broken.json: failed (exit 2)\n" + dir +
                         "/in/b.json: written to " + out + "/b.json\n");
    EXPECT_NE(r.err.find("corvena: 1 of 3 documents failed: " + dir + "/in/broken.json\n"), std::string::npos) << r.err;
    // What a batch says names its document: several may share standard error (xargs -P).
    writeFile(dir + "/in/chord.json", R"({"subObjects": [{"start": 0.0, "duration": 1.0, "frequency": 220.0},
                                                        {"start": 0.0, "duration": 1.0, "frequency": 330.0}]})");
    // The chord has two events sounding at once, which PitchTurnPoints reports as an error, while
    // a.json has one at a time.
    const auto turns = runCorvena({"run", "PitchTurnPoints", "--output-dir", dir + "/turns", dir + "/in/a.json", dir + "/in/chord.json"});
    EXPECT_NE(turns.err.find("corvena: " + dir + "/in/chord.json: PitchTurnPoints: Error"), std::string::npos) << turns.err;
    // Each line must name the chord's file or be the closing summary, so a message without its
    // document fails, and so does any about a.json.
    std::istringstream lines(turns.err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.find(dir + "/in/chord.json") != std::string::npos || line.find("documents failed") != std::string::npos)
            << line;
    ASSERT_TRUE(parseDocument(readFile(out + "/a.json")));
    ASSERT_TRUE(parseDocument(readFile(out + "/b.json")));
    // A failed document leaves no file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(out + "/broken.json"));
    EXPECT_EQ(readFile(dir + "/in/a.json"), kTheme);

    struct {
        const char* what;
        std::vector<std::string> args;
        const char* says;
    } refused[] = {
        {"two of one name", {"--output-dir", dir + "/never", dir + "/in/a.json", dir + "/in/other/a.json"}, "would both be written"},
        {"over its own document", {"--output-dir", dir + "/in", dir + "/in/a.json"}, "over it"},
        {"standard input", {"--output-dir", dir + "/never", "-"}, "standard input"},
        {"with --output", {"--output-dir", dir + "/never", "--output", dir + "/x.json", dir + "/in/a.json"}, "--output"},
        {"several without a folder", {dir + "/in/a.json", dir + "/in/b.json"}, "--output-dir"},
    };
    // The refusals differ only in what follows the function. Each must name its own reason, so a
    // refusal for some other cause does not count.
    for (const auto& c : refused) {
        std::vector<std::string> args{"run", "Monody_Strongest"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto e = runCorvena(args);
        EXPECT_EQ(e.exitCode, 2) << c.what << ": " << e.err;
        EXPECT_NE(e.err.find(c.says), std::string::npos) << c.what << ": " << e.err;
        EXPECT_EQ(e.out, "") << c.what;
    }
    // The folder itself must not exist either: the refusals come before it is created, not merely
    // before the first document is written.
    EXPECT_FALSE(std::filesystem::exists(dir + "/never"));
    // One refused case would have written over this file, so it is compared once more after all of
    // them.
    EXPECT_EQ(readFile(dir + "/in/a.json"), kTheme);
}

// The bash completion comes from the command line's definitions: every command of the overview,
// the options of each, valid bash; and it stays out of the overview itself.
// What it completes is tested as bash runs it (tests/completion-test).
TEST(Command, BashCompletionScriptIsHiddenAndReadsAsBash) {
    const auto r = runCorvena({"completion", "bash"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string script = temporaryDirectory() + "/corvena.bash";
    writeFile(script, r.out);
    // "bash -n" parses the script without running it. The test needs bash on the machine, as a
    // shell that is not found also gives a nonzero status.
    EXPECT_EQ(std::system(("bash -n " + script).c_str()), 0) << r.out;
    EXPECT_NE(r.out.find("complete -F _corvena corvena"), std::string::npos) << r.out;
    EXPECT_EQ(runCorvena({"--help"}).out.find("completion"), std::string::npos);
    // Another shell is a usage error, not a success with an unusable script.
    EXPECT_EQ(runCorvena({"completion", "zsh"}).exitCode, 2);
    // What cannot be known completes with nothing, never with an error.
    const auto unknown = runCorvena({"completion", "bash", "--words", "--", "run", "NoSuchFunction", "--input", ""});
    EXPECT_EQ(unknown.exitCode, 0) << unknown.err;
    // The answer is the word itself on a line of its own, not an empty output.
    EXPECT_EQ(unknown.out, "nothing\n");
}

// A function that rewrites "frequency" and leaves "pitchF" is named, with the count and which
// key each reader takes; --sync-pitch sets the two together again, and export then plays the
// change without a word.
// A document of pitches alone (a coll import): the refusal of a function that reads
// "frequency" names corvena pitch, which sets it from "pitchF" (and the reverse), and the function
// then runs.
TEST(Command, PitchSetsOnePitchFromTheOther) {
    const std::string dir = temporaryDirectory() + "/pitch";
    std::filesystem::create_directories(dir);
    writeFile(dir + "/pitches.json", R"({"subObjects": [{"start": 0.0, "pitchF": 69.0}, {"start": 0.5, "pitchF": 81.0},
        {"start": 1.0, "pitchF": 57.0}]})");
    const auto refused = runCorvena({"run", "UnfrmSprd_Tone", dir + "/pitches.json"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "UnfrmSprd_Tone: Error: Unable to perform on input object. Every event needs a frequency above 0.\n"
                           "corvena: every event of input \"source\" has \"pitchF\" and no \"frequency\": corvena pitch --from "
                           "pitchF DOC sets it\n");
    const auto set = runCorvena({"pitch", "--from", "pitchF", dir + "/pitches.json", "--output", dir + "/both.json"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.err, "");
    const auto both = parseDocument(readFile(dir + "/both.json"));
    ASSERT_TRUE(both);
    const auto hz = numbersOf(both, "frequency");
    ASSERT_EQ(hz.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(hz[i], (std::vector<double>{440, 880, 220})[i], 1e-9);
    EXPECT_EQ(runCorvena({"run", "UnfrmSprd_Tone", dir + "/both.json"}).exitCode, 0);

    // The reverse: "pitchF" from "frequency", every event that has one; an event without it left.
    writeFile(dir + "/hz.json", R"({"subObjects": [{"start": 0.0, "frequency": 261.6255653005986, "pitchF": 1.0}, {"start": 1.0}]})");
    const auto back = runCorvena({"pitch", "--from", "frequency", dir + "/hz.json"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    const auto reverse = parseDocument(back.out);
    ASSERT_TRUE(reverse);
    ASSERT_EQ(reverse->subObjectsCount(), 2);
    EXPECT_NEAR((*reverse->subObjects())[0]->doubleForKey("pitchF"), 60.0, 1e-9);
    EXPECT_FALSE((*reverse->subObjects())[1]->hasValueForKey("pitchF"));
    const auto none = runCorvena({"pitch", "--from", "frequency", dir + "/pitches.json"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.err, "corvena: pitch: no event of " + dir + "/pitches.json has \"frequency\": nothing set\n");
    EXPECT_EQ(runCorvena({"pitch", "--from", "volume", dir + "/pitches.json"}).exitCode, 2);
}

// A function that rewrites "frequency" and leaves "pitchF" is named, with the count and which
// key each reader takes; --sync-pitch sets the two together again, and export then plays the
// change without a word.
TEST(Command, PitchesSetApartByARunAreNamedAndSyncedOnRequest) {
    // The two keys agree at the start: 440 Hz is 69, 220 Hz an octave below is 57, and 233.08 Hz a
    // semitone above that is 58.
    const auto chord = fixtureFile("chord_pitches.json", R"({"name": "Chord", "subObjects": [
  {"start": 0.0, "duration": 1.0, "frequency": 220.0, "pitchF": 57.0},
  {"start": 0.0, "duration": 1.0, "frequency": 233.08, "pitchF": 58.0},
  {"start": 0.0, "duration": 1.0, "frequency": 440.0, "pitchF": 69.0}
]})");
    const auto plain = runCorvena({"run", "UnfrmSprd_Tone", chord});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // Only the middle event moves, since the outer two already mark the ends of the spread, hence
    // "1 event".
    EXPECT_NE(plain.err.find("corvena: UnfrmSprd_Tone changed \"frequency\" of 1 event, now more than a cent from \"pitchF\": "
                             "export, render, SlideGradient and the pitch grid read \"pitchF\" first"),
              std::string::npos)
        << plain.err;
    // Exactly one line feed, so the notice is a single line however much it says.
    EXPECT_EQ(std::count(plain.err.begin(), plain.err.end(), '\n'), 1) << plain.err;
    const std::string apart = temporaryDirectory() + "/apart.json";
    writeFile(apart, plain.out);
    // The written result keeps its two differing keys, so a later command that reads it must
    // notice them by itself and say which one it plays.
    const auto exported = runCorvena({"export", apart, "--output", temporaryDirectory() + "/apart.mid"});
    EXPECT_NE(exported.err.find("corvena: export: 1 event carries a \"pitchF\" more than a cent from its \"frequency\": played at "
                                "\"pitchF\""),
              std::string::npos)
        << exported.err;

    const auto synced = runCorvena({"run", "UnfrmSprd_Tone", chord, "--sync-pitch"});
    ASSERT_EQ(synced.exitCode, 0) << synced.err;
    EXPECT_EQ(synced.err, "");
    const auto output = parseDocument(synced.out);
    ASSERT_TRUE(output);
    const auto pitches = numbersOf(output, "pitchF");
    ASSERT_EQ(pitches.size(), 3u);
    // Halfway between 57 and 69 is 63, in semitones and therefore in cents. It is compared with a
    // tolerance because the value comes from a frequency, about 311.13 Hz.
    EXPECT_NEAR(pitches[1], 63.0, 1e-9) << "the middle note, moved to the middle in cents, heard there";
    const std::string together = temporaryDirectory() + "/together.json";
    writeFile(together, synced.out);
    // The same export as above, now with both keys in step, has nothing left to report.
    EXPECT_EQ(runCorvena({"export", together, "--output", temporaryDirectory() + "/together.mid"}).err, "");
    // A function that leaves the pitches alone says nothing of them.
    EXPECT_EQ(runCorvena({"run", "SlideGradient", chord}).err, "");
}

// Work that comes to nothing says so in one line: an input without events (an envelope where
// events are read), and a result without events from inputs that had some.
TEST(Command, RunsThatComeToNothingSaySo) {
    const auto theme = fixtureFile("theme_empty.json", kTheme);
    // Consistent in itself: three values of 0.01 s each make the duration 0.03, and 441 samples in
    // 0.01 s are 44100 a second. Only the lack of events can be the reason for the message.
    const auto envelope = fixtureFile("swell_envelope.json", R"({"class": "Envelope", "name": "Swell",
      "envelope": [0.1, 0.5, 0.2], "samplesPerWindow": 441, "windowDuration": 0.01, "duration": 0.03})");
    // Taking the theme from itself leaves nothing, and "the 6 read" counts both inputs, three
    // events each.
    struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"run", "PitchTurnPoints", envelope}, "corvena: PitchTurnPoints: " },
        {{"run", "Group_Minus", "--input", "minuend=" + theme, "--input", "substrahend=" + theme},
         "corvena: Group_Minus: the result holds no events, of the 6 read\n"},
    };
    for (const auto& c : cases) {
        const auto r = runCorvena(c.args);
        // Coming to nothing is not a failure: the exit code stays 0 and only the message tells.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Runs the first case again for the part of its message that explains why there is nothing to
    // read and names the input; the table holds only its beginning.
    EXPECT_NE(runCorvena(cases[0].args).err.find("is an envelope, which holds no events, for input \"source\""), std::string::npos);
}
