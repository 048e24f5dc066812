// The command against what a careless user or script feeds it: broken and hostile documents,
// audio that is no audio, outputs that are no plain files, a closed or limited standard output.
// Every case runs the built command in a folder of its own and must end with its exit code and
// a message that names the culprit, never by a signal, with no input changed and nothing left
// behind but the outputs it names.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"

namespace fs = std::filesystem;
using corvena::test::readFile;
using corvena::test::writeFile;

namespace {

// Two events without a "volume", at 0 and 0.5 s. The loudness cases depend on these start times,
// and loudness() finds each event by its "duration" key, so a change to the times, the number of
// events or the spelling of that key changes the volumes expected there.
const std::string kTheme = R"({"name": "Theme", "subObjects": [
  {"start": 0.0, "duration": 0.5, "frequency": 293.66},
  {"start": 0.5, "duration": 0.5, "frequency": 440.0}
]})";

// What the run finds as its standard output. A closed one makes a write fail with "Bad file
// descriptor", which the command has to report instead of ending with 0.
enum class Out {
    File,    // standard output to a file in the case's folder ("stdout")
    Closed,  // standard output closed
};

// Runs the built command in folder with args, standard input at its end at once, standard
// output as out says, and at most fileSizeLimit bytes per file written and addressSpaceLimit
// bytes of memory (0: no limit).
corvena::test::CommandResult runIn(const std::string& folder, const std::vector<std::string>& args, Out out,
                                   std::uint64_t fileSizeLimit, std::uint64_t addressSpaceLimit = 0) {
    corvena::test::ProcessOptions options;
    options.folder = folder;
    // For Out::Closed no output file is named, so no "stdout" file is asked for in the case's
    // folder.
    if (out == Out::File) options.outputFile = folder + "/stdout";
    options.closeOutput = out == Out::Closed;
    // The limits are handed over with the options for the run. The files a setup makes are written
    // before by the test itself, so a case may limit the command to 64 bytes and still feed it a
    // longer document.
    options.fileSizeLimit = fileSizeLimit;
    options.addressSpaceLimit = addressSpaceLimit;
    return corvena::test::runCorvena(args, options);
}

// What a folder holds, links not followed: each name with its kind, mode, owner and bytes (a
// link: its target).
void snapshotInto(const std::string& folder, const std::string& prefix, std::map<std::string, std::string>& state) {
    // The entries come in no fixed order; the map sorts them by name, so two snapshots can be
    // compared directly.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = prefix + entry.path().filename().string();
        // lstat describes a link itself. With stat, a link to itself would give an error and a
        // link to a folder would be walked as a folder, and a link replaced by a plain file of the
        // same content could go unnoticed.
        struct stat st{};
        ::lstat(entry.path().c_str(), &st);
        // st_mode carries the file type beside the permission bits, so a file that turns into a
        // folder, or loses a permission, shows up as a difference even when its bytes are the
        // same.
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":";
        // Links are tested first and recorded by their target, so a loop such as a -> b -> a ends
        // here. An entry that is no link, plain file or folder, such as a FIFO, keeps mode and
        // owner alone: opening it to read could block.
        if (S_ISLNK(st.st_mode)) {
            what += fs::read_symlink(entry.path()).string();
        } else if (S_ISREG(st.st_mode)) {
            what += readFile(entry.path().string());
        } else if (S_ISDIR(st.st_mode)) {
            // The names of nested entries carry their path from the top, as in "keep/result.json",
            // and a case must spell them this way in its outputs.
            snapshotInto(entry.path().string(), name + "/", state);
        }
        // A folder gets an entry of its own too, after its content, so an empty folder left behind
        // is noticed as well.
        state[name] = what;
    }
}

// Taken once before and once after the run. The whole content of the files is held in memory, so a
// difference is found by bytes, not by size or time of change.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> state;
    snapshotInto(folder, "", state);
    return state;
}

// A WAV file of 16-bit silence whose header states rate (any 32-bit value), mono unless told.
std::string wavWithRate(std::uint32_t rate, std::uint32_t frames = 100, std::uint32_t channels = 1) {
    // The lowest bytes of v, least significant first, as RIFF files store numbers: le(44100, 4) is
    // 0xAC44 and gives the bytes 44 AC 00 00. Higher bytes are dropped when bytes is less than 4.
    auto le = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    };
    // Two bytes a sample, one sample for each channel in a frame: the default 100 mono frames are
    // 200 bytes, and 10 frames of 1024 channels are 20480.
    const std::string data(frames * 2 * channels, '\0');
    // The 16 bytes of a PCM format chunk: format 1, channels, rate, bytes per second, bytes per
    // frame, bits per sample. For the largest rate the bytes per second wrap around in 32 bits
    // (4294967295 * 2 gives 4294967294), which is defined for unsigned numbers and leaves the rate
    // field as asked.
    const std::string fmt =
        le(1, 2) + le(channels, 2) + le(rate, 4) + le(rate * 2 * channels, 4) + le(2 * channels, 2) + le(16, 2);
    // The sizes are counted from the real strings, so the file is well formed apart from the rate
    // or channel count a case chooses, and a refusal can be put down to that value. With 100 mono
    // frames the body is 4 + 8 + 16 + 8 + 200 = 236 bytes.
    const std::string body = "WAVE" + std::string("fmt ") + le(16, 4) + fmt + "data" + le(static_cast<std::uint32_t>(data.size()), 4) + data;
    return "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

// An object holding depth arrays, one in the other, so depth + 1 levels in all. The opening text
// takes 6 columns and the object is level 1, so the 1024th bracket opens level 1025 at column 6 +
// 1024 = 1030. That is the position the nesting cases expect, whatever larger depth they ask for.
std::string nested(int depth) {
    std::string text = "{\"a\": ";
    for (int i = 0; i < depth; ++i) text += '[';
    for (int i = 0; i < depth; ++i) text += ']';
    return text + "}";
}

// One row of the table that the parameterized test runs. The rows are filled by position, so a new
// field belongs at the end with a default; put in between, it would shift the values of the rows
// that give limits or a check.
struct Hostile {
    // Becomes part of the test's name and of its temporary folder's, so it has to be unique in the
    // table and made of letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* name;
    // Makes the case's files in dir; answers the command's arguments.
    std::function<std::vector<std::string>(const std::string& dir)> setup;
    // In the table, 2 stands for input, options or output the command refuses, 3 for a bundle's
    // module or dialog resource that cannot be used, and 0 for a run that succeeds, with or
    // without a warning.
    int exitCode;
    // For a failing case this is the text right after "corvena: ". An empty text with exit code 0
    // leaves standard error unchecked.
    std::string says;                  // part of standard error; "{dir}" stands for the folder; for
                                       // a case that ends with 0, a warning it must give
    std::set<std::string> outputs{};   // names in the folder that may appear or change
    Out out = Out::File;
    // In bytes, for each file the command writes, a redirected standard output included; 0 sets
    // none.
    rlim_t fileSizeLimit = 0;
    // Runs last, in the test's own process, on the folder the command left. An empty function
    // means there is nothing more to look at.
    std::function<void(const std::string& dir)> check = {};
    rlim_t addressSpaceLimit = 0;  // not under AddressSanitizer, which needs far more
};

