#include "media/EnvelopeAnalysis.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Host.h"
#include "platform/audio/AudioFile.h"

namespace corvena::host {

namespace {

constexpr std::uint32_t kBlockFrames = 1 << 15;

// The audio file, read through the platform's audio file service (the player's reader too).
struct SoundFile {
    at::AudioFileID file = nullptr;
    ~SoundFile() {
        if (file) at::AudioFileClose(file);
    }
};

// The greatest of peak and the absolute values of n samples. Eight independent lanes, so that
// the compiler keeps them in vector registers instead of one chain of comparisons.
float peakOf(const float* samples, std::size_t n, float peak) {
    float lane[8] = {peak, peak, peak, peak, peak, peak, peak, peak};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) {
            const float a = std::fabs(samples[i + k]);
            lane[k] = a > lane[k] ? a : lane[k];
        }
    for (; i < n; ++i) {
        const float a = std::fabs(samples[i]);
        lane[0] = a > lane[0] ? a : lane[0];
    }
    for (int k = 1; k < 8; ++k) lane[0] = lane[k] > lane[0] ? lane[k] : lane[0];
    return lane[0];
}

// The sum of the squares of n samples, in four lanes likewise.
double squaresOf(const float* samples, std::size_t n) {
    double lane[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) {
            const double x = samples[i + k];
            lane[k] += x * x;
        }
    for (; i < n; ++i) lane[0] += static_cast<double>(samples[i]) * samples[i];
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

// Why the file could not be opened, in our words where libsndfile's would puzzle a user.
std::string openFailure(at::OSStatus status) {
    std::string text = at::AudioFileLastErrorMessage();
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (status == at::kAudioFileUnsupportedFileTypeError) return "not an audio file (libsndfile does not recognise its format)";
    // libsndfile's check of the header it read: a sample rate below 1 Hz (0, or a 32-bit rate
    // beyond 2147483647 Hz, which it reads as negative).
    if (text.find("SF_INFO") != std::string::npos)
        return "its header gives no usable sample rate (0 Hz, or more than 2147483647 Hz)";
    return text;
}

}  // namespace

EnvelopeAnalysis analyseEnvelope(const std::string& path, double windowSeconds, EnvelopeMeasure measure,
                                 const std::function<void(float)>& progress) {
    if (!(windowSeconds > 0.0) || !std::isfinite(windowSeconds))
        throw Failure(ErrorKind::Usage, fmt::format("--window {}", windowSeconds), "the window must be a number of seconds above 0");
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Failure(ErrorKind::Input, path, "is a folder, not an audio file");
    SoundFile sound;
    cf::CFURLRef url = cf::CFURLCreateFromFileSystemRepresentation(
        cf::kCFAllocatorDefault, reinterpret_cast<const cf::UInt8*>(path.data()), static_cast<cf::CFIndex>(path.size()), false);
    const at::OSStatus opened = at::AudioFileOpenURL(url, at::kAudioFileReadPermission, 0, &sound.file);
    cf::CFRelease(url);
    if (opened != at::noErr) throw Failure(ErrorKind::Input, path, openFailure(opened));
    at::AudioStreamBasicDescription format{};
    std::uint32_t size = sizeof format;
    std::uint64_t packets = 0;
    std::uint32_t countSize = sizeof packets;
    if (at::AudioFileGetProperty(sound.file, at::kAudioFilePropertyDataFormat, &size, &format) != at::noErr ||
        at::AudioFileGetProperty(sound.file, at::kAudioFilePropertyAudioDataPacketCount, &countSize, &packets) != at::noErr)
        throw Failure(ErrorKind::Input, path, at::AudioFileLastErrorMessage());
    // The reader gives packets of one frame of 32-bit floats, at the file's own rate.
    struct {
        int samplerate, channels;
        std::int64_t frames;
    } info{static_cast<int>(format.mSampleRate), static_cast<int>(format.mChannelsPerFrame),
           static_cast<std::int64_t>(std::min<std::uint64_t>(packets, std::numeric_limits<std::int64_t>::max()))};
    if (info.samplerate <= 0 || info.channels <= 0)
        throw Failure(ErrorKind::Input, path, "no sample rate or no channels");

    EnvelopeAnalysis result;
    result.sampleRate = info.samplerate;
    result.channels = info.channels;
    // The window in whole frames, at least one; a count that the frame counter cannot hold is
    // refused (it would wrap), one longer than the file is cut to the file below.
    const double frames = std::round(windowSeconds * info.samplerate);
    if (!(frames < 0x1p63))
        throw Failure(ErrorKind::Usage, fmt::format("--window {:g}", windowSeconds), fmt::format("{:g} frames at {} Hz, more than a window can count (at most {})", frames, info.samplerate, std::numeric_limits<long>::max()));
    result.samplesPerWindow = std::max(1L, static_cast<long>(frames));
    const bool lengthKnown = info.frames > 0 && info.frames < (std::int64_t{1} << 62);
    // The header's length is only a hint: a damaged file may claim far more than it holds.
    if (lengthKnown)
        result.values.reserve(static_cast<std::size_t>(std::min<std::int64_t>(info.frames / result.samplesPerWindow + 1, 1 << 20)));

    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> block(static_cast<std::size_t>(kBlockFrames) * channels);
    long inWindow = 0;  // frames of the current window seen so far
    float peak = 0;
    double squares = 0;
    auto closeWindow = [&] {
        if (measure == EnvelopeMeasure::Peak)
            result.values.push_back(peak);
        else
            result.values.push_back(std::sqrt(squares / (static_cast<double>(inWindow) * static_cast<double>(channels))));
        inWindow = 0;
        peak = 0;
        squares = 0;
    };
    const std::uint32_t frameBytes = 4u * static_cast<std::uint32_t>(channels);
    for (std::int64_t packet = 0;;) {
        std::uint32_t bytes = kBlockFrames * frameBytes, count = kBlockFrames;
        if (at::AudioFileReadPacketData(sound.file, false, &bytes, nullptr, packet, &count, block.data()) != at::noErr)
            throw Failure(ErrorKind::Input, path, at::AudioFileLastErrorMessage());
        const std::int64_t got = bytes / frameBytes;
        if (got <= 0) break;
        packet += count;
        result.frames += got;
        // The block in runs that stay within one window.
        for (std::int64_t at = 0; at < got;) {
            const std::int64_t run = std::min<std::int64_t>(got - at, result.samplesPerWindow - inWindow);
            const float* samples = block.data() + static_cast<std::size_t>(at) * channels;
            const auto n = static_cast<std::size_t>(run) * channels;
            if (measure == EnvelopeMeasure::Peak)
                peak = peakOf(samples, n, peak);
            else
                squares += squaresOf(samples, n);
            inWindow += static_cast<long>(run);
            at += run;
            if (inWindow == result.samplesPerWindow) closeWindow();
        }
        if (progress && lengthKnown)
            progress(static_cast<float>(static_cast<double>(result.frames) / static_cast<double>(info.frames) * 100.0));
    }
    if (inWindow > 0) closeWindow();
    // A window longer than the file: one window of the whole file.
    if (result.frames > 0 && result.frames < result.samplesPerWindow) result.samplesPerWindow = static_cast<long>(result.frames);
    result.windowDuration = static_cast<double>(result.samplesPerWindow) / info.samplerate;
    result.duration = static_cast<double>(result.frames) / info.samplerate;
    return result;
}

std::shared_ptr<Envelope> envelopeFromAnalysis(const EnvelopeAnalysis& analysis) {
    auto envelope = Envelope::make();
    ValueArray values;
    values.reserve(analysis.values.size());
    for (const double v : analysis.values) values.emplace_back(v);
    envelope->setValueForKey(Value(std::move(values)), keys::envelope);
    envelope->setValueForKey(Value(analysis.windowDuration), keys::windowDuration);
    envelope->setValueForKey(Value(analysis.duration), keys::duration);
    envelope->setValueForKey(Value(analysis.samplesPerWindow), keys::samplesPerWindow);
    return envelope;
}

}  // namespace corvena::host
