// The five pitch and glissando functions on a melodic line of 10,000 and 1,000,000 events, each
// beside a baseline that does the same sort and the same arithmetic on a plain array of structs.
//
// The line: back-to-back quarter notes on a random walk of half tones, every fourth a glissando
// (rising or falling), with start, duration, volume, frequency, pitchF and name; the list is
// handed over shuffled, so every sort has work to do. Restoring the input between runs and
// dropping the previous result are left out of the timing, for the functions and the
// baselines alike. The counter "per_event" is the time of one run divided by its events.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CorvenaApi/CorvenaObject.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/Document.h"
#include "DropFallingSlides.h"
#include "PitchTurnPoints.h"
#include "RepairSlideOnsets.h"
#include "SlideGradient.h"
#include "UnfrmSprd_Tone.h"

using namespace corvena;

namespace {

// -- The same line twice: as host objects and as plain structs ---------------------------------

struct Note {
    double start, duration, volume, frequency, pitchF, frequencyB;
    int glissandoDirection;  // -1: no glissando
};

std::vector<Note> melodicLine(std::size_t n) {
    std::mt19937 rng(11);
    std::vector<Note> notes;
    notes.reserve(n);
    int pitch = 69;
    for (std::size_t i = 0; i < n; ++i) {
        pitch = std::clamp(pitch + static_cast<int>(rng() % 5) - 2, 40, 100);
        const double frequency = 440.0 * std::exp2((pitch - 69) / 12.0);
        Note note{0.25 * static_cast<double>(i), 0.25, -12.0 + static_cast<double>(rng() % 6), frequency,
                  static_cast<double>(pitch), 0.0, -1};
        if (i % 4 == 3) {
            note.glissandoDirection = static_cast<int>(rng() % 2);
            note.frequencyB = frequency * (note.glissandoDirection == 1 ? 1.25 : 0.8);
        }
        notes.push_back(note);
    }
    std::shuffle(notes.begin(), notes.end(), rng);
    return notes;
}

// The line as a host object, its sub-objects in the notes' (shuffled) order. The events are
// allocated in that order (a shuffled document read from a file), or, with inTimeOrder, in
// chronological order (a document written in time order whose list was shuffled afterwards):
// the walks after a sort then meet the events in memory order.
ObjectRef hostLine(const std::vector<Note>& notes, bool inTimeOrder) {
    std::vector<std::size_t> creation(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) creation[i] = i;
    if (inTimeOrder)
        std::sort(creation.begin(), creation.end(), [&](std::size_t a, std::size_t b) { return notes[a].start < notes[b].start; });
    ObjectList events(notes.size());
    for (const std::size_t i : creation) {
        const Note& n = notes[i];
        auto e = CorvenaObject::make();
        e->setValueForKey(Value(n.start), "start");
        e->setValueForKey(Value(n.duration), "duration");
        e->setValueForKey(Value(n.volume), "volume");
        e->setValueForKey(Value(n.frequency), "frequency");
        e->setValueForKey(Value(n.pitchF), "pitchF");
        if (n.glissandoDirection >= 0) {
            e->setValueForKey(Value(n.frequencyB), "frequencyB");
            e->setValueForKey(Value(n.glissandoDirection), "glissandoDirection");
        }
        // Appended, not prefixed: GCC 12 at -O3 warns falsely on "n" + std::to_string(i).
        std::string name = "n";
        name += std::to_string(i);
        e->setValueForKey(Value(std::move(name)), "name");
        events[i] = std::move(e);
    }
    auto line = CorvenaObject::make();
    line->setValueForKey(Value("line"), "name");
    for (auto& e : events) line->addSubObject(std::move(e));
    return line;
}

void setPerEvent(benchmark::State& state) {
    state.counters["per_event"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                     benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs function on a fresh copy of the shuffled line each time (its order and values restored
// untimed, since every function here sorts or changes its input).
template <typename F>
void runFunction(benchmark::State& state) {
    const std::vector<Note> notes = melodicLine(static_cast<std::size_t>(state.range(0)));
    const ObjectRef source = hostLine(notes, state.range(1) != 0);
    const ObjectList shuffled = *source->subObjects();
    std::vector<std::pair<double, double>> frequencies;
    for (const auto& e : shuffled) frequencies.emplace_back(e->doubleForKey("frequency"), e->doubleForKey("frequencyB"));
    auto f = std::make_shared<F>();
    for (auto _ : state) {
        state.PauseTiming();
        f->reset();
        *source->subObjects() = shuffled;
        for (std::size_t i = 0; i < shuffled.size(); ++i) {
            shuffled[i]->setValueForKey(Value(frequencies[i].first), "frequency");
            if (frequencies[i].second != 0.0) shuffled[i]->setValueForKey(Value(frequencies[i].second), "frequencyB");
            else shuffled[i]->removeValueForKey("frequencyB");
            // SlideGradient adds it: each run adds it afresh, as a run on a document read anew does.
            shuffled[i]->removeValueForKey("pitchSlope");
        }
        f->setInputForPurpose(source, "source");
        state.ResumeTiming();
        f->perform();
        if (!f->isDone()) state.SkipWithError("the function refused its input");
        benchmark::DoNotOptimize(f->outputObject().get());
    }
    setPerEvent(state);
}

// A baseline run: body gets a fresh copy of the shuffled notes and an output to fill.
template <typename Body>
void runBaseline(benchmark::State& state, Body body) {
    const std::vector<Note> notes = melodicLine(static_cast<std::size_t>(state.range(0)));
    std::vector<Note> work, out;
    for (auto _ : state) {
        state.PauseTiming();
        work = notes;
        out = {};
        state.ResumeTiming();
        body(work, out);
        benchmark::DoNotOptimize(work.data());
        benchmark::DoNotOptimize(out.data());
    }
    setPerEvent(state);
}

void sortByStart(std::vector<Note>& v) {
    std::stable_sort(v.begin(), v.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
}

bool noOverlaps(const std::vector<Note>& v) {
    for (std::size_t i = 0; i + 1 < v.size(); ++i)
        if (v[i].start + v[i].duration > v[i + 1].start + 0.001) return false;
    return true;
}

double midi(double f) { return f > 0.0 ? 69.0 + 12.0 * std::log2(f / 440.0) : -INFINITY; }

// -- PitchTurnPoints --------------------------------------------------------------------------

void BM_PitchTurnPoints(benchmark::State& state) { runFunction<PitchTurnPoints>(state); }

void BM_PitchTurnPoints_Baseline(benchmark::State& state) {
    runBaseline(state, [](std::vector<Note>& v, std::vector<Note>& out) {
        sortByStart(v);
        if (!noOverlaps(v)) return;
        auto direction = [](const Note& a, const Note& b) {
            return a.glissandoDirection >= 0 ? a.glissandoDirection : (b.frequency > a.frequency ? 1 : 0);
        };
        out.push_back(v[0]);
        int dir = direction(v[0], v[1]);
        for (std::size_t i = 1; i + 1 < v.size(); ++i) {
            benchmark::DoNotOptimize(static_cast<float>(static_cast<double>(i) * (100.0 / static_cast<double>(v.size()))));
            const int previous = dir;
            dir = direction(v[i], v[i + 1]);
            if (previous != dir) out.push_back(v[i]);
        }
    });
}

// -- RepairSlideOnsets ------------------------------------------------------------------------

void BM_RepairSlideOnsets(benchmark::State& state) { runFunction<RepairSlideOnsets>(state); }

void BM_RepairSlideOnsets_Baseline(benchmark::State& state) {
    runBaseline(state, [](std::vector<Note>& v, std::vector<Note>&) {
        sortByStart(v);
        if (!noOverlaps(v)) return;
        auto endFrequency = [](const Note& n) { return n.glissandoDirection > 0 ? n.frequencyB : n.frequency; };
        for (std::size_t i = 0; i + 1 < v.size(); ++i) {
            const double endA = endFrequency(v[i]);
            const double endB = endFrequency(v[i + 1]);
            v[i + 1].frequency = endA;
            v[i + 1].frequencyB = endB;
        }
    });
}

// -- DropFallingSlides ------------------------------------------------------------------------

void BM_DropFallingSlides(benchmark::State& state) { runFunction<DropFallingSlides>(state); }

void BM_DropFallingSlides_Baseline(benchmark::State& state) {
    runBaseline(state, [](std::vector<Note>& v, std::vector<Note>& out) {
        sortByStart(v);
        for (const Note& n : v)
            if (n.glissandoDirection < 0 || n.glissandoDirection == 1) out.push_back(n);
    });
}

// -- SlideGradient ----------------------------------------------------------------------------

void BM_SlideGradient(benchmark::State& state) { runFunction<SlideGradient>(state); }

void BM_SlideGradient_Baseline(benchmark::State& state) {
    runBaseline(state, [](std::vector<Note>& v, std::vector<Note>&) {
        for (Note& n : v) {
            double slope = 1.0;
            if (n.glissandoDirection >= 0) {
                slope = (midi(n.frequencyB) - n.pitchF) / n.duration;
                if (n.glissandoDirection == 0) slope = slope * -1;
            }
            n.volume = slope;  // the struct has no field of its own for it
        }
    });
}

// -- UnfrmSprd_Tone ---------------------------------------------------------------------------

void BM_UnfrmSprd_Tone(benchmark::State& state) { runFunction<UnfrmSprd_Tone>(state); }

void BM_UnfrmSprd_Tone_Baseline(benchmark::State& state) {
    runBaseline(state, [](std::vector<Note>& v, std::vector<Note>&) {
        for (const Note& n : v)
            if (!(n.frequency > 0.0)) return;
        std::stable_sort(v.begin(), v.end(), [](const Note& a, const Note& b) { return a.frequency < b.frequency; });
        double highest = -1000;
        const double lowest = v[0].frequency;
        for (const Note& n : v) highest = std::max(highest, n.frequency);
        const double step = std::log2(highest / lowest) * 1200 / static_cast<double>(v.size() - 1);
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double centRatio = std::pow(2.0, 0.0008333333333333334);
            const double stepRatio = std::pow(centRatio, step);
            v[i].frequency = lowest * std::pow(stepRatio, static_cast<double>(i));
        }
        sortByStart(v);
    });
}

// -- The model's footprint -------------------------------------------------------------------

// Bytes the heap holds (in chunks, with their headers, and in mapped blocks).
std::size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The heap an event costs, everything it owns included (its strings, its place in the list):
// the line above (six or eight parameters) built through setValueForKey, and a document of six
// parameters an event (start, duration, volume, frequency, glissandoDirection, name) read by
// readDocument, its text freed before the count. Counters: bytes_per_event; the time is the
// building or the reading.
void BM_EventFootprint(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const bool read = state.range(1) != 0;
    std::string text;
    std::vector<Note> notes;
    if (read) {
        text = R"({"name":"line","subObjects":[)";
        for (std::size_t i = 0; i < n; ++i) {
            if (i) text += ',';
            text += R"({"start":)" + std::to_string(0.25 * static_cast<double>(i)) + R"(,"duration":0.25,"volume":-6.5,"frequency":)" +
                    std::to_string(220.0 + static_cast<double>(i % 500)) + R"(,"glissandoDirection":)" + std::to_string(i % 2) +
                    R"(,"name":"note )" + std::to_string(i) + "\"}";
        }
        text += "]}";
    } else {
        notes = melodicLine(n);
    }
    double perEvent = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        ObjectRef model;
        if (read) {
            model = readDocument(text, "line.json", nullptr);
            if (!model) state.SkipWithError("the document did not read");
        } else {
            model = hostLine(notes, false);
        }
        perEvent = static_cast<double>(heapInUse() - before) / static_cast<double>(n);
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_event"] = perEvent;
}
BENCHMARK(BM_EventFootprint)->ArgNames({"events", "read"})->Args({1000000, 0})->Args({1000000, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

// -- The floor of a walk through events ------------------------------------------------------

// What one walk over the line in time order costs when each step reads one word of a record of
// an event's size (272 bytes, as the heap holds an event of eight parameters) through a
// pointer: with timeOrder 1 the records lie in memory in time order (the prefetcher streams
// them), with 0 in the shuffled order of the list (each step a miss to memory); with dependent
// 1 each step waits for the one before. Every function above walks its events two to four
// times after its sort; this is the least each walk costs.
void BM_WalkFloor(benchmark::State& state) {
    struct Record {
        double start;
        unsigned char rest[264];
    };
    const std::vector<Note> notes = melodicLine(static_cast<std::size_t>(state.range(0)));
    std::vector<std::size_t> creation(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) creation[i] = i;
    if (state.range(1) != 0)
        std::sort(creation.begin(), creation.end(), [&](std::size_t a, std::size_t b) { return notes[a].start < notes[b].start; });
    std::vector<std::unique_ptr<Record>> records(notes.size());
    for (const std::size_t i : creation) {
        records[i] = std::make_unique<Record>();
        records[i]->start = notes[i].start;
    }
    // The walk in time order, as after a sort.
    std::vector<const Record*> byTime;
    for (const auto& r : records) byTime.push_back(r.get());
    std::sort(byTime.begin(), byTime.end(), [](const Record* a, const Record* b) { return a->start < b->start; });
    const bool dependent = state.range(2) != 0;
    for (auto _ : state) {
        double sum = 0;
        if (dependent) {
            // Each step's address waits for the word before it (the comparison never holds):
            // one miss at a time, as when a long step leaves the processor no room to start the
            // next event's read early.
            std::size_t skip = 0;
            for (std::size_t i = 0; i + skip < byTime.size(); ++i) {
                const Record* r = byTime[i + skip];
                sum += r->start;
                skip = r->start < -1.0 ? 1 : 0;
            }
        } else {
            for (const Record* r : byTime) sum += r->start;
        }
        benchmark::DoNotOptimize(sum);
    }
    setPerEvent(state);
}
BENCHMARK(BM_WalkFloor)->ArgNames({"events", "timeOrder", "dependent"})->ArgsProduct({{1000000}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// One host call on an event in cache, the unit of SlideGradient's work (six such calls an event):
// 0 valueForKey of a key it has, 1 of a key it lacks, 2 doubleForKey, 3 setValueForKey of a key
// it has.
void BM_KeyLookup(benchmark::State& state) {
    auto e = hostLine(melodicLine(4), false)->subObjects()->front();
    e->setValueForKey(Value(1.0), "frequencyB");  // known to the process, then absent here
    e->removeValueForKey("frequencyB");
    const int what = static_cast<int>(state.range(0));
    for (auto _ : state) {
        switch (what) {
        case 0: benchmark::DoNotOptimize(e->valueForKey("pitchF")); break;
        case 1: benchmark::DoNotOptimize(e->valueForKey("frequencyB")); break;
        case 2: benchmark::DoNotOptimize(e->doubleForKey("pitchF")); break;
        default: e->setValueForKey(Value(2.0), "pitchF"); break;
        }
    }
}
BENCHMARK(BM_KeyLookup)->ArgName("call")->DenseRange(0, 3);

// The host's part of the sorting functions alone: sortChronologically of the shuffled line (its
// order restored untimed), beside the baselines' sort of the plain structs.
void BM_SortChronologically(benchmark::State& state) {
    const std::vector<Note> notes = melodicLine(static_cast<std::size_t>(state.range(0)));
    const ObjectRef source = hostLine(notes, state.range(1) != 0);
    const ObjectList shuffled = *source->subObjects();
    for (auto _ : state) {
        state.PauseTiming();
        *source->subObjects() = shuffled;
        state.ResumeTiming();
        source->sortChronologically();
    }
    setPerEvent(state);
}
BENCHMARK(BM_SortChronologically)->ArgNames({"events", "timeOrder"})->ArgsProduct({{1000000}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_SortChronologically_Baseline(benchmark::State& state) {
    runBaseline(state, [](std::vector<Note>& v, std::vector<Note>&) { sortByStart(v); });
}
BENCHMARK(BM_SortChronologically_Baseline)->ArgName("events")->Arg(1000000)->Unit(benchmark::kMillisecond);

// Functions: events, then 0 (allocated in list order) or 1 (allocated in time order).
#define PITCH_FUNCTION(name) \
    BENCHMARK(name)->ArgNames({"events", "timeOrder"})->ArgsProduct({{10000, 1000000}, {0, 1}})->Unit(benchmark::kMillisecond)
#define PITCH_BASELINE(name) BENCHMARK(name)->ArgName("events")->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)
PITCH_FUNCTION(BM_PitchTurnPoints);
PITCH_BASELINE(BM_PitchTurnPoints_Baseline);
PITCH_FUNCTION(BM_RepairSlideOnsets);
PITCH_BASELINE(BM_RepairSlideOnsets_Baseline);
PITCH_FUNCTION(BM_DropFallingSlides);
PITCH_BASELINE(BM_DropFallingSlides_Baseline);
PITCH_FUNCTION(BM_SlideGradient);
PITCH_BASELINE(BM_SlideGradient_Baseline);
PITCH_FUNCTION(BM_UnfrmSprd_Tone);
PITCH_BASELINE(BM_UnfrmSprd_Tone_Baseline);

}  // namespace

BENCHMARK_MAIN();