// GoogleTest finds this through the type's namespace and uses it to print a parameter. Without it
// a failure would show the struct as a dump of raw bytes.
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

// A run of SlideGradient on a document of text, its result to out.json.
Hostile document(const char* name, std::string text, int exitCode, std::string says) {
    // The lambda keeps its own copy of text, as do the lambdas of the builders below with their
    // arguments: it runs when the test does, long after this function has returned, and a captured
    // reference would dangle by then.
    return {name,
            [text](const std::string& dir) {
                writeFile(dir + "/in.json", text);
                return std::vector<std::string>{"run", "SlideGradient", dir + "/in.json", "--output", dir + "/out.json"};
            },
            exitCode, std::move(says), {"out.json"}};
}

// corvena envelope of an audio file holding bytes.
Hostile audio(const char* name, std::string bytes, std::vector<std::string> options, int exitCode, std::string says) {
    // The case's own options come after --output. None of these cases needs a check of the result;
    // one that does, such as WindowLongerThanTheFile, is written out in the table.
    return {name,
            [bytes, options](const std::string& dir) {
                writeFile(dir + "/in.wav", bytes);
                std::vector<std::string> args{"envelope", dir + "/in.wav", "--output", dir + "/out.json"};
                args.insert(args.end(), options.begin(), options.end());
                return args;
            },
            exitCode, std::move(says), {"out.json"}};
}

// A run of SlideGradient on a good document, its result to what setup makes of dir.
Hostile output(const char* name, std::function<std::string(const std::string& dir)> target, int exitCode, std::string says,
               std::set<std::string> outputs = {}, std::function<void(const std::string& dir)> check = {}) {
    // target runs as part of the setup, before the first snapshot. The folders, links and old
    // files it makes therefore count as inputs, which have to stay as they were unless outputs
    // names them.
    return {name,
            [target](const std::string& dir) {
                writeFile(dir + "/in.json", kTheme);
                return std::vector<std::string>{"run", "SlideGradient", dir + "/in.json", "--output", target(dir)};
            },
            exitCode, std::move(says), std::move(outputs), Out::File, 0, std::move(check)};
}

// A bundle folder lp/ in dir holding one module file, Functions/NAME/NAME.so, of bytes; args
// follow --bundles lp.
Hostile module(const char* name, const std::string& className, std::string bytes, std::vector<std::string> args,
               int exitCode, std::string says) {
    // No outputs are given, so apart from standard output the run may leave nothing in the folder,
    // not even beside the module it failed to load.
    return {name,
            [className, bytes, args](const std::string& dir) {
                const std::string folder = dir + "/lp/Functions/" + className;
                fs::create_directories(folder);
                writeFile(folder + "/" + className + ".so", bytes);
                writeFile(dir + "/in.json", kTheme);
                // --bundles is put before the subcommand, so the same builder serves both "run"
                // and "list".
                std::vector<std::string> all{"--bundles", dir + "/lp"};
                // The folder's path is known only when the setup runs, so the table writes the
                // placeholder "IN" for the document, and it is replaced here. The comparison is
                // with the whole argument: "IN" inside a longer one stays as it is.
                for (const auto& a : args) all.push_back(a == "IN" ? dir + "/in.json" : a);
                return all;
            },
            exitCode, std::move(says)};
}

// A bundle folder lp/ in dir holding a copy of the built IndexedListImporter whose dialog
// resource (lp/Functions/IndexedListImporter/resources/ILFSP_window.json) is what resource
// makes of its path (given the resource's text); args follow --no-default-bundles --bundles lp.
Hostile dialogResource(const char* name, std::function<void(const std::string& path, const std::string& text)> resource,
                       std::vector<std::string> args, int exitCode, std::string says) {
    // The module here is a working one, so that the run gets as far as its dialog and the resource
    // is the one thing wrong with the bundle.
    return {name,
            [resource, args](const std::string& dir) {
                // The built bundle is only read from. The cases spoil a copy, since other tests
                // and later cases need the original intact.
                const std::string from = std::string(CORVENA_BUNDLE_DIR) + "/Functions/IndexedListImporter";
                const std::string folder = dir + "/lp/Functions/IndexedListImporter";
                fs::create_directories(folder + "/resources");
                fs::copy_file(from + "/IndexedListImporter.so", folder + "/IndexedListImporter.so");
                // resource decides what stands at the path: a file, a folder, a link, or nothing
                // at all when it does nothing. The resources folder is there in each case, so a
                // missing resource is missing as a file.
                resource(folder + "/resources/ILFSP_window.json", readFile(from + "/resources/ILFSP_window.json"));
                writeFile(dir + "/in.coll", "1, 60;\n");
                // With --no-default-bundles the run does not turn to the default bundles, where a
                // sound IndexedListImporter could hide the damaged copy.
                std::vector<std::string> all{"--no-default-bundles", "--bundles", dir + "/lp"};
                for (const auto& a : args) all.push_back(a == "IN" ? dir + "/in.coll" : a);
                return all;
            },
            exitCode, std::move(says), {"out.json"}};
}

// A run of IndexedListImporter on the coll text, with --field for each of fields and the result
// to out.json.
Hostile collImport(const char* name, std::string text, std::vector<std::string> fields, int exitCode, std::string says,
                   std::function<void(const std::string& dir)> check = {}) {
    // No --action is passed here, so these cases also go through what the command does with a
    // dialog when it is told the fields alone.
    return {name,
            [text, fields](const std::string& dir) {
                writeFile(dir + "/in.coll", text);
                std::vector<std::string> args{"run", "IndexedListImporter", "--data-file", dir + "/in.coll", "--output",
                                              dir + "/out.json"};
                // Each field gets a --field of its own. A value goes in as a single argument with
                // no shell between, so blanks and control characters, as in "startValue= 1.5 ",
                // arrive unchanged.
                for (const auto& f : fields) {
                    args.push_back("--field");
                    args.push_back(f);
                }
                return args;
            },
            exitCode, std::move(says), {"out.json"}, Out::File, 0, std::move(check)};
}

