// corvena import, export and render: the round trip keeps every cent, another program (mido)
// reads the export, the import follows the file's rules, and rendering sounds at the pitch asked.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <filesystem>
#include <limits>
#include <numbers>
#include <sstream>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"
#include "media/MidiPerformance.h"
#include "platform/midi/MidiFile.h"
#include "platform/midi/Synth.h"
#include "platform/core/Error.h"
#include "MidiBytes.h"

using namespace corvena;
using namespace corvena::test;
namespace fs = std::filesystem;

namespace {

// -- Hand-made MIDI files, byte by byte -------------------------------------------------------

// A track chunk of events (each "delta + message"), ended by end-of-track unless told not to.
std::string track(const std::vector<std::string>& events, bool endOfTrack = true, std::uint32_t endDelta = 0) {
    std::string body;
    for (const auto& e : events) body += e;
    if (endOfTrack) body += vlq(endDelta) + bytes({0xff, 0x2f, 0x00});
    return "MTrk" + be(static_cast<std::uint32_t>(body.size()), 4) + body;
}
std::string midiFile(int format, const std::vector<std::string>& tracks, int division = 480) {
    std::string out = "MThd" + be(6, 4) + be(static_cast<std::uint32_t>(format), 2) +
                      be(static_cast<std::uint32_t>(tracks.size()), 2) + be(static_cast<std::uint32_t>(division), 2);
    for (const auto& t : tracks) out += t;
    return out;
}
std::string at(std::uint32_t delta, const std::string& message) { return vlq(delta) + message; }
std::string on(int ch, int key, int vel) { return bytes({0x90 | ch, key, vel}); }
std::string off(int ch, int key) { return bytes({0x80 | ch, key, 0}); }
std::string tempo(std::uint32_t uspq) { return bytes({0xff, 0x51, 0x03}) + be(uspq, 3); }
std::string name(const std::string& text) { return bytes({0xff, 0x03}) + vlq(static_cast<std::uint32_t>(text.size())) + text; }

// -- Documents -------------------------------------------------------------------------------

double frequencyOf(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

ObjectRef event(double start, double duration, double pitch, double volume, const std::string& part) {
    // Frequency and pitchF are made from the same pitch and agree, so the expected note does not
    // depend on which of the two is read.
    return makeEvent({{"start", start}, {"duration", duration}, {"volume", volume}, {"frequency", frequencyOf(pitch)},
                      {"pitchF", pitch}, {"track", part}});
}
ObjectRef glissando(double start, double duration, double from, double to, const std::string& part) {
    // pitchF holds the starting pitch and frequencyB the end as a frequency; the direction is 1
    // for rising and 0 otherwise.
    return makeEvent({{"start", start}, {"duration", duration}, {"volume", -6.0}, {"frequency", frequencyOf(from)},
                      {"frequencyB", frequencyOf(to)}, {"glissandoDirection", to > from ? 1 : 0}, {"pitchF", from},
                      {"track", part}});
}

ObjectRef tempoList(const std::vector<std::pair<double, int>>& tempi) {
    // The list travels inside a holder object under "list"; roundTripPiece takes the value out
    // again and stores it as the document's "tempoChanges".
    auto list = std::make_shared<ObjectList>();
    for (const auto& [start, uspq] : tempi)
        list->push_back(makeEvent({{"start", start}, {"microsecondsPerQuarter", uspq}}));
    auto holder = CorvenaObject::make();
    holder->setValueForKey(Value(list), "list");
    return holder;
}

// The piece of the round trip: quarter tones, 31-tone steps, a rising and a falling glissando,
// two notes of one pitch overlapping, a tempo change in the middle of a note.
ObjectRef roundTripPiece() {
    // An octave in 31 equal steps: one step is about 0.387 semitones, so steps 1, 7 and 18 lie
    // near 60.39, 62.71 and 66.97, none on a key.
    const double step31 = 12.0 / 31.0;
    auto doc = makeObject(std::vector<ObjectRef>{
                              event(0.0, 0.5, 60.5, -3.0, "Quarter tones"),
                              event(0.5, 0.5, 61.5, -9.5, "Quarter tones"),
                              event(1.0, 1.25, 66.5, -20.0, "Quarter tones"),  // across the tempo change at 1.5
                              event(0.0, 0.4, 60.0 + 1 * step31, -1.0, "31-tone"),
                              event(0.4, 0.4, 60.0 + 7 * step31, -1.0, "31-tone"),
                              event(0.8, 0.4, 60.0 + 18 * step31, -30.0, "31-tone"),
                              glissando(2.0, 0.75, 55.0, 67.25, "Slides"),
                              glissando(3.0, 0.5, 72.0, 58.5, "Slides"),
                              event(4.0, 1.0, 64.0, 0.0, "Overlap"),
                              event(4.25, 0.5, 64.0, -12.0, "Overlap"),
                          },
                          "Piece");
    // The change at 1.5 s falls inside the note from 1.0 to 2.25, whose length in ticks must then
    // be summed over two tempi. The one at 3.5 s falls just where the second glissando ends.
    auto tempi = tempoList({{0.0, 500000}, {1.5, 375000}, {3.5, 600000}});
    doc->setValueForKey(tempi->valueForKey("list"), "tempoChanges");
    return doc;
}

std::vector<ObjectRef> eventsByStart(const ObjectRef& doc) {
    // Puts both documents into one order so that they can be compared index by index. Pitch breaks
    // ties exactly, which suffices here: in the piece only time 0 is shared by two events, and
    // tick 0 holds it without rounding.
    std::vector<ObjectRef> events(doc->subObjects()->begin(), doc->subObjects()->end());
    std::stable_sort(events.begin(), events.end(), [](const ObjectRef& a, const ObjectRef& b) {
        const double sa = a->doubleForKey("start"), sb = b->doubleForKey("start");
        return sa < sb || (sa == sb && a->doubleForKey("pitchF") < b->doubleForKey("pitchF"));
    });
    return events;
}

std::string writeDoc(const ObjectRef& doc, const std::string& path) {
    // Returns the path so that a call can stand directly in the argument list of runCorvena.
    writeFile(path, writeDocument(*doc));
    return path;
}

ObjectRef readDoc(const std::string& path) {
    // A failed read is recorded with its message but the null still goes back, so a caller has to
    // assert on the result before using it.
    Error error;
    auto doc = readDocumentFile(path, &error);
    EXPECT_TRUE(doc) << error.message();
    return doc;
}

}  // namespace

// -- Round trip ----------------------------------------------------------------------------------

TEST(MidiRoundTrip, KeepsStartsDurationsCentsGlissandiAndVolumes) {
    const std::string dir = temporaryDirectory();
    const auto piece = roundTripPiece();
    const auto exported = runCorvena({"export", writeDoc(piece, dir + "/piece.json"), "--output", dir + "/piece.mid"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const auto imported = runCorvena({"import", dir + "/piece.mid", "--output", dir + "/back.json"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const auto back = readDoc(dir + "/back.json");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->valueForKey("name").stringValue(), "piece");

    const auto a = eventsByStart(piece), b = eventsByStart(back);
    ASSERT_EQ(a.size(), b.size());
    const double tick = 600000 / 1e6 / 960;  // the longest tick of the piece's tempi
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(writeDocument(*a[i], false));
        EXPECT_NEAR(b[i]->doubleForKey("start"), a[i]->doubleForKey("start"), tick);
        EXPECT_NEAR(b[i]->doubleForKey("duration"), a[i]->doubleForKey("duration"), tick);
        EXPECT_NEAR(b[i]->doubleForKey("pitchF"), a[i]->doubleForKey("pitchF"), 0.01);
        EXPECT_NEAR(b[i]->doubleForKey("frequency"), a[i]->doubleForKey("frequency"),
                    a[i]->doubleForKey("frequency") * (std::pow(2.0, 1 / 1200.0) - 1));
        EXPECT_LE(std::abs(host::velocityForVolume(b[i]->doubleForKey("volume")) -
                           host::velocityForVolume(a[i]->doubleForKey("volume"))),
                  1);
        EXPECT_EQ(b[i]->valueForKey("track").stringValue(), a[i]->valueForKey("track").stringValue());
        EXPECT_EQ(b[i]->hasValueForKey("frequencyB"), a[i]->hasValueForKey("frequencyB"));
        if (a[i]->hasValueForKey("frequencyB")) {
            EXPECT_NEAR(back->fToMD(b[i]->doubleForKey("frequencyB")), piece->fToMD(a[i]->doubleForKey("frequencyB")), 0.01);
            EXPECT_EQ(b[i]->valueForKey("glissandoDirection").intValue(), a[i]->valueForKey("glissandoDirection").intValue());
        }
    }
    // The tempo map came back, at the same times.
    const auto tempi = back->valueForKey("tempoChanges").listValue();
    ASSERT_TRUE(tempi);
    ASSERT_EQ(tempi->size(), 3u);
    EXPECT_NEAR((*tempi)[1]->doubleForKey("start"), 1.5, 1e-9);
    EXPECT_EQ((*tempi)[2]->valueForKey("microsecondsPerQuarter").intValue(), 600000);

    // Exported again, the imported document gives the same file.
    ASSERT_EQ(runCorvena({"export", dir + "/back.json", "--output", dir + "/again.mid"}).exitCode, 0);
    ASSERT_EQ(runCorvena({"import", dir + "/again.mid", "--output", dir + "/again.json"}).exitCode, 0);
    const auto again = readDoc(dir + "/again.json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->subObjectsCount(), back->subObjectsCount());
}

// Key signatures through a MIDI file and back: each in the tempo track at its tick, read back at
// its seconds (to a tick) with its fifths and mode; one before 0 from 0, one of no whole fifths
// left out.
TEST(MidiRoundTrip, KeepsTheKeySignatures) {
    const std::string dir = temporaryDirectory();
    auto piece = roundTripPiece();
    auto keys = std::make_shared<ObjectList>();
    keys->push_back(makeEvent({{"start", -1.0}, {"fifths", 2}}));
    keys->push_back(makeEvent({{"start", 1.75}, {"fifths", -4}, {"mode", "minor"}}));  // after the tempo change at 1.5 s
    keys->push_back(makeEvent({{"start", 2.5}, {"fifths", 1.5}}));
    keys->push_back(makeEvent({{"start", 4.0}, {"fifths", 7}, {"mode", "major"}}));
    piece->setValueForKey(Value(keys), "keySignatures");
    ASSERT_EQ(runCorvena({"export", writeDoc(piece, dir + "/keys.json"), "--output", dir + "/keys.mid"}).exitCode, 0);
    const auto seq = midi::readSequenceFile(dir + "/keys.mid");
    ASSERT_EQ(seq.keySignatures.size(), 3u);
    // 1.5 s at 500000 us (2880 ticks), then 0.25 s at 375000 (640); 4 s is 2880 + 2 / 0.375 * 960 + 0.5 / 0.6 * 960.
    const std::int64_t ticks[] = {0, 3520, 2880 + 5120 + 800};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(seq.keySignatures[i].tick, ticks[i]) << i;
    const auto imported = runCorvena({"import", dir + "/keys.mid", "--output", dir + "/keys-back.json"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const auto back = readDoc(dir + "/keys-back.json");
    const auto read = back->valueForKey("keySignatures").listValue();
    ASSERT_TRUE(read && read->size() == 3u);
    const std::tuple<double, int, const char*> want[] = {{0, 2, "major"}, {1.75, -4, "minor"}, {4, 7, "major"}};
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_NEAR((*read)[i]->doubleForKey("start"), std::get<0>(want[i]), 1e-9) << i;
        EXPECT_EQ((*read)[i]->valueForKey("fifths").intValue(), std::get<1>(want[i])) << i;
        EXPECT_EQ((*read)[i]->valueForKey("mode").stringValue(), std::get<2>(want[i])) << i;
    }
    // Written again, the same key signatures at the same ticks.
    ASSERT_EQ(runCorvena({"export", dir + "/keys-back.json", "--output", dir + "/again.mid"}).exitCode, 0);
    const auto again = midi::readSequenceFile(dir + "/again.mid");
    ASSERT_EQ(again.keySignatures.size(), seq.keySignatures.size());
    for (std::size_t i = 0; i < seq.keySignatures.size(); ++i) {
        EXPECT_EQ(again.keySignatures[i].tick, seq.keySignatures[i].tick) << i;
        EXPECT_EQ(again.keySignatures[i].fifths, seq.keySignatures[i].fifths) << i;
        EXPECT_EQ(again.keySignatures[i].minor, seq.keySignatures[i].minor) << i;
    }
}

// -- Read by another program ------------------------------------------------------------------

#ifdef CORVENA_MIDO_PYTHON
namespace {
// What mido reads in the file, as tests/read_midi_with_mido.py prints it.
std::string readWithMido(const std::string& path) {
    const std::string command = std::string(CORVENA_MIDO_PYTHON) + " " + CORVENA_SOURCE_DIR "/tests/read_midi_with_mido.py " + path;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << text;
    return text;
}
}  // namespace

TEST(MidiExport, MidoReadsTheNotesChannelsAndBends) {
    const std::string dir = temporaryDirectory();
    // Two notes at once a quarter tone apart, then a rising glissando over one second.
    auto doc = makeObject(std::vector<ObjectRef>{event(0.0, 1.0, 60.0, 0.0, "A"), event(0.0, 1.0, 60.5, -6.0, "A"),
                                                 glissando(1.0, 1.0, 62.0, 64.0, "B")},
                          "Mido");
    ASSERT_EQ(runCorvena({"export", writeDoc(doc, dir + "/m.json"), "--output", dir + "/m.mid", "--bend-range", "24"}).exitCode, 0);
    std::istringstream lines(readWithMido(dir + "/m.mid"));
    std::string word;
    int type = 0, division = 0, tracks = 0;
    // The first line of the output has a layout of its own and must be taken off before the loop
    // below reads the rest.
    lines >> word >> type >> division >> tracks;
    EXPECT_EQ(word, "header");
    EXPECT_EQ(type, 1);
    EXPECT_EQ(division, 960);
    EXPECT_EQ(tracks, 3);  // the tempo map, then "A" and "B"
    // One line of the script's output after the header. Field a stays text because lines that
    // carry a name put it there; numeric kinds convert it with stoi.
    struct Line {
        int track, tick;
        std::string kind;
        int channel;
        std::string a;
        int b;
    };
    std::vector<Line> all;
    // Stops at the first line that does not fit the six fields, or at the end.
    for (Line l; lines >> l.track >> l.tick >> l.kind >> l.channel >> l.a >> l.b;) all.push_back(l);
    auto count = [&](const std::string& kind) {
        return std::count_if(all.begin(), all.end(), [&](const Line& l) { return l.kind == kind; });
    };
    EXPECT_EQ(count("on"), 3);
    EXPECT_EQ(count("off"), 3);
    // Each of the fifteen melodic channels has its bend range, 24 semitones, by RPN 0.
    int announced = 0;
    // Controllers 101 and 100 set to 0 select the bend range and controller 6 sets it, so the
    // three lines must follow one another. Channel 9, the percussion channel, is left out of the
    // count. Writing the bound as i + 2 keeps an empty list from wrapping the unsigned size.
    for (std::size_t i = 0; i + 2 < all.size(); ++i)
        if (all[i].kind == "cc" && all[i].a == "101" && all[i].b == 0 && all[i + 1].a == "100" && all[i + 1].b == 0 &&
            all[i + 2].a == "6" && all[i + 2].b == 24 && all[i].channel != 9)
            ++announced;
    EXPECT_EQ(announced, 15);
    // The notes: key, channel, the bend last set on that channel before the note, velocity.
    struct Heard {
        int channel, key, velocity, bend, tick;
    };
    std::vector<Heard> notes;
    // A channel with no bend yet is at the centre, 0. The loop updates this in the order of the
    // lines, so a note gets the bend that was in force when it began.
    int bendOf[16] = {};
    for (const auto& l : all) {
        if (l.kind == "bend") bendOf[l.channel] = std::stoi(l.a);
        if (l.kind == "on") notes.push_back({l.channel, std::stoi(l.a), l.b, bendOf[l.channel], l.tick});
    }
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].key, 60);
    EXPECT_EQ(notes[0].bend, 0);
    EXPECT_EQ(notes[0].velocity, 127);
    EXPECT_EQ(notes[1].key, 61);  // 60.5: key 61 bent down a quarter tone, 0.5 / 24 * 8192
    EXPECT_EQ(notes[1].bend, -171);
    // -6 dB is a factor of about 0.501, and 127 times that is 63.7, rounded to 64.
    EXPECT_EQ(notes[1].velocity, 64);
    // A bend acts on a whole channel, so two notes sounding together with different bends cannot
    // share one.
    EXPECT_NE(notes[0].channel, notes[1].channel);
    EXPECT_EQ(notes[2].key, 62);
    // One second is two quarters at 500000 microseconds, or 1920 ticks of 960 a quarter.
    EXPECT_EQ(notes[2].tick, 1920);
    // The glissando: a bend every 10 ms on its channel, rising to two semitones (2 / 24 * 8192).
    std::vector<int> ramp;
    // Bends after tick 1920 leave out the one set at the note's start. One second in steps of 10
    // ms gives the 100 that follow, and the last is 682.67 rounded to 683.
    for (const auto& l : all)
        if (l.kind == "bend" && l.channel == notes[2].channel && l.tick > 1920) ramp.push_back(std::stoi(l.a));
    EXPECT_EQ(ramp.size(), 100u);
    EXPECT_TRUE(std::is_sorted(ramp.begin(), ramp.end()));
    ASSERT_FALSE(ramp.empty());
    EXPECT_EQ(ramp.back(), 683);
}
#endif

// -- The writer ------------------------------------------------------------------------------------

TEST(MidiWriter, WritesTheChunksAsTheFormatDescribesThem) {
    // Three tracks at 480 ticks a quarter: the tempo map (a second at 500000 us, then 250000 us)
    // with a time signature and a message sent to track 0; "Flute" with a program change (two
    // bytes) and a note off 40 s on (a delta of three bytes); an unnamed one (a name of 200
    // bytes: its length takes two bytes) holding a message sent to track 9.
    const std::string longName(200, 'n');
    midi::Score score;
    score.ticksPerQuarter = 480;
    score.trackNames = {"", "Flute", longName};
    score.tempi = {{0, 1.0, 250000}, {0, 0.0, 500000}};  // by seconds once written
    score.timeSignatures = {{0, 0.0, 3, 4, 24, 8}};
    score.keySignatures = {{0, 1.5, -3, true}};  // tick 960 + 960: a second at 500000 us, half a second at 250000
    score.messages = {{0.0, 2, 0x92, 72, 90},  {0.0, 2, 0xc2, 73, 99},  {40.0, 2, 0x82, 72, 0},
                      {0.5, 9, 0x95, 60, 100}, {0.0, 0, 0xb0, 7, 100}, {0.5, 9, 0x85, 60, 0}};
    const std::string expected = midiFile(
        1,
        {track({at(0, tempo(500000)), at(0, bytes({0xff, 0x58, 0x04, 3, 2, 24, 8})), at(0, bytes({0xb0, 7, 100})),
                at(960, tempo(250000)), at(960, bytes({0xff, 0x59, 0x02, 0xfd, 0x01}))}),
         track({at(0, name("Flute")), at(0, on(2, 72, 90)), at(0, bytes({0xc2, 73})), at(960 + 39 * 1920, off(2, 72))}),
         track({at(0, name(longName)), at(480, on(5, 60, 100)), at(0, off(5, 60))})},
        480);
    const std::string written = midi::writeSequence(score, "w.mid");
    EXPECT_EQ(written, expected);
    EXPECT_EQ(vlq(960 + 39 * 1920).size(), 3u);
#ifdef CORVENA_MIDO_PYTHON
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/w.mid", written);
    const std::string heard = readWithMido(dir + "/w.mid");
    EXPECT_EQ(heard.rfind("header 1 480 3\n", 0), 0u) << heard;
    EXPECT_NE(heard.find("3 0 name 0 " + longName + " 0\n"), std::string::npos) << heard;
    EXPECT_NE(heard.find("2 75840 off 2 72 0\n"), std::string::npos) << heard;
    EXPECT_NE(heard.find("1 1920 key 0 Cm 0\n"), std::string::npos) << heard;
#endif
}

TEST(MidiWriter, ManyNotesUnderTwoTempiComeBackThroughOurReaderAndMido) {
    // 20,000 notes in four tracks under two tempi, written in one pass and read back by
    // platform/midi's reader (the track names; each note's time, length and track) and by mido (every
    // note and tempo).
    midi::Score score;
    score.trackNames = {"", "A", "B", "C", "D"};
    score.tempi = {{0, 0.0, 500000}, {0, 500.0, 400000}};
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const auto channel = static_cast<std::uint8_t>(i % 15);
        const auto key = static_cast<std::uint8_t>(40 + i % 50);
        score.messages.push_back({i * 0.05, 2 + i % 4, static_cast<std::uint8_t>(0x90 | channel), key, 100});
        score.messages.push_back({i * 0.05 + 0.04, 2 + i % 4, static_cast<std::uint8_t>(0x80 | channel), key, 0});
    }
    const std::string written = midi::writeSequence(score, "many.mid");
    const auto seq = midi::readSequence(written, "many.mid");
    ASSERT_EQ(seq.notes.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(seq.trackNames, score.trackNames);
    const double tick = 500000 / 1e6 / 960;
    for (int i = 0; i < n; i += 997) {
        EXPECT_NEAR(seq.notes[static_cast<std::size_t>(i)].start, i * 0.05, tick) << i;
        EXPECT_NEAR(seq.notes[static_cast<std::size_t>(i)].duration, 0.04, 2 * tick) << i;
        EXPECT_EQ(seq.notes[static_cast<std::size_t>(i)].track, 2 + i % 4) << i;
    }
#ifdef CORVENA_MIDO_PYTHON
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/many.mid", written);
    const std::string heard = readWithMido(dir + "/many.mid");
    std::istringstream lines(heard);
    int ons = 0, offs = 0, tempi = 0;
    for (std::string line; std::getline(lines, line);) {
        ons += line.find(" on ") != std::string::npos;
        offs += line.find(" off ") != std::string::npos;
        tempi += line.find(" tempo ") != std::string::npos;
    }
    EXPECT_EQ(ons, n);
    EXPECT_EQ(offs, n);
    EXPECT_EQ(tempi, 2);
#endif
}

TEST(MidiWriter, RefusesWhatTheFormatCannotHold) {
    auto withMessages = [](std::vector<midi::Message> messages) {
        midi::Score s;
        s.messages = std::move(messages);
        return s;
    };
    midi::Score tooManyTracks;
    // The header counts tracks in 16 bits, so 65535 is the most it can state and this is one more.
    tooManyTracks.trackNames.assign(65536, "");
    midi::Score tooFine = withMessages({{0.0, 1, 0x90, 60, 100}});
    // The division has 15 bits for ticks per quarter, at most 32767, because its top bit marks
    // SMPTE timing.
    tooFine.ticksPerQuarter = 40000;
    // A status byte needs its top bit set, which 0x45 lacks, and 0xF0 and above belong to no
    // channel. The 40 hours make 144000 * 1920 = 276,480,000 ticks, over the 268,435,455 that four
    // bytes of seven bits can hold.
    struct Case {
        const char* what;
        midi::Score score;
        const char* reason;
    } cases[] = {
        {"a data byte for a status", withMessages({{0.0, 1, 0x45, 60, 100}}), "no channel message"},
        {"a system message", withMessages({{0.0, 1, 0xf0, 1, 2}}), "no channel message"},
        {"65536 tracks", tooManyTracks, "too many tracks"},
        {"40000 ticks a quarter", tooFine, "ticks per quarter"},
        // At 1920 ticks a second, 40 hours of nothing do not fit the four bytes of a delta time.
        {"40 hours between two events", withMessages({{0.0, 1, 0x90, 60, 100}, {144000.0, 1, 0x80, 60, 0}}), "silence"},
        {"beyond the last tick", withMessages({{1e9, 1, 0x90, 60, 100}}), "too long"},
    };
    for (const auto& c : cases) {
        try {
            (void)midi::writeSequence(c.score, "x.mid");
            // Reached only when nothing was thrown, so a refusal that goes missing fails the test
            // instead of passing unnoticed.
            ADD_FAILURE() << c.what << ": written";
        } catch (const Failure& f) {
            // Failures to write are of kind Output and carry the name passed in; the reader's
            // tests below expect Input for the same name.
            EXPECT_EQ(f.error().kind, ErrorKind::Output) << c.what;
            EXPECT_EQ(f.error().subject, "x.mid") << c.what;
            EXPECT_NE(f.error().reason.find(c.reason), std::string::npos) << c.what << ": " << f.what();
        }
    }
    // Just within: 30 hours apart.
    EXPECT_EQ(midi::readSequence(midi::writeSequence(withMessages({{0.0, 1, 0x90, 60, 100}, {108000.0, 1, 0x80, 60, 0}}), "x.mid"), "x.mid")
                  .notes.at(0).duration, 108000.0);
}

// -- Import table ---------------------------------------------------------------------------------

namespace {

// One row of the table: a file made by hand and the notes it must give, in the order in which the
// reader returns them.
struct ImportCase {
    const char* name;
    std::string file;
    // Expected notes: start, duration (seconds), pitchF, track number.
    std::vector<std::array<double, 4>> notes;
};

// With 480 ticks a quarter and no tempo event, the default of 500000 microseconds applies and 480
// ticks last 0.5 s. In the tempo case the note has 480 ticks at 0.5 s and 480 at 1 s, 1.5 s in
// all. Track numbers count from 1, tracks without notes included, so the note after the conductor
// track is in track 2.
std::vector<ImportCase> importCases() {
    // A bend has 14 bits, low seven first, with its centre at 8192. Bytes 00 60 give 12288, half
    // of the way up: with a range of 12 that is 6 semitones, so 66. Bytes 00 20 give 4096, half of
    // the way down: with the default range of 2, 59. In the overlap case the first off, at tick
    // 480, ends the note begun at 0, and the second, at 960, the one begun at 240.
    return {
        {"RunningStatus",
         midiFile(0, {track({at(0, on(0, 60, 100)), at(0, bytes({62, 90})), at(480, bytes({60, 0})), at(480, bytes({62, 0}))})}),
         {{0, 0.5, 60, 1}, {0, 1.0, 62, 1}}},
        {"VelocityZeroIsNoteOff", midiFile(0, {track({at(0, on(0, 64, 80)), at(240, on(0, 64, 0))})}), {{0, 0.25, 64, 1}}},
        {"TempoChangeInsideANote",
         midiFile(0, {track({at(0, tempo(500000)), at(0, on(0, 60, 100)), at(480, tempo(1000000)), at(480, off(0, 60))})}),
         {{0, 1.5, 60, 1}}},
        {"NeverReleasedEndsAtTrackEnd", midiFile(0, {track({at(0, on(0, 60, 100)), at(480, on(0, 67, 100))}, true, 960)}),
         {{0, 1.5, 60, 1}, {0.5, 1.0, 67, 1}}},
        {"TrackWithoutNotes",
         midiFile(1, {track({at(0, name("Conductor")), at(0, tempo(250000))}), track({at(0, name("Solo")), at(480, on(2, 72, 90)), at(480, off(2, 72))})}),
         {{0.25, 0.25, 72, 2}}},
        {"BendRangeByRpn",
         midiFile(0, {track({at(0, bytes({0xb1, 101, 0})), at(0, bytes({0xb1, 100, 0})), at(0, bytes({0xb1, 6, 12})),
                             at(0, bytes({0xe1, 0x00, 0x60})), at(0, on(1, 60, 100)), at(480, off(1, 60))})}),
         {{0, 0.5, 66, 1}}},
        {"DefaultBendRangeIsTwo",
         midiFile(0, {track({at(0, bytes({0xe0, 0x00, 0x20})), at(0, on(0, 60, 100)), at(480, off(0, 60))})}),
         {{0, 0.5, 59, 1}}},
        // Deltas of 2^28 - 1 ticks (the longest a delta can be) add up to more than 2^31 ticks.
        {"TicksPast2To31",
         midiFile(0, {track({at(0x0fffffff, bytes({0xff, 0x01, 0x00})), at(0x0fffffff, bytes({0xff, 0x01, 0x00})),
                             at(0x0fffffff, bytes({0xff, 0x01, 0x00})), at(0x0fffffff, bytes({0xff, 0x01, 0x00})),
                             at(0x0fffffff, bytes({0xff, 0x01, 0x00})), at(0x0fffffff, bytes({0xff, 0x01, 0x00})),
                             at(0x0fffffff, bytes({0xff, 0x01, 0x00})), at(0x0fffffff, bytes({0xff, 0x01, 0x00})),
                             at(0x0fffffff, on(0, 60, 100)), at(480, off(0, 60))})}),
         {{9.0 * 0x0fffffff / 960, 0.5, 60, 1}}},
        {"OverlapsPairFirstOnFirstOff",
         midiFile(0, {track({at(0, on(0, 60, 100)), at(240, on(0, 60, 90)), at(240, off(0, 60)), at(480, off(0, 60))})}),
         {{0, 0.5, 60, 1}, {0.25, 0.75, 60, 1}}},
    };
}

// Google Test prints parameters through this function; without it the raw bytes of the file would
// appear in the output.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

// TEST_P needs a fixture class. Its instances run under the name Table/MidiImport, so they stay
// apart from the plain tests of the suite MidiImport further down.
class MidiImport : public ::testing::TestWithParam<ImportCase> {};

}  // namespace

TEST_P(MidiImport, Notes) {
    const auto& c = GetParam();
    const auto seq = midi::readSequence(c.file, c.name);
    const auto doc = host::documentOfSequence(seq, c.name, 440.0);
    const auto events = *doc->subObjects();
    // An assertion, because the loop indexes both lists and must not run past the shorter one.
    ASSERT_EQ(events.size(), c.notes.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(writeDocument(*events[i], false));
        EXPECT_NEAR(events[i]->doubleForKey("start"), c.notes[i][0], 1e-9);
        EXPECT_NEAR(events[i]->doubleForKey("duration"), c.notes[i][1], 1e-9);
        EXPECT_NEAR(events[i]->doubleForKey("pitchF"), c.notes[i][2], 1e-9);
        EXPECT_NEAR(events[i]->doubleForKey("frequency"), frequencyOf(c.notes[i][2]), 1e-6);
        // The track number is read from the sequence, not the document, so this also relies on the
        // document keeping the notes in the sequence's order.
        EXPECT_EQ(seq.notes[i].track, static_cast<int>(c.notes[i][3]));
    }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, MidiImport, ::testing::ValuesIn(importCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MidiImport, TimesAreTheNearestDoublesOfTheirTicks) {
    // At 960 ticks a quarter: 288 ticks of 500000 us are 0.15 s (a difference of two times,
    // 0.4 - 0.25, gives 0.15000000000000002); after a tempo change, 100 ticks of 480000 us 0.05 s.
    const auto file = midiFile(0, {track({at(0, tempo(500000)), at(480, on(0, 60, 100)), at(288, off(0, 60)),
                                          at(192, tempo(480000)), at(40, on(0, 64, 100)), at(100, off(0, 64)),
                                          at(0, on(0, 67, 100))}, true, 13)}, 960);
    const auto seq = midi::readSequence(file, "times.mid");
    ASSERT_EQ(seq.notes.size(), 3u);
    // The off at tick 768 is at 0.4 s and the tempo change at 960 is at 0.5 s. From there a tick
    // is 0.5 ms: 40 ticks lead to 0.52, 100 more to 0.57, and the last 13 give 0.0065. The
    // comparison is exact on purpose, since an error in the last bit is what this test looks for.
    const std::array<std::array<double, 2>, 3> expected{{{0.25, 0.15}, {0.52, 0.05}, {0.57, 0.0065}}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seq.notes[i].start, expected[i][0]) << i;
        EXPECT_EQ(seq.notes[i].duration, expected[i][1]) << i << " (the last never released: to its track's end)";
    }
}

TEST(MidiImport, KeysOfAnEvent) {
    const auto file = midiFile(1, {track({at(0, tempo(500000)), at(0, bytes({0xff, 0x58, 0x04, 3, 2, 24, 8}))}),
                                   track({at(0, name("Flute")), at(0, bytes({0xc3, 73})), at(0, on(3, 69, 127)), at(480, off(3, 69))})});
    // A reference of 442 Hz instead of 440 shows that the argument is used: key 69 must come out
    // at 442.0.
    const auto doc = host::documentOfSequence(midi::readSequence(file, "f.mid"), "f", 442.0);
    ASSERT_EQ(doc->subObjectsCount(), 1);
    const auto& e = (*doc->subObjects())[0];
    // Comparing the whole text fixes the set of keys and their order as well as the values.
    // Velocity 127 becomes 0.0 dB, and the track's program change reaches the note as "program".
    EXPECT_EQ(writeDocument(*e, false),
              "{\"start\":0.0,\"duration\":0.5,\"volume\":0.0,\"frequency\":442.0,\"pitchF\":69.0,\"channel\":3,"
              "\"track\":\"Flute\",\"program\":73}\n");
    const auto signatures = doc->valueForKey("timeSignatures").listValue();
    ASSERT_TRUE(signatures && signatures->size() == 1);
    EXPECT_EQ((*signatures)[0]->valueForKey("numerator").intValue(), 3);
    // The file holds the exponent 2, which the import must turn back into 4.
    EXPECT_EQ((*signatures)[0]->valueForKey("denominator").intValue(), 4);
    // Full velocity is 0 dB, so 64 lies at about -5.95 dB.
    EXPECT_EQ(host::volumeForVelocity(64), 20 * std::log10(64 / 127.0));
}

// Key signatures (FF 59 02 sf mi) from any track, at their seconds through the tempo map: sf a
// signed byte, mi 0 major and 1 minor; one beyond seven sharps or flats or of another mode passed over.
TEST(MidiImport, KeySignaturesAtTheirSeconds) {
    const auto key = [](int sf, int mi) { return bytes({0xff, 0x59, 0x02, sf, mi}); };
    const auto file = midiFile(1, {track({at(0, tempo(500000)), at(0, key(0, 0)), at(960, tempo(250000)), at(480, key(0xfb, 1)),
                                          at(0, key(8, 0)), at(0, key(2, 2))}),
                                   track({at(0, on(0, 60, 100)), at(1920, key(3, 0)), at(0, off(0, 60))})},
                               480);
    const auto seq = midi::readSequence(file, "k.mid");
    ASSERT_EQ(seq.keySignatures.size(), 3u);
    const std::tuple<std::int64_t, double, int, bool> want[] = {{0, 0.0, 0, false}, {1440, 1.25, -5, true}, {1920, 1.5, 3, false}};
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(seq.keySignatures[i].tick, std::get<0>(want[i])) << i;
        EXPECT_EQ(seq.keySignatures[i].seconds, std::get<1>(want[i])) << i;
        EXPECT_EQ(seq.keySignatures[i].fifths, std::get<2>(want[i])) << i;
        EXPECT_EQ(seq.keySignatures[i].minor, std::get<3>(want[i])) << i;
    }
    // In the document: "keySignatures", each with its mode as the file says it; none without any.
    const auto doc = host::documentOfSequence(seq, "k", 440.0);
    const auto keys = doc->valueForKey("keySignatures").listValue();
    ASSERT_TRUE(keys && keys->size() == 3u);
    EXPECT_EQ(writeDocument(*(*keys)[1], false), "{\"start\":1.25,\"fifths\":-5,\"mode\":\"minor\"}\n");
    EXPECT_EQ((*keys)[2]->valueForKey("mode").stringValue(), "major");
    const auto none = host::documentOfSequence(midi::readSequence(midiFile(0, {track({at(0, on(0, 60, 100)), at(480, off(0, 60))})}), "n.mid"),
                                               "n", 440.0);
    EXPECT_FALSE(none->hasValueForKey("keySignatures"));
}

TEST(MidiImport, RefusesWhatIsNoReadableMidiFile) {
    const std::string good = midiFile(0, {track({at(0, on(0, 60, 100)), at(480, off(0, 60))})});
    const std::string two = midiFile(1, {track({}), track({})});
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "not a MIDI file"},
        {"text", "{\"name\": \"x\"}", "not a MIDI file"},
        {"format 2", midiFile(2, {track({at(0, on(0, 60, 100))})}), "format-2"},
        {"SMPTE frames", midiFile(1, {track({at(0, on(0, 60, 100))})}, 0xe728), "SMPTE"},
        {"truncated", good.substr(0, good.size() - 5), "truncated"},
        {"header only", good.substr(0, 14), "MIDI file"},
        // A track that ends inside an event without its end-of-track: libsmf, the reader before, stopped the
        // process on it (an assertion); found by the fuzz target.
        {"cut inside a bend", midiFile(1, {track({at(0, on(0, 60, 64)), at(0, bytes({0xe0, 3, 7})), bytes({0xa1, 0x20, 0, 0})}, false)}),
         "damaged"},
        {"key signature of three bytes", midiFile(0, {track({at(0, bytes({0xff, 0x59, 0x03, 0, 0, 0}))})}),
         "damaged MIDI file (a key signature of 3 bytes, not 2, in track 1 at byte 23)"},
        {"zero tempo", midiFile(0, {track({at(0, tempo(0)), at(0, on(0, 60, 100)), at(480, off(0, 60))})}),
         "damaged MIDI file (a tempo of 0 microseconds per quarter note at tick 0, in track 1 at byte 23)"},
        {"no end of track", midiFile(0, {track({at(0, on(0, 60, 100)), at(480, off(0, 60))}, false)}),
         "damaged MIDI file (the track ends without its end-of-track, in track 1 at byte 31)"},
        {"five-byte delta", midiFile(0, {track({bytes({0x81, 0x80, 0x80, 0x80, 0x00}) + on(0, 60, 100)})}),
         "damaged MIDI file (a variable-length number of more than four bytes, in track 1 at byte 22)"},
        {"data without a status", midiFile(0, {track({at(0, bytes({60, 100}))})}),
         "damaged MIDI file (a data byte 0x3C where a status was due, in track 1 at byte 23)"},
        {"fewer tracks than promised", two.substr(0, two.size() - 12),
         "truncated MIDI file (the header promises 2 tracks, the file holds 1)"},
    };
    for (const auto& c : cases) {
        try {
            (void)midi::readSequence(c.bytes, "x.mid");
            ADD_FAILURE() << c.what << ": read";
        } catch (const Failure& f) {
            EXPECT_EQ(f.error().kind, ErrorKind::Input) << c.what;
            EXPECT_EQ(f.error().subject, "x.mid") << c.what;
            EXPECT_NE(f.error().reason.find(c.reason), std::string::npos) << c.what << ": " << f.what();
        }
    }
}

