#include "EnvelopeAnalysis.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Host.h"

namespace corvena::host {

namespace {

constexpr sf_count_t kBlockFrames = 1 << 15;

struct SoundFile {
    SNDFILE* file = nullptr;
    ~SoundFile() {
        if (file) sf_close(file);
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

// Why sf_open failed, in our words where libsndfile's would puzzle a user.
std::string openFailure() {
    const int code = sf_error(nullptr);
    std::string text = sf_strerror(nullptr);
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (code == SF_ERR_UNRECOGNISED_FORMAT) return "not an audio file (libsndfile does not recognise its format)";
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
        throw HostError(kUsage, fmt::format("--window {}: the window must be a number of seconds above 0", windowSeconds));
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw HostError(kUsage, fmt::format("{}: is a folder, not an audio file", path));
    SF_INFO info{};
    SoundFile sound;
    sound.file = sf_open(path.c_str(), SFM_READ, &info);
    if (!sound.file) throw HostError(kUsage, fmt::format("{}: {}", path, openFailure()));
    if (info.samplerate <= 0 || info.channels <= 0)
        throw HostError(kUsage, fmt::format("{}: no sample rate or no channels", path));

    EnvelopeAnalysis result;
    result.sampleRate = info.samplerate;
    result.channels = info.channels;
    // The window in whole frames, at least one; a count that the frame counter cannot hold is
    // refused (it would wrap), one longer than the file is cut to the file below.
    const double frames = std::round(windowSeconds * info.samplerate);
    if (!(frames < 0x1p63))
        throw HostError(kUsage, fmt::format("--window {:g}: {:g} frames at {} Hz, more than a window can count (at most {})",
                                            windowSeconds, frames, info.samplerate,
                                            std::numeric_limits<long>::max()));
    result.samplesPerWindow = std::max(1L, static_cast<long>(frames));
    const bool lengthKnown = info.frames > 0 && info.frames < SF_COUNT_MAX;
    // The header's length is only a hint: a damaged file may claim far more than it holds.
    if (lengthKnown)
        result.values.reserve(static_cast<std::size_t>(std::min<sf_count_t>(info.frames / result.samplesPerWindow + 1, 1 << 20)));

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
    for (;;) {
        const sf_count_t got = sf_readf_float(sound.file, block.data(), kBlockFrames);
        if (got <= 0) break;
        result.frames += got;
        // The block in runs that stay within one window.
        for (sf_count_t at = 0; at < got;) {
            const sf_count_t run = std::min<sf_count_t>(got - at, result.samplesPerWindow - inWindow);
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
    if (sf_error(sound.file) != SF_ERR_NO_ERROR)
        throw HostError(kUsage, fmt::format("{}: {}", path, sf_strerror(sound.file)));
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
