// corvena envelope: the analysis of audio files written with known peaks, in process and
// through the command.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"
#include "media/EnvelopeAnalysis.h"
#include "Host.h"

using namespace corvena;
using namespace corvena::test;
using corvena::host::analyseEnvelope;
using corvena::host::EnvelopeMeasure;

namespace {

// Writes interleaved samples as an audio file of format (a SF_FORMAT_* combination). Integer
// formats get sample x as the integer x * 2^(bits - 1), so that reading gives x back exactly.
void writeAudio(const std::string& path, std::vector<float> samples, int channels, int rate, int format) {
    // The format fields must be filled in before sf_open, which reads them when a file is opened
    // for writing.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // There is no handle to ask after a failed open, so sf_strerror(nullptr) gives the reason. An
    // ASSERT here leaves only this helper; the calling test runs on and fails at its own checks.
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    const int subtype = format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24) {
        // 2^(bits - 1): 32768 for 16 bits, 8388608 for 24.
        const float full = subtype == SF_FORMAT_PCM_16 ? 32768.0f : 8388608.0f;
        // 0.5 becomes 16384 in 16 bits and reads back as 16384 / 32768 = 0.5. A sample of +1.0
        // would need 32768, one more than 16 bits hold, so it is lowered to 32767; -1.0 becomes
        // -32768 and fits.
        for (auto& x : samples) x = std::min(x * full, full - 1);
        // With normalisation off, libsndfile takes the floats as the integer values themselves.
        // Left on, it would scale them a second time.
        sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    }
    // libsndfile counts frames here, not samples: 110 stereo samples are 55 frames.
    ASSERT_EQ(sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels)),
              static_cast<sf_count_t>(samples.size() / channels));
    // Closing completes the header and flushes the data, so it must come before anything reads the
    // file.
    sf_close(file);
}

// A stereo file at 1000 Hz: windows of 10 frames whose peaks are known, the last one 5 frames.
std::vector<float> knownPeaks() {
    // 55 frames make five windows of 10 and one of 5 at 1000 Hz and 0.01 s.
    std::vector<float> s(55 * 2, 0.0f);
    // Interleaved position: frame 12, channel 1 is sample 25.
    auto at = [&](int frame, int channel) -> float& { return s[static_cast<std::size_t>(frame * 2 + channel)]; };
    // The values are sums of a few powers of two, which float and the integer formats hold
    // exactly. That lets the tests compare peaks with EXPECT_EQ.
    at(3, 0) = 0.5f;     // window 0: left
    at(4, 1) = -0.25f;
    at(12, 1) = -0.25f;  // window 1: right, negative
    at(19, 0) = 0.125f;
    // The larger magnitude in this window is 0.875 in the other channel, so an analysis of the
    // left channel alone would report 0.75.
    at(25, 0) = -0.75f;  // window 2: its last frame is 29
    at(29, 1) = 0.875f;
    // window 3: silence
    at(40, 0) = 0.0625f;  // window 4: its first frame
    // Negative on purpose of the range: full scale below zero fits the integer formats, where +1.0
    // would be lowered by one step and the peak would no longer be exactly 1.
    at(54, 1) = -1.0f;    // window 5, short: the file's last frame
    return s;
}

}  // namespace