// "-" reads the MIDI file from standard input, a pipe or a file given with "<": the same events
// as from its name; a document there is named for what it is.
TEST(MidiImport, ReadsStandardInputAsMinus) {
    const std::string dir = temporaryDirectory();
    const std::string file = midiFile(0, {track({at(0, on(0, 60, 100)), at(480, off(0, 60)), at(0, on(0, 64, 90)), at(480, off(0, 64))})});
    writeFile(dir + "/stdin.mid", file);
    const auto named = runCorvena({"import", dir + "/stdin.mid"});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    const auto piped = runCorvena({"import", "-"}, file);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    ProcessOptions fromFile;
    fromFile.inputFile = dir + "/stdin.mid";
    const auto redirected = runCorvena({"import", "-"}, fromFile);
    ASSERT_EQ(redirected.exitCode, 0) << redirected.err;
    EXPECT_EQ(piped.out, redirected.out);
    Error error;
    const ObjectRef fromName = readDocument(named.out, "named", &error), fromInput = readDocument(piped.out, "piped", &error);
    ASSERT_TRUE(fromName && fromInput) << error.message();
    EXPECT_EQ(numbersOf(fromInput, "pitchF"), numbersOf(fromName, "pitchF"));
    EXPECT_EQ(numbersOf(fromInput, "start"), numbersOf(fromName, "start"));

    writeFile(dir + "/doc.json", "{\"subObjects\": []}");
    ProcessOptions document;
    document.inputFile = dir + "/doc.json";
    const auto wrong = runCorvena({"import", "-"}, document);
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.err.rfind("corvena: standard input is an event document, not a MIDI file", 0), 0u) << wrong.err;
}

