// corvena play, end to end: a document rendered offline into a WAV, compared sample by sample
// with the source regions times their gains at their places, and rendered twice to the bit.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "CorvenaTesting/Testing.h"
#include "Host.h"
#include "WavFile.h"
#include "platform/audio/AudioTesting.h"

using namespace corvena::test;
using corvena::test::readFile;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;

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
    EXPECT_EQ(run.err, "corvena: " + dir + "/silent.json: nothing to play: no event with a media file, and no note (an event "
                       "with \"pitchF\" or \"frequency\")\n");
    EXPECT_FALSE(fs::exists(dir + "/out.wav"));
    // Notes that have all sounded by --from.
    writeFile(dir + "/notes.json", R"({"subObjects": [{"start": 0.0, "duration": 1.0, "pitchF": 60.0}]})");
    run = runCorvena({"--quiet", "play", dir + "/notes.json", "--from", "5", "--output", dir + "/out.wav"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("notes.json: nothing to play from 5 s: the notes and their release end at 2 s"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir + "/out.wav"));
    fs::remove(dir + "/notes.json");
    run = runCorvena({"--quiet", "play", dir + "/clips.json", "--output", dir + "/out.wav", "--device", "x"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 5) << "the media, four documents and no temporary file";
}

// Notes sound through the soundfont as render renders them: alone, play --output writes render's
// very file (and from --from on, the same samples); beside regions, both are mixed on one device
// into a float file of two channels, as long as the longer, each within a 16-bit step of its own.
TEST_F(PlayCommand, PlaysNotesAsRenderDoesAndMixesThemWithTheRegions) {
    writeFile(dir + "/notes.json", R"({"subObjects": [{"start": 0.0, "duration": 1.0, "pitchF": 60.0},)"
                                   R"( {"start": 2.0, "duration": 0.5, "frequency": 440.0, "volume": -6.0}]})");
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "--quiet");
        const auto r = runCorvena(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readWav(args.back());
    };
    ASSERT_EQ(runCorvena({"--quiet", "render", dir + "/notes.json", "--output", dir + "/render.wav"}).exitCode, 0);
    ASSERT_EQ(runCorvena({"--quiet", "play", dir + "/notes.json", "--output", dir + "/play.wav"}).exitCode, 0);
    EXPECT_TRUE(readFile(dir + "/play.wav") == readFile(dir + "/render.wav")) << "play --output of notes is render's file";
    const Wav notes = readWav(dir + "/render.wav");
    ASSERT_EQ(notes.channels, 2);
    ASSERT_EQ(notes.frames(), static_cast<std::size_t>(3.5 * kRate));
    const Wav later = run({"play", dir + "/notes.json", "--from", "0.75", "--output", dir + "/later.wav"});
    ASSERT_EQ(later.subtype, SF_FORMAT_PCM_16);
    ASSERT_EQ(later.frames(), notes.frames() - static_cast<std::size_t>(0.75 * kRate));
    EXPECT_TRUE(std::equal(later.samples.begin(), later.samples.end(), notes.samples.begin() + static_cast<long>(1.5 * kRate)));

    // The clips' regions and the notes in one document.
    std::string both = readFile(dir + "/clips.json");
    both.insert(both.find('[') + 1, R"({"start": 0.0, "duration": 1.0, "pitchF": 60.0}, {"start": 2.0, "duration": 0.5, "frequency": 440.0, "volume": -6.0},)");
    writeFile(dir + "/both.json", both);
    for (const char* from : {"0", "0.75"}) {
        const Wav regions = run({"play", dir + "/clips.json", "--from", from, "--output", dir + "/regions.wav"});
        const Wav heard = run({"play", dir + "/notes.json", "--from", from, "--output", dir + "/notes.wav"});
        const Wav mixed = run({"play", dir + "/both.json", "--from", from, "--output", dir + "/mixed.wav"});
        ASSERT_EQ(regions.channels, 1);
        ASSERT_EQ(mixed.channels, 2) << from;
        ASSERT_EQ(mixed.subtype, SF_FORMAT_FLOAT);
        ASSERT_EQ(mixed.frames(), std::max(regions.frames(), heard.frames())) << from;
        ASSERT_GT(heard.frames(), regions.frames()) << "the notes outlast the regions: the file lasts to their end";
        int off = 0;
        for (std::size_t f = 0; f < mixed.frames(); ++f)
            for (std::size_t c = 0; c < 2; ++c) {
                const float expected = (f < regions.frames() ? regions.samples[f] : 0.0f) + heard.samples[2 * f + c];
                off += std::fabs(mixed.samples[2 * f + c] - expected) > 1.0f / 32768 + 1e-6f;
            }
        EXPECT_EQ(off, 0) << "from " << from << ": samples other than the regions plus the notes";
    }
}

