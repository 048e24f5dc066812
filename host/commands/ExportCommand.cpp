// corvena export DOC: an event document as a standard MIDI file or a MusicXML score, keeping every cent.

#include <cmath>
#include <iostream>

#include <fmt/format.h>

#include "FileKind.h"
#include "Host.h"
#include "Messages.h"
#include "Options.h"
#include "media/SoundRendering.h"
#include "media/MidiPerformance.h"
#include "media/MusicXml.h"

namespace corvena::host {

namespace {

struct ExportOptions {
    std::string document;
    std::string output;
    std::string format;
    double bendRange = kDefaultBendRange;
    // MusicXML only (an --output ending in .musicxml, .xml or .mxl):
    double tempo = 0;  // 0: the document's, else 60
    std::string time, grid = "1/16", key;
    bool centsText = false, noDynamics = false;
    bool mpe = false;
};

// What export writes: a MIDI file, or a MusicXML score (.mxl compressed), by the output's
// extension or by --format.
const OutputType kExportFile{"a MIDI file or a MusicXML score", {"mid", "midi", "musicxml", "xml", "mxl"}};

// Whether path ends in tail, in any case.
bool endsWith(const std::string& path, std::string_view tail) {
    if (path.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}
bool isMxlPath(const std::string& path) { return endsWith(path, ".mxl"); }
// Whether the output is a score, and a compressed one: by --format when given, else by its name.
bool writesScore(const ExportOptions& options) {
    return options.format.empty() ? namedAsMusicXml(options.output) : options.format == "musicxml" || options.format == "xml" || options.format == "mxl";
}
bool writesMxl(const ExportOptions& options) { return options.format.empty() ? isMxlPath(options.output) : options.format == "mxl"; }

int exportScore(Host& host, const ExportOptions& options) {
    std::string why;
    const auto grid = score::gridOf(options.grid, &why);
    if (!grid) throw Failure(ErrorKind::Usage, "--grid", why);
    host.mainController().setQuiet(host.quiet);
    host.mainController().beginHostTask("export: " + options.output);
    const auto document = host.readDocument(options.document);
    // The document's signatures, the first from the start and each after it where it falls; --time one for all.
    auto times = musicxml::timesOf(*document);
    score::TimeSignature time = times.empty() ? score::TimeSignature{} : times.front().time;
    if (!times.empty()) times.erase(times.begin());
    if (!options.time.empty()) {
        const auto t = score::timeSignatureOf(options.time, &why);
        if (!t) throw Failure(ErrorKind::Usage, "--time", why);
        time = *t;
        times.clear();
    }
    // The keys: those the document keeps (an import's), the first from the start and each after it
    // where it falls; --key one for all; else C.
    auto keys = musicxml::keysOf(*document);
    score::Key key = keys.empty() ? score::Key{} : keys.front().key;
    if (!keys.empty()) keys.erase(keys.begin());
    if (!options.key.empty()) {
        const auto k = score::keyOf(options.key, &why);
        if (!k) throw Failure(ErrorKind::Usage, "--key", why);
        key = *k;
        keys.clear();
    }
    const auto gathered = musicxml::gatherNotes(*document);
    const auto tempo = musicxml::tempoOf(*document, options.tempo);
    const auto layout = score::layOut(gathered.notes, tempo, time, *grid, times);
    musicxml::WriteOptions write{options.centsText, !options.noDynamics, key, score::keyMeasures(layout, tempo, keys)};
    const std::string xml = musicxml::musicXmlOf(layout, document->valueForKey("name").stringValue(), write);
    host.writeOutput(options.output, writesMxl(options) ? musicxml::mxlOf(xml, "score") : xml);
    host.mainController().endHostTask();
    const auto line = [](std::size_t n, const char* why) {
        if (n > 0) std::cerr << fmt::format("corvena: export: {} {} {} skipped\n", n, n == 1 ? "event" : "events", why);
    };
    line(gathered.noPitch, "without \"pitchF\" or \"frequency\"");
    line(gathered.notANumber, "whose pitch, time or volume is no finite number");
    line(gathered.negative, "with a negative \"start\" or \"duration\"");
    line(gathered.beyondOctaves, "with a pitch beyond the written octaves 0 to 9");
    const std::string moved = score::movedLine(layout, gathered.notes.size());
    if (!moved.empty()) std::cerr << "corvena: export: " << moved << "\n";
    const std::string readers = musicxml::readersLine(layout, options.centsText);
    if (!readers.empty()) std::cerr << "corvena: export: " << readers << "\n";
    return kDone;
}

int exportFile(Host& host, const ExportOptions& options) {
    checkOutputName("export", options.output, kExportFile, options.format);
    if (writesScore(options)) return exportScore(host, options);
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

// CLI11 takes an empty string from a validator as acceptance and any other string as the error to
// show.
CLI::Validator bendRangeValidator() {
    return CLI::Validator(
        [](const std::string& text) {
            double semitones = 0;
            // The cast comes first, so text that is no number never reaches the range test. Both
            // bounds are included: 0.01 and 127 pass, 0.005 does not. NaN fails the comparisons
            // and is refused too.
            return CLI::detail::lexical_cast(text, semitones) && semitones >= 0.01 && semitones <= 127
                       ? std::string()
                       : "a bend range is from 0.01 to 127 semitones";
        },
        "SEMITONES");
}

}  // namespace

void addExportCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<ExportOptions>();
    auto* cmd = app.add_subcommand("export", "Write an event document as a standard MIDI file or a MusicXML score, cents and glissandi kept");
    cmd->add_option("document", options->document, "The event document (- for standard input)")->required()->type_name("DOC");
    cmd->add_option("-o,--output", options->output, "The MIDI file or MusicXML score (.musicxml, .mxl) to write")->required()->type_name("FILE.mid");
    withChoices(host, addFormatOption(*cmd, options->format, kExportFile), kExportFile.extensions);
    cmd->add_option("--bend-range", options->bendRange, "Pitch-bend range announced on every channel (RPN 0), 0.01 to 127")
        ->type_name("SEMITONES")
        ->check(bendRangeValidator())
        ->capture_default_str();
    cmd->add_flag("--mpe", options->mpe,
                  "An MPE lower zone (manager channel 1, members 2 to 16, each member's bend range by RPN 0) instead "
                  "of the rotation");
    // MusicXML: beats and bars.
    cmd->add_option("--tempo", options->tempo, "Quarter notes a minute, for MusicXML (default: the tempo a MIDI import kept, else 60)")
        ->type_name("BPM")
        ->check(CLI::Range(0.001, 100000.0));
    cmd->add_option("--time", options->time, "The time signature throughout, for MusicXML (default: the document's, each change where it falls; else 4/4)")->type_name("N/D");
    cmd->add_option("--grid", options->grid, "The grid starts and ends are quantised to, for MusicXML (1/12, 1/24: triplets)")
        ->type_name("1/N")
        ->capture_default_str();
    cmd->add_option("--key", options->key,
                    "The key throughout, for MusicXML: its fifths (-3) or its name (Eb, F#, Cm), pitches spelt by it; it overrides "
                    "the document's keys (default: the document's, as an import keeps them, each change where it falls; else C)")
        ->type_name("KEY");
    cmd->add_flag("--cents-text", options->centsText, "Each note's cents as text over it, for MusicXML readers that ignore alters");
    cmd->add_flag("--no-dynamics", options->noDynamics, "No dynamics marks and no loudness on the notes, in MusicXML");
    cmd->footer(
        "Each event is a note at the nearest key plus a pitch bend, on a channel of its own (a rotation over\n"
        "the fifteen melodic channels, or with --mpe the fifteen members of an MPE zone); a glissando is a bend ramp, a bend every 10 ms (16,384 bends a note at most:\n"
        "a glissando longer than 163.84 s bends at its length / 16,384). Velocity from \"volume\": 127 * 10^(volume / 20).\n"
        "Events that cannot sound as written are skipped and counted, by why: no \"pitchF\" or \"frequency\", a pitch or\n"
        "time that is no finite number, a negative start or duration, a pitch beyond a key plus the bend range.\n"
        "MusicXML (an output ending in .musicxml or .xml, or .mxl compressed): seconds become beats through the tempo\n"
        "and bars, quantised to the grid (what it moved said in one line); each pitch the nearest letter with a decimal\n"
        "<alter> of the exact cents and the nearest accidental (quarter-tone signs, arrows between); a glissando a slide.\n"
        "The document's keys (\"keySignatures\", as an import of a score or a MIDI file keeps them) are written, each\n"
        "change from the bar line at or after it, and each pitch spelt by the key in force (63 is E-flat in Eb, D-sharp\n"
        "in E), the alter exact; --key writes one key for the whole score instead.\n"
        "Exit codes: 0 done; 2 usage error, or a document that cannot be read or a file that cannot be written.");
    cmd->callback([&host, &exitCode, options, cmd] {
        if (!writesScore(*options))
            for (const char* name : {"--tempo", "--time", "--grid", "--key", "--cents-text", "--no-dynamics"})
                if (cmd->count(name) > 0)
                    throw Failure(ErrorKind::Usage, name, "applies to a MusicXML score (an --output ending in .musicxml, .xml or .mxl)");
        if (writesScore(*options))
            for (const char* name : {"--mpe", "--bend-range"})
                if (cmd->count(name) > 0) throw Failure(ErrorKind::Usage, name, "applies to a MIDI file (an --output ending in .mid)");
        exitCode = exportFile(host, *options);
    });
}

}  // namespace corvena::host