// The numbers of key in the events of the document at path, in order.
std::vector<double> numbersIn(const std::string& path, const std::string& key) {
    // This function returns a value, so it cannot use GoogleTest's ASSERT macros, which return
    // nothing. An unreadable document is recorded as a failure, and the empty list returned then
    // also differs from any numbers the caller expects.
    corvena::Error error;
    const auto document = corvena::readDocumentFile(path, &error);
    EXPECT_TRUE(document) << error.message();
    std::vector<double> numbers;
    if (document)
        for (const auto& e : *document->subObjects()) numbers.push_back(e->valueForKey(key).doubleValue());
    return numbers;
}

// A run of ImposeLoudnessCurve on kTheme (its events at 0 and 0.5, volume 7) and the envelope
// text, the dialog answered with window, the result to out.json.
Hostile loudness(const char* name, std::string envelope, std::string window, int exitCode, std::string says,
                 std::vector<double> volumes) {
    // The volumes are compared exactly. In the first case the dialog's window is 0.25 s, so the
    // event at 0.5 s falls on value 0.5 / 0.25 = 2 of the envelope, 0.01, which is 20 *
    // log10(0.01) = -40 dB. The event at 0 falls on 1.0, which is 0 dB. Where the envelope has no
    // values, the 7 put in below has to come out again.
    return {name,
            [envelope, window](const std::string& dir) {
                std::string theme = kTheme;
                const std::string volume = "\"volume\": 7.0, ";
                // Puts a volume in front of each "duration". The insertion moves the key found to
                // at + 15, the length of the volume text, so the step of size + 1 lands just
                // behind its opening quote and the next search finds the next event. Without the +
                // 1 it would find the same key again and never end.
                for (std::size_t at = 0; (at = theme.find("\"duration\"", at)) != std::string::npos; at += volume.size() + 1)
                    theme.insert(at, volume);
                writeFile(dir + "/in.json", theme);
                writeFile(dir + "/env.json", envelope);
                return std::vector<std::string>{"run", "ImposeLoudnessCurve", "--input", "target=" + dir + "/in.json",
                                                "--input", "envelope=" + dir + "/env.json", "--field",
                                                "windowDurationField=" + window, "--output", dir + "/out.json"};
            },
            exitCode, std::move(says), {"out.json"}, Out::File, 0,
            [volumes](const std::string& dir) { EXPECT_EQ(numbersIn(dir + "/out.json", "volume"), volumes); }};
}

// The first bytes of a real module: its headers promise more than the file holds.
std::string truncatedModule() {
    // Cut from a real module so that the file starts as an ELF file does. Arbitrary text is
    // refused earlier, as "not an ELF file", and would never get to the check that says "cut
    // short".
    return readFile(std::string(CORVENA_BUNDLE_DIR) + "/Functions/Group_Minus/Group_Minus.so").substr(0, 3000);
}

