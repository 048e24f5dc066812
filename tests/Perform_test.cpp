// corvena perform: the scheduling against an output of the test's own clock (no JACK needed),
// the messages from a time on, and the command against a JACK server of the test's own on the
// dummy driver, every note, bend and note-off received in order and on time by a client of the
// test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"
#include "media/LivePerformance.h"
#include "media/MidiPerformance.h"
#include "midi/JackFixture.h"

using namespace corvena;
using namespace corvena::test;

namespace {

double frequencyOf(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

ObjectRef note(double start, double duration, double pitch) {
    return makeEvent({{"start", start}, {"duration", duration}, {"volume", -6.0}, {"frequency", frequencyOf(pitch)},
                      {"pitchF", pitch}});
}
ObjectRef slide(double start, double duration, double from, double to) {
    return makeEvent({{"start", start}, {"duration", duration}, {"volume", -6.0}, {"frequency", frequencyOf(from)},
                      {"frequencyB", frequencyOf(to)}, {"glissandoDirection", to > from ? 1 : 0}, {"pitchF", from}});
}

// Quarter tones in a chord, a slide beside it, a note after.
ObjectRef piece() {
    return makeObject(std::vector<ObjectRef>{note(0.0, 0.6, 60.25), note(0.0, 0.6, 64.5), slide(0.2, 0.5, 55.0, 57.5),
                                             note(0.8, 0.3, 72.75)},
                      "Piece");
}

// An output whose clock moves only when waited on: every message queued, with the clock then.
class FakeOutput : public midi::MidiOutput {
public:
    struct Sent {
        midi::Message message;
        double at, queuedAt;
    };
    double clock = 3.0;
    bool refuseEveryOther = false;  // a queue short of room every other time
    std::vector<Sent> sent;

    double now() override { return clock; }
    bool send(const midi::Message& message, double at) override {
        if (refuseEveryOther && (refused_ = !refused_)) return false;
        sent.push_back({message, at, clock});
        return true;
    }
    void drop() override {
        sent.erase(std::remove_if(sent.begin(), sent.end(), [this](const Sent& s) { return s.at > clock; }), sent.end());
        keptAtDrop = sent.size();
    }
    std::size_t keptAtDrop = 0;  // what stayed queued or went out when drop was called
    void waitUntil(double at) override { clock = std::max(clock, at); }
    std::string failure() override { return {}; }

private:
    bool refused_ = false;
};

bool same(const midi::Message& a, int status, int d1, int d2) { return a.status == status && a.data1 == d1 && a.data2 == d2; }


#define REQUIRE_JACKD()                          \
    do {                                         \
        if (const auto why = noJackd(); !why.empty()) { \
            if (onCi()) FAIL() << why;           \
            GTEST_SKIP() << why;                 \
        }                                        \
    } while (false)

}  // namespace

// -- The scheduling, on the test's clock ------------------------------------------------------

TEST(PlayLive, QueuesEveryMessageAheadOfItsTimeInOrderThenEndsEveryChannelUsed) {
    const auto messages = host::performanceOfDocument(*piece(), 48).score.messages;
    for (const bool refusing : {false, true}) {
        SCOPED_TRACE(refusing ? "a queue short of room every other time" : "a queue with room");
        FakeOutput out;
        out.refuseEveryOther = refusing;
        host::LivePlay play;
        const auto outcome = host::playLive(messages, out, play);
        EXPECT_FALSE(outcome.stopped);
        EXPECT_DOUBLE_EQ(outcome.reached, messages.back().seconds);
        const auto end = endOf(channelsOf(messages));
        ASSERT_EQ(out.sent.size(), messages.size() + end.size());
        const double start = 3.0 + play.lead;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& s = out.sent[i];
            EXPECT_TRUE(same(s.message, messages[i].status, messages[i].data1, messages[i].data2));
            EXPECT_DOUBLE_EQ(s.at, start + messages[i].seconds);
            if (!refusing) {  // short of room, a message waits a step for it: late, but none lost or moved
                EXPECT_LE(s.queuedAt, s.at);                                      // never late
                EXPECT_GE(s.queuedAt, s.at - play.ahead - 2 * play.step - 1e-9);  // nor too far ahead
            }
        }
        for (std::size_t i = 0; i < end.size(); ++i) {
            const auto& s = out.sent[messages.size() + i];
            EXPECT_TRUE(same(s.message, end[i].status, end[i].data1, end[i].data2)) << i;
            EXPECT_GE(s.at, start + messages.back().seconds);
        }
    }
}

