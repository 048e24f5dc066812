// Event documents: loading a corpus of 1,000,000 events beside simdjson merely walking every
// value of the same bytes, and writing the model back.
//
//   build/bench/document_bench [--benchmark_filter=...]
//
// The baseline parses with a new simdjson DOM parser each time (as readDocument does for a
// document this large) from the same std::string, and visits every value recursively, reading
// each number and string: the least any loader built on simdjson's DOM must do.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <simdjson.h>

#include "CorvenaApi/Document.h"

namespace {

constexpr int kEvents = 1'000'000;

// {"name":"corpus","subObjects":[{"start":..,"duration":..,"volume":..,"frequency":..,
// "glissandoDirection":..,"name":".."}, ...]}, compact, with varied values.
const std::string& corpus() {
    static const std::string text = [] {
        std::string s;
        s.reserve(static_cast<std::size_t>(kEvents) * 140);
        s += R"({"name":"corpus","subObjects":[)";
        std::uint64_t state = 0x9e3779b97f4a7c15ull;
        auto next = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<double>(state >> 11) / 9007199254740992.0;
        };
        double start = 0;
        for (int i = 0; i < kEvents; ++i) {
            if (i) s += ',';
            start += next() * 0.5;
            fmt::format_to(std::back_inserter(s),
                           R"({{"start":{},"duration":{},"volume":{},"frequency":{},"glissandoDirection":{},"name":"note {}"}})",
                           start, 0.05 + next(), -40.0 * next(), 55.0 + 1700.0 * next(),
                           static_cast<int>(next() * 3) - 1, i);
        }
        s += "]}";
        return s;
    }();
    return text;
}

void walk(simdjson::dom::element e, std::uint64_t& sum) {
    using simdjson::dom::element_type;
    switch (e.type()) {
    case element_type::OBJECT: {
        const simdjson::dom::object object = e.get_object().value_unsafe();
        for (const auto field : object) {
            sum += field.key.size();
            walk(field.value, sum);
        }
        break;
    }
    case element_type::ARRAY: {
        const simdjson::dom::array array = e.get_array().value_unsafe();
        for (const auto item : array) walk(item, sum);
        break;
    }
    case element_type::INT64: sum += static_cast<std::uint64_t>(e.get_int64().value_unsafe()); break;
    case element_type::UINT64: sum += e.get_uint64().value_unsafe(); break;
    case element_type::DOUBLE: sum += static_cast<std::uint64_t>(e.get_double().value_unsafe()); break;
    case element_type::STRING: sum += e.get_string().value_unsafe().size(); break;
    case element_type::BOOL: sum += e.get_bool().value_unsafe() ? 1 : 0; break;
    case element_type::NULL_VALUE: break;
    }
}

void setCounters(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEvents);
}

// readDocument: parse and build the model. Freeing the model is not timed (see LoadAndFree).
void BM_LoadDocument(benchmark::State& state) {
    const auto& text = corpus();
    for (auto _ : state) {
        corvena::Error error;
        auto object = corvena::readDocument(text, "corpus.json", &error);
        if (!object) state.SkipWithError(error.message().c_str());
        benchmark::DoNotOptimize(object.get());
        state.PauseTiming();
        object.reset();
        state.ResumeTiming();
    }
    setCounters(state, text.size());
}
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// readDocument and freeing the model again.
void BM_LoadAndFreeDocument(benchmark::State& state) {
    const auto& text = corpus();
    for (auto _ : state) {
        auto object = corvena::readDocument(text, "corpus.json", nullptr);
        benchmark::DoNotOptimize(object.get());
    }
    setCounters(state, text.size());
}
BENCHMARK(BM_LoadAndFreeDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The baseline: a DOM parse of the same bytes and a walk that reads every value.
void BM_SimdjsonWalk(benchmark::State& state) {
    const auto& text = corpus();
    for (auto _ : state) {
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) state.SkipWithError("parse");
        std::uint64_t sum = 0;
        walk(root, sum);
        benchmark::DoNotOptimize(sum);
    }
    setCounters(state, text.size());
}
BENCHMARK(BM_SimdjsonWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The baseline at its fastest, for reference: the parser and its buffers kept between runs and
// the bytes already padded (no copy).
void BM_SimdjsonWalkWarmParser(benchmark::State& state) {
    const simdjson::padded_string text(corpus());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root) != simdjson::SUCCESS) state.SkipWithError("parse");
        std::uint64_t sum = 0;
        walk(root, sum);
        benchmark::DoNotOptimize(sum);
    }
    setCounters(state, text.size());
}
BENCHMARK(BM_SimdjsonWalkWarmParser)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// writeDocument of the loaded model; bytes are those written.
void writeBenchmark(benchmark::State& state, bool pretty) {
    const auto object = corvena::readDocument(corpus(), "corpus.json", nullptr);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = corvena::writeDocument(*object, pretty);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEvents);
}
void BM_WriteDocumentCompact(benchmark::State& state) { writeBenchmark(state, false); }
void BM_WriteDocumentPretty(benchmark::State& state) { writeBenchmark(state, true); }
BENCHMARK(BM_WriteDocumentCompact)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WriteDocumentPretty)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// writeDocument to a sink, as the command writes a file: blocks of about 64 KB, each taken and
// let go (the text is never whole), so this is the writer's own cost.
void streamBenchmark(benchmark::State& state, bool pretty) {
    const auto object = corvena::readDocument(corpus(), "corpus.json", nullptr);
    std::size_t bytes = 0;
    const corvena::DocumentSink sink = [&bytes](std::string_view block) {
        bytes += block.size();
        benchmark::DoNotOptimize(block.data());
        return true;
    };
    for (auto _ : state) {
        bytes = 0;
        corvena::writeDocument(*object, pretty, sink);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEvents);
}
void BM_WriteDocumentCompactStreamed(benchmark::State& state) { streamBenchmark(state, false); }
void BM_WriteDocumentPrettyStreamed(benchmark::State& state) { streamBenchmark(state, true); }
BENCHMARK(BM_WriteDocumentCompactStreamed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WriteDocumentPrettyStreamed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
