// MPE: export --mpe writes a lower zone (the configuration message, the bend ranges, one
// sounding note a member), and import reads an MPE file's zones back, every note with its own bend.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"
#include "media/MidiPerformance.h"
#include "platform/midi/MidiFile.h"
#include "platform/core/Error.h"
#include "MidiBytes.h"

using namespace corvena;
using namespace corvena::test;

namespace {

double frequencyOf(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

ObjectRef note(double start, double duration, double pitch, int program = 0) {
    return makeEvent({{"start", start}, {"duration", duration}, {"volume", -6.0}, {"frequency", frequencyOf(pitch)},
                      {"pitchF", pitch}, {"program", program}, {"track", "Part"}});
}
ObjectRef slide(double start, double duration, double from, double to) {
    return makeEvent({{"start", start}, {"duration", duration}, {"volume", -6.0}, {"frequency", frequencyOf(from)},
                      {"frequencyB", frequencyOf(to)}, {"glissandoDirection", to > from ? 1 : 0}, {"pitchF", from},
                      {"track", "Part"}});
}

// A chord of quarter and 31-tone pitches, a slide across it, and a note on the drums' channel.
ObjectRef mpePiece() {
    const double step31 = 12.0 / 31.0;
    auto drum = note(2.0, 0.25, 38.0);
    drum->setValueForKey(Value(9), "channel");
    return makeObject(std::vector<ObjectRef>{note(0.0, 1.0, 60.25, 5), note(0.0, 1.0, 60.0 + 10 * step31, 5),
                                             note(0.0, 1.0, 67.5, 5), slide(0.5, 1.0, 48.0, 84.5), drum},
                      "Piece");
}

using Controls = std::vector<std::pair<int, int>>;  // (controller, value) in order

// Per channel, the controllers set at time 0, in order.
std::map<int, Controls> controlsAtZero(const midi::Score& score) {
    std::map<int, Controls> out;
    for (const auto& m : score.messages)
        if (m.seconds == 0 && (m.status & 0xf0) == 0xb0) out[m.status & 0x0f].emplace_back(m.data1, m.data2);
    return out;
}

Controls rpn0(int semitones) { return {{101, 0}, {100, 0}, {6, semitones}, {38, 0}, {101, 127}, {100, 127}}; }

// Hand-made files, byte by byte.
// A format-0 file at 480 ticks a quarter (120 a minute: a tick is 1/960 s) of one track.
std::string fileOf(const std::vector<std::pair<std::uint32_t, std::string>>& events) {
    std::string body;
    for (const auto& [delta, message] : events) body += vlq(delta) + message;
    body += vlq(0) + bytes({0xff, 0x2f, 0x00});
    return "MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(480, 2) + "MTrk" + be(static_cast<std::uint32_t>(body.size()), 4) + body;
}
std::string cc(int ch, int controller, int value) { return bytes({0xb0 | ch, controller, value}); }
std::string bend(int ch, int value) { return bytes({0xe0 | ch, value & 0x7f, value >> 7}); }
// Messages one after another, no time between (each but the first with its delta of 0).
std::string then(std::initializer_list<std::string> messages) {
    std::string out;
    for (const auto& m : messages) out += (out.empty() ? "" : vlq(0)) + m;
    return out;
}
std::string mcm(int manager, int members) { return then({cc(manager, 101, 0), cc(manager, 100, 6), cc(manager, 6, members)}); }

}  // namespace

TEST(MidiMpe, ExportWritesALowerZoneWithItsBendRangesAndOneNoteAMember) {
    const auto p = host::performanceOfDocument(*mpePiece(), host::kDefaultBendRange, host::ChannelMapping::Mpe);
    const auto controls = controlsAtZero(p.score);
    // The manager: the configuration message (RPN 6, fifteen members) first, then its range of 2.
    Controls manager = {{101, 0}, {100, 6}, {6, 15}};
    for (const auto& c : rpn0(2)) manager.push_back(c);
    EXPECT_EQ(controls.at(0), manager);
    for (int ch = 1; ch < 16; ++ch) EXPECT_EQ(controls.at(ch), rpn0(48)) << "member channel " << ch + 1;
    // The configuration message comes before any member's range, which it would reset.
    const auto firstOfChannel = [&](int ch) {
        return std::find_if(p.score.messages.begin(), p.score.messages.end(),
                            [ch](const midi::Message& m) { return (m.status & 0x0f) == ch; });
    };
    for (int ch = 1; ch < 16; ++ch) EXPECT_LT(firstOfChannel(0), firstOfChannel(ch));

    // Notes only on members, the drum note too, each on a channel no other sounding note holds;
    // the programs on the manager, the zone's, as they change.
    std::set<int> sounding;
    std::vector<int> programs;
    int notes = 0;
    for (const auto& m : p.score.messages) {
        const int kind = m.status & 0xf0, ch = m.status & 0x0f;
        if (kind == 0x90) {
            ++notes;
            EXPECT_NE(ch, 0);
            EXPECT_TRUE(sounding.insert(ch).second) << "two notes at once on channel " << ch + 1;
        } else if (kind == 0x80) {
            sounding.erase(ch);
        } else if (kind == 0xc0) {
            EXPECT_EQ(ch, 0);
            programs.push_back(m.data1);
        }
    }
    EXPECT_EQ(notes, 5);
    EXPECT_EQ(programs, (std::vector<int>{5, 0}));  // the chord's, then the drum note's
    EXPECT_EQ(p.shared, 0);
}

TEST(MidiMpe, SixteenNotesAtOnceShareOneMemberAndCountIt) {
    std::vector<ObjectRef> chord;
    for (int i = 0; i < 16; ++i) chord.push_back(note(0.0, 1.0 + i * 0.1, 48.0 + i + 0.3));
    const auto p = host::performanceOfDocument(*makeObject(chord, "Chord"), 48, host::ChannelMapping::Mpe);
    EXPECT_EQ(p.shared, 1);
    std::set<int> channels;
    for (const auto& m : p.score.messages)
        if ((m.status & 0xf0) == 0x90) channels.insert(m.status & 0x0f);
    EXPECT_EQ(channels.size(), 15u);
    EXPECT_EQ(channels.count(0), 0u);
}

TEST(MidiMpe, ExportAndImportKeepEveryNotesOwnBendWithinTheStepOf48Semitones) {
    TemporaryFolder dir;
    const auto piece = mpePiece();
    writeFile(dir.path() + "/piece.json", writeDocument(*piece));
    const auto exported = runCorvena({"export", "--mpe", dir.path() + "/piece.json", "--output", dir.path() + "/piece.mid"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const auto imported = runCorvena({"import", dir.path() + "/piece.mid", "--output", dir.path() + "/back.json"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    Error error;
    const auto back = readDocumentFile(dir.path() + "/back.json", &error);
    ASSERT_TRUE(back) << error.message();

    const auto byStartAndPitch = [](const ObjectRef& doc) {
        std::vector<ObjectRef> events(doc->subObjects()->begin(), doc->subObjects()->end());
        std::stable_sort(events.begin(), events.end(), [](const ObjectRef& a, const ObjectRef& b) {
            return std::pair(a->doubleForKey("start"), a->doubleForKey("pitchF")) <
                   std::pair(b->doubleForKey("start"), b->doubleForKey("pitchF"));
        });
        return events;
    };
    const auto a = byStartAndPitch(piece), b = byStartAndPitch(back);
    ASSERT_EQ(a.size(), b.size());
    const double halfStep = 48.0 / 8192 / 2;  // a bend's rounding at 48 semitones: under 0.3 cent
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(writeDocument(*a[i], false));
        EXPECT_NEAR(b[i]->doubleForKey("start"), a[i]->doubleForKey("start"), 1e-3);
        EXPECT_NEAR(b[i]->doubleForKey("duration"), a[i]->doubleForKey("duration"), 1e-3);
        EXPECT_NEAR(b[i]->doubleForKey("pitchF"), a[i]->doubleForKey("pitchF"), halfStep + 1e-9);
        EXPECT_EQ(b[i]->valueForKey("program").intValue(), a[i]->valueForKey("program").intValue());
        EXPECT_EQ(b[i]->hasValueForKey("frequencyB"), a[i]->hasValueForKey("frequencyB"));
        if (a[i]->hasValueForKey("frequencyB")) {
            EXPECT_NEAR(back->fToMD(b[i]->doubleForKey("frequencyB")), piece->fToMD(a[i]->doubleForKey("frequencyB")),
                        halfStep + 1e-9);
        }
    }
}

TEST(MidiMpe, ImportFollowsTheZonesOfTheConfigurationMessage) {
    // Key 60 with a quarter of the wheel up: the bend in semitones depends on the range in force.
    const std::string up = bend(1, 8192 + 2048), on = bytes({0x91, 60, 100}), off = bytes({0x81, 60, 0});
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::string>> events;
        double bend;
    };
    const std::vector<Case> cases = {
        {"no zone: the range of 2 every channel starts with", {{0, up}, {0, on}, {480, off}}, 0.5},
        {"a lower zone: the member's range starts at 48", {{0, mcm(0, 15)}, {0, up}, {0, on}, {480, off}}, 12},
        {"RPN 0 after the configuration message still sets the range",
         {{0, mcm(0, 15)}, {0, then({cc(1, 101, 0), cc(1, 100, 0), cc(1, 6, 24)})}, {0, up}, {0, on}, {480, off}},
         6},
        {"the manager's bend (range 2) adds to its member's",
         {{0, mcm(0, 15)}, {0, bend(0, 8192 - 4096)}, {0, up}, {0, on}, {480, off}},
         12 - 1},
        {"a zone of no members is none: a bend on channel 1 is channel 1's own",
         {{0, mcm(0, 15)}, {0, mcm(0, 0)}, {0, bend(0, 0)}, {0, up}, {0, on}, {480, off}},
         12},
        {"an upper zone (manager 16) of one member does not reach channel 2",
         {{0, mcm(15, 1)}, {0, bend(15, 0)}, {0, up}, {0, on}, {480, off}},
         0.5},
        {"a lower zone of one member takes channel 2 only", {{0, mcm(0, 1)}, {0, up}, {0, on}, {480, off}}, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto seq = midi::readSequence(fileOf(c.events), "zones.mid");
        ASSERT_EQ(seq.notes.size(), 1u);
        EXPECT_NEAR(seq.notes[0].bend, c.bend, 1e-9);
    }

    // The manager's program is its members', and its bend moving while a member sounds bends the note.
    const auto seq = midi::readSequence(
        fileOf({{0, mcm(0, 15)}, {0, bytes({0xc0, 42})}, {0, on}, {480, bend(0, 16383)}, {0, off}}), "zone.mid");
    ASSERT_EQ(seq.notes.size(), 1u);
    EXPECT_EQ(seq.notes[0].program, 42);
    EXPECT_NEAR(seq.notes[0].bend, 0, 1e-9);
    EXPECT_NEAR(seq.notes[0].endBend, 8191 / 8192.0 * 2, 1e-9);
}
