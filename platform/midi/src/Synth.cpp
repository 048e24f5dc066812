#include "platform/midi/Synth.h"

#include <dlfcn.h>
#include <fluidsynth.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/core/Error.h"

namespace corvena::midi {

namespace {

// FluidSynth's log: its errors kept for the message, the rest (missing presets and the like)
// kept quiet, since the command speaks for itself.
thread_local std::string* fluidError = nullptr;

void onFluidLog(int level, const char* message, void*) {
    if (level <= FLUID_ERR && fluidError && fluidError->empty() && message) *fluidError = message;
}

// The libraries below FluidSynth (libinstpatch for the soundfont's chunks) speak through GLib's
// log, in criticals on a damaged file: kept quiet too, the first kept when FluidSynth says nothing.
void onGLibLog(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    if (fluidError && fluidError->empty() && message) *fluidError = message;
}

struct Quiet {
    explicit Quiet(std::string& into) {
        into.clear();
        fluidError = &into;
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, onFluidLog, nullptr);
        previous = g_log_set_default_handler(onGLibLog, nullptr);
    }
    ~Quiet() {
        g_log_set_default_handler(previous, nullptr);
        fluidError = nullptr;
    }
    GLogFunc previous;
};

struct SettingsDeleter {
    void operator()(fluid_settings_t* s) const { delete_fluid_settings(s); }
};
struct SynthDeleter {
    void operator()(fluid_synth_t* s) const { delete_fluid_synth(s); }
};

void apply(fluid_synth_t* synth, const Message& m) {
    const int channel = m.status & 0x0f, d1 = m.data1 & 0x7f, d2 = m.data2 & 0x7f;
    switch (m.status & 0xf0) {
    case 0x80: fluid_synth_noteoff(synth, channel, d1); break;
    case 0x90: d2 ? fluid_synth_noteon(synth, channel, d1, d2) : fluid_synth_noteoff(synth, channel, d1); break;
    case 0xa0: fluid_synth_key_pressure(synth, channel, d1, d2); break;
    case 0xb0: fluid_synth_cc(synth, channel, d1, d2); break;
    case 0xc0: fluid_synth_program_change(synth, channel, d1); break;
    case 0xd0: fluid_synth_channel_pressure(synth, channel, d1); break;
    case 0xe0: fluid_synth_pitch_bend(synth, channel, d1 | (d2 << 7)); break;
    default: break;
    }
}

}  // namespace

std::string defaultSoundfont() { return "/usr/share/sounds/sf2/TimGM6mb.sf2"; }

namespace {

// Debian's FluidSynth loads a soundfont's samples in an OpenMP parallel region, whose pool has
// a thread for every core and keeps them after the region, spinning at first. An offline render
// needs none of them: the calling thread asks the library's own OpenMP runtime (loaded with
// FluidSynth, never loaded here) for teams of one. A FluidSynth without OpenMP leaves nothing
// to do.
void keepSampleLoadingOnThisThread() {
    using SetThreads = void (*)(int);
    for (const char* runtime : {"libgomp.so.1", "libomp.so.5", "libiomp5.so"}) {
        void* library = ::dlopen(runtime, RTLD_LAZY | RTLD_NOLOAD);
        if (!library) continue;
        if (auto set = reinterpret_cast<SetThreads>(::dlsym(library, "omp_set_num_threads"))) set(1);
        ::dlclose(library);
    }
}

constexpr std::size_t kBlockFrames = 4096;

// A sample as a 16-bit step: scaled by 32768, clipped, rounded to the nearest (halves away from
// zero). Why not libsndfile's conversion: it floors, so the synthesiser's least noise (some 1e-8
// either way) would come out as a step below zero.
std::int16_t pcm16Of(float sample) {
    return static_cast<std::int16_t>(std::lround(std::clamp(static_cast<double>(sample) * 32768.0, -32768.0, 32767.0)));
}

}  // namespace

struct OfflineRender::Synthesiser {
    std::unique_ptr<fluid_settings_t, SettingsDeleter> settings;
    std::unique_ptr<fluid_synth_t, SynthDeleter> synth;
};

OfflineRender::OfflineRender(const std::vector<Message>& messages, const RenderSettings& settings)
    : messages_(messages), rate_(settings.rate), factor_(static_cast<float>(std::pow(10.0, settings.gain / 20.0))) {
    if (settings.rate < 8000 || settings.rate > 192000)
        throw Failure(ErrorKind::Usage, "--rate", "a rate is from 8000 to 192000 frames per second");
    const std::string soundfont = settings.soundfont.empty() ? defaultSoundfont() : settings.soundfont;
    // The header read here, not with fluid_is_soundfont, which leaks on a RIFF file of another
    // form: a soundfont (SF2 or SF3) is a RIFF file of form "sfbk"; sfload checks the rest.
    char header[12] = {};
    std::error_code folder;
    if (std::filesystem::is_directory(soundfont, folder)) throw Failure(ErrorKind::Input, soundfont, "a folder, not a soundfont");
    if (std::FILE* f = std::fopen(soundfont.c_str(), "rb")) {
        const std::size_t got = std::fread(header, 1, sizeof header, f);
        std::fclose(f);
        if (got != sizeof header || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "sfbk", 4) != 0)
            throw Failure(ErrorKind::Input, soundfont, "not a soundfont (SF2 or SF3)");
    } else {
        throw Failure(ErrorKind::Input, soundfont, std::string("cannot read the soundfont: ") + std::strerror(errno));
    }

    std::string error;
    Quiet quiet(error);
    synth_ = std::make_unique<Synthesiser>();
    synth_->settings.reset(new_fluid_settings());
    fluid_settings_t* s = synth_->settings.get();
    if (!s) throw Failure(ErrorKind::OutOfMemory, soundfont, "cannot start the synthesiser");
    fluid_settings_setnum(s, "synth.sample-rate", settings.rate);
    fluid_settings_setint(s, "synth.cpu-cores", 1);
    fluid_settings_setint(s, "synth.threadsafe-api", 0);
    fluid_settings_setint(s, "synth.chorus.active", 0);
    fluid_settings_setnum(s, "synth.gain", 0.5);  // FluidSynth's 0.2 leaves a solo line near -25 dBFS
    fluid_settings_setint(s, "synth.midi-channels", 16);
    fluid_settings_setint(s, "synth.audio-channels", 1);
    fluid_settings_setint(s, "synth.dynamic-sample-loading", 0);
    synth_->synth.reset(new_fluid_synth(s));
    if (!synth_->synth) throw Failure(ErrorKind::OutOfMemory, soundfont, "cannot start the synthesiser");
    keepSampleLoadingOnThisThread();
    if (fluid_synth_sfload(synth_->synth.get(), soundfont.c_str(), 1) == FLUID_FAILED)
        throw Failure(ErrorKind::Input, soundfont, "not a soundfont" + (error.empty() ? std::string() : " (" + error + ")"));

    std::stable_sort(messages_.begin(), messages_.end(), [](const Message& a, const Message& b) { return a.seconds < b.seconds; });
    const double last = messages_.empty() ? 0.0 : std::max(0.0, messages_.back().seconds);
    frames_ = static_cast<std::int64_t>(std::llround((last + std::max(0.0, settings.tail)) * rate_));
}

