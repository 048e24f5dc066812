// corvena export FILE.musicxml and import: the round trip keeps every cent and every time on the
// grid; two readers from Debian (musicxml2ly with lilypond, and mscore3) read the export, and we
// check what each kept; a score as another program writes it reads into seconds; damaged XML is
// refused with its place.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>

#include <fmt/format.h>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"
#include "media/MusicXml.h"
#include "platform/core/Error.h"

using namespace corvena;
using namespace corvena::test;
namespace fs = std::filesystem;

namespace {

double frequencyOf(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }
double pitchOf(double frequency) { return 69.0 + 12.0 * std::log2(frequency / 440.0); }

ObjectRef note(double start, double duration, double pitch, double volume, const std::string& part) {
    return makeEvent({{"start", start}, {"duration", duration}, {"volume", volume}, {"frequency", frequencyOf(pitch)},
                      {"pitchF", pitch}, {"track", part}});
}
ObjectRef glide(double start, double duration, double from, double to, const std::string& part) {
    return makeEvent({{"start", start}, {"duration", duration}, {"volume", -6.0}, {"frequency", frequencyOf(from)},
                      {"frequencyB", frequencyOf(to)}, {"glissandoDirection", to > from ? 1 : 0}, {"pitchF", from},
                      {"track", part}});
}

// A piece whose every time lies on the grid of sixteenths: at 120 a minute up to 2 s, then at 80.
// Cents of every size, a chord, a second voice, a note tied over the bar line, glissandi that end
// on the next note and on none, loudness that changes.
ObjectRef piece() {
    auto doc = makeObject(std::vector<ObjectRef>{
                              note(0, 0.5, 62.37, -3, "Cents"),
                              note(0.5, 0.5, 61.5, -9.5, "Cents"),
                              note(1.0, 0.25, 60.25, -20, "Cents"),
                              note(1.25, 0.25, 60.14, -20, "Cents"),
                              note(1.5, 0.5, 63.0, -20, "Cents"),
                              note(1.5, 0.5, 67.01, -20, "Cents"),
                              note(2.0, 1.5, 59.86, -6, "Cents"),
                              note(3.5, 3.0, 64.5, -6, "Cents"),  // quarters 6 to 10: over the bar at 8
                              note(0.25, 1.5, 48.3, -12, "Cents"),
                              glide(0, 0.75, 55, 67.25, "Slides"),
                              glide(1.0, 0.5, 60, 64.5, "Slides"),
                              note(1.5, 0.5, 64.5, -6, "Slides"),  // where the glissando before ends
                              glide(2.0, 0.75, 70, 58.5, "Slides"),
                          },
                          "Piece");
    auto tempi = std::make_shared<ObjectList>();
    tempi->push_back(makeEvent({{"start", 0.0}, {"microsecondsPerQuarter", 500000}}));
    tempi->push_back(makeEvent({{"start", 2.0}, {"microsecondsPerQuarter", 750000}}));
    doc->setValueForKey(Value(tempi), "tempoChanges");
    return doc;
}

// The time signatures a score writes, by measure: "1:4/4 3:6/8 ".
std::string timesIn(const std::string& xml) {
    const auto between = [&xml](const std::string& open, const std::string& close, std::size_t from) {
        const auto at = xml.find(open, from) + open.size();
        return xml.substr(at, xml.find(close, at) - at);
    };
    std::string found;
    for (auto at = xml.find("<measure number=\""); at != std::string::npos; at = xml.find("<measure number=\"", at + 1)) {
        const auto time = xml.find("<beats>", at);
        if (time < xml.find("</measure>", at))
            found += between("<measure number=\"", "\"", at) + ":" + between("<beats>", "<", time) + "/" +
                     between("<beat-type>", "<", time) + " ";
    }
    return found;
}

// The keys written, measure by measure over the parts: "1:-3 2:4 3:2m " (m for minor).
std::string keysIn(const std::string& xml) {
    std::string found;
    for (auto at = xml.find("<measure number=\""); at != std::string::npos; at = xml.find("<measure number=\"", at + 1)) {
        const auto end = xml.find("</measure>", at), key = xml.find("<key>", at);
        if (key > end) continue;
        const auto number = at + 17, fifths = xml.find("<fifths>", key) + 8;
        const bool minor = xml.find("<mode>minor</mode>", key) < xml.find("</key>", key);
        found += xml.substr(number, xml.find('"', number) - number) + ":" + xml.substr(fifths, xml.find('<', fifths) - fifths) +
                 (minor ? "m " : " ");
    }
    return found;
}

// The steps, alters and signs of the notes written, in order: "E-1 E-0.7:flat-up ...".
std::string speltIn(const std::string& xml) {
    std::string out;
    for (auto at = xml.find("<pitch>"); at != std::string::npos; at = xml.find("<pitch>", at + 1)) {
        const auto end = xml.find("</note>", at);
        const auto field = [&](const std::string& name) {
            const auto from = xml.find("<" + name + ">", at);
            if (from > end) return std::string();
            const auto start = from + name.size() + 2;
            return xml.substr(start, xml.find('<', start) - start);
        };
        const std::string sign = field("accidental");
        out += field("step") + field("alter") + (sign.empty() ? "" : ":" + sign) + " ";
    }
    return out;
}

std::string writeDoc(const ObjectRef& doc, const std::string& path) {
    writeFile(path, writeDocument(*doc));
    return path;
}

ObjectRef readDoc(const std::string& path) {
    Error error;
    auto doc = readDocumentFile(path, &error);
    EXPECT_TRUE(doc) << error.message();
    return doc;
}

std::vector<ObjectRef> byPartAndStart(const ObjectRef& doc) {
    std::vector<ObjectRef> events(doc->subObjects()->begin(), doc->subObjects()->end());
    std::stable_sort(events.begin(), events.end(), [](const ObjectRef& a, const ObjectRef& b) {
        const auto ta = a->valueForKey("track").stringValue(), tb = b->valueForKey("track").stringValue();
        if (ta != tb) return ta < tb;
        const double sa = a->doubleForKey("start"), sb = b->doubleForKey("start");
        return sa < sb || (sa == sb && a->doubleForKey("pitchF") < b->doubleForKey("pitchF"));
    });
    return events;
}

void expectSameEvents(const ObjectRef& a, const ObjectRef& b) {
    const auto x = byPartAndStart(a), y = byPartAndStart(b);
    ASSERT_EQ(x.size(), y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        SCOPED_TRACE(writeDocument(*x[i], false));
        EXPECT_NEAR(y[i]->doubleForKey("pitchF"), x[i]->doubleForKey("pitchF"), 1e-5);  // a thousandth of a cent
        EXPECT_NEAR(pitchOf(y[i]->doubleForKey("frequency")), x[i]->doubleForKey("pitchF"), 1e-5);
        EXPECT_NEAR(y[i]->doubleForKey("start"), x[i]->doubleForKey("start"), 1e-9);
        EXPECT_NEAR(y[i]->doubleForKey("duration"), x[i]->doubleForKey("duration"), 1e-9);
        EXPECT_NEAR(y[i]->doubleForKey("volume"), x[i]->doubleForKey("volume"), 1e-6);
        EXPECT_EQ(y[i]->valueForKey("track").stringValue(), x[i]->valueForKey("track").stringValue());
        ASSERT_EQ(y[i]->hasValueForKey("frequencyB"), x[i]->hasValueForKey("frequencyB"));
        if (x[i]->hasValueForKey("frequencyB")) {
            EXPECT_NEAR(pitchOf(y[i]->doubleForKey("frequencyB")), pitchOf(x[i]->doubleForKey("frequencyB")), 1e-5);
            EXPECT_EQ(y[i]->valueForKey("glissandoDirection").intValue(), x[i]->valueForKey("glissandoDirection").intValue());
        }
    }
}

// -- Other programs ----------------------------------------------------------------------------

struct Ran {
    int exitCode = -1;
    std::string output;  // standard output and error together
};

Ran shell(const std::string& command) {
    Ran ran;
    std::FILE* pipe = ::popen(("timeout 60 " + command + " 2>&1").c_str(), "r");
    if (!pipe) return ran;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) ran.output.append(buffer, n);
    const int status = ::pclose(pipe);
    ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

bool onCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Skips (or on CI fails) when a reader the build did not find is asked for.
#define REQUIRE_READER(found, name)                                                                     \
    do {                                                                                                \
        if (!(found)) {                                                                                 \
            if (onCi()) FAIL() << name << " is not installed (scripts/setup installs it), and CI runs it"; \
            GTEST_SKIP() << name << " is not installed (scripts/setup installs it)";                      \
        }                                                                                               \
    } while (0)

#ifdef CORVENA_MUSICXML2LY
constexpr bool kHaveLily = true;
const char* const kMusicXml2Ly = CORVENA_MUSICXML2LY;
const char* const kLilypond = CORVENA_LILYPOND;
#else
constexpr bool kHaveLily = false;
const char* const kMusicXml2Ly = "";
const char* const kLilypond = "";
#endif
#ifdef CORVENA_MSCORE
constexpr bool kHaveMscore = true;
const char* const kMscore = CORVENA_MSCORE;
#else
constexpr bool kHaveMscore = false;
const char* const kMscore = "";
#endif

// What a MIDI file holds, as corvena import reads it: (start, duration, pitch) by start and pitch.
struct Heard {
    double start, duration, pitch;
};
std::vector<Heard> heardIn(const std::string& midi, const std::string& dir) {
    const auto r = runCorvena({"import", midi, "--output", dir + "/heard.json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<Heard> heard;
    const auto doc = readDoc(dir + "/heard.json");
    if (!doc) return heard;
    for (const auto& e : *doc->subObjects())
        heard.push_back({e->doubleForKey("start"), e->doubleForKey("duration"), e->doubleForKey("pitchF")});
    std::sort(heard.begin(), heard.end(),
              [](const Heard& a, const Heard& b) { return a.start < b.start || (a.start == b.start && a.pitch < b.pitch); });
    return heard;
}

// Notes at one a second, each pitch alone: what a reader keeps of each alter is easy to see.
ObjectRef centsLine(const std::vector<double>& pitches) {
    std::vector<ObjectRef> events;
    for (std::size_t i = 0; i < pitches.size(); ++i) events.push_back(note(static_cast<double>(i), 1, pitches[i], -6, "Line"));
    return makeObject(events, "Line");
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) text.replace(at, what.size(), with);
}

// mscore3 says "Error at line L col C: invalid alter" of each decimal alter, which it drops; it
// may say nothing else of our scores.
void expectOnlyAlterComplaints(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.find("Error") != std::string::npos || line.find("rror:") != std::string::npos) {
            EXPECT_NE(line.find("invalid alter"), std::string::npos) << line;
        }
}

const std::vector<double> kLinePitches{62.37, 61.5, 60.25, 60.14, 64.5, 65.9, 61.0, 62.75, 59.86, 67.0};

}  // namespace