std::vector<Hostile> hostileCases() {
    const std::string nul("{\"name\": \"x\"}\n\0", 15);
    // Positions in the messages are line:column, both counted from 1. In Truncated the second line
    // is a blank and the 10 characters of "duration", so the colon is missed at column 12. In
    // NumberBeyondADouble the number starts after 26 characters, at column 27. A change to a
    // document's text has to be followed by its position.
    std::vector<Hostile> cases = {
        document("EmptyDocument", "", 2, "{dir}/in.json:1:1: the document is empty"),
        document("Garbage", std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16), 2,
                 "{dir}/in.json is a PNG picture, not an event document (corvena draw makes pictures; no command reads one)"),
        document("Truncated", "{\"subObjects\": [{\"start\": 0.5,\n \"duration\"", 2, "{dir}/in.json:2:12: missing a colon"),
        document("DuplicateKeys", "{\"start\": 1,\n \"start\": 2}", 2, "{dir}/in.json:2:2: duplicate key \"start\""),
        document("NestingPastTheLimit", nested(5000), 2, "{dir}/in.json:1:1030: nesting deeper than 1024 levels"),
        document("NumberBeyondADouble", "{\"subObjects\": [{\"start\": 1e999}]}", 2, "{dir}/in.json:1:27: number too big"),
        document("IntegerBeyond64Bits", "{\"subObjects\": [{\"start\": 0,\n \"n\": 123456789012345678901234567890}]}", 0, ""),
        document("TenMegabyteString", "{\"name\": \"" + std::string(10 << 20, 'x') + "\", \"subObjects\": []}", 0, ""),
        document("SubObjectsIsANumber", "{\"subObjects\": 42}", 2, "{dir}/in.json:1:16: \"subObjects\" must be an array"),
        document("NulAfterTheDocument", nul, 2, "{dir}/in.json:2:1: a NUL byte after the document"),
        document("ByteOrderMark", "\xEF\xBB\xBF" + kTheme, 0, ""),
        {"OutOfMemoryReading",
         [](const std::string& dir) {
             std::string text = "{\"name\": \"many\", \"subObjects\": [";
             // Each event takes 32 characters and its separator 2, so the text is about 13.6 MB.
             // That alone fits in the 100 MiB the run is given; the events built from it are what
             // must exceed the limit. A smaller count could let the run succeed.
             for (int i = 0; i < 400000; ++i) text += (i ? ", " : "") + std::string("{\"start\": 0.5, \"duration\": 0.25}");
             writeFile(dir + "/in.json", text + "]}");
             return std::vector<std::string>{"run", "SlideGradient", dir + "/in.json", "--output", dir + "/out.json"};
         },
         2, "out of memory reading {dir}/in.json", {"out.json"}, Out::File, 0, {}, rlim_t{100} << 20},
        {"DocumentIsAFolder",
         [](const std::string& dir) {
             // Opening a folder for reading can succeed, with the error coming at the first read,
             // so this is a different path from a missing file.
             fs::create_directory(dir + "/in.json");
             return std::vector<std::string>{"run", "SlideGradient", dir + "/in.json"};
         },
         2, "{dir}/in.json: cannot read: Is a directory"},
        {"DocumentMissing",
         [](const std::string& dir) {
             return std::vector<std::string>{"run", "SlideGradient", dir + "/absent.json"};
         },
         2, "{dir}/absent.json: cannot read: No such file or directory"},

        audio("AudioThatIsText", "RIFF? no, just notes\n", {}, 2, "{dir}/in.wav: not an audio file"),
        audio("AudioRateZero", wavWithRate(0), {}, 2, "{dir}/in.wav: its header gives no usable sample rate"),
        audio("AudioRateBeyond32Bits", wavWithRate(4294967295u), {}, 2, "{dir}/in.wav: its header gives no usable sample rate"),
        audio("WindowBeyondTheFrameCounter", wavWithRate(44100), {"--window", "1e15"}, 2,
              "--window 1e+15: 4.41e+19 frames at 44100 Hz, more than a window can count"),
        {"WindowLongerThanTheFile",
         [](const std::string& dir) {
             // 250 frames at 1000 Hz last 0.25 s, while a window of 1e9 s would be 1e12 frames.
             // That still fits a 64-bit counter, unlike the 4.41e19 of the case above, so the run
             // succeeds.
             writeFile(dir + "/in.wav", wavWithRate(1000, 250));
             return std::vector<std::string>{"envelope", dir + "/in.wav", "--window", "1e9", "--output", dir + "/out.json"};
         },
         0, "", {"out.json"}, Out::File, 0,
         [](const std::string& dir) {
             corvena::Error error;
             const auto envelope = corvena::readDocumentFile(dir + "/out.json", &error);
             // ASSERT leaves only this lambda, which is enough: the lines after it use envelope,
             // which is empty when the file could not be read.
             ASSERT_TRUE(envelope) << error.message();
             // The window is cut to the frames there are: 250, not 1e12, and so the whole file
             // gives a single value.
             EXPECT_EQ(envelope->valueForKey("samplesPerWindow").integerValue(), 250);
             EXPECT_EQ(envelope->valueForKey("envelope").arrayValue()->size(), 1u);
         }},
        {"AudioIsAFolder",
         [](const std::string& dir) {
             fs::create_directory(dir + "/take.wav");
             return std::vector<std::string>{"envelope", dir + "/take.wav"};
         },
         2, "{dir}/take.wav: is a folder, not an audio file"},

        module("ModuleThatIsNoLibrary", "NotLib", "just text, no library\n", {"run", "NotLib", "IN"}, 3,
               "{dir}/lp/Functions/NotLib/NotLib.so: not a loadable module: not an ELF file"),
        module("TruncatedModuleRun", "Trunc", truncatedModule(), {"run", "Trunc", "IN"}, 3,
               "{dir}/lp/Functions/Trunc/Trunc.so: not a loadable module: cut short"),
        module("TruncatedModuleList", "Trunc", truncatedModule(), {"list"}, 3,
               "not loaded: {dir}/lp/Functions/Trunc/Trunc.so: not a loadable module: cut short"),

        {"CollMegabyteWithoutASeparator",
         [](const std::string& dir) {
             // One unbroken run of a million digits, with no ", " to mark an entry. Reading has to
             // come to its end without taking it for a number or growing slow or large over it.
             writeFile(dir + "/in.coll", std::string(1 << 20, '7'));
             return std::vector<std::string>{"run", "IndexedListImporter", "--data-file", dir + "/in.coll", "--field",
                                             "parameterName=pitchF", "--action", "import:", "--output", dir + "/out.json"};
         },
         0, "IndexedListImporter: {dir}/in.coll holds no coll entry; nothing imported (a coll line is an index, \", \" "
            "and numbers, as in \"1, 60 64 100;\")",
         {"out.json"}, Out::File, 0,
         [](const std::string& dir) {  // no entry, so no event, and still a result: a list of none
             corvena::Error error;
             const auto result = corvena::readDocumentFile(dir + "/out.json", &error);
             ASSERT_TRUE(result) << error.message();
             EXPECT_EQ(result->subObjects()->size(), 0u);
             // The bytes are compared as well, since a reader might give an empty list for a
             // document without "subObjects" too. The key has to be written out.
             EXPECT_EQ(readFile(dir + "/out.json"), "{\n  \"subObjects\": []\n}\n");
         }},

        // Dialog resources that are no resource: named with the reason, with --field or without.
        dialogResource("DialogResourceNestedDeep",
                       [](const std::string& path, const std::string&) { writeFile(path, nested(200000)); },
                       {"run", "IndexedListImporter", "--data-file", "IN", "--field", "parameterName=pitch"}, 3,
                       "{dir}/lp/Functions/IndexedListImporter/resources/ILFSP_window.json:1:1030: nesting deeper than "
                       "1024 levels"),
        dialogResource("DialogResourceWithAKeyTwice",
                       [](const std::string& path, const std::string& text) {
                           writeFile(path, "{\"title\": \"first\",\n " + text.substr(1));
                       },
                       {"run", "IndexedListImporter", "--data-file", "IN"}, 3,
                       "{dir}/lp/Functions/IndexedListImporter/resources/ILFSP_window.json:3:3: duplicate key \"title\""),
        dialogResource("DialogResourceMissing", [](const std::string&, const std::string&) {},
                       {"run", "IndexedListImporter", "--data-file", "IN", "--field", "parameterName=pitch"}, 3,
                       "{dir}/lp/Functions/IndexedListImporter: bundle has no resource \"ILFSP_window.json\" in resources/"),
        dialogResource("DialogResourceIsAFolder", [](const std::string& path, const std::string&) { fs::create_directory(path); },
                       {"run", "IndexedListImporter", "--data-file", "IN", "--field", "parameterName=pitch"}, 3,
                       "{dir}/lp/Functions/IndexedListImporter/resources/ILFSP_window.json: cannot read the dialog "
                       "resource: Is a directory"),
        dialogResource("DialogResourceIsASymlinkLoop",
                       [](const std::string& path, const std::string&) {
                           // A relative target is looked up in the link's own folder, so the link
                           // points to itself and opening it fails with "Too many levels of
                           // symbolic links".
                           fs::create_symlink("ILFSP_window.json", path);
                       },
                       {"run", "IndexedListImporter", "--data-file", "IN", "--field", "parameterName=pitch"}, 3,
                       "{dir}/lp/Functions/IndexedListImporter/resources/ILFSP_window.json: cannot read the dialog "
                       "resource: Too many levels of symbolic links"),
        dialogResource("DialogResourceIsADevice",
                       [](const std::string& path, const std::string&) { fs::create_symlink("/dev/zero", path); },
                       {"run", "IndexedListImporter", "--data-file", "IN", "--field", "parameterName=pitch"}, 3,
                       "{dir}/lp/Functions/IndexedListImporter/resources/ILFSP_window.json: cannot read the dialog "
                       "resource: is a device, not a file to read whole"),

        // Dialog number fields: one rule, a finite decimal number with blanks around it at most.
        collImport("DialogNumberFieldInfinity", "1, 60;\n", {"parameterName=pitch", "startValue=inf", "startBox=on"}, 2,
                   "IndexedListImporter: the text field \"startValue\" reads a number, not \"inf\""),
        collImport("DialogNumberFieldNaN", "1, 60;\n", {"parameterName=pitch", "volumeValue=nan"}, 2,
                   "IndexedListImporter: the text field \"volumeValue\" reads a number, not \"nan\""),
        collImport("DialogNumberFieldHexadecimal", "1, 60;\n", {"parameterName=pitch", "durationValue=0x10"}, 2,
                   "IndexedListImporter: the text field \"durationValue\" reads a number, not \"0x10\""),
        collImport("DialogNumberFieldEmpty", "1, 60;\n", {"parameterName=pitch", "frequencyValue="}, 2,
                   "IndexedListImporter: the text field \"frequencyValue\" reads a number, not \"\""),
        collImport("DialogNumberFieldBeyondADouble", "1, 60;\n", {"parameterName=pitch", "startValue=1e400"}, 2,
                   "IndexedListImporter: the text field \"startValue\" reads a finite number, not \"1e400\""),
        collImport("DialogNumberFieldWithBlanksAround", "1, 60;\n", {"parameterName=pitch", "startValue= 1.5 ", "startBox=on"},
                   0, "", [](const std::string& dir) { EXPECT_EQ(numbersIn(dir + "/out.json", "start"), std::vector<double>{1.5}); }),
        collImport("DialogWholeNumberFieldBeyond32Bits", "1, 60;\n", {"parameterName=pitch", "position=4294967297"}, 2,
                   "IndexedListImporter: the text field \"position\" reads a whole number of at most 32 bits, not "
                   "\"4294967297\""),
        collImport("DialogFieldWithAnEscapeSequence", "1, 60;\n", {"parameterName=pitch", "startValue=\x1b]0;owned\x07"}, 2,
                   "IndexedListImporter: the text field \"startValue\" reads a number, not \"\\u001b]0;owned\\u0007\""),

        // Coll text the reading passes over keeps the Part's reading, and says what it passed.
        collImport("CollNumbersIntoTextAndEntriesWithoutSeparator", "1, 0x3C;\n2,62;\n3, 64;\n", {"parameterName=pitch"}, 0,
                   "IndexedListImporter: {dir}/in.coll: 2 entries imported; 1 entry without \", \" after the index skipped "
                   "(the first at line 2); 1 number runs into other text, read up to it (the first at line 1: \"0x3C\" "
                   "read as 0)",
                   [](const std::string& dir) { EXPECT_EQ(numbersIn(dir + "/out.json", "pitch"), (std::vector<double>{0, 64})); }),
        {"CollFromStandardInput",  // the empty file of every case
         [](const std::string& dir) {
             // "-" stands for standard input, which runIn gives at its end at once. The message
             // has to call it /dev/stdin, since there is no file name to show.
             return std::vector<std::string>{"run", "IndexedListImporter", "--data-file", "-", "--field",
                                             "parameterName=pitch", "--output", dir + "/out.json"};
         },
         0, "IndexedListImporter: /dev/stdin holds no coll entry; nothing imported", {"out.json"}},
        {"DataFileMissing",
         [](const std::string& dir) {
             // The file is never made, so the folder is empty before the run, and it has to be
             // empty after it too, apart from standard output.
             return std::vector<std::string>{"run", "IndexedListImporter", "--data-file", dir + "/absent.coll", "--field",
                                             "parameterName=pitch", "--output", dir + "/out.json"};
         },
         2, "{dir}/absent.coll: cannot read the file for --data-file: No such file or directory", {"out.json"}},
        {"DataFileIsAFolder",
         [](const std::string& dir) {
             fs::create_directory(dir + "/in.coll");
             return std::vector<std::string>{"run", "IndexedListImporter", "--data-file", dir + "/in.coll", "--field",
                                             "parameterName=pitch", "--output", dir + "/out.json"};
         },
         2, "{dir}/in.coll: cannot read the file for --data-file: is a folder, not a file", {"out.json"}},
        {"ListFileIsASymlinkLoop",
         [](const std::string& dir) {
             // The target is a good document, so the message can be about nothing but the list,
             // and it has to name the input "list" as well as the path.
             writeFile(dir + "/in.json", kTheme);
             fs::create_symlink("list.txt", dir + "/list.txt");
             return std::vector<std::string>{"run", "LinesToParameter", "--input", "target=" + dir + "/in.json", "--input",
                                             "list=" + dir + "/list.txt", "--field", "pop=start", "--output",
                                             dir + "/out.json"};
         },
         2, "{dir}/list.txt: cannot read the file for input \"list\": Too many levels of symbolic links", {"out.json"}},
        {"DocumentNameWithAnEscapeSequence",
         [](const std::string& dir) {
             return std::vector<std::string>{"run", "SlideGradient", dir + "/\x1b[2Jin.json"};
         },
         2, "{dir}/\\u001b[2Jin.json: cannot read: No such file or directory"},

        // ImposeLoudnessCurve on envelopes without a window or without values.
        loudness("EnvelopeWithoutAWindowTakesTheDialogs",
                 R"({"class": "Envelope", "duration": 1.0, "envelope": [1.0, 0.1, 0.01]})", "0.25", 0, "", {0.0, -40.0}),
        loudness("EnvelopeWithoutValues", R"({"class": "Envelope", "duration": 1.0, "windowDuration": 0.001})", "0.25", 0,
                 "ImposeLoudnessCurve: 2 events left as they were: the envelope has no values", {7.0, 7.0}),
        loudness("EnvelopeWithAnEmptyList",
                 R"({"class": "Envelope", "duration": 1.0, "windowDuration": 0.001, "envelope": []})", "0.25", 0,
                 "ImposeLoudnessCurve: 2 events left as they were: the envelope has no values", {7.0, 7.0}),
        {"ValueListOfOneLineAMillionLong",
         [](const std::string& dir) {
             writeFile(dir + "/in.json", kTheme);
             // One line for two events: the check below expects both of them to get it, in full.
             writeFile(dir + "/list.txt", std::string(1000000, 'a') + "\n");
             return std::vector<std::string>{"run", "LinesToParameter", "--input", "target=" + dir + "/in.json", "--input",
                                             "list=" + dir + "/list.txt", "--field", "pop=name", "--action", "OK:",
                                             "--output", dir + "/out.json"};
         },
         0, "", {"out.json"}, Out::File, 0,
         [](const std::string& dir) {
             corvena::Error error;
             const auto result = corvena::readDocumentFile(dir + "/out.json", &error);
             ASSERT_TRUE(result) << error.message();
             // Without this count the loop below would pass on a result without events, as it
             // would have nothing to compare.
             ASSERT_EQ(result->subObjects()->size(), 2u);
             for (const auto& e : *result->subObjects()) EXPECT_EQ(e->valueForKey("name").stringValue().size(), 1000000u);
         }},
        {"DialogFieldOfTheWrongKind",
         [](const std::string& dir) {
             // The coll text is good, so the refusal comes from the field alone. "position" takes
             // a whole number, and the message says so, where the number fields speak of "a
             // number".
             writeFile(dir + "/in.coll", "1, 62;\n2, 64;\n");
             return std::vector<std::string>{"run", "IndexedListImporter", "--data-file", dir + "/in.coll", "--field",
                                             "parameterName=pitchF", "--field", "position=second", "--output",
                                             dir + "/out.json"};
         },
         2, "IndexedListImporter: the text field \"position\" reads a whole number, not \"second\"", {"out.json"}},
        {"DialogNumberFieldGivenText",
         [](const std::string& dir) {
             writeFile(dir + "/in.json", kTheme);
             // A real envelope from the examples, so that the run has good inputs and fails on the
             // dialog. "0.25s" begins with a valid number; reading it up to the "s" would go
             // unnoticed, so the whole text has to be a number.
             writeFile(dir + "/env.json", readFile(std::string(CORVENA_SOURCE_DIR) + "/examples/swell-envelope.json"));
             return std::vector<std::string>{"run", "ImposeLoudnessCurve", "--input", "target=" + dir + "/in.json",
                                             "--input", "envelope=" + dir + "/env.json", "--field",
                                             "windowDurationField=0.25s", "--output", dir + "/out.json"};
         },
         2, "ImposeLoudnessCurve: the text field \"windowDurationField\" reads a number, not \"0.25s\"", {"out.json"}},
        {"MidiCutInTheMiddleOfATrack",
         [](const std::string& dir) {
             const std::string midi =
                 readFile(std::string(CORVENA_BINARY_DIR) + "/share/corvena/examples-generated/trio.mid");
             // Half of a file the build has made. Its beginning is a valid MIDI file, so the
             // damage shows only once the reading has come to the cut.
             writeFile(dir + "/cut.mid", midi.substr(0, midi.size() / 2));
             return std::vector<std::string>{"import", dir + "/cut.mid", "--output", dir + "/out.json"};
         },
         2, "{dir}/cut.mid: truncated MIDI file", {"out.json"}},
        {"CollFileGivenToImport",
         [](const std::string& dir) {
             // A likely mistake, so the message also gives the command to use instead. It holds
             // the path twice, and the test fills in both places.
             writeFile(dir + "/melody.coll", "1, 60;\n2, 62;\n");
             return std::vector<std::string>{"import", dir + "/melody.coll", "--output", dir + "/out.json"};
         },
         2, "{dir}/melody.coll is a coll file, not a MIDI file: see corvena run IndexedListImporter "
            "--data-file {dir}/melody.coll --field parameterName=KEY",
         {"out.json"}},
        {"MediaFileMissing",
         [](const std::string& dir) {
             // The path in the document is relative, but the message must give it in full. The
             // document's folder and the folder the command runs in are the same here, so the case
             // does not tell which of them it is resolved against.
             writeFile(dir + "/in.json", R"({"subObjects": [
  {"start": 0.0, "duration": 0.5, "mediaFile": {"filePath": "absent.wav"}}]})");
             return std::vector<std::string>{"play", dir + "/in.json", "--output", dir + "/out.wav"};
         },
         2, "{dir}/in.json: event 1 of 1 (start 0): media file {dir}/absent.wav: No such file or directory", {"out.wav"}},
        {"MediaFileIsText",
         [](const std::string& dir) {
             writeFile(dir + "/notes.wav", "a list of notes, no sound\n");
             // This event has a name, so the message shows it beside the start time; the case
             // above has none and expects the start alone.
             writeFile(dir + "/in.json", R"({"subObjects": [
  {"start": 0.0, "duration": 0.5, "mediaFile": {"filePath": "notes.wav"}, "name": "notes"}]})");
             return std::vector<std::string>{"play", dir + "/in.json", "--output", dir + "/out.wav"};
         },
         2, "{dir}/in.json: event 1 of 1 (\"notes\", start 0): media file {dir}/notes.wav: Format not recognised",
         {"out.wav"}},
        {"ImportZeroTempo",
         [](const std::string& dir) {
             // A format-0 file: a tempo of 0 microseconds a quarter, then a note and the end of track.
             const std::string track("\x00\xff\x51\x03\x00\x00\x00\x00\x90\x3c\x64\x60\x80\x3c\x00\x00\xff\x2f\x00", 19);
             writeFile(dir + "/zero.mid", std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xe0MTrk\0\0\0\x13", 22) + track);
             return std::vector<std::string>{"import", dir + "/zero.mid", "--output", dir + "/out.json"};
         },
         2, "{dir}/zero.mid: damaged MIDI file (a tempo of 0 microseconds per quarter note at tick 0, in track 1 at byte 23)",
         {"out.json"}},
        {"ExportMoreTracksThanAMidiFileHolds",
         [](const std::string& dir) {
             std::string text = "{\"subObjects\": [";
             // Track numbers 0 to 65534 are 65535 distinct values, just one more than fit: the
             // track count of a MIDI header has 16 bits, at most 65535, and the tempo track takes
             // one of them.
             for (int i = 0; i < 65535; ++i)
                 text += (i ? ", " : "") + std::string("{\"start\": 0, \"duration\": 1, \"pitchF\": 60, \"track\": ") +
                         std::to_string(i) + "}";
             writeFile(dir + "/in.json", text + "]}");
             return std::vector<std::string>{"export", dir + "/in.json", "--output", dir + "/out.mid"};
         },
         2, "{dir}/in.json: 65535 distinct \"track\" values, more than the 65,534 a MIDI file holds beside its tempo track",
         {"out.mid"}},
        {"ExportGlissandoOfADay",
         [](const std::string& dir) {
             // At a step of 0.01 s a day would need 8,640,000 bends. With 16384 at most (16384 *
             // 0.01 s = 163.84 s) the step grows to about 5.3 s. The limit of 1 MiB on the file
             // proves that the cap works: without it the export could not be written.
             writeFile(dir + "/in.json", R"({"subObjects": [{"start": 0, "duration": 86400, "frequency": 220,
  "frequencyB": 880, "glissandoDirection": 1}]})");
             return std::vector<std::string>{"export", dir + "/in.json", "--output", dir + "/out.mid"};
         },
         0, "corvena: export: 1 glissando longer than 163.84 s bent at a coarser step than 0.01 s (16384 bends a note at most)",
         {"out.mid"}, Out::File, rlim_t{1} << 20},
        {"PlayStartingAtATrillionSeconds",
         [](const std::string& dir) {
             writeFile(dir + "/in.wav", wavWithRate(44100));
             // The media file is good and short, so the start time is the only thing to refuse.
             // The file size limit of 1 MiB keeps a player that starts to write the silence before
             // the event from filling the disk.
             writeFile(dir + "/in.json", R"({"subObjects": [
  {"start": 1e12, "duration": 0.5, "mediaFile": {"filePath": "in.wav"}}]})");
             return std::vector<std::string>{"play", dir + "/in.json", "--output", dir + "/out.wav"};
         },
         2, "{dir}/in.json: event 1 of 1 (start 1000000000000): a \"start\" of 1000000000000 s, beyond the 97391 s (27 h) "
            "a WAV file holds",
         {"out.wav"}, Out::File, rlim_t{1} << 20},
        {"PlayMediaFileOf1024Channels",
         [](const std::string& dir) {
             // 1024 channels are 2048 bytes a frame, which the header's 16-bit field can still
             // hold, so the file itself is valid and the refusal is the player's own limit of 64.
             writeFile(dir + "/wide.wav", wavWithRate(44100, 10, 1024));
             writeFile(dir + "/in.json", R"({"subObjects": [
  {"start": 0, "duration": 0.5, "mediaFile": {"filePath": "wide.wav"}}]})");
             return std::vector<std::string>{"play", dir + "/in.json", "--output", dir + "/out.wav"};
         },
         2, "{dir}/in.json: event 1 of 1 (start 0): media file {dir}/wide.wav: 1024 channels; the player plays 1 to 64",
         {"out.wav"}},
        {"RenderLongerThanAWavHolds",
         [](const std::string& dir) {
             // A 16-bit stereo frame is 4 bytes, so a second at 44100 Hz takes 176400. The 32-bit
             // sizes of a WAV file end at 4294967295 bytes, which is 24347.8 s and gives the 24347
             // in the message. 1e308 is still a finite double, so the document itself reads well.
             writeFile(dir + "/in.json", R"({"subObjects": [{"start": 0.0, "duration": 1e308, "pitchF": 60.0}]})");
             return std::vector<std::string>{"render", dir + "/in.json", "--output", dir + "/out.wav"};
         },
         2, "{dir}/in.json: the render would last 1e+308 s, longer than the 24347 s a 16-bit stereo WAV file holds at 44100 Hz",
         {"out.wav"}, Out::File, rlim_t{1} << 20},
        {"SoundfontDamaged",  // its library's own complaints stay quiet: one line, ours
         [](const std::string& dir) {
             // The header states 0x70 = 112 bytes to follow, but the file has 24 in all. The
             // signature is right, so the file gets past the check that stops fake.sf2 below and
             // fails in the library.
             writeFile(dir + "/bad.sf2", std::string("RIFF\x70\0\0\0sfbkLIST\x04\0\0\0INFO", 24));
             writeFile(dir + "/in.json", R"({"subObjects": [{"start": 0.0, "duration": 0.5, "pitchF": 60.0}]})");
             return std::vector<std::string>{"render", dir + "/in.json", "--soundfont", dir + "/bad.sf2", "--output",
                                             dir + "/out.wav"};
         },
         2, "{dir}/bad.sf2: not a soundfont (SoundFont file size mismatch)", {"out.wav"}},
        {"SoundfontIsAFolder",
         [](const std::string& dir) {
             fs::create_directory(dir + "/sounds");
             writeFile(dir + "/in.json", R"({"subObjects": [{"start": 0.0, "duration": 0.5, "pitchF": 60.0}]})");
             return std::vector<std::string>{"render", dir + "/in.json", "--soundfont", dir + "/sounds", "--output",
                                             dir + "/out.wav"};
         },
         2, "{dir}/sounds: a folder, not a soundfont", {"out.wav"}},
        {"SoundfontThatIsNone",
         [](const std::string& dir) {
             // Starts with "RIFF" but has no soundfont signature after it, so the first four bytes
             // must not be enough to take it for one.
             writeFile(dir + "/fake.sf2", "RIFF, but only in name\n");
             writeFile(dir + "/in.json", R"({"subObjects": [{"start": 0.0, "duration": 0.5, "pitchF": 60.0}]})");
             return std::vector<std::string>{"render", dir + "/in.json", "--soundfont", dir + "/fake.sf2", "--output",
                                             dir + "/out.wav"};
         },
         2, "{dir}/fake.sf2: not a soundfont (SF2 or SF3)", {"out.wav"}},

        output("OutputInAMissingFolder", [](const std::string& dir) { return dir + "/no/out.json"; }, 2,
               "{dir}/no/out.json: cannot write: No such file or directory"),
        output("OutputIsAFolder",
               [](const std::string& dir) {
                   fs::create_directory(dir + "/out");
                   return dir + "/out";
               },
               2, "{dir}/out: cannot write: Is a directory"),
        output("OutputIsASymlinkLoop",
               [](const std::string& dir) {
                   // a points to b and b back to a, so no file can be opened through either. Both
                   // links are in the first snapshot and have to be there unchanged afterwards.
                   fs::create_symlink("b", dir + "/a");
                   fs::create_symlink("a", dir + "/b");
                   return dir + "/a";
               },
               2, "{dir}/a: cannot write: Too many levels of symbolic links"),
        output("OutputThroughASymlink",
               [](const std::string& dir) {
                   // The file behind the link has old content and a mode unlike the usual one for
                   // new files, so that a file replaced instead of rewritten can be told by its
                   // mode.
                   fs::create_directory(dir + "/keep");
                   writeFile(dir + "/keep/result.json", "old");
                   ::chmod((dir + "/keep/result.json").c_str(), 0600);
                   // The target is relative to the link's folder. link.json is not among the
                   // outputs, so the snapshots also compare where it points.
                   fs::create_symlink("keep/result.json", dir + "/link.json");
                   return dir + "/link.json";
               },
               0, "", {"keep/result.json"},
               [](const std::string& dir) {
                   EXPECT_TRUE(fs::is_symlink(dir + "/link.json"));
                   // stat is enough here, as this path is the file itself and no link. The mask
                   // 07777 leaves the permission bits and drops the file type.
                   struct stat st{};
                   ::stat((dir + "/keep/result.json").c_str(), &st);
                   EXPECT_EQ(st.st_mode & 07777, 0600u);
                   // The input has no "pitchSlope", so finding it shows that the new result took
                   // the place of "old".
                   EXPECT_NE(readFile(dir + "/keep/result.json").find("\"pitchSlope\""), std::string::npos);
               }),
        {"ResultTooLargeForTheFileSizeLimit",
         [](const std::string& dir) {
             writeFile(dir + "/in.json", kTheme);
             // out.json is left out of the outputs on purpose: the snapshots then compare its
             // bytes, and "old" has to survive the failed write. A partly written file beside it
             // would be noticed as well. The limit of 64 bytes is less than the result needs.
             writeFile(dir + "/out.json", "old");
             return std::vector<std::string>{"run", "SlideGradient", dir + "/in.json", "--output", dir + "/out.json"};
         },
         2, "{dir}/out.json: cannot write: File too large", {}, Out::File, 64},
        {"RunWithStandardOutputClosed",
         [](const std::string& dir) {
             // Without --output the result goes to standard output, so a closed one means a lost
             // result, and the command has to end with 2 instead of 0.
             writeFile(dir + "/in.json", kTheme);
             return std::vector<std::string>{"run", "SlideGradient", dir + "/in.json"};
         },
         2, "standard output: cannot write: Bad file descriptor", {}, Out::Closed},
        {"ListWithStandardOutputClosed", [](const std::string&) { return std::vector<std::string>{"list"}; }, 2,
         "standard output: cannot write: Bad file descriptor", {}, Out::Closed},
        {"ListBeyondTheFileSizeLimit", [](const std::string&) { return std::vector<std::string>{"list"}; }, 2,
         "standard output: cannot write: File too large", {"stdout"}, Out::File, 100},
        {"EnvelopeWithStandardOutputClosed",
         [](const std::string& dir) {
             // A good file, so the work itself succeeds and the failure comes at the very end,
             // when the envelope is written.
             writeFile(dir + "/in.wav", wavWithRate(1000));
             return std::vector<std::string>{"envelope", dir + "/in.wav"};
         },
         2, "standard output: cannot write: Bad file descriptor", {}, Out::Closed},
        {"DrawToClosedStandardOutput",
         [](const std::string& dir) {
             // The picture goes to standard output by the explicit "-", and has to be checked like
             // the results written there by default.
             writeFile(dir + "/in.json", kTheme);
             return std::vector<std::string>{"draw", "OnsetLatticeView", dir + "/in.json", "--output", "-"};
         },
         2, "standard output: cannot write: Bad file descriptor", {}, Out::Closed},
    };
    return cases;
}