// Values no player can follow, refused before anything plays, naming the event and the value.
TEST_F(PlayCommand, RefusesUnplayableValuesNamingTheEvent) {
    struct Case {
        const char* values;  // the keys of the event beside its media file
        std::vector<std::string> options;
        std::string says;
    } cases[] = {
        {R"("start": {"$numberDouble": "NaN"}, "duration": 1)", {}, "event 2 of 2 (\"b\", start NaN): a \"start\" of NaN, which is no finite number"},
        {R"("start": {"$numberDouble": "Infinity"}, "duration": 1)", {}, "a \"start\" of Infinity, which is no finite number"},
        {R"("start": 1e300, "duration": 1)", {}, "a \"start\" of 1e+300 s, beyond the 97391 s (27 h) a WAV file holds"},
        {R"("start": 97390, "duration": 1000)", {}, "media file " + dir + "/media/source.wav: the region would end at 97393 s"},
        {R"("start": 0, "duration": -1)", {}, "a \"duration\" of -1; a region lasts a finite time of 0 or more"},
        {R"("start": 0, "duration": {"$numberDouble": "Infinity"})", {}, "a \"duration\" of Infinity"},
        {R"("start": 0, "duration": 1, "mediaFileStart": -0.5)", {}, "a \"mediaFileStart\" of -0.5; a region begins"},
        {R"("start": 0, "duration": 1, "mediaFileStart": {"$numberDouble": "NaN"})", {}, "a \"mediaFileStart\" of NaN"},
        {R"("start": 0, "duration": 1, "mediaFileStart": 3.5)", {},
         "media file " + dir + "/media/source.wav: a \"mediaFileStart\" of 3.5 s, past the end of the file (3 s)"},
        {R"("start": 0, "duration": 1, "volume": {"$numberDouble": "NaN"})", {}, "a \"volume\" of NaN dB, whose gain is no finite number"},
        {R"("start": 0, "duration": 1, "volume": 1e308)", {}, "a \"volume\" of 1e+308 dB, whose gain is no finite number"},
        // What was found when nothing is left to play.
        {R"("start": -10, "duration": 2)", {},
         "nothing to play from 0 s: 1 of the document's 2 events has a media file, and it ends by then (the last at -8 s)"},
        {R"("start": 1, "duration": 1.5)", {"--from", "10"},
         "nothing to play from 10 s: 1 of the document's 2 events has a media file, and it ends by then (the last at 2.5 s)"},
    };
    for (const auto& c : cases) {
        writeFile(dir + "/bad.json", std::string(R"({"subObjects": [{"start": 0.5}, {"name": "b", )") + c.values +
                                         R"(, "mediaFile": {"filePath": "media/source.wav"}}]})");
        std::vector<std::string> args{"--quiet", "play", dir + "/bad.json", "--output", dir + "/out.wav"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = runCorvena(args);
        EXPECT_EQ(run.exitCode, 2) << c.values;
        EXPECT_NE(run.err.find("corvena: " + dir + "/bad.json: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.values << "\n" << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(fs::exists(dir + "/out.wav")) << c.values;
    }
    // A region longer than what its file holds plays what there is: the file ends with it.
    writeFile(dir + "/long.json", R"({"subObjects": [{"start": 0, "duration": 1e308, "mediaFileStart": 2.5,
        "mediaFile": {"filePath": "media/source.wav"}}]})");
    const auto run = runCorvena({"--quiet", "play", dir + "/long.json", "--output", dir + "/out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readWav(dir + "/out.wav").samples.size(), static_cast<std::size_t>(kRate / 2 + 1000 + 44100));
}

// The float WAV's header as the format has it for samples other than integers: a format chunk
// of 18 bytes (its extension size 0) and a fact chunk with the frame count; sox reads it without
// a warning.
TEST_F(PlayCommand, WritesAFloatHeaderEveryReaderTakes) {
    ASSERT_EQ(runCorvena({"--quiet", "play", dir + "/clips.json", "--output", dir + "/out.wav"}).exitCode, 0);
    const std::string bytes = readFile(dir + "/out.wav");
    ASSERT_GT(bytes.size(), 58u);
    const auto le = [&bytes](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        return v;
    };
    const std::uint32_t frames = static_cast<std::uint32_t>(1.5 * kRate) + 1000 + 44100;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(le(4, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(16, 4), 18u);
    EXPECT_EQ(le(20, 2), 3u);  // IEEE float
    EXPECT_EQ(le(22, 2), 1u);
    EXPECT_EQ(le(24, 4), 44100u);
    EXPECT_EQ(le(34, 2), 32u);
    EXPECT_EQ(le(36, 2), 0u);  // no extension
    EXPECT_EQ(bytes.substr(38, 4), "fact");
    EXPECT_EQ(le(46, 4), frames);
    EXPECT_EQ(bytes.substr(50, 4), "data");
    EXPECT_EQ(le(54, 4), frames * 4);
    EXPECT_EQ(bytes.size(), 58u + frames * 4);
#ifdef CORVENA_SOX
    const std::string report = dir + "/sox.txt";
    const std::string command = std::string(CORVENA_SOX) + " '" + dir + "/out.wav' -n stat 2>'" + report + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(report);
    const std::string said = readFile(report);
    EXPECT_EQ(said.find("WARN"), std::string::npos) << said;
    EXPECT_NE(said.find("Samples read: "), std::string::npos) << said;
    EXPECT_EQ(std::stol(said.substr(said.find("Samples read: ") + 14)), static_cast<long>(frames)) << said;
#endif
}

// SIGTERM, SIGINT or SIGHUP while the WAV is written: the command ends by the signal and its new
// file goes with it, the old output as it was.
TEST_F(PlayCommand, ASignalWhileWritingLeavesNothingBehind) {
    // Three minutes of timeline, some 30 MB to write.
    writeFile(dir + "/far.json", R"({"subObjects": [{"start": 180, "duration": 1, "mediaFile": {"filePath": "media/source.wav"}}]})");
    writeFile(dir + "/out.wav", "old");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        bool caught = false;
        for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
            CorvenaProcess play({"--quiet", "play", dir + "/far.json", "--output", dir + "/out.wav"});
            ASSERT_TRUE(play.started());
            // Once the new file shows beside the old one, the signal.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            bool shown = false;
            while (!shown && std::chrono::steady_clock::now() < deadline) {
                for (const auto& entry : fs::directory_iterator(dir))
                    if (const std::string name = entry.path().filename().string();  // the mix is unlinked at once
                        name[0] == '.' && name.find(".mix-") == std::string::npos)
                        shown = true;
                if (!shown) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (shown) play.signal(signal);
            const auto& ended = play.finish();
            if (shown && ended.signalled) {
                caught = true;
                EXPECT_EQ(ended.exitCode, 128 + signal);
                EXPECT_EQ(readFile(dir + "/out.wav"), "old");
            } else {
                writeFile(dir + "/out.wav", "old");  // it ended before the signal came: again
            }
            for (const auto& entry : fs::directory_iterator(dir)) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "media" || name == "clips.json" || name == "far.json" || name == "out.wav")
                    << name << " was left behind";
            }
        }
        if (!caught) ADD_FAILURE() << "every write of signal " << signal << " ended before the signal came";
    }
}

// A step of the player that fails (here its queue will not start) stops the command: exit 1,
// the event named with the player's own line, no file written.
TEST_F(PlayCommand, AFailedStepOfThePlayerNamesTheEventAndWritesNothing) {
    corvena::host::Host host("");
    host.noDefaultBundles = true;
    host.bundleFolders = {bundleDirectory()};
    at::testing::failNext("AudioQueueStart", at::kAudioQueueErr_CannotStart);
    ::testing::internal::CaptureStderr();
    const int code = corvena::host::runCommandLine(host, {"--quiet", "play", dir + "/clips.json", "--output", dir + "/out.wav"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    at::testing::resetInjections();
    EXPECT_EQ(code, 1) << err;
    EXPECT_NE(err.find("corvena: " + dir + "/clips.json: event 3 of 3 (start 0): the player failed on it "
                       "(ClipStreamer: error starting queue)"),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(dir + "/out.wav"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2) << "the media and the document, no temporary file";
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