TEST(EnvelopeAnalysis, PeaksOverAllChannelsPerWindowOfWholeFrames) {
    const std::string dir = temporaryDirectory();
    struct Case {
        const char* what;
        int format;
        std::vector<double> peaks;
    } cases[] = {
        {"float WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {0.5, 0.25, 0.875, 0, 0.0625, 1.0}},
        {"16-bit AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, {0.5, 0.25, 0.875, 0, 0.0625, 1.0}},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {0.5, 0.25, 0.875, 0, 0.0625, 1.0}},
    };
    for (const auto& c : cases) {
        // The name ends in the format number instead of a usual extension, so the container has to
        // be recognised by its contents, and each case gets its own file.
        const std::string path = dir + "/peaks-" + std::to_string(c.format);
        writeAudio(path, knownPeaks(), 2, 1000, c.format);
        // 0.01 s at 1000 Hz is 10 frames per window; the 55 frames last 0.055 s.
        const auto a = analyseEnvelope(path, 0.01, EnvelopeMeasure::Peak);
        EXPECT_EQ(a.values, c.peaks) << c.what;
        EXPECT_EQ(a.samplesPerWindow, 10) << c.what;
        EXPECT_EQ(a.windowDuration, 0.01) << c.what;
        EXPECT_EQ(a.duration, 0.055) << c.what;
        EXPECT_EQ(a.channels, 2) << c.what;
    }
}

TEST(EnvelopeAnalysis, RmsOverAllSamplesOfTheWindow) {
    const std::string path = temporaryDirectory() + "/rms.wav";
    std::vector<float> s;
    for (int i = 0; i < 20; ++i) s.insert(s.end(), {0.6f, -0.8f});  // window 0 and 1: sqrt((0.36 + 0.64) / 2)
    // Four frames of two channels, eight samples in all, of which one is not zero.
    for (int i = 0; i < 4; ++i) s.insert(s.end(), {i == 0 ? 0.5f : 0.0f, 0.0f});  // a short last window
    writeAudio(path, s, 2, 1000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const auto a = analyseEnvelope(path, 0.01, EnvelopeMeasure::Rms);
    ASSERT_EQ(a.values.size(), 3u);
    // 0.6f and 0.8f are not exact, so RMS values are compared within a margin, unlike the peaks.
    EXPECT_NEAR(a.values[0], std::sqrt(0.5), 1e-7);
    EXPECT_NEAR(a.values[1], std::sqrt(0.5), 1e-7);
    // 0.25 / 8 gives about 0.177. Dividing by the 20 samples of a full window would give about
    // 0.112.
    EXPECT_NEAR(a.values[2], std::sqrt(0.25 / 8), 1e-7) << "the mean over the frames the window has";
}

TEST(EnvelopeAnalysis, MatchesAPlainPassAcrossBlocksAndRoundsTheWindow) {
    // Longer than a read block, with windows that straddle the blocks.
    const std::string path = temporaryDirectory() + "/long.wav";
    // A fixed seed, so that a failure can be repeated with the same samples.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sample(-1, 1);
    // 100003 frames are 1010 windows of 99 and a last one of 13, so the end of the file does not
    // fall on a window's edge.
    const int channels = 3, frames = 100003, rate = 8000;
    std::vector<float> s(static_cast<std::size_t>(frames) * channels);
    for (auto& x : s) x = sample(random);
    writeAudio(path, s, channels, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> percents;
    const auto a = analyseEnvelope(path, 0.01234, EnvelopeMeasure::Peak, [&](float p) { percents.push_back(p); });
    ASSERT_EQ(a.samplesPerWindow, 99);  // 98.72 frames
    // The duration reported is that of the rounded window, 99 / 8000 = 0.012375 s, not the 0.01234
    // s asked for.
    EXPECT_EQ(a.windowDuration, 99.0 / 8000);
    std::vector<double> expected;
    // The reference result: one loop over the samples in memory, with no blocks to cross.
    for (int from = 0; from < frames; from += 99) {
        float peak = 0;
        for (int f = from; f < std::min(frames, from + 99); ++f)
            for (int c = 0; c < channels; ++c) peak = std::max(peak, std::fabs(s[static_cast<std::size_t>(f * channels + c)]));
        expected.push_back(peak);
    }
    // Exact equality holds because a peak is one of the samples made positive, with no rounding on
    // the way to double.
    EXPECT_EQ(a.values, expected);
    ASSERT_FALSE(percents.empty());
    // Progress may repeat a value but not fall, and its last report must be 100.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_FLOAT_EQ(percents.back(), 100.0f);
}

TEST(EnvelopeAnalysis, AWindowLongerThanTheFileIsOneWindowOfTheWholeFile) {
    const std::string path = temporaryDirectory() + "/short.wav";
    writeAudio(path, knownPeaks(), 2, 1000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // From exactly the file's 55 frames, through 56, up to 9e15 s, which is 9e18 frames and just
    // under the 64-bit limit of about 9.22e18. The window is cut to the file's length each time.
    for (const double seconds : {0.055, 0.056, 1e6, 9e15}) {
        const auto a = analyseEnvelope(path, seconds, EnvelopeMeasure::Peak);
        EXPECT_EQ(a.values, std::vector<double>{1.0}) << seconds;
        EXPECT_EQ(a.samplesPerWindow, 55) << seconds;
        EXPECT_EQ(a.windowDuration, a.duration) << seconds;
    }
    // 1e16 s at 1000 Hz is more frames than the counter holds: refused, never wrapped.
    EXPECT_THROW(analyseEnvelope(path, 1e16, EnvelopeMeasure::Peak), corvena::Failure);
}

TEST(EnvelopeCommand, WritesAnEnvelopeDocument) {
    const std::string dir = temporaryDirectory();
    writeAudio(dir + "/peaks.wav", knownPeaks(), 2, 1000, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    // No --window or --measure: the results below pin the defaults, 0.01 s and peak.
    const auto r = runCorvena({"envelope", dir + "/peaks.wav", "--output", dir + "/peaks.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Error failure;
    const ObjectRef doc = readDocumentFile(dir + "/peaks.json", &failure);
    ASSERT_TRUE(doc) << failure.message();
    EXPECT_EQ(doc->className(), "Envelope");
    std::vector<std::string> keys;
    for (const auto& p : doc->parameters()) keys.push_back(p.first);
    // Compared as a vector, so the order of the keys in the document counts too.
    EXPECT_EQ(keys, (std::vector<std::string>{"envelope", "windowDuration", "duration", "samplesPerWindow"}));
    std::vector<double> values;
    for (const auto& v : *doc->valueForKey("envelope").arrayValue()) values.push_back(v.doubleValue());
    EXPECT_EQ(values, (std::vector<double>{0.5, 0.25, 0.875, 0, 0.0625, 1.0}));
    EXPECT_EQ(doc->doubleForKey("windowDuration"), 0.01);
    EXPECT_EQ(doc->doubleForKey("duration"), 0.055);
    EXPECT_EQ(doc->valueForKey("samplesPerWindow").integerValue(), 10);

    // Without --output the document goes to standard output. 0.02 s is 20 frames, which splits 55
    // frames into windows of 20, 20 and 15.
    const auto rms = runCorvena({"envelope", dir + "/peaks.wav", "--window", "0.02", "--measure", "rms"});
    ASSERT_EQ(rms.exitCode, 0) << rms.err;
    const ObjectRef fromStdout = readDocument(rms.out, "stdout", &failure);
    ASSERT_TRUE(fromStdout) << failure.message();
    EXPECT_EQ(fromStdout->valueForKey("samplesPerWindow").integerValue(), 20);
    EXPECT_EQ(fromStdout->valueForKey("envelope").arrayValue()->size(), 3u);
}

TEST(EnvelopeCommand, RefusesWhatItCannotRead) {
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/notes.txt", "not audio\n");
    // A readable file, so the cases with a bad --window or --measure can fail only on that option.
    writeAudio(dir + "/ok.wav", knownPeaks(), 2, 1000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {"missing file", {"envelope", dir + "/absent.wav"}, dir + "/absent.wav: "},
        {"not audio", {"envelope", dir + "/notes.txt"}, dir + "/notes.txt: "},
        {"zero window", {"envelope", dir + "/ok.wav", "--window", "0"}, "--window"},
        {"unknown measure", {"envelope", dir + "/ok.wav", "--measure", "loudest"}, "--measure"},
        {"no file", {"envelope"}, "audio"},
    };
    for (const auto& c : cases) {
        const auto r = runCorvena(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        // A refusal must leave standard output empty, since a caller may be piping the document
        // from there.
        EXPECT_TRUE(r.out.empty()) << c.what;
    }
    // libsndfile's reason follows the path.
    const auto r = runCorvena({"envelope", dir + "/notes.txt"});
    // The path alone is not enough: the message must be more than 12 characters longer than the
    // path and its colon.
    EXPECT_GT(r.err.size(), (dir + "/notes.txt: ").size() + 12) << r.err;
}

// "-" reads the audio from standard input: a file given with "<" where it is, a pipe copied
// first (the reader seeks); the same envelope as from the file's name, and a failure named as
// standard input.
TEST(EnvelopeCommand, ReadsStandardInputAsMinus) {
    const std::string dir = temporaryDirectory();
    writeAudio(dir + "/stdin.wav", knownPeaks(), 2, 1000, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    const auto named = runCorvena({"envelope", dir + "/stdin.wav"});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    ProcessOptions fromFile;
    fromFile.inputFile = dir + "/stdin.wav";
    const auto redirected = runCorvena({"envelope", "-"}, fromFile);
    EXPECT_EQ(redirected.exitCode, 0) << redirected.err;
    EXPECT_EQ(redirected.out, named.out);
    const auto piped = runCorvena({"envelope", "-"}, readFile(dir + "/stdin.wav"));
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, named.out);
    const auto notAudio = runCorvena({"envelope", "-"}, std::string("not audio\n"));
    EXPECT_EQ(notAudio.exitCode, 2);
    EXPECT_EQ(notAudio.err.rfind("corvena: standard input: ", 0), 0u) << notAudio.err;
}
