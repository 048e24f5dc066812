// corvena envelope AUDIO: the loudness of an audio file as an Envelope document.

#include <cmath>
#include <new>

#include <fmt/format.h>

#include "media/EnvelopeAnalysis.h"
#include "Host.h"
#include "Options.h"

namespace corvena::host {

namespace {

struct EnvelopeOptions {
    std::string audio;
    double window = 0.01;
    std::string measure = "peak";
    std::string output;
    std::string format;
};

const OutputType kEnvelopeDocument{"an envelope document", {"json"}};

int envelope(Host& host, const EnvelopeOptions& options) {
    checkOutputName("envelope", options.output, kEnvelopeDocument, options.format);
    auto& progress = host.mainController();
    progress.setQuiet(host.quiet);
    progress.setProgressTask(fmt::format("envelope: reading {}", options.audio));
    progress.displayProgress(true);
    EnvelopeAnalysis analysis;
    try {
        analysis = analyseEnvelope(options.audio, options.window,
                                   options.measure == "rms" ? EnvelopeMeasure::Rms : EnvelopeMeasure::Peak,
                                   [&progress](float percent) { progress.setProgress(percent); });
    } catch (const std::bad_alloc&) {
        progress.displayProgress(false);
        throw Failure(ErrorKind::OutOfMemory, {}, fmt::format("out of memory reading {}", options.audio));
    } catch (...) {
        progress.displayProgress(false);
        throw;
    }
    progress.displayProgress(false);
    host.writeDocument(*envelopeFromAnalysis(analysis), options.output);
    return kDone;
}

}  // namespace

void addEnvelopeCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<EnvelopeOptions>();
    auto* cmd = app.add_subcommand("envelope", "Measure the loudness of an audio file per window and write it as an Envelope document");
    cmd->add_option("audio", options->audio, "The audio file (WAV, AIFF, FLAC, Ogg, ...)")->required()->type_name("AUDIO");
    cmd->add_option("-w,--window", options->window, "Window in seconds, rounded to whole samples")
        ->type_name("SECONDS")
        ->check(CLI::Validator(
            [](const std::string& text) {
                double seconds = 0;
                const bool number = CLI::detail::lexical_cast(text, seconds);
                return number && seconds > 0 && std::isfinite(seconds) ? std::string()
                                                                       : "a window is a number of seconds above 0";
            },
            "SECONDS"))
        ->capture_default_str();
    withChoices(host, cmd->add_option("-m,--measure", options->measure, "Per window: the peak absolute sample, or the RMS"),
                {"peak", "rms"})
        ->type_name("peak|rms")
        ->capture_default_str();
    cmd->add_option("-o,--output", options->output, "Write the envelope here (default: standard output)")->type_name("FILE");
    withChoices(host, addFormatOption(*cmd, options->format, kEnvelopeDocument), kEnvelopeDocument.extensions);
    cmd->footer("Exit codes: 0 done; 2 usage error or an audio file that cannot be read.");
    cmd->callback([&host, &exitCode, options] { exitCode = envelope(host, *options); });
}

}  // namespace corvena::host
