#pragma once
// A sound file read whole for the tests that check what the commands and the server write:
// its channels, rate, sample format and interleaved samples as floats.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace corvena::test {

struct Wav {
    int channels = 0, rate = 0, subtype = 0;  // subtype: SF_FORMAT_FLOAT, SF_FORMAT_PCM_16, ...
    std::vector<float> samples;               // interleaved
    std::size_t frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    float peak() const {
        float p = 0;
        for (const float s : samples) p = std::max(p, std::fabs(s));
        return p;
    }
};

// The file at path; no channels and no samples when it cannot be read.
inline Wav readWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    Wav w;
    if (!f) return w;
    w.channels = info.channels;
    w.rate = info.samplerate;
    w.subtype = info.format & SF_FORMAT_SUBMASK;
    w.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, w.samples.data(), info.frames);
    sf_close(f);
    return w;
}

}  // namespace corvena::test
