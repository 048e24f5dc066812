// corvena serve --midi-out, through its HTTP API in process: the page's play goes to a JACK MIDI
// port (a server of the test's own on the dummy driver, midi/JackFixture.h), every note, bend and
// note-off received in order by a client of the test's own, as corvena perform sends them; the
// position told for the cursor moves with the port's clock; a stop, and the server's end, end
// the notes sounding and centre the bends. Without a JACK server, serve --midi-out fails at start.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"
#include "Host.h"
#include "ServerFixture.h"
#include "media/LivePerformance.h"
#include "media/MidiPerformance.h"
#include "../midi/JackFixture.h"

namespace corvena::host::serve {
namespace {

namespace fs = std::filesystem;
using corvena::test::JackServer;
using corvena::test::MidiReceiver;
using corvena::test::Received;
using corvena::test::channelsOf;
using corvena::test::endOf;

#define REQUIRE_JACKD()                                                      \
    do {                                                                     \
        if (const auto why = corvena::test::noJackd(); !why.empty()) {       \
            if (corvena::test::onCi()) FAIL() << why;                        \
            GTEST_SKIP() << why;                                             \
        }                                                                    \
    } while (false)

// Quarter tones in a chord, a slide beside it, a note after: bends of every kind.
const std::string kPiece = R"({"name": "Piece", "subObjects": [
  {"start": 0.0, "duration": 0.6, "volume": -6.0, "pitchF": 60.25},
  {"start": 0.0, "duration": 0.6, "volume": -6.0, "pitchF": 64.5},
  {"start": 0.2, "duration": 0.5, "volume": -6.0, "pitchF": 55.0, "frequency": 195.99771799087463,
   "frequencyB": 226.53855849787655, "glissandoDirection": 1},
  {"start": 0.8, "duration": 0.3, "volume": -6.0, "pitchF": 72.75}]})";
// A chord of ten seconds a quarter tone up, and a slide from 5 s: stopped long before its end.
const std::string kLong = R"({"name": "Long", "subObjects": [
  {"start": 0.0, "duration": 10.0, "volume": -6.0, "pitchF": 60.5},
  {"start": 0.0, "duration": 10.0, "volume": -6.0, "pitchF": 63.5},
  {"start": 5.0, "duration": 2.0, "volume": -6.0, "pitchF": 50.0, "frequency": 146.8323839587038,
   "frequencyB": 164.81377845643496, "glissandoDirection": 1}]})";
const std::string kSilent = R"({"name": "Silent", "subObjects": [{"start": 0.0, "duration": 1.0}]})";


ObjectRef documentOf(const std::string& text) { return corvena::test::parseDocument(text); }

class MidiOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(corvena::test::temporaryDirectory()) /
                ("midiout-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        host_ = std::make_unique<Host>(std::string(CORVENA_BINARY_DIR) + "/bin/corvena");
    }
    void TearDown() override {
        served_.reset();
        fs::remove_all(root_);
    }

    // A server on a fresh folder of the three documents, playing to a port connected to the receiver.
    void serve(ChannelMapping mapping = ChannelMapping::Rotation) {
        served_.reset();
        ServeOptions options = test::freshFolder(root_, {{"piece.json", kPiece}, {"long.json", kLong}, {"silent.json", kSilent}});
        MidiOutOptions midi;
        midi.client = "corvena-serve";
        midi.connect = {"receiver:in"};
        midi.mapping = mapping;
        options.midiOut = midi;
        served_ = std::make_unique<test::ServerFixture>(*host_, options);
        served_->onMismatch = [](const std::string& what) { ADD_FAILURE() << what; };
    }
    rapidjson::Document state() { return served_->get("/api/midi"); }
    // Polls the state until it plays no more (ten seconds at most); the positions told meanwhile.
    std::vector<double> positionsUntilEnd() {
        std::vector<double> told;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            const auto s = state();
            if (!s["playing"].GetBool()) break;
            told.push_back(s["position"].GetDouble());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return told;
    }

    fs::path root_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<test::ServerFixture> served_;
};

