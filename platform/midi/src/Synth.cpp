#include "platform/midi/Synth.h"

#include <fluidsynth.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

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

std::vector<float> renderMessages(const std::vector<Message>& messages, const RenderSettings& settings,
                                  const std::function<void(float)>& progress) {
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
    std::unique_ptr<fluid_settings_t, SettingsDeleter> s(new_fluid_settings());
    if (!s) throw Failure(ErrorKind::OutOfMemory, soundfont, "cannot start the synthesiser");
    fluid_settings_setnum(s.get(), "synth.sample-rate", settings.rate);
    fluid_settings_setint(s.get(), "synth.cpu-cores", 1);
    fluid_settings_setint(s.get(), "synth.threadsafe-api", 0);
    fluid_settings_setint(s.get(), "synth.chorus.active", 0);
    fluid_settings_setnum(s.get(), "synth.gain", 0.5);  // FluidSynth's 0.2 leaves a solo line near -25 dBFS
    fluid_settings_setint(s.get(), "synth.midi-channels", 16);
    fluid_settings_setint(s.get(), "synth.audio-channels", 1);
    fluid_settings_setint(s.get(), "synth.dynamic-sample-loading", 0);
    std::unique_ptr<fluid_synth_t, SynthDeleter> synth(new_fluid_synth(s.get()));
    if (!synth) throw Failure(ErrorKind::OutOfMemory, soundfont, "cannot start the synthesiser");
    if (fluid_synth_sfload(synth.get(), soundfont.c_str(), 1) == FLUID_FAILED)
        throw Failure(ErrorKind::Input, soundfont, "not a soundfont" + (error.empty() ? std::string() : " (" + error + ")"));

    std::vector<const Message*> order;
    order.reserve(messages.size());
    for (const auto& m : messages) order.push_back(&m);
    std::stable_sort(order.begin(), order.end(), [](const Message* a, const Message* b) { return a->seconds < b->seconds; });
    const double last = order.empty() ? 0.0 : std::max(0.0, order.back()->seconds);
    const auto frameOf = [&settings](double seconds) {
        return static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * settings.rate));
    };
    const std::int64_t total = frameOf(last + std::max(0.0, settings.tail));

    std::vector<float> samples(static_cast<std::size_t>(total) * 2);
    std::int64_t done = 0;
    auto renderTo = [&](std::int64_t frame) {
        while (done < frame) {
            const int n = static_cast<int>(std::min<std::int64_t>(frame - done, 4096));
            float* at = samples.data() + done * 2;
            fluid_synth_write_float(synth.get(), n, at, 0, 2, at, 1, 2);
            done += n;
            if (progress && total > 0) progress(100.0f * static_cast<float>(done) / static_cast<float>(total));
        }
    };
    for (const Message* m : order) {
        renderTo(std::min(frameOf(m->seconds), total));
        apply(synth.get(), *m);
    }
    renderTo(total);
    return samples;
}

}  // namespace corvena::midi
