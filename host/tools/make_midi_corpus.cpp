// Standard MIDI files for corvena batch's tests and benchmark, made by the project itself.
//
//   make_midi_corpus corpus DIR COUNT MEDIAN_NOTES [SEED]
//       COUNT files in DIR (a hundred a folder, DIR/000/piece-00000.mid, ...), their sizes spread
//       about MEDIAN_NOTES as a corpus's are (log-normal, from a tenth to twenty times the median):
//       chords of one to four notes, each ending before the next onset, so that a monody of the
//       loudest note of each onset has no two notes at once.
//   make_midi_corpus file PATH NOTES [glide]
//       one such file of NOTES notes; with glide, each note 200 s long and bent while it sounds
//       (a glissando that an export writes as 16,384 bends).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "platform/midi/MidiFile.h"

namespace {

using corvena::midi::Message;
using corvena::midi::Score;

Score piece(std::size_t notes, std::mt19937_64& random, bool glide) {
    Score score;
    score.trackNames = {"piece"};
    std::uniform_int_distribution<int> key(48, 84), velocity(30, 127), chord(1, 4), gapIndex(0, 2);
    const double gaps[] = {0.125, 0.25, 0.5};
    double now = 0;
    std::size_t made = 0;
    while (made < notes) {
        const double gap = glide ? 201.0 : gaps[gapIndex(random)];
        const int size = glide ? 1 : std::min<int>(chord(random), static_cast<int>(notes - made));
        const int root = key(random);
        for (int i = 0; i < size; ++i) {
            const auto k = static_cast<std::uint8_t>(std::min(127, root + 4 * i));
            const auto v = static_cast<std::uint8_t>(velocity(random));
            const int channel = i;
            if (glide) score.messages.push_back({now, 1, static_cast<std::uint8_t>(0xE0 | channel), 0, 0x40});
            score.messages.push_back({now, 1, static_cast<std::uint8_t>(0x90 | channel), k, v});
            if (glide) score.messages.push_back({now + 100.0, 1, static_cast<std::uint8_t>(0xE0 | channel), 0, 0x60});
            score.messages.push_back({now + gap * 0.9 + (glide ? 0 : 0), 1, static_cast<std::uint8_t>(0x80 | channel), k, 0});
        }
        made += static_cast<std::size_t>(size);
        now += gap;
    }
    std::stable_sort(score.messages.begin(), score.messages.end(),
                     [](const Message& a, const Message& b) { return a.seconds < b.seconds; });
    return score;
}

bool write(const std::filesystem::path& path, const Score& score) {
    const std::string bytes = corvena::midi::writeSequence(score, path.string());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int usage() {
    std::cerr << "usage: make_midi_corpus corpus DIR COUNT MEDIAN_NOTES [SEED]\n"
                 "       make_midi_corpus file PATH NOTES [glide]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string mode = argv[1];
    if (mode == "file") {
        std::mt19937_64 random(7);
        const bool glide = argc > 4 && std::string(argv[4]) == "glide";
        return write(argv[2], piece(std::stoul(argv[3]), random, glide)) ? 0 : 1;
    }
    if (mode != "corpus" || argc < 5) return usage();
    const std::filesystem::path dir = argv[2];
    const std::size_t count = std::stoul(argv[3]);
    const double median = std::stod(argv[4]);
    std::mt19937_64 random(argc > 5 ? std::stoull(argv[5]) : 1);
    std::lognormal_distribution<double> size(std::log(median), 0.9);
    for (std::size_t i = 0; i < count; ++i) {
        char folder[32], name[48];
        std::snprintf(folder, sizeof folder, "%03zu", i / 100);
        std::snprintf(name, sizeof name, "piece-%05zu.mid", i);
        std::filesystem::create_directories(dir / folder);
        const double notes = std::clamp(size(random), median / 10.0, median * 20.0);
        if (!write(dir / folder / name, piece(static_cast<std::size_t>(std::max(1.0, notes)), random, false))) {
            std::cerr << "make_midi_corpus: cannot write " << (dir / folder / name).string() << "\n";
            return 1;
        }
    }
    return 0;
}