// The bytes received, against the messages expected, in order.
void expectReceived(const std::vector<Received>& got, const std::vector<midi::Message>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const midi::Message& m = expected[i];
        const int size = (m.status & 0xf0) == 0xc0 ? 2 : 3;
        ASSERT_EQ(got[i].size, size);
        EXPECT_EQ(got[i].bytes[0], m.status);
        EXPECT_EQ(got[i].bytes[1], m.data1);
        if (size == 3) {
            EXPECT_EQ(got[i].bytes[2], m.data2);
        }
    }
}

TEST_F(MidiOutTest, WithoutAJackServerServeFailsAtStartAsPerformDoes) {
    ::setenv("JACK_DEFAULT_SERVER", ("corvena-test-none-" + std::to_string(::getpid())).c_str(), 1);
    test::freshFolder(root_, {{"piece.json", kPiece}});
    const auto begin = std::chrono::steady_clock::now();
    const auto result = corvena::test::runCorvena({"serve", (root_ / "docs").string(), "--midi-out"});
    const auto perform = corvena::test::runCorvena({"perform", (root_ / "docs" / "piece.json").string()});
    ::unsetenv("JACK_DEFAULT_SERVER");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "") << "no address printed";
    EXPECT_NE(result.err.find("no JACK server is running"), std::string::npos) << result.err;
    EXPECT_EQ(result.err, perform.err);
    // The options of the port need --midi-out.
    for (const char* option : {"--midi-port=x", "--connect=x:in", "--mpe"}) {
        const auto r = corvena::test::runCorvena({"serve", (root_ / "docs").string(), option});
        EXPECT_EQ(r.exitCode, 2) << option;
        EXPECT_NE(r.err.find("--midi-out"), std::string::npos) << r.err;
    }
}

TEST_F(MidiOutTest, WithoutMidiOutThePageIsToldOfNoPortAndAPlayIsRefused) {
    ServeOptions options = test::freshFolder(root_, {{"piece.json", kPiece}});
    served_ = std::make_unique<test::ServerFixture>(*host_, options);
    served_->onMismatch = [](const std::string& what) { ADD_FAILURE() << what; };
    EXPECT_TRUE(served_->get("/api/midi")["port"].IsNull());
    const int id = served_->open("piece.json");
    const auto refused = served_->post("/api/midi/play", fmt::format(R"({{"document": {}}})", id), 400);
    EXPECT_NE(std::string(refused["error"].GetString()).find("--midi-out"), std::string::npos);
}

TEST_F(MidiOutTest, APlayArrivesInOrderAsPerformSendsItAndThePositionFollowsThePortsClock) {
    REQUIRE_JACKD();
    JackServer jack;
    ASSERT_TRUE(jack.ready()) << "jackd -n " << jack.name() << " -d dummy did not accept clients";
    for (const auto mapping : {ChannelMapping::Rotation, ChannelMapping::Mpe}) {
        SCOPED_TRACE(mapping == ChannelMapping::Mpe ? "MPE" : "the rotation");
        MidiReceiver receiver(jack.name());
        ASSERT_TRUE(receiver.ready()) << "jack_client_open status 0x" << std::hex << receiver.status();
        serve(mapping);
        EXPECT_EQ(std::string(state()["port"].GetString()), "corvena-serve:out");
        const int id = served_->open("piece.json");
        const auto begun = served_->post("/api/midi/play", fmt::format(R"({{"document": {}, "from": 0}})", id));
        EXPECT_TRUE(begun["playing"].GetBool());
        EXPECT_EQ(begun["document"].GetInt(), id);
        const auto told = positionsUntilEnd();
        // Told as it went: from 0, never back, to the end of its last message (1.1 s).
        ASSERT_GE(told.size(), 10u);
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        EXPECT_GE(told.front(), 0.0);
        EXPECT_LE(told.back(), 1.1 + 1e-9);
        const auto ended = state();
        EXPECT_FALSE(ended["stopped"].GetBool());
        EXPECT_NEAR(ended["position"].GetDouble(), 1.1, 1e-9);
        const auto expected = performanceOfDocument(*documentOf(kPiece), kDefaultBendRange, mapping).score.messages;
        std::vector<midi::Message> all = expected;
        for (const auto& m : endOf(channelsOf(expected))) all.push_back(m);
        receiver.waitFor(all.size(), std::chrono::seconds(2));
        const auto got = receiver.received();
        expectReceived(got, all);
        // At their times, by the frames they came at (a millisecond, as perform's).
        for (std::size_t i = 0; i < expected.size() && i < got.size(); ++i)
            EXPECT_NEAR(static_cast<std::int32_t>(got[i].frame - got[0].frame) / receiver.rate(), expected[i].seconds, 0.001) << i;
        served_.reset();  // its client gone before the next one of the name
    }
}

