// corvena import FILE.mid: a standard MIDI file as an event document.

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include <fmt/format.h>

#include "FileKind.h"
#include "Host.h"
#include "Messages.h"
#include "Options.h"
#include "media/MidiPerformance.h"

namespace corvena::host {

namespace {

struct ImportOptions {
    std::string file;
    std::string output;
    std::string format;
    double a4 = 440.0;
};

int importFile(Host& host, const ImportOptions& options) {
    checkOutputName("import", options.output, kEventDocument, options.format);
    midi::Sequence sequence;
    const bool fromStandardInput = options.file == "-";
    try {
        if (fromStandardInput) {
            ns::FileBytes bytes;
            Error error;
            if (!ns::readWhole(STDIN_FILENO, inputName(options.file), bytes, 0, &error))
                throw Failure(ErrorKind::Input, inputName(options.file), "cannot read: " + error.reason);
            sequence = midi::readSequence(std::string(bytes.view()), inputName(options.file));
        } else {
            sequence = midi::readSequenceFile(options.file);
        }
    } catch (const Failure&) {
        // A file of another kind (a document, audio, coll entries) is named as what it is, and
        // the command that reads it.
        if (auto other = notAMidiFile(options.file)) throw Failure(*other);
        throw;
    }
    const std::string name = fromStandardInput ? std::string("standard input") : std::filesystem::path(options.file).stem().string();
    host.writeDocument(*documentOfSequence(sequence, name, options.a4), options.output);
    return kDone;
}

}  // namespace

void addImportCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<ImportOptions>();
    auto* cmd = app.add_subcommand("import", "Read a standard MIDI file (format 0 or 1) as an event document");
    cmd->add_option("file", options->file, "The MIDI file (- reads standard input)")->required()->type_name("FILE.mid");
    cmd->add_option("-o,--output", options->output, "Write the document here (default: standard output)")->type_name("DOC");
    withChoices(host, addFormatOption(*cmd, options->format, kEventDocument), kEventDocument.extensions);
    cmd->add_option("--a4", options->a4, "The frequency of A4, for \"frequency\"")
        ->type_name("HZ")
        ->check(CLI::Validator(
            [](const std::string& text) {
                double hz = 0;
                return CLI::detail::lexical_cast(text, hz) && hz > 0 && std::isfinite(hz) ? std::string()
                                                                                        : "A4 is a frequency above 0";
            },
            "HZ"))
        ->capture_default_str();
    cmd->footer(
        "One event per note: \"start\" and \"duration\" in seconds through the tempo map, \"pitchF\" (key plus the\n"
        "channel's bend at the start), \"frequency\", \"volume\" = 20 * log10(velocity / 127) dB, \"channel\",\n"
        "\"track\", \"program\"; a note whose bend moves is a glissando (\"frequencyB\", \"glissandoDirection\").\n"
        "Exit codes: 0 done; 2 usage error, or a file that is no MIDI file, format 2, truncated or damaged.");
    cmd->callback([&host, &exitCode, options] { exitCode = importFile(host, *options); });
}

}  // namespace corvena::host
