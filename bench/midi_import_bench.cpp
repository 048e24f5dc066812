// corvena import of the two files that grew with the square of their size: a file of 65,535
// tracks (one note each) and a file of 1,000,000 overlapping notes on one key (all struck, then
// all released), each read and made an event document. The files are made here, byte by byte.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "media/MidiPerformance.h"
#include "platform/midi/MidiFile.h"

using namespace corvena;

namespace {

std::string vlq(std::uint32_t n) {
    std::string out(1, static_cast<char>(n & 0x7f));
    while (n >>= 7) out.insert(out.begin(), static_cast<char>((n & 0x7f) | 0x80));
    return out;
}
std::string be(std::uint32_t v, int n) {
    std::string out;
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return out;
}
std::string trackChunk(const std::string& body) {
    const std::string ended = body + vlq(0) + "\xff\x2f" + std::string(1, '\0');
    return "MTrk" + be(static_cast<std::uint32_t>(ended.size()), 4) + ended;
}
std::string header(int format, int tracks) {
    return "MThd" + be(6, 4) + be(static_cast<std::uint32_t>(format), 2) + be(static_cast<std::uint32_t>(tracks), 2) + be(480, 2);
}

const std::string& manyTracks() {
    static const std::string file = [] {
        std::string out = header(1, 65535);
        const std::string note = vlq(0) + "\x90\x3c\x64" + vlq(480) + "\x80\x3c" + std::string(1, '\0');
        for (int i = 0; i < 65535; ++i) out += trackChunk(note);
        return out;
    }();
    return file;
}

const std::string& overlappingNotes() {
    static const std::string file = [] {
        std::string body;
        for (int i = 0; i < 1000000; ++i) body += vlq(1) + "\x90\x3c\x64";
        for (int i = 0; i < 1000000; ++i) body += vlq(1) + "\x80\x3c" + std::string(1, '\0');
        return header(0, 1) + trackChunk(body);
    }();
    return file;
}

void importOf(benchmark::State& state, const std::string& bytes, int notes) {
    for (auto _ : state) {
        auto doc = host::documentOfSequence(midi::readSequence(bytes, "bench.mid"), "bench", 440.0);
        benchmark::DoNotOptimize(doc);
    }
    state.counters["notes"] = notes;
}

void BM_Import65535Tracks(benchmark::State& state) { importOf(state, manyTracks(), 65535); }
BENCHMARK(BM_Import65535Tracks)->Unit(benchmark::kMillisecond);

void BM_ImportMillionOverlappingNotes(benchmark::State& state) { importOf(state, overlappingNotes(), 1000000); }
BENCHMARK(BM_ImportMillionOverlappingNotes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
