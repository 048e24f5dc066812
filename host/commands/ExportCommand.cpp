// corvena export DOC: an event document as a standard MIDI file, keeping every cent.

#include <cmath>

#include <fmt/format.h>

#include "Host.h"
#include "Messages.h"
#include "Options.h"
#include "media/SoundRendering.h"
#include "media/MidiPerformance.h"

namespace corvena::host {

namespace {

struct ExportOptions {
    std::string document;
    std::string output;
    std::string format;
    double bendRange = kDefaultBendRange;
    bool mpe = false;
};

const OutputType kMidiFile{"a MIDI file", {"mid", "midi"}};

int exportFile(Host& host, const ExportOptions& options) {
    checkOutputName("export", options.output, kMidiFile, options.format);
    host.mainController().setQuiet(host.quiet);
    host.mainController().beginHostTask("export: " + options.output);
    const auto document = host.readDocument(options.document);
    const auto performance = performanceOfDocument(*document, options.bendRange, options.mpe ? ChannelMapping::Mpe : ChannelMapping::Rotation);
    const std::string bytes = midiFileOf(performance, inputName(options.document), options.output);
    host.writeOutput(options.output, bytes);
    host.mainController().endHostTask();
    reportLosses(performance, "export");
    return kDone;
}

CLI::Validator bendRangeValidator() {
    return CLI::Validator(
        [](const std::string& text) {
            double semitones = 0;
            return CLI::detail::lexical_cast(text, semitones) && semitones >= 0.01 && semitones <= 127
                       ? std::string()
                       : "a bend range is from 0.01 to 127 semitones";
        },
        "SEMITONES");
}

}  // namespace

void addExportCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<ExportOptions>();
    auto* cmd = app.add_subcommand("export", "Write an event document as a standard MIDI file, cents and glissandi kept");
    cmd->add_option("document", options->document, "The event document (- for standard input)")->required()->type_name("DOC");
    cmd->add_option("-o,--output", options->output, "The MIDI file to write")->required()->type_name("FILE.mid");
    withChoices(host, addFormatOption(*cmd, options->format, kMidiFile), kMidiFile.extensions);
    cmd->add_option("--bend-range", options->bendRange, "Pitch-bend range announced on every channel (RPN 0), 0.01 to 127")
        ->type_name("SEMITONES")
        ->check(bendRangeValidator())
        ->capture_default_str();
    cmd->add_flag("--mpe", options->mpe,
                  "An MPE lower zone (manager channel 1, members 2 to 16, each member's bend range by RPN 0) instead "
                  "of the rotation");
    cmd->footer(
        "Each event is a note at the nearest key plus a pitch bend, on a channel of its own (a rotation over\n"
        "the fifteen melodic channels, or with --mpe the fifteen members of an MPE zone); a glissando is a bend ramp, a bend every 10 ms (16,384 bends a note at most:\n"
        "a glissando longer than 163.84 s bends at its length / 16,384). Velocity from \"volume\": 127 * 10^(volume / 20).\n"
        "Events that cannot sound as written are skipped and counted, by why: no \"pitchF\" or \"frequency\", a pitch or\n"
        "time that is no finite number, a negative start or duration, a pitch beyond a key plus the bend range.\n"
        "Exit codes: 0 done; 2 usage error, or a document that cannot be read or a file that cannot be written.");
    cmd->callback([&host, &exitCode, options] { exitCode = exportFile(host, *options); });
}

}  // namespace corvena::host
