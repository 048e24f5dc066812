// make_dense_example FILE [COUNT]: writes an event document of COUNT events (100,000 when not
// given) for the editor's figures at scale: a monophonic line of short notes, one every 50 ms,
// each with a volume (so the automation lane shows it as COUNT breakpoints) and a pitch (so the
// pitch and time grids show it as COUNT notes). The values follow slow waves with a faster
// wobble on top, so every zoom level has detail to draw. Made at build time; nothing is copied.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_dense_example FILE [COUNT]\n");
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
    std::fprintf(out, "{\n  \"name\": \"%ld events\",\n  \"subObjects\": [\n", count);
    for (long i = 0; i < count; ++i) {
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