// -- Round trip ----------------------------------------------------------------------------------

TEST(MusicXmlRoundTrip, KeepsEveryCentTimeGlissandoAndVolumeOnTheGrid) {
    TemporaryFolder folder("musicxml");
    const std::string dir = folder.path();
    const auto doc = piece();
    for (const char* ext : {".musicxml", ".mxl"}) {
        SCOPED_TRACE(ext);
        const std::string score = dir + "/piece" + ext;
        const auto exported = runCorvena({"export", writeDoc(doc, dir + "/piece.json"), "--output", score});
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        EXPECT_EQ(exported.err.find("grid"), std::string::npos) << exported.err;  // nothing moved
        EXPECT_NE(exported.err.find("9 notes lie between semitones (6 between quarter tones)"), std::string::npos) << exported.err;
        const auto imported = runCorvena({"import", score, "--output", dir + "/back.json"});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        EXPECT_EQ(imported.err, "");  // the slides' grace ends are no loss
        const auto back = readDoc(dir + "/back.json");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->valueForKey("name").stringValue(), "piece");
        expectSameEvents(doc, back);
        // The tempo came back, and exported again the document gives the same events.
        const auto tempi = back->valueForKey("tempoChanges").listValue();
        ASSERT_TRUE(tempi);
        ASSERT_EQ(tempi->size(), 2u);
        EXPECT_NEAR((*tempi)[1]->doubleForKey("start"), 2.0, 1e-12);
        EXPECT_EQ((*tempi)[1]->valueForKey("microsecondsPerQuarter").intValue(), 750000);
        ASSERT_EQ(runCorvena({"export", dir + "/back.json", "--output", dir + "/again" + ext}).exitCode, 0);
        ASSERT_EQ(runCorvena({"import", dir + "/again" + ext, "--output", dir + "/again.json"}).exitCode, 0);
        expectSameEvents(doc, readDoc(dir + "/again.json"));
    }
}

