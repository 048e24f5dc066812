/*
 * Checks audio queues against output devices that need no hardware: one driven by a virtual clock,
 * and one that writes the mix to a WAV file. A test makes a device current, creates a queue,
 * enqueues filled buffers, starts the queue and turns the run loop, which is what moves the clock.
 * It then compares the device's samples, or the file, with what was enqueued. Each queue is
 * disposed before the device is withdrawn.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "AudioTestFiles.h"
#include "CorvenaTesting/TemporaryFolder.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioTesting.h"
#include "platform/audio/OutputDevice.h"

using namespace at;

namespace {

// Interleaved packed floats with one frame to a packet, so packet and frame have the same size: 8
// bytes for stereo.
AudioStreamBasicDescription floatFormat(double rate, UInt32 channels) {
    return {rate, kAudioFormatLinearPCM, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked, 4 * channels, 1, 4 * channels,
            channels, 32, 0};
}

// Counts callbacks and hands nothing back.
struct Counter {
    int calls = 0;
    std::thread::id thread;
};
void countCallback(void* user, AudioQueueRef, AudioQueueBufferRef) {
    auto* c = static_cast<Counter*>(user);
    // Several tests pass no counter, so user may be null.
    if (!c) return;
    ++c->calls;
    c->thread = std::this_thread::get_id();
}

// Allocation leaves the buffer's byte size for the caller to set; a buffer that still says zero is
// refused as empty when enqueued.
AudioQueueBufferRef filledBuffer(AudioQueueRef q, const std::vector<float>& samples) {
    AudioQueueBufferRef b = nullptr;
    EXPECT_EQ(AudioQueueAllocateBuffer(q, static_cast<UInt32>(samples.size() * 4), &b), noErr);
    std::memcpy(b->mAudioData, samples.data(), samples.size() * 4);
    b->mAudioDataByteSize = static_cast<UInt32>(samples.size() * 4);
    return b;
}

// Shares its name with the namespace without a clash, because lookup before a :: ignores
// functions.
AudioTimeStamp at(double sampleTime) {
    AudioTimeStamp t{};
    t.mSampleTime = sampleTime;
    // Marks the sample time as the one field that is filled in.
    t.mFlags = kAudioTimeStampSampleTimeValid;
    return t;
}

// The leading :: is needed: with namespace at in use, a plain testing could also mean at::testing.
class AudioQueueTest : public ::testing::Test {
protected:
    // Two output channels, so samples() holds interleaved pairs and frame i begins at index 2 * i.
    std::shared_ptr<NullOutputDevice> device = std::make_shared<NullOutputDevice>(true, 2);
    void SetUp() override { setCurrentOutputDevice(device); }
    void TearDown() override {
        setCurrentOutputDevice(nullptr);
        EXPECT_EQ(at::testing::liveAudioQueues(), 0);
    }
};

TEST_F(AudioQueueTest, CallbacksRunOnlyInsideTheRunLoopOfTheThreadThatMadeTheQueue) {
    Counter counter;
    AudioQueueRef q = nullptr;
    const auto format = floatFormat(44100, 1);
    ASSERT_EQ(AudioQueueNewOutput(&format, countCallback, &counter, cf::CFRunLoopGetCurrent(), cf::kCFRunLoopCommonModes, 0, &q), noErr);
    // Each buffer lasts 441 / 44100 = 10 ms, so all three end well within the 0.1 s turns below.
    // The callback enqueues nothing again, hence exactly three calls.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(AudioQueueEnqueueBuffer(q, filledBuffer(q, std::vector<float>(441, 0.5f)), 0, nullptr), noErr);
    ASSERT_EQ(AudioQueueStart(q, nullptr), noErr);
    // Another thread turning its own run loop moves the clock but runs none of our callbacks.
    std::thread([] { cf::CFRunLoopRunInMode(cf::kCFRunLoopDefaultMode, 0.1, false); }).join();
    // The other thread has been joined, so the plain counter can be read without a race.
    EXPECT_EQ(counter.calls, 0);
    EXPECT_EQ(cf::CFRunLoopRunInMode(cf::kCFRunLoopDefaultMode, 0.1, false), cf::kCFRunLoopRunTimedOut);
    EXPECT_EQ(counter.calls, 3);
    EXPECT_EQ(counter.thread, std::this_thread::get_id());
    AudioQueueDispose(q, true);
}

TEST_F(AudioQueueTest, TheVirtualClockMovesByTheIntervalOnly) {
    const double before = device->currentSampleTime();
    cf::CFRunLoopRunInMode(cf::kCFRunLoopDefaultMode, 0.25, false);
    // 0.25 * 44100 is exactly 11025, so equality is safe to ask for. The second check measures
    // from the same origin, so any drift would add up.
    EXPECT_EQ(device->currentSampleTime() - before, 11025.0);
    cf::CFRunLoopRunInMode(cf::kCFRunLoopDefaultMode, 1.0, false);
    EXPECT_EQ(device->currentSampleTime() - before, 11025.0 + 44100.0);
}

TEST_F(AudioQueueTest, PlaysAtItsSampleTimeAndGainOnEveryChannel) {
    Counter counter;
    AudioQueueRef q = nullptr;
    const auto format = floatFormat(44100, 1);
    ASSERT_EQ(AudioQueueNewOutput(&format, countCallback, &counter, nullptr, nullptr, 0, &q), noErr);
    const auto samples = audiotest::ramp(500);
    AudioQueueEnqueueBuffer(q, filledBuffer(q, samples), 0, nullptr);
    ASSERT_EQ(AudioQueueSetParameter(q, kAudioQueueParam_Volume, 0.5f), noErr);
    // The refused value must leave 0.5 in force; the samples below are compared with that gain.
    EXPECT_EQ(AudioQueueSetParameter(q, kAudioQueueParam_Volume, -1.0f), kAudioQueueErr_InvalidParameter);
    // Started late: the virtual device still places it where it was asked for.
    cf::CFRunLoopRunInMode(cf::kCFRunLoopDefaultMode, 0.1, false);
    // The clock has already moved 4410 samples, past the 1000 asked for.
    const auto start = at(1000);
    ASSERT_EQ(AudioQueueStart(q, &start), noErr);
    cf::CFRunLoopRunInMode(cf::kCFRunLoopDefaultMode, 0.1, false);
    AudioQueueDispose(q, true);
    const auto out = device->samples();
    // 1000 silent frames and 500 played ones, on two channels. The output ends with the last
    // sample played, not where the clock has got to.
    ASSERT_EQ(out.size(), 2u * 1500);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(out[2 * i], 0.0f);
    for (int i = 0; i < 500; ++i) {
        // The mono source appears on both channels. Halving these floats is exact, so no tolerance
        // is needed.
        ASSERT_EQ(out[2 * (1000 + i)], samples[i] * 0.5f) << i;
        ASSERT_EQ(out[2 * (1000 + i) + 1], samples[i] * 0.5f) << i;
    }
    EXPECT_EQ(counter.calls, 1);
}

TEST_F(AudioQueueTest, RefusesFormatsAndBuffersItCannotPlay) {
    AudioQueueRef q = nullptr;
    auto format = floatFormat(44100, 1);
    format.mFormatID = fourCharCode("aac ");
    EXPECT_EQ(AudioQueueNewOutput(&format, countCallback, nullptr, nullptr, nullptr, 0, &q), kAudioFormatUnsupportedDataFormatError);
    EXPECT_EQ(q, nullptr);
    format = floatFormat(44100, 1);
    ASSERT_EQ(AudioQueueNewOutput(&format, countCallback, nullptr, nullptr, nullptr, 0, &q), noErr);
    AudioQueueRef other = nullptr;
    ASSERT_EQ(AudioQueueNewOutput(&format, countCallback, nullptr, nullptr, nullptr, 0, &other), noErr);
    AudioQueueBufferRef b = nullptr;
    ASSERT_EQ(AudioQueueAllocateBuffer(q, 64, &b), noErr);
    // A new buffer has room for 64 bytes but holds none yet.
    EXPECT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), kAudioQueueErr_BufferEmpty);
    b->mAudioDataByteSize = 64;
    // The buffer was allocated by q, so another queue refuses it. That refusal does not mark it as
    // queued: the next enqueue on q succeeds, and only the one after finds it in the queue.
    EXPECT_EQ(AudioQueueEnqueueBuffer(other, b, 0, nullptr), kAudioQueueErr_InvalidBuffer);
    EXPECT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), noErr);
    EXPECT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), kAudioQueueErr_BufferInQueue);
    AudioQueueDispose(q, true);
    AudioQueueDispose(other, true);
}

TEST_F(AudioQueueTest, AnotherRateIsConvertedToTheTimeline) {
    AudioQueueRef q = nullptr;
    const auto format = floatFormat(22050, 1);
    ASSERT_EQ(AudioQueueNewOutput(&format, countCallback, nullptr, nullptr, nullptr, 0, &q), noErr);
    AudioQueueEnqueueBuffer(q, filledBuffer(q, std::vector<float>(2205, 0.25f)), 0, nullptr);
    // Not an immediate stop: although it comes before the start, the buffer is still expected to
    // play to its end.
    AudioQueueStop(q, false);
    AudioQueueStart(q, nullptr);
    cf::CFRunLoopRunInMode(cf::kCFRunLoopDefaultMode, 0.5, false);
    AudioQueueDispose(q, true);
    // 0.1 s of the file is 0.1 s of the timeline; the middle is the level unchanged.
    EXPECT_NEAR(static_cast<double>(device->extent()), 4410.0, 2.0);
    // Frame 2205 is the middle of about 4410, away from the ends, where rate conversion can
    // disturb the level.
    EXPECT_NEAR(device->samples()[2 * 2205], 0.25f, 1e-3);
}

TEST(OfflineOutputDevice, WritesTheMixAsAFloatWavOfAtLeastTheLengthAsked) {
    const corvena::test::TemporaryFolder folder{"OfflineOutputDevice_test"};
    const std::string dir = folder.path();
    corvena::Error error;
    auto device = OfflineOutputDevice::create(dir + "/out.wav", 1, &error);
    ASSERT_TRUE(device) << error.message();
    setCurrentOutputDevice(device);
    AudioQueueRef q = nullptr;
    const auto format = floatFormat(44100, 1);
    ASSERT_EQ(AudioQueueNewOutput(&format, countCallback, nullptr, nullptr, nullptr, 0, &q), noErr);
    // Past a block of the mix file, to cross from one cached block into the next.
    const auto samples = audiotest::ramp(100000);
    AudioQueueEnqueueBuffer(q, filledBuffer(q, samples), 0, nullptr);
    const auto start = at(70000);
    AudioQueueStart(q, &start);
    // 5 s are 220500 samples, enough to pass the end of the sound at 70000 + 100000 = 170000.
    cf::CFRunLoopRunInMode(cf::kCFRunLoopDefaultMode, 5.0, false);
    AudioQueueDispose(q, true);
    setCurrentOutputDevice(nullptr);
    EXPECT_EQ(device->extent(), 170000);
    // The length asked for is beyond the extent, so the last 30000 frames are silence. A device
    // finishes once; the second call fails.
    ASSERT_TRUE(device->finish(200000, &error)) << error.message();
    EXPECT_FALSE(device->finish(200000, &error));
    // libsndfile wants the format field zero when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* in = sf_open((dir + "/out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(info.frames, 200000);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> back(200000);
    sf_readf_float(in, back.data(), 200000);
    sf_close(in);
    // One mono queue at its initial gain into a float file loses nothing, so the samples must
    // match exactly.
    for (int i = 0; i < 200000; ++i)
        ASSERT_EQ(back[i], i >= 70000 && i < 170000 ? samples[i - 70000] : 0.0f) << i;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file is left";
}

}  // namespace
