// corvena import, export and render, beside mido (python3-mido) on the same files in the same run:
//   import of files of 1,000, 10,000 and 100,000 notes: parsed, notes paired, an event document
//     /  mido parsing it and pairing its notes with seconds
//   export of documents of as many events: per-note channels and bends, the file's bytes
//     /  mido writing the same messages
//   render of 1 and 10 minutes of a trio through the default soundfont into a streamed WAV
//     file's bytes, as a multiple of real time and as the cost of a second of sound
// Each figure has its cost per note (or per second of sound), so make bench's table shows how
// it grows with the size. The mido figures are measured by bench/midi_peer_mido.py in process
// (best of its repeats) and reported here as manual times, so both lanes read alike.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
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

// n notes in four parts, ten onsets a second, pitches in quarter tones, every tenth a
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

// The documents and their files, one of each size, made once.
struct Files {
    std::string folder;
    std::map<int, ObjectRef> documents;
    std::map<int, std::string> midis;
    Files() {
        std::string pattern = (fs::temp_directory_path() / "corvena-midi-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) ? pattern : ".";
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    const ObjectRef& document(int n) {
        auto& doc = documents[n];
        if (!doc) doc = manyEvents(n);
        return doc;
    }
    const std::string& midi(int n) {
        auto& path = midis[n];
        if (path.empty()) {
            path = folder + "/many" + std::to_string(n) + ".mid";
            ns::writeFileAtomically(path, midi::writeSequence(host::performanceOfDocument(*document(n), 48).score, path));
        }
        return path;
    }
};

Files& files() {
    static Files f;
    return f;
}

// Seconds per item, for make bench's table of costs as the size grows.
benchmark::Counter perItem(double items) {
    return benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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

void BM_Import(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto bytes = ns::stringWithContentsOfFile(files().midi(n)).value_or("");
    for (auto _ : state) {
        auto doc = host::documentOfSequence(midi::readSequence(bytes, "many.mid"), "many", 440.0);
        benchmark::DoNotOptimize(doc);
    }
    state.counters["per_note"] = perItem(n);
}
BENCHMARK(BM_Import)->ArgName("notes")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void midoPeer(benchmark::State& state, const char* what) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const double seconds = mido(what, files().midi(n), n >= 100000 ? 3 : 5);
        if (seconds < 0) {
            state.SkipWithError("mido is not there (python3-mido)");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["per_note"] = perItem(n);
}

void BM_Import_MidoPeer(benchmark::State& state) { midoPeer(state, "read"); }
BENCHMARK(BM_Import_MidoPeer)->ArgName("notes")->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Export(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto& doc = *files().document(n);
    for (auto _ : state) {
        auto bytes = midi::writeSequence(host::performanceOfDocument(doc, 48).score, "many.mid");
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["per_note"] = perItem(n);
}
BENCHMARK(BM_Export)->ArgName("notes")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Export_MidoPeer(benchmark::State& state) { midoPeer(state, "write"); }
BENCHMARK(BM_Export_MidoPeer)->ArgName("notes")->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The example trio repeated to the length asked, at 44,100 frames a second, into the bytes of a
// WAV file handed on block by block (and dropped, as a file system would take them).
void BM_RenderWav(benchmark::State& state) {
    const double length = static_cast<double>(state.range(0));
    Error error;
    auto trio = readDocumentFile(CORVENA_SOURCE_DIR "/examples/trio.json", &error);
    auto doc = CorvenaObject::make();
    for (int round = 0; round * 4.0 < length - 1.0 && trio; ++round)
        for (const auto& e : *trio->subObjects()) {
            auto copy = e->copyWithZone(nullptr);
            copy->setValueForKey(Value(e->doubleForKey("start") + 4.0 * round), "start");
            doc->addSubObject(copy);
        }
    const auto messages = host::performanceOfDocument(*doc, 48).score.messages;
    double seconds = 0;
    for (auto _ : state) {
        midi::OfflineRender render(messages, {{}, 44100, 1.0, 14.0});
        std::size_t bytes = 0;
        render.writeWav([&bytes](std::string_view block) {
            bytes += block.size();
            benchmark::DoNotOptimize(block.data());
            return true;
        }, "bench.wav");
        seconds = static_cast<double>(render.frames()) / 44100;
        benchmark::DoNotOptimize(bytes);
    }
    // Seconds of sound per second of work (the multiple of real time), and the work of a second.
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["per_second"] = perItem(seconds);
}
BENCHMARK(BM_RenderWav)->ArgName("seconds")->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
