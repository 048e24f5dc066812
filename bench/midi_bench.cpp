// corvena import, export and render, beside mido (python3-mido) on the same files in the same run:
//   import of a 100,000-note file: parsed in process, notes paired, an event document
//     /  mido parsing it and pairing its notes with seconds
//   export of a 100,000-event document: per-note channels and bends, the file's bytes
//     /  mido writing the same messages
//   render of 20 s of a trio through the default soundfont, as a multiple of real time
// The mido figures are measured by bench/midi_peer_mido.py in process (best of its repeats) and
// reported here as manual times, so both lanes read alike.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "CorvenaApi/Document.h"
#include "media/MidiPerformance.h"
#include "platform/midi/MidiFile.h"
#include "platform/midi/Synth.h"
#include "platform/text/Files.h"

using namespace corvena;
namespace fs = std::filesystem;

namespace {

// 100,000 notes in four parts, ten onsets a second, pitches in quarter tones, every tenth a
// glissando, under three tempi.
ObjectRef manyEvents(int n) {
    std::mt19937 rng(14);
    std::uniform_int_distribution<int> quarterTones(96, 168);
    std::uniform_real_distribution<double> loudness(-30, 0);
    auto doc = CorvenaObject::make();
    doc->setValueForKey(Value("Many"), "name");
    auto tempi = std::make_shared<ObjectList>();
    for (const auto& [start, uspq] : {std::pair{0.0, 500000}, {3000.0, 400000}, {6000.0, 600000}}) {
        auto t = CorvenaObject::make();
        t->setValueForKey(Value(start), "start");
        t->setValueForKey(Value(uspq), "microsecondsPerQuarter");
        tempi->push_back(t);
    }
    doc->setValueForKey(Value(tempi), host::kTempoChangesKey);
    const char* parts[] = {"Soprano", "Alto", "Tenor", "Bass"};
    for (int i = 0; i < n; ++i) {
        auto e = CorvenaObject::make();
        const double pitch = quarterTones(rng) / 2.0;
        e->setValueForKey(Value(i * 0.1), "start");
        e->setValueForKey(Value(0.35), "duration");
        e->setValueForKey(Value(loudness(rng)), "volume");
        e->setValueForKey(Value(440.0 * std::pow(2.0, (pitch - 69) / 12)), "frequency");
        if (i % 10 == 0) {
            e->setValueForKey(Value(440.0 * std::pow(2.0, (pitch - 67 - 69) / 12)), "frequencyB");
            e->setValueForKey(Value(1), "glissandoDirection");
        }
        e->setValueForKey(Value(pitch), "pitchF");
        e->setValueForKey(Value(parts[i % 4]), "track");
        doc->addSubObject(e);
    }
    doc->update();
    return doc;
}

struct Files {
    std::string folder, midi;
    ObjectRef document;
    Files() {
        std::string pattern = (fs::temp_directory_path() / "corvena-midi-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) ? pattern : ".";
        document = manyEvents(100000);
        midi = folder + "/many.mid";
        ns::writeFileAtomically(midi, midi::writeSequence(host::performanceOfDocument(*document, 48).score, midi));
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Files& files() {
    static Files f;
    return f;
}

// Seconds of one repeat of mido doing what (read or write) on the file, or -1.
double mido(const std::string& what, const std::string& path, int repeats) {
    const std::string command = CORVENA_MIDO_PYTHON " " CORVENA_SOURCE_DIR "/bench/midi_peer_mido.py " + what + " " + path + " " +
                                std::to_string(repeats);
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    return ::pclose(pipe) == 0 ? seconds : -1;
}

void BM_Import100k(benchmark::State& state) {
    const auto bytes = ns::stringWithContentsOfFile(files().midi).value_or("");
    for (auto _ : state) {
        auto doc = host::documentOfSequence(midi::readSequence(bytes, "many.mid"), "many", 440.0);
        benchmark::DoNotOptimize(doc);
    }
    state.counters["notes"] = 100000;
}
BENCHMARK(BM_Import100k)->Unit(benchmark::kMillisecond);

void BM_Import100k_MidoPeer(benchmark::State& state) {
    for (auto _ : state) {
        const double seconds = mido("read", files().midi, 3);
        if (seconds < 0) {
            state.SkipWithError("mido is not there (python3-mido)");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_Import100k_MidoPeer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Export100k(benchmark::State& state) {
    const auto& doc = *files().document;
    for (auto _ : state) {
        auto bytes = midi::writeSequence(host::performanceOfDocument(doc, 48).score, "many.mid");
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["events"] = 100000;
}
BENCHMARK(BM_Export100k)->Unit(benchmark::kMillisecond);

void BM_Export100k_MidoPeer(benchmark::State& state) {
    for (auto _ : state) {
        const double seconds = mido("write", files().midi, 3);
        if (seconds < 0) {
            state.SkipWithError("mido is not there (python3-mido)");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_Export100k_MidoPeer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The example trio, repeated to 20 s, at 44,100 frames per second.
void BM_Render20s(benchmark::State& state) {
    Error error;
    auto trio = readDocumentFile(CORVENA_SOURCE_DIR "/examples/trio.json", &error);
    auto doc = CorvenaObject::make();
    for (int round = 0; round < 5 && trio; ++round)
        for (const auto& e : *trio->subObjects()) {
            auto copy = e->copyWithZone(nullptr);
            copy->setValueForKey(Value(e->doubleForKey("start") + 4.0 * round), "start");
            doc->addSubObject(copy);
        }
    const auto messages = host::performanceOfDocument(*doc, 48).score.messages;
    double seconds = 0;
    for (auto _ : state) {
        midi::OfflineRender render(messages, {{}, 44100, 1.0});
        render.render([](const float* samples, std::size_t) {
            benchmark::DoNotOptimize(samples);
            return true;
        });
        seconds = static_cast<double>(render.frames()) / 44100;
    }
    // Seconds of sound per second of work: the multiple of real time.
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Render20s)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