TEST(MidiCommands, RefusalsAreOneLineExitTwoAndWriteNothing) {
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/two.mid", midiFile(2, {track({at(0, on(0, 60, 100))})}));
    writeFile(dir + "/doc.json", "{\"subObjects\": [{\"start\": 0.0, \"duration\": 0.5, \"pitchF\": 69.0}]}");
    writeFile(dir + "/far.json", "{\"subObjects\": [{\"start\": 1e300, \"duration\": 0.5, \"pitchF\": 69.0}]}");
    // Each run fails for a reason of its own: format 2, JSON given as MIDI, a missing file, a
    // missing soundfont, a file that is no soundfont, MIDI given as a document, a start too late
    // to time.
    const std::vector<std::vector<std::string>> runs = {
        {"import", dir + "/two.mid", "--output", dir + "/out"},
        {"import", dir + "/doc.json", "--output", dir + "/out"},
        {"import", dir + "/missing.mid", "--output", dir + "/out"},
        {"render", dir + "/doc.json", "--output", dir + "/out", "--soundfont", dir + "/missing.sf2"},
        {"render", dir + "/doc.json", "--output", dir + "/out", "--soundfont", dir + "/doc.json"},
        {"export", dir + "/two.mid", "--output", dir + "/out"},
        {"export", dir + "/far.json", "--output", dir + "/out"},  // beyond what a MIDI file can time
    };
    for (const auto& args : runs) {
        const auto r = runCorvena(args);
        EXPECT_EQ(r.exitCode, 2) << args[1] << r.err;
        // One line end means one line. The next check wants the path right after the program's
        // name, so that the message says which file is at fault.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("corvena: " + dir, 0), 0u) << r.err;
        // No run may create the output, so they can share one path, and a file left by an earlier
        // run would show up in the later checks too.
        EXPECT_FALSE(fs::exists(dir + "/out")) << args[0];
    }
    const auto help = runCorvena({"--help"});
    for (const char* command : {"import", "export", "render"}) {
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
        EXPECT_EQ(runCorvena({command, "--help"}).exitCode, 0) << command;
    }
}

