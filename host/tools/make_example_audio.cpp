// make_example_audio FILE [CLIPS]: writes the demo's audio example, a short WAV of tones with a
// loudness shape: a rising and falling line of eight notes, each with a quick attack and a
// decay, the line as a whole swelling to its middle and fading. Made at build time so that no
// binary audio is kept in the sources. CLIPS, when given, is an event document beside FILE whose
// events play regions of it (for corvena play): overlapping, at several levels, one without a
// media file.

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

// The clip document: regions of the tones (each note lasts 0.5 s in the file), re-ordered and
// overlapping on the timeline, at several levels; the last event has no media file.
int writeClips(const char* path, const char* audioPath) {
    std::string name = audioPath;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
    std::FILE* out = std::fopen(path, "w");
    if (!out) {
        std::fprintf(stderr, "make_example_audio: %s: cannot write\n", path);
        return 1;
    }
    struct Clip {
        double start, mediaFileStart, duration, volume;
    };
    const Clip clips[] = {{0.0, 0.0, 1.0, 0.0}, {0.75, 2.0, 1.0, -6.0}, {1.5, 3.5, 0.5, 3.0}, {2.0, 1.0, 0.5, -12.0}};
    std::fprintf(out, "{\n  \"name\": \"Tone clips\",\n  \"subObjects\": [\n");
    for (const auto& c : clips)
        std::fprintf(out,
                     "    {\"start\": %.2f, \"duration\": %.2f, \"volume\": %.1f, \"mediaFileStart\": %.2f, "
                     "\"mediaFile\": {\"filePath\": \"%s\"}},\n",
                     c.start, c.duration, c.volume, c.mediaFileStart, name.c_str());
    std::fprintf(out, "    {\"start\": 2.25, \"duration\": 0.25, \"volume\": 0.0}\n  ]\n}\n");
    return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_example_audio FILE [CLIPS]\n");
        return 2;
    }
    constexpr int rate = 44100;
    constexpr double noteSeconds = 0.5;
    // A4 B4 C#5 E5 F#5 E5 C#5 A4, in hertz.
    const double notes[] = {440.0, 493.88, 554.37, 659.26, 739.99, 659.26, 554.37, 440.0};
    const int count = static_cast<int>(std::size(notes));
    const auto noteFrames = static_cast<int>(noteSeconds * rate);

    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(count * noteFrames));
    double phase = 0;
    for (int n = 0; n < count; ++n) {
        // The line swells from -18 dB to -3 dB at its middle and falls back.
        const double shape = std::sin(std::numbers::pi * (n + 0.5) / count);
        const double level = std::pow(10.0, (-18.0 + 15.0 * shape) / 20.0);
        for (int i = 0; i < noteFrames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double attack = std::min(1.0, t / 0.01);
            const double decay = std::exp(-3.0 * t);
            const double release = std::min(1.0, (noteSeconds - t) / 0.02);
            phase += 2 * std::numbers::pi * notes[n] / rate;
            const double partials = std::sin(phase) * 0.8 + std::sin(2 * phase) * 0.15 + std::sin(3 * phase) * 0.05;
            samples.push_back(static_cast<float>(level * attack * decay * release * partials));
        }
    }

    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "make_example_audio: %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const auto written = sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    if (written != static_cast<sf_count_t>(samples.size())) {
        std::fprintf(stderr, "make_example_audio: %s: short write\n", argv[1]);
        return 1;
    }
    return argc == 3 ? writeClips(argv[3 - 1], argv[1]) : 0;
}
