// corvena render DOC: an event document heard through a General MIDI soundfont, as a WAV file.

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "Host.h"
#include "media/MidiPerformance.h"
#include "platform/midi/Synth.h"

namespace corvena::host {

namespace {

struct RenderOptions {
    std::string document;
    std::string output;
    std::string soundfont;
    int rate = 44100;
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

// 16-bit PCM WAV of interleaved stereo samples, clipped.
std::string wavOf(const std::vector<float>& samples, int rate, const std::string& path) {
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    MemoryFile memory;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!file) throw Failure(ErrorKind::Output, path, std::string("cannot write: ") + sf_strerror(nullptr));
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto frames = static_cast<sf_count_t>(samples.size() / 2);
    const bool complete = sf_writef_float(file, samples.data(), frames) == frames;
    sf_close(file);
    if (!complete) throw Failure(ErrorKind::Output, path, "cannot write the samples");
    return memory.bytes;
}

int renderFile(Host& host, const RenderOptions& options) {
    const auto document = host.readDocument(options.document);
    const auto performance = performanceOfDocument(*document, kDefaultBendRange);
    auto& progress = host.mainController();
    progress.setQuiet(host.quiet);
    progress.setProgressTask(fmt::format("render: {}", options.output));
    progress.displayProgress(true);
    std::vector<float> samples;
    try {
        samples = midi::renderMessages(performance.score.messages, {options.soundfont, options.rate, 1.0},
                                       [&progress](float percent) { progress.setProgress(percent); });
    } catch (...) {
        progress.displayProgress(false);
        throw;
    }
    progress.displayProgress(false);
    host.writeOutput(options.output, wavOf(samples, options.rate, options.output));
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
    cmd->footer(
        "The notes sound as corvena export writes them: the nearest key plus a bend, one channel per sounding\n"
        "note, glissandi as bend ramps. Rendered offline (no audio device, no threads): the same document gives\n"
        "the same file every time. One second of release follows the last note.\n"
        "Exit codes: 0 done; 2 usage error, a document or soundfont that cannot be read, a file that cannot be written.");
    cmd->callback([&host, &exitCode, options] { exitCode = renderFile(host, *options); });
}

}  // namespace corvena::host
