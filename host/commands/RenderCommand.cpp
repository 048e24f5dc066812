// corvena render DOC: an event document heard through a General MIDI soundfont, as a WAV file.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "FileKind.h"
#include "Host.h"
#include "Messages.h"
#include "Options.h"
#include "media/SoundRendering.h"
#include "media/MidiPerformance.h"
#include "platform/midi/MidiFile.h"
#include "platform/midi/Synth.h"

namespace corvena::host {

namespace {

struct RenderOptions {
    std::string document;
    std::string output;
    std::string soundfont;
    std::string format;
    int rate = 44100;
    double gain = kDefaultRenderGain;
};

// One line on standard error when the sound went past full scale: its peak, and the gain that
// would leave a decibel of room.
void reportClipping(const midi::OfflineRender& render, double gain) {
    const std::int64_t over = render.samplesPastFullScale();
    if (over == 0) return;
    const double peak = 20.0 * std::log10(static_cast<double>(render.peak()));
    std::cerr << fmt::format("corvena: render: clipped: the peak is {:+.1f} dBFS ({} sample{} past full scale); "
                             "--gain {:.1f} leaves a decibel of room\n",
                             peak, over, over == 1 ? "" : "s", std::floor((gain - peak - 1.0) * 10.0) / 10.0);
}

const OutputType kWavFile{"a WAV file", {"wav"}};

int renderFile(Host& host, const RenderOptions& options) {
    checkOutputName("render", options.output, kWavFile, options.format);
    host.refuseBinaryToTerminal(options.output, "a WAV file", "FILE.wav");
    host.mainController().setQuiet(host.quiet);
    host.mainController().beginHostTask("render: " + options.output);  // reading, and writing after the samples
    // A MIDI file is heard as MIDI renderers hear one: its notes, read as import reads them.
    const auto document = fileKindOfFile(options.document) == FileKind::Midi
                              ? documentOfSequence(midi::readSequenceFile(options.document == "-" ? "/dev/stdin" : options.document),
                                                   std::filesystem::path(options.document).stem().string(), 440.0)
                              : host.readDocument(options.document);
    const auto performance = performanceOfDocument(*document, kDefaultBendRange);
    checkRenderLength(performance, inputName(options.document), options.rate);
    // The synthesiser and its soundfont first: what can fail but the output fails before it is touched.
    midi::OfflineRender render(performance.score.messages, {options.soundfont, options.rate, kRenderTail, options.gain});
    auto& progress = host.mainController();
    progress.setQuiet(host.quiet);
    progress.setProgressTask(fmt::format("render: {}", options.output));
    progress.displayProgress(true);
    // The sound goes to the file block by block as it is rendered.
    try {
        host.writeOutput(options.output, [&](const ns::ByteSink& sink) {
            render.writeWav(sink, options.output, [&progress](float percent) { progress.setProgress(percent); });
        });
    } catch (...) {
        progress.displayProgress(false);
        throw;
    }
    progress.displayProgress(false);
    host.mainController().endHostTask();
    reportClipping(render, options.gain);
    reportLosses(performance, "render");
    return kDone;
}

}  // namespace

void addRenderCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<RenderOptions>();
    auto* cmd = app.add_subcommand("render", "Render an event document to a WAV file through a General MIDI soundfont");
    cmd->add_option("document", options->document, "The event document, or a MIDI file (- for standard input)")->required()->type_name("DOC");
    cmd->add_option("-o,--output", options->output, "The WAV file to write (16-bit stereo)")->required()->type_name("FILE.wav");
    withChoices(host, addFormatOption(*cmd, options->format, kWavFile), kWavFile.extensions);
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
