#pragma once
// Audio files for the tests, written with libsndfile (into a corvena::test::TemporaryFolder).

#include <sndfile.h>

#include <string>
#include <vector>

namespace audiotest {

// Writes interleaved float samples as a WAV (32-bit float, or 16-bit PCM with pcm16).
inline void writeWav(const std::string& path, const std::vector<float>& samples, int channels, int rate, bool pcm16 = false) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels)));
    sf_close(f);
}

// frames frames of a ramp: sample i of channel c is (i + 1) / (frames + 1) * (c ? -1 : 1).
inline std::vector<float> ramp(int frames, int channels = 1) {
    std::vector<float> s;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) s.push_back(static_cast<float>(i + 1) / static_cast<float>(frames + 1) * (c ? -1.0f : 1.0f));
    return s;
}

}  // namespace audiotest
