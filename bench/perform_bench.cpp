// corvena perform's timing: 10,000 notes (each with its bend, note-on and note-off) played live
// to a JACK server of the benchmark's own on the dummy driver, received by a client of its own
// that stamps every event with its frame. The figures: the mean and the worst error of an event's
// time against its time in the performance, in milliseconds, both counted from the first event.
// Without jackd the benchmark is skipped, saying so.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CorvenaApi/CorvenaObject.h"
#include "CorvenaApi/Names.h"
#include "media/LivePerformance.h"
#include "media/MidiPerformance.h"
#include "midi/JackFixture.h"
#include "platform/core/Error.h"

using namespace corvena;

namespace {

// Notes 1.537 ms apart (no whole count of frames: the figure holds the rounding to a frame), each
// 12 ms long, over five octaves in quarter tones: about 15 s of music.
ObjectRef notes(int count) {
    auto document = CorvenaObject::make();
    document->setValueForKey(Value("timing"), keys::name);
    for (int i = 0; i < count; ++i) {
        auto e = CorvenaObject::make();
        e->setValueForKey(Value(i * 0.001537), keys::start);
        e->setValueForKey(Value(0.012), keys::duration);
        e->setValueForKey(Value(36.0 + (i % 120) * 0.5), keys::pitchF);
        document->addSubObject(e);
    }
    document->update();
    return document;
}

void BM_PerformTiming(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    if (const auto why = test::noJackd(); !why.empty()) {
        state.SkipWithError(("skipped: " + why).c_str());
        for (auto _ : state) {
        }
        return;
    }
    const auto messages = host::performanceOfDocument(*notes(count), host::kDefaultBendRange).score.messages;
    double mean = 0, worst = 0;
    for (auto _ : state) {
        test::JackServer server;
        test::MidiReceiver receiver(server.name(), messages.size() + 64);
        Error error;
        auto output = server.ready() && receiver.ready() ? midi::openJackMidiOutput("corvena", &error) : nullptr;
        if (!output || !midi::connectJackMidiOutput(*output, "receiver:in", &error)) {
            state.SkipWithError(("no JACK server of the benchmark's own: " + error.message()).c_str());
            break;
        }
        host::playLive(messages, *output, host::LivePlay{});
        receiver.waitFor(messages.size(), std::chrono::seconds(2));
        const auto got = receiver.received();
        if (got.size() < messages.size()) {
            state.SkipWithError("events were lost");
            break;
        }
        double sum = 0;
        worst = 0;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const double heard = static_cast<std::int32_t>(got[i].frame - got[0].frame) / receiver.rate();
            const double off = std::abs(heard - (messages[i].seconds - messages[0].seconds)) * 1000;
            sum += off;
            worst = std::max(worst, off);
        }
        mean = sum / static_cast<double>(messages.size());
    }
    state.counters["events"] = static_cast<double>(messages.size());
    state.counters["mean_error_ms"] = mean;
    state.counters["worst_error_ms"] = worst;
}
BENCHMARK(BM_PerformTiming)->Arg(10000)->ArgName("notes")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