TEST(PlayLive, AStopDropsWhatIsQueuedEndsTheSoundingNotesAndCentresTheBends) {
    const auto messages = host::performanceOfDocument(*piece(), 48).score.messages;
    FakeOutput out;
    std::atomic<bool> stop{false};
    host::LivePlay play;
    play.stop = &stop;
    play.progress = [&stop](double seconds) {
        if (seconds >= 0.4) stop = true;  // the chord and the slide sound
    };
    const auto outcome = host::playLive(messages, out, play);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_NEAR(outcome.reached, 0.4, 2 * play.step);
    // Nothing queued past the stop stayed. Then only the end: a note-off for each note sounding
    // (and none for a note that never began), all notes off and a centred bend on every channel used.
    ASSERT_GT(out.keptAtDrop, 0u);
    std::multiset<std::pair<int, int>> sounding;
    std::set<std::pair<int, int>> begun;
    std::set<int> used;
    for (std::size_t i = 0; i < out.keptAtDrop; ++i) {
        const auto& m = out.sent[i].message;
        const int kind = m.status & 0xf0, ch = m.status & 0x0f;
        EXPECT_LE(out.sent[i].at, out.clock);
        used.insert(ch);
        if (kind == 0x90) sounding.insert({ch, m.data1}), begun.insert({ch, m.data1});
        if (kind == 0x80) sounding.erase(sounding.find({ch, m.data1}));
    }
    EXPECT_EQ(sounding.size(), 3u);
    std::multiset<std::pair<int, int>> ended;
    std::set<int> allOff, centred;
    for (std::size_t i = out.keptAtDrop; i < out.sent.size(); ++i) {
        const auto& m = out.sent[i].message;
        const int ch = m.status & 0x0f;
        if ((m.status & 0xf0) == 0x80) {
            ended.insert({ch, m.data1});
            EXPECT_TRUE(begun.count({ch, m.data1})) << "a note-off for a note never begun";
        } else if (same(m, 0xb0 | ch, 123, 0)) {
            allOff.insert(ch);
        } else if (same(m, 0xe0 | ch, 0, 64)) {
            centred.insert(ch);
        } else {
            ADD_FAILURE() << "after the stop, status " << int(m.status);
        }
    }
    for (const auto& n : sounding) EXPECT_TRUE(ended.count(n)) << "channel " << n.first << " key " << n.second << " left sounding";
    EXPECT_TRUE(std::includes(allOff.begin(), allOff.end(), used.begin(), used.end()));
    EXPECT_TRUE(std::includes(centred.begin(), centred.end(), used.begin(), used.end()));
}

TEST(PlayLive, MessagesFromATimeStartTheNotesSoundingThereWithTheirBends) {
    const auto score = host::performanceOfDocument(*piece(), 48).score;
    const auto bendOf = [](const std::vector<midi::Message>& ms, int channel) {
        int bend = -1;
        for (const auto& m : ms)
            if (m.status == (0xe0 | channel) && m.seconds == 0) bend = m.data1 | m.data2 << 7;
        return bend;
    };
    const auto onsAtZero = [](const std::vector<midi::Message>& ms) {
        std::vector<int> keys;
        for (const auto& m : ms)
            if ((m.status & 0xf0) == 0x90 && m.seconds == 0) keys.push_back(m.data1);
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    // From 0: the score itself.
    const auto whole = host::messagesFrom(score, 0);
    ASSERT_EQ(whole.size(), score.messages.size());
    // From 0.45: the chord (keys 60, 65 bent down a quarter) and the slide (key 55, bent part
    // way) start at 0; the last note at 0.35; the bend ranges first.
    const auto mid = host::messagesFrom(score, 0.45);
    EXPECT_EQ(onsAtZero(mid), (std::vector<int>{55, 60, 65}));
    ASSERT_FALSE(mid.empty());
    EXPECT_EQ(mid.front().status & 0xf0, 0xb0);
    for (const auto& m : mid) EXPECT_GE(m.seconds, 0);
    EXPECT_TRUE(std::is_sorted(mid.begin(), mid.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; }));
    const auto late = std::find_if(mid.begin(), mid.end(), [](const midi::Message& m) { return (m.status & 0xf0) == 0x90 && m.data1 == 73; });
    ASSERT_NE(late, mid.end());
    EXPECT_NEAR(late->seconds, 0.35, 1e-12);
    int slideChannel = -1;
    for (const auto& m : mid)
        if ((m.status & 0xf0) == 0x90 && m.data1 == 55) slideChannel = m.status & 0x0f;
    // The ramp's bend of 0.45 itself: 55 + 2.5 * 0.25 / 0.5 = 56.25, on key 55.
    EXPECT_NEAR((bendOf(mid, slideChannel) - 8192) / 8192.0 * 48, 1.25, 48.0 / 8192);
    // From 0.6 exactly: the chord ends there and is not started; the slide is.
    EXPECT_EQ(onsAtZero(host::messagesFrom(score, 0.6)), (std::vector<int>{55}));
    // From 0.8 exactly: the last note starts at 0.
    EXPECT_EQ(onsAtZero(host::messagesFrom(score, 0.8)), (std::vector<int>{73}));
    // Past the end: only the state, no note.
    EXPECT_TRUE(onsAtZero(host::messagesFrom(score, 5)).empty());
}