TEST_F(MidiOutTest, AStopAndTheServersEndEndTheNotesAndCentreTheBends) {
    REQUIRE_JACKD();
    JackServer jack;
    ASSERT_TRUE(jack.ready()) << "jackd -n " << jack.name() << " -d dummy did not accept clients";
    MidiReceiver receiver(jack.name());
    ASSERT_TRUE(receiver.ready()) << "jack_client_open status 0x" << std::hex << receiver.status();
    serve();
    const int id = served_->open("long.json");
    // A document without a note is refused, and nothing is sent.
    const int silent = served_->open("silent.json");
    served_->post("/api/midi/play", fmt::format(R"({{"document": {}}})", silent), 400);
    EXPECT_FALSE(state()["playing"].GetBool());
    const auto setup = messagesFrom(performanceOfDocument(*documentOf(kLong), kDefaultBendRange).score, 0.5);
    const std::size_t beforeSlide = static_cast<std::size_t>(
        std::count_if(setup.begin(), setup.end(), [](const midi::Message& m) { return m.seconds < 4.5; }));
    const std::set<int> used = channelsOf({setup.begin(), setup.begin() + static_cast<std::ptrdiff_t>(beforeSlide)});

    // Played from 0.5 s: the state and the chord at once, then the clock's position told.
    const auto begun = served_->post("/api/midi/play", fmt::format(R"({{"document": {}, "from": 0.5}})", id));
    EXPECT_DOUBLE_EQ(begun["from"].GetDouble(), 0.5);
    ASSERT_TRUE(receiver.waitFor(beforeSlide, std::chrono::seconds(5)));
    const double first = state()["position"].GetDouble();
    const auto clock = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const double second = state()["position"].GetDouble();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock).count();
    EXPECT_GE(first, 0.5);
    EXPECT_NEAR(second - first, elapsed, 0.05) << "the dummy driver's frames keep time with the wall's clock";

    // Space again: stopped, the chord's two notes ended, each channel used reset; then quiet.
    const auto stopped = served_->post("/api/midi/stop", "{}");
    EXPECT_FALSE(stopped["playing"].GetBool());
    EXPECT_TRUE(stopped["stopped"].GetBool());
    EXPECT_GE(stopped["position"].GetDouble(), second);
    EXPECT_LT(stopped["position"].GetDouble(), 5.0);
    receiver.waitForQuiet(std::chrono::milliseconds(100), std::chrono::seconds(2));
    const auto checkEnd = [&](const std::vector<Received>& got, std::size_t from, const char* what) {
        SCOPED_TRACE(what);
        corvena::test::expectPlayEnded(got, from, used);
    };
    auto got = receiver.received();
    ASSERT_EQ(got.size(), beforeSlide + 2 + 2 * used.size()) << "the messages up to the slide, two note-offs, the end of each channel used";
    expectReceived({got.begin(), got.begin() + static_cast<std::ptrdiff_t>(beforeSlide)},
                   {setup.begin(), setup.begin() + static_cast<std::ptrdiff_t>(beforeSlide)});
    checkEnd(got, beforeSlide, "stopped");
    const std::size_t afterStop = got.size();

    // Played again, and the server stopped while it plays: the same end before it is gone.
    served_->post("/api/midi/play", fmt::format(R"({{"document": {}, "from": 0.5}})", id));
    ASSERT_TRUE(receiver.waitFor(afterStop + beforeSlide, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    served_.reset();
    receiver.waitForQuiet(std::chrono::milliseconds(100), std::chrono::seconds(2));
    got = receiver.received();
    const std::vector<Received> again(got.begin() + static_cast<std::ptrdiff_t>(afterStop), got.end());
    ASSERT_EQ(again.size(), beforeSlide + 2 + 2 * used.size());
    checkEnd(again, beforeSlide, "the server stopped");
}

}  // namespace
}  // namespace corvena::host::serve
