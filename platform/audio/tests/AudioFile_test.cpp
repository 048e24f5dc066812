/*
 * Checks how audio files are opened, described and read in packets. Each test writes a small WAV
 * into a temporary folder, opens it through the helper, queries or reads it, and closes it again.
 * The fixture then clears the hooks a test may have set and checks that no file or URL is still
 * live, so a test that leaves a file open fails in TearDown even if its own checks passed.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "AudioTestFiles.h"
#include "CorvenaTesting/TemporaryFolder.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioTesting.h"

using namespace at;

namespace {

// Answers null on failure, with the code in status when one is given.
AudioFileID open(const std::string& path, OSStatus* status = nullptr) {
    cf::CFURLRef url = cf::CFURLCreateFromFileSystemRepresentation(
        cf::kCFAllocatorDefault, reinterpret_cast<const cf::UInt8*>(path.data()), static_cast<cf::CFIndex>(path.size()), false);
    AudioFileID file = nullptr;
    const OSStatus s = AudioFileOpenURL(url, kAudioFileReadPermission, 0, &file);
    // Released whether or not the open succeeded, since the fixture expects no live URL at the end
    // of a test.
    cf::CFRelease(url);
    if (status) *status = s;
    return file;
}

class AudioFileTest : public ::testing::Test {
protected:
    const corvena::test::TemporaryFolder folder{"AudioFile_test"};
    // Initialised from folder, so it has to be declared after it.
    const std::string dir = folder.path();
    void TearDown() override {
        // The hooks are process-wide: without this, an edit or an unused failure would reach the
        // next test.
        at::testing::resetInjections();
        EXPECT_EQ(at::testing::liveAudioFiles(), 0);
        EXPECT_EQ(at::testing::liveURLs(), 0);
    }
};

TEST_F(AudioFileTest, RefusesWhatItCannotReadWithThePlatformsCodes) {
    OSStatus s = noErr;
    EXPECT_EQ(open(dir + "/missing.wav", &s), nullptr);
    EXPECT_EQ(s, kAudioFileFileNotFoundError);
    EXPECT_EQ(AudioFileLastErrorMessage(), "No such file or directory");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is opened below.
    std::ofstream(dir + "/text.wav") << "no audio here\n";
    EXPECT_EQ(open(dir + "/text.wav", &s), nullptr);
    EXPECT_EQ(s, kAudioFileUnsupportedFileTypeError);
    EXPECT_FALSE(AudioFileLastErrorMessage().empty());
    // The folder itself exists but is not a file, which gets a code of its own.
    EXPECT_EQ(open(dir, &s), nullptr);
    EXPECT_EQ(s, kAudioFileInvalidFileError);
    EXPECT_EQ(AudioFileOpenURL(nullptr, kAudioFileReadPermission, 0, nullptr), kAudio_ParamError);
}

TEST_F(AudioFileTest, ReportsFloatPacketsOfOneFrameAtTheFilesRate) {
    // Written as 16-bit PCM, yet described below as 32-bit float: 2 channels of 4 bytes make 8
    // bytes a packet.
    audiotest::writeWav(dir + "/s.wav", audiotest::ramp(1000, 2), 2, 22050, true);
    AudioFileID f = open(dir + "/s.wav");
    ASSERT_NE(f, nullptr);
    AudioStreamBasicDescription d{};
    UInt32 size = sizeof d;
    ASSERT_EQ(AudioFileGetProperty(f, kAudioFilePropertyDataFormat, &size, &d), noErr);
    EXPECT_EQ(d.mSampleRate, 22050.0);
    EXPECT_EQ(d.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(d.mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
    EXPECT_EQ(d.mBytesPerPacket, 8u);
    EXPECT_EQ(d.mFramesPerPacket, 1u);
    EXPECT_EQ(d.mBytesPerFrame, 8u);
    EXPECT_EQ(d.mChannelsPerFrame, 2u);
    EXPECT_EQ(d.mBitsPerChannel, 32u);
    UInt32 bound = 0;
    size = 4;
    ASSERT_EQ(AudioFileGetProperty(f, kAudioFilePropertyPacketSizeUpperBound, &size, &bound), noErr);
    EXPECT_EQ(bound, 8u);
    UInt64 packets = 0;
    size = 8;
    ASSERT_EQ(AudioFileGetProperty(f, kAudioFilePropertyAudioDataPacketCount, &size, &packets), noErr);
    EXPECT_EQ(packets, 1000u);
    // One byte less than the 40 a description takes (a double and eight 32-bit fields).
    size = 39;
    EXPECT_EQ(AudioFileGetProperty(f, kAudioFilePropertyDataFormat, &size, &d), kAudioFileBadPropertySizeError);
    size = 4;
    EXPECT_EQ(AudioFileGetProperty(f, fourCharCode("abcd"), &size, &bound), kAudioFileUnsupportedPropertyError);
    EXPECT_EQ(AudioFileClose(f), noErr);
}

TEST_F(AudioFileTest, ReadsPacketsFromAnIndexUpToTheEnd) {
    const auto samples = audiotest::ramp(1000);
    audiotest::writeWav(dir + "/m.wav", samples, 1, 44100);
    AudioFileID f = open(dir + "/m.wav");
    ASSERT_NE(f, nullptr);
    // Room for 300 mono floats, the 1200 bytes most cases offer.
    std::vector<float> buf(300);
    struct Case {
        SInt64 start;
        UInt32 asked, capacityBytes, expectPackets;
    };
    // In order, out of order (a seek), limited by the capacity, short at the end, past the end.
    for (const Case c : {Case{0, 100, 1200, 100}, Case{100, 100, 1200, 100}, Case{50, 10, 1200, 10}, Case{0, 300, 40, 10},
                         Case{950, 100, 1200, 50}, Case{1000, 10, 1200, 0}, Case{5000, 10, 1200, 0}}) {
        // Both counts are limits going in and results coming out, so they are set afresh for each
        // case. Asking for 300 packets with 40 bytes of room gives 40 / 4 = 10; asking for 100
        // from packet 950 gives the 50 that are left.
        UInt32 bytes = c.capacityBytes, packets = c.asked;
        ASSERT_EQ(AudioFileReadPacketData(f, false, &bytes, nullptr, c.start, &packets, buf.data()), noErr) << c.start;
        EXPECT_EQ(packets, c.expectPackets) << c.start;
        EXPECT_EQ(bytes, packets * 4) << c.start;
        for (UInt32 i = 0; i < packets; ++i) ASSERT_EQ(buf[i], samples[static_cast<std::size_t>(c.start) + i]) << c.start;
    }
    // A negative start is an error, while a start past the end is a successful read of nothing.
    // The packet count is zeroed in both.
    UInt32 bytes = 1200, packets = 10;
    EXPECT_EQ(AudioFileReadPacketData(f, false, &bytes, nullptr, -1, &packets, buf.data()), kAudioFileInvalidPacketOffsetError);
    EXPECT_EQ(packets, 0u);
    AudioFileClose(f);
}

TEST_F(AudioFileTest, AnEditedFormatOfVariablePacketsIsReadWithDescriptions) {
    audiotest::writeWav(dir + "/v.wav", audiotest::ramp(2500), 1, 44100);
    // Zero bytes per packet marks the size as variable. The bound then comes from the frames: 1024
    // mono floats of 4 bytes are 4096 bytes.
    at::testing::setFormatEdit([](AudioStreamBasicDescription& d) {
        d.mBytesPerPacket = 0;
        d.mFramesPerPacket = 1024;
    });
    AudioFileID f = open(dir + "/v.wav");
    ASSERT_NE(f, nullptr);
    UInt32 bound = 0, size = 4;
    AudioFileGetProperty(f, kAudioFilePropertyPacketSizeUpperBound, &size, &bound);
    EXPECT_EQ(bound, 4096u);
    std::vector<float> buf(3 * 1024);
    AudioStreamPacketDescription descs[3]{};
    UInt32 bytes = static_cast<UInt32>(buf.size() * 4), packets = 3;
    // 2500 frames make packets of 1024, 1024 and 452. Reading from packet 1 leaves two of the
    // three asked for, 1024 + 452 = 1476 frames, and their offsets count from the start of the
    // buffer, not of the file.
    ASSERT_EQ(AudioFileReadPacketData(f, false, &bytes, descs, 1, &packets, buf.data()), noErr);
    EXPECT_EQ(packets, 2u);  // frames 1024..2499: one whole packet and a short one
    EXPECT_EQ(bytes, 1476u * 4);
    EXPECT_EQ(descs[0].mStartOffset, 0);
    EXPECT_EQ(descs[0].mDataByteSize, 4096u);
    EXPECT_EQ(descs[1].mStartOffset, 4096);
    EXPECT_EQ(descs[1].mDataByteSize, 452u * 4);
    AudioFileClose(f);
}

TEST_F(AudioFileTest, AnInjectedFailureAnswersOnce) {
    audiotest::writeWav(dir + "/m.wav", audiotest::ramp(10), 1, 44100);
    // The name joins the call and the property's four-character code.
    at::testing::failNext("AudioFileGetProperty:pkub", kAudioFileUnspecifiedError);
    AudioFileID f = open(dir + "/m.wav");
    UInt32 bound = 0, size = 4;
    EXPECT_EQ(AudioFileGetProperty(f, kAudioFilePropertyPacketSizeUpperBound, &size, &bound), kAudioFileUnspecifiedError);
    // The same query now succeeds, because the first one used up the failure.
    EXPECT_EQ(AudioFileGetProperty(f, kAudioFilePropertyPacketSizeUpperBound, &size, &bound), noErr);
    AudioFileClose(f);
}

}  // namespace
