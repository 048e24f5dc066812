// A file of the wrong kind where a document or a MIDI file is expected: named by its first
// bytes, with the command that reads it, never by the fault a reader meets in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "CorvenaTesting/Testing.h"
#include "FileKind.h"

using namespace corvena;
using namespace corvena::host;
using namespace corvena::test;

namespace {

const std::string kGenerated = std::string(CORVENA_BINARY_DIR) + "/share/corvena/examples-generated";
const std::string kExamples = std::string(CORVENA_SOURCE_DIR) + "/examples";

}  // namespace

TEST(FileKind, ByTheFirstBytes) {
    const struct {
        std::string head;
        FileKind kind;
    } cases[] = {
        {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), FileKind::Wav},
        {std::string("RF64\xff\xff\xff\xffWAVEds64", 16), FileKind::Wav},
        {std::string("RIFF\x24\0\0\0AVI LIST", 16), FileKind::Binary},
        {std::string("FORM\0\0\0\x10" "AIFFCOMM", 16), FileKind::Aiff},
        {"fLaC\x00\x00\x00\x22", FileKind::Flac},
        {"OggS", FileKind::Ogg},
        {"ID3\x04", FileKind::Mp3},
        {"\xff\xfb\x90\x64", FileKind::Mp3},
        {std::string("MThd\0\0\0\x06", 8), FileKind::Midi},
        {"\x89PNG\r\n\x1a\n", FileKind::Png},
        {"%PDF-1.5\n", FileKind::Pdf},
        {"<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">", FileKind::Svg},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 "
         "Partwise//EN\" \"http://www.musicxml.org/dtds/partwise.dtd\">\n<score-partwise version=\"4.0\">",
         FileKind::MusicXml},
        {"<score-timewise version=\"3.1\">", FileKind::MusicXml},
        {"PK\x03\x04\x14\x01mimetypeapplication/vnd.recordare.musicxml", FileKind::MusicXml},
        {"PK\x03\x04\x14\x01word/document.xml", FileKind::Binary},  // another zip
        {"notes on <score-partwise> elements\n", FileKind::Text},       // text that names one, not a score
        {"  {\"name\": \"x\"", FileKind::Document},
        {"\xef\xbb\xbf[1, 2", FileKind::Document},
        {"1, 62 96 0.5;\n2, 64 88 0.5;\n", FileKind::Coll},
        {"\n\nfirst, 60;\n", FileKind::Coll},
        {"legato\nstaccato\n", FileKind::Text},
        {"a, b\n", FileKind::Text},  // no ";": a line of text, not a coll entry
        {"60\n62\n", FileKind::Text},
        {std::string("\0\1\2\3", 4), FileKind::Binary},
        {" \n\t", FileKind::Unknown},
        {"", FileKind::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(static_cast<int>(fileKindOfBytes(c.head)), static_cast<int>(c.kind)) << c.head;
}

// Each command that reads a document or a MIDI file, given files of other kinds.
TEST(FileKind, CommandsNameAWrongFileAndItsReader) {
    const std::string wav = kGenerated + "/tones.wav", mid = kGenerated + "/trio.mid";
    const std::string coll = kExamples + "/melody.coll", text = kExamples + "/articulations.txt";
    const std::string png = std::string(CORVENA_SOURCE_DIR) + "/tests/golden/theme_pitch_grid.png";
    const std::string doc = kExamples + "/theme.json";
    // A score by its root element, and one by its name alone (an .mxl whose bytes say nothing more).
    const std::string score = fixtureFile("song.musicxml", "<?xml version=\"1.0\"?>\n<score-partwise version=\"4.0\"/>\n");
    const std::string named = fixtureFile("packed.mxl", "PK\x03\x04 stored elsewhere");
    const std::string out = temporaryDirectory() + "/out";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"run", "SlideGradient", wav}, wav + " is a WAV file, not an event document: see corvena envelope"},
        {{"run", "Group_Minus", "--input", "minuend=" + doc, "--input", "substrahend=" + mid},
         mid + " is a MIDI file, not an event document: see corvena import"},
        {{"draw", "ToneLatticeView", coll, "--output", out + ".png"},
         coll + " is a coll file, not an event document: see corvena run IndexedListImporter --data-file " + coll},
        {{"export", text, "--output", out + ".mid"}, text + " is a text file, not an event document (one is JSON"},
        {{"export", mid, "--output", out + ".mid"}, mid + " is a MIDI file, not an event document: see corvena import"},
        {{"render", png, "--output", out + ".wav"}, png + " is a PNG picture, not an event document"},
        {{"run", "SlideGradient", score}, score + " is a MusicXML score, not an event document: see corvena import"},
        {{"draw", "ToneLatticeView", named, "--output", out + ".png"},
         named + " is a MusicXML score, not an event document: see corvena import"},
        {{"export", score, "--output", out + ".mid"}, score + " is a MusicXML score, not an event document: see corvena import"},
        {{"import", doc}, doc + " is an event document, not a MIDI file: corvena run, draw, export, render and play read it"},
        {{"import", wav}, wav + " is a WAV file, not a MIDI file: see corvena envelope"},
        {{"import", coll}, coll + " is a coll file, not a MIDI file: see corvena run IndexedListImporter --data-file " + coll},
    };
    for (const auto& c : cases) {
        const auto r = runCorvena(c.args);
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err.rfind("corvena: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Standard input that is a plain file is looked at too.
    const std::string err = temporaryDirectory() + "/stdin.err";
    const std::string line = std::string(CORVENA_BINARY_DIR) + "/bin/corvena run SlideGradient - < '" + wav + "' 2> '" + err + "'";
    EXPECT_NE(std::system(line.c_str()), 0);
    EXPECT_EQ(readFile(err), "corvena: standard input is a WAV file, not an event document: see corvena envelope (its "
                         "loudness as an Envelope document)\n");
    // A document with a fault keeps the reader's place and reason.
    const auto broken = runCorvena({"run", "SlideGradient", fixtureFile("broken.json", "{\"subObjects\": [1,]}")});
    EXPECT_NE(broken.err.find("broken.json:1:"), std::string::npos) << broken.err;
}

// An output's extension against what the command writes: a name that promises another kind is
// refused with the one to write, and nothing is written; --format keeps a name of one's own; a
// name without an extension (a FIFO, a device) is taken.
TEST(FileKind, AnOutputNamedForAnotherKindIsRefused) {
    const std::string dir = temporaryDirectory() + "/output-names";
    std::filesystem::create_directories(dir);
    const std::string trio = kGenerated + "/trio.mid", tones = kGenerated + "/tones.wav", theme = kExamples + "/theme.json";
    const struct {
        std::vector<std::string> args;
        std::string output;
        std::string refusal;  // empty: written
    } cases[] = {
        {{"export", theme}, "x.wav", "export writes a MIDI file or a MusicXML score (write FILE.mid, or --format mid to keep the name)"},
        {{"envelope", tones}, "env.wav", "envelope writes an envelope document (write FILE.json, or --format json to keep the name)"},
        {{"import", trio}, "trio.mid", "import writes an event document (write FILE.json, or --format json to keep the name)"},
        {{"render", theme}, "y.mid", "render writes a WAV file (write FILE.wav, or --format wav to keep the name)"},
        {{"play", kGenerated + "/tones-clips.json"}, "clips.mid", "play writes a WAV file (write FILE.wav, or --format wav to keep the name)"},
        {{"run", "SlideGradient", theme}, "slopes.mid", "run writes an event document (write FILE.json, or --format json to keep the name)"},
        {{"export", theme, "--format", "mid"}, "x.bin", ""},
        {{"run", "SlideGradient", theme, "--format", "json"}, "slopes.events", ""},
        {{"envelope", tones, "--format", "json"}, "env.envelope", ""},
        {{"export", theme}, "x.MIDI", ""},
        {{"import", trio}, "trio", ""},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        const std::string out = dir + "/" + c.output;
        args.insert(args.end(), {"--output", out});
        SCOPED_TRACE(args.front() + " " + c.output);
        const auto r = runCorvena(args);
        if (c.refusal.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(std::filesystem::exists(out));
        } else {
            EXPECT_EQ(r.exitCode, 2) << r.err;
            EXPECT_EQ(r.err, "corvena: --output " + out + ": " + c.refusal + "\n");
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
    // --format names the one kind the command writes.
    const auto other = runCorvena({"export", theme, "--format", "wav", "--output", dir + "/z.wav"});
    EXPECT_EQ(other.exitCode, 2) << other.err;
}
