// The loudness functions and the envelope analysis, each beside a plain baseline:
//   CurveToEvents on 100,000 overlapping events  /  a sweep-line maximum over the same intervals
//   Monody_Strongest on 10,000 and 1,000,000 events in 3 onsets per 10 events, listed voice by
//     voice or at random  /  a sort and group of plain structs
//   the envelope analysis of a 10-minute stereo file  /  a bare loop of libsndfile block reads

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <vector>

#include "CorvenaApi/CorvenaObject.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CurveToEvents.h"
#include "media/EnvelopeAnalysis.h"
#include "Monody_Strongest.h"

using namespace corvena;

namespace {

// -- CurveToEvents ------------------------------------------------------------------------------

struct Interval {
    double start, end, volume;
};

// Notes 10 ms apart lasting 5 to 60 ms, so each overlaps a few neighbours, in shuffled order;
// every hundredth a long one (2 s) under many others.
std::vector<Interval> overlappingIntervals(int n) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> length(0.005, 0.06), loudness(-60, 0);
    std::vector<Interval> out;
    for (int i = 0; i < n; ++i) {
        const double start = 0.01 * i;
        out.push_back({start, start + (i % 100 == 0 ? 2.0 : length(rng)), std::round(loudness(rng))});
    }
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

ObjectRef objectOf(const std::vector<Interval>& intervals) {
    auto object = CorvenaObject::make();
    for (const auto& iv : intervals) {
        auto e = CorvenaObject::make();
        e->setValueForKey(Value(iv.start), "start");
        e->setValueForKey(Value(iv.end - iv.start), "duration");
        e->setValueForKey(Value(iv.volume), "volume");
        e->setValueForKey(Value(440.0), "frequency");
        object->addSubObject(e);
    }
    return object;
}

void BM_CurveToEvents(benchmark::State& state) {
    const auto intervals = overlappingIntervals(static_cast<int>(state.range(0)));
    const ObjectRef input = objectOf(intervals);
    std::mt19937 rng(1);
    auto f = std::make_shared<CurveToEvents>();
    for (auto _ : state) {
        state.PauseTiming();
        std::shuffle(input->subObjects()->begin(), input->subObjects()->end(), rng);
        input->update();
        f->reset();
        f->setInputForPurpose(input, "source");
        state.ResumeTiming();
        f->perform();
        benchmark::DoNotOptimize(f->outputObject()->subObjectsCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CurveToEvents)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same steps from plain intervals: sort the cut points, keep the volumes present in a
// multiset, and write a step whenever the greatest of them changes.
void BM_SweepLineMaximum(benchmark::State& state) {
    auto intervals = overlappingIntervals(static_cast<int>(state.range(0)));
    std::mt19937 rng(1);
    for (auto _ : state) {
        state.PauseTiming();
        std::shuffle(intervals.begin(), intervals.end(), rng);
        state.ResumeTiming();
        struct Cut {
            double time;
            bool opens;
            double volume;
        };
        std::vector<Cut> cuts;
        cuts.reserve(2 * intervals.size());
        for (const auto& iv : intervals) {
            cuts.push_back({iv.start, true, iv.volume});
            cuts.push_back({iv.end, false, iv.volume});
        }
        std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) {
            return a.time < b.time || (a.time == b.time && !a.opens && b.opens);
        });
        std::multiset<double> present;
        std::vector<Interval> steps;
        double level = -90.0, since = 0.0;
        for (const auto& c : cuts) {
            if (c.opens)
                present.insert(c.volume);
            else
                present.erase(present.find(c.volume));
            if (!present.empty() && *present.rbegin() != level) {
                steps.push_back({since, c.time, level});
                level = *present.rbegin();
                since = c.time;
            }
        }
        steps.push_back({since, cuts.back().time, level});
        benchmark::DoNotOptimize(steps.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SweepLineMaximum)->Arg(100000)->Unit(benchmark::kMillisecond);

// -- Monody_Strongest ---------------------------------------------------------------------------

struct Note {
    double start, volume;
    int index;
    int voice;
};

// n events in 3n/10 onsets 0.125 s apart: every onset has one, the rest fall on random onsets;
// the k-th event of an onset belongs to voice k. Listed as a score lists its parts, voice by
// voice, each in time order (byVoice), or in random order; the objects are made in that order,
// as a document read from a file would be.
std::vector<Note> notesInOnsets(int n, bool byVoice) {
    std::mt19937 rng(9);
    const int onsets = static_cast<int>(0.3 * n);
    std::uniform_int_distribution<int> onset(0, onsets - 1), loudness(-60, 0);
    std::vector<int> perOnset(static_cast<std::size_t>(onsets), 0);
    std::vector<Note> notes;
    for (int i = 0; i < n; ++i) {
        const int o = i < onsets ? i : onset(rng);
        notes.push_back({0.125 * o, static_cast<double>(loudness(rng)), i, perOnset[static_cast<std::size_t>(o)]++});
    }
    if (byVoice)
        std::sort(notes.begin(), notes.end(),
                  [](const Note& a, const Note& b) { return a.voice != b.voice ? a.voice < b.voice : a.start < b.start; });
    else
        std::shuffle(notes.begin(), notes.end(), rng);
    for (int i = 0; i < n; ++i) notes[static_cast<std::size_t>(i)].index = i;
    return notes;
}

// Arguments: the number of events, and 1 for a list voice by voice, 0 for a random order.
void BM_Monody_Strongest(benchmark::State& state) {
    const auto notes = notesInOnsets(static_cast<int>(state.range(0)), state.range(1) == 1);
    auto input = CorvenaObject::make();
    for (const auto& note : notes) {
        auto e = CorvenaObject::make();
        e->setValueForKey(Value(note.start), "start");
        e->setValueForKey(Value(0.25), "duration");
        e->setValueForKey(Value(note.volume), "volume");
        e->setValueForKey(Value(440.0), "frequency");
        input->addSubObject(e);
    }
    const ObjectList asRead = *input->subObjects();
    auto f = std::make_shared<Monody_Strongest>();
    for (auto _ : state) {
        state.PauseTiming();
        *input->subObjects() = asRead;  // back to the order of the document, which the run sorts
        f->reset();
        f->setInputForPurpose(input, "source");
        state.ResumeTiming();
        f->perform();
        benchmark::DoNotOptimize(f->outputObject()->subObjectsCount());
        state.PauseTiming();
        f->reset();  // lets go of the output here, not in the next timed run
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Monody_Strongest)->ArgsProduct({{10000, 1000000}, {1, 0}})->Unit(benchmark::kMillisecond);

// Sort plain structs by start (stably), then take the loudest of each run of equal starts.
void BM_SortAndGroupBaseline(benchmark::State& state) {
    const auto asRead = notesInOnsets(static_cast<int>(state.range(0)), state.range(1) == 1);
    std::vector<Note> notes;
    for (auto _ : state) {
        state.PauseTiming();
        notes = asRead;
        state.ResumeTiming();
        std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
        std::vector<int> chosen;
        for (std::size_t i = 0; i < notes.size();) {
            std::size_t best = i, j = i;
            for (; j < notes.size() && notes[j].start == notes[i].start; ++j)
                if (notes[j].volume >= notes[best].volume) best = j;
            chosen.push_back(notes[best].index);
            i = j;
        }
        benchmark::DoNotOptimize(chosen.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortAndGroupBaseline)->ArgsProduct({{10000, 1000000}, {1, 0}})->Unit(benchmark::kMillisecond);

// -- corvena envelope ---------------------------------------------------------------------------

// A 10-minute stereo 16-bit WAV of a slow swell over noise, written once per program.
const std::string& tenMinuteFile() {
    static const std::string path = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("loudness_bench." + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string file = (dir / "ten-minutes.wav").string();
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
        if (!out) {
            std::fprintf(stderr, "loudness_bench: %s: %s\n", file.c_str(), sf_strerror(nullptr));
            std::exit(1);
        }
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> noise(-1, 1);
        std::vector<float> block(2 * 44100);
        for (int second = 0; second < 600; ++second) {
            const float level = 0.5f + 0.45f * std::sin(static_cast<float>(second) * 0.05f);
            for (auto& x : block) x = level * noise(rng);
            sf_writef_float(out, block.data(), 44100);
        }
        sf_close(out);
        std::atexit([] { std::filesystem::remove_all(std::filesystem::path(tenMinuteFile()).parent_path()); });
        return file;
    }();
    return path;
}

void BM_EnvelopeAnalysis(benchmark::State& state) {
    const std::string& file = tenMinuteFile();
    const auto measure = state.range(0) == 0 ? host::EnvelopeMeasure::Peak : host::EnvelopeMeasure::Rms;
    for (auto _ : state) {
        const auto analysis = host::analyseEnvelope(file, 0.01, measure);
        benchmark::DoNotOptimize(analysis.values.data());
    }
    state.SetLabel(state.range(0) == 0 ? "peak" : "rms");
}
BENCHMARK(BM_EnvelopeAnalysis)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Reads the same file in blocks of the same size as the analysis, and touches nothing.
void BM_BareBlockReads(benchmark::State& state) {
    const std::string& file = tenMinuteFile();
    std::vector<float> block(2 * 32768);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
        sf_count_t frames = 0;
        for (sf_count_t got; (got = sf_readf_float(in, block.data(), 32768)) > 0;) frames += got;
        sf_close(in);
        benchmark::DoNotOptimize(frames);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_BareBlockReads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
