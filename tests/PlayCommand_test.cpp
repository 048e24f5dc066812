// corvena play, end to end: a document rendered offline into a WAV, compared sample by sample
// with the source regions times their gains at their places, and rendered twice to the bit.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <chrono>
#include <filesystem>
#include <thread>

#include "CorvenaTesting/Testing.h"

using namespace corvena::testing;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;

struct Wav {
    int channels = 0, rate = 0;
    std::vector<float> samples;
};

Wav readWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    Wav w;
    if (!f) return w;
    w.channels = info.channels;
    w.rate = info.samplerate;
    w.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, w.samples.data(), info.frames);
    sf_close(f);
    return w;
}

class PlayCommand : public ::testing::Test {
protected:
    std::string dir = temporaryDirectory() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<float> source;  // 3 s mono
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir + "/media");
        for (int i = 0; i < 3 * kRate; ++i) source.push_back(0.3f * std::sin(static_cast<float>(i) * 0.003f) + 0.1f);
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open((dir + "/media/source.wav").c_str(), SFM_WRITE, &info);
        sf_writef_float(f, source.data(), static_cast<sf_count_t>(source.size()));
        sf_close(f);
        // Two regions that overlap on the timeline, listed out of order; one event plays nothing.
        writeFile(dir + "/clips.json", R"({"name": "clips", "subObjects": [
            {"start": 0.5, "duration": 1.0, "mediaFileStart": 2.0, "volume": -20.0, "mediaFile": {"filePath": "media/source.wav"}},
            {"start": 0.25, "duration": 0.5, "volume": -6.0},
            {"start": 0.0, "duration": 1.0, "mediaFileStart": 0.5, "mediaFile": {"filePath": "media/source.wav"}}]})");
    }
};

TEST_F(PlayCommand, RendersEachRegionAtItsPlaceAndGainAndOverlapsSoundTogether) {
    const auto run = runCorvena({"--quiet", "play", dir + "/clips.json", "--output", dir + "/out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Wav out = readWav(dir + "/out.wav");
    ASSERT_EQ(out.channels, 1);
    ASSERT_EQ(out.rate, kRate);
    // The last region ends at 1.5 s; then the lead and the second of drain.
    ASSERT_EQ(out.samples.size(), static_cast<std::size_t>(1.5 * kRate) + 1000 + 44100);
    const float gainA = 1.0f, gainB = static_cast<float>(std::pow(10.0, -1.0));
    for (std::size_t i = 0; i < out.samples.size(); ++i) {
        float expected = 0.0f;
        const long t = static_cast<long>(i) - 1000;
        if (t >= 0 && t < kRate) expected += source[static_cast<std::size_t>(t + kRate / 2)] * gainA;
        if (t >= kRate / 2 && t < kRate / 2 + kRate) expected += source[static_cast<std::size_t>(t - kRate / 2 + 2 * kRate)] * gainB;
        ASSERT_EQ(out.samples[i], expected) << "frame " << i;
    }
}

TEST_F(PlayCommand, RendersTheSameFileToTheBitTwice) {
    ASSERT_EQ(runCorvena({"--quiet", "play", dir + "/clips.json", "--output", dir + "/a.wav"}).exitCode, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(runCorvena({"--quiet", "play", dir + "/clips.json", "--output", dir + "/b.wav"}).exitCode, 0);
    // A second apart, so that nothing of the moment of writing may slip into the file.
    EXPECT_TRUE(readFile(dir + "/a.wav") == readFile(dir + "/b.wav"));
}

TEST_F(PlayCommand, FromATimePlaysTheRestOfARegionThatBeganBefore) {
    ASSERT_EQ(runCorvena({"--quiet", "play", dir + "/clips.json", "--from", "0.75", "--output", dir + "/out.wav"}).exitCode, 0);
    const Wav out = readWav(dir + "/out.wav");
    ASSERT_EQ(out.samples.size(), static_cast<std::size_t>(0.75 * kRate) + 1000 + 44100);
    // At 0.75 the first region is at 1.25 s of the file, the second at 2.25 s.
    const float gainB = static_cast<float>(std::pow(10.0, -1.0));
    EXPECT_EQ(out.samples[1000], source[static_cast<std::size_t>(1.25 * kRate)] + source[static_cast<std::size_t>(2.25 * kRate)] * gainB);
}

TEST_F(PlayCommand, RefusesWhatItCannotPlayWithoutWriting) {
    writeFile(dir + "/missing.json", R"({"subObjects": [{"start": 0.0, "duration": 1.0, "mediaFile": {"filePath": "nowhere.wav"}}]})");
    auto run = runCorvena({"--quiet", "play", dir + "/missing.json", "--output", dir + "/out.wav"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("nowhere.wav: No such file or directory"), std::string::npos) << run.err;
    // The event is named by its place in the document, not in the order of play.
    writeFile(dir + "/late.json", R"({"subObjects": [
  {"name": "late", "start": 2.0, "duration": 1.0, "mediaFile": {"filePath": "nowhere.wav"}},
  {"start": 0.0, "duration": 1.0, "mediaFile": {"filePath": "media/source.wav"}}]})");
    run = runCorvena({"--quiet", "play", dir + "/late.json", "--output", dir + "/out.wav"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("corvena: " + dir + "/late.json: event 1 of 2 (\"late\", start 2): media file " + dir +
                           "/nowhere.wav: No such file or directory\n"),
              std::string::npos)
        << run.err;
    writeFile(dir + "/silent.json", R"({"subObjects": [{"start": 0.0, "duration": 1.0}]})");
    run = runCorvena({"--quiet", "play", dir + "/silent.json", "--output", dir + "/out.wav"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("no event with a media file to play"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir + "/out.wav"));
    run = runCorvena({"--quiet", "play", dir + "/clips.json", "--output", dir + "/out.wav", "--device", "x"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 5) << "the media, four documents and no temporary file";
}

TEST_F(PlayCommand, WithoutASoundCardSuggestsRenderingToAFile) {
    const auto list = runCorvena({"play", "--list-devices"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    if (list.out.find("no sound output devices") == std::string::npos) GTEST_SKIP() << "this machine has a sound card";
    const auto run = runCorvena({"--quiet", "play", dir + "/clips.json"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--output FILE.wav"), std::string::npos) << run.err;
}

}  // namespace
