/*
 * Checks the region arithmetic, gain and buffer sizing as plain calculations, then plays events on
 * a null output device whose clock and recorded samples stand in for real sound. The playing tests
 * share one generated WAV and a fixture that installs a new device for each test and, at teardown,
 * checks that no audio file, queue or URL is still alive. Failures are injected by operation name,
 * and captured traces show which audio calls were made, when and on which thread. Injections and
 * the current device are global, so teardown has to reset both.
 */
#include "ClipStreamer.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "CorvenaApi/Playback.h"
#include "CorvenaTesting/Testing.h"
#include "platform/audio/AudioTesting.h"
#include "platform/audio/OutputDevice.h"
#include "platform/text/Log.h"

using namespace corvena;
using namespace corvena::test;
namespace fs = std::filesystem;

namespace {

// One mono 32-bit float channel, so a frame is 4 bytes. Passing 0 frames per packet also makes the
// bytes per packet 0.
at::AudioStreamBasicDescription formatOf(double rate, unsigned framesPerPacket) {
    return {rate, at::kAudioFormatLinearPCM, at::kAudioFormatFlagIsFloat, 4 * framesPerPacket, framesPerPacket, 4, 1, 32, 0};
}

// -- The region in packets ----------------------------------------------------------------------

struct RegionCase {
    const char* name;
    double rate;
    unsigned framesPerPacket;
    double mediaFileStart, duration;
    std::int64_t startPacket, endPacket;
};

class RegionInPackets : public ::testing::TestWithParam<RegionCase> {};

// The end is compared separately from the start because it is the rounded start plus the rounded
// length, not the rounded end time.
TEST_P(RegionInPackets, RoundsToTheNearestPacketHalvesUp) {
    const auto& c = GetParam();
    const auto region = ClipStreamer::regionInPackets(formatOf(c.rate, c.framesPerPacket), c.mediaFileStart, c.duration);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->startPacket, c.startPacket);
    EXPECT_EQ(region->endPacket, c.endPacket);
}

constexpr double kPacket1024 = 1024.0 / 44100.0;
INSTANTIATE_TEST_SUITE_P(
    Table, RegionInPackets,
    ::testing::Values(RegionCase{"OneFramePackets", 44100, 1, 1.0, 0.5, 44100, 66150},
                      RegionCase{"Packets1024", 44100, 1024, 1.0, 0.5, 43, 65},
                      RegionCase{"HalfAPacketPastSelectsTheNext", 44100, 1024, 2.5 * kPacket1024, 1.0 * kPacket1024, 3, 4},
                      RegionCase{"JustUnderHalfStays", 44100, 1024, 2.49 * kPacket1024, 1.49 * kPacket1024, 2, 3},
                      RegionCase{"NoMediaFileStart", 44100, 1, 0.0, 0.5, 0, 22050},
                      RegionCase{"NoDuration", 44100, 1, 1.0, 0.0, 44100, 44100},
                      RegionCase{"RateTruncatedToWhole", 44100.9, 1, 1.0, 1.0, 44100, 88200},
                      RegionCase{"BeyondA32BitIndex", 44100, 1, 100000.0, 1.0, 4410000000, 4410044100}),
    [](const auto& info) { return std::string(info.param.name); });

// A rate of 0.5 truncates to 0 and so counts as no rate. A NaN start still yields a region,
// beginning at packet 0.
TEST(ClipStreamerRegion, NoneWithoutFixedFramesPerPacketOrARate) {
    EXPECT_FALSE(ClipStreamer::regionInPackets(formatOf(44100, 0), 1.0, 1.0));
    EXPECT_FALSE(ClipStreamer::regionInPackets(formatOf(0.5, 1), 1.0, 1.0));
    EXPECT_EQ(ClipStreamer::regionInPackets(formatOf(44100, 1), std::nan(""), 1.0)->startPacket, 0);
}

// 10^(-6 / 20) is about 0.5012 and 10^(6 / 20) about 1.9953, so 6 dB is close to, but not exactly,
// a factor of two. A volume too large for a float becomes infinity.
TEST(ClipStreamerGain, IsTenToTheVolumeOverTwentyAsAFloat) {
    EXPECT_EQ(ClipStreamer::gainForVolume(0.0), 1.0f);
    EXPECT_GT(ClipStreamer::gainForVolume(-6.0), 0.5f);
    EXPECT_LT(ClipStreamer::gainForVolume(-6.0), 0.502f);
    EXPECT_EQ(ClipStreamer::gainForVolume(-20.0), 0.1f);
    EXPECT_LT(ClipStreamer::gainForVolume(6.0), 2.0f);
    EXPECT_GT(ClipStreamer::gainForVolume(6.0), 1.99f);
    EXPECT_EQ(ClipStreamer::gainForVolume(1.0e6), INFINITY);
}

