// Playback through ClipStreamer on the virtual clock:
//   an offline render of ten minutes of events (600 one-second regions of a 10-second file),
//     against the goal of 100x real time (counter "x_real_time");
//   the peak memory of rendering one region of one minute and of thirty minutes (counter
//     "peak_growth_MB": the resident peak above what was resident before), which must not differ
//     by more than 1 MB: the file is streamed, never loaded whole.

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ClipStreamer.h"
#include "CorvenaApi/CorvenaObject.h"
#include "platform/audio/OutputDevice.h"

using namespace corvena;
namespace fs = std::filesystem;

namespace {

const fs::path& folder() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("playback_bench." + std::to_string(::getpid()));
        fs::create_directories(d);
        std::atexit([] { fs::remove_all(folder()); });
        return d;
    }();
    return dir;
}

// A mono 16-bit WAV of seconds of a tone over noise, written once per length.
const std::string& sourceFile(int seconds) {
    static std::map<int, std::string> made;
    auto& path = made[seconds];
    if (!path.empty()) return path;
    path = (folder() / ("source-" + std::to_string(seconds) + ".wav")).string();
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> block(44100);
    unsigned noise = 1;
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < 44100; ++i) {
            noise = noise * 1664525u + 1013904223u;
            block[static_cast<std::size_t>(i)] =
                0.3f * std::sin(0.05f * static_cast<float>(i)) + 0.1f * (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
        }
        sf_writef_float(out, block.data(), 44100);
    }
    sf_close(out);
    return path;
}

ObjectRef clip(const std::string& path, double start, double mediaFileStart, double duration, double volume) {
    auto media = CorvenaObject::make();
    media->setValueForKey(Value(path), "filePath");
    auto e = CorvenaObject::make();
    e->setValueForKey(Value(start), "start");
    e->setValueForKey(Value(duration), "duration");
    e->setValueForKey(Value(mediaFileStart), "mediaFileStart");
    e->setValueForKey(Value(volume), "volume");
    e->setValueForKey(Value(media), "mediaFile");
    return e;
}

std::shared_ptr<ClipStreamer> player() { return std::make_shared<ClipStreamer>(); }

// Renders events offline into out, as corvena play --output does.
void render(ClipStreamer& streamer, const std::vector<ObjectRef>& events, const std::string& out, std::int64_t frames) {
    corvena::Error error;
    auto device = at::OfflineOutputDevice::create(out, 1, &error);
    at::setCurrentOutputDevice(device);
    streamer.setStartTime(0.0);
    streamer.setStartSampleTime(device->currentSampleTime());
    for (const auto& e : events) streamer.playCorvena(e);
    at::setCurrentOutputDevice(nullptr);
    if (!device->finish(frames, &error)) std::fprintf(stderr, "playback_bench: %s\n", error.message().c_str());
}

void BM_OfflineRenderTenMinutes(benchmark::State& state) {
    const std::string& source = sourceFile(10);
    std::vector<ObjectRef> events;
    for (int i = 0; i < 600; ++i) events.push_back(clip(source, i, i % 9, 1.0, -6.0 - (i % 4)));
    auto streamer = player();
    const std::string out = (folder() / "ten-minutes.wav").string();
    for (auto _ : state) render(*streamer, events, out, 601 * 44100 + 1000);
    state.counters["x_real_time"] = benchmark::Counter(600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OfflineRenderTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

// VmHWM and VmRSS of this process, in kB.
long statusField(const std::string& name) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    return -1;
}

void BM_PeakMemoryOfOneRegion(benchmark::State& state) {
    const int minutes = static_cast<int>(state.range(0));
    const std::string& source = sourceFile(minutes * 60 + 1);
    const std::vector<ObjectRef> events{clip(source, 0.0, 0.5, minutes * 60.0, -3.0)};
    auto streamer = player();
    const std::string out = (folder() / "one-region.wav").string();
    double growth = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is resident
        const long before = statusField("VmRSS");
        render(*streamer, events, out, 0);
        growth = static_cast<double>(statusField("VmHWM") - before) / 1024.0;
        fs::remove(out);
    }
    state.counters["peak_growth_MB"] = growth;
    state.counters["x_real_time"] = benchmark::Counter(minutes * 60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PeakMemoryOfOneRegion)->Arg(1)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