TEST(MusicXmlExport, WritesTiesChordsVoicesSlidesAndMarks) {
    TemporaryFolder folder("musicxml");
    const std::string dir = folder.path();
    ASSERT_EQ(runCorvena({"export", writeDoc(piece(), dir + "/p.json"), "--output", dir + "/p.musicxml", "--cents-text"}).exitCode, 0);
    const std::string xml = readFile(dir + "/p.musicxml");
    const auto count = [&xml](const std::string& what) {
        std::size_t n = 0;
        for (auto at = xml.find(what); at != std::string::npos; at = xml.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_NE(xml.find("<score-partwise version=\"4.0\">"), std::string::npos);
    const auto d = xml.find("<step>D</step>");
    ASSERT_NE(d, std::string::npos);
    EXPECT_EQ(xml.compare(xml.find_first_not_of(" \n", d + 14), 19, "<alter>0.37</alter>"), 0);
    EXPECT_NE(xml.find("<accidental>natural-up</accidental>"), std::string::npos);
    EXPECT_NE(xml.find("<accidental>quarter-flat</accidental>"), std::string::npos);
    EXPECT_EQ(count("<tie type=\"start\" />"), 1u);  // the 64.5 over the bar line
    EXPECT_EQ(count("<tie type=\"stop\" />"), 1u);
    EXPECT_EQ(count("<chord />"), 1u);
    EXPECT_NE(xml.find("<voice>2</voice>"), std::string::npos);
    EXPECT_EQ(count("<slide type=\"start\""), 3u);
    EXPECT_EQ(count("<slide type=\"stop\""), 3u);
    EXPECT_EQ(count("<grace"), 2u);  // one glissando ends on the next note
    EXPECT_NE(xml.find("<words>+37</words>"), std::string::npos);
    EXPECT_NE(xml.find("<sound tempo=\"80\" />"), std::string::npos);
    EXPECT_GE(count("<dynamics>"), 3u);

    ASSERT_EQ(runCorvena({"export", dir + "/p.json", "--output", dir + "/q.musicxml", "--no-dynamics"}).exitCode, 0);
    const std::string plain = readFile(dir + "/q.musicxml");
    EXPECT_EQ(plain.find("dynamics"), std::string::npos);
    EXPECT_EQ(plain.find("<words>"), std::string::npos);
}

TEST(MusicXmlExport, QuantisesToTheGridAndSaysSo) {
    TemporaryFolder folder("musicxml");
    const std::string dir = folder.path();
    // At 60 a minute: a triplet line on the triplet grid holds exactly; on sixteenths it moves.
    const auto doc = makeObject(std::vector<ObjectRef>{note(0, 1.0 / 3, 60, 0, "T"), note(1.0 / 3, 1.0 / 3, 62, 0, "T"),
                                                       note(2.0 / 3, 1.0 / 3, 64, 0, "T"), note(1, 10.0 / 3, 65, 0, "T")},
                                "T");
    const std::string json = writeDoc(doc, dir + "/t.json");
    const auto triplets = runCorvena({"export", json, "--output", dir + "/t.musicxml", "--grid", "1/12"});
    ASSERT_EQ(triplets.exitCode, 0) << triplets.err;
    EXPECT_EQ(triplets.err, "");
    EXPECT_NE(readFile(dir + "/t.musicxml").find("<actual-notes>3</actual-notes>"), std::string::npos);
    ASSERT_EQ(runCorvena({"import", dir + "/t.musicxml", "--output", dir + "/t-back.json"}).exitCode, 0);
    expectSameEvents(doc, readDoc(dir + "/t-back.json"));

    const auto sixteenths = runCorvena({"export", json, "--output", dir + "/s.musicxml"});
    ASSERT_EQ(sixteenths.exitCode, 0);
    EXPECT_NE(sixteenths.err.find("the grid 1/16 moved 5 of 8 starts and ends, by 83.3 ms (0.0833 quarter) at most"),
              std::string::npos)
        << sixteenths.err;

    // Bars of 3/4 at 90 a minute: the long note from the second beat runs over a bar line.
    ASSERT_EQ(runCorvena({"export", json, "--output", dir + "/w.musicxml", "--grid", "1/12", "--tempo", "90", "--time", "3/4"}).exitCode, 0);
    const std::string xml = readFile(dir + "/w.musicxml");
    EXPECT_NE(xml.find("<beat-type>4</beat-type>"), std::string::npos);
    EXPECT_NE(xml.find("<sound tempo=\"90\" />"), std::string::npos);

    // Options of the score refused for a MIDI file, and grids that are none.
    EXPECT_EQ(runCorvena({"export", json, "--output", dir + "/t.mid", "--grid", "1/8"}).exitCode, 2);
    const auto bad = runCorvena({"export", json, "--output", dir + "/t.musicxml", "--grid", "1/5"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--grid"), std::string::npos) << bad.err;
    EXPECT_EQ(runCorvena({"export", json, "--output", dir + "/t.musicxml", "--time", "4/3"}).exitCode, 2);

    // A document without events is a bar's rest, which reads back as no events.
    ASSERT_EQ(runCorvena({"export", writeDoc(makeObject(std::vector<ObjectRef>{}, "E"), dir + "/e.json"), "--output", dir + "/e.mxl"}).exitCode, 0);
    ASSERT_EQ(runCorvena({"import", dir + "/e.mxl", "--output", dir + "/e-back.json"}).exitCode, 0);
    EXPECT_EQ(readDoc(dir + "/e-back.json")->subObjectsCount(), 0u);
}

// Time signatures after the first: each a <time> where its bar starts (one inside a bar from the
// next bar line), read back at their seconds; through a MIDI file and back the same.
TEST(MusicXmlRoundTrip, KeepsEveryTimeSignature) {
    TemporaryFolder folder("musicxml");
    const std::string dir = folder.path();
    auto doc = makeObject(std::vector<ObjectRef>{note(0, 4, 60, -6, "M"), note(4, 3, 62, -6, "M"), note(7, 3, 64, -6, "M"),
                                                 note(10, 2, 65, -6, "M"), note(12, 3, 67, -6, "M")},
                          "Meters");
    auto times = std::make_shared<ObjectList>();
    // At 60 a minute: 4/4, 3/4 from 4 s, 6/8 from 7 s, 2/4 from 10 s, 3/4 from 11 s (inside the 2/4 bar: from 12 s).
    for (const auto& [at, n, d] : std::vector<std::tuple<double, int, int>>{{0, 4, 4}, {4, 3, 4}, {7, 6, 8}, {10, 2, 4}, {11, 3, 4}})
        times->push_back(makeEvent({{"start", at}, {"numerator", n}, {"denominator", d}}));
    doc->setValueForKey(Value(times), "timeSignatures");
    const std::string json = writeDoc(doc, dir + "/meters.json");
    const std::string expected = "1:4/4 2:3/4 3:6/8 4:2/4 5:3/4 ";
    ASSERT_EQ(runCorvena({"export", json, "--output", dir + "/m.musicxml"}).exitCode, 0);
    EXPECT_EQ(timesIn(readFile(dir + "/m.musicxml")), expected);
    const auto imported = runCorvena({"import", dir + "/m.musicxml", "--output", dir + "/m-back.json"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const auto back = readDoc(dir + "/m-back.json");
    expectSameEvents(doc, back);
    const auto read = back->valueForKey("timeSignatures").listValue();
    ASSERT_TRUE(read);
    const std::tuple<double, int, int> want[] = {{0, 4, 4}, {4, 3, 4}, {7, 6, 8}, {10, 2, 4}, {12, 3, 4}};
    ASSERT_EQ(read->size(), std::size(want));
    for (std::size_t i = 0; i < read->size(); ++i) {
        EXPECT_NEAR((*read)[i]->doubleForKey("start"), std::get<0>(want[i]), 1e-9) << i;
        EXPECT_EQ((*read)[i]->valueForKey("numerator").intValue(), std::get<1>(want[i])) << i;
        EXPECT_EQ((*read)[i]->valueForKey("denominator").intValue(), std::get<2>(want[i])) << i;
    }
    // Through a MIDI file: its time signatures are the document's, and the score's bars the same.
    ASSERT_EQ(runCorvena({"export", json, "--output", dir + "/m.mid"}).exitCode, 0);
    ASSERT_EQ(runCorvena({"import", dir + "/m.mid", "--output", dir + "/m-midi.json"}).exitCode, 0);
    ASSERT_EQ(runCorvena({"export", dir + "/m-midi.json", "--output", dir + "/n.musicxml"}).exitCode, 0);
    EXPECT_EQ(timesIn(readFile(dir + "/n.musicxml")), expected);
    // --time is one signature throughout.
    ASSERT_EQ(runCorvena({"export", json, "--output", dir + "/o.musicxml", "--time", "3/4"}).exitCode, 0);
    EXPECT_EQ(timesIn(readFile(dir + "/o.musicxml")), "1:3/4 ");
}

// --key: the <key> written and the pitches spelt by it, their signs against it, every cent kept.
TEST(MusicXmlExport, SpellsByTheKey) {
    TemporaryFolder folder("musicxml");
    const std::string dir = folder.path();
    const auto doc = makeObject(std::vector<ObjectRef>{note(0, 1, 63, -6, "K"), note(1, 1, 63.3, -6, "K"), note(2, 1, 64, -6, "K"),
                                                       note(3, 1, 66, -6, "K"), note(4, 1, 70, -6, "K")},
                                "Keys");
    const std::string json = writeDoc(doc, dir + "/k.json");
    const auto spelt = speltIn;
    const struct {
        const char* key;
        const char* fifths;
        const char* written;
    } cases[] = {
        {"Eb", "<fifths>-3</fifths>", "E-1 E-0.7:flat-up E:natural G-1:flat B-1 "},
        {"-3", "<fifths>-3</fifths>", "E-1 E-0.7:flat-up E:natural G-1:flat B-1 "},
        {"E", "<fifths>4</fifths>", "D1 D1.3:sharp-up E F1 A1:sharp "},
        {"C#m", "<mode>minor</mode>", "D1 D1.3:sharp-up E F1 A1:sharp "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string score = dir + "/k.musicxml";
        const auto r = runCorvena({"export", json, "--output", score, "--key", c.key});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string xml = readFile(score);
        EXPECT_NE(xml.find(c.fifths), std::string::npos) << xml.substr(0, 1500);
        EXPECT_EQ(spelt(xml), c.written);
        ASSERT_EQ(runCorvena({"import", score, "--output", dir + "/k-back.json"}).exitCode, 0);
        const auto back = readDoc(dir + "/k-back.json");
        expectSameEvents(doc, back);
        // The key kept in the document, and written again by an export without --key, each pitch spelt alike.
        const auto keys = back->valueForKey("keySignatures").listValue();
        ASSERT_TRUE(keys && keys->size() == 1u);
        EXPECT_EQ((*keys)[0]->doubleForKey("start"), 0.0);
        EXPECT_EQ((*keys)[0]->valueForKey("fifths").intValue(), host::score::keyOf(c.key)->fifths);
        EXPECT_EQ((*keys)[0]->valueForKey("mode").stringValue(), host::score::keyOf(c.key)->minor ? "minor" : "");
        ASSERT_EQ(runCorvena({"export", dir + "/k-back.json", "--output", dir + "/k-again.musicxml"}).exitCode, 0);
        const std::string again = readFile(dir + "/k-again.musicxml");
        const auto keyIn = [](const std::string& x) { return x.substr(x.find("<key>"), x.find("</key>") - x.find("<key>")); };
        EXPECT_EQ(keyIn(again), keyIn(xml));
        EXPECT_EQ(spelt(again), c.written);
        // --key still rules over the document's.
        ASSERT_EQ(runCorvena({"export", dir + "/k-back.json", "--output", dir + "/k-c.musicxml", "--key", "0"}).exitCode, 0);
        EXPECT_EQ(spelt(readFile(dir + "/k-c.musicxml")), "D1:sharp E-0.7:flat-up E F1:sharp A1:sharp ");
    }
    // Without a key: C, spelt as ever.
    ASSERT_EQ(runCorvena({"export", json, "--output", dir + "/c.musicxml"}).exitCode, 0);
    EXPECT_EQ(spelt(readFile(dir + "/c.musicxml")), "D1:sharp E-0.7:flat-up E F1:sharp A1:sharp ");
    const auto bad = runCorvena({"export", json, "--output", dir + "/k.musicxml", "--key", "H"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--key"), std::string::npos) << bad.err;
    EXPECT_EQ(runCorvena({"export", json, "--output", dir + "/k.mid", "--key", "Eb"}).exitCode, 2);
}

// Every key of "keySignatures" written where its bar starts, in every part, and the notes from there
// spelt by it (a note tied over the bar line keeps its letter, its sign against the new key); read
// back at their seconds with every pitch to a thousandth of a cent. --key is one key for all.
TEST(MusicXmlRoundTrip, KeepsEveryKeyChange) {
    TemporaryFolder folder("musicxml");
    const std::string dir = folder.path();
    // At 60 a minute in 4/4, a bar every 4 s: E-flat major, E major from 4 s, B minor from 8 s.
    std::vector<ObjectRef> notes;
    for (const double bar : {0.0, 4.0, 8.0})
        for (const auto& [beat, pitch] : std::vector<std::pair<double, double>>{{0, 63}, {1, 66}, {2, 70.25}})
            notes.push_back(note(bar + beat, 1, pitch, -6, "Upper"));
    notes.push_back(note(3, 2, 63.3, -6, "Upper"));   // tied into the bar of E major
    notes.push_back(note(9, 2, 50.5, -6, "Lower"));   // a second part, its first note in B minor
    notes.push_back(note(11, 1, 62.5, -6, "Upper"));
    auto doc = makeObject(notes, "Keys");
    auto keys = std::make_shared<ObjectList>();
    keys->push_back(makeEvent({{"start", 0.0}, {"fifths", -3}}));
    keys->push_back(makeEvent({{"start", 4.0}, {"fifths", 4}, {"mode", "major"}}));
    keys->push_back(makeEvent({{"start", 8.0}, {"fifths", 2}, {"mode", "minor"}}));
    doc->setValueForKey(Value(keys), "keySignatures");
    const std::string json = writeDoc(doc, dir + "/keys.json");

    const std::string written = "E-1 G-1:flat B-0.75:flat-up E-0.7:flat-up "  // E-flat major
                                "E-0.7:flat-up F1 A1.25:sharp-up D1 "  // E major, the tied note still an E (the note at 4 s a second voice)
                                "D1:sharp F1 A1.25:sharp-up D0.5:quarter-sharp "  // B minor
                                "D0.5:quarter-sharp ";                             // the lower part
    ASSERT_EQ(runCorvena({"export", json, "--output", dir + "/keys.musicxml"}).exitCode, 0);
    const std::string xml = readFile(dir + "/keys.musicxml");
    EXPECT_EQ(keysIn(xml), "1:-3 2:4 3:2m 1:-3 2:4 3:2m ");
    EXPECT_EQ(speltIn(xml), written);
    ASSERT_EQ(runCorvena({"import", dir + "/keys.musicxml", "--output", dir + "/keys-back.json"}).exitCode, 0);
    const auto back = readDoc(dir + "/keys-back.json");
    expectSameEvents(doc, back);
    const auto read = back->valueForKey("keySignatures").listValue();
    ASSERT_TRUE(read);
    const std::tuple<double, int, const char*> want[] = {{0, -3, ""}, {4, 4, ""}, {8, 2, "minor"}};
    ASSERT_EQ(read->size(), std::size(want));
    for (std::size_t i = 0; i < read->size(); ++i) {
        EXPECT_NEAR((*read)[i]->doubleForKey("start"), std::get<0>(want[i]), 1e-9) << i;
        EXPECT_EQ((*read)[i]->valueForKey("fifths").intValue(), std::get<1>(want[i])) << i;
        EXPECT_EQ((*read)[i]->valueForKey("mode").stringValue(), std::get<2>(want[i])) << i;
    }
    // Exported again, the same score.
    ASSERT_EQ(runCorvena({"export", dir + "/keys-back.json", "--output", dir + "/again.musicxml"}).exitCode, 0);
    const std::string again = readFile(dir + "/again.musicxml");
    EXPECT_EQ(keysIn(again), keysIn(xml));
    EXPECT_EQ(speltIn(again), written);
    // Through a MIDI file: its key signatures are the document's, and the score's keys the same.
    ASSERT_EQ(runCorvena({"export", json, "--output", dir + "/keys.mid"}).exitCode, 0);
    ASSERT_EQ(runCorvena({"import", dir + "/keys.mid", "--output", dir + "/keys-midi.json"}).exitCode, 0);
    ASSERT_EQ(runCorvena({"export", dir + "/keys-midi.json", "--output", dir + "/midi.musicxml"}).exitCode, 0);
    const std::string throughMidi = readFile(dir + "/midi.musicxml");
    EXPECT_EQ(keysIn(throughMidi), keysIn(xml));
    EXPECT_EQ(speltIn(throughMidi).substr(0, 18), "E-1 G-1:flat B-0.7");  // the bends' cents, to 0.6 cent
    // --key: one key throughout, every note spelt by it.
    ASSERT_EQ(runCorvena({"export", json, "--output", dir + "/c.musicxml", "--key", "C"}).exitCode, 0);
    const std::string c = readFile(dir + "/c.musicxml");
    EXPECT_EQ(keysIn(c), "1:0 1:0 ");
    EXPECT_EQ(speltIn(c), "D1:sharp F1:sharp B-0.75:flat-up E-0.7:flat-up E-0.7:flat-up F1:sharp B-0.75:flat-up D1:sharp "
                          "D1:sharp F1:sharp B-0.75:flat-up D0.5:quarter-sharp D0.5:quarter-sharp ");

    // A key that changes with the time signature: one <attributes>, the key before the time (the
    // schema's order); of two keys at the start the later, as an import keeps them; a key restated
    // is not written again.
    auto both = makeObject(std::vector<ObjectRef>{note(0, 4, 60, -6, "M"), note(4, 2, 61, -6, "M"), note(6, 2, 62, -6, "M")}, "Both");
    auto times = std::make_shared<ObjectList>();
    times->push_back(makeEvent({{"start", 0.0}, {"numerator", 4}, {"denominator", 4}}));
    times->push_back(makeEvent({{"start", 4.0}, {"numerator", 2}, {"denominator", 4}}));
    both->setValueForKey(Value(times), "timeSignatures");
    auto twoKeys = std::make_shared<ObjectList>();
    for (const auto& [at, fifths] : std::vector<std::pair<double, int>>{{0, 0}, {0, -1}, {4, 2}, {6, 2}})
        twoKeys->push_back(makeEvent({{"start", at}, {"fifths", fifths}}));
    both->setValueForKey(Value(twoKeys), "keySignatures");
    ASSERT_EQ(runCorvena({"export", writeDoc(both, dir + "/both.json"), "--output", dir + "/both.musicxml"}).exitCode, 0);
    const std::string bothXml = readFile(dir + "/both.musicxml");
    EXPECT_EQ(keysIn(bothXml), "1:-1 2:2 ");
    EXPECT_EQ(timesIn(bothXml), "1:4/4 2:2/4 ");
    const auto second = bothXml.find("<measure number=\"2\""), third = bothXml.find("<measure number=\"3\"");
    const std::string bar = bothXml.substr(second, third - second);
    EXPECT_EQ(bar.find("<attributes>"), bar.rfind("<attributes>")) << bar;
    EXPECT_LT(bar.find("<key>"), bar.find("<time>")) << bar;
}

// -- Reading what other programs write ---------------------------------------------------------

TEST(MusicXmlImport, ReadsAScoreAsOtherProgramsWriteIt) {
    TemporaryFolder folder("musicxml");
    const std::string dir = folder.path();
    // 3/4 at 120, then 60 from bar 2; divisions change; a chord, a second voice after <backup>,
    // triplets, a tie, a quarter-sharp by its sign alone, a glissando, dynamics, a grace note, a repeat.
    const std::string score = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <part-list><score-part id="A"><part-name>Flute</part-name></score-part><score-part id="B"/></part-list>
  <part id="A">
    <measure number="1">
      <attributes><divisions>2</divisions><time><beats>3</beats><beat-type>4</beat-type></time></attributes>
      <direction><direction-type><dynamics><p/></dynamics></direction-type><sound tempo="120"/></direction>
      <note><pitch><step>C</step><octave>4</octave></pitch><duration>2</duration><voice>1</voice></note>
      <note><chord/><pitch><step>E</step><alter>-0.25</alter><octave>4</octave></pitch><duration>2</duration><voice>1</voice></note>
      <note><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration><tie type="start"/><voice>1</voice>
        <notations><tied type="start"/></notations></note>
      <backup><duration>6</duration></backup>
      <note><rest/><duration>2</duration><voice>2</voice></note>
      <note><pitch><step>A</step><octave>3</octave></pitch><duration>4</duration><voice>2</voice>
        <accidental>quarter-sharp</accidental></note>
      <barline location="right"><repeat direction="backward"/></barline>
    </measure>
    <measure number="2">
      <attributes><divisions>6</divisions></attributes>
      <sound tempo="60"/>
      <note><pitch><step>G</step><octave>4</octave></pitch><duration>6</duration><tie type="stop"/><voice>1</voice></note>
      <note><grace/><pitch><step>B</step><octave>4</octave></pitch><voice>1</voice><type>eighth</type></note>
      <note dynamics="100"><pitch><step>D</step><octave>5</octave></pitch><duration>2</duration><voice>1</voice>
        <time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>
        <notations><glissando type="start" number="1"/></notations></note>
      <note><pitch><step>F</step><alter>1</alter><octave>5</octave></pitch><duration>2</duration><voice>1</voice>
        <time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>
        <notations><glissando type="stop" number="1"/></notations></note>
      <note><rest/><duration>2</duration><voice>1</voice></note>
      <forward><duration>6</duration></forward>
    </measure>
  </part>
  <part id="B">
    <measure number="1"><attributes><divisions>1</divisions></attributes>
      <note><rest measure="yes"/><duration>3</duration></note></measure>
    <measure number="2">
      <note><pitch><step>B</step><alter>-1</alter><octave>2</octave></pitch><duration>1</duration></note>
    </measure>
  </part>
</score-partwise>
)";
    writeFile(dir + "/other.xml", score);
    const auto r = runCorvena({"import", dir + "/other.xml", "--output", dir + "/other.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("1 grace note not read (no time of their own); 1 repeat or ending read once, not unfolded"), std::string::npos)
        << r.err;
    const auto doc = readDoc(dir + "/other.json");
    ASSERT_TRUE(doc);
    struct Expected {
        double start, duration, pitch;
        const char* track;
    };
    // Bar 1 at 120: a quarter is 0.5 s; bar 2 (from 1.5 s) at 60: a quarter is 1 s.
    const std::vector<Expected> expected{
        {0, 0.5, 60, "Flute"},          {0, 0.5, 63.75, "Flute"},       {0.5, 1.0, 57.5, "Flute"},
        {0.5, 2.0, 67, "Flute"},        {1.5, 1.0, 46, "B"},            {2.5, 1.0 / 3, 74, "Flute"},
        {2.5 + 1.0 / 3, 1.0 / 3, 78, "Flute"},
    };
    std::vector<ObjectRef> sorted(doc->subObjects()->begin(), doc->subObjects()->end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const ObjectRef& a, const ObjectRef& b) {
        const double sa = a->doubleForKey("start"), sb = b->doubleForKey("start");
        return sa < sb - 1e-9 || (std::abs(sa - sb) <= 1e-9 && a->doubleForKey("pitchF") < b->doubleForKey("pitchF"));
    });
    ASSERT_EQ(sorted.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(writeDocument(*sorted[i], false));
        EXPECT_NEAR(sorted[i]->doubleForKey("start"), expected[i].start, 1e-9);
        EXPECT_NEAR(sorted[i]->doubleForKey("duration"), expected[i].duration, 1e-9);
        EXPECT_NEAR(sorted[i]->doubleForKey("pitchF"), expected[i].pitch, 1e-9);
        EXPECT_EQ(sorted[i]->valueForKey("track").stringValue(), expected[i].track);
    }
    // The glissando from D5 to F#5; the p mark (velocity 49) and the note's own dynamics (90).
    EXPECT_NEAR(pitchOf(sorted[5]->doubleForKey("frequencyB")), 78, 1e-9);
    EXPECT_EQ(sorted[5]->valueForKey("glissandoDirection").intValue(), 1);
    EXPECT_NEAR(sorted[0]->doubleForKey("volume"), 20 * std::log10(49.0 / 127), 1e-9);
    EXPECT_NEAR(sorted[5]->doubleForKey("volume"), 20 * std::log10(90.0 / 127), 1e-9);
    const auto tempi = doc->valueForKey("tempoChanges").listValue();
    ASSERT_TRUE(tempi);
    ASSERT_EQ(tempi->size(), 2u);
    EXPECT_NEAR((*tempi)[1]->doubleForKey("start"), 1.5, 1e-12);
    const auto times = doc->valueForKey("timeSignatures").listValue();
    ASSERT_TRUE(times);
    EXPECT_EQ((*times)[0]->valueForKey("numerator").intValue(), 3);
}

// A score-timewise score reads as its partwise twin: the same events, tempi, time signatures and
// keys. The twin is made here by hand; the timewise one by the standard rearrangement (each
// measure's parts), its parts listed in another order than they first appear, one part missing
// from a measure and another part no list names.
TEST(MusicXmlImport, ReadsATimewiseScoreAsItsPartwiseTwin) {
    TemporaryFolder folder("musicxml");
    const std::string dir = folder.path();
    const std::string flute1 = R"(<attributes><divisions>2</divisions><key><fifths>-3</fifths><mode>minor</mode></key>
        <time><beats>3</beats><beat-type>4</beat-type></time></attributes>
      <direction><direction-type><dynamics><f/></dynamics></direction-type><sound tempo="90"/></direction>
      <note><pitch><step>E</step><alter>-1</alter><octave>4</octave></pitch><duration>2</duration><voice>1</voice></note>
      <note><chord/><pitch><step>G</step><alter>0.37</alter><octave>4</octave></pitch><duration>2</duration><voice>1</voice></note>
      <note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><tie type="start"/><voice>1</voice></note>
      <backup><duration>6</duration></backup>
      <note><pitch><step>C</step><octave>3</octave></pitch><duration>6</duration><voice>2</voice></note>)";
    const std::string flute2 = R"(<attributes><key><fifths>2</fifths></key></attributes>
      <sound tempo="60"/>
      <note><pitch><step>C</step><octave>5</octave></pitch><duration>2</duration><tie type="stop"/><voice>1</voice></note>
      <note><pitch><step>D</step><alter>-0.5</alter><octave>5</octave></pitch><duration>4</duration><voice>1</voice></note>)";
    const std::string horn1 = R"(<attributes><divisions>1</divisions><key><fifths>-3</fifths><mode>minor</mode></key>
        <time><beats>3</beats><beat-type>4</beat-type></time></attributes>
      <note><rest/><duration>1</duration></note>
      <note><pitch><step>F</step><octave>3</octave></pitch><duration>2</duration></note>)";
    const std::string horn2 = R"(<attributes><key><fifths>2</fifths></key></attributes>
      <note><pitch><step>B</step><alter>-1</alter><octave>2</octave></pitch><duration>3</duration></note>)";
    const std::string harp1 = R"(<attributes><divisions>4</divisions></attributes>
      <note><pitch><step>A</step><octave>5</octave></pitch><duration>12</duration></note>)";
    const std::string list = R"(<part-list><score-part id="H"><part-name>Horn</part-name></score-part>
    <score-part id="F"><part-name>Flute</part-name></score-part></part-list>)";
    const std::string partwise = "<?xml version=\"1.0\"?>\n<score-partwise version=\"4.0\">" + list + R"(
  <part id="H"><measure number="1">)" + horn1 + R"(</measure><measure number="2">)" + horn2 + R"(</measure></part>
  <part id="F"><measure number="1">)" + flute1 + R"(</measure><measure number="2">)" + flute2 + R"(</measure></part>
  <part id="X"><measure number="1">)" + harp1 + R"(</measure><measure number="2"/></part>
</score-partwise>
)";
    const std::string timewise = "<?xml version=\"1.0\"?>\n<score-timewise version=\"4.0\">" + list + R"(
  <measure number="1"><part id="F">)" + flute1 + R"(</part><part id="X">)" + harp1 + R"(</part><part id="H">)" + horn1 + R"(</part></measure>
  <measure number="2"><part id="H">)" + horn2 + R"(</part><part id="F">)" + flute2 + R"(</part></measure>
</score-timewise>
)";
    fs::create_directories(dir + "/p");
    fs::create_directories(dir + "/t");
    writeFile(dir + "/p/score.musicxml", partwise);
    writeFile(dir + "/t/score.musicxml", timewise);
    for (const char* which : {"p", "t"}) {
        const auto r = runCorvena({"import", dir + "/" + which + "/score.musicxml", "--output", dir + "/" + which + ".json"});
        ASSERT_EQ(r.exitCode, 0) << which << ": " << r.err;
    }
    const std::string fromPartwise = readFile(dir + "/p.json");
    EXPECT_EQ(readFile(dir + "/t.json"), fromPartwise);
    // What both read: the first part's keys kept at their seconds (3/4 at 90: the second bar from 2 s),
    // its notes and the horn's by their part names, the unlisted part by its id.
    const auto doc = readDoc(dir + "/p.json");
    const auto keys = doc->valueForKey("keySignatures").listValue();
    ASSERT_TRUE(keys && keys->size() == 2u) << fromPartwise;
    EXPECT_EQ((*keys)[0]->valueForKey("fifths").intValue(), -3);
    EXPECT_EQ((*keys)[0]->valueForKey("mode").stringValue(), "minor");
    EXPECT_NEAR((*keys)[1]->doubleForKey("start"), 2.0, 1e-12);
    EXPECT_EQ((*keys)[1]->valueForKey("fifths").intValue(), 2);
    EXPECT_FALSE((*keys)[1]->hasValueForKey("mode"));
    std::multiset<std::string> tracks;
    for (const auto& e : *doc->subObjects()) tracks.insert(e->valueForKey("track").stringValue());
    EXPECT_EQ(tracks, (std::multiset<std::string>{"Flute", "Flute", "Flute", "Flute", "Flute", "Horn", "Horn", "X"}));
    // The tie over the bar: C5 from 2/3 s, a half at 90 then a quarter at 60.
    bool tied = false;
    for (const auto& e : *doc->subObjects())
        if (e->doubleForKey("pitchF") == 72) {
            tied = true;
            EXPECT_NEAR(e->doubleForKey("start"), 2.0 / 3, 1e-12);
            EXPECT_NEAR(e->doubleForKey("duration"), 4.0 / 3 + 1, 1e-12);
        }
    EXPECT_TRUE(tied);
    // An export of it writes its first key.
    ASSERT_EQ(runCorvena({"export", dir + "/t.json", "--output", dir + "/again.musicxml"}).exitCode, 0);
    const std::string again = readFile(dir + "/again.musicxml");
    const std::string key = again.substr(again.find("<key>"), again.find("</key>") - again.find("<key>"));
    EXPECT_NE(key.find("<fifths>-3</fifths>"), std::string::npos) << key;
    EXPECT_NE(key.find("<mode>minor</mode>"), std::string::npos) << key;
}

TEST(MusicXmlImport, RefusesDamagedXmlWithItsPlace) {
    TemporaryFolder folder("musicxml");
    const std::string dir = folder.path();
    const std::string head = "<?xml version=\"1.0\"?>\n<score-partwise>\n<part id=\"P\"><measure>\n";
    struct Case {
        const char* name;
        std::string text;
        const char* says;
    };
    const std::vector<Case> cases{
        {"unclosed", head + "<note><pitch><step>C</step><octave>4</octave></pitch>\n", ":4:54: damaged XML"},
        {"mismatched", head + "<note></pitch>", ":4:9: damaged XML: Start-end tags mismatch"},
        {"step", head + "<note><pitch><step>H</step><octave>4</octave></pitch><duration>1</duration></note></measure></part></score-partwise>",
         ":4:15: <step> is \"H\""},
        {"huge", head + "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1e400</duration></note></measure></part></score-partwise>",
         ":4:55: <duration> is a duration \"1e400\""},
        {"octave", head + "<note><pitch><step>C</step><octave>four</octave></pitch><duration>1</duration></note></measure></part></score-partwise>",
         ":4:29: <octave> is an octave \"four\""},
        {"backup", head + "<backup/></measure></part></score-partwise>", ":4:2: <backup> without <duration>"},
        {"timewise", "<score-timewise>\n<measure><part id=\"P\">\n<note><pitch><step>C</step><octave>4</octave></pitch><duration>x</duration></note></part></measure></score-timewise>",
         ":3:55: <duration> is a duration \"x\""},
        {"fifths", head + "<attributes><key><fifths>1.5</fifths></key></attributes></measure></part></score-partwise>",
         ":4:19: <fifths> is \"1.5\": a whole number"},
        {"other", "<?xml version=\"1.0\"?><svgx/>", "no <score-partwise> or <score-timewise>"},
        {"archive", std::string("PK\x03\x04") + "META-INF/container.xml garbage", "damaged .mxl archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name + (c.name == std::string("archive") ? ".mxl" : ".musicxml");
        writeFile(path, c.text);
        const auto r = runCorvena({"import", path});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// -- Two readers from Debian ---------------------------------------------------------------------

TEST(MusicXmlReaders, LilypondKeepsQuarterTonesAndTheDurations) {
    REQUIRE_READER(kHaveLily, "musicxml2ly (lilypond)");
    TemporaryFolder folder("musicxml");
    const std::string dir = folder.path();
    ASSERT_EQ(runCorvena({"export", writeDoc(centsLine(kLinePitches), dir + "/line.json"), "--output", dir + "/line.musicxml",
                          "--cents-text"})
                  .exitCode,
              0);
    const auto converted = shell(fmt::format("{} -o {}/line.ly {}/line.musicxml", kMusicXml2Ly, dir, dir));
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    EXPECT_EQ(converted.output.find("error"), std::string::npos) << converted.output;
    std::string ly = readFile(dir + "/line.ly");
    for (const char* text : {"\"+37\"", "\"-50\"", "\"+25\"", "\"-10\"", "\"-25\""}) EXPECT_NE(ly.find(text), std::string::npos) << text;
    // Its sound: LilyPond's MIDI of the converted score (the \midi block it leaves commented out).
    replaceAll(ly, "%  \\midi", "\\midi");
    replaceAll(ly, "\\layout {}", "");
    ASSERT_NE(ly.find("\\midi"), std::string::npos);
    writeFile(dir + "/line.ly", ly);
    const auto engraved = shell(fmt::format("{} --loglevel=ERROR -o {}/line-ly {}/line.ly", kLilypond, dir, dir));
    ASSERT_EQ(engraved.exitCode, 0) << engraved.output;
    const auto heard = heardIn(dir + "/line-ly.midi", dir);
    ASSERT_EQ(heard.size(), kLinePitches.size());
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const double pitch = kLinePitches[i];
        // Alters of whole quarter tones are kept; any other alter is dropped, leaving the letter's natural.
        const double alter = corvena::host::musicxml::spell(pitch).alter;
        const double kept = std::abs(alter * 2 - std::round(alter * 2)) < 1e-9 ? pitch : pitch - alter;
        EXPECT_NEAR(heard[i].pitch, kept, 0.01) << pitch;
        EXPECT_NEAR(heard[i].start, static_cast<double>(i), 1e-3);
        EXPECT_NEAR(heard[i].duration, 1.0, 1e-3);
    }
}

TEST(MusicXmlReaders, MuseScoreKeepsWholeSemitonesSignsTextsAndDurations) {
    REQUIRE_READER(kHaveMscore, "mscore3 (musescore3)");
    TemporaryFolder folder("musicxml");
    const std::string dir = folder.path();
    ASSERT_EQ(runCorvena({"export", writeDoc(centsLine(kLinePitches), dir + "/line.json"), "--output", dir + "/line.musicxml",
                          "--cents-text"})
                  .exitCode,
              0);
    const std::string env = "QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=" + dir + " HOME=" + dir + " ";
    const auto saved = shell(fmt::format("env {} {} -o {}/line.mscx {}/line.musicxml", env, kMscore, dir, dir));
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    expectOnlyAlterComplaints(saved.output);
    const std::string mscx = readFile(dir + "/line.mscx");
    for (const char* text : {"<text>+37</text>", "<text>-50</text>", "accidentalQuarterToneFlatStein", "accidentalQuarterToneSharpNaturalArrowUp"})
        EXPECT_NE(mscx.find(text), std::string::npos) << text;
    // Its sound: whole-semitone alters kept, any other dropped to the letter; durations nearly whole
    // (it plays each note a little short).
    const auto played = shell(fmt::format("env {} {} -o {}/line-ms.mid {}/line.musicxml", env, kMscore, dir, dir));
    ASSERT_EQ(played.exitCode, 0) << played.output;
    const auto heard = heardIn(dir + "/line-ms.mid", dir);
    ASSERT_EQ(heard.size(), kLinePitches.size());
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const double pitch = kLinePitches[i];
        const double alter = corvena::host::musicxml::spell(pitch).alter;
        const double kept = std::abs(alter - std::round(alter)) < 1e-9 ? pitch : pitch - alter;
        EXPECT_NEAR(heard[i].pitch, kept, 0.01) << pitch;
        EXPECT_NEAR(heard[i].start, static_cast<double>(i), 1e-3);
        EXPECT_NEAR(heard[i].duration, 1.0, 0.01);
    }
}

TEST(MusicXmlReaders, BothReadThePieceAndMuseScoreWritesAScoreWeRead) {
    REQUIRE_READER(kHaveLily && kHaveMscore, "musicxml2ly and mscore3");
    TemporaryFolder folder("musicxml");
    const std::string dir = folder.path();
    ASSERT_EQ(runCorvena({"export", writeDoc(piece(), dir + "/p.json"), "--output", dir + "/p.musicxml"}).exitCode, 0);
    const auto lily = shell(fmt::format("{} -o {}/p.ly {}/p.musicxml", kMusicXml2Ly, dir, dir));
    ASSERT_EQ(lily.exitCode, 0) << lily.output;
    EXPECT_EQ(lily.output.find("error"), std::string::npos) << lily.output;
    EXPECT_NE(readFile(dir + "/p.ly").find("\\glissando"), std::string::npos);
    const std::string env = "QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=" + dir + " HOME=" + dir + " ";
    const auto ms = shell(fmt::format("env {} {} -o {}/p.mscx {}/p.musicxml", env, kMscore, dir, dir));
    ASSERT_EQ(ms.exitCode, 0) << ms.output;
    expectOnlyAlterComplaints(ms.output);
    const std::string mscx = readFile(dir + "/p.mscx");
    std::size_t glissandi = 0;
    for (auto at = mscx.find("<Glissando>"); at != std::string::npos; at = mscx.find("<Glissando>", at + 1)) ++glissandi;
    EXPECT_EQ(glissandi, 3u);
    // MuseScore's own MusicXML of it, read back: each note at its letter and the sign it showed
    // (an arrow's eighth tone, a quarter tone), the same times (to its tempo's rounding).
    const auto again = shell(fmt::format("env {} {} -o {}/ms.musicxml {}/p.mscx", env, kMscore, dir, dir));
    ASSERT_EQ(again.exitCode, 0) << again.output;
    const auto r = runCorvena({"import", dir + "/ms.musicxml", "--output", dir + "/ms.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto back = readDoc(dir + "/ms.json");
    ASSERT_TRUE(back);
    const auto original = byPartAndStart(piece());
    std::vector<ObjectRef> read;
    for (const auto& e : byPartAndStart(back)) read.push_back(e);
    ASSERT_EQ(read.size(), original.size());
    std::vector<std::tuple<double, double, double>> a, b;
    for (const auto& e : original) {
        const double pitch = e->doubleForKey("pitchF");
        const auto spelling = corvena::host::musicxml::spell(pitch);
        a.emplace_back(e->doubleForKey("start"), e->doubleForKey("duration"),
                       pitch - spelling.alter + corvena::host::musicxml::alterOfAccidental(spelling.accidental));
    }
    for (const auto& e : read) b.emplace_back(e->doubleForKey("start"), e->doubleForKey("duration"), e->doubleForKey("pitchF"));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(std::get<0>(b[i]), std::get<0>(a[i]), 1e-5) << i;
        EXPECT_NEAR(std::get<1>(b[i]), std::get<1>(a[i]), 1e-5) << i;
        EXPECT_NEAR(std::get<2>(b[i]), std::get<2>(a[i]), 1e-9) << i;
    }
}
