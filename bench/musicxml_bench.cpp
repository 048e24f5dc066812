// MusicXML in process: the layout and the writer (corvena export FILE.musicxml without the
// document's reading), and the reader (corvena import FILE.musicxml without the document's
// writing), at 1,000, 10,000 and 100,000 notes, with the cost per note. Whole commands beside
// musicxml-io (npm) doing the same work: scripts/bench-musicxml.

#include <benchmark/benchmark.h>

#include <random>

#include "media/MusicXml.h"
#include "media/ScoreLayout.h"

using namespace corvena::host;

namespace {

// n notes in two parts, on sixteenths at 60 a minute, with cents, a chord now and then.
std::vector<score::SourceNote> manyNotes(int n) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> steps(1, 4), keys(48, 84);
    std::uniform_real_distribution<double> cents(-0.5, 0.5);
    std::vector<score::SourceNote> notes;
    double at[2] = {0, 0};
    const std::string names[2] = {"A", "B"};
    for (int i = 0; i < n; ++i) {
        const int part = i % 2;
        score::SourceNote note;
        note.start = at[part];
        note.duration = 0.25 * steps(rng);
        note.pitch = note.endPitch = keys(rng) + cents(rng);
        note.volume = -6;
        note.hasVolume = true;
        note.part = names[part];
        if (i % 7 != 0) at[part] += note.duration;
        notes.push_back(note);
    }
    return notes;
}

void MusicXmlWrite(benchmark::State& state) {
    const auto notes = manyNotes(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto layout = score::layOut(notes, score::TempoMap({}), {}, {});
        const std::string xml = musicxml::musicXmlOf(layout, "bench", {});
        bytes = xml.size();
        benchmark::DoNotOptimize(xml.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["per_note"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void MusicXmlRead(benchmark::State& state) {
    const auto notes = manyNotes(static_cast<int>(state.range(0)));
    const std::string xml = musicxml::musicXmlOf(score::layOut(notes, score::TempoMap({}), {}, {}), "bench", {});
    for (auto _ : state) {
        const auto document = musicxml::documentOfMusicXml(xml, "bench.musicxml", "bench", 440.0);
        benchmark::DoNotOptimize(document.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["per_note"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(MusicXmlWrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(MusicXmlRead)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
