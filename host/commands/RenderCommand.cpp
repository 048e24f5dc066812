// corvena render DOC: an event document heard through a General MIDI soundfont, as a WAV file.

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "Host.h"
#include "Options.h"
#include "media/MidiPerformance.h"
#include "platform/midi/Synth.h"

namespace corvena::host {

namespace {

// The gain of a render unless --gain says otherwise, in decibels: a note of the default
// soundfont at full velocity (0 dB) peaks near -6 dBFS (middle C at -5.7; FluidSynth's own level
// puts it at -19.7).
constexpr double kDefaultGain = 14;

struct RenderOptions {
    std::string document;
    std::string output;
    std::string soundfont;
    int rate = 44100;
    double gain = kDefaultGain;
};

// libsndfile writing into memory, so that the file is written once, complete, by the host.
struct MemoryFile {
    std::string bytes;
    sf_count_t at = 0;
};

sf_count_t memoryLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }
sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? static_cast<sf_count_t>(f->bytes.size()) : 0;
    f->at = std::max<sf_count_t>(0, base + offset);
    return f->at;
}
sf_count_t memoryRead(void* data, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(f->bytes.size());
    const sf_count_t n = std::clamp<sf_count_t>(size - f->at, 0, count);
    std::memcpy(data, f->bytes.data() + f->at, static_cast<std::size_t>(n));
    f->at += n;
    return n;
}
sf_count_t memoryWrite(const void* data, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const auto end = static_cast<std::size_t>(f->at + count);
    if (f->bytes.size() < end) f->bytes.resize(end);
    std::memcpy(f->bytes.data() + f->at, data, static_cast<std::size_t>(count));
    f->at += count;
    return count;
}
sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->at; }

// 16-bit PCM WAV of interleaved stereo samples, rounded and clipped.
std::string wavOf(const std::vector<float>& samples, int rate, const std::string& path) {
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    MemoryFile memory;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!file) throw Failure(ErrorKind::Output, path, std::string("cannot write: ") + sf_strerror(nullptr));
    // Rounded to the nearest step here, clipped: libsndfile's own conversion floors, so the
    // synthesiser's least noise (some 1e-8 either way) would come out as a step below zero.
    std::vector<short> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        pcm[i] = static_cast<short>(std::lround(std::clamp(static_cast<double>(samples[i]) * 32768.0, -32768.0, 32767.0)));
    const auto frames = static_cast<sf_count_t>(samples.size() / 2);
    const bool complete = sf_writef_short(file, pcm.data(), frames) == frames;
    sf_close(file);
    if (!complete) throw Failure(ErrorKind::Output, path, "cannot write the samples");
    return memory.bytes;
}

// The samples times the gain in decibels; answers the peak, as a factor of full scale, and how
// many samples went past it (to be clipped).
struct Peak {
    float peak = 0;
    std::size_t over = 0;
};
Peak amplified(std::vector<float>& samples, double decibels) {
    const auto factor = static_cast<float>(std::pow(10.0, decibels / 20.0));
    Peak p;
    for (float& s : samples) {
        s *= factor;
        const float magnitude = std::fabs(s);
        p.peak = std::max(p.peak, magnitude);
        if (magnitude > 1.0f) ++p.over;
    }
    return p;
}

// One line on standard error when the sound went past full scale: its peak, and the gain that
// would leave a decibel of room.
void reportClipping(const Peak& p, double gain) {
    if (p.over == 0) return;
    const double peak = 20.0 * std::log10(static_cast<double>(p.peak));
    std::cerr << fmt::format("corvena: render: clipped: the peak is {:+.1f} dBFS ({} sample{} past full scale); "
                             "--gain {:.1f} leaves a decibel of room\n",
                             peak, p.over, p.over == 1 ? "" : "s", std::floor((gain - peak - 1.0) * 10.0) / 10.0);
}