// Needs no state of its own: each test takes its row from GetParam and makes its own folder, so
// the cases can run alone, in any order or side by side.
class HostileInput : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileInput, EndsWithItsCodeAndMessageChangingNothingElse) {
    const Hostile& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    // Skipped before the setup, so a case that cannot hold under the sanitizer makes no files.
    if (c.addressSpaceLimit) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
    const corvena::test::TemporaryFolder folder("hostile-" + std::string(c.name));
    const std::string& dir = folder.path();
    const auto args = c.setup(dir);
    // Has to come after the setup and before the run: the files just made are the inputs to
    // compare with. Both snapshots are changed further down, when the permitted names are taken
    // out.
    auto before = snapshot(dir);
    const auto run = runIn(dir, args, c.out, c.fileSizeLimit, c.addressSpaceLimit);

    // After a signal the exit code is 128 plus the signal's number, so 139 means signal 11, a
    // segmentation fault on Linux. The comparisons below would add nothing then, hence ASSERT.
    ASSERT_FALSE(run.signalled) << "ended by a signal: " << run.exitCode - 128 << "\n" << run.err;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    std::string says = c.says;
    // Each "{dir}" has 5 characters. The search goes on behind the inserted path, not inside it,
    // so a path can never be expanded again.
    for (auto at = says.find("{dir}"); at != std::string::npos; at = says.find("{dir}", at + dir.size()))
        says.replace(at, 5, dir);
    // A failure has to be a single line: counting line feeds catches a message given twice, one
    // from a library beside the command's own, and a raw line feed out of a file name or field.
    if (c.exitCode != 0) {
        EXPECT_NE(run.err.find("corvena: " + says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    } else if (!says.empty()) {  // a run that succeeds but warns, in one line
        // Searched without the "corvena: " prefix, as warnings may start with the name of the
        // class that gives them. Where the prefix is expected, the row spells it out.
        EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    }

    auto after = snapshot(dir);
    for (const auto& name : c.outputs) {
        // A failed run may not create or remove its output, so the name has to be in both
        // snapshots or in neither. This looks at the name alone; a row that wants the old bytes
        // kept leaves the name out of its outputs. "stdout" is excepted, since the redirection
        // makes it whatever the command does.
        if (c.exitCode != 0 && name != "stdout") {
            EXPECT_EQ(after.count(name), before.count(name)) << name << " was written";
        }
        before.erase(name);
        after.erase(name);
    }
    // Taken out for the rows that do not name it too, as most run with standard output going to
    // this file.
    before.erase("stdout");
    after.erase("stdout");
    // What is left are inputs and strays. An entry present on one side only, or with another mode,
    // owner, target or content, makes the maps differ.
    EXPECT_EQ(after, before) << "an input changed or a file was left behind";
    // Reached even if an EXPECT above has failed, so a check cannot count on the result being
    // there and has to test for it itself.
    if (c.check) c.check(dir);
}

// The rows are built when the tests are registered, before any of them runs, so hostileCases may
// prepare texts but must leave files in the folders to the setups. The second argument names each
// test after its row instead of its number.
INSTANTIATE_TEST_SUITE_P(Command, HostileInput, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO as the output is written straight through and stays a FIFO.
TEST(HostileOutput, AFifoIsWrittenThroughAndStaysAFifo) {
    // Not a row of the table, because a reader has to be at work while the command runs, and a
    // row's check comes only after it has ended.
    const corvena::test::TemporaryFolder folder("hostile-fifo");
    const std::string& dir = folder.path();
    writeFile(dir + "/in.json", kTheme);
    // Made and tested before the thread starts. Leaving the test by an ASSERT while the thread is
    // still joinable would end the whole program.
    ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
    std::string got;
    // Opening a FIFO to write waits for a reader, and opening it to read waits for a writer, so
    // the two have to be in different threads. The read ends when the command closes its side.
    std::thread reader([&] { got = readFile(dir + "/pipe"); });
    const auto run = runIn(dir, {"run", "SlideGradient", dir + "/in.json", "--output", dir + "/pipe"}, Out::File, 0);
    // got belongs to the reader until it has been joined; reading it earlier would be a data race.
    reader.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A command that writes a new file and renames it over the output would leave a plain file
    // here and nothing in the pipe.
    EXPECT_TRUE(fs::is_fifo(dir + "/pipe"));
    EXPECT_NE(got.find("\"pitchSlope\""), std::string::npos) << got;
}

}  // namespace