// -- The command against a JACK server on the dummy driver -----------------------------------

TEST(Perform, WithoutAServerFailsAtOnceSayingHowToStartOne) {
    ::setenv("JACK_DEFAULT_SERVER", ("corvena-test-none-" + std::to_string(::getpid())).c_str(), 1);
    TemporaryFolder dir;
    writeFile(dir / "piece.json", writeDocument(*piece()));
    const auto begin = std::chrono::steady_clock::now();
    const auto result = runCorvena({"perform", dir / "piece.json"});
    ::unsetenv("JACK_DEFAULT_SERVER");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("no JACK server is running"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("jackd -d dummy"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

TEST(Perform, EveryNoteBendAndNoteOffArrivesInOrderWithinAMillisecondOfItsTime) {
    REQUIRE_JACKD();
    JackServer server;
    ASSERT_TRUE(server.ready()) << "jackd -n " << server.name() << " -d dummy did not accept clients";
    TemporaryFolder dir;
    writeFile(dir / "piece.json", writeDocument(*piece()));
    for (const bool mpe : {false, true}) {
        SCOPED_TRACE(mpe ? "MPE" : "the rotation");
        MidiReceiver receiver(server.name());
        ASSERT_TRUE(receiver.ready()) << "jack_client_open status 0x" << std::hex << receiver.status();
        std::vector<std::string> args = {"perform", dir / "piece.json", "--connect", "receiver:in"};
        if (mpe) args.push_back("--mpe");
        const auto result = runCorvena(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto expected = host::performanceOfDocument(*piece(), 48, mpe ? host::ChannelMapping::Mpe : host::ChannelMapping::Rotation)
                                  .score.messages;
        const auto end = endOf(channelsOf(expected));
        receiver.waitFor(expected.size() + end.size(), std::chrono::seconds(2));
        const auto got = receiver.received();
        ASSERT_EQ(got.size(), expected.size() + end.size());
        const double rate = receiver.rate();
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const midi::Message& m = i < expected.size() ? expected[i] : end[i - expected.size()];
            const int size = (m.status & 0xf0) == 0xc0 ? 2 : 3;
            ASSERT_EQ(got[i].size, size);
            EXPECT_EQ(got[i].bytes[0], m.status);
            EXPECT_EQ(got[i].bytes[1], m.data1);
            if (size == 3) {
                EXPECT_EQ(got[i].bytes[2], m.data2);
            }
            const double heard = static_cast<std::int32_t>(got[i].frame - got[0].frame) / rate;
            if (i < expected.size()) {
                EXPECT_NEAR(heard, m.seconds - expected[0].seconds, 0.001);
            } else {
                EXPECT_GE(heard, expected.back().seconds - expected[0].seconds);
            }
        }
    }
}

TEST(Perform, CtrlCEndsTheSoundingNotesAndCentresTheBendsThenExits) {
    REQUIRE_JACKD();
    JackServer server;
    ASSERT_TRUE(server.ready()) << "jackd -n " << server.name() << " -d dummy did not accept clients";
    MidiReceiver receiver(server.name());
    ASSERT_TRUE(receiver.ready()) << "jack_client_open status 0x" << std::hex << receiver.status();
    TemporaryFolder dir;
    // A chord of ten seconds, a quarter tone up, and a slide that begins at 5 s: stopped at once.
    writeFile(dir / "long.json", writeDocument(*makeObject(std::vector<ObjectRef>{note(0, 10, 60.5), note(0, 10, 63.5), slide(5, 2, 50, 52)}, "Long")));
    Error error;
    const auto document = readDocumentFile(dir / "long.json", &error);
    ASSERT_TRUE(document) << error.message();
    const auto setup = host::messagesFrom(host::performanceOfDocument(*document, 48).score, 0.5);
    CorvenaProcess perform({"perform", dir / "long.json", "--connect", "receiver:in", "--from", "0.5"});
    const std::size_t beforeSlide = static_cast<std::size_t>(std::count_if(setup.begin(), setup.end(), [](const midi::Message& m) { return m.seconds < 4.5; }));
    ASSERT_TRUE(receiver.waitFor(beforeSlide, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    perform.signal(SIGINT);
    const auto& result = perform.finish();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("stopped at"), std::string::npos) << result.err;
    receiver.waitForQuiet(std::chrono::milliseconds(100), std::chrono::seconds(2));
    const auto got = receiver.received();
    const std::vector<midi::Message> sent(setup.begin(), setup.begin() + static_cast<std::ptrdiff_t>(beforeSlide));
    const std::set<int> used = channelsOf(sent);  // the notes', and every channel's bend range
    ASSERT_EQ(got.size(), beforeSlide + 2 + 2 * used.size()) << "the messages up to the slide, two note-offs, the end of each channel used";
    // The chord's two note-ons arrived (at 0, from 0.5 on), then after the stop their offs and the end.
    expectPlayEnded(got, beforeSlide, used);
}
