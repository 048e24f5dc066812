// corvena perform DOC: an event document played live to a JACK MIDI output port that other
// programs connect to, every note with its bend, as export maps them.

#include <atomic>
#include <cmath>
#include <csignal>
#include <iostream>

#include <unistd.h>

#include <fmt/format.h>

#include "Host.h"
#include "Messages.h"
#include "media/LivePerformance.h"
#include "media/MidiPerformance.h"
#include "platform/core/Error.h"
#include "platform/midi/MidiOutput.h"

namespace corvena::host {

namespace {

struct PerformOptions {
    std::string document;
    std::string port = "corvena";
    std::vector<std::string> connect;
    double from = 0.0;
    double bendRange = kDefaultBendRange;
    bool mpe = false;
};

std::atomic<bool> stopAsked{false};
extern "C" void askToStop(int) { stopAsked.store(true); }

// SIGINT, SIGTERM and SIGHUP stop the performance (its notes ended) while it plays; as before after.
class StopSignals {
public:
    StopSignals() {
        stopAsked.store(false);
        struct sigaction action {};
        action.sa_handler = askToStop;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &before_[i]);
    }
    ~StopSignals() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &before_[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction before_[std::size(kSignals)] {};
};

int perform(Host& host, const PerformOptions& options) {
    if (!(options.from >= 0) || !std::isfinite(options.from))
        throw Failure(ErrorKind::Usage, "--from", "a time in seconds, 0 or later");
    const auto document = host.readDocument(options.document);
    const auto performance =
        performanceOfDocument(*document, options.bendRange, options.mpe ? ChannelMapping::Mpe : ChannelMapping::Rotation);
    reportLosses(performance, "perform");
    const auto messages = messagesFrom(performance.score, options.from);

    Error error;
    auto output = midi::openJackMidiOutput(options.port, &error);
    if (!output) throw Failure(error);
    for (const auto& target : options.connect)
        if (!midi::connectJackMidiOutput(*output, target, &error)) throw Failure(error);
    const std::string shown = inputName(options.document);
    const bool showing = !host.quiet && ::isatty(STDERR_FILENO);
    if (!host.quiet)
        std::cerr << fmt::format("corvena: perform: {} on {}{}; Ctrl+C stops\n", shown, midi::portNameOf(*output),
                                 options.connect.empty() ? " (connect it to a synthesiser: jack_connect, or a patchbay)" : "");

    const double end = messages.empty() ? options.from : options.from + messages.back().seconds;
    StopSignals signals;
    LivePlay play;
    play.stop = &stopAsked;
    int shownTenths = -1;
    if (showing)
        play.progress = [&](double seconds) {
            const int tenths = static_cast<int>((options.from + seconds) * 10);
            if (tenths == shownTenths) return;
            shownTenths = tenths;
            std::cerr << fmt::format("\rcorvena: perform: {:.1f} s of {:.1f} s ", tenths / 10.0, end) << std::flush;
        };
    const LiveOutcome outcome = playLive(messages, *output, play);
    if (showing) std::cerr << "\r\033[K" << std::flush;
    if (!outcome.failure.empty()) throw Failure(ErrorKind::Output, "perform", outcome.failure);
    if (outcome.stopped && !host.quiet)
        std::cerr << fmt::format("corvena: perform: stopped at {:.1f} s, every note ended\n", options.from + outcome.reached);
    return kDone;
}

}  // namespace

void addPerformCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<PerformOptions>();
    auto* cmd = app.add_subcommand("perform", "Play an event document live to a JACK MIDI output port, cents and glissandi kept");
    cmd->add_option("document", options->document, "The event document (- for standard input)")->required()->type_name("DOC");
    cmd->add_option("--port", options->port, "The name of corvena's JACK client; its MIDI port is NAME:out")
        ->type_name("NAME")
        ->capture_default_str();
    cmd->add_option("--connect", options->connect, "Connect the port to this MIDI input before playing (repeatable)")
        ->type_name("CLIENT:PORT");
    cmd->add_option("--from", options->from, "Begin at this time of the document, in seconds")->type_name("SECONDS")->capture_default_str();
    cmd->add_option("--bend-range", options->bendRange, "Pitch-bend range announced on every channel (RPN 0), 0.01 to 127")
        ->type_name("SEMITONES")
        ->check(CLI::Range(0.01, 127.0))
        ->capture_default_str();
    cmd->add_flag("--mpe", options->mpe, "An MPE lower zone (manager channel 1, members 2 to 16) instead of the rotation");
    cmd->footer(
        "The messages are those of corvena export (the same options): each note at the nearest key plus a bend, on a\n"
        "channel of its own, the bend ranges announced first. Notes sounding across --from start there. At the end,\n"
        "or on Ctrl+C, every note still sounding ends, and every channel used gets all notes off and its bend centred.\n"
        "A JACK server must run (JACK_DEFAULT_SERVER names one other than the default): e.g. `jackd -d alsa`, or a\n"
        "session manager; none is started.\n"
        "Exit codes: 0 done or stopped; 2 usage error, a document that cannot be read, no JACK server, a port that\n"
        "cannot be connected, or the server stopping while it played.");
    cmd->callback([&host, &exitCode, options] { exitCode = perform(host, *options); });
}

}  // namespace corvena::host
