// corvena pitch --from KEY DOC: each event's other pitch set from the one named, as a step of its
// own ("frequency" from "pitchF" for a coll import, which holds pitches only, or the reverse).

#include <memory>

#include <fmt/format.h>

#include "Host.h"
#include "Messages.h"
#include "Options.h"
#include "Pitches.h"

namespace corvena::host {

namespace {

struct PitchOptions {
    std::string from;
    std::string document;
    std::string output;
    std::string format;
};

int setPitches(Host& host, const PitchOptions& options) {
    checkOutputName("pitch", options.output, kEventDocument, options.format);
    const ObjectRef document = host.readDocument(options.document);
    const std::size_t set = setPitchesFrom(*document, options.from);
    if (set == 0)
        host.mainController().note(
            fmt::format("pitch: no event of {} has \"{}\": nothing set", inputName(options.document), options.from));
    host.writeDocument(*document, options.output);
    return kDone;
}

}  // namespace

void addPitchCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<PitchOptions>();
    auto* cmd = app.add_subcommand("pitch", "Set each event's \"frequency\" from its \"pitchF\", or the reverse, and write the document");
    withChoices(host, cmd->add_option("--from", options->from, "The pitch to set the other from"), {"pitchF", "frequency"})
        ->required()
        ->type_name("pitchF|frequency");
    cmd->add_option("document", options->document, "The event document (- reads standard input)")->required()->type_name("DOC");
    cmd->add_option("-o,--output", options->output, "Write the document here (default: standard output)")->type_name("DOC.json");
    withChoices(host, addFormatOption(*cmd, options->format, kEventDocument), kEventDocument.extensions);
    cmd->footer(
        "Every event that has the --from key gets the other set from it, whatever it held: \"frequency\" = 440 *\n"
        "2^((pitchF - 69) / 12) Hz, or \"pitchF\" from \"frequency\" on the same scale. Events without it are left.\n"
        "Exit codes: 0 done; 2 usage error, or a document that cannot be read or a file that cannot be written.");
    cmd->callback([&host, &exitCode, options] { exitCode = setPitches(host, *options); });
}

}  // namespace corvena::host