// At 44100, 0.01 s is 441 one-frame packets of 4 bytes, 1764 bytes. Without fixed frames the size
// is 65536 bytes, or 16 packets of 4096. A hundred seconds would need 17640000 bytes and is held
// to the cap of 0x50000.
TEST(DeriveBufferSize, HoldsTheDurationInWholePackets) {
    std::uint32_t bytes = 0, packets = 0;
    DeriveBufferSize(formatOf(44100, 1), 4, 0.01, &bytes, &packets);
    EXPECT_EQ(packets, 441u);
    EXPECT_EQ(bytes, 1764u);
    DeriveBufferSize(formatOf(44100, 1024), 4096, 0.01, &bytes, &packets);
    EXPECT_EQ(packets, 1u);  // under one packet: one
    EXPECT_EQ(bytes, 4096u);
    DeriveBufferSize(formatOf(44100, 0), 4096, 0.01, &bytes, &packets);
    EXPECT_EQ(packets, 16u);  // 64 KiB without fixed frames per packet
    DeriveBufferSize(formatOf(44100, 1), 4, 100.0, &bytes, &packets);
    EXPECT_EQ(bytes, 0x50000u);
}

// -- Playing on the null device -------------------------------------------------------------

// A mono float WAV of two seconds at 44100: sample i is a slow sine, never 0.
struct Fixture {
    // Declared before dir, which is initialized from it.
    const TemporaryFolder folder{"ClipStreamer_test"};
    const std::string dir = folder.path();
    std::string wav;
    std::vector<float> source;
    Fixture() {
        wav = dir + "/source.wav";
        // Values stay between 0.25 and 0.75, so a zero in the output can only be silence. Writing
        // them as float keeps them exact, which lets the tests compare samples with ==.
        for (int i = 0; i < 88200; ++i) source.push_back(0.5f + 0.25f * std::sin(static_cast<float>(i) * 0.01f));
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
        sf_writef_float(f, source.data(), static_cast<sf_count_t>(source.size()));
        sf_close(f);
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// Takes params by value, so the caller's list does not gain the mediaFile entry.
ObjectRef clipEvent(const std::string& path, Params params) {
    auto media = makeEvent({{"filePath", Value(path)}});
    params.emplace_back("mediaFile", Value(media));
    return makeEvent(params);
}

class ClipStreamerPlay : public ::testing::Test {
protected:
    std::shared_ptr<at::NullOutputDevice> device = std::make_shared<at::NullOutputDevice>(true, 1);
    std::shared_ptr<ClipStreamer> player = makePlugin<ClipStreamer>("ClipStreamer");
    ns::LogCapture log;
    void SetUp() override { at::setCurrentOutputDevice(device); }
    void TearDown() override {
        // Injections go first so that none reaches the next test. The counts below then hold for
        // every test of this fixture, including those where playing fails halfway.
        at::testing::resetInjections();
        at::setCurrentOutputDevice(nullptr);
        EXPECT_EQ(at::testing::liveAudioFiles(), 0);
        EXPECT_EQ(at::testing::liveAudioQueues(), 0);
        EXPECT_EQ(at::testing::liveURLs(), 0);
    }
};

// Neither a missing mediaFile nor a null event may reach the audio calls, log a line or move the
// device's clock.
TEST_F(ClipStreamerPlay, AnEventWithoutAMediaFileTouchesNothing) {
    at::testing::TraceCapture trace;
    player->playCorvena(makeEvent({{"start", Value(0.0)}, {"duration", Value(1.0)}}));
    player->playCorvena(nullptr);
    EXPECT_TRUE(trace.records().empty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(device->currentSampleTime(), 0.0);
}

TEST_F(ClipStreamerPlay, PlaysTheRegionAtItsGainAndPlace) {
    player->setStartTime(1.0);
    player->setStartSampleTime(500.0);
    player->playCorvena(clipEvent(fixture().wav, {{"start", Value(1.5)}, {"mediaFileStart", Value(0.25)},
                                                  {"duration", Value(0.5)}, {"volume", Value(-6.0)}}));
    const auto out = device->samples();
    // The event starts 0.5 s after the start time, 22050 samples, on top of the start sample time
    // of 500 and the lead of 1000. The region begins 0.25 s into the file, at sample 11025.
    const std::size_t offset = 22050 + 500 + 1000, first = 11025, length = 22050;
    ASSERT_EQ(out.size(), offset + length);
    const float gain = ClipStreamer::gainForVolume(-6.0);
    for (std::size_t i = 0; i < offset; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(out[offset + i], fixture().source[first + i] * gain) << i;
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ClipStreamerPlay, TheSameEventTwiceGivesTheSameSamples) {
    const auto event = clipEvent(fixture().wav, {{"start", Value(0.0)}, {"duration", Value(0.3)}, {"volume", Value(-3.0)}});
    player->playCorvena(event);
    const auto first = device->samples();
    // A new device, because the first one keeps its samples and its advanced clock. The player is
    // kept, to show that it carries nothing over from one event to the next.
    device = std::make_shared<at::NullOutputDevice>(true, 1);
    at::setCurrentOutputDevice(device);
    player->playCorvena(event);
    EXPECT_EQ(device->samples(), first);
}

struct GainCase {
    const char* name;
    // Empty leaves the "volume" key out of the event, which must sound like 0 dB.
    std::optional<double> volume;
    float gain;
};

class ClipStreamerGains : public ClipStreamerPlay, public ::testing::WithParamInterface<GainCase> {};

// The gain has to be set exactly once per event, even when it is 1.
TEST_P(ClipStreamerGains, SetOnTheQueue) {
    at::testing::TraceCapture trace;
    Params params{{"duration", Value(0.02)}};
    if (GetParam().volume) params.emplace_back("volume", Value(*GetParam().volume));
    player->playCorvena(clipEvent(fixture().wav, params));
    const auto set = trace.of("AudioQueueSetParameter");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].first, at::kAudioQueueParam_Volume);
    EXPECT_EQ(static_cast<float>(set[0].value), GetParam().gain);
}

INSTANTIATE_TEST_SUITE_P(Table, ClipStreamerGains,
                         ::testing::Values(GainCase{"Zero", 0.0, 1.0f}, GainCase{"Minus6", -6.0, static_cast<float>(std::pow(10.0, -0.3))},
                                           GainCase{"Minus20", -20.0, 0.1f}, GainCase{"Plus6", 6.0, static_cast<float>(std::pow(10.0, 0.3))},
                                           GainCase{"NoVolume", std::nullopt, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Starts are absolute sample times on the device. An event at the start time itself gets 12345 +
// 1000 = 13345; one 1.5 s later gets 66150 more, 79495, although the device has already run
// through the first event.
TEST_F(ClipStreamerPlay, StartsAtTheEventsSampleTimeWithTheLead) {
    at::testing::TraceCapture trace;
    player->setStartTime(2.0);
    player->setStartSampleTime(12345.0);
    player->playCorvena(clipEvent(fixture().wav, {{"start", Value(2.0)}, {"duration", Value(0.02)}}));
    player->playCorvena(clipEvent(fixture().wav, {{"start", Value(3.5)}, {"duration", Value(0.02)}}));
    const auto starts = trace.of("AudioQueueStart");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].value, 12345.0 + 1000.0);
    EXPECT_EQ(starts[1].value, 1.5 * 44100 + 12345.0 + 1000.0);
}

TEST_F(ClipStreamerPlay, DescriptionsOnlyForVariablePackets) {
    {
        at::testing::TraceCapture trace;
        player->playCorvena(clipEvent(fixture().wav, {{"duration", Value(0.05)}}));
        for (const auto& e : trace.of("AudioQueueEnqueueBuffer")) EXPECT_EQ(e.count, 0);
    }
    // Zero bytes per packet marks packets of varying size, so each enqueued buffer must come with
    // one description per packet. The first buffer holds 0.01 s, 441 packets of one frame.
    at::testing::setFormatEdit([](at::AudioStreamBasicDescription& d) { d.mBytesPerPacket = 0; });
    at::testing::TraceCapture trace;
    player->playCorvena(clipEvent(fixture().wav, {{"duration", Value(0.05)}}));
    const auto enqueued = trace.of("AudioQueueEnqueueBuffer");
    ASSERT_FALSE(enqueued.empty());
    EXPECT_EQ(enqueued[0].count, 441);
    // Without a fixed number of frames per packet the region cannot be found in packets.
    at::testing::setFormatEdit([](at::AudioStreamBasicDescription& d) { d.mFramesPerPacket = 0; });
    player->playCorvena(clipEvent(fixture().wav, {{"duration", Value(0.05)}}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "ClipStreamer: error locating the region: no fixed number of frames per packet");
}

// Plays from a thread other than the test's own, so a callback on the main thread or on a helper
// thread would both show. At 0.01 s a buffer, 0.2 s needs at least 20 callbacks.
TEST_F(ClipStreamerPlay, CallbacksRunOnTheCallingThreadOnly) {
    at::testing::TraceCapture trace;
    std::thread::id caller;
    std::thread([&] {
        caller = std::this_thread::get_id();
        player->playCorvena(clipEvent(fixture().wav, {{"duration", Value(0.2)}}));
    }).join();
    const auto callbacks = trace.of("callback");
    ASSERT_GE(callbacks.size(), 20u);
    for (const auto& c : callbacks) EXPECT_EQ(c.thread, caller);
}

// The queue is disposed of no sooner than one second after the stop. The upper bound allows one
// further wait slice of 0.25 s and a margin of 0.01 s.
TEST_F(ClipStreamerPlay, WaitsOneFullSecondAfterTheRegionEnds) {
    at::testing::TraceCapture trace;
    player->playCorvena(clipEvent(fixture().wav, {{"duration", Value(0.6)}}));
    const auto stops = trace.of("AudioQueueStop"), disposals = trace.of("AudioQueueDispose");
    ASSERT_EQ(stops.size(), 1u);
    ASSERT_EQ(disposals.size(), 1u);
    EXPECT_GE(stops[0].time, 0.6);
    EXPECT_GE(disposals[0].time - stops[0].time, 1.0);
    EXPECT_LT(disposals[0].time - stops[0].time, 1.0 + 0.25 + 0.01);
}

// The missing duration makes the region empty, so nothing is enqueued. The clock still advances by
// one slice of 0.25 s and the drain of 1 s, 55125 samples.
TEST_F(ClipStreamerPlay, AnEventWithoutDurationEndsAfterOneSliceAndTheDrain) {
    at::testing::TraceCapture trace;
    player->playCorvena(clipEvent(fixture().wav, {{"start", Value(0.0)}}));
    EXPECT_TRUE(trace.of("AudioQueueEnqueueBuffer").empty());
    EXPECT_DOUBLE_EQ(device->currentSampleTime(), 1.25 * 44100);
}

// The two escaped bytes are one UTF-8 letter. The extent is the lead of 1000 plus 0.05 s, 2205
// samples, so the file was really played.
TEST_F(ClipStreamerPlay, APathWithoutAnAsciiFormIsOpenedByItsBytes) {
    const std::string path = fixture().dir + "/t\xc3\xb6ne.wav";
    fs::copy_file(fixture().wav, path, fs::copy_options::overwrite_existing);
    player->playCorvena(clipEvent(path, {{"duration", Value(0.05)}}));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(device->extent(), 1000 + 2205);
}

struct FailureCase {
    const char* name;
    const char* operation;  // injected; null for a missing file
    const char* line;       // the log line; %s stands for the path
    bool plays;
};

class ClipStreamerFailures : public ClipStreamerPlay, public ::testing::WithParamInterface<FailureCase> {};

// One failure gives one log line. When it prevents playing, the clock must stay at 0, since
// waiting for a queue that never runs would not end by itself; the fixture's teardown checks the
// release.
TEST_P(ClipStreamerFailures, LogReleaseAndNeverWaitOnADeadQueue) {
    const auto& c = GetParam();
    std::string path = fixture().wav;
    if (c.operation) at::testing::failNext(c.operation, -1);
    else path = fixture().dir + "/missing.wav";
    player->playCorvena(clipEvent(path, {{"duration", Value(0.05)}}));
    std::string line = c.line;
    if (auto at = line.find("%s"); at != std::string::npos) line.replace(at, 2, path);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], line);
    if (c.plays) {
        EXPECT_EQ(device->extent(), 1000 + 2205);
    } else {
        EXPECT_EQ(device->currentSampleTime(), 0.0) << "no waiting";
        EXPECT_EQ(device->extent(), 0);
    }
}

// A failed volume is the one case that still plays to the full extent. A missing file and a failed
// open log the same line.
INSTANTIATE_TEST_SUITE_P(
    Table, ClipStreamerFailures,
    ::testing::Values(FailureCase{"MissingFile", nullptr, "failed to open file %s!", false},
                      FailureCase{"Open", "AudioFileOpenURL", "failed to open file %s!", false},
                      FailureCase{"Format", "AudioFileGetProperty:dfmt", "ClipStreamer: error reading the data format", false},
                      FailureCase{"Queue", "AudioQueueNewOutput", "ClipStreamer: error creating queue", false},
                      FailureCase{"Bound", "AudioFileGetProperty:pkub", "ClipStreamer: error reading the packet size upper bound", false},
                      FailureCase{"Buffer", "AudioQueueAllocateBuffer", "ClipStreamer: error allocating queue buffer", false},
                      FailureCase{"Start", "AudioQueueStart", "ClipStreamer: error starting queue", false},
                      FailureCase{"Volume", "AudioQueueSetParameter", "ClipStreamer: error setting queue parameter", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Goes through the plug-in registry by class name, unlike the tests above that use the class
// directly.
TEST(ClipStreamerModule, LoadsAsAPlayer) {
    corvena::Error error;
    auto player = bundles().createAs<Player>("ClipStreamer", &error);
    ASSERT_TRUE(player) << error.message();
    EXPECT_EQ(player->className(), "ClipStreamer");
    EXPECT_EQ(player->kind(), PluginKind::Player);
}

}  // namespace
