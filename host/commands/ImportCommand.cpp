// corvena import FILE.mid or FILE.musicxml: a standard MIDI file or a MusicXML score as an event document.

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "FileKind.h"
#include "Host.h"
#include "Messages.h"
#include "Options.h"
#include "media/MidiPerformance.h"
#include "media/MusicXml.h"
#include "platform/text/Files.h"

namespace corvena::host {

namespace {

struct ImportOptions {
    std::string file;
    std::string output;
    std::string format;
    double a4 = 440.0;
};

// A MusicXML score by its name (.musicxml, .xml, .mxl) or by its first bytes.
bool isMusicXml(const std::string& path, std::string_view head) { return namedAsMusicXml(path) || musicxml::looksLikeMusicXml(head); }

int importScore(Host& host, const ImportOptions& options, const ns::FileBytes& bytes) {
    const std::string name = std::filesystem::path(options.file).stem().string();
    musicxml::ReadReport report;
    const auto document = musicxml::documentOfMusicXml(bytes.view(), inputName(options.file), name, options.a4, &report);
    host.writeDocument(*document, options.output);
    const std::string unread = musicxml::unreadLine(report);
    if (!unread.empty()) std::cerr << "corvena: import: " << unread << "\n";
    return kDone;
}

int importFile(Host& host, const ImportOptions& options) {
    checkOutputName("import", options.output, kEventDocument, options.format);
    const bool fromStandardInput = options.file == "-";
    // The file is read whole once: a score (by its name or its first bytes) goes to the MusicXML
    // reader; a MIDI file, or what is neither, to the MIDI reader.
    ns::FileBytes bytes;
    Error error;
    if (fromStandardInput) {
        if (!ns::readWhole(STDIN_FILENO, inputName(options.file), bytes, 0, &error))
            throw Failure(ErrorKind::Input, inputName(options.file), "cannot read: " + error.reason);
    } else if (!ns::readWholeFile(options.file, bytes, 0, &error)) {
        throw Failure(error);
    }
    if (isMusicXml(options.file, bytes.view().substr(0, 4096))) return importScore(host, options, bytes);
    midi::Sequence sequence;
    try {
        sequence = fromStandardInput ? midi::readSequence(std::string(bytes.view()), inputName(options.file))
                                     : midi::readSequenceFile(options.file);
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
    auto* cmd = app.add_subcommand("import", "Read a standard MIDI file (format 0 or 1) or a MusicXML score as an event document");
    cmd->add_option("file", options->file, "The MIDI file or MusicXML score (.musicxml, .xml, .mxl; - reads standard input)")->required()->type_name("FILE.mid");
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
        "The tempo map, time and key signatures are kept (\"tempoChanges\", \"timeSignatures\", \"keySignatures\").\n"
        "A MusicXML score: parts (\"track\"), voices, chords, ties and tuplets, its tempi into seconds; <alter> (or a\n"
        "microtonal accidental) into \"pitchF\" with its cents; slides and glissandi into \"frequencyB\"; dynamics into\n"
        "\"volume\". What is not read (grace notes' time, repeats) is said in one line.\n"
        "Exit codes: 0 done; 2 usage error, or a file that is no MIDI file, format 2, truncated or damaged.");
    cmd->callback([&host, &exitCode, options] { exitCode = importFile(host, *options); });
}

}  // namespace corvena::host
