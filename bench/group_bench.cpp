// Group_Minus on 10,000 against 10,000 events of six parameters, a tenth of them shared, beside
// a baseline that compares precomputed 64-bit fingerprints pair by pair with the same early exit.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "CorvenaApi/CorvenaObject.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "Group_Minus.h"

using namespace corvena;

namespace {

constexpr int kEvents = 10000;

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
};

// Every tenth event of the subtrahend equals one of the minuend; the rest differ.
Sets makeSets() {
    Sets s;
    std::mt19937 rng(7);
    std::vector<int> shared;
    for (int i = 0; i < kEvents; ++i) s.minuend->addSubObject(event(i, 0));
    for (int i = 0; i < kEvents; ++i) s.substrahend->addSubObject(event(static_cast<int>(rng() % kEvents), i % 10 == 0 ? 0 : 1));
    return s;
}

void BM_Group_Minus(benchmark::State& state) {
    const Sets sets = makeSets();
    auto f = std::make_shared<Group_Minus>();
    for (auto _ : state) {
        f->reset();
        f->setInputForPurpose(sets.minuend, "minuend");
        f->setInputForPurpose(sets.substrahend, "substrahend");
        f->perform();
        benchmark::DoNotOptimize(f->outputObject()->subObjectsCount());
    }
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(kEvents) * kEvents, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Group_Minus)->Unit(benchmark::kMillisecond);

void BM_FingerprintBaseline(benchmark::State& state) {
    const Sets sets = makeSets();
    std::vector<std::uint64_t> a, b;
    for (const auto& e : *sets.minuend->subObjects()) a.push_back(e->contentFingerprint());
    for (const auto& e : *sets.substrahend->subObjects()) b.push_back(e->contentFingerprint());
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
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(kEvents) * kEvents, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FingerprintBaseline)->Unit(benchmark::kMillisecond);

// The floor of any pair-by-pair test through the objects themselves: one read of each element
// object per pair, the inline fast path of isEqualTo and nothing else.
void BM_ObjectWalkFloor(benchmark::State& state) {
    const Sets sets = makeSets();
    const auto& a = *sets.minuend->subObjects();
    const auto& b = *sets.substrahend->subObjects();
    for (const auto& e : b) (void)e->contentFingerprint();
    for (const auto& e : a) (void)e->contentFingerprint();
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
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(kEvents) * kEvents, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ObjectWalkFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