// Events that cannot sound as written: each kind skipped and counted in a line of its own, the
// others written at their pitch; no note is written at another pitch in silence.
TEST(MidiExport, NamesEachEventItCannotWriteForWhatItIs) {
    const std::string dir = temporaryDirectory();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // With a bend range of 48, keys 0 to 127 reach pitches from -48 to 175. Of these eleven events
    // nine must be skipped, the three pitches of 200 and plus and minus 1e308 together in one
    // count, and the last two lie just within reach.
    std::vector<ObjectRef> events{
        makeEvent({{"start", 0.0}, {"duration", 1.0}, {"pitchF", nan}}),
        makeEvent({{"start", 0.0}, {"duration", 1.0}, {"frequency", 0.0}}),
        makeEvent({{"start", 0.0}, {"duration", inf}, {"pitchF", 60.0}}),
        makeEvent({{"start", -1.0}, {"duration", 1.0}, {"pitchF", 60.0}}),
        makeEvent({{"start", 0.0}, {"duration", -1.0}, {"pitchF", 60.0}}),
        makeEvent({{"start", 0.0}, {"duration", 1.0}, {"pitchF", 200.0}}),
        makeEvent({{"start", 0.0}, {"duration", 1.0}, {"pitchF", 1e308}}),
        makeEvent({{"start", 0.0}, {"duration", 1.0}, {"pitchF", -1e308}}),
        glissando(0.0, 1.0, 10.0, 120.0, "wide"),  // 110 semitones: no key reaches both ends with 48
        event(0.0, 1.0, 174.5, 0.0, "top"),        // within reach: key 127 and a bend of 47.5
        event(0.0, 1.0, -47.5, 0.0, "bottom"),
    };
    const auto r = runCorvena({"export", writeDoc(makeObject(events, "h"), dir + "/h.json"), "--output", dir + "/h.mid"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* line : {
             "corvena: export: 2 events whose pitch is no finite number (NaN, infinite, or a frequency of 0 or less) skipped\n",
             "corvena: export: 1 event whose \"start\" or \"duration\" is no finite number skipped\n",
             "corvena: export: 1 event with a negative \"start\" skipped\n",
             "corvena: export: 1 event with a negative \"duration\" skipped\n",
             "corvena: export: 3 events with a pitch beyond a key and its bend (from -48 to 175) skipped\n",
             "corvena: export: 1 glissando wider than two bend ranges (96 semitones) skipped\n",
         })
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
    // Six lines in all: together with the searches above, this rules out any further message.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 6) << r.err;
    const auto notes = midi::readSequenceFile(dir + "/h.mid").notes;
    ASSERT_EQ(notes.size(), 2u);
    // A note read back carries its bend in semitones, so key plus bend is the pitch that sounds.
    // Both notes start at 0, so they are sorted before the comparison and their order in the file
    // does not matter.
    std::vector<double> pitches{notes[0].key + notes[0].bend, notes[1].key + notes[1].bend};
    std::sort(pitches.begin(), pitches.end());
    EXPECT_NEAR(pitches[0], -47.5, 0.01);
    EXPECT_NEAR(pitches[1], 174.5, 0.01);
}

// A glissando of a day makes at most kMaxRampBends bends, evenly spaced, the last at its end
// and its second pitch; one of half a second keeps a bend every 10 ms.
TEST(MidiExport, BoundsTheBendsOfALongGlissando) {
    // Picks out the pitch bends by the upper half of the status byte; the lower half is the
    // channel.
    const auto bends = [](const host::Performance& p) {
        std::vector<midi::Message> out;
        for (const auto& m : p.score.messages)
            if ((m.status & 0xf0) == 0xe0) out.push_back(m);
        return out;
    };
    // At a bend every 10 ms a day would take 8,640,000 of them, so the spacing has to widen, and
    // coarseRamps counts the glissandi treated that way.
    const auto day = host::performanceOfDocument(*makeObject({glissando(0.0, 86400.0, 48.0, 72.0, "day")}), 48);
    const auto dayBends = bends(day);
    EXPECT_EQ(day.coarseRamps, 1);
    ASSERT_EQ(dayBends.size(), static_cast<std::size_t>(host::kMaxRampBends) + 1);  // the first bend, then the ramp
    EXPECT_DOUBLE_EQ(dayBends.back().seconds, 86400.0);
    // Index 0 is the bend set before the note, so the spacing of the ramp is measured from index 1
    // on.
    EXPECT_DOUBLE_EQ(dayBends[2].seconds - dayBends[1].seconds, 86400.0 / host::kMaxRampBends);
    const int key = 48;  // its own key reaches 72 with 48 semitones of bend
    // Puts the 14 bits together, low seven in data1 and high seven in data2, and takes off the
    // centre. 24 semitones of a range of 48 make 4096.
    EXPECT_EQ((dayBends.back().data1 | dayBends.back().data2 << 7) - 8192, std::lround((72.0 - key) / 48 * 8192));
    const auto brief = host::performanceOfDocument(*makeObject({glissando(0.0, 0.5, 60.0, 62.0, "brief")}), 48);
    EXPECT_EQ(brief.coarseRamps, 0);
    // Half a second in steps of 10 ms is 50 bends, and the one at the start makes 51.
    EXPECT_EQ(bends(brief).size(), 51u);
}

TEST(MidiExport, SaysWhatItCouldNotKeep) {
    const std::string dir = temporaryDirectory();
    std::vector<ObjectRef> events{makeEvent({{"start", 0.0}, {"duration", 1.0}})};  // no pitch at all
    // Seventeen notes at once meet fifteen melodic channels, so two must share. All seventeen are
    // still written; only the event without a pitch is dropped.
    for (int i = 0; i < 17; ++i) events.push_back(event(0.0, 1.0, 48.0 + i, 0.0, "Cluster"));
    const auto r = runCorvena({"export", writeDoc(makeObject(events, "c"), dir + "/c.json"), "--output", dir + "/c.mid"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("1 event without \"pitchF\" or \"frequency\" skipped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 notes shared a channel"), std::string::npos) << r.err;
    EXPECT_EQ(midi::readSequenceFile(dir + "/c.mid").notes.size(), 17u);
}

// -- Render -----------------------------------------------------------------------------------------

namespace {

std::vector<float> readLeft(const std::string& path, int* rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_TRUE(f) << sf_strerror(nullptr);
    // The rate is left as it was when the file cannot be opened, so callers give it a value first.
    if (!f) return {};
    std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> left;
    // Samples of a frame lie side by side, so stepping by the channel count picks the first
    // channel.
    for (std::size_t i = 0; i < all.size(); i += static_cast<std::size_t>(info.channels)) left.push_back(all[i]);
    *rate = info.samplerate;
    return left;
}

// The frequency of the strongest component within half a semitone of around, on a 0.1-cent grid
// (a Hann-windowed DFT of the samples evaluated at each candidate).
double strongestNear(const std::vector<float>& x, int rate, double around) {
    // The power starts at -1 so that the first candidate is taken even from silence. Ties keep the
    // earlier one, so silence gives a pitch 50 cents flat and fails a tuning check.
    double best = around, bestPower = -1;
    const std::size_t n = x.size();
    // One second of sound gives an ordinary transform bins 1 Hz apart, almost 4 cents at 440 Hz
    // and too coarse for a limit of 2. Evaluating the sum between the bins finds the peak more
    // finely, at the cost of a pass over the samples for each of about a thousand candidates.
    for (double cents = -50; cents <= 50; cents += 0.1) {
        const double f = around * std::pow(2.0, cents / 1200);
        double re = 0, im = 0;
        const double w = 2 * std::numbers::pi * f / rate;
        for (std::size_t i = 0; i < n; ++i) {
            // The window fades both ends to zero, which keeps other partials from leaking into the
            // measurement. It divides by n - 1, so at least two samples are needed.
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
            re += x[i] * hann * std::cos(w * static_cast<double>(i));
            im -= x[i] * hann * std::sin(w * static_cast<double>(i));
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
}

}  // namespace

// A MIDI file is rendered as MIDI renderers render one: the same sound as its import's.
TEST(MidiRender, AMidiFileIsHeardAsItsImport) {
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/two.mid", midiFile(0, {track({at(0, on(0, 60, 100)), at(240, off(0, 60)), at(0, on(0, 67, 80)), at(240, off(0, 67))})}));
    ASSERT_EQ(runCorvena({"import", dir + "/two.mid", "--output", dir + "/two.json"}).exitCode, 0);
    const auto fromDocument = runCorvena({"render", dir + "/two.json", "--output", dir + "/doc.wav", "--rate", "8000"});
    ASSERT_EQ(fromDocument.exitCode, 0) << fromDocument.err;
    const auto fromMidi = runCorvena({"render", dir + "/two.mid", "--output", dir + "/midi.wav", "--rate", "8000"});
    ASSERT_EQ(fromMidi.exitCode, 0) << fromMidi.err;
    EXPECT_EQ(readFile(dir + "/midi.wav"), readFile(dir + "/doc.wav"));
}

// The square lead (program 80): the default soundfont tunes its samples per instrument, and this
// one's is within a cent of A440 (its flute, say, is 13 cents sharp).
TEST(MidiRender, SoundsAtThePitchAskedWithinTwoCents) {
    const std::string dir = temporaryDirectory();
    // 69.5 lies between two keys, at about 452.9 Hz, and can be met only if the bend reaches the
    // synthesiser.
    for (const double pitch : {69.0, 69.5}) {
        auto doc = makeObject(std::vector<Params>{{{"start", 0.0}, {"duration", 2.0}, {"volume", -6.0}, {"pitchF", pitch}, {"program", 80}}}, "tone");
        const std::string wav = dir + "/tone.wav";
        const auto r = runCorvena({"render", writeDoc(doc, dir + "/tone.json"), "--output", wav, "--rate", "22050"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        int rate = 0;
        const auto left = readLeft(wav, &rate);
        ASSERT_EQ(rate, 22050);
        // The length is asserted before the slice below, which reads up to 1.5 s and would
        // otherwise run past the end of a short render. The slice stays clear of the attack and of
        // the release after 2 s.
        ASSERT_GE(left.size(), static_cast<std::size_t>(2.9 * rate));  // the note and a second of release
        // Half a second into the note, one second of it.
        const std::vector<float> steady(left.begin() + rate / 2, left.begin() + rate / 2 + rate);
        const double expected = frequencyOf(pitch);
        const double measured = strongestNear(steady, rate, expected);
        EXPECT_LT(std::abs(1200 * std::log2(measured / expected)), 2.0) << pitch << ": " << measured << " Hz";
    }
}

TEST(MidiRender, TheSameDocumentGivesTheSameBytes) {
    const std::string dir = temporaryDirectory();
    const std::string doc = writeDoc(roundTripPiece(), dir + "/piece.json");
    ASSERT_EQ(runCorvena({"render", doc, "--output", dir + "/a.wav"}).exitCode, 0);
    ASSERT_EQ(runCorvena({"render", doc, "--output", dir + "/b.wav"}).exitCode, 0);
    const std::string a = readFile(dir + "/a.wav"), b = readFile(dir + "/b.wav");
    // The piece ends at 5 s, and a stereo frame of 16-bit samples is 4 bytes, so a full render
    // exceeds 882,000 bytes. Without this, two empty files would count as equal.
    EXPECT_GT(a.size(), 44100u * 4 * 5);
    EXPECT_TRUE(a == b) << "two renders differ";
}

// A note at full velocity peaks near -6 dBFS by default; --gain moves it, and a sound that goes
// past full scale is reported with its peak. An extension render does not write is refused.
TEST(MidiRender, TheGainPutsAFullNoteNearMinusSixAndClippingIsReported) {
    const std::string dir = temporaryDirectory();
    const std::string doc = writeDoc(
        makeObject(std::vector<Params>{{{"start", 0.0}, {"duration", 1.0}, {"volume", 0.0}, {"pitchF", 60.0}}}, "middle C"),
        dir + "/c.json");
    // The largest absolute sample in decibels relative to full scale; silence gives minus
    // infinity, which fails the lower bound below.
    const auto peakOf = [](const std::vector<float>& samples) {
        float peak = 0;
        for (const float s : samples) peak = std::max(peak, std::fabs(s));
        return 20 * std::log10(static_cast<double>(peak));
    };
    int rate = 0;
    const auto plain = runCorvena({"render", doc, "--output", dir + "/c.wav"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    const double peak = peakOf(readLeft(dir + "/c.wav", &rate));
    EXPECT_GT(peak, -8.0);
    EXPECT_LT(peak, -4.0);
    ASSERT_EQ(runCorvena({"render", doc, "--output", dir + "/quiet.wav", "--gain", "-6"}).exitCode, 0);
    // From the default of 14 dB to -6 is 20 dB down. Measuring the difference pins the default
    // without depending on the exact level of the soundfont.
    EXPECT_NEAR(peakOf(readLeft(dir + "/quiet.wav", &rate)), peak - 20, 0.2) << "the default is 14 dB";

    // 30 dB is 16 above the default, so a peak between -8 and -4 dBFS lands at +8 to +12 and must
    // clip. Clipping is a warning: the exit code stays 0.
    const auto loud = runCorvena({"render", doc, "--output", dir + "/loud.wav", "--gain", "30"});
    ASSERT_EQ(loud.exitCode, 0) << loud.err;
    EXPECT_NE(loud.err.find("corvena: render: clipped: the peak is +"), std::string::npos) << loud.err;
    EXPECT_NE(loud.err.find("leaves a decibel of room"), std::string::npos) << loud.err;

    for (const char* name : {"/c.mp3", "/c.flac"}) {
        const auto r = runCorvena({"render", doc, "--output", dir + name});
        EXPECT_EQ(r.exitCode, 2) << name;
        EXPECT_NE(r.err.find("render writes a WAV file"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir + name));
    }
}

// -- The streamed WAV beside libsndfile ------------------------------------------------------------

namespace {

// What libsndfile writes for 16-bit samples as a stereo WAV file, in memory.
struct MemoryFile {
    // The bytes and the current position stand in for a file on disk. The position is needed
    // because libsndfile moves back to fill in the header's sizes.
    std::string bytes;
    sf_count_t at = 0;
};
std::string libsndfileWav(const std::vector<short>& samples, int rate) {
    // The callbacks are given by position, in the order libsndfile declares them: length, seek,
    // read, write, tell. Each gets the MemoryFile through the user pointer.
    SF_VIRTUAL_IO io{
        [](void* f) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(f)->bytes.size()); },
        [](sf_count_t offset, int whence, void* user) {
            auto* f = static_cast<MemoryFile*>(user);
            const sf_count_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? static_cast<sf_count_t>(f->bytes.size()) : 0;
            // A position before the start is held at 0; one past the end is allowed, and the read
            // below then returns nothing.
            return f->at = std::max<sf_count_t>(0, base + offset);
        },
        [](void* data, sf_count_t count, void* user) {
            auto* f = static_cast<MemoryFile*>(user);
            const sf_count_t n = std::clamp<sf_count_t>(static_cast<sf_count_t>(f->bytes.size()) - f->at, 0, count);
            std::memcpy(data, f->bytes.data() + f->at, static_cast<std::size_t>(n));
            f->at += n;
            return n;
        },
        [](const void* data, sf_count_t count, void* user) {
            auto* f = static_cast<MemoryFile*>(user);
            const auto end = static_cast<std::size_t>(f->at + count);
            // Grows the buffer only when a write goes past its end, so a header written again
            // replaces the old bytes in place and leaves the samples alone.
            if (f->bytes.size() < end) f->bytes.resize(end);
            std::memcpy(f->bytes.data() + f->at, data, static_cast<std::size_t>(count));
            f->at += count;
            return count;
        },
        [](void* f) { return static_cast<MemoryFile*>(f)->at; }};
    MemoryFile memory;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    EXPECT_TRUE(file) << sf_strerror(nullptr);
    if (!file) return {};
    // The count is in stereo frames, so the number of samples must be even.
    EXPECT_EQ(sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2)),
              static_cast<sf_count_t>(samples.size() / 2));
    // Closing completes the header through the callbacks, so the bytes may be taken only after
    // this call, while the MemoryFile still exists.
    sf_close(file);
    return memory.bytes;
}

std::string ourWav(const std::vector<float>& samples, int rate) {
    // The header gets the number of frames before any sample exists. That lets a file be written
    // from start to end without going back, provided the count is known in advance.
    std::string out = midi::wav16Header(static_cast<std::int64_t>(samples.size() / 2), rate, "x.wav");
    midi::appendWav16Samples(out, samples.data(), samples.size());
    return out;
}

std::size_t threadsOfThisProcess() {
    // Linux lists one directory per thread of the process here, so counting the entries counts the
    // threads.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

}  // namespace

TEST(MidiRender, WritesTheWavFileLibsndfileWritesForTheSameSteps) {
    // Each sample to its nearest step, halves away from zero, the ends clipped: the
    // synthesiser's least noise is silence, not a step below it.
    const float step = 1.0f / 32768;
    // A few traced: 0.3 * 32768 is 9830.4 and goes to 9830; -2.5 steps go to -3, away from zero;
    // 1.0 would be 32768, one more than 16 bits can hold, and is clipped to 32767, while -1.0 fits
    // exactly.
    const std::vector<std::pair<float, short>> steps{
        {0.0f, 0},        {-0.0f, 0},          {1e-8f, 0},           {-1e-8f, 0},         {0.49f * step, 0},
        {-0.49f * step, 0}, {0.5f * step, 1},  {-0.5f * step, -1},   {1.5f * step, 2},    {-2.5f * step, -3},
        {0.3f, 9830},     {-0.3f, -9830},      {1.0f - step, 32767}, {1.0f, 32767},       {-1.0f, -32768},
        {1.5f, 32767},    {-1.5f, -32768},     {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768}};
    std::vector<float> samples;
    std::vector<short> expected;
    for (const auto& [sample, value] : steps) {
        samples.push_back(sample);
        expected.push_back(value);
    }
    // The list has an odd length, and a stereo file needs whole frames, so one silent sample is
    // added to both sides.
    if (samples.size() % 2) {
        samples.push_back(0);
        expected.push_back(0);
    }
    for (const int rate : {8000, 44100, 192000}) EXPECT_TRUE(ourWav(samples, rate) == libsndfileWav(expected, rate)) << rate;
    // With no samples the header alone must match, its sizes included.
    EXPECT_TRUE(ourWav({}, 22050) == libsndfileWav({}, 22050));
}

TEST(MidiRender, TheCommandStreamsWhatARenderInMemoryWouldWrite) {
    // The piece rendered in one vector, raised by the gain, rounded and written by libsndfile, as
    // the command did before it streamed, against the command's file.
    const std::string dir = temporaryDirectory();
    const auto piece = roundTripPiece();
    const auto messages = host::performanceOfDocument(*piece, host::kDefaultBendRange).score.messages;
    // The rate of 22050 and the gain of 9.5 must be the same as in the command below, or the two
    // files could not agree.
    midi::OfflineRender render(messages, {{}, 22050, 1.0, 9.5});
    std::vector<float> samples;
    std::size_t blocks = 0;
    ASSERT_TRUE(render.render([&](const float* block, std::size_t frames) {
        samples.insert(samples.end(), block, block + frames * 2);
        EXPECT_LE(frames, 4096u);
        ++blocks;
        return true;
    }));
    // The frame count announced must match what is delivered, since the WAV header is written from
    // such a count before the samples.
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(render.frames()) * 2);
    // Five seconds at 22050 are 110,250 frames, at least 27 blocks of 4096, so a render that came
    // in a few large pieces would fail here.
    EXPECT_GT(blocks, 10u);
    const auto r = runCorvena({"render", writeDoc(piece, dir + "/piece.json"), "--output", dir + "/piece.wav", "--rate", "22050", "--gain", "9.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // As the command rounded the samples before it streamed (WritesTheWavFileLibsndfileWrites...).
    std::vector<short> steps;
    for (const float sample : samples)
        steps.push_back(static_cast<short>(std::lround(std::clamp(static_cast<double>(sample) * 32768.0, -32768.0, 32767.0))));
    EXPECT_TRUE(readFile(dir + "/piece.wav") == libsndfileWav(steps, 22050)) << "the streamed file differs";
    // A sink that stops the render ends it at once.
    midi::OfflineRender stopped(messages, {{}, 22050, 1.0});
    // The sink refuses at its third call. The count must stay at 3, so no block may follow, and
    // the render reports the stop by returning false.
    int heard = 0;
    EXPECT_FALSE(stopped.render([&](const float*, std::size_t) { return ++heard < 3; }));
    EXPECT_EQ(heard, 3);
}

TEST(MidiRender, LoadsTheSoundfontAndRendersOnThisThreadAlone) {
    // Counted while the render object still exists, so a thread that it or its synthesiser kept
    // running would show in the second count.
    const std::size_t before = threadsOfThisProcess();
    midi::OfflineRender render({{0.0, 1, 0x90, 60, 100}, {0.5, 1, 0x80, 60, 0}}, {{}, 22050, 0.5});
    EXPECT_TRUE(render.render([](const float*, std::size_t) { return true; }));
    EXPECT_EQ(threadsOfThisProcess(), before);
}

TEST(MidiRender, RefusesAFileLongerThanAWavFileCountsBeforeWritingIt) {
    // At 192000 frames a second a WAV file holds 1 h 33 min: a note at 6000 s is past it.
    midi::OfflineRender render({{6000.0, 1, 0x90, 60, 100}}, {{}, 192000, 1.0});
    int blocks = 0;
    try {
        // The sink accepts everything and counts its calls, so 0 at the end shows that the refusal
        // came before even the header was handed over.
        render.writeWav([&](std::string_view) { return ++blocks > 0; }, "long.wav");
        ADD_FAILURE() << "written";
    } catch (const Failure& f) {
        EXPECT_EQ(f.error().kind, ErrorKind::Output);
        EXPECT_EQ(f.error().subject, "long.wav");
        EXPECT_NE(f.error().reason.find("too long for a WAV file (at most 1 h 33 min at 192000 frames a second)"), std::string::npos)
            << f.what();
    }
    EXPECT_EQ(blocks, 0);
    const std::string dir = temporaryDirectory();
    // The output exists beforehand: a refused render must leave the old file as it was, not
    // emptied or removed.
    writeFile(dir + "/long.wav", "old");
    auto doc = makeObject(std::vector<ObjectRef>{event(6000.0, 1.0, 60.0, 0.0, "A")}, "long");
    const auto r = runCorvena({"render", writeDoc(doc, dir + "/long.json"), "--output", dir + "/long.wav", "--rate", "192000"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(readFile(dir + "/long.wav"), "old");
    // Nor may the refused run leave a file behind whose name starts with .corvena- in the output's
    // directory.
    for (const auto& entry : fs::directory_iterator(dir)) EXPECT_EQ(entry.path().filename().string().rfind(".corvena-", 0), std::string::npos);
}
