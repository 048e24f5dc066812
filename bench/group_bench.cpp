// Group_Minus, a set difference by content, beside what bounds it and beside Python doing the same.
//
// The sets: a minuend and a subtrahend of n events each (10^4, 10^5, 10^6) of six parameters.
// Every other subtrahend event has the content of a random minuend event, written in another form
// (its keys in another order, its integer a double), the rest differ; so about two in five of the
// minuend's events go. Each figure has its cost per minuend event ("per_event"), so make bench's
// table shows how it grows with the size.
//
//   BM_Group_Minus             the plug-in, through the host: the subtrahend hashed, every
//                              minuend event asked, the survivors copied into the output
//   BM_FingerprintBaseline     the same difference over two dense arrays of 64-bit
//                              fingerprints, through a std::unordered_set (no objects, no copies)
//   BM_Group_Minus_PythonPeer  Python's set difference by the same rule on the same documents
//                              (bench/group_peer_setdiff.py: read untimed, then the keys made, the
//                              set built, the survivors copied), best of its repeats, reported
//                              here as a manual time so both lanes read alike

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "CorvenaApi/CorvenaObject.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/Document.h"
#include "Group_Minus.h"

using namespace corvena;
namespace fs = std::filesystem;

namespace {

// Event i of the minuend (salt 0), or a near one that differs in its frequency (salt 1); with
// otherForm, the same content written otherwise: keys in reverse order, the integer a double.
ObjectRef event(int i, int salt, bool otherForm) {
    std::vector<std::pair<const char*, Value>> params{
        {"start", Value(0.25 * i)},
        {"duration", Value(0.5)},
        {"volume", Value(-12.0 + (i % 7))},
        {"frequency", Value(220.0 + i * 0.5 + salt * 0.125)},
        {"glissandoDirection", otherForm ? Value(static_cast<double>(i % 2)) : Value(i % 2)},
    };
    // Appended, not prefixed: GCC 12 at -O3 warns falsely on "n" + std::to_string(i).
    std::string name = "n";
    name += std::to_string(i);
    params.emplace_back("name", Value(std::move(name)));
    auto e = CorvenaObject::make();
    if (otherForm)
        for (auto p = params.rbegin(); p != params.rend(); ++p) e->setValueForKey(p->second, p->first);
    else
        for (const auto& [key, value] : params) e->setValueForKey(value, key);
    return e;
}

struct Sets {
    ObjectRef minuend = CorvenaObject::make();
    ObjectRef substrahend = CorvenaObject::make();
    std::vector<std::uint64_t> a, b;  // their fingerprints, in list order
    std::string minuendFile, substrahendFile;  // the documents, for the peer (written on first use)
};

// The sets and their files, one of each size, made once.
struct Store {
    std::string folder;
    std::map<int, Sets> sets;
    Store() {
        std::string pattern = (fs::temp_directory_path() / "corvena-group-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) ? pattern : ".";
    }
    ~Store() {
        std::error_code ec;
        if (folder != ".") fs::remove_all(folder, ec);
    }
    Sets& of(int n) {
        auto [it, made] = sets.try_emplace(n);
        Sets& s = it->second;
        if (!made) return s;
        std::mt19937 rng(7);
        for (int i = 0; i < n; ++i) s.minuend->addSubObject(event(i, 0, false));
        for (int j = 0; j < n; ++j) s.substrahend->addSubObject(event(static_cast<int>(rng() % static_cast<unsigned>(n)), j % 2, j % 2 == 0));
        for (const auto& e : *s.minuend->subObjects()) s.a.push_back(e->contentFingerprint());
        for (const auto& e : *s.substrahend->subObjects()) s.b.push_back(e->contentFingerprint());
        return s;
    }
    const Sets& withFiles(int n) {
        Sets& s = of(n);
        if (s.minuendFile.empty()) {
            const auto write = [&](const ObjectRef& o, const std::string& path) {
                std::ofstream out(path, std::ios::binary);
                writeDocument(*o, false, [&](std::string_view block) { return static_cast<bool>(out.write(block.data(), static_cast<std::streamsize>(block.size()))); });
            };
            s.minuendFile = folder + "/minuend" + std::to_string(n) + ".json";
            s.substrahendFile = folder + "/substrahend" + std::to_string(n) + ".json";
            write(s.minuend, s.minuendFile);
            write(s.substrahend, s.substrahendFile);
        }
        return s;
    }
};

Store& store() {
    static Store s;
    return s;
}

void setPerEvent(benchmark::State& state) {
    state.counters["per_event"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                     benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("events")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

void BM_Group_Minus(benchmark::State& state) {
    const Sets& sets = store().of(static_cast<int>(state.range(0)));
    auto f = std::make_shared<Group_Minus>();
    for (auto _ : state) {
        f->reset();
        f->setInputForPurpose(sets.minuend, "minuend");
        f->setInputForPurpose(sets.substrahend, "substrahend");
        f->perform();
        benchmark::DoNotOptimize(f->outputObject()->subObjectsCount());
    }
    setPerEvent(state);
}
BENCHMARK(BM_Group_Minus)->Apply(sizes);

void BM_FingerprintBaseline(benchmark::State& state) {
    const Sets& sets = store().of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::unordered_set<std::uint64_t> b;
        b.reserve(sets.b.size());
        b.insert(sets.b.begin(), sets.b.end());
        std::vector<std::size_t> kept;
        for (std::size_t i = 0; i < sets.a.size(); ++i)
            if (!b.count(sets.a[i])) kept.push_back(i);
        benchmark::DoNotOptimize(kept.data());
    }
    setPerEvent(state);
}
BENCHMARK(BM_FingerprintBaseline)->Apply(sizes);

// Seconds of one repeat of the Python set difference on the two files, or -1.
double pythonPeer(const Sets& sets, int repeats) {
    const std::string command = "python3 " CORVENA_SOURCE_DIR "/bench/group_peer_setdiff.py " + sets.minuendFile + " " +
                                sets.substrahendFile + " " + std::to_string(repeats);
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    return ::pclose(pipe) == 0 ? seconds : -1;
}

void BM_Group_Minus_PythonPeer(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Sets& sets = store().withFiles(n);
    for (auto _ : state) {
        const double seconds = pythonPeer(sets, n >= 1000000 ? 1 : n >= 100000 ? 3 : 5);
        if (seconds < 0) {
            state.SkipWithError("the Python peer failed (python3)");
            break;
        }
        state.SetIterationTime(seconds);
    }
    setPerEvent(state);
}
BENCHMARK(BM_Group_Minus_PythonPeer)->Apply(sizes)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
