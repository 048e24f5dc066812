// make_dense_example [--notes] FILE [COUNT]: writes an event document of COUNT events (100,000
// when not given) for the editor's figures at scale. Without --notes: a monophonic line of short
// notes, one every 50 ms, each with a volume (so the automation lane shows it as COUNT
// breakpoints) and a pitch (so the pitch and time grids show it as COUNT notes). The values
// follow slow waves with a faster wobble on top, so every zoom level has detail to draw.
// With --notes: a note document for the note roll, several voices at once: each note a start, a
// duration from 80 ms to 0.8 s, a pitch ("pitchF", and its "frequency") over three octaves and a
// volume, and one in every eleven a glissando (its end "frequencyB", up or down by two to seven
// semitones, "glissandoDirection" 1 or 0), 20 onsets a second. Made at build time; nothing is
// copied.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const bool notes = argc > 1 && std::string(argv[1]) == "--notes";
    if (notes) --argc, ++argv;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_dense_example [--notes] FILE [COUNT]\n");
        return 2;
    }
    long count = 100000;
    if (argc == 3) {
        char* end = nullptr;
        count = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || count < 1 || count > 10000000) {
            std::fprintf(stderr, "make_dense_example: COUNT is a whole number from 1 to 10000000\n");
            return 2;
        }
    }
    const std::string path = argv[1];
    const std::string temporary = path + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "make_dense_example: %s: cannot write\n", temporary.c_str());
        return 1;
    }
    constexpr double step = 0.05, length = 0.045;
    std::fprintf(out, "{\n  \"name\": \"%ld %s\",\n  \"subObjects\": [\n", count, notes ? "notes" : "events");
    for (long i = 0; notes && i < count; ++i) {
        const double t = static_cast<double>(i);
        // Voices by turns: a bass, two middle ones and a top one, each its own walk.
        const long voice = i % 4;
        const double centre = 43.0 + 9.0 * static_cast<double>(voice);
        const long pitch = std::lround(centre + 5.0 * std::sin(t * 0.0011 + static_cast<double>(voice)) + 3.0 * std::sin(t * 0.37));
        const double frequency = 440.0 * std::pow(2.0, (static_cast<double>(pitch) - 69.0) / 12.0);
        const double duration = 0.08 + 0.72 * (0.5 + 0.5 * std::sin(t * 0.53 + static_cast<double>(voice) * 1.7));
        const double volume = -24.0 + 12.0 * std::sin(t * 0.0019) + 6.0 * std::sin(t * 0.29);
        std::fprintf(out, "    {\"start\": %.3f, \"duration\": %.3f, \"volume\": %.2f, \"pitchF\": %ld.0, \"frequency\": %.4f", t * step, duration,
                     volume, pitch, frequency);
        if (i % 11 == 5) {
            const long by = 2 + i % 6;
            const bool up = (i / 11) % 2 == 0;
            std::fprintf(out, ", \"frequencyB\": %.4f, \"glissandoDirection\": %d", frequency * std::pow(2.0, static_cast<double>(up ? by : -by) / 12.0),
                         up ? 1 : 0);
        }
        std::fprintf(out, "}%s\n", i + 1 < count ? "," : "");
    }
    for (long i = 0; !notes && i < count; ++i) {
        const double t = static_cast<double>(i);
        // Volume in dB between about -57 and -3; pitch a walk over two octaves from C3.
        const double volume = -30.0 + 18.0 * std::sin(t * 0.0021) + 9.0 * std::sin(t * 0.173);
        const long pitch = 48 + std::lround(12.0 + 10.0 * std::sin(t * 0.0007) + 2.0 * std::sin(t * 0.61));
        const double frequency = 440.0 * std::pow(2.0, (static_cast<double>(pitch) - 69.0) / 12.0);
        std::fprintf(out, "    {\"start\": %.3f, \"duration\": %.3f, \"volume\": %.2f, \"pitchF\": %ld.0, \"frequency\": %.4f}%s\n",
                     t * step, length, volume, pitch, frequency, i + 1 < count ? "," : "");
    }
    std::fprintf(out, "  ]\n}\n");
    if (std::fclose(out) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "make_dense_example: %s: cannot write\n", path.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