// The file's type from its extension: a WAV file, or a name without an extension (a FIFO, a
// device); any other extension is refused.
void checkOutputName(const std::string& path) {
    if (path == "-") return;
    const std::string name = std::filesystem::path(path).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return;
    std::string extension = name.substr(dot + 1);
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != "wav")
        throw Failure(ErrorKind::Usage, {}, fmt::format("--output {}: render writes a WAV file (write FILE.wav)", path));
}

int renderFile(Host& host, const RenderOptions& options) {
    checkOutputName(options.output);
    host.refuseBinaryToTerminal(options.output, "a WAV file", "FILE.wav");
    host.mainController().setQuiet(host.quiet);
    host.mainController().beginHostTask("render: " + options.output);  // reading, and writing after the samples
    const auto document = host.readDocument(options.document);
    const auto performance = performanceOfDocument(*document, kDefaultBendRange);
    // A WAV file counts its bytes in 32 bits: 16-bit stereo holds about 6 h 45 min at 44,100 Hz.
    constexpr double kTail = 1.0;
    double last = 0;
    for (const auto& m : performance.score.messages) last = std::max(last, m.seconds);
    const double longest = (4294967295.0 - 44) / 4 / options.rate;
    if (!(last + kTail <= longest))
        throw Failure(ErrorKind::Input, options.document == "-" ? "standard input" : options.document,
                      fmt::format("the render would last {:.6g} s, longer than the {:.0f} s a 16-bit stereo WAV file "
                                  "holds at {} Hz",
                                  last + kTail, std::floor(longest), options.rate));
    auto& progress = host.mainController();
    progress.setQuiet(host.quiet);
    progress.setProgressTask(fmt::format("render: {}", options.output));
    progress.displayProgress(true);
    std::vector<float> samples;
    try {
        samples = midi::renderMessages(performance.score.messages, {options.soundfont, options.rate, kTail},
                                       [&progress](float percent) { progress.setProgress(percent); });
    } catch (...) {
        progress.displayProgress(false);
        throw;
    }
    progress.displayProgress(false);
    const Peak peak = amplified(samples, options.gain);
    host.writeOutput(options.output, wavOf(samples, options.rate, options.output));
    host.mainController().endHostTask();
    reportClipping(peak, options.gain);
    reportLosses(performance, "render");
    return kDone;
}

}  // namespace

void addRenderCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<RenderOptions>();
    auto* cmd = app.add_subcommand("render", "Render an event document to a WAV file through a General MIDI soundfont");
    cmd->add_option("document", options->document, "The event document (- for standard input)")->required()->type_name("DOC");
    cmd->add_option("-o,--output", options->output, "The WAV file to write (16-bit stereo)")->required()->type_name("FILE.wav");
    cmd->add_option("--soundfont", options->soundfont, "The soundfont (default: " + midi::defaultSoundfont() + ")")
        ->type_name("SF2");
    cmd->add_option("--rate", options->rate, "Frames per second, 8000 to 192000")
        ->type_name("HZ")
        ->check(CLI::Range(8000, 192000))
        ->capture_default_str();
    cmd->add_option("--gain", options->gain, "Decibels added to the sound; a clipped sound is reported with its peak")
        ->type_name("DB")
        ->check(numberWithin("a gain in decibels (-60 to 60)", -60, 60))
        ->capture_default_str();
    cmd->footer(
        "The notes sound as corvena export writes them: the nearest key plus a bend, one channel per sounding\n"
        "note, glissandi as bend ramps. Rendered offline (no audio device, no threads): the same document gives\n"
        "the same file every time. One second of release follows the last note. The default gain puts a note at\n"
        "full velocity (0 dB) of the default soundfont near -6 dBFS; a sound that clips is reported with its peak.\n"
        "Exit codes: 0 done; 2 usage error, a document or soundfont that cannot be read, a file that cannot be written.");
    cmd->callback([&host, &exitCode, options] { exitCode = renderFile(host, *options); });
}

}  // namespace corvena::host
