// Group_Minus, a pairwise scan through the host's isEqualTo, beside what bounds it.
//
// The sets: a minuend of 10,000 events of six parameters and a subtrahend of 10,000 or 100,000,
// every tenth subtrahend event equal to a random minuend event, the rest differing. Each figure
// counts the pairs the scan really tests (it stops at the first equal element), so "per_pair"
// compares across sizes: the inner list's size is what decides whether it fits a cache.
//
//   BM_Group_Minus          the plug-in, through the host (output copies included)
//   BM_FingerprintBaseline  the same scan over two dense arrays of 64-bit fingerprints
//   BM_ObjectWalkFloor      the same scan through the objects, the inline test and nothing else
//   BM_CacheLineFloor       the same scan over a dense array of 64-byte records, one per element,
//                           the fingerprint first: what reading one cache line per pair costs,
//                           whatever the objects are

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "CorvenaApi/CorvenaObject.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "Group_Minus.h"

using namespace corvena;

namespace {

constexpr int kMinuend = 10000;

ObjectRef event(int i, int salt) {
    auto e = CorvenaObject::make();
    e->setValueForKey(Value(0.25 * i), "start");
    e->setValueForKey(Value(0.5), "duration");
    e->setValueForKey(Value(-12.0 + (i % 7)), "volume");
    e->setValueForKey(Value(220.0 + i * 0.5 + salt * 0.125), "frequency");
    e->setValueForKey(Value(i % 2), "glissandoDirection");
    // Appended, not prefixed: GCC 12 at -O3 warns falsely on "n" + std::to_string(i).
    std::string name = "n";
    name += std::to_string(i);
    e->setValueForKey(Value(std::move(name)), "name");
    return e;
}

struct Sets {
    ObjectRef minuend = CorvenaObject::make();
    ObjectRef substrahend = CorvenaObject::make();
    std::vector<std::uint64_t> a, b;  // their fingerprints, in list order
    double pairs = 0;                 // pairs a scan tests
};

// Every tenth event of the subtrahend equals one of the minuend; the rest differ.
Sets makeSets(int subtrahendSize) {
    Sets s;
    std::mt19937 rng(7);
    for (int i = 0; i < kMinuend; ++i) s.minuend->addSubObject(event(i, 0));
    for (int i = 0; i < subtrahendSize; ++i)
        s.substrahend->addSubObject(event(static_cast<int>(rng() % kMinuend), i % 10 == 0 ? 0 : 1));
    for (const auto& e : *s.minuend->subObjects()) s.a.push_back(e->contentFingerprint());
    for (const auto& e : *s.substrahend->subObjects()) s.b.push_back(e->contentFingerprint());
    for (const std::uint64_t x : s.a) {
        std::size_t j = 0;
        while (j < s.b.size() && s.b[j] != x) ++j;
        s.pairs += static_cast<double>(j == s.b.size() ? j : j + 1);
    }
    return s;
}

void setCounters(benchmark::State& state, const Sets& sets) {
    state.counters["per_pair"] =
        benchmark::Counter(sets.pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void sizes(benchmark::internal::Benchmark* b) { b->ArgName("substrahend")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond); }

void BM_Group_Minus(benchmark::State& state) {
    const Sets sets = makeSets(static_cast<int>(state.range(0)));
    auto f = std::make_shared<Group_Minus>();
    for (auto _ : state) {
        f->reset();
        f->setInputForPurpose(sets.minuend, "minuend");
        f->setInputForPurpose(sets.substrahend, "substrahend");
        f->perform();
        benchmark::DoNotOptimize(f->outputObject()->subObjectsCount());
    }
    setCounters(state, sets);
}
BENCHMARK(BM_Group_Minus)->Apply(sizes);

void BM_FingerprintBaseline(benchmark::State& state) {
    const Sets sets = makeSets(static_cast<int>(state.range(0)));
    const auto& a = sets.a;
    const auto& b = sets.b;
    for (auto _ : state) {
        std::vector<std::size_t> kept;
        for (std::size_t i = 0; i < a.size(); ++i) {
            bool found = false;
            for (std::size_t j = 0; j < b.size(); ++j) {
                if (b[j] == a[i]) {
                    found = true;
                    break;
                }
            }
            if (!found) kept.push_back(i);
        }
        benchmark::DoNotOptimize(kept.data());
    }
    setCounters(state, sets);
}
BENCHMARK(BM_FingerprintBaseline)->Apply(sizes);

// The floor of any pair-by-pair test through the objects themselves: one read of each element
// object per pair, the inline fast path of isEqualTo and nothing else.
void BM_ObjectWalkFloor(benchmark::State& state) {
    const Sets sets = makeSets(static_cast<int>(state.range(0)));
    const auto& a = *sets.minuend->subObjects();
    const auto& b = *sets.substrahend->subObjects();
    for (auto _ : state) {
        std::size_t kept = 0;
        for (const auto& x : a) {
            bool found = false;
            for (const auto& y : b) {
                if (y->isEqualTo(*x)) {
                    found = true;
                    break;
                }
            }
            kept += !found;
        }
        benchmark::DoNotOptimize(kept);
    }
    setCounters(state, sets);
}
BENCHMARK(BM_ObjectWalkFloor)->Apply(sizes);

// One 64-byte record per element, laid out densely in list order: the least memory a test that
// reads anything of the element itself can touch when each element is a separate object.
struct alignas(64) Record {
    std::uint64_t fingerprint;
    unsigned char rest[56];
};
static_assert(sizeof(Record) == 64);

void BM_CacheLineFloor(benchmark::State& state) {
    const Sets sets = makeSets(static_cast<int>(state.range(0)));
    std::vector<Record> b(sets.b.size());
    for (std::size_t j = 0; j < b.size(); ++j) b[j].fingerprint = sets.b[j];
    for (auto _ : state) {
        std::size_t kept = 0;
        for (const std::uint64_t x : sets.a) {
            bool found = false;
            for (const Record& y : b) {
                if (y.fingerprint == x) {
                    found = true;
                    break;
                }
            }
            kept += !found;
        }
        benchmark::DoNotOptimize(kept);
    }
    setCounters(state, sets);
}
BENCHMARK(BM_CacheLineFloor)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