OfflineRender::~OfflineRender() = default;

std::int64_t OfflineRender::frames() const { return frames_; }

bool OfflineRender::render(const FrameSink& sink, const RenderProgress& progress) {
    if (done_) return false;
    done_ = true;
    std::string error;
    Quiet quiet(error);  // what the synthesiser says while it plays (a missing preset) stays quiet
    fluid_synth_t* synth = synth_->synth.get();
    const auto frameOf = [this](double seconds) {
        return std::min(frames_, static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * rate_)));
    };
    // The synthesiser writes into one block, handed on whenever it is full: a message only
    // splits the writes at its frame, which leaves the samples as they are.
    std::vector<float> block(kBlockFrames * 2);
    std::size_t filled = 0;
    std::int64_t done = 0;
    bool taken = true;
    auto renderTo = [&](std::int64_t frame) {
        while (taken && done < frame) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(frame - done, static_cast<std::int64_t>(kBlockFrames - filled)));
            float* at = block.data() + filled * 2;
            fluid_synth_write_float(synth, static_cast<int>(n), at, 0, 2, at, 1, 2);
            filled += n;
            done += static_cast<std::int64_t>(n);
            if (filled == kBlockFrames || done == frames_) {
                for (std::size_t i = 0; i < filled * 2; ++i) {
                    float& sample = block[i];
                    sample *= factor_;
                    const float magnitude = std::fabs(sample);
                    peak_ = std::max(peak_, magnitude);
                    if (magnitude > 1.0f) ++over_;
                }
                taken = sink(block.data(), filled);
                filled = 0;
                if (progress && frames_ > 0) progress(100.0f * static_cast<float>(done) / static_cast<float>(frames_));
            }
        }
    };
    for (const Message& m : messages_) {
        renderTo(frameOf(m.seconds));
        if (!taken) return false;
        apply(synth, m);
    }
    renderTo(frames_);
    return taken;
}

bool OfflineRender::writeWav(const ns::ByteSink& sink, const std::string& name, const RenderProgress& progress) {
    if (!sink(wav16Header(frames_, rate_, name))) return false;
    std::string bytes;
    bytes.reserve(kBlockFrames * 4);
    return render(
        [&](const float* samples, std::size_t frames) {
            bytes.clear();
            appendWav16Samples(bytes, samples, frames * 2);
            return sink(bytes);
        },
        progress);
}

std::string wav16Header(std::int64_t frames, int rate, const std::string& name) {
    constexpr std::uint64_t kHeader = 44, kFrameBytes = 4;
    const std::uint64_t data = static_cast<std::uint64_t>(std::max<std::int64_t>(0, frames)) * kFrameBytes;
    if (data + kHeader - 8 > 0xffffffffu) {
        const auto longest = static_cast<long long>(static_cast<double>((0xffffffffu - (kHeader - 8)) / kFrameBytes) / rate);
        throw Failure(ErrorKind::Output, name,
                      "too long for a WAV file (at most " + std::to_string(longest / 3600) + " h " +
                          std::to_string(longest % 3600 / 60) + " min at " + std::to_string(rate) + " frames a second)");
    }
    std::string header;
    header.reserve(kHeader);
    const auto put = [&header](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) header.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    header += "RIFF";
    put(static_cast<std::uint32_t>(data + kHeader - 8), 4);
    header += "WAVEfmt ";
    put(16, 4);  // the format chunk's size
    put(1, 2);   // PCM
    put(2, 2);   // channels
    put(static_cast<std::uint32_t>(rate), 4);
    put(static_cast<std::uint32_t>(rate) * kFrameBytes, 4);  // bytes a second
    put(kFrameBytes, 2);                                      // bytes a frame
    put(16, 2);                                               // bits a sample
    header += "data";
    put(static_cast<std::uint32_t>(data), 4);
    return header;
}

void appendWav16Samples(std::string& out, const float* samples, std::size_t count) {
    const std::size_t at = out.size();
    out.resize(at + count * 2);
    char* to = out.data() + at;
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint16_t>(pcm16Of(samples[i]));
        *to++ = static_cast<char>(v & 0xff);
        *to++ = static_cast<char>(v >> 8);
    }
}

}  // namespace corvena::midi
